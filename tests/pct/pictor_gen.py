#!/usr/bin/python3
"""Builds PICTOR (PC-Paint) files from the format's byte layout, and says
what picture each one shows.

No tool here writes PICTOR files, so the tests make them: a 17-byte header
(magic 0x1234, width, height, x and y offset, plane information, palette flag
0xFF, video-mode letter, palette type, palette size), the palette data, the
WORD number of blocks and the blocks. A block is a 5-byte header (WORD packed
size including the header, WORD unpacked size, BYTE run marker) and its data:
bytes other than the marker stand for themselves; the marker is followed by
a count byte and a value, or by 0, a WORD count and a value.

The pixels as stored: 2 colours 1 bit a pixel, mode A 2 bits a pixel, 256
colours a byte a pixel, each row a whole number of bytes; the 16-colour modes
and mode F as four bit planes of the whole image one after the other (plane
row = (width + 7) / 8 bytes). Rows are stored from the bottom of the picture
up. The filter's colours: black and white; for 4 colours black, (0, 255, 255),
(255, 0, 0), white as red, green, blue; the Windows default 16 colours with the
pixel value 8 x plane 3 + 4 x plane 0 + 2 x plane 1 + plane 2 (mode F:
8 x plane 3 + 4 x plane 2 + 2 x plane 0 + plane 1); the default 256-colour
cube; or a VGA palette of 6-bit levels from the file (type 4), times 4.

Run as a script it writes a few small seed files for the fuzzer:
    pictor_gen.py --seeds DIR
"""
import os
import struct
import sys

MODES = {
    # letter: (width, height, colours)
    "A": (320, 200, 4), "B": (320, 200, 16), "C": (640, 200, 2), "D": (640, 200, 16),
    "E": (640, 350, 2), "F": (640, 350, 4), "G": (640, 350, 16), "H": (720, 348, 2),
    "I": (320, 200, 16), "J": (320, 200, 16), "K": (640, 400, 2), "L": (320, 200, 256),
    "M": (640, 480, 16), "N": (720, 348, 16), "O": (640, 480, 2), "P": (800, 600, 2),
    "Q": (800, 600, 16),
}

PALETTE2 = [(0, 0, 0), (255, 255, 255)]
PALETTE4 = [(0, 0, 0), (0, 255, 255), (255, 0, 0), (255, 255, 255)]
PALETTE16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
             (128, 128, 128), (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
             (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def palette256():
    l6 = (0, 85, 128, 170, 213, 255)
    l7 = (0, 43, 85, 128, 170, 213, 255)
    p = [(l6[i % 6], l7[(i // 6) % 7], l6[i // 42]) for i in range(249)]
    return p + [(255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255),
                (255, 255, 255)]


def colours(mode):
    return MODES[mode][2]


def planar(mode):
    return colours(mode) == 16 or mode == "F"


def max_value(mode):
    """The largest pixel value a test picture uses. Mode F's values 4 to 15
    would show palette entries the filter leaves as they were."""
    return {2: 1, 4: 3, 16: 15, 256: 255}[colours(mode)]


# ---------------------------------------------------------------- pixels as stored

def pack_bits(values, bits):
    """Pixel values into bytes, leftmost pixel in the high bits, the last byte
    padded with zero bits."""
    per = 8 // bits
    out = bytearray((len(values) + per - 1) // per)
    for x, v in enumerate(values):
        out[x // per] |= v << (8 - bits * (x % per + 1))
    return bytes(out)


def plane_bits(mode, v):
    """The bits of planes 0 to 3 that make pixel value v."""
    if mode == "F":
        return ((v >> 1) & 1, v & 1, (v >> 2) & 1, (v >> 3) & 1)
    return ((v >> 2) & 1, (v >> 1) & 1, v & 1, (v >> 3) & 1)


def raw_pixels(mode, width, height, pixel):
    """The unpacked pixel data of the picture; pixel(x, row) is the value of
    pixel x of stored row `row` (0 = the bottom row)."""
    c = colours(mode)
    if planar(mode):
        planes = [bytearray() for _ in range(4)]
        for row in range(height):
            bits = [plane_bits(mode, pixel(x, row)) for x in range(width)]
            for p in range(4):
                planes[p] += pack_bits([b[p] for b in bits], 1)
        return bytes(planes[0] + planes[1] + planes[2] + planes[3])
    bits = {2: 1, 4: 2, 256: 8}[c]
    return b"".join(pack_bits([pixel(x, row) for x in range(width)], bits) for row in range(height))


# ---------------------------------------------------------------- blocks

def encode_runs(raw, marker, word_counts=False):
    """Run-length codes: runs of 4 or more and every marker byte become marker
    items; with word_counts every run takes the 0 + WORD form."""
    out = bytearray()
    i = 0
    while i < len(raw):
        j = i
        while j < len(raw) and raw[j] == raw[i] and j - i < 65535:
            j += 1
        n = j - i
        if n >= 4 or raw[i] == marker:
            if n <= 255 and not word_counts:
                out += bytes((marker, n, raw[i]))
            else:
                out += bytes((marker, 0)) + struct.pack("<H", n) + bytes((raw[i],))
            i = j
        else:
            out += raw[i:j]
            i = j
    return bytes(out)


def blocks(raw, block_size, marker, word_counts=False):
    out = []
    for at in range(0, len(raw), block_size):
        part = raw[at:at + block_size]
        data = encode_runs(part, marker, word_counts)
        out.append(struct.pack("<HHB", 5 + len(data), len(part), marker) + data)
    return out


def pictor_file(mode, width, height, pixel, block_size=8000, marker=0xAA, word_counts=False, vga=None,
                pal_type=0, pal_data=b""):
    """A whole PICTOR file. vga: 256 (r, g, b) 6-bit triplets for a type-4
    palette."""
    if vga is not None:
        pal_type = 4
        pal_data = bytes(v for rgb in vga for v in rgb)
    raw = raw_pixels(mode, width, height, pixel)
    bl = blocks(raw, block_size, marker, word_counts)
    header = struct.pack("<HHHHHBBBHH", 0x1234, width, height, 0, 0, 0x31 if planar(mode) else 0x01, 0xFF,
                         ord(mode), pal_type, len(pal_data))
    return header + pal_data + struct.pack("<H", len(bl)) + b"".join(bl)


# ---------------------------------------------------------------- the picture

def expected_palette(mode, vga=None):
    if vga is not None:
        return [(r * 4 & 255, g * 4 & 255, b * 4 & 255) for r, g, b in vga]
    return {2: PALETTE2, 4: PALETTE4, 16: PALETTE16, 256: palette256()}[colours(mode)]


def expected_rgb(mode, width, height, pixel, vga=None):
    """The picture as RGB bytes, top row first: the last stored row on top."""
    pal = expected_palette(mode, vga)
    out = bytearray()
    for top in range(height):
        row = height - 1 - top
        for x in range(width):
            out += bytes(pal[pixel(x, row)])
    return bytes(out)


# ---------------------------------------------------------------- fixtures

def pattern(mode, seed):
    """A picture with runs and noise, values within the mode's range."""
    top = max_value(mode) + 1

    def pixel(x, row):
        if (x // 7 + row // 3 + seed) % 4 == 0:
            return (x * 3 + row * 5 + seed) % top          # noise: literal bytes
        return ((x // 24) + (row // 10) * 3 + seed) % top  # bands: runs
    return pixel


def vga_ramp():
    return [((i * 5) % 64, (i * 3 + 7) % 64, (63 - i) % 64) for i in range(256)]


def fixtures():
    """(name, file bytes, width, height, expected RGB top row first)."""
    cases = []
    # Every mode at the size its letter names, as a program would save it.
    for mode, (w, h, _) in sorted(MODES.items()):
        cases.append(("%s_%dx%d" % (mode, w, h), mode, w, h, pattern(mode, ord(mode)), {}))
    # Sizes whose rows are not a multiple of 4 bytes or of 8 pixels, blocks
    # that end inside rows, other markers, WORD counts, VGA palettes.
    cases += [
        ("C_33x7", "C", 33, 7, pattern("C", 1), {"block_size": 5}),
        ("H_721x9", "H", 721, 9, pattern("H", 2), {"block_size": 97, "marker": 0x00}),
        ("O_630x12", "O", 630, 12, pattern("O", 3), {"block_size": 100}),
        ("A_10x6", "A", 10, 6, pattern("A", 4), {"block_size": 7, "word_counts": True}),
        ("A_321x5", "A", 321, 5, pattern("A", 5), {"marker": 0xFF}),
        ("L_3x5", "L", 3, 5, pattern("L", 6), {"block_size": 4}),
        ("L_317x13_vga", "L", 317, 13, pattern("L", 7), {"block_size": 1000, "vga": vga_ramp()}),
        ("D_12x3", "D", 12, 3, pattern("D", 8), {"block_size": 5}),
        ("G_100x9_vga", "G", 100, 9, pattern("G", 9), {"block_size": 33, "vga": vga_ramp()}),
        ("F_19x4", "F", 19, 4, pattern("F", 10), {"block_size": 6, "marker": 0x00}),
        ("N_721x5", "N", 721, 5, pattern("N", 11), {"word_counts": True}),
        ("M_640x480_big_blocks", "M", 640, 480, pattern("M", 12), {"block_size": 40000}),
    ]
    for name, mode, w, h, pixel, kw in cases:
        data = pictor_file(mode, w, h, pixel, **kw)
        yield name, data, w, h, expected_rgb(mode, w, h, pixel, kw.get("vga"))


def write_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = [
        ("c_16x4.pic", pictor_file("C", 16, 4, pattern("C", 1), block_size=5)),
        ("a_10x3.pic", pictor_file("A", 10, 3, pattern("A", 2), block_size=4, word_counts=True)),
        ("l_9x4_vga.pic", pictor_file("L", 9, 4, pattern("L", 3), block_size=20, vga=vga_ramp())),
        ("h_721x2.pic", pictor_file("H", 721, 2, pattern("H", 4), block_size=50)),
        ("d_16x4.pic", pictor_file("D", 16, 4, pattern("D", 5), block_size=7)),
        ("f_12x3.pic", pictor_file("F", 12, 3, pattern("F", 6), block_size=5, marker=0)),
    ]
    for name, data in seeds:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--seeds":
        write_seeds(sys.argv[2])
        sys.exit(0)
    print(__doc__)
    sys.exit(2)
