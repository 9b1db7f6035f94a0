#!/usr/bin/python3
"""Writes Dr. Halo screen pictures from their byte layout, for tests.

No tool writes this format. The layout:
- a 12-byte header: "AH", a format byte 0xE0..0xE3 at 2, the card at 7, the
  card's graphics mode at 10-11 (little-endian); the other bytes 0;
- the data in 512-byte blocks, the first block holding the header and 500
  data bytes;
- run-length items inside a block: a count n; 0 (or 0x80) ends the block;
  n with bit 7 set: one value byte, written n & 0x7F times; otherwise n
  literal bytes;
- the picture plane after plane (4 planes), each plane row by row, width / 8
  bytes a row; every plane starts a new block.

Used as a module (encode, MODES) by the tests, or from the command line to
write one picture: halogen.py OUT CARD MODE [pattern].
"""
import sys

MODES = {  # (card, mode) -> (width, height)
    (21, 2): (320, 200), (21, 3): (640, 200), (21, 4): (640, 350), (21, 10): (640, 350),
    (71, 4): (320, 200), (71, 5): (640, 200), (71, 6): (640, 350), (71, 7): (640, 480),
}

BLOCK = 512
HEADER = 12


def header(card, mode, fmt=0xE0):
    h = bytearray(HEADER)
    h[0:2] = b"AH"
    h[2] = fmt
    h[7] = card
    h[10] = mode & 0xFF
    h[11] = mode >> 8
    return bytes(h)


def pack(data, runs=True):
    """Items for a plane: runs of 3 or more equal bytes (up to 127) when runs
    is set, literal stretches (up to 127 bytes) otherwise."""
    items = []
    i, n = 0, len(data)
    lit = bytearray()

    def flush():
        while lit:
            piece = lit[:127]
            del lit[:127]
            items.append(bytes([len(piece)]) + bytes(piece))

    while i < n:
        j = i
        while runs and j < n and data[j] == data[i] and j - i < 127:
            j += 1
        if runs and j - i >= 3:
            flush()
            items.append(bytes([0x80 | (j - i), data[i]]))
            i = j
        else:
            lit.append(data[i])
            i += 1
    flush()
    return items


def encode(planes, card, mode, fmt=0xE0, runs=True, end_mark=0x00):
    """A whole picture file from four planes (bytes of height x width / 8
    each); fewer planes make a picture whose data end early."""
    out = bytearray(header(card, mode, fmt))
    block_start = 0

    def room():
        return block_start + BLOCK - len(out)

    def end_block():
        nonlocal block_start
        out.append(end_mark)
        out.extend(bytes(room()))
        block_start += BLOCK

    for plane in planes:
        for item in pack(plane, runs):
            # Keep a byte for the block's end mark.
            if len(item) > room() - 1:
                end_block()
            out.extend(item)
        end_block()
    return bytes(out)


def pattern_planes(width, height):
    """Four planes with a different, easily checked pattern each."""
    rb = width // 8
    planes = []
    for k in range(4):
        p = bytearray()
        for y in range(height):
            for x in range(rb):
                if k == 0:
                    p.append(0xFF if (x // 4) % 2 == 0 else 0x00)   # vertical bands
                elif k == 1:
                    p.append(0xFF if (y // 8) % 2 == 0 else 0x00)   # horizontal bands
                elif k == 2:
                    p.append((x * 7 + y * 3) & 0xFF)                # noise-like, literals
                else:
                    p.append(0xF0 if x < rb // 2 else 0x0F)         # left / right halves
        planes.append(bytes(p))
    return planes


def pixel(planes, width, x, y):
    """The BMP palette index of a pixel: 8 x plane 3 + 4 x plane 0 + 2 x
    plane 1 + plane 2."""
    i = y * (width // 8) + x // 8
    bit = 7 - x % 8
    b = [(p[i] >> bit) & 1 if i < len(p) else 0 for p in planes] + [0] * (4 - len(planes))
    return 8 * b[3] + 4 * b[0] + 2 * b[1] + b[2]


if __name__ == "__main__":
    out, card, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    w, h = MODES[(card, mode)]
    with open(out, "wb") as f:
        f.write(encode(pattern_planes(w, h), card, mode))
