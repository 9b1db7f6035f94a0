#!/usr/bin/python3
"""Checks the WordPerfect bitmap filter against independent readers.

No tool writes WordPerfect graphics, so the bitmaps are made here from the
format's byte layout (wpg_gen.py): random pictures of 1, 2, 4 and 8 bits with
a colour map, at odd widths, with items that run across row ends, 0x80 n
fills and 0x00 n row repeats, in both bitmap records (11 and 20) and with 8-,
16- and 32-bit record lengths. Each goes through the exported
QVXIMPORTFILTER of build/lib/qvxiwpb.so (in a child process), and our BMP
read back by Pillow must equal libwpg's decoding (wpg2svg, whose SVG embeds
the picture as a BMP) and, at 4 and 8 bits, ImageMagick's. The library
exports exactly its four names, and qvxconv picks it by itself. The version 2
file of the corpus gets 350
and QVXISMYFILE 0. Truncated and bit-flipped copies get a code of the
table.
"""
import base64
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402
import wpg_gen  # noqa: E402

CLEAN_CODES = {7, 8, 11, 13, 64, 350}
EXPORTS = ["QVXIMPORTFILTER", "QVXLOADWPB", "QVXISMYFILE", "WEP"]


def libwpg_decoding(src, dst):
    """The picture wpg2svg finds in src, saved as dst; None when it gives none."""
    proc = subprocess.run(["wpg2svg", src], capture_output=True, text=True)
    m = re.search(r"data:image/bmp;base64,([A-Za-z0-9+/=]+)", proc.stdout)
    if proc.returncode != 0 or not m:
        return None
    with open(dst, "wb") as f:
        f.write(base64.b64decode(m.group(1)))
    return dst


def random_rows(rng, width, height, depth):
    """Rows with flat stretches, noise and repeated rows."""
    size = (width * depth + 7) // 8
    rows = []
    for y in range(height):
        if y and rng.random() < 0.2:
            rows.append(rows[-1])
            continue
        row = bytearray()
        while len(row) < size:
            n = rng.choice((1, 2, 4, 30, 200))
            v = rng.choice((0x00, 0xFF, rng.randrange(256)))
            row += bytes([v if rng.random() < 0.8 else rng.randrange(256) for _ in range(n)])
        rows.append(bytes(row[:size]))
    return rows


def main():
    from PIL import Image  # noqa: F401
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxiwpb")
    failures = []
    if shutil.which("wpg2svg") is None:
        print("FAIL wpg2svg (Debian libwpg-tools) is not installed")
        return 1
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)
    rng = random.Random(20261227)

    with tempfile.TemporaryDirectory(prefix="qvxwpb.") as tmp:
        checks = []  # (name, path, [reference paths]) ; [] for "350"
        version2 = os.path.join(corpus, "wpb", "im_input.wpg")
        checks.append(("wpb/im_input.wpg", version2, None))
        cases = []
        for depth in (1, 2, 4, 8):
            for (w, h) in ((1, 1), (5, 3), (13, 6), (37, 20), (203, 31), (640, 48)):
                cases.append((depth, w, h))
        for i, (depth, w, h) in enumerate(cases):
            rows = random_rows(rng, w, h, depth)
            cmap = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(1 << depth)]
            rtype = 20 if i % 3 == 0 else 11
            form = (None, 16, 32)[i % 3]
            src = os.path.join(tmp, "g%02d_d%d_%dx%d.wpg" % (i, depth, w, h))
            with open(src, "wb") as f:
                f.write(wpg_gen.wpg(w, h, depth, rows, cmap, rtype=rtype, form=form, seed=i))
            refs = []
            ref = libwpg_decoding(src, src + ".libwpg.bmp")
            if ref is None:
                failures.append("%s: wpg2svg gives no picture" % os.path.basename(src))
                continue
            refs.append(ref)
            if depth in (4, 8):
                im = src + ".im.png"
                if subprocess.run(["/usr/bin/convert", src, im], capture_output=True).returncode == 0:
                    refs.append(im)
                else:
                    failures.append("%s: ImageMagick does not read it" % os.path.basename(src))
            checks.append((os.path.basename(src), src, refs))

        jobs = [Job(src, os.path.join(tmp, "out%03d.bmp" % i), ask=True) for i, (_, src, _) in enumerate(checks)]
        sources = [version2] + rng.sample([c[1] for c in checks[1:]], 12)
        mutant_jobs = corpuscheck.damaged_jobs(
            tmp, sources, lambda d, r: corpuscheck.damaged(d, r, {0, 10, 20, 24, 30, 40, len(d) // 2, len(d) - 1},
                                                             header=60), rng, suffix=".wpg")
        results = lib.run(jobs + mutant_jobs, tmp)
        compared = 0
        for (name, src, refs), job, res in zip(checks, jobs, results):
            if refs is None:
                if res is None or res.rc != 350 or res.mine != 0:
                    failures.append("%s: %s, expected 350 and not claimed" % (name, res))
                continue
            if not corpuscheck.converted(name, res, failures):
                continue
            for ref in refs:
                why = corpuscheck.compare_bmp(job.out, ref)
                if why:
                    failures.append("%s against %s: %s" % (name, os.path.basename(ref), why))
                compared += 1
        # qvxconv, left to itself, picks the filter for a file that converts.
        first = next((i for i, r in enumerate(results[:len(jobs)]) if r is not None and r.rc == 0), None)
        if first is not None:
            why = corpuscheck.check_host(build, jobs[first].src, jobs[first].out, tmp)
            if why:
                failures.append("host: %s" % why)
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

    return corpuscheck.report(failures, "%d inputs, %d comparisons, %d damaged copies" %
                              (len(checks), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
