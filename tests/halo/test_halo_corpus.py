#!/usr/bin/python3
"""Checks the Dr. Halo filter on pictures built from the format's layout.

No tool writes Dr. Halo pictures and the corpus has none (any files in
<corpus>/halo are converted too and must give 0 or a code of the table).
halogen.py, beside this script, writes pictures of every card and mode of
the table from the byte layout: four planes of patterns and of random data,
packed into runs and literals or into literals only, behind each format byte
0xE0 to 0xE3, with either end mark. Each converts through the exported
QVXIMPORTFILTER of build/lib/qvxihalo.so (called from a tiny ctypes host)
and our BMP, read back by Pillow, has at every pixel the palette index
8 x plane 3 + 4 x plane 0 + 2 x plane 1 + plane 2 and the default 16-colour
palette. Truncated and bit-flipped copies never crash the library and get 0
or a code of the table. After every conversion, good or bad, the temporary
directory (a fresh $TMPDIR for the child) is empty.

The conversions run in child processes (tests/common/corpuscheck.py), each
with a $TMPDIR of its own.
"""
import os
import random
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
import halogen  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {3, 4, 8, 10, 13, 14, 16, 21, 35, 64, 350}

PALETTE16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
             (128, 128, 128), (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
             (0, 255, 255), (255, 255, 255)]


# ---------------------------------------------------------------- pictures

def random_planes(width, height, rng):
    """Random rectangles on each plane: runs and literal stretches."""
    rb = width // 8
    planes = []
    for _ in range(4):
        p = bytearray(rb * height)
        for _ in range(12):
            x0, y0 = rng.randrange(rb), rng.randrange(height)
            x1, y1 = min(rb, x0 + rng.randrange(1, rb)), min(height, y0 + rng.randrange(1, height))
            v = rng.randrange(256)
            noisy = rng.random() < 0.3
            for y in range(y0, y1):
                row = y * rb
                for x in range(x0, x1):
                    p[row + x] = rng.randrange(256) if noisy else v
        planes.append(bytes(p))
    return planes


def expected_indices(planes, width, height):
    """Palette indices, top row first, one byte a pixel."""
    weights = (4, 2, 1, 8)
    spread = [[bytes(((b >> (7 - i)) & 1) * weights[k] for i in range(8)) for b in range(256)] for k in range(4)]
    rb = width // 8
    out = bytearray(width * height)
    full = [p + bytes(rb * height - len(p)) for p in planes] + [bytes(rb * height)] * (4 - len(planes))
    for i in range(rb * height):
        a, b, c, d = (spread[k][full[k][i]] for k in range(4))
        out[8 * i:8 * i + 8] = bytes(a[j] + b[j] + c[j] + d[j] for j in range(8))
    return bytes(out)


def check_bmp(path, width, height, want):
    from PIL import Image

    why = corpuscheck.bmp_problem(path, min_size=118)
    if why:
        return why
    data = open(path, "rb").read()
    size, off = struct.unpack_from("<I4xI", data, 2)
    w, h, _, bits = struct.unpack_from("<iiHH", data, 18)
    if (w, h, bits, off, size, len(data)) != (width, height, 4, 118, 118 + width // 2 * height, size):
        return "header %s" % ((w, h, bits, off, size, len(data)),)
    im = Image.open(path)
    if im.mode != "P":
        return "Pillow reads mode %s" % im.mode
    pal = im.getpalette()[:48]
    if [tuple(pal[3 * i:3 * i + 3]) for i in range(16)] != PALETTE16:
        return "palette differs"
    got = im.tobytes()
    if got != want:
        i = next(i for i in range(len(want)) if got[i] != want[i])
        return "pixel (%d, %d) is %d, not %d" % (i % width, i // width, got[i], want[i])
    return ""


def mutants(data, rng):
    """Truncated and bit-flipped copies of a picture: cuts around the header
    and the first block end; a quarter of the copies flip bits of the header."""
    cuts = {0, 1, 11, 12, 19, 20, 21, 100, 511, 512, 513, len(data) // 3, len(data) // 2, len(data) - 1}
    return corpuscheck.damaged(data, rng, cuts, header=12, copies=16, header_copies=4, most_flips=4)


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxihalo", count_temp=True)
    halo_dir = os.path.join(corpus, "halo")
    corpus_files = sorted(os.path.join(halo_dir, f) for f in os.listdir(halo_dir)
                          if ".ref" not in f) if os.path.isdir(halo_dir) else []
    failures = []
    rng = random.Random(20240604)

    with tempfile.TemporaryDirectory(prefix="qvxhalo.") as tmp:
        made = os.path.join(tmp, "made")
        os.mkdir(made)
        checks = []  # (name, input, width, height, expected indices)
        for i, ((card, mode), (w, h)) in enumerate(sorted(halogen.MODES.items())):
            variants = [("pattern", halogen.pattern_planes(w, h), True, 0xE0 + i % 4, 0x00),
                        ("random", random_planes(w, h, rng), True, 0xE0 + (i + 1) % 4, 0x80),
                        ("literal", random_planes(w, h, rng), False, 0xE0 + (i + 2) % 4, 0x00),
                        ("twoplanes", halogen.pattern_planes(w, h)[:2], True, 0xE3, 0x00)]
            for name, planes, runs, fmt, mark in variants:
                data = halogen.encode(planes, card, mode, fmt=fmt, runs=runs, end_mark=mark)
                path = os.path.join(made, "%s_%d_%d.cut" % (name, card, mode))
                with open(path, "wb") as f:
                    f.write(data)
                checks.append((os.path.basename(path), path, w, h, expected_indices(planes, w, h)))

        jobs = [Job(path, path + ".bmp", ask=True) for _, path, _, _, _ in checks]
        jobs += [Job(path, os.path.join(tmp, os.path.basename(path) + ".bmp"), ask=True) for path in corpus_files]
        mutant_jobs = corpuscheck.damaged_jobs(tmp, [path for _, path, _, _, _ in checks[::3]], mutants, rng, ask=True)

        results = lib.run(jobs + mutant_jobs, tmp)
        for (name, _, w, h, want), job, res in zip(checks, jobs, results):
            if not corpuscheck.converted(name, res, failures):
                continue
            why = check_bmp(job.out, w, h, want)
            if why:
                failures.append("%s: %s" % (name, why))
        # The corpus files and the damaged copies: 0 or a clean code.
        corpuscheck.check_damaged(jobs[len(checks):] + mutant_jobs, results[len(checks):], CLEAN_CODES, failures)

    return corpuscheck.report(failures, "%d generated pictures, %d corpus files, %d damaged copies" %
                              (len(checks), len(corpus_files), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
