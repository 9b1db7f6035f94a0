#!/usr/bin/python3
"""Checks the DRAW filter on the documents of drawgen.py.

Every document converts with its expected code through QVXIMPORTFILTER of
build/lib/qvxidraw.so and through qvxconv, which also picks the filter for
each by its content (--detect). Symbol records of every kind with payloads
of 1 to 55 bytes end with 0, 8 or 35 as their kind's fields require.
Truncated and bit-flipped copies of every document give a code of the
table, never a crash.

Five documents have a picture worked out by hand: an ellipse, a rectangle,
a line, a polygon and a Composite that doubles x. LibreOffice renders our
metafile; Pillow draws the hand-worked picture. Both are flattened on white
(ink: grey below 200) and cut to their ink box; the boxes' aspects agree
within 3%; both are scaled into the reference's box (larger side 300
pixels); an ink pixel is matched when the other picture has ink within 3
pixels; P is the matched share of our ink, R of the reference's, and
F = 2PR / (P + R) must be at least 0.7. A filled shape has the reference's
colour at its centre within 8 per channel. The line's other diagonal and
the Composite without its doubling must fail the same measure.
"""
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, os.path.join(HERE, "..", "hgl"))
sys.path.insert(0, HERE)
import corpuscheck  # noqa: E402
import drawgen  # noqa: E402
import hglpicture  # noqa: E402
from corpuscheck import Job  # noqa: E402

EXPORTS = {"WEP", "QVXIMPORTFILTER", "QVXLOADDRAW", "QVXISMYFILE"}
CLEAN_CODES = {8, 13, 16, 35, 64, 350}
INK = 200
SIDE = 300
NEAR = 3
LEAST_F = 0.7
UNITS = 1440  # units per inch of the placeable header without a dpi

# Bytes after the kind byte that each kind's reader takes.
READ = {0: 54, 1: 42, 2: 54, 3: 48, 5: 51, 6: 44, 8: 42, 9: 54, 10: 48, 11: 48, 12: 51, 13: 54, 25: 41}


def rgb(colorref):
    return colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF


# The hand-worked pictures: (box, shapes), shapes in metafile units, y down.
PICTURES = {
    "ellipse": ((720, 720, 3600, 2160), [("ellipse", (720, 720, 3600, 2160), rgb(0x0000FF))]),
    "rectangle": ((720, 720, 3600, 2880), [("rectangle", (720, 720, 3600, 2880), rgb(0x00FF00))]),
    "line": ((720, 720, 3600, 2160), [("line", (3600, 2160, 720, 720), None)]),
    "polygon": ((0, 0, 2880, 2880), [("polygon", [(0, 0), (2880, 0), (1440, 2880)], rgb(0xFF0000))]),
    "composite_double_x": ((0, 0, 4320, 1440), [("rectangle", (0, 0, 1440, 1440), (0, 0, 0)),
                                                 ("ellipse", (2880, 0, 4320, 1440), (0, 0, 0))]),
}

# Pictures the measure must refuse for the same renderings: the line's other
# diagonal, and the Composite's members without their x doubled.
WRONG = {
    "line": ((720, 720, 3600, 2160), [("line", (720, 2160, 3600, 720), None)]),
    "composite_double_x": ((0, 0, 2160, 1440), [("rectangle", (0, 0, 720, 1440), (0, 0, 0)),
                                                 ("ellipse", (1440, 0, 2160, 1440), (0, 0, 0))]),
}


def reference(name, path, pictures=PICTURES):
    """Pillow's drawing of a hand-worked picture at 100 pixels an inch."""
    from PIL import Image, ImageDraw

    (l, t, r, b), shapes = pictures[name]
    k = 100.0 / UNITS
    im = Image.new("RGB", (round((r - l) * k) + 1, round((b - t) * k) + 1), "white")
    dr = ImageDraw.Draw(im)

    def pt(x, y):
        return (x - l) * k, (y - t) * k

    for kind, geom, fill in shapes:
        if kind == "line":
            dr.line([pt(geom[0], geom[1]), pt(geom[2], geom[3])], fill="black", width=1)
        elif kind == "polygon":
            dr.polygon([pt(x, y) for x, y in geom], fill=fill, outline="black")
        else:
            box = [pt(geom[0], geom[1]), pt(geom[2] - 1, geom[3] - 1)]
            (dr.ellipse if kind == "ellipse" else dr.rectangle)(box, fill=fill, outline="black")
    im.save(path)
    return path


def ink_mask(path):
    """(ink mask cut to its box, the picture cut the same way), or None."""
    from PIL import Image

    im = Image.open(path).convert("RGBA")
    flat = Image.alpha_composite(Image.new("RGBA", im.size, (255, 255, 255, 255)), im).convert("RGB")
    ink = flat.convert("L").point(lambda v: 255 if v < INK else 0)
    box = ink.getbbox()
    if box is None:
        return None
    return ink.crop(box), flat.crop(box)


def f_measure(ours_png, ref_png):
    """(F, aspect difference, our picture, the reference) scaled into the
    reference's box, or a text saying what failed."""
    from PIL import Image, ImageFilter

    a, b = ink_mask(ours_png), ink_mask(ref_png)
    if a is None or b is None:
        return "no ink"
    (ours, ours_rgb), (ref, ref_rgb) = a, b
    aspect_ours = ours.size[0] / ours.size[1]
    aspect_ref = ref.size[0] / ref.size[1]
    aspect = abs(aspect_ours - aspect_ref) / aspect_ref
    w, h = ref.size
    k = SIDE / max(w, h)
    size = (max(1, round(w * k)), max(1, round(h * k)))
    ours = ours.resize(size, Image.BILINEAR).point(lambda v: 255 if v > 0 else 0)
    ref = ref.resize(size, Image.BILINEAR).point(lambda v: 255 if v > 0 else 0)
    grow = ImageFilter.MaxFilter(2 * NEAR + 1)
    ours_d, ref_d = ours.filter(grow), ref.filter(grow)

    def share(x, near):
        px, pn = x.tobytes(), near.tobytes()
        n = sum(1 for v in px if v)
        return sum(1 for v, u in zip(px, pn) if v and u) / n if n else 0.0

    p, r = share(ours, ref_d), share(ref, ours_d)
    f = 2 * p * r / (p + r) if p + r else 0.0
    return f, aspect, ours_rgb.resize(size), ref_rgb.resize(size)


def qvxconv(build, args):
    return subprocess.run([os.path.join(build, "bin", "qvxconv")] + args, capture_output=True, text=True,
                          timeout=300)


def check_picture(build, name, src, tmp, failures):
    wmf = os.path.join(tmp, name + ".wmf")
    if qvxconv(build, ["--filter", "draw", src, wmf]).returncode != 0:
        failures.append("%s: qvxconv failed" % name)
        return
    ours = hglpicture.soffice_png(wmf, tmp)
    if ours is None:
        failures.append("%s: LibreOffice did not render it" % name)
        return
    ref = reference(name, os.path.join(tmp, name + ".ref.png"))
    m = f_measure(ours, ref)
    if isinstance(m, str):
        failures.append("%s: %s" % (name, m))
        return
    f, aspect, ours_rgb, ref_rgb = m
    print("%s: F %.3f, aspect %.1f%%" % (name, f, 100 * aspect))
    if name in WRONG:
        w = f_measure(ours, reference(name, os.path.join(tmp, name + ".wrong.png"), WRONG))
        if isinstance(w, str) or (w[0] >= LEAST_F and w[1] <= 0.03):
            failures.append("%s: the measure does not tell a wrong picture apart" % name)
        else:
            print("%s, wrong picture: F %.3f, aspect %.1f%%" % (name, w[0], 100 * w[1]))
    if aspect > 0.03:
        failures.append("%s: aspect %.1f%% off" % (name, 100 * aspect))
    if f < LEAST_F:
        failures.append("%s: F %.3f below %.2f" % (name, f, LEAST_F))
    (l, t, r, b), shapes = PICTURES[name]
    for kind, geom, fill in shapes:
        if fill is None or kind == "polygon":
            continue
        cx = ((geom[0] + geom[2]) / 2 - l) / (r - l) * (ref_rgb.size[0] - 1)
        cy = ((geom[1] + geom[3]) / 2 - t) / (b - t) * (ref_rgb.size[1] - 1)
        got = ours_rgb.getpixel((round(cx), round(cy)))
        want = ref_rgb.getpixel((round(cx), round(cy)))
        if max(abs(x - y) for x, y in zip(got, want)) > 8:
            failures.append("%s: %s centre %s, reference %s" % (name, kind, got, want))


def sweep_documents(folder):
    """Symbol records of every kind of interest with payloads of 1 to 55
    bytes, one a document, with the code each must give."""
    jobs, codes = [], []
    for kind in list(range(29)) + [29, 40, 52, 53, 255]:
        for n in range(1, 56):
            body = bytes([kind]) + bytes((i * 7 + kind) & 0xFF for i in range(n - 1))
            path = os.path.join(folder, "sweep_%d_%d.drw" % (kind, n))
            with open(path, "wb") as f:
                f.write(drawgen.doc(drawgen.rec(18, bytes(10)), drawgen.rec(7, body)))
            if kind >= 53:
                code = 35
            elif n - 1 < READ.get(kind, 0):
                code = 8
            else:
                code = 0
            jobs.append(Job(path, path + ".wmf", discard=True))
            codes.append(code)
    return jobs, codes


def main():
    build, _ = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxidraw")
    failures = []
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)
    with tempfile.TemporaryDirectory(prefix="qvxdraw.") as tmp:
        docs = os.path.join(tmp, "docs")
        drawgen.write(docs)
        names = sorted(drawgen.DOCUMENTS)
        paths = [os.path.join(docs, n + ".drw") for n in names]
        jobs = [Job(p, p + ".wmf", ask=True) for p in paths]
        sweep, sweep_codes = sweep_documents(docs)
        rng = random.Random(20261227)

        def mutants(data, rng):
            cuts = [0, 1, 5, 9, 20, len(data) // 2, len(data) - 2, len(data) - 1]
            return corpuscheck.damaged(data, rng, cuts, header=64, copies=12, header_copies=4)

        mutant_jobs = corpuscheck.damaged_jobs(tmp, paths, mutants, rng, suffix=".drw")
        results = lib.run(jobs + sweep + mutant_jobs, tmp)
        for name, res in zip(names, results):
            want = drawgen.EXPECTED[name]
            if res is None:
                failures.append("%s: crashed" % name)
            elif res.rc != want:
                failures.append("%s: result %d, expected %d" % (name, res.rc, want))
            elif not res.mine:
                failures.append("%s: QVXISMYFILE says no" % name)
        rest = results[len(jobs):]
        for job, code, res in zip(sweep, sweep_codes, rest):
            if res is None or res.rc != code:
                failures.append("%s: result %s, expected %d" % (os.path.basename(job.src),
                                                                None if res is None else res.rc, code))
        corpuscheck.check_damaged(mutant_jobs, rest[len(sweep):], CLEAN_CODES, failures)

        for name, path in zip(names, paths):
            want = drawgen.EXPECTED[name]
            out = os.path.join(tmp, name + ".host.wmf")
            proc = qvxconv(build, [path, out])
            if (proc.returncode == 0) != (want == 0):
                failures.append("%s: qvxconv exit %d (%s)" % (name, proc.returncode, proc.stderr.strip()))
            detect = qvxconv(build, ["--detect", path])
            if "chosen:  QVXIDRAW" not in detect.stdout:
                failures.append("%s: qvxconv --detect chose %r" % (name, detect.stdout.strip()))

        if hglpicture.tools_missing()[:1] == ["soffice"]:
            failures.append("soffice is not installed")
        else:
            for name in PICTURES:
                check_picture(build, name, os.path.join(docs, name + ".drw"), tmp, failures)
    return corpuscheck.report(failures, "%d documents, %d sweeps" % (len(names), len(sweep)))


if __name__ == "__main__":
    sys.exit(main())
