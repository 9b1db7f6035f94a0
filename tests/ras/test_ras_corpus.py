#!/usr/bin/python3
"""Checks the Sun raster filter against independent decoders.

Every file in <corpus>/ras converts through the exported QVXIMPORTFILTER of
build/lib/qvxiras.so (a tiny ctypes host in a child process), QVXISMYFILE
claims it, and our BMP read back by Pillow equals its reference decoding
(x.ref.png, see MANIFEST.tsv) exactly. The library exports exactly its
four names, and qvxconv left to itself picks the filter and writes the same
BMP.

More rasters are made at run time by independent encoders, of random
pictures at odd widths:
- pnmtorast -standard (raw rows) and plain pnmtorast (byte-encoded for 1
  and 8 bits; raw for true colour) from PBM, PGM, and PPM files of few and
  of many colours;
- ImageMagick's SUN: writer: 24-bit RGB-type rasters, and 8-bit rasters
  with maps of 2, 5, 16 (the 4-bit case) and 256 colours;
- GraphicsMagick's grey rasters.
Each is compared with rasttopnm's decoding, or Pillow's where rasttopnm
refuses the file. Rasters with an alpha channel (depth 32) must get 350.

Truncated and bit-flipped copies of all of them never crash the library and
get a code of the filter's table.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {7, 8, 11, 13, 35, 64, 350}
EXPORTS = ["WEP", "QVXLOADRAS", "QVXISMYFILE", "QVXIMPORTFILTER"]


def random_rgb(rng, width, height, colours=None):
    """A random picture with flat stretches (so that runs occur) and noise;
    with `colours`, drawn from that many colours only."""
    from PIL import Image
    palette = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(colours or 1)]
    data = bytearray()
    for _ in range(height):
        x = 0
        while x < width:
            n = rng.choice((1, 1, 2, 5, 40, 200))
            px = rng.choice(palette) if colours else tuple(rng.randrange(256) for _ in range(3))
            for _ in range(min(n, width - x)):
                data += bytes(px)
            x += n
    return Image.frombytes("RGB", (width, height), bytes(data))


def run(command, **kw):
    return subprocess.run(command, capture_output=True, **kw)


def reference(src, ref_path):
    """Decodes a raster with rasttopnm, or Pillow where rasttopnm refuses
    it; the path of the decoding or None."""
    from PIL import Image
    proc = run(["rasttopnm", src])
    if proc.returncode == 0 and proc.stdout:
        with open(ref_path, "wb") as f:
            f.write(proc.stdout)
        return ref_path
    try:
        Image.open(src).convert("RGB").save(ref_path + ".png")
    except Exception:  # noqa: BLE001 - neither reads it
        return None
    return ref_path + ".png"


def generated(rng, gen, failures):
    """(name, path, expected: "ref" | "350") of the rasters made here."""
    made = []
    sizes = [(1, 1), (3, 2), (17, 5), (37, 11), (61, 23), (129, 7), (255, 40)]
    for i, (w, h) in enumerate(sizes):
        many = random_rgb(rng, w, h)
        few = random_rgb(rng, w, h, colours=rng.choice((2, 7, 16, 100)))
        base = os.path.join(gen, "p%02d" % i)
        many.save(base + ".ppm")
        few.save(base + "_few.ppm")
        many.convert("L").save(base + ".pgm")
        many.convert("1").save(base + ".pbm")
        for pnm in (base + ".ppm", base + "_few.ppm", base + ".pgm", base + ".pbm"):
            for flag in ([], ["-standard"]):
                stem, ext = os.path.splitext(pnm)
                out = "%s_%s%s.ras" % (stem, ext[1:], "_std" if flag else "_rle")
                proc = run(["pnmtorast"] + flag + [pnm])
                if proc.returncode != 0:
                    failures.append("pnmtorast %s: %s" % (pnm, proc.stderr.decode(errors="replace")))
                    continue
                with open(out, "wb") as f:
                    f.write(proc.stdout)
                made.append((os.path.basename(out), out, "ref"))
        ppm = base + "_few.ppm"
        noisy = base + ".ppm"
        for n in (2, 5, 16, 256):
            out = "%s_im%d.ras" % (base, n)
            run(["/usr/bin/convert", noisy, "-colors", str(n), "-type", "palette", "SUN:" + out])
            made.append((os.path.basename(out), out, "ref"))
        out = base + "_im24.ras"
        run(["/usr/bin/convert", ppm, "SUN:" + out])
        made.append((os.path.basename(out), out, "ref"))
        out = base + "_gm_grey.ras"
        run(["gm", "convert", base + ".pgm", "SUN:" + out])
        made.append((os.path.basename(out), out, "ref"))
        out = base + "_alpha.ras"
        run(["/usr/bin/convert", noisy, "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "SUN:" + out])
        made.append((os.path.basename(out), out, "350"))
    return [m for m in made if os.path.exists(m[1]) and os.path.getsize(m[1]) > 32]


def mutants(data, rng):
    cuts = {0, 1, 19, 20, 31, 32, 33, 40, 60, len(data) // 2, len(data) - 1}
    return corpuscheck.damaged(data, rng, cuts, header=48)


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxiras")
    failures = []
    for tool in ("pnmtorast", "rasttopnm", "gm"):
        if shutil.which(tool) is None:
            print("FAIL %s is not installed" % tool)
            return 1
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)
    names = corpuscheck.corpus_names(corpus, "ras", ".ras", "Sun rasters", failures)
    rng = random.Random(20261227)

    with tempfile.TemporaryDirectory(prefix="qvxras.") as tmp:
        checks = []  # (name, input, expected path or "350")
        for rel, src, row, ref in corpuscheck.corpus_files(corpus, "ras", names, failures):
            if row is not None and ref:
                checks.append((rel, src, ref))
        gen = os.path.join(tmp, "gen")
        os.mkdir(gen)
        for name, src, kind in generated(rng, gen, failures):
            if kind == "350":
                checks.append((name, src, "350"))
                continue
            ref = reference(src, src + ".ref.pnm")
            if ref is None:
                failures.append("%s: no reference decoder reads it" % name)
                continue
            checks.append((name, src, ref))

        jobs = [Job(src, os.path.join(tmp, "out%03d.bmp" % i), ask=True) for i, (_, src, _) in enumerate(checks)]
        sources = [src for _, src, _ in checks[:len(names)]] + rng.sample([c[1] for c in checks[len(names):]], 12)
        mutant_jobs = corpuscheck.damaged_jobs(tmp, sources, mutants, rng, suffix=".ras")
        results = lib.run(jobs + mutant_jobs, tmp)

        compared = 0
        for (name, src, expected), job, res in zip(checks, jobs, results):
            if expected == "350":
                if res is None or res.rc != 350:
                    failures.append("%s: %s, expected 350" % (name, "crashed" if res is None else res.rc))
                continue
            if not corpuscheck.converted(name, res, failures):
                continue
            why = corpuscheck.compare_bmp(job.out, expected)
            if why:
                failures.append("%s: %s" % (name, why))
            compared += 1
        if results and results[0] is not None and results[0].rc == 0:
            why = corpuscheck.check_host(build, jobs[0].src, jobs[0].out, tmp)
            if why:
                failures.append("host: %s" % why)
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

    return corpuscheck.report(failures, "%d inputs (%d corpus files), %d compared, %d damaged copies" %
                              (len(checks), len(names), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
