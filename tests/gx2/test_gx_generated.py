#!/usr/bin/python3
"""Checks the GX2 and GX1 filters with pictures generated from the formats'
byte layouts (gx_gen.py; no tool writes or reads them): GX2 chunky pictures
of 1, 2, 4 and 8 bits and planar ones of 2 and 4 planes, at widths that
leave partial mask bytes, with header extensions and over 64000 bytes of
image (also of kind byte 0x12), and GX1 modes 14 and 15. Each goes through
the exported QVXIMPORTFILTER (in a child process); our BMP read back by
Pillow must hold the generated pixel indices and palette. Each library
exports exactly its four names, QVXISMYFILE claims its files and qvxconv
picks it by itself.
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
import gx_gen  # noqa: E402

CLEAN_CODES = {7, 8, 13, 16, 64, 350}


def indices_of(path):
    from PIL import Image
    img = Image.open(path)
    data = list(img.getdata())
    if img.mode == "1":
        data = [v // 255 for v in data]
    pal = img.getpalette() if img.mode == "P" else None
    return img.size, data, pal


def main():
    build, corpus = corpuscheck.arguments()
    failures = []
    rng = random.Random(20261227)
    total = compared = damaged = 0
    for short in ("gx2", "gx1"):
        lib = corpuscheck.Library(build, "qvxi" + short)
        why = corpuscheck.check_exports(lib.path, ["QVXIMPORTFILTER", "QVXLOAD" + short.upper(), "QVXISMYFILE",
                                                   "WEP"])
        if why:
            failures.append(why)
        with tempfile.TemporaryDirectory(prefix="qvx%s." % short) as tmp:
            checks = []  # (name, path, width, height, indices, palette or None)
            if short == "gx2":
                cases = []
                for bits in (1, 2, 4, 8):
                    for w, h in ((1, 1), (5, 3), (13, 7), (37, 9), (100, 20)):
                        cases.append(dict(bits=bits, w=w, h=h))
                for planes in (2, 4):
                    for w, h in ((8, 1), (15, 4), (37, 9), (64, 20)):
                        cases.append(dict(bits=planes, w=w, h=h, planar=True))
                cases += [dict(bits=8, w=17, h=5, extension=b"hello"), dict(bits=4, w=9, h=3, extension=b""),
                          dict(bits=8, w=400, h=170), dict(bits=8, w=400, h=170, kind=0x12),
                          dict(bits=4, w=700, h=200, planar=True)]
                for i, c in enumerate(cases):
                    pic = gx_gen.random_picture(rng, c["w"], c["h"], 1 << c["bits"])
                    data, seen = gx_gen.gx2(pic, c["w"], c["h"], c["bits"], planar=c.get("planar", False),
                                            kind=c.get("kind"), extension=c.get("extension"), seed=i)
                    path = os.path.join(tmp, "g%02d.gx2" % i)
                    with open(path, "wb") as f:
                        f.write(data)
                    checks.append((os.path.basename(path), path, c["w"], c["h"], sum(seen, []), None))
            else:
                for i, mode in enumerate((14, 15, 14, 15)):
                    w, h = (640, 480) if mode == 14 else (320, 200)
                    pic = gx_gen.random_picture(rng, w, h, 16 if mode == 14 else 256)
                    data, seen, pal = gx_gen.gx1(mode, pic, seed=i)
                    path = os.path.join(tmp, "m%d_%d.gx1" % (mode, i))
                    with open(path, "wb") as f:
                        f.write(data)
                    checks.append((os.path.basename(path), path, w, h, sum(seen, []), pal))
            jobs = [Job(p, os.path.join(tmp, "out%03d.bmp" % i), ask=True) for i, (_, p, *_r) in enumerate(checks)]
            small = [c[1] for c in checks if os.path.getsize(c[1]) < 30000]
            mutant_jobs = corpuscheck.damaged_jobs(
                tmp, rng.sample(small, min(len(small), 12)),
                lambda d, r: corpuscheck.damaged(d, r, {0, 1, 3, 16, 19, 20, 30, len(d) // 2, len(d) - 1}, header=40),
                rng, suffix="." + short)
            results = lib.run(jobs + mutant_jobs, tmp)
            for (name, path, w, h, seen, pal), job, res in zip(checks, jobs, results):
                total += 1
                if not corpuscheck.converted(name, res, failures):
                    continue
                why = corpuscheck.bmp_problem(job.out)
                if why:
                    failures.append("%s: %s" % (name, why))
                    continue
                size, got, bmp_pal = indices_of(job.out)
                compared += 1
                if size != (w, h) or got != seen:
                    bad = next((i for i, (a, b) in enumerate(zip(got, seen)) if a != b), None)
                    failures.append("%s: pixels differ (first at %s)" % (name, bad))
                if pal is not None and bmp_pal is not None:
                    if [tuple(bmp_pal[3 * i:3 * i + 3]) for i in range(len(pal))] != pal:
                        failures.append("%s: palette differs" % name)
            # qvxconv, left to itself, picks the filter for a file that converts.
            first = next((i for i, r in enumerate(results[:len(jobs)]) if r is not None and r.rc == 0), None)
            if first is not None:
                why = corpuscheck.check_host(build, jobs[first].src, jobs[first].out, tmp)
                if why:
                    failures.append("host: %s" % why)
            corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)
            damaged += len(mutant_jobs)
    return corpuscheck.report(failures, "%d pictures, %d compared, %d damaged copies" % (total, compared, damaged))


if __name__ == "__main__":
    sys.exit(main())
