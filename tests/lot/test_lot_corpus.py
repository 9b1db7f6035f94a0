#!/usr/bin/python3
"""Checks the Lotus PIC filter on documents of tests/lot/lotgen.py.

Every document converts through the exported QVXIMPORTFILTER of
build/lib/qvxilot.so (the one without an end byte ends with 8); qvxconv
picks the filter by content. The documents whose picture is worked out by
hand (a triangle; a line and a polygon) are rendered by LibreOffice's WMF
import and compared with that picture drawn by Pillow: both cut to their
ink (grey below 200), aspects within 3%, scaled to the same box (the
reference's larger side 300 pixels); P is the share of our ink with
reference ink within 3 pixels, R the converse, and F = 2PR / (P + R) must
reach 0.7. Truncated and bit-flipped copies of every document get a code of
the table, and the library exports exactly its four names.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, os.path.join(HERE, "..", "hgl"))
sys.path.insert(0, HERE)
import corpuscheck  # noqa: E402
import hglpicture  # noqa: E402
import lotgen  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {3, 4, 7, 8, 10, 13, 14, 16, 64, 350, 850}
EXPORTS = {"WEP", "QVXIMPORTFILTER", "QVXLOADLOTUS", "QVXISMYFILE"}


def mutants(data, rng):
    cuts = [0, 8, 17, 18, 19, 20, 21, len(data) // 2, len(data) - 1]
    return corpuscheck.damaged(data, rng, cuts, header=24, copies=12, header_copies=4)


def ink(im, box=None):
    g = im.convert("L").point(lambda v: 255 if v < 200 else 0)
    return g.crop(g.getbbox()) if box is None else g


def drawn(shapes):
    """The hand-worked picture, drawn by Pillow (y up: flipped)."""
    from PIL import Image, ImageDraw

    xs = [x for s in shapes for x, _ in s[1]]
    ys = [y for s in shapes for _, y in s[1]]
    k = 0.1
    w, h = int((max(xs) - min(xs)) * k) + 1, int((max(ys) - min(ys)) * k) + 1
    im = Image.new("RGB", (w, h), "white")
    d = ImageDraw.Draw(im)
    for s in shapes:
        pts = [((x - min(xs)) * k, (max(ys) - y) * k) for x, y in s[1]]
        if s[0] == "line":
            d.line(pts, fill="black", width=2)
        else:
            d.polygon(pts, fill="black" if s[2] else None, outline="black")
    return im


def f_measure(ours_png, ref_im):
    from PIL import Image, ImageFilter

    ours = ink(Image.open(ours_png).convert("RGB"))
    ref = ink(ref_im)
    ra, oa = ref.size[0] / ref.size[1], ours.size[0] / ours.size[1]
    if abs(oa - ra) / ra > 0.03:
        return None, "aspect %.3f against %.3f" % (oa, ra)
    k = 300 / max(ref.size)
    size = (max(1, round(ref.size[0] * k)), max(1, round(ref.size[1] * k)))
    ref = ref.resize(size).point(lambda v: 255 if v > 0 else 0)
    ours = ours.resize(size).point(lambda v: 255 if v > 0 else 0)
    grow = ImageFilter.MaxFilter(7)
    rd, od = ref.filter(grow).tobytes(), ours.filter(grow).tobytes()
    rb, ob = ref.tobytes(), ours.tobytes()
    p = sum(1 for a, b in zip(ob, rd) if a and b) / max(1, sum(1 for a in ob if a))
    r = sum(1 for a, b in zip(rb, od) if a and b) / max(1, sum(1 for a in rb if a))
    return (2 * p * r / (p + r) if p + r else 0.0), "P %.2f R %.2f" % (p, r)


def main():
    build, _ = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxilot")
    failures = []
    if shutil.which("soffice") is None:
        print("FAIL LibreOffice (soffice) is not installed")
        return 1
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)
    with tempfile.TemporaryDirectory(prefix="qvxlot.") as tmp:
        docs = os.path.join(tmp, "docs")
        sys.argv = ["lotgen.py", docs]
        lotgen.main()
        names = sorted(os.listdir(docs))
        jobs = [Job(os.path.join(docs, n), os.path.join(tmp, n + ".wmf"), ask=True) for n in names]
        rng = random.Random(4)
        mutant_jobs = corpuscheck.damaged_jobs(tmp, (j.src for j in jobs), mutants, rng, suffix=".pic")
        results = lib.run(jobs + mutant_jobs, tmp)
        for n, res in zip(names, results):
            want = 8 if n == "no_end.pic" else 0
            if res is None or res.rc != want:
                failures.append("%s: result %s, expected %d" % (n, None if res is None else res.rc, want))
            elif not res.mine:
                failures.append("%s: QVXISMYFILE says no" % n)
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

        for name, _, shapes in lotgen.PICTURES:
            wmf = os.path.join(tmp, name + ".wmf")
            png = hglpicture.soffice_png(wmf, tmp)
            if png is None:
                failures.append("%s: LibreOffice did not render it" % name)
                continue
            f, how = f_measure(png, drawn(shapes))
            if f is None or f < 0.7:
                failures.append("%s: %s against the picture worked out by hand" % (name, how))

        host = os.path.join(build, "bin", "qvxconv")
        proc = subprocess.run([host, "--detect", os.path.join(docs, "shapes.pic")], capture_output=True, text=True)
        chosen = [line for line in proc.stdout.splitlines() if line.startswith("chosen:")]
        if not chosen or "QVXILOT" not in chosen[0]:
            failures.append("qvxconv --detect shapes.pic: %s" % proc.stdout.strip())
    return corpuscheck.report(failures, "%d documents, %d pictures compared, %d damaged copies" %
                              (len(names), len(lotgen.PICTURES), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
