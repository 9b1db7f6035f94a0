#!/usr/bin/python3
"""The picture measure of the HP-GL checks: our metafile rendered by
LibreOffice against hp2xx's rendering of the same plot.

A copy of the plot is made that both readers read: labels (LB) and symbol
mode (SM) go, line types (LT) and rotation (RO) go, pen widths become 0 and
hatch fills (FT 3, FT 4) become solid (FT 1), since dash lengths, widths
and hatch spacing are style, not picture. The filter converts the copy at a
dpi that makes the picture about ten inches across; LibreOffice renders the
metafile and hp2xx the copy. Both renderings are cut to their ink
(luminance below 250), ours is scaled onto the reference's box (400 pixels
on its longer side), both inks are dilated by 3 pixels, and recall (the
reference's ink that ours covers) and precision (our ink that the
reference covers) are measured.
"""
import os
import re
import shutil
import struct
import subprocess
import tempfile

INK = 250
SIDE = 400
DILATE = 3


def plain_copy(data):
    """The copy both readers read (bytes in, bytes out)."""
    term = b"\x03"
    m = re.search(rb"DT(.)", data)
    out = data
    if m and m.group(1) not in b";":
        term = m.group(1)
    out = re.sub(rb"LB[^" + re.escape(term) + rb"]*" + re.escape(term) + b"?", b"", out)
    out = re.sub(rb"(?i)SM[^;]*;", b"", out)
    out = re.sub(rb"LT[-0-9., ]*;?", b"", out)
    out = re.sub(rb"RO[-0-9., ]*;?", b"", out)
    out = re.sub(rb"PW[-0-9., ]*", b"PW0", out)
    out = re.sub(rb"FT ?[34]([-0-9., ]*)", b"FT1", out)
    return out


def placeable_box(path):
    """left, top, right, bottom and units per inch of a placeable metafile."""
    with open(path, "rb") as f:
        head = f.read(22)
    if len(head) < 22:
        return None
    key, _, l, t, r, b, inch = struct.unpack("<IHhhhhH", head[:16])
    if key != 0x9AC6CDD7:
        return None
    return l, t, r, b, inch


def soffice_png(wmf, folder):
    """LibreOffice's rendering of a metafile as a PNG path, or None."""
    profile = tempfile.mkdtemp(prefix="lo.", dir=folder)
    out = tempfile.mkdtemp(prefix="png.", dir=folder)
    try:
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + profile, "--convert-to", "png",
                        "--outdir", out, wmf], capture_output=True, timeout=300)
    except subprocess.TimeoutExpired:
        return None
    name = os.path.splitext(os.path.basename(wmf))[0] + ".png"
    path = os.path.join(out, name)
    return path if os.path.exists(path) else None


def hp2xx_png(plot, folder):
    """hp2xx's rendering of a plot as a PNG path, or None."""
    out = os.path.join(folder, os.path.basename(plot) + ".hp2xx.png")
    proc = subprocess.run(["hp2xx", "-q", "-m", "png", "-f", out, plot], capture_output=True, timeout=300)
    return out if proc.returncode == 0 and os.path.exists(out) else None


def ink_crop(path):
    """The ink mask of a picture cut to its ink box (mode L, 255 = ink), or None."""
    from PIL import Image

    im = Image.open(path).convert("RGBA")
    white = Image.new("RGBA", im.size, (255, 255, 255, 255))
    grey = Image.alpha_composite(white, im).convert("L")
    ink = grey.point(lambda v: 255 if v < INK else 0)
    box = ink.getbbox()
    if box is None:
        return None
    return ink.crop(box)


def measure(ours_png, ref_png):
    """(recall, precision) of our rendering against the reference, or None."""
    from PIL import Image, ImageFilter

    ours, ref = ink_crop(ours_png), ink_crop(ref_png)
    if ours is None or ref is None:
        return None
    w, h = ref.size
    k = SIDE / max(w, h)
    size = (max(1, round(w * k)), max(1, round(h * k)))
    ref = ref.resize(size, Image.BILINEAR).point(lambda v: 255 if v > 0 else 0)
    ours = ours.resize(size, Image.BILINEAR).point(lambda v: 255 if v > 0 else 0)
    grow = ImageFilter.MaxFilter(2 * DILATE + 1)
    ref_d, ours_d = ref.filter(grow), ours.filter(grow)

    def share(a, b):
        pa = a.tobytes()
        pb = b.tobytes()
        n = sum(1 for v in pa if v)
        hit = sum(1 for va, vb in zip(pa, pb) if va and vb)
        return hit / n if n else 0.0

    return share(ref, ours_d), share(ours, ref_d)


def convert(build, src, out, dpi=0):
    """Our conversion through qvxconv: the exit status."""
    cmd = [os.path.join(build, "bin", "qvxconv"), "--filter", "hgl"]
    if dpi:
        cmd += ["--dpi", str(dpi)]
    return subprocess.run(cmd + [src, out], capture_output=True, timeout=300).returncode


def compare_plot(build, plot_bytes, name, folder, reference=None, whole=False):
    """Measures one plot: (recall, precision) or a text saying what failed.
    reference: a picture to compare with instead of hp2xx's rendering;
    whole: the plot is converted as it is, labels and styles included."""
    copy = os.path.join(folder, name)
    with open(copy, "wb") as f:
        f.write(plot_bytes if whole else plain_copy(plot_bytes))
    wmf = copy + ".wmf"
    if convert(build, copy, wmf) != 0:
        return "conversion failed"
    box = placeable_box(wmf)
    if box is None:
        return "no placeable header"
    l, t, r, b, _ = box
    dpi = max(1, min(65535, max(abs(r - l), abs(b - t)) // 10))
    if convert(build, copy, wmf, dpi) != 0:
        return "conversion at %d dpi failed" % dpi
    ours = soffice_png(wmf, folder)
    if ours is None:
        return "LibreOffice did not render it"
    ref = reference or hp2xx_png(copy, folder)
    if ref is None:
        return "hp2xx did not render it"
    m = measure(ours, ref)
    if m is None:
        return "no ink"
    return m


def tools_missing():
    return [t for t in ("soffice", "hp2xx") if shutil.which(t) is None]
