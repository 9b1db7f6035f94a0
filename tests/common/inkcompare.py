#!/usr/bin/python3
"""The ink measure that compares a rendering of our metafile with a
reference rendering of the same input by another program.

Background is a picture's most common colour; ink is every pixel with a
channel more than 48 away from it. Both pictures are cut to their ink box
and scaled to the reference's box with its longer side at 600 pixels; the
masks are dilated by 2 pixels. A pass needs 95% of our ink on the
reference's dilated ink, 95% of the reference's ink on ours, and ink boxes
whose aspect ratios agree within 2%.

Also here: the WMF record walk the checks share, a copy of a WMF with its
Ellipse and Arc frames stored top above bottom for the renderers that need
it, and the renderers (wmf2gd, /usr/bin/convert, Ghostscript for a PDF).
"""
import os
import struct
import subprocess

from PIL import Image, ImageChops, ImageFilter

INK_DELTA = 48
SIDE = 600
DILATE = 2
NEED = 0.95
ASPECT = 0.02


def ink_mask(img):
    """The ink of a picture as a mode "1" image, and its box (None: no ink)."""
    img = img.convert("RGB")
    colours = img.getcolors(maxcolors=1 << 24)
    bg = max(colours)[1]
    diff = ImageChops.difference(img, Image.new("RGB", img.size, bg))
    r, g, b = diff.split()
    m = ImageChops.lighter(ImageChops.lighter(r, g), b)
    mask = m.point(lambda v: 255 if v > INK_DELTA else 0, "L")
    return mask, mask.getbbox()


def _scaled(mask, box, size):
    cut = mask.crop(box)
    return cut.resize(size, Image.BOX).point(lambda v: 255 if v > 0 else 0, "L")


def _count(mask):
    return mask.histogram()[255]


def compare(ours, ref):
    """Compares two pictures (PIL images): a dict with "ours_on_ref",
    "ref_on_ours", "aspect_ours", "aspect_ref", "ok" and "why"."""
    mo, bo = ink_mask(ours)
    mr, br = ink_mask(ref)
    res = {"ours_on_ref": 0.0, "ref_on_ours": 0.0, "aspect_ours": 0.0, "aspect_ref": 0.0, "ok": False, "why": ""}
    if br is None:
        res["why"] = "the reference has no ink"
        return res
    if bo is None:
        res["why"] = "our picture has no ink"
        return res
    wr, hr = br[2] - br[0], br[3] - br[1]
    wo, ho = bo[2] - bo[0], bo[3] - bo[1]
    scale = SIDE / max(wr, hr)
    size = (max(1, round(wr * scale)), max(1, round(hr * scale)))
    r = _scaled(mr, br, size)
    o = _scaled(mo, bo, size)
    rd = r.filter(ImageFilter.MaxFilter(2 * DILATE + 1))
    od = o.filter(ImageFilter.MaxFilter(2 * DILATE + 1))
    res["ours_on_ref"] = _count(ImageChops.multiply(o, rd)) / max(1, _count(o))
    res["ref_on_ours"] = _count(ImageChops.multiply(r, od)) / max(1, _count(r))
    res["aspect_ours"] = wo / ho if ho else float("inf")
    res["aspect_ref"] = wr / hr if hr else float("inf")
    aspect_ok = abs(res["aspect_ours"] / res["aspect_ref"] - 1) <= ASPECT if hr and ho else wr == wo
    res["ok"] = res["ours_on_ref"] >= NEED and res["ref_on_ours"] >= NEED and aspect_ok
    if not res["ok"]:
        res["why"] = "ink %.3f of ours on the reference, %.3f of the reference on ours, aspect %.3f vs %.3f" % (
            res["ours_on_ref"], res["ref_on_ours"], res["aspect_ours"], res["aspect_ref"])
    return res


# ---------------------------------------------------------------- WMF records

def wmf_records(data):
    """(placeable header offset or None, [(offset, function, params bytes)])."""
    at = 22 if data[:4] == b"\xd7\xcd\xc6\x9a" else 0
    recs = []
    pos = at + 18
    while pos + 6 <= len(data):
        size, fn = struct.unpack_from("<IH", data, pos)
        if size < 3 or pos + 2 * size > len(data):
            break
        recs.append((pos, fn, data[pos + 6:pos + 2 * size]))
        pos += 2 * size
        if fn == 0:
            break
    return (at if at else None), recs


def words(params):
    return list(struct.unpack("<%dh" % (len(params) // 2), params[:len(params) // 2 * 2]))


def normalised(data, drop=(), anchor=False):
    """A copy of a WMF whose Ellipse and Arc frames store top above bottom
    (the window's y axis points up), without the records of the functions
    in drop (for instance TextOut 0x0521). With anchor, an invisible
    rectangle over the window goes before the end record (after the
    recorder's final deletes, so its pen and brush take slots 0 and 1):
    libwmf maps the box of what is drawn onto the image, and without the
    text that box is not the window. Sizes in the header follow."""
    _, recs = wmf_records(data)
    y_up = False
    org, ext = (0, 0), (0, 0)
    for _, fn, p in recs:
        if fn == 0x020C and len(p) >= 4:
            y_up = words(p)[0] < 0
            ext = tuple(words(p)[:2])
        if fn == 0x020B and len(p) >= 4:
            org = tuple(words(p)[:2])
    out = bytearray(data[:(22 if data[:4] == b"\xd7\xcd\xc6\x9a" else 0) + 18])
    for pos, fn, p in recs:
        if fn in drop:
            continue
        if fn == 0 and anchor:
            clamp = lambda v: max(-32768, min(32767, v))
            (oy, ox), (ey, ex) = org, ext
            out += struct.pack("<IHHHHHH", 8, 0x02FA, 5, 0, 0, 0, 0) + struct.pack("<IHH", 4, 0x012D, 0)
            out += struct.pack("<IHHHHH", 7, 0x02FC, 1, 0, 0, 0) + struct.pack("<IHH", 4, 0x012D, 1)
            out += struct.pack("<IH4h", 7, 0x041B, clamp(oy + ey), clamp(ox + ex), clamp(oy), clamp(ox))
        raw = bytearray(data[pos:pos + 6 + len(p)])
        if y_up and fn in (0x0418, 0x0817, 0x0830, 0x081A):
            # The frame is the last four words: bottom, right, top, left.
            base = 6 + len(p) - 8
            bottom, right, top, left = struct.unpack_from("<4h", raw, base)
            if top < bottom:
                struct.pack_into("<4h", raw, base, top, right, bottom, left)
        out += raw
    hdr = 22 if data[:4] == b"\xd7\xcd\xc6\x9a" else 0
    struct.pack_into("<I", out, hdr + 6, (len(out) - hdr) // 2)
    if anchor:
        (objects,) = struct.unpack_from("<H", out, hdr + 10)
        struct.pack_into("<H", out, hdr + 10, max(objects, 2))
        (largest,) = struct.unpack_from("<I", out, hdr + 12)
        struct.pack_into("<I", out, hdr + 12, max(largest, 8))
    return bytes(out)


# ---------------------------------------------------------------- renderers

def render_wmf2gd(wmf_path, png_path, side=None):
    """Renders with wmf2gd: at the placeable box's size at 72 dpi, or with
    `side` pixels on the longer side (libwmf then scales pen widths but not
    the dots of styled pens, which vanish). The picture, or None and the
    tool's complaint."""
    size = ["--maxwidth=%d" % side, "--maxheight=%d" % side, "--maxpect"] if side else []
    proc = subprocess.run(["wmf2gd"] + size + ["-t", "png", "-o", png_path, wmf_path], capture_output=True,
                          text=True, timeout=120)
    if proc.returncode != 0 or not os.path.exists(png_path):
        return None, "wmf2gd: status %d %s" % (proc.returncode, proc.stderr[-300:])
    return Image.open(png_path).convert("RGB"), ""


def render_convert(wmf_path, png_path):
    """Renders with /usr/bin/convert: "" or its complaint."""
    proc = subprocess.run(["/usr/bin/convert", "wmf:" + wmf_path, "png:" + png_path], capture_output=True, text=True,
                          timeout=120)
    if proc.returncode != 0 or not os.path.exists(png_path):
        return "convert: status %d %s" % (proc.returncode, (proc.stderr + proc.stdout)[-300:])
    return ""


def render_pdf(pdf_path, png_path, dpi=150):
    """Rasterises a PDF's first page with Ghostscript; the picture or None."""
    proc = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-dFirstPage=1",
                           "-dLastPage=1", "-r%d" % dpi, "-o", png_path, pdf_path], capture_output=True, text=True,
                          timeout=120)
    if proc.returncode != 0 or not os.path.exists(png_path):
        return None
    return Image.open(png_path).convert("RGB")
