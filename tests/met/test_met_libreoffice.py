#!/usr/bin/python3
"""Compares the OS/2 metafile filter with LibreOffice's own MET import.

Every generator document but text and nested areas (LibreOffice places text
by its top and gives nested areas a structure of their own) is rendered by
LibreOffice twice: the MET itself, and the WMF our filter makes of it
(LibreOffice's WMF import). Both pictures are flattened on white, trimmed to
their ink (grey below 200) and scaled into one 300-pixel box keeping the
aspect; the aspects agree within 3 %, at least 95 % of each one's ink lies
in the other's after a 2-pixel dilation, and filled shapes have the same
colour at their centre within 8 per channel.

Without soffice (libreoffice-draw) the check is skipped.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
import metgen  # noqa: E402
from corpuscheck import Job  # noqa: E402

# Text and nested areas are left out (see above).
SKIP = ("strings", "areas_nested")
FILLED = ("areas", "areas_boundary", "paths", "image24", "image8", "image4")


def ink(path):
    """The picture trimmed to its ink and scaled into 300 pixels: (grey
    mask, RGB picture), or None when there is no ink."""
    from PIL import Image
    im = Image.open(path).convert("RGBA")
    white = Image.new("RGBA", im.size, (255, 255, 255, 255))
    im = Image.alpha_composite(white, im).convert("RGB")
    mask = im.convert("L").point(lambda v: 255 if v < 200 else 0)
    box = mask.getbbox()
    if box is None:
        return None
    im = im.crop(box)
    w, h = im.size
    s = 300.0 / max(w, h)
    size = (max(1, round(w * s)), max(1, round(h * s)))
    im = im.resize(size, Image.BILINEAR)
    return im.convert("L").point(lambda v: 255 if v < 200 else 0), im


def covered(a, b):
    """The share of a's ink inside b's ink dilated by 2 pixels."""
    from PIL import ImageChops, ImageFilter
    grown = b.filter(ImageFilter.MaxFilter(5))
    inside = ImageChops.multiply(a, grown)
    na = sum(1 for v in a.getdata() if v)
    return sum(1 for v in inside.getdata() if v) / na if na else 1.0


def compare(name, lo_met, lo_wmf, failures):
    from PIL import Image
    a, b = ink(lo_met), ink(lo_wmf)
    if a is None or b is None:
        failures.append("%s: no ink (%s)" % (name, "MET" if a is None else "WMF"))
        return
    (ma, ia), (mb, ib) = a, b
    ra, rb = ma.size[0] / ma.size[1], mb.size[0] / mb.size[1]
    if abs(ra - rb) > 0.03 * max(ra, rb):
        failures.append("%s: aspects %.3f and %.3f" % (name, ra, rb))
        return
    mb = mb.resize(ma.size, Image.NEAREST)
    ib = ib.resize(ma.size, Image.BILINEAR)
    ab, ba = covered(ma, mb), covered(mb, ma)
    if ab < 0.95 or ba < 0.95:
        failures.append("%s: ink overlap %.2f / %.2f" % (name, ab, ba))
    if name.split("_c4")[0] in FILLED:
        c = (ma.size[0] // 2, ma.size[1] // 2)
        pa, pb = ia.getpixel(c), ib.getpixel(c)
        if max(abs(x - y) for x, y in zip(pa, pb)) > 8:
            failures.append("%s: centre colour %s against %s" % (name, pa, pb))


def main():
    build, _ = corpuscheck.arguments()
    soffice = shutil.which("soffice")
    if soffice is None:
        print("soffice not found: skipped")
        return 0
    failures = []
    with tempfile.TemporaryDirectory(prefix="qvxmetlo.") as tmp:
        src = os.path.join(tmp, "src")
        os.mkdir(src)
        names = []
        for name, (m, _) in sorted(metgen.documents().items()):
            if name.split("_c4")[0] in SKIP:
                continue
            with open(os.path.join(src, name + ".met"), "wb") as f:
                f.write(m)
            names.append(name)
        lib = corpuscheck.Library(build, "qvximet")
        jobs = [Job(os.path.join(src, n + ".met"), os.path.join(src, n + "_ours.wmf")) for n in names]
        for n, res in zip(names, lib.run(jobs, tmp)):
            corpuscheck.converted(n, res, failures, ask=False)
        out = os.path.join(tmp, "out")
        files = sorted(os.path.join(src, f) for f in os.listdir(src))
        subprocess.run([soffice, "-env:UserInstallation=file://" + os.path.join(tmp, "profile"), "--headless",
                        "--convert-to", "png", "--outdir", out] + files,
                       capture_output=True, text=True, timeout=600)
        for n in names:
            a, b = os.path.join(out, n + ".png"), os.path.join(out, n + "_ours.png")
            if not os.path.exists(a) or not os.path.exists(b):
                failures.append("%s: LibreOffice rendered no picture" % n)
                continue
            compare(n, a, b, failures)
    return corpuscheck.report(failures, "%d documents compared with LibreOffice" % len(names))


if __name__ == "__main__":
    sys.exit(main())
