#!/usr/bin/python3
"""Writes OS/2 metafiles and PIF streams from their byte layouts, for tests.

No tool writes either format. The layouts:

OS/2 metafile (MO:DCA): structured fields, each a big-endian length L
(counting the whole field), the introducer 0xD3, a big-endian field code,
a flags byte, a 2-byte sequence number and L - 8 data bytes. A document is
Begin Document, the image objects (Begin Image Object, Image Picture Data
holding IOCA self-defining fields, End Image Object), Begin Graphics Object,
a Graphics Data Descriptor (coordinates of 2 or 4 bytes), a colour table,
the Graphics Data field with one segment of GOCA orders, End Graphics Object
and End Document. Orders: a code, a length byte and the operands, in Intel
byte order; coordinates of the descriptor's size.

PIF: a bare stream of the same orders, big-endian, 16-bit coordinates,
EBCDIC text, framed by a Begin Segment order whose segment data follows it,
and an end byte 0xFF.

A drawing is a list of steps (tuples); `met(drawing)` and `pif(drawing)`
write it in each format's own terms. Used as a module by the tests, or from
the command line: metgen.py OUTDIR writes every document of DOCUMENTS.
"""
import math
import os
import struct
import sys

# ---------------------------------------------------------------- EBCDIC

_EBCDIC = {}
for _i, _c in enumerate("0123456789"):
    _EBCDIC[_c] = 0xF0 + _i
for _base, _letters in ((0xC1, "ABCDEFGHI"), (0xD1, "JKLMNOPQR"), (0xE2, "STUVWXYZ"),
                        (0x81, "abcdefghi"), (0x91, "jklmnopqr"), (0xA2, "stuvwxyz")):
    for _i, _c in enumerate(_letters):
        _EBCDIC[_c] = _base + _i
_EBCDIC.update({" ": 0x40, ".": 0x4B, "(": 0x4D, "+": 0x4E, "&": 0x50, "!": 0x4F, "-": 0x60, "/": 0x61,
                ",": 0x6B, "%": 0x6C, ">": 0x6E, "?": 0x6F, ":": 0x7A, "#": 0x7B, "@": 0x7C, "=": 0x7E})


def ebcdic(text):
    return bytes(_EBCDIC[c] for c in text)


# ---------------------------------------------------------------- orders

class Orders:
    """GOCA orders in one format's terms: MET (Intel order, coord bytes 2 or
    4) or PIF (big-endian, 2-byte coordinates, EBCDIC)."""

    def __init__(self, pif=False, coord=2):
        self.pif = pif
        self.coord = 2 if pif else coord
        self.out = bytearray()

    # operand encoders
    def w(self, v):
        return struct.pack(">h" if self.pif else "<h", v) if v < 0x8000 else struct.pack(">H" if self.pif else "<H", v)

    def dw(self, v):
        return struct.pack(">I" if self.pif else "<I", v & 0xFFFFFFFF)

    def c(self, *vs):
        b = b""
        for v in vs:
            if self.coord == 2:
                b += struct.pack(">h" if self.pif else "<h", v)
            else:
                b += struct.pack("<i", v)
        return b

    def order(self, code, operands=b""):
        assert len(operands) < 256
        self.out += bytes([code, len(operands)]) + operands

    def byte_order(self, code, value):
        self.out += bytes([code, value])

    # attributes
    def set_color(self, index):
        self.byte_order(0x0A, index)

    def set_indexed_color(self, index):
        self.order(0xA6, bytes([0]) + self.w(index) + bytes([0]))

    def set_line_type(self, t):
        self.byte_order(0x18, t)

    def set_line_width(self, wd):
        self.byte_order(0x19, wd)

    def set_pattern(self, p):
        self.byte_order(0x28, p)

    def set_pos(self, x, y):
        self.order(0x21, self.c(x, y))

    def set_arc_params(self, p, q, r, s):
        self.order(0x22, self.c(p, q, r, s))

    def set_char_cell(self, wd, ht):
        self.order(0x33, self.c(wd, ht))

    # drawing
    def line(self, pts):
        self.order(0xC1, b"".join(self.c(x, y) for x, y in pts))

    def line_at_cp(self, pts):
        self.order(0x81, b"".join(self.c(x, y) for x, y in pts))

    def rel_line(self, x, y, steps):
        self.order(0xE1, self.c(x, y) + b"".join(struct.pack("bb", dx, dy) for dx, dy in steps))

    def rel_line_at_cp(self, steps):
        self.order(0xA1, b"".join(struct.pack("bb", dx, dy) for dx, dy in steps))

    def box(self, x1, y1, x2, y2, outline=True, fill=False, h=0, v=0):
        if self.pif:
            flags = (0x40 if outline else 0) | (0 if fill else 0x02)
        else:
            flags = (0x20 if outline else 0) | (0x40 if fill else 0)
        self.order(0xC0, bytes([flags, 0]) + self.c(x1, y1, x2, y2, h, v))

    def marker(self, pts):
        self.order(0xC2, b"".join(self.c(x, y) for x, y in pts))

    def fillet(self, pts):
        self.order(0xC5, b"".join(self.c(x, y) for x, y in pts))

    def bezier(self, pts):
        self.order(0xE5, b"".join(self.c(x, y) for x, y in pts))

    def full_arc(self, cx, cy, m):
        """m: a whole-number multiplier."""
        if self.pif:
            mult = struct.pack(">H", (m << 8) & 0xFFFF)
        else:
            mult = struct.pack("<I", m << 16)
        self.order(0xC7, self.c(cx, cy) + mult)

    def arc3(self, p0, p1, p2):
        self.order(0xC6, self.c(*p0, *p1, *p2))

    def partial_arc(self, start, centre, m, alpha, beta):
        if self.pif:
            ops = self.c(*start, *centre) + struct.pack(">H", m * 100) + struct.pack(">II", alpha * 10000, beta * 10000)
        else:
            ops = self.c(*start, *centre) + struct.pack("<I", m << 16) + struct.pack("<II", alpha << 16, beta << 16)
        self.order(0xE3, ops)

    def begin_area(self, boundary=False):
        # The OS/2 form reads the boundary bit 0x40; PIF draws a boundary for
        # any flags from 0x40 up.
        if self.pif:
            self.byte_order(0x68, 0x40 if boundary else 0x00)
        else:
            self.byte_order(0x68, 0xC0 if boundary else 0x80)

    def end_area(self):
        self.order(0x60)

    def begin_path(self):
        # Two reserved bytes and the path id: LibreOffice fills only paths
        # whose Begin and Fill orders carry it.
        self.order(0xD0, b"\0\0" + struct.pack(">I", 1))

    def end_path(self):
        self.byte_order(0x7F, 0)

    def fill_path(self):
        self.order(0xD7, b"\0\0" + struct.pack(">I", 1))

    def char_string(self, x, y, text):
        t = ebcdic(text) if self.pif else text.encode("latin-1")
        self.order(0xC3, self.c(x, y) + t)

    def char_string_move(self, x, y, text):
        t = ebcdic(text) if self.pif else text.encode("latin-1")
        self.order(0xF1, self.c(x, y) + t)

    def bitblt(self, image_id, x1, y1, x2, y2, width, height):
        ops = b"\0\0" + self.w(204) + struct.pack(">I", image_id) + b"\0" * 4
        ops += self.c(x1, y1, x2, y2) + self.dw(0) + self.dw(0) + self.dw(width) + self.dw(height)
        self.order(0xD6, ops)


def run(drawing, o):
    for step in drawing:
        getattr(o, step[0])(*step[1:])
    return bytes(o.out)


# ---------------------------------------------------------------- structured fields

def field(code, data=b"", seq=0):
    return struct.pack(">HBHBH", 8 + len(data), 0xD3, code, 0, seq) + data


def name8(s):
    return s.encode("ascii").ljust(8, b" ")[:8]


def segment(orders):
    """A Begin Segment order and its orders."""
    n = len(orders)
    seg = bytes([0x70, 14]) + b"SEG1" + b"\0\0" + struct.pack(">H", n & 0xFFFF) + b"\0" * 4 + struct.pack(">H", n >> 16)
    return seg + orders


def descriptor(coord=2):
    """0xF7 whose last byte is 4: 2-byte coordinates (4-byte ones are the
    default, and LibreOffice loads no file whose 0xF7 asks for them);
    0x21/8: transform and multiplier sizes (a byte 4 gives 2, else 4)."""
    f7 = bytes([0xF7, 7, 0xB0, 0, 0, 0, 0, 0, 4])
    sizes = bytes([0x21, 7, 8, 0, 0, 0, 0, 8, 8])
    return field(0xA6BB, (f7 if coord == 2 else b"") + sizes)


def color_table(colors, start=0):
    """4-byte entries (reserved, red, green, blue) from index start."""
    entries = b"".join(bytes([0, r, g, b]) for r, g, b in colors)
    el = bytes([11 + len(entries), 0, 0, 0]) + struct.pack(">I", start)[1:] + b"\0\0\0" + bytes([4]) + entries
    return field(0xB077, b"\0\0\0" + el)


def image_fields(image_id, width, height, bits, rows, palette=None):
    """An image object: Begin, the IOCA fields (rows bottom-up, padded to 4
    bytes, 24-bit pixels as red, green, blue), End. image_id: the 4-byte id
    that Bitblt names; the object's name is its 8 hexadecimal characters as
    Bitblt writes them."""
    name = b"".join(bytes([0x30 | (b >> 4), 0x30 | (b & 15)]) for b in struct.pack(">I", image_id))
    out = field(0xA8FB, name)
    if palette:
        # 3-byte entries fill the image palette, up to 80 an element.
        els = b""
        for start in range(0, len(palette), 80):
            entries = b"".join(bytes([r, g, b]) for r, g, b in palette[start:start + 80])
            els += bytes([11 + len(entries), 0, 0, 0]) + struct.pack(">I", start)[1:] + bytes([0, 0, 0, 3]) + entries
        out += field(0xB077, b"\0\0\0" + els)
    head = bytes([0x70, 0, 0x91, 1, 0xFF]) + bytes([0x94, 9, 2]) + struct.pack(">HHHH", 72, 72, width, height)
    head += bytes([0x95, 2, 3, 3, 0x96, 1, bits])
    out += field(0xEEFB, head)
    data = bytes(rows)
    for i in range(0, len(data), 8000):
        chunk = data[i:i + 8000]
        out += field(0xEEFB, bytes([0xFE, 0x92]) + struct.pack(">H", len(chunk)) + chunk)
    out += field(0xEEFB, bytes([0x93, 0, 0x71, 0]))
    out += field(0xA9FB, name)
    return out


def met(drawing, coord=2, colors=None, images=b"", segments=None):
    """An OS/2 metafile of the drawing: one Graphics Data field holding one
    segment (or the given list of order blocks, one segment each)."""
    doc = field(0xA8A8, name8("DOC"))
    doc += images
    doc += field(0xA8BB, name8("GRAPH"))
    doc += field(0xA8C7, name8("ENV"))
    doc += descriptor(coord)
    if colors:
        doc += color_table(colors)
    doc += field(0xA9C7, name8("ENV"))
    blocks = segments if segments is not None else [run(drawing, Orders(False, coord))]
    for b in blocks:
        doc += field(0xEEBB, b"" + segment(b))
    doc += field(0xA9BB, name8("GRAPH"))
    doc += field(0xA9A8, name8("DOC"))
    return doc


def pif(drawing):
    orders = run(drawing, Orders(True))
    seg = bytes([0x70, 12]) + b"SEG1" + b"\0\0" + struct.pack(">H", len(orders)) + b"\0" * 4
    return seg + orders + b"\xff"


# ---------------------------------------------------------------- documents

def image_rows(width, height, bits, seed=1):
    """Bottom-up rows padded to 4 bytes: a pattern of stripes."""
    rb = (width * bits + 7) // 8 if bits != 24 else width * 3
    stride = (rb + 3) & ~3
    out = bytearray()
    for y in range(height):
        row = bytearray(stride)
        for x in range(width):
            v = (x // 4 + y // 4 + seed) % 4
            if bits == 24:
                row[3 * x:3 * x + 3] = bytes(((v & 1) * 255, (v >> 1) * 255, 0))
            elif bits == 8:
                row[x] = v
            elif bits == 4:
                row[x // 2] |= v << (4 if x % 2 == 0 else 0)
            else:
                row[x // 8] |= (v & 1) << (7 - x % 8)
        out += row
    return bytes(out)


# The colour table of the documents. LibreOffice draws nothing in colour 0
# and nothing in pure black, so index 0 stays white and "black" is a dark grey.
COLORS = [(255, 255, 255), (16, 16, 16), (255, 0, 0), (0, 160, 0), (0, 0, 255)]
BLACK, RED, GREEN, BLUE = 1, 2, 3, 4

POLYGON24 = [(round(100 + 100 * math.cos(math.pi * i / 12)), round(100 + 100 * math.sin(math.pi * i / 12)))
             for i in range(25)]

DRAWINGS = {
    "lines": [("set_indexed_color", BLACK), ("line", [(0, 0), (200, 150)]), ("line", [(0, 150), (200, 0)])],
    "polylines": [("set_indexed_color", BLACK), ("line", [(0, 0), (50, 100), (100, 0), (150, 100), (200, 0)]),
                  ("set_pos", 0, 150), ("line_at_cp", [(100, 200), (200, 150)])],
    # LibreOffice starts a relative line at its first displaced point, so the
    # first displacements are single units.
    "rellines": [("set_indexed_color", BLACK), ("rel_line", 10, 10, [(1, 0), (40, 0), (0, 40), (-41, 0), (0, -40)]),
                 ("set_pos", 100, 10), ("rel_line_at_cp", [(1, 1), (50, 50), (49, -51)])],
    "boxes": [("set_indexed_color", BLACK), ("box", 0, 0, 100, 80), ("box", 200, 80, 120, 0, True, False, 10, 10),
              ("set_indexed_color", RED), ("box", 0, 100, 100, 180, False, True)],
    "markers": [("set_indexed_color", BLACK), ("line", [(0, 0), (200, 200)]), ("marker", [(50, 50), (100, 120), (150, 60)])],
    # A fillet on a 24-sided polygon: LibreOffice draws fillets as their
    # polygon, which the curve then follows closely.
    "fillets": [("set_indexed_color", BLACK), ("fillet", POLYGON24)],
    "beziers": [("set_indexed_color", BLACK), ("bezier", [(0, 0), (50, 200), (150, 200), (200, 0)])],
    "fullarcs": [("set_indexed_color", BLACK), ("full_arc", 100, 100, 80), ("full_arc", 100, 100, 40)],
    "arcs3": [("set_indexed_color", BLACK), ("arc3", (0, 100), (100, 200), (200, 100)),
              ("arc3", (0, 0), (100, 100), (200, 0))],
    "partialarcs": [("set_indexed_color", BLACK), ("set_pos", 0, 0), ("partial_arc", (0, 0), (100, 100), 80, 0, 90)],
    "areas": [("set_indexed_color", GREEN), ("begin_area", False), ("line", [(0, 0), (100, 200), (200, 0), (0, 0)]),
              ("end_area",)],
    "areas_boundary": [("set_indexed_color", BLUE), ("begin_area", True), ("box", 0, 0, 200, 100, True, False),
                       ("end_area",)],
    "areas_nested": [("set_indexed_color", RED), ("begin_area", False), ("line", [(0, 0), (0, 200), (200, 200), (0, 0)]),
                     ("begin_area", False), ("line", [(50, 50), (150, 50), (100, 150), (50, 50)]), ("end_area",),
                     ("end_area",)],
    "paths": [("set_indexed_color", GREEN), ("begin_path",), ("line", [(0, 0), (100, 200), (200, 0), (0, 0)]),
              ("end_path",), ("fill_path",)],
    "strings": [("set_indexed_color", BLACK), ("set_char_cell", 24, 24), ("char_string", 10, 10, "Hello"),
                ("char_string_move", 10, 60, "GOCA text"), ("line", [(0, 0), (200, 100)])],
}

# One drawing that both formats describe alike, in the default colours:
# every object of it becomes the same node in either filter.
SHARED = [("set_color", 1), ("line", [(0, 0), (300, 300)]), ("line", [(0, 300), (60, 240), (120, 300)]),
          ("set_pos", 150, 20), ("line_at_cp", [(250, 20), (250, 60)]),
          ("rel_line", 20, 150, [(30, 0), (0, 30), (-30, 0)]), ("set_pos", 80, 150), ("rel_line_at_cp", [(20, 20), (20, -20)]),
          ("set_color", 2), ("box", 160, 100, 290, 140), ("box", 140, 200, 100, 160),
          ("marker", [(200, 250), (220, 270)]), ("set_color", 4),
          ("fillet", [(0, 100), (40, 140), (80, 100), (120, 140)]), ("bezier", [(150, 300), (180, 340), (220, 260), (250, 300)]),
          ("full_arc", 60, 60, 30), ("arc3", (200, 180), (240, 220), (280, 180)),
          ("set_color", 3), ("begin_area", False), ("line", [(300, 0), (340, 60), (380, 0), (300, 0)]), ("end_area",)]

# The images: (bits, width, height, palette)
IMAGES = {
    "image1": (1, 16, 16, [(0, 0, 0), (255, 255, 255)]),
    "image4": (4, 16, 16, [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)] + [(0, 0, 0)] * 12),
    "image8": (8, 16, 16, [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)] + [(0, 0, 0)] * 252),
    "image24": (24, 16, 16, None),
}


def image_document(bits, width, height, palette, coord=2):
    img = image_fields(0x12345678, width, height, bits, image_rows(width, height, bits), palette)
    drawing = [("set_indexed_color", BLACK), ("bitblt", 0x12345678, 0, 0, 160, 160, width, height)]
    return met(drawing, coord, COLORS, images=img)


def documents():
    """Every generator document: name -> (MET bytes, PIF bytes or None)."""
    docs = {}
    for name, drawing in DRAWINGS.items():
        docs[name] = (met(drawing, 2, COLORS), pif(drawing))
        docs[name + "_c4"] = (met(drawing, 4, COLORS), None)
    for name, (bits, w, h, pal) in IMAGES.items():
        docs[name] = (image_document(bits, w, h, pal), None)
    return docs


def main(argv):
    out = argv[1] if len(argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for name, (m, p) in documents().items():
        with open(os.path.join(out, name + ".met"), "wb") as f:
            f.write(m)
        if p is not None:
            with open(os.path.join(out, name + ".pif"), "wb") as f:
                f.write(p)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
