#!/usr/bin/python3
"""Writes WordPerfect graphics (version 1) documents from the format's byte
layout: the 16-byte header, the 8-byte start record, then records of a type
byte, a length (one byte below 0xFF; else 0xFF and a WORD; with bit 15 of
that WORD set a second WORD) and their content, little-endian.

    wpggen.py FOLDER     writes every document of DOCUMENTS into FOLDER

COMPARED names the documents that libwpg draws faithfully, for the picture
check."""
import os
import struct
import sys


def header(major=1):
    return b"\xffWPC" + struct.pack("<I", 16) + bytes([1, 0x16, major, 0]) + b"\0\0\0\0"


def start(w=9600, h=7200):
    return bytes([0x0F, 6, 1, 0]) + struct.pack("<HH", w, h)


def record(t, content, form=None):
    n = len(content)
    if form == "word" or (form is None and 0xFF <= n < 0x8000):
        head = bytes([t, 0xFF]) + struct.pack("<H", n)
    elif form == "long" or (form is None and n >= 0x8000):
        head = bytes([t, 0xFF]) + struct.pack("<HH", 0x8000 | (n >> 16), n & 0xFFFF)
    else:
        head = bytes([t, n])
    return head + content


def h(*v):
    return struct.pack("<%dh" % len(v), *v)


def fill(style, colour):
    return record(1, bytes([style, colour]))


def pen(style, colour, width):
    return record(2, bytes([style, colour]) + h(width))


def line(x1, y1, x2, y2):
    return record(5, h(x1, y1, x2, y2))


def poly(t, pts):
    return record(t, h(len(pts)) + b"".join(h(x, y) for x, y in pts))


def rect(x, y, w, hh):
    return record(7, h(x, y, w, hh))


def ellipse(cx, cy, rx, ry, rot=0, a1=0, a2=360, flags=0):
    return record(9, h(cx, cy, rx, ry, rot, a1, a2) + struct.pack("<H", flags))


def colours(first, rgbs):
    return record(14, struct.pack("<HH", first, len(rgbs)) + b"".join(bytes(c) for c in rgbs))


def text_attr(w, hh, font, halign, valign, colour, angle):
    return record(13, h(w, hh) + bytes(10) + struct.pack("<H", font) + b"\0" + bytes([halign, valign, colour]) + h(angle))


def text(x, y, s):
    return record(12, h(len(s), x, y) + s.encode("latin-1"))


END = record(16, b"")
MAP = colours(0, [(255, 255, 255), (0, 0, 0), (200, 0, 0), (0, 160, 0), (0, 0, 200), (230, 200, 0)])


def doc(*records, major=1):
    return header(major) + start() + b"".join(records)


DOCUMENTS = [
    ("rects.wpg", doc(MAP, pen(1, 1, 12), fill(1, 2), rect(1200, 1200, 3600, 2400), fill(1, 4),
                      rect(6000, 3600, 2400, 2400), END)),
    ("ellipse30.wpg", doc(MAP, pen(1, 1, 12), fill(0, 0), ellipse(4800, 3600, 3000, 1200, rot=30),
                          line(1200, 600, 8400, 600), END)),
    ("ellipse90.wpg", doc(MAP, pen(1, 1, 24), fill(1, 3), ellipse(4800, 3600, 3000, 1200, rot=90), END)),
    ("mixed.wpg", doc(MAP, pen(1, 1, 12), fill(0, 0), rect(600, 600, 3000, 2000), line(4000, 600, 8000, 2600),
                      poly(6, [(600, 4000), (2000, 6000), (3400, 4000), (4800, 6000)]), fill(1, 5),
                      poly(8, [(5400, 4000), (8400, 4000), (6900, 6600)]), fill(0, 0),
                      ellipse(7000, 1600, 1200, 800), END)),
    # Records libwpg draws other than the writer does: checked from the records.
    ("arcs.wpg", doc(MAP, ellipse(2000, 2000, 1000, 1000, 0, 0, 359, 0), ellipse(5000, 2000, 1000, 800, 0, 30, 120, 1),
                     ellipse(8000, 2000, 1000, 800, 0, 30, 200, 3), ellipse(2000, 5000, 900, 900, 0, 0, 360, 4), END)),
    ("texts.wpg", doc(MAP, text(100, 100, "before"), text_attr(60, 120, 0x1150, 1, 1, 2, 90), text(1000, 1000, "Hello"),
                      text_attr(60, 120, 0x0D50, 2, 0, 3, 0), text(2000, 2000, "courier"),
                      text_attr(60, 120, 21, 0, 3, 4, 45), text(3000, 3000, "raw 21"), END)),
    ("styles.wpg", doc(*[pen(s, s % 6, 5) + fill(f, f % 6) + rect(100 * f, 100 * s, 80, 80)
                         for s in range(8) for f in (0, 2, 5, 8, 12, 18, 21, 24, 30)], END)),
    ("forms.wpg", doc(record(5, h(0, 0, 100, 100), "word"), record(5, h(0, 100, 100, 0), "long"),
                      record(3, bytes(300)), record(11, bytes(40)), record(20, bytes(20)), END)),
    ("big.wpg", doc(MAP, *[line(i % 9000, 0, i % 9000, 7000) for i in range(0, 40000, 7)], END)),
    ("rec32000.wpg", doc(line(0, 0, 500, 500), record(3, bytes(32000)), END)),
    ("rec32001.wpg", doc(line(0, 0, 500, 500), record(3, bytes(32001)), END)),
    ("no_end.wpg", doc(line(0, 0, 100, 100))),
    ("bitmap_first.wpg", doc(record(11, bytes(30)), line(0, 0, 100, 100), END)),
    ("version2.wpg", doc(line(0, 0, 100, 100), END, major=2)),
    ("short_poly.wpg", doc(record(8, h(50, 0, 0, 10, 10)), END)),
    ("short_map.wpg", doc(record(14, struct.pack("<HH", 250, 40) + bytes(30)), line(0, 0, 1, 1), END)),
    ("map_past_255.wpg", doc(colours(250, [(9, 9, 9)] * 20), line(0, 0, 1, 1), END)),
]

# (name, result) of every document.
RESULTS = {"rec32001.wpg": 36, "no_end.wpg": 8, "bitmap_first.wpg": 350, "version2.wpg": 350,
           "short_poly.wpg": 36, "short_map.wpg": 19}
COMPARED = ["rects.wpg", "ellipse30.wpg", "ellipse90.wpg", "mixed.wpg"]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in DOCUMENTS:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
