"""Writes StoryBoard pictures from the format's byte layout; no tool
writes or reads them.

story(kind, mode, width, height, data, palette) lays out the header, the
palette (unless kind is 0xC184), the skipped block and the coded data.
The encoders code a picture of pixel indices for the planar modes, mode 10
and mode 11; their items run across column bottoms, plane ends and row
ends where the format lets them.
"""
import random
import struct

SKIP = {0xC184: 1920, 0xC185: 960, 0xC186: 1920}


def story(kind, mode, width, height, data, palette=None, selector=0):
    head = bytearray(128)
    struct.pack_into("<BHHHH", head, 0, 0, kind, mode, width, height)
    head[13] = selector
    out = bytes(head)
    if kind != 0xC184:
        out += bytes(palette or bytes(768))
    return out + bytes(SKIP[kind]) + data


def items(data, rng, long_literals=False):
    """Runs (0x80 | n, v) and literals (n, ...) of at most 127 bytes; with
    long_literals (mode 10) a literal of 127 or more is 127 and a 16-bit
    count."""
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and data[i + run] == data[i] and run < 127:
            run += 1
        if run >= 3:
            out += bytes((0x80 | run, data[i]))
            i += run
            continue
        if long_literals and rng.random() < 0.3:
            n = min(len(data) - i, rng.randint(1, 600))
            out += bytes((127,)) + struct.pack("<H", n) + data[i:i + n]
        else:
            n = min(len(data) - i, rng.randint(1, 126 if long_literals else 127))
            out += bytes((n,)) + data[i:i + n]
        i += n
    return bytes(out)


def planar_data(pic, width, height, planes, rng):
    """The planes of a picture, each filled column by column."""
    cols = width // 8
    stream = bytearray()
    for p in range(planes):
        for c in range(cols):
            for y in range(height):
                b = 0
                for j in range(8):
                    b |= ((pic[y][8 * c + j] >> p) & 1) << (7 - j)
                stream.append(b)
    return items(bytes(stream), rng)


def mode10_data(pic, rng):
    return items(bytes(v for row in pic for v in row), rng, long_literals=True)


def mode11_data(pic, rng):
    """Rows of 640 bytes; stretches equal to the row above become copies
    (0xFE with an 8-bit count, 0xFD with a 16-bit one), long runs 0xFF."""
    out = bytearray()
    prev = [0] * 640
    for row in pic:
        x = 0
        while x < 640:
            same = 0
            while x + same < 640 and row[x + same] == prev[x + same]:
                same += 1
            if same >= 4:
                n = same if same < 256 or rng.random() < 0.5 else 255
                if n < 256 and rng.random() < 0.5:
                    out += bytes((0xFE, n))
                else:
                    out += bytes((0xFD,)) + struct.pack("<H", n)
                x += n
                continue
            run = 1
            while x + run < 640 and row[x + run] == row[x]:
                run += 1
            if run >= 3:
                if run > 124 or rng.random() < 0.3:
                    out += bytes((0xFF,)) + struct.pack("<H", run) + bytes((row[x],))
                else:
                    out += bytes((0x80 | run, row[x]))
                x += run
                continue
            n = min(640 - x, rng.randint(1, 300))
            if n >= 127:
                out += bytes((127,)) + struct.pack("<H", n)
            else:
                out += bytes((n,))
            out += bytes(row[x:x + n])
            x += n
        prev = row
    return bytes(out)


def random_picture(rng, width, height, colours):
    pic = []
    for y in range(height):
        if y and rng.random() < 0.4:
            row = list(pic[-1])
            for _ in range(rng.randint(0, 5)):
                row[rng.randrange(width)] = rng.randrange(colours)
        else:
            row = []
            while len(row) < width:
                row += [rng.randrange(colours)] * rng.choice((1, 1, 3, 20))
            row = row[:width]
        pic.append(row)
    return pic
