#!/usr/bin/python3
"""Writes Ami Pro drawings (SDW) from their byte layout, for tests.

No tool here writes or reads the format. The layout, all values
little-endian:
- a 22-byte header: "SM", the bytes 2 and 1, 4 bytes, the number of
  top-level records (16 bits) at 8, 2 bytes, the drawing bounds x1, y1, x2,
  y2 (16 bits each) at 12, 2 bytes;
- records: a type byte, a byte, the record's length with this 4-byte header
  (16 bits), then the body. Bodies by type:
  LINE 2, PERPLINE 3: 12 bytes, x1 y1 x2 y2, width, line ends, line style;
  POLYLINE 4: box, 4 bytes, width, line ends, line style, count, points;
  POLYGON 5: box, 4 bytes, width, line style, fill, count, points;
  RECTANGLE 6, SQUARE 7: box, 12 bytes, width, line style, fill, 4 corners;
  RNDRECT 8, RNDSQUARE 9: as 6 with 4 more bytes, then 16 Bezier points;
  OVAL 10, CIRCLE 11: as 6 with 13 Bezier control points;
  ARC 12: box, 20 bytes, width, line style, line ends, 4 Bezier points;
  TEXT 13: box, 12 bytes, font (45), text extra (2), the text, 0, 1 byte;
  GROUP 14: box, 14 bytes, child count at 22, 12 bytes, the child records;
  METAFILEIMG 17: box, 20 bytes, then L data bytes whose bytes 6-9 hold L;
  BITMAP 18: box, 4 bytes, two attribute words, a BMP file.
  Line style: pen style, red, green, blue, a fourth byte. Fill: colour 1,
  colour 2, style (5 solid, 6-11 hatched, 12 pattern, else hollow), eight
  pattern rows. Font: face (32, NUL-padded), a byte, height, colour (4),
  style bits (1 bold, 2 italic, 4 underline, 0x80 strike-out), 2 bytes,
  angle.

Every drawing also has a description (shapes with their boxes, points and
colours) from which draw() paints the expected picture with Pillow.

Used as a module by the tests, or as a script: sdwgen.py OUTDIR writes every
drawing of drawings() as OUTDIR/NAME.sdw, with OUTDIR/NAME.ref.ppm (the
Pillow picture, 400 pixels on the larger side) and OUTDIR/NAME.check (the
pixels whose colour must match) for those that draw.
"""
import io
import math
import os
import struct
import subprocess
import sys


def u16(v):
    return struct.pack("<H", int(v) & 0xFFFF)


def box(b):
    return b"".join(u16(v) for v in b)


def points(pts):
    return b"".join(u16(x) + u16(y) for x, y in pts)


def line_style(style=0, color=(0, 0, 0, 0)):
    return bytes([style]) + bytes(color)


def fill(style=0, c1=(0, 0, 0, 0), c2=(0, 0, 0, 0), rows=bytes(8)):
    return bytes(c1) + bytes(c2) + u16(style) + bytes(rows)


def font(face=b"", kept=0, height=240, color=(0, 0, 0, 0), bits=0, angle=0):
    return face[:32].ljust(32, b"\0") + bytes([kept]) + u16(height) + bytes(color) + u16(bits) + bytes(2) + u16(angle)


def record(rtype, body, length=None):
    return bytes([rtype, 0]) + u16(len(body) + 4 if length is None else length) + body


def line(b, style=line_style(), width=1, ends=0, rtype=2):
    return record(rtype, bytes(12) + box(b) + bytes([width, ends]) + style)


def polyline(bb, pts, style=line_style(), width=1, ends=0):
    return record(4, box(bb) + bytes(4) + bytes([width, ends]) + style + u16(len(pts)) + points(pts))


def polygon(bb, pts, style=line_style(), fl=fill(), width=1):
    return record(5, box(bb) + bytes(4) + bytes([width]) + style + fl + u16(len(pts)) + points(pts))


def shape(rtype, bb, pts, style=line_style(), fl=fill(), width=1):
    extra = bytes(4) if rtype in (8, 9) else b""
    return record(rtype, box(bb) + bytes(12) + bytes([width]) + style + fl + extra + points(pts))


def arc(bb, pts, style=line_style(), width=1, ends=0):
    return record(12, box(bb) + bytes(20) + bytes([width]) + style + bytes([ends]) + points(pts))


def text(b, s, fnt=font(), extra=b"\0\0"):
    return record(13, box(b) + bytes(12) + fnt + extra + s + b"\0\0")


def group(bb, children, count=None):
    n = len(children) if count is None else count
    return record(14, box(bb) + bytes(14) + u16(n) + bytes(12) + b"".join(children))


def metafile_image(bb, length=16):
    data = bytearray(max(length, 10))
    data[6:10] = struct.pack("<I", length)
    return record(17, box(bb) + bytes(20) + bytes(data))


def bitmap(b, bmp, a=1, battr=2):
    return record(18, box(b) + bytes(4) + u16(a) + u16(battr) + bmp, len(bmp) + 20)


def unknown(rtype=99):
    return record(rtype, b"")


def drawing(bounds, records, count=None):
    n = len(records) if count is None else count
    return b"SM\x02\x01" + bytes(4) + u16(n) + bytes(2) + box(bounds) + bytes(2) + b"".join(records)


def ellipse_points(b):
    """The 13 control points of the ellipse in box b, four Bezier quarters."""
    k = 0.5523
    cx, cy = (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
    rx, ry = (b[2] - b[0]) / 2, (b[3] - b[1]) / 2
    unit = [(1, 0), (1, k), (k, 1), (0, 1), (-k, 1), (-1, k), (-1, 0), (-1, -k), (-k, -1), (0, -1), (k, -1), (1, -k),
            (1, 0)]
    return [(int(cx + dx * rx), int(cy + dy * ry)) for dx, dy in unit]


def rounded_points(b, r):
    """Four corners of four Bezier control points each, clockwise from the
    top right, for a rectangle with corners of radius r."""
    x1, y1, x2, y2 = b
    k = 0.5523 * r
    return [(x2 - r, y1), (x2 - r + k, y1), (x2, y1 + r - k), (x2, y1 + r),
            (x2, y2 - r), (x2, y2 - r + k), (x2 - r + k, y2), (x2 - r, y2),
            (x1 + r, y2), (x1 + r - k, y2), (x1, y2 - r + k), (x1, y2 - r),
            (x1, y1 + r), (x1, y1 + r - k), (x1 + r - k, y1), (x1 + r, y1)]


def bmp_from(cmd):
    return subprocess.run(cmd, shell=True, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def pillow_bmp(w, h, mode):
    from PIL import Image
    img = Image.new("RGB", (w, h))
    for y in range(h):
        for x in range(w):
            img.putpixel((x, y), (255 * (x < w // 2), 255 * (y < h // 2), 128))
    if mode == "P":
        img = img.quantize(16)
    elif mode == "1":
        img = img.convert("1", dither=Image.NONE)
    elif mode != "RGB":
        img = img.convert(mode)
    out = io.BytesIO()
    img.save(out, "BMP")
    return out.getvalue()


RED = (0xFF, 0, 0, 0x80)  # a fourth byte the writer drops
BLUE = (0, 0, 0xFF, 0)
GREEN = (0, 0x99, 0, 0)
YELLOW = (0xFF, 0xCC, 0, 0)


def drawings():
    """(name, bytes, bounds, shapes) for every generated drawing. A shape is
    a tuple (kind, geometry, pen colour, fill colour or None); kinds: line,
    polyline, polygon, rect, rrect (box and radius), ellipse (box), arc
    (centre, radii), bitmap (box, BMP bytes)."""
    out = []
    B = (0, 0, 2000, 1000)

    def add(name, recs, shapes, bounds=B, count=None):
        out.append((name, drawing(bounds, recs, count), bounds, shapes))

    solid = fill(5, BLUE)
    add("lines", [line((100, 100, 1900, 900), line_style(0, RED), 20),
                  line((100, 900, 1900, 100), line_style(0, BLUE), 20, 0x12, rtype=3)],
        [("line", (100, 100, 1900, 900), RED, None), ("line", (100, 900, 1900, 100), BLUE, None)])
    tri = [(200, 800), (1000, 150), (1800, 800)]
    add("polygon", [polygon((200, 150, 1800, 800), tri, line_style(0, RED), solid, 10)],
        [("polygon", tri, RED, BLUE)])
    zig = [(100, 500), (500, 100), (900, 900), (1300, 100), (1700, 900)]
    add("polyline", [polyline((100, 100, 1700, 900), zig, line_style(0, GREEN), 15, 0x34)],
        [("polyline", zig, GREEN, None)])
    r = (300, 200, 1700, 800)
    corners = [(300, 200), (1700, 200), (1700, 800), (300, 800)]
    add("rectangle", [shape(6, r, corners, line_style(0, RED), fill(5, YELLOW), 10)],
        [("polygon", corners, RED, YELLOW)])
    sq = (700, 200, 1300, 800)
    sqc = [(700, 200), (1300, 200), (1300, 800), (700, 800)]
    add("square_hollow", [shape(7, sq, sqc, line_style(0, BLUE), fill(0, YELLOW), 10)],
        [("polygon", sqc, BLUE, None)])
    add("rndrect", [shape(8, r, rounded_points(r, 200), line_style(0, RED), fill(5, GREEN), 10)],
        [("rrect", (r, 200), RED, GREEN)])
    add("rndsquare", [shape(9, sq, rounded_points(sq, 60), line_style(0, BLUE), fill(5, YELLOW), 10)],
        [("rrect", (sq, 60), BLUE, YELLOW)])
    e = (200, 100, 1800, 900)
    add("oval", [shape(10, e, ellipse_points(e), line_style(0, RED), fill(5, BLUE), 10)],
        [("ellipse", e, RED, BLUE)])
    c = (600, 100, 1400, 900)
    add("circle", [shape(11, c, ellipse_points(c), line_style(0, GREEN), fill(5, RED), 10)],
        [("ellipse", c, GREEN, RED)])
    # A quarter of an ellipse: centre (1000, 900), radii 800 and 700.
    k = 0.5523
    qa = [(1800, 900), (1800, int(900 - 700 * k)), (int(1000 + 800 * k), 200), (1000, 200)]
    add("arc", [arc((1000, 200, 1800, 900), qa, line_style(0, RED), 15, 0x56)],
        [("arc", ((1000, 900), (800, 700)), RED, None)])
    hatch = [shape(6, (100 + 300 * i, 200, 350 + 300 * i, 800),
                   [(100 + 300 * i, 200), (350 + 300 * i, 200), (350 + 300 * i, 800), (100 + 300 * i, 800)],
                   line_style(0, BLUE), fill(6 + i, GREEN), 5) for i in range(6)]
    add("hatches", hatch, [])
    add("pattern", [shape(6, r, corners, line_style(0, RED), fill(12, RED, GREEN, bytes([0xAA, 0x55] * 4)), 5)], [])
    add("pens", [line((100, 100 + 150 * i, 1900, 100 + 150 * i), line_style(i if i < 6 else 9, BLUE), 1)
                 for i in range(7)], [])
    add("texts", [text((100, 100, 900, 300), b"Odd"),
                  text((100, 400, 900, 600), b"Even", font(b"Times New Roman", bits=0x01)),
                  text((100, 700, 900, 900), b"", font(b"Helvetica", bits=0x82)),
                  text((1000, 100, 1900, 300), b"Two\r\nlines", font(b"Courier", bits=0x04, angle=900), b"ab"),
                  text((1000, 500, 1900, 700), b"Q", font(b"Q" * 32, color=RED))], [])
    nested = group((100, 100, 1900, 900), [
        group((100, 100, 900, 900), [shape(10, (100, 100, 900, 900), ellipse_points((100, 100, 900, 900)),
                                           line_style(0, RED), fill(5, RED), 5)]),
        group((0, 0, 0, 0), []),
        group((0, 0, 0, 0), [unknown(), unknown(77)]),
        line((1000, 100, 1900, 900), line_style(0, BLUE), 20),
        unknown(),
    ])
    add("groups", [group((0, 0, 0, 0), []), nested, metafile_image((0, 0, 100, 100), 40)],
        [("ellipse", (100, 100, 900, 900), RED, RED), ("line", (1000, 100, 1900, 900), BLUE, None)])
    add("group_first", [group((0, 0, 2000, 1000), [line((100, 500, 1900, 500), line_style(0, GREEN), 15)]),
                        line((1000, 100, 1000, 900), line_style(0, RED), 15)],
        [("line", (100, 500, 1900, 500), GREEN, None), ("line", (1000, 100, 1000, 900), RED, None)])
    add("metafile_only", [metafile_image((0, 0, 100, 100), 24)], [])
    add("unknown_only", [unknown()], [])
    add("perpline_72dpi", [line((10, 10, 500, 500), line_style(0, RED), 5, rtype=3)],
        [("line", (10, 10, 500, 500), RED, None)], bounds=(0, 0, 600, 600))
    ppm = "ppmmake rgb:ff/80/00 13 7"
    quad = "pnmcat -lr <(pnmcat -tb <(ppmmake red 7 4) <(ppmmake blue 7 4)) " \
           "<(pnmcat -tb <(ppmmake green 6 4) <(ppmmake yellow 6 4))"
    mono = "pnmcat -lr <(pbmmake -b 7 8) <(pbmmake -w 6 8)"
    bmps = [("bmp1", mono + " | ppmtobmp -bpp 1"), ("bmp4", quad + " | ppmtobmp -bpp 4"),
            ("bmp8", quad + " | ppmtobmp -bpp 8"), ("bmp24", quad + " | ppmtobmp -bpp 24"),
            ("bmp_im", quad + " | pnmtopng | /usr/bin/convert png:- BMP3:-"),
            ("bmp32", quad + " | pnmtopng | /usr/bin/convert png:- -alpha on -define bmp3:alpha=true BMP3:-")]
    for name, cmd in bmps:
        data = bmp_from("bash -c '" + cmd.replace("'", "") + "'")
        # No renderer here draws a 32-bit DIB from a metafile (wmf2gd draws
        # nothing, ImageMagick 6.9 transparent pixels): its records are
        # checked instead.
        shapes = [] if name == "bmp32" else [("bitmap", (200, 100, 1800, 900), data, None)]
        add(name, [bitmap((200, 100, 1800, 900), data)], shapes)
    for mode in ("RGB", "P", "L", "1"):
        data = pillow_bmp(14, 10, mode)
        add("pil_" + mode.lower(), [bitmap((200, 100, 1800, 900), data)],
            [("bitmap", (200, 100, 1800, 900), data, None)])
    return out


def size_for(bounds, max_side=400):
    w, h = abs(bounds[2] - bounds[0]), abs(bounds[3] - bounds[1])
    if w >= h:
        return max_side, max(1, round(h * max_side / w))
    return max(1, round(w * max_side / h)), max_side


def draw(bounds, shapes, max_side=400):
    """The expected picture of a drawing's description, painted by Pillow."""
    from PIL import Image, ImageDraw
    W, H = size_for(bounds, max_side)
    sx, sy = W / (bounds[2] - bounds[0]), H / (bounds[3] - bounds[1])
    img = Image.new("RGB", (W, H), "white")
    d = ImageDraw.Draw(img)

    def P(x, y):
        return ((x - bounds[0]) * sx, (y - bounds[1]) * sy)

    def col(c):
        return None if c is None else tuple(c[:3])

    for kind, g, pen, fl in shapes:
        if kind == "line":
            d.line([P(g[0], g[1]), P(g[2], g[3])], fill=col(pen), width=3)
        elif kind == "polyline":
            d.line([P(x, y) for x, y in g], fill=col(pen), width=3)
        elif kind == "polygon":
            d.polygon([P(x, y) for x, y in g], fill=col(fl), outline=col(pen))
        elif kind == "rrect":
            (x1, y1, x2, y2), rad = g
            d.rounded_rectangle([P(x1, y1), P(x2, y2)], radius=rad * sx, fill=col(fl), outline=col(pen), width=2)
        elif kind == "ellipse":
            d.ellipse([P(g[0], g[1]), P(g[2], g[3])], fill=col(fl), outline=col(pen), width=2)
        elif kind == "arc":
            (cx, cy), (rx, ry) = g
            d.arc([P(cx - rx, cy - ry), P(cx + rx, cy + ry)], 270, 360, fill=col(pen), width=3)
        elif kind == "bitmap":
            bmp = Image.open(io.BytesIO(pen)).convert("RGB")
            x1, y1 = P(g[0], g[1])
            x2, y2 = P(g[2] + 1, g[3] + 1)
            img.paste(bmp.resize((round(x2 - x1), round(y2 - y1)), Image.NEAREST), (round(x1), round(y1)))
    return img


def check_points(bounds, shapes, max_side=400):
    """Pixels of the expected picture whose colour a rendering must show:
    ("fill", x, y) at the centre of each filled shape, ("bitmap", x, y) at
    the centre of each quarter of a bitmap."""
    W, H = size_for(bounds, max_side)
    sx, sy = W / (bounds[2] - bounds[0]), H / (bounds[3] - bounds[1])
    pts = []
    for kind, g, pen, fl in shapes:
        if kind == "bitmap":
            x1, y1, x2, y2 = g
            for fx in (0.25, 0.75):
                for fy in (0.25, 0.75):
                    pts.append(("bitmap", int((x1 + fx * (x2 - x1) - bounds[0]) * sx),
                                int((y1 + fy * (y2 - y1) - bounds[1]) * sy)))
        elif fl is not None:
            if kind == "polygon":
                cx = sum(x for x, _ in g) / len(g)
                cy = sum(y for _, y in g) / len(g)
            else:
                b = g[0] if kind == "rrect" else g
                cx, cy = (b[0] + b[2]) / 2, (b[1] + b[3]) / 2
            pts.append(("fill", int((cx - bounds[0]) * sx), int((cy - bounds[1]) * sy)))
    return pts


def main(outdir):
    """Writes NAME.sdw for every drawing; for those that draw, NAME.ref.ppm
    (the expected picture) and NAME.check (one "kind x y" line a pixel of
    check_points)."""
    os.makedirs(outdir, exist_ok=True)
    for name, data, bounds, shapes in drawings():
        with open(os.path.join(outdir, name + ".sdw"), "wb") as f:
            f.write(data)
        if shapes:
            draw(bounds, shapes).save(os.path.join(outdir, name + ".ref.ppm"))
            with open(os.path.join(outdir, name + ".check"), "w") as f:
                for kind, x, y in check_points(bounds, shapes):
                    f.write("%s %d %d\n" % (kind, x, y))


if __name__ == "__main__":
    main(sys.argv[1])
