#!/usr/bin/python3
"""Writes Lotus PIC documents from the format's byte layout: the 17-byte
header, then one-byte opcodes with big-endian WORD operands.

    lotgen.py FOLDER     writes every document of DOCUMENTS into FOLDER

Each document is (name, bytes); the checks import DOCUMENTS and PICTURES
(documents whose picture is worked out by hand, with the shapes Pillow
draws for it)."""
import os
import struct
import sys

HEADER = bytes([1, 0, 0, 0, 1, 0, 8, 0]) + bytes(9)


def word(v):
    return struct.pack(">h", v)


def move(x, y):
    return b"\xa0" + word(x) + word(y)


def line(x, y):
    return b"\xa2" + word(x) + word(y)


def polygon(op, pts):
    return bytes([op, len(pts) - 1]) + b"".join(word(x) + word(y) for x, y in pts)


def text(mode, s):
    return bytes([0xA8, mode]) + s.encode("latin-1") + b"\0"


def size(w, h):
    return b"\xac" + word(w) + word(h)


END = b"\x60"


def colours():
    return b"".join(bytes([0xB0 + i]) + polygon(0x30, [(i * 100, 0), (i * 100 + 90, 0), (i * 100 + 45, 90)])
                    for i in range(16))


DOCUMENTS = [
    ("shapes.pic", HEADER + b"\xb4" + polygon(0xD0, [(0, 0), (2000, 0), (1000, 1500)]) + b"\xb0" + move(0, 2000) +
     line(2000, 2000) + END),
    ("counts.pic", HEADER + polygon(0x30, [(5, 5)]) + polygon(0xD0, [(i * 10, (i * 37) % 500) for i in range(256)]) + END),
    ("modes.pic", HEADER + size(30, 60) + b"".join(move(100 * m, 100 * m) + text(m, "m%d" % m) for m in range(256)) + END),
    ("fonts.pic", HEADER + size(20, 40) + b"\xa7\x01" + move(0, 0) + text(0, "helv") + b"\xa7\x00" + text(0x11, "roman") +
     END),
    ("colours.pic", HEADER + colours() + END),
    ("empty_text.pic", HEADER + move(0, 0) + text(0, "") + line(100, 100) + END),
    ("negative.pic", HEADER + b"\xa0\xff\xfe\xff\xfe" + line(-300, -200) + END),
    ("edge.pic", HEADER + move(0, 0) + line(1, 1) * 6397 + text(0, "across the buffer's edge") + END),
    ("no_end.pic", HEADER + move(0, 0) + line(500, 500)),
]

# Pictures worked out by hand: PIC units are y up; (document, shapes) with
# shapes as ("polygon", points, filled) or ("line", points).
PICTURES = [
    ("triangle.pic", HEADER + b"\xb0" + polygon(0xD0, [(0, 0), (4000, 0), (2000, 3000)]) + END,
     [("polygon", [(0, 0), (4000, 0), (2000, 3000)], True)]),
    ("line_polygon.pic", HEADER + b"\xb0" + move(0, 0) + line(4000, 3000) +
     polygon(0x30, [(0, 3000), (1500, 3000), (1500, 2000), (0, 2000)]) + END,
     [("line", [(0, 0), (4000, 3000)]), ("polygon", [(0, 3000), (1500, 3000), (1500, 2000), (0, 2000)], True)]),
]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in DOCUMENTS + [(n, d) for n, d, _ in PICTURES]:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
