#!/usr/bin/python3
"""Checks the StoryBoard filter with pictures generated from the format's
byte layout (stor_gen.py; no tool writes or reads them): modes 1, 3, 7, 8,
10 and 11 in each file kind (0xC184 without a palette, 0xC185 with the
short skip, 0xC186), items across column bottoms, plane ends and row
ends, mode 11's copies from the row above. Each goes through the exported
QVXIMPORTFILTER (in a child process); our BMP read back by Pillow must
hold the picture's pixel indices, and for modes 10 and 11 the file's
palette (4 x value + 3). A mode-3 picture (written in two parts) and a
mode-7 one (three parts) give the pixels of the same data in mode 1. The
library exports exactly its four names and qvxconv picks it by itself.
Truncated and bit-flipped copies get a code of the table.
"""
import os
import random
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402
import stor_gen  # noqa: E402

CLEAN_CODES = {7, 8, 13, 16, 36, 64, 350}
EXPORTS = ["QVXIMPORTFILTER", "QVXLOADSTORY", "QVXISMYFILE", "WEP"]


def main():
    from PIL import Image
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxistor")
    failures = []
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)
    rng = random.Random(20261227)
    with tempfile.TemporaryDirectory(prefix="qvxstor.") as tmp:
        checks = []  # (name, path, picture, palette or None)
        n = 0
        for kind in (0xC184, 0xC185, 0xC186):
            for mode, (w, h) in ((1, (128, 40)), (3, (640, 350)), (7, (320, 201)), (8, (64, 30)), (10, (320, 50)),
                                 (10, (64, 1)), (11, (640, 480))):
                colours = 16 if mode in (1, 3, 7) else 4 if mode == 8 else 256
                pic = stor_gen.random_picture(rng, w, h, colours)
                palette = bytes(rng.randrange(64) for _ in range(768))
                if mode in (1, 3, 7, 8):
                    data = stor_gen.planar_data(pic, w, h, 2 if mode == 8 else 4, rng)
                elif mode == 10:
                    data = stor_gen.mode10_data(pic, rng)
                else:
                    data = stor_gen.mode11_data(pic, rng)
                expected_pal = None
                if mode in (10, 11):
                    src = palette if kind != 0xC184 else bytes(768)
                    expected_pal = [((4 * src[i] + 3) & 255, (4 * src[256 + i] + 3) & 255,
                                     (4 * src[512 + i] + 3) & 255) for i in range(256)]
                path = os.path.join(tmp, "s%02d_%x_m%d.cap" % (n, kind, mode))
                n += 1
                with open(path, "wb") as f:
                    f.write(stor_gen.story(kind, mode, w, h, data, palette, selector=ord("?") if n % 2 else 0))
                checks.append((os.path.basename(path), path, pic, expected_pal))
                if mode in (3, 7):
                    one = path + ".mode1.cap"
                    with open(one, "wb") as f:
                        f.write(stor_gen.story(kind, 1, w, h, data, palette))
                    checks.append((os.path.basename(one), one, pic, None))
        jobs = [Job(p, os.path.join(tmp, "out%03d.bmp" % i), ask=True) for i, (_, p, _, _) in enumerate(checks)]
        small = [c[1] for c in checks if os.path.getsize(c[1]) < 60000]
        mutant_jobs = corpuscheck.damaged_jobs(
            tmp, rng.sample(small, min(16, len(small))),
            lambda d, r: corpuscheck.damaged(d, r, {0, 5, 19, 20, 128, 900, 2000, 2900, len(d) // 2, len(d) - 1},
                                             header=140), rng, suffix=".cap")
        results = lib.run(jobs + mutant_jobs, tmp)
        compared = 0
        for (name, path, pic, pal), job, res in zip(checks, jobs, results):
            if not corpuscheck.converted(name, res, failures):
                continue
            why = corpuscheck.bmp_problem(job.out)
            if why:
                failures.append("%s: %s" % (name, why))
                continue
            img = Image.open(job.out)
            compared += 1
            if list(img.getdata()) != [v for row in pic for v in row]:
                failures.append("%s: pixel indices differ" % name)
            if pal is not None:
                got = img.getpalette()
                if [tuple(got[3 * i:3 * i + 3]) for i in range(256)] != pal:
                    failures.append("%s: palette differs" % name)
        # qvxconv, left to itself, picks the filter for a file that converts.
        first = next((i for i, r in enumerate(results[:len(jobs)]) if r is not None and r.rc == 0), None)
        if first is not None:
            why = corpuscheck.check_host(build, jobs[first].src, jobs[first].out, tmp)
            if why:
                failures.append("host: %s" % why)
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)
    return corpuscheck.report(failures, "%d pictures, %d compared, %d damaged copies" %
                              (len(checks), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
