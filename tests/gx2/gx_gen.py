"""Writes GX2 and GX1 pictures from the formats' byte layouts; no tool
writes or reads them.

Pictures are lists of rows of pixel indices. gx2(...) and gx1(...) return
the file and the pixel indices a reader must see, which differ from the
picture where the format drops pixels (2-bit rows hold R / 2 bytes; planar
rows hold width / 8 bytes a plane).
"""
import random
import struct


def rle(data, rng, end=True):
    """Run-length codes the bytes: runs (0x80 | n, v) and literals (n, ...)
    of at most 127, lengths drawn at random; a 0x00 at the end."""
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and data[i + run] == data[i] and run < 127:
            run += 1
        if run >= 3 or rng.random() < 0.1:
            out += bytes((0x80 | run, data[i]))
            i += run
        else:
            n = min(len(data) - i, rng.randint(1, 127))
            out += bytes((n,)) + data[i:i + n]
            i += n
    if end:
        out.append(0)
    return bytes(out)


def code_rows(rows, rng, first=True):
    """A sequence of coded rows: the first whole (unless first is False,
    when the sequence goes on from the row before, rows[0]), every later
    one as mask bytes and changed bytes."""
    out = bytearray()
    prev = None if first else rows[0]
    for row in (rows if first else rows[1:]):
        if prev is None:
            out += row
        else:
            k = len(row)
            mask = bytearray((k + 7) // 8)
            changed = bytearray()
            for j in range(k):
                if row[j] != prev[j] or rng.random() < 0.1:
                    mask[j // 8] |= 0x80 >> (j % 8)
                    changed.append(row[j])
            if k % 8:
                # The unused low bits of the last mask byte may hold anything.
                mask[-1] |= rng.randrange(256) & ((1 << (8 - k % 8)) - 1)
            out += mask + changed
        prev = row
    return bytes(out)


def pack(indices, bits):
    out = bytearray()
    acc = n = 0
    for v in indices:
        acc = acc << bits | v
        n += bits
        if n == 8:
            out.append(acc)
            acc = n = 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def random_picture(rng, width, height, colours):
    pic = []
    for y in range(height):
        if y and rng.random() < 0.3:
            row = list(pic[-1])
            for _ in range(rng.randint(0, 3)):
                row[rng.randrange(width)] = rng.randrange(colours)
        else:
            row = [rng.choice((0, colours - 1, rng.randrange(colours))) for _ in range(width)]
        pic.append(row)
    return pic


def chunky_rows(pic, width, bits):
    """Coded rows of a chunky picture and the indices a reader sees."""
    r = (width * (4 if bits == 2 else bits) + 7) // 8
    rows, seen = [], []
    for row in pic:
        if bits == 2:
            k = r // 2
            kept = row[:4 * k] + [0] * max(0, width - 4 * k)
            rows.append(pack(row[:4 * k], 2)[:k].ljust(k, b"\0"))
            seen.append(kept[:width])
        else:
            rows.append(pack(row, bits))
            seen.append(list(row))
    return rows, seen


def planar_rows(pic, width, planes):
    """The rows of each plane (width / 8 bytes) and the indices seen."""
    k = width // 8
    plane_rows = []
    for p in range(planes):
        plane_rows.append([pack([(v >> p) & 1 for v in row[:8 * k]], 1) for row in pic])
    seen = [row[:8 * k] + [0] * (width - 8 * k) for row in pic]
    return plane_rows, seen


def gx2(pic, width, height, bits, planar=False, palette=None, kind=None, blocks=0, extension=None, seed=1,
        header_length=16):
    """A GX2 file of the picture; returns (bytes, indices seen)."""
    rng = random.Random(seed)
    colours = 1 << bits
    palette = palette or [tuple(rng.randrange(256) for _ in range(3)) for _ in range(colours)]
    if kind is None:
        kind = 0x82 if planar else 0x02
    if extension is not None:
        header_length = max(header_length, 17)
    head = b"GX2" + bytes((1,)) + struct.pack("<HBHH", header_length, bits, width, height) + b"\0" * 5
    if extension is not None:
        head += bytes((len(extension) + 1,)) + extension
    head += bytes((kind, blocks)) + b"".join(bytes(c) for c in palette)
    if planar:
        plane_rows, seen = planar_rows(pic, width, bits)
        seq = [r for p in plane_rows for r in p]
        data = code_rows(seq, rng)
    else:
        rows, seen = chunky_rows(pic, width, bits)
        data = code_rows(rows, rng)
    return head + rle(data, rng), seen


GX_PALETTE16 = [(0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128), (128, 128, 0),
                (128, 128, 128), (192, 192, 192), (0, 0, 255), (0, 255, 0), (0, 255, 255), (255, 0, 0),
                (255, 0, 255), (255, 255, 0), (255, 255, 255)]


def gx1(mode, pic, palette6=None, seed=1):
    """A GX1 file of mode 14 (640 x 480, 16 colours) or 15 (320 x 200, 256
    colours with 6-bit palette values); returns (bytes, indices seen,
    palette as (r, g, b) the BMP must hold)."""
    rng = random.Random(seed)
    if mode == 14:
        plane_rows, seen = planar_rows(pic, 640, 4)
        data = bytes(rng.randrange(256) for _ in range(16))
        for p in range(4):
            data += code_rows(plane_rows[p], rng)
        pal = GX_PALETTE16
    else:
        palette6 = palette6 or [tuple(rng.randrange(64) for _ in range(3)) for _ in range(256)]
        rows, seen = chunky_rows(pic, 320, 8)
        data = b"".join(bytes(c) for c in palette6) + code_rows(rows, rng)
        pal = [tuple(4 * v & 255 for v in c) for c in palette6]
    return bytes((0xFA, mode, 0)) + rle(data, rng), seen, pal
