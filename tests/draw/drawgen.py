#!/usr/bin/python3
"""Writes Micrografx DRAW drawings from their byte layout, for tests.

No tool here writes this format. The layout:
- records: a length byte (0 to 254; 0xFF announces a 4-byte length whose
  low word counts), a type byte, the payload; type 254 ends the file;
- the file starts 01 FF 01 (a BOF record of one byte) and 04 03 (a Version
  record of four bytes);
- a Symbol record (type 7) holds a drawing object: the kind byte, then 33
  bytes of common header (pen style; origin x, y; frame left, top, right,
  bottom; angle; size delta x, y; colour; handle; next; child), then the
  kind's own fields (Label and Text 18 bytes, Rich Text 8, polygons 9,
  Line 11, Ellipse, Rectangle and Round Rect 15, Arc, Pie, Chord and
  Composite 21);
- Polygon (6) records carry the points of the polygon before them, Text (8)
  the characters of a Label, TxtRecHdr (31) and TxtParaBlock (34) the header
  and paragraphs of a Rich Text.

Used as a module (the record builders and DOCUMENTS) by the tests, or from
the command line to write every document into a folder:
drawgen.py OUTDIR [NAME...]. Each document's name says what it holds;
EXPECTED gives the result code of its conversion.
"""
import os
import struct
import sys

HEADER = bytes([0x01, 0xFF, 0x01, 0x04, 0x03, 1, 0, 2, 0])
END = bytes([0x00, 0xFE])


def rec(rtype, payload=b"", long=False, length=None):
    """One record; long forces the 0xFF form; length overrides the length."""
    n = len(payload) if length is None else length
    if long or n > 254:
        return bytes([0xFF]) + struct.pack("<HH", n & 0xFFFF, 0) + bytes([rtype]) + payload
    return bytes([n, rtype]) + payload


def doc(*records, end=True):
    return HEADER + b"".join(records) + (END if end else b"")


def common(style=0, org=(0, 0), frame=(0, 0, 0, 0), angle=0, delta=(0, 0), color=0):
    return struct.pack("<BhhhhhhhhhIHII", style, org[0], org[1], frame[0], frame[1], frame[2], frame[3], angle,
                       delta[0], delta[1], color, 0, 0, 0)


def symbol(kind, tail=b"", long=False, **kw):
    return rec(7, bytes([kind]) + common(**kw) + tail, long=long)


def label(font=0, length=0, height=0, width=0, kind=5, **kw):
    return symbol(kind, struct.pack("<HBHhh8sB", 0, font, length, height, width, b"", 0), **kw)


def richtext(**kw):
    return symbol(25, bytes(8), **kw)


def poly(fill=0, fill_color=0, closed=True, **kw):
    return symbol(1 if closed else 8, struct.pack("<BIHH", fill, fill_color, 0, 0), **kw)


def line(x1, y1, x2, y2, **kw):
    return symbol(6, struct.pack("<hhhhBH", x1, y1, x2, y2, 0, 0), **kw)


def framed(kind, fill=0, fill_color=0, corner=0, **kw):
    return symbol(kind, struct.pack("<BI8sh", fill, fill_color, b"", corner), **kw)


def arc(kind, start, end, box, fill=0, fill_color=0, **kw):
    return symbol(kind, struct.pack("<BIhhhhhhhh", fill, fill_color, start[0], start[1], end[0], end[1], *box), **kw)


def composite(members, **kw):
    return symbol(2, struct.pack("<HHHB8s4sH", 0, 0, members, 0, b"", b"", 0), **kw)


def points(pts, extra=b""):
    return rec(6, b"".join(struct.pack("<hh", x, y) for x, y in pts) + extra)


def text(s):
    return rec(8, s)


def fontname(name):
    return rec(2, name.ljust(32, b"\0")[:32])


def text_header(count, pts, escapement=0, font=0, style=0, width=0, height=0, length=None):
    """A TxtRecHdr: escapement at 4, font index 6, style bits 7, width 8,
    height 10, paragraph count 12, paragraph i's point at 29 + 31 i."""
    n = max(len(pts), 1)
    size = 14 + 31 * n if length is None else length
    b = bytearray(max(size, 14 + 31 * n))
    struct.pack_into("<hBBhhH", b, 4, escapement, font, style, width, height, count)
    for i, (x, y) in enumerate(pts):
        struct.pack_into("<hh", b, 29 + 31 * i, x, y)
    return rec(31, bytes(b[:size]))


def paragraph(chars, first=4, count=None):
    """A TxtParaBlock: first byte, the run from byte 3 with its character
    count at 15 and the characters from 17."""
    b = bytearray(17)
    b[0] = first
    struct.pack_into("<H", b, 15, len(chars) if count is None else count)
    return rec(34, bytes(b) + chars)


# ---------------------------------------------------------------- documents

def _documents():
    d = {}
    # Geometry worked by hand (y down, 1440 units an inch).
    d["ellipse"] = doc(framed(3, fill=0x40, fill_color=0x0000FF, frame=(720, 720, 3600, 2160), color=0))
    d["rectangle"] = doc(framed(10, fill=0x40, fill_color=0x00FF00, frame=(720, 720, 3600, 2880)))
    d["line"] = doc(line(0, 0, 2880, 1440, frame=(720, 720, 3600, 2160), org=(720, 720)))
    d["polygon"] = doc(poly(fill=0x40, fill_color=0xFF0000, frame=(0, 0, 2880, 2880)),
                       points([(0, 0), (2880, 0), (1440, 2880)]))
    # A Composite of frame 0..4320 x 0..1440 whose members span 0..2160:
    # their x values doubled.
    d["composite_double_x"] = doc(
        composite(2, frame=(0, 0, 4320, 1440)),
        framed(10, fill=0x40, fill_color=0, frame=(0, 0, 720, 1440)),
        framed(3, fill=0x40, fill_color=0, frame=(1440, 0, 2160, 1440)))
    # Framing: short and long lengths, the plain records, skipped and
    # unknown types, an end record with a length.
    d["framing"] = (HEADER + rec(1, struct.pack("<I", 0x00FFFFFF)) + fontname(b"Roman") +
                    rec(15, bytes(22)) + rec(5, b"over") + rec(13, bytes(7)) + rec(99, bytes(300)) +
                    rec(18, bytes(2000), long=True) + rec(7, b"", length=0) +
                    framed(10, frame=(0, 0, 100, 100), long=True) + bytes([5, 0xFE]))
    d["long_length"] = doc(rec(7, bytes([10]) + common(frame=(0, 0, 50, 50)) + bytes(15), long=True))
    # Every kind of the table.
    kinds = []
    for k in range(29):
        kinds.append(rec(7, bytes([k]) + common(frame=(10 * k, 10, 10 * k + 40, 60), org=(10 * k, 10)) + bytes(30)))
    d["kinds_0_28"] = doc(*kinds)
    d["kinds_29_52"] = doc(*(rec(7, bytes([k]) + bytes(20)) for k in range(29, 53)),
                           framed(10, frame=(0, 0, 50, 50)))
    d["kind_53"] = doc(rec(7, bytes([53]) + bytes(60)))
    d["kind_255"] = doc(rec(7, bytes([255]) + bytes(60)))
    # Shapes with every fill flag form and pen styles above 6.
    shapes = []
    for i, fill in enumerate((0x00, 0x01, 0x40, 0x41, 0xC0, 0xC3, 0xC5, 0xFF)):
        x = 400 * i
        shapes.append(framed(3, fill=fill, fill_color=0x808080, style=i, frame=(x, 0, x + 300, 300)))
        shapes.append(framed(10, fill=fill, fill_color=0xFFFFFF, style=7 + 8 * i, frame=(x, 400, x + 300, 700)))
        shapes.append(framed(11, fill=fill, fill_color=0x123456, corner=i, frame=(x, 800, x + 300, 1100)))
        shapes.append(arc(0 if i % 3 == 0 else 9 if i % 3 == 1 else 13, (300, 150), (0, 150), (0, 0, 300, 300),
                          fill=fill, fill_color=0x00FF00, frame=(x, 1200, x + 300, 1500), org=(x, 1200),
                          delta=(i * 10, 0)))
    d["fills_pens"] = doc(*shapes)
    # Lines: a vertical one (its x values unscaled) and one in a frame of
    # another size; pen styles of every inset.
    d["lines"] = doc(line(0, 0, 0, 100, frame=(50, 0, 50, 200)),
                     line(0, 0, 100, 50, frame=(0, 0, 200, 200), style=0x28, color=0x0000FF),
                     line(10, 10, 20, 30, frame=(0, 0, 100, 100), style=0x18),
                     line(10, 10, 20, 30, frame=(0, 0, 100, 100), style=0x10),
                     line(10, 10, 20, 30, frame=(0, 0, 100, 100), style=0x08))
    # Polygons and polylines, one scaled by its size deltas, and a Polygon
    # record of length 10 whose last two bytes start the next record.
    d["polys"] = doc(poly(fill=0xC2, fill_color=0x0000FF, frame=(0, 0, 100, 100), delta=(100, 0)),
                     points([(0, 0), (200, 0), (200, 100)]),
                     poly(closed=False, frame=(0, 0, 100, 100), org=(300, 0)),
                     points([(0, 0), (50, 100), (100, 0), (100, 100)]),
                     poly(closed=False, frame=(0, 0, 100, 100), org=(0, 300)),
                     rec(6, struct.pack("<hhhh", 0, 0, 100, 100) + bytes([0, 0xFE])))
    # Text: a Label with a face, one without, a Text kind, a Label inside a
    # Composite that halves y, and an empty text.
    d["labels"] = doc(fontname(b"Roman"), fontname(b"Script"), fontname(b"X" * 32),
                      label(font=0, length=5, height=200, width=80, style=1, frame=(0, 0, 500, 200),
                            org=(100, 200), angle=900, color=0x0000FF), text(b"Hello"),
                      label(font=9, length=3, height=100, style=0x0E, org=(100, 600), frame=(100, 400, 400, 600)),
                      text(b"abc"),
                      label(kind=12, font=2, length=10, height=100, org=(100, 900), frame=(100, 700, 400, 900)),
                      text(b"short"),
                      label(font=1, length=0, org=(100, 1000), frame=(100, 1000, 200, 1100)), text(b"x"),
                      composite(0, frame=(0, 1200, 1000, 1300)),
                      label(font=0, length=4, height=300, org=(0, 1200), frame=(0, 1200, 1000, 1400)),
                      text(b"Half"))
    # Rich Text: two paragraphs drawn (first byte 4), one skipped (first
    # byte 3), a run of no characters.
    d["richtext"] = doc(fontname(b"Modern"),
                        richtext(frame=(0, 0, 1000, 600), org=(100, 100), color=0xFF0000),
                        text_header(4, [(0, 0), (0, 200), (0, 400), (0, 600)], escapement=0, font=0, style=1,
                                    width=0, height=150),
                        paragraph(b"First line"), paragraph(b"skipped", first=3), paragraph(b"Third"),
                        paragraph(b""))
    # Composites: nested, scaled, one of no members (it still takes the
    # next object), and one declaring 2 members followed by three lines.
    d["composites"] = doc(
        composite(1, frame=(0, 0, 400, 400), org=(0, 0)),
        composite(1, frame=(0, 0, 200, 200), org=(10, 10)),
        framed(3, frame=(0, 0, 100, 100), fill=0x40, fill_color=0xFF),
        framed(10, frame=(500, 0, 600, 100)),
        composite(2, frame=(0, 500, 200, 600)),
        line(0, 0, 100, 0, frame=(0, 500, 100, 500)), line(0, 0, 100, 0, frame=(0, 550, 100, 550)),
        line(0, 0, 100, 0, frame=(0, 700, 100, 700)),
        composite(0, frame=(0, 800, 100, 900)), framed(3, frame=(0, 800, 50, 850)),
        composite(1, frame=(200, 800, 300, 800)), line(0, 0, 10, 0, frame=(200, 800, 300, 800)))
    # Records that belong to another object, or come before any Symbol.
    d["orphans"] = doc(points([(0, 0), (10, 10)]), text(b"lost"), text_header(1, [(0, 0)]), paragraph(b"x"),
                       framed(10, frame=(0, 0, 100, 100)), points([(1, 1)]), text(b"no"), text_header(1, [(0, 0)]),
                       label(length=4, frame=(0, 200, 100, 300), org=(0, 300)), text(b"one!"), text(b"two!"),
                       poly(frame=(0, 0, 10, 10)), poly(frame=(0, 0, 10, 10)), points([(0, 0), (5, 5), (9, 0)]),
                       richtext(), paragraph(b"before header"), label(length=3, frame=(0, 0, 1, 1)))
    # Hostile documents, each ending in bounded time.
    nested = []
    for i in range(10):
        nested.append(composite(1, frame=(0, 0, 100 + i, 100)))
    d["nested_10"] = doc(*nested, line(0, 0, 1, 1, frame=(0, 0, 1, 1)))
    d["nested_9"] = doc(*nested[:9], line(0, 0, 10, 10, frame=(0, 0, 10, 10)))
    d["members_65535"] = doc(composite(65535, frame=(0, 0, 100, 100)), framed(3, frame=(0, 0, 10, 10)))
    short = []
    for k in list(range(29)) + [29, 40, 52]:
        for n in range(1, 56):
            short.append(rec(7, bytes([k]) + bytes(range(1, n))))
    d["payloads_short"] = doc(*short)
    d["paragraphs_1000"] = doc(richtext(frame=(0, 0, 1440, 1440)), rec(31, struct.pack("<12sH", b"", 1000)),
                               *(paragraph(b"p") for _ in range(1000)))
    d["paragraph_count_65535"] = doc(richtext(frame=(0, 0, 1440, 1440)), text_header(65535, [(0, 0)]))
    d["fontnames_200"] = doc(*(fontname(b"Face%d" % i) for i in range(200)),
                             label(font=160, length=1, height=50, frame=(0, 0, 1440, 1440)), text(b"z"))
    d["long_65535"] = doc(rec(18, bytes(65535), long=True), rec(8, bytes(65535), long=True),
                          framed(10, frame=(0, 0, 1440, 1440)))
    # Values worked out by hand in the C++ tests.
    d["edge_ellipse"] = doc(framed(3, frame=(10, 20, 110, 70)))
    d["edge_composite"] = doc(composite(1, frame=(0, 0, 200, 100), org=(5, 7)), framed(10, frame=(0, 0, 100, 100)),
                              line(0, 0, 50, 0, frame=(0, 0, 100, 100), org=(0, 10)))
    d["edge_label_half"] = doc(composite(1, frame=(0, 0, 100, 50)),
                               label(length=2, height=40, frame=(0, 0, 100, 100), org=(10, 20)), text(b"ab"))
    d["edge_label5"] = doc(label(length=5, height=12, org=(30, 40), frame=(0, 0, 100, 100)), text(b"Hello"))
    d["edge_rect_white"] = doc(framed(10, fill=0x41, fill_color=0xFFFFFF, frame=(0, 0, 1000, 1000)),
                               framed(10, fill=0x40, fill_color=0xFFFFFF, frame=(2000, 0, 3000, 1000)))
    d["edge_corners"] = doc(framed(11, corner=5, frame=(0, 0, 100, 100)), framed(11, corner=0, frame=(0, 0, 100, 100)))
    d["edge_nested_link"] = doc(composite(1, frame=(0, 0, 100, 100)), composite(1, frame=(0, 0, 100, 100)),
                                line(0, 0, 10, 10, frame=(0, 0, 10, 10)), framed(3, frame=(0, 0, 10, 10)))
    d["edge_vertical_line"] = doc(line(5, 0, 5, 100, frame=(0, 0, 40, 200)))
    d["edge_polygon10"] = doc(poly(closed=False, frame=(0, 0, 100, 100)),
                              rec(6, struct.pack("<hhhh", 1, 2, 3, 4) + bytes([0, 0xFE])), end=False)
    d["fault_textlen"] = doc(label(length=10, org=(0, 0), frame=(0, 0, 1440, 1440)), text(b"short"))
    d["fault_paragraphs"] = doc(richtext(frame=(0, 0, 1440, 1440)), text_header(2, [(0, 0), (0, 50)]), paragraph(b"one"),
                                paragraph(b"two", count=100), paragraph(b"three"),
                                richtext(), text_header(2, [(0, 100)]), paragraph(b"four"), paragraph(b"five"),
                                richtext(), rec(31, bytes(13)), paragraph(b"gone"))
    d["fault_scale"] = doc(poly(frame=(0, 0, 100, 100), delta=(-100, -100)), points([(10, 20), (30, 40), (50, 60)]),
                           arc(0, (10, 20), (30, 40), (0, 0, 100, 100), frame=(0, 0, 100, 100), delta=(-100, -100)))
    d["no_end"] = doc(framed(10, frame=(0, 0, 10, 10)), end=False)
    d["header_only"] = HEADER + bytes(12) + END
    return d


DOCUMENTS = _documents()
EXPECTED = {name: 0 for name in DOCUMENTS}
EXPECTED.update({"kind_53": 35, "kind_255": 35, "nested_10": 35, "payloads_short": 8, "no_end": 8})


def write(folder, names=None):
    os.makedirs(folder, exist_ok=True)
    for name in names or sorted(DOCUMENTS):
        with open(os.path.join(folder, name + ".drw"), "wb") as f:
            f.write(DOCUMENTS[name])


if __name__ == "__main__":
    write(sys.argv[1], sys.argv[2:])
