#!/usr/bin/python3
"""Renders EPS files through the EPS filter and through Ghostscript and
compares the pictures.

Inputs: im_input.eps (fig2dev) and pil_reqd_showpage.eps of the corpus, and
files that fig2dev (-L eps) and gnuplot (postscript eps level1, colour and
monochrome dashed, plot and splot) make at test time from the sources in
tests/eps/data. Each converts with 0 through qvxconv --filter eps, and:

- Box: both sides are rasterised into our picture's box in PostScript points
  (the placeable box divided by DeviceScale), one pixel per point.
- Ghostscript (no anti-aliasing) renders that box, once as is and once with
  show, ashow, awidthshow, widthshow and kshow popping their operands; a
  showpage is supplied when the file has none.
- Our WMF is rendered by wmf2gd at the same size, once as is and once without
  its text records; the copy rendered has each Ellipse, Arc, Chord and Pie
  record replaced by a polygon drawn by the GDI rules (wmf2gd leaves Ellipse
  records unfilled and sweeps arcs otherwise than Windows in a Y-up window),
  and an invisible rectangle over the window so that the window maps onto
  the whole image.
- Ink is a pixel with a channel below 250; masks are dilated by 2 pixels.
  Shapes: 85% of Ghostscript's ink lies in ours and 85% of ours in its; of the
  pixels inked in both, 80% agree within 48 per channel. Text: 50% of
  Ghostscript's text ink lies in our text ink dilated by 4 pixels.
- Bounds: Ghostscript's -sDEVICE=bbox box of the run without text lies within
  our bounds, widened by 2 points and half the widest pen.
Shapes are compared over the box widened by 4 points on every side, so that
a pen stroked on the box's edge is seen whole on both sides.
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MARGIN = 4
NO_TEXT = ("/show {pop} bind def /ashow {pop pop pop} bind def /awidthshow {pop pop pop pop pop pop} bind def "
           "/widthshow {pop pop pop pop} bind def /kshow {pop pop} bind def")

META_EOF = 0x0000
ELLIPSE, ARC, PIE, CHORD = 0x0418, 0x0817, 0x081A, 0x0830
TEXTOUT, EXTTEXTOUT = 0x0521, 0x0A32
POLYGON, POLYLINE = 0x0324, 0x0325
SETWINDOWORG, SETWINDOWEXT = 0x020B, 0x020C


def device_scale(data):
    """DeviceScale as the interpreter takes it from the last %%BoundingBox:."""
    scale = 1
    for m in re.finditer(rb"%%BoundingBox:[ \t]*([-+0-9.]+)[ \t]+([-+0-9.]+)[ \t]+([-+0-9.]+)[ \t]+([-+0-9.]+)", data):
        box = [float(v) for v in m.groups()]
        w, h = int(box[2] - box[0]), int(box[3] - box[1])
        if w < 300 and h < 300 and max(w, h) >= 1:
            scale = 1000 // max(w, h)
    return scale


def records(data):
    """The records after the placeable and standard headers:
    (function, parameter words)."""
    at = 22 + 18
    out = []
    while at + 6 <= len(data):
        size, func = struct.unpack_from("<IH", data, at)
        if size < 3 or at + 2 * size > len(data):
            break
        words = list(struct.unpack_from("<%dh" % (size - 3), data, at + 6))
        out.append((func, words))
        at += 2 * size
        if func == META_EOF:
            break
    return out


def arc_points(left, top, right, bottom, start, end, sign, full=False, n=96):
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    rx, ry = abs(right - left) / 2.0, abs(bottom - top) / 2.0
    if rx == 0 or ry == 0:
        return [(left, top), (right, bottom)]

    def angle(p):
        return math.atan2((p[1] - cy) / ry, (p[0] - cx) / rx)

    a0 = 0.0 if full else angle(start)
    sweep = 2 * math.pi
    if not full:
        sweep = ((angle(end) - a0) * sign) % (2 * math.pi)
        if sweep == 0:
            sweep = 2 * math.pi
    pts = []
    for i in range(n + 1):
        a = a0 + sign * sweep * i / n
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def normalised_copy(data, strip_text, margin=0):
    """The metafile with its ellipse records turned into polygons, without
    text records when asked, and anchored to its window."""
    head = data[:22 + 18]
    left, top, right, bottom = struct.unpack_from("<4h", data, 6)
    org, ext = [left, top], [right - left, bottom - top]
    recs = records(data)
    for func, w in recs:
        if func == SETWINDOWORG and len(w) >= 2:
            org = [w[1], w[0]]
        elif func == SETWINDOWEXT and len(w) >= 2:
            ext = [w[1], w[0]]
    # Windows sweeps arcs counterclockwise on the screen: with a Y-up window
    # that is counterclockwise in logical units too.
    sign = 1 if ext[1] < 0 else -1
    out = []

    def poly(func, pts):
        flat = []
        for x, y in pts:
            flat += [max(-32768, min(32767, int(round(x)))), max(-32768, min(32767, int(round(y))))]
        return (func, [len(pts)] + flat)

    objects = struct.unpack_from("<H", data, 22 + 10)[0]
    for func, w in recs:
        if func == META_EOF:
            break
        if strip_text and func in (TEXTOUT, EXTTEXTOUT):
            continue
        if func == ELLIPSE and len(w) >= 4:
            b, r, t, l = w[:4]
            out.append(poly(POLYGON, arc_points(l, t, r, b, None, None, sign, full=True)))
        elif func in (ARC, PIE, CHORD) and len(w) >= 8:
            ye, xe, ys, xs, b, r, t, l = w[:8]
            pts = arc_points(l, t, r, b, (xs, ys), (xe, ye), sign)
            if func == ARC:
                out.append(poly(POLYLINE, pts))
            elif func == PIE:
                out.append(poly(POLYGON, [((l + r) / 2.0, (t + b) / 2.0)] + pts))
            else:
                out.append(poly(POLYGON, pts))
        else:
            out.append((func, w))
    # The anchor: a null pen, a null brush and a rectangle over the window.
    mx = margin if ext[0] >= 0 else -margin
    my = margin if ext[1] >= 0 else -margin
    out += [(0x02FA, [5, 0, 0, 0, 0]), (0x012D, [objects]), (0x02FC, [1, 0, 0, 0]), (0x012D, [objects + 1]),
            (0x041B, [org[1] + ext[1] + my, org[0] + ext[0] + mx, org[1] - my, org[0] - mx])]
    body = b""
    largest = 0
    for func, w in out:
        size = 3 + len(w)
        largest = max(largest, size)
        body += struct.pack("<IH", size, func) + struct.pack("<%dh" % len(w), *[max(-32768, min(65535, v)) if v < 32768 else v - 65536 for v in w])
    body += struct.pack("<IH", 3, META_EOF)
    placeable = bytearray(head[:22])
    struct.pack_into("<4h", placeable, 6, left - margin, top - margin, right + margin, bottom + margin)
    check = 0
    for word in struct.unpack_from("<10H", placeable, 0):
        check ^= word
    struct.pack_into("<H", placeable, 20, check)
    meta = bytearray(head[22:])
    struct.pack_into("<I", meta, 6, (18 + len(body)) // 2)
    struct.pack_into("<H", meta, 10, objects + 2)
    struct.pack_into("<I", meta, 12, max(largest, 3))
    return bytes(placeable) + bytes(meta) + body


def ink(img, level=250):
    from PIL import Image
    r, g, b = img.split()
    return Image.merge("RGB", (r, g, b)).point(lambda v: 255 if v < level else 0).convert("L").point(
        lambda v: 255 if v > 0 else 0)


def mask_of(img):
    """Pixels with any channel below 250, as an L image of 0 and 255."""
    from PIL import ImageChops
    r, g, b = [c.point(lambda v: 255 if v < 250 else 0) for c in img.split()]
    return ImageChops.lighter(ImageChops.lighter(r, g), b)


def dilate(mask, px):
    from PIL import ImageFilter
    return mask.filter(ImageFilter.MaxFilter(2 * px + 1))


def count(mask):
    return sum(1 for v in mask.getdata() if v)


def within(a, b):
    """Share of a's pixels that lie in b."""
    from PIL import ImageChops
    n = count(a)
    if n == 0:
        return 1.0
    return count(ImageChops.darker(a, b)) / n


def gs_render(path, data, x0, y0, w, h, no_text, tmp):
    out = os.path.join(tmp, "gs%d.png")
    for f in os.listdir(tmp):
        if f.startswith("gs"):
            os.remove(os.path.join(tmp, f))
    cmd = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72", "-g%dx%d" % (w, h),
           "-dTextAlphaBits=1", "-dGraphicsAlphaBits=1", "-sOutputFile=" + out,
           "-c", "<< /Install {%g %g translate} >> setpagedevice %s" % (-x0, -y0, NO_TEXT if no_text else ""),
           "-f", path, "-c", "showpage"]
    # A file that shows its page gives page 1; the supplied showpage then
    # only adds an empty page 2.
    subprocess.run(cmd, capture_output=True, timeout=120)
    from PIL import Image
    first = os.path.join(tmp, "gs1.png")
    return Image.open(first).convert("RGB") if os.path.exists(first) else None


def gs_bbox(path):
    """Ghostscript's box of the first page drawn without text, in points."""
    proc = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", "-c", NO_TEXT, "-f", path,
                           "-c", "showpage"], capture_output=True, text=True, timeout=120)
    m = re.search(r"%%BoundingBox: (-?\d+) (-?\d+) (-?\d+) (-?\d+)", proc.stderr)
    return tuple(int(v) for v in m.groups()) if m else None


def widest_pen(wmf):
    """The widest pen the metafile creates, in its units."""
    widest = 0
    for func, w in records(wmf):
        if func == 0x02FA and len(w) >= 2:
            widest = max(widest, abs(w[1]))
    return widest


def wmf_render(wmf, size, tmp, name):
    path = os.path.join(tmp, name + ".wmf")
    with open(path, "wb") as f:
        f.write(wmf)
    png = os.path.join(tmp, name + ".png")
    proc = subprocess.run(["wmf2gd", "-t", "png", "--maxwidth=%d" % size, "--maxheight=%d" % size, "--maxpect",
                           "-o", png, path], capture_output=True, text=True, timeout=120)
    from PIL import Image
    if proc.returncode != 0 or not os.path.exists(png):
        return None
    return Image.open(png).convert("RGB")


def compare(name, path, qvxconv, tmp, failures):
    data = open(path, "rb").read()
    wmf_path = os.path.join(tmp, name + ".out.wmf")
    proc = subprocess.run([qvxconv, "--filter", "eps", path, wmf_path], capture_output=True, text=True, timeout=120)
    if proc.returncode != 0:
        failures.append("%s: qvxconv: %s" % (name, proc.stderr.strip()))
        return
    wmf = open(wmf_path, "rb").read()
    left, top, right, bottom = struct.unpack_from("<4h", wmf, 6)
    scale = device_scale(data)
    # The box, widened by a margin of MARGIN points on every side, so that a
    # pen stroked on the box's edge is seen whole on both sides.
    x0, y0 = left / scale - MARGIN, top / scale - MARGIN
    w = max(1, int(math.ceil((right - left) / scale))) + 2 * MARGIN
    h = max(1, int(math.ceil((bottom - top) / scale))) + 2 * MARGIN
    ref_text = gs_render(path, data, x0, y0, w, h, False, tmp)
    ref_shapes = gs_render(path, data, x0, y0, w, h, True, tmp)
    ours_text = wmf_render(normalised_copy(wmf, False, MARGIN * scale), max(w, h), tmp, name + ".t")
    ours_shapes = wmf_render(normalised_copy(wmf, True, MARGIN * scale), max(w, h), tmp, name + ".s")
    if None in (ref_text, ref_shapes, ours_text, ours_shapes):
        failures.append("%s: a rendering failed" % name)
        return
    cw, ch = min(w, ours_text.size[0]), min(h, ours_text.size[1])
    crop = lambda im: im.crop((0, 0, cw, ch))  # noqa: E731
    ref_text, ref_shapes, ours_text, ours_shapes = map(crop, (ref_text, ref_shapes, ours_text, ours_shapes))
    from PIL import ImageChops
    a, b = mask_of(ref_shapes), mask_of(ours_shapes)
    in_ours, in_ref = within(a, dilate(b, 2)), within(b, dilate(a, 2))
    both = ImageChops.darker(a, b)
    agree = total = 0
    ra, rb, mb = ref_shapes.load(), ours_shapes.load(), both.load()
    for y in range(ch):
        for x in range(cw):
            if mb[x, y]:
                total += 1
                pa, pb = ra[x, y], rb[x, y]
                if all(abs(pa[i] - pb[i]) <= 48 for i in range(3)):
                    agree += 1
    colour = agree / total if total else 1.0
    text_ref = ImageChops.subtract(mask_of(ref_text), dilate(a, 0))
    text_ours = ImageChops.subtract(mask_of(ours_text), b)
    text_share = within(text_ref, dilate(text_ours, 4))
    keep = os.environ.get("QVX_RENDER_KEEP")
    if keep:
        for tag, im in (("gs_text", ref_text), ("gs_shapes", ref_shapes), ("ours_text", ours_text),
                        ("ours_shapes", ours_shapes)):
            im.save(os.path.join(keep, "%s.%s.png" % (name, tag)))
    box = gs_bbox(path)
    slack = 2 + widest_pen(wmf) / 2.0 / scale
    ours = (left / scale - slack, top / scale - slack, right / scale + slack, bottom / scale + slack)
    if box is None:
        failures.append("%s: no Ghostscript bounding box" % name)
    elif box[2] > box[0] and not (box[0] >= ours[0] and box[1] >= ours[1] and box[2] <= ours[2] and box[3] <= ours[3]):
        failures.append("%s: Ghostscript's box %s is not within ours %s" % (
            name, box, tuple(round(v, 1) for v in ours)))
    print("%s: %dx%d pt, shapes %.2f / %.2f, colour %.2f, text %.2f (%d px)" % (
        name, cw, ch, in_ours, in_ref, colour, text_share, count(text_ref)))
    if in_ours < 0.85 or in_ref < 0.85:
        failures.append("%s: shapes %.2f / %.2f of the ink agree" % (name, in_ours, in_ref))
    if colour < 0.80:
        failures.append("%s: %.2f of the common ink has the colour" % (name, colour))
    if text_share < 0.50:
        failures.append("%s: %.2f of Ghostscript's text lies in ours" % (name, text_share))


def main():
    build, corpus = corpuscheck.arguments()
    failures = []
    qvxconv = os.path.join(build, "bin", "qvxconv")
    for tool in ("gs", "wmf2gd", "fig2dev", "gnuplot"):
        if shutil.which(tool) is None:
            failures.append("%s is not installed (see scripts/deps.sh)" % tool)
    if failures:
        return corpuscheck.report(failures, "eps render")
    with tempfile.TemporaryDirectory() as tmp:
        inputs = [("im_input", os.path.join(corpus, "eps", "im_input.eps")),
                  ("pil_reqd_showpage", os.path.join(corpus, "eps", "pil_reqd_showpage.eps"))]
        fig = os.path.join(tmp, "drawing.eps")
        subprocess.run(["fig2dev", "-L", "eps", os.path.join(HERE, "data", "drawing.fig"), fig], check=True)
        inputs.append(("fig2dev_drawing", fig))
        for gp in ("plot_colour", "plot_mono"):
            out = os.path.join(tmp, gp + ".eps")
            subprocess.run(["gnuplot", "-c", os.path.join(HERE, "data", gp + ".gp"), out], check=True,
                           capture_output=True)
            inputs.append(("gnuplot_" + gp, out))
        for name, path in inputs:
            compare(name, path, qvxconv, tmp, failures)
    return corpuscheck.report(failures, "eps render: %d files" % 5)


if __name__ == "__main__":
    sys.exit(main())
