#!/usr/bin/python3
"""Checks the WPG vector filter on documents of tests/wpv/wpggen.py and the
corpus file.

Every document converts through the exported QVXIMPORTFILTER of
build/lib/qvxiwpv.so with its expected result, and qvxconv picks the
filter by content for a drawing. The documents that libwpg draws faithfully
(rectangles hollow and solid, ellipses turned by 30 and 90 degrees, colour
maps, pen widths of 12 and more, lines, polylines and polygons) are
compared: LibreOffice renders our metafile, wpg2svg and rsvg-convert the
WPG; both are flattened on white, ink is grey below 200, each is cut to its
ink box, the aspects must agree within 3%, both are scaled into the same
box (the reference's larger side 300 pixels), and F = 2PR / (P + R) of the
inks matched within 3 pixels must reach 0.7. Filled rectangles have their
colour at their centre in both renderings, within 8 per channel.

The corpus file im_input.wpg is a version-2 file: it gives 350 and
QVXISMYFILE 0, and so does a copy with byte 29 set to 20, 22, 62, 64 or 77
(made here, not kept). Truncated and bit-flipped copies of every document
and of the corpus file get a code of the table, and the library exports
exactly its four names.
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
sys.path.insert(0, os.path.join(HERE, "..", "lot"))
sys.path.insert(0, HERE)
import corpuscheck  # noqa: E402
import hglpicture  # noqa: E402
import wpggen  # noqa: E402
from corpuscheck import Job  # noqa: E402
from test_lot_corpus import f_measure  # noqa: E402

CLEAN_CODES = {3, 4, 7, 8, 10, 11, 13, 14, 16, 19, 36, 64, 300, 350, 850}
EXPORTS = {"WEP", "QVXIMPORTFILTER", "QVXLOADWPV", "QVXISMYFILE"}


def mutants(data, rng):
    cuts = [0, 16, 23, 24, 25, 30, len(data) // 2, len(data) - 1]
    return corpuscheck.damaged(data, rng, cuts, header=40, copies=10, header_copies=4)


def libwpg_png(wpg, folder):
    from PIL import Image

    svg = os.path.join(folder, os.path.basename(wpg) + ".svg")
    png = svg + ".png"
    with open(svg, "wb") as out:
        if subprocess.run(["wpg2svg", wpg], stdout=out, stderr=subprocess.DEVNULL, timeout=120).returncode != 0:
            return None
    if subprocess.run(["rsvg-convert", "-w", "1200", "-b", "white", "-o", png, svg], capture_output=True,
                      timeout=120).returncode != 0:
        return None
    return Image.open(png).convert("RGB")


# Fill colours at the centres of filled shapes, as fractions of the ink box
# (from the left, from the top): rects.wpg's two rectangles.
CENTRES = {"rects.wpg": [((0.25, 0.75), (200, 0, 0)), ((0.833, 0.25), (0, 0, 200))]}


def colour_at(im, fx, fy):
    g = im.convert("L").point(lambda v: 255 if v < 200 else 0)
    l, t, r, b = g.getbbox()
    return im.convert("RGB").getpixel((int(l + fx * (r - l)), int(t + fy * (b - t))))


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxiwpv")
    failures = []
    missing = [t for t in ("soffice", "wpg2svg", "rsvg-convert") if shutil.which(t) is None]
    if missing:
        print("FAIL not installed: %s" % ", ".join(missing))
        return 1
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)
    with tempfile.TemporaryDirectory(prefix="qvxwpv.") as tmp:
        docs = os.path.join(tmp, "docs")
        sys.argv = ["wpggen.py", docs]
        wpggen.main()
        names = sorted(os.listdir(docs))
        im = os.path.join(corpus, "wpv", "im_input.wpg")
        data = open(im, "rb").read()
        extra = [im]
        for v in (20, 22, 62, 64, 77):
            b = bytearray(data)
            b[29] = v
            path = os.path.join(tmp, "im_input_%d.wpg" % v)
            open(path, "wb").write(b)
            extra.append(path)
        jobs = [Job(os.path.join(docs, n), os.path.join(tmp, n + ".wmf"), ask=True) for n in names]
        jobs += [Job(p, p + ".wmf", ask=True) for p in extra]
        rng = random.Random(5)
        mutant_jobs = corpuscheck.damaged_jobs(tmp, (j.src for j in jobs), mutants, rng, suffix=".wpg")
        results = lib.run(jobs + mutant_jobs, tmp)
        for job, res in zip(jobs, results):
            n = os.path.basename(job.src)
            want = wpggen.RESULTS.get(n, 350 if job.src in extra else 0)
            if res is None or res.rc != want:
                failures.append("%s: result %s, expected %d" % (n, None if res is None else res.rc, want))
            elif (want not in (350,)) != bool(res.mine) and n not in ("no_end.wpg", "rec32001.wpg", "short_poly.wpg",
                                                                   "short_map.wpg"):
                failures.append("%s: QVXISMYFILE answers %d" % (n, res.mine))
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

        for n in wpggen.COMPARED:
            wmf = os.path.join(tmp, n + ".wmf")
            ours = hglpicture.soffice_png(wmf, tmp)
            ref = libwpg_png(os.path.join(docs, n), tmp)
            if ours is None or ref is None:
                failures.append("%s: %s did not render it" % (n, "LibreOffice" if ours is None else "libwpg"))
                continue
            from PIL import Image

            for (fx, fy), want in CENTRES.get(n, []):
                for label, im in (("ours", Image.open(ours)), ("libwpg", ref)):
                    got = colour_at(im, fx, fy)
                    if max(abs(a - b) for a, b in zip(got, want)) > 8:
                        failures.append("%s: %s colour %s at (%.2f, %.2f), expected %s" % (n, label, got, fx, fy, want))
            f, how = f_measure(ours, ref)
            if f is None or f < 0.7:
                failures.append("%s: %s against libwpg" % (n, how))
            else:
                print("%s: F %.2f (%s)" % (n, f, how))

        host = os.path.join(build, "bin", "qvxconv")
        proc = subprocess.run([host, "--detect", os.path.join(docs, "rects.wpg")], capture_output=True, text=True)
        chosen = [line for line in proc.stdout.splitlines() if line.startswith("chosen:")]
        if not chosen or "QVXIWPV" not in chosen[0]:
            failures.append("qvxconv --detect rects.wpg: %s" % proc.stdout.strip())
    return corpuscheck.report(failures, "%d documents, %d corpus copies, %d compared, %d damaged copies" %
                              (len(names), len(extra), len(wpggen.COMPARED), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
