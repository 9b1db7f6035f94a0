#!/usr/bin/python3
"""Checks the MacPaint filter against independent decoders.

- Every MacPaint file in <corpus>/mac converts through the exported
  QVXIMPORTFILTER of build/lib/qvximac.so (called from a tiny ctypes host),
  QVXISMYFILE claims it, and our BMP read back by Pillow equals the
  reference decoding (x.ref.png, see MANIFEST.tsv) and netpbm's macptopbm.
- Files made at test time by netpbm's pbmtomacp from Pillow pictures of
  several sizes and kinds (narrower and shorter than 576 x 720 too), with
  and without -norle, and the same files behind a MacBinary header, convert
  and equal macptopbm's decoding (-extraskip 128 for MacBinary).
- Truncated and bit-flipped copies of every file never crash the library
  and get a result code of the table (or 0: a picture whose data end early
  keeps the lines it has).

The conversions run in child processes (tests/common/corpuscheck.py), so a
crash or a sanitizer report names the input instead of ending the check.
"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {3, 4, 7, 8, 10, 13, 14, 350}


# ---------------------------------------------------------------- inputs

def make_pictures(folder):
    """PBM pictures of several sizes and kinds, written by Pillow."""
    from PIL import Image, ImageDraw

    rng = random.Random(20240602)
    pictures = []
    sizes = [(576, 720), (300, 720), (576, 200), (200, 300), (8, 8), (700, 900), (577, 1)]
    for i, (w, h) in enumerate(sizes):
        for kind in ("shapes", "noise", "dither", "text"):
            if kind == "noise":
                im = Image.effect_noise((w, h), 64).convert("1")
            elif kind == "dither":
                im = Image.linear_gradient("L").resize((w, h)).convert("1")
            else:
                im = Image.new("1", (w, h), 1)
                d = ImageDraw.Draw(im)
                for _ in range(40):
                    x, y = rng.randrange(w), rng.randrange(h)
                    if kind == "shapes":
                        d.rectangle((x, y, x + rng.randrange(150), y + rng.randrange(60)), fill=rng.choice([0, 1]))
                        d.ellipse((y % w, x % h, y % w + 40, x % h + 30), outline=0)
                    else:
                        d.text((x, y), "MacPaint %d" % rng.randrange(1000), fill=0)
            path = os.path.join(folder, "%s_%dx%d.pbm" % (kind, w, h))
            im.save(path)
            pictures.append(path)
    # All black and all white.
    for name, v in (("black", 0), ("white", 1)):
        path = os.path.join(folder, "%s.pbm" % name)
        Image.new("1", (576, 720), v).save(path)
        pictures.append(path)
    return pictures


def macbinary(data, name):
    """A MacBinary (version 0) header for a MacPaint document, then the data
    padded to 128 bytes."""
    h = bytearray(128)
    h[1] = len(name)
    h[2:2 + len(name)] = name
    h[65:69] = b"PNTG"
    h[69:73] = b"MPNT"
    h[83:87] = len(data).to_bytes(4, "big")
    pad = (-len(data)) % 128
    return bytes(h) + data + bytes(pad)


def macptopbm(path, extraskip, out_pbm):
    args = ["macptopbm"] + (["-extraskip", str(extraskip)] if extraskip else []) + [path]
    with open(out_pbm, "wb") as f:
        r = subprocess.run(args, stdout=f, stderr=subprocess.PIPE)
    return r.returncode == 0


def compare(out_bmp, ref_path):
    """An empty string when our BMP (always 576 x 720) shows the reference,
    else what differs."""
    data = open(out_bmp, "rb").read()
    if len(data) != 51902 or data[:2] != b"BM":
        return "not a BMP of 51902 bytes (%d bytes)" % len(data)
    return corpuscheck.compare_bmp(out_bmp, ref_path, mode="L")


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file: cuts around the MacBinary
    header, the MacPaint header and the first lines. A third of the copies
    flip bits of the headers and the first lines."""
    cuts = {0, 1, 19, 20, 100, 127, 128, 129, 511, 512, 513, 639, 640, 641, len(data) // 2, len(data) - 1}
    return corpuscheck.damaged(data, rng, cuts, header=800, header_copies=8, most_flips=4)


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvximac")
    failures = []
    files = corpuscheck.corpus_names(corpus, "mac", ".mac", "MacPaint files", failures)

    with tempfile.TemporaryDirectory(prefix="qvxmac.") as tmp:
        # checks: (name, input, reference decoding)
        checks = []
        for rel, src, _, ref in corpuscheck.corpus_files(corpus, "mac", files, failures):
            if ref:
                checks.append((rel, src, ref))
            else:
                failures.append("%s: no reference decoding" % rel)
            # netpbm too; its MacBinary option skips the 128 header bytes.
            pbm = os.path.join(tmp, os.path.basename(src) + ".netpbm.pbm")
            skip = 128 if open(src, "rb").read(128)[65:69] == b"PNTG" else 0
            if macptopbm(src, skip, pbm):
                checks.append((rel + " (macptopbm)", src, pbm))
            else:
                failures.append("%s: macptopbm failed" % rel)

        made = os.path.join(tmp, "made")
        os.mkdir(made)
        generated = []
        for pbm in make_pictures(made):
            base = os.path.splitext(pbm)[0]
            for norle in (False, True):
                mac = base + ("_norle" if norle else "") + ".mac"
                with open(mac, "wb") as f:
                    subprocess.run(["pbmtomacp"] + (["-norle"] if norle else []) + [pbm], stdout=f,
                                   stderr=subprocess.DEVNULL, check=True)
                data = open(mac, "rb").read()
                mb = base + ("_norle" if norle else "") + "_macbinary.mac"
                with open(mb, "wb") as f:
                    f.write(macbinary(data, os.path.basename(mac).encode()[:63]))
                for path, skip in ((mac, 0), (mb, 128)):
                    ref = path + ".netpbm.pbm"
                    if not macptopbm(path, skip, ref):
                        failures.append("%s: macptopbm failed" % os.path.basename(path))
                        continue
                    checks.append((os.path.basename(path), path, ref))
                    generated.append(path)

        jobs = [Job(src, os.path.join(tmp, "out%d.bmp" % i), ask=True) for i, (_, src, _) in enumerate(checks)]
        rng = random.Random(20240603)
        sources = [os.path.join(corpus, "mac", f) for f in files] + generated[::7]
        mutant_jobs = corpuscheck.damaged_jobs(tmp, sources, mutants, rng, ask=True)

        results = lib.run(jobs + mutant_jobs, tmp)
        for (what, _, ref), job, res in zip(checks, jobs, results):
            if not corpuscheck.converted(what, res, failures):
                continue
            why = compare(job.out, ref)
            if why:
                failures.append("%s: %s" % (what, why))
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

    return corpuscheck.report(failures, "%d corpus files, %d comparisons, %d damaged copies" %
                              (len(files), len(checks), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
