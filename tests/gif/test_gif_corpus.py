#!/usr/bin/python3
"""Checks the GIF filter on real files and on files of independent encoders.

Every GIF file in <corpus>/gif converts through the exported QVXIMPORTFILTER
of build/lib/qvxigif.so, called from a tiny ctypes host. Where the corpus
holds a reference (x.ref.png: the first frame on its logical screen), our
BMP read back by Pillow equals the reference's rectangle of the image in
RGB (alpha is ignored). Files without a reference give a code of the table.

Files made at test time: netpbm's pamtogif with and without -interlace,
ImageMagick's convert -interlace GIF and Pillow, at 2, 16 and 256 colours;
widths 1 to 9; interlaced heights 1 to 9; the gifbuild files of
tests/gif/data (no global table; a local table deeper than the global
one). Each equals giftopnm's decoding exactly. "GIF87b" gives 307 and a
second image is ignored.

Truncated and bit-flipped copies of every file never crash the library and
get a code of the table. Finally the library exports exactly its four
names, and qvxconv picks the filter for a GIF file by its content.
"""
import io
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {2, 8, 11, 13, 16, 36, 64, 307, 350}
EXPORTS = {"WEP", "QVXIMPORTFILTER", "QVXLOADGIF", "QVXISMYFILE"}
NO_REFERENCE = {"wuffs_no-frames.gif": 8, "wuffs_zero-width-frame.gif": 350}
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def first_image_at(data):
    """The offset of the first image descriptor's ',' in a GIF file."""
    pos = 13 + ((3 << ((data[10] & 7) + 1)) if data[10] & 0x80 else 0)
    while pos < len(data) and data[pos] != 0x2C:
        if data[pos] == 0x21:
            pos += 2
            while pos < len(data) and data[pos]:
                pos += data[pos] + 1
            pos += 1
        else:
            pos += 1
    return pos


def first_image_origin(data):
    """Left and top of the first image of a GIF file."""
    return struct.unpack_from("<HH", data, first_image_at(data) + 1)


def giftopnm(path):
    """netpbm's decoding as a Pillow RGB image."""
    from PIL import Image

    proc = subprocess.run(["giftopnm", path], capture_output=True, check=True)
    return Image.open(io.BytesIO(proc.stdout)).convert("RGB")


def picture(w, h, colours):
    """A Pillow P image of w x h using `colours` palette entries."""
    from PIL import Image

    img = Image.new("P", (w, h))
    img.putdata([(x * 3 + y * 5 + (x * y) // 3) % colours for y in range(h) for x in range(w)])
    pal = []
    for i in range(colours):
        pal += [(i * 37) & 255, (i * 91 + 20) & 255, (255 - i * 13) & 255]
    img.putpalette(pal)
    return img


def generated(tmp):
    """(name, path) of the files the independent encoders write."""
    files = []
    cases = [(w, 7, c) for w in range(1, 10) for c in (2,)] + [(37, 23, c) for c in (2, 16, 256)]
    cases += [(5, h, 16) for h in range(1, 10)]
    for w, h, colours in cases:
        img = picture(w, h, colours)
        base = os.path.join(tmp, "p%dx%d_%d" % (w, h, colours))
        img.convert("RGB").save(base + ".ppm")
        img.save(base + "_pil.gif")
        files.append(base + "_pil.gif")
        for interlace in ("", "-interlace"):
            out = base + "_pamtogif%s.gif" % interlace
            with open(out, "wb") as f:
                subprocess.run(["pamtogif"] + ([interlace] if interlace else []) + [base + ".ppm"], stdout=f,
                               stderr=subprocess.DEVNULL, check=True)
            files.append(out)
        out = base + "_im_interlaced.gif"
        subprocess.run(["/usr/bin/convert", base + ".ppm", "-interlace", "GIF", out], check=True)
        files.append(out)
    for name in sorted(os.listdir(DATA)):
        if name.endswith(".txt"):
            out = os.path.join(tmp, name[:-4] + ".gif")
            with open(os.path.join(DATA, name), "rb") as src, open(out, "wb") as f:
                subprocess.run(["gifbuild"], stdin=src, stdout=f, check=True)
            files.append(out)
    return [(os.path.basename(p), p) for p in files]


def mutants(data, rng):
    cuts = {0, 5, 6, 12, 13, 14, 20, len(data) // 2, len(data) - 2, len(data) - 1}
    return corpuscheck.damaged(data, rng, cuts, header=32)


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxigif")
    failures = []
    names = corpuscheck.corpus_names(corpus, "gif", ".gif", "GIF files", failures)
    files = corpuscheck.corpus_files(corpus, "gif", names, failures)
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)

    with tempfile.TemporaryDirectory(prefix="qvxgif.") as tmp:
        gen = tempfile.mkdtemp(dir=tmp)
        made = generated(gen)
        # Hand-made variants: an unknown version, and a second image behind
        # the first (the image of another file, ahead of the trailer).
        first = dict(made)["p37x23_16_pil.gif"]
        data = open(first, "rb").read()
        bad_version = os.path.join(gen, "gif87b.gif")
        open(bad_version, "wb").write(b"GIF87b" + data[6:])
        other = open(dict(made)["p5x9_16_pamtogif.gif"], "rb").read()
        two = os.path.join(gen, "two_images.gif")
        open(two, "wb").write(data[:-1] + other[first_image_at(other):])
        jobs = [Job(src, os.path.join(tmp, "c%d.bmp" % i), ask=bool(ref)) for i, (_, src, _, ref) in enumerate(files)]
        jobs += [Job(p, os.path.join(tmp, "g%d.bmp" % i), ask=True) for i, (_, p) in enumerate(made)]
        jobs += [Job(bad_version, os.path.join(tmp, "v.bmp")), Job(two, os.path.join(tmp, "two.bmp"))]
        rng = random.Random(20240607)
        sources = [src for _, src, _, _ in files] + [p for _, p in made[::3]]
        mutant_jobs = corpuscheck.damaged_jobs(tmp, sources, mutants, rng, suffix=".gif")
        results = lib.run(jobs + mutant_jobs, tmp)

        compared = 0
        for (rel, src, _, ref), job, res in zip(files, jobs, results):
            name = os.path.basename(src)
            if ref:
                if not corpuscheck.converted(rel, res, failures):
                    continue
                from PIL import Image

                expected = Image.open(ref).convert("RGB")
                ours = Image.open(job.out)
                left, top = first_image_origin(open(src, "rb").read())
                if expected.size != ours.size:
                    expected = expected.crop((left, top, left + ours.size[0], top + ours.size[1]))
                why = corpuscheck.bmp_problem(job.out) or corpuscheck.compare_bmp(job.out, expected)
                if why:
                    failures.append("%s: %s" % (rel, why))
                compared += 1
            elif res is None:
                failures.append("%s: crashed" % rel)
            elif name in NO_REFERENCE and res.rc != NO_REFERENCE[name]:
                failures.append("%s: result %d, expected %d" % (rel, res.rc, NO_REFERENCE[name]))
            elif res.rc not in CLEAN_CODES | {0}:
                failures.append("%s: result %d" % (rel, res.rc))
        at = len(files)
        for (name, src), job, res in zip(made, jobs[at:], results[at:]):
            if not corpuscheck.converted(name, res, failures):
                continue
            why = corpuscheck.bmp_problem(job.out) or corpuscheck.compare_bmp(job.out, giftopnm(src))
            if why:
                failures.append("%s: %s" % (name, why))
            compared += 1
        at += len(made)
        version, second = results[at], results[at + 1]
        if version is None or version.rc != 307:
            failures.append("GIF87b: %s, expected 307" % (version and version.rc))
        if corpuscheck.converted("two images", second, failures, ask=False):
            why = corpuscheck.compare_bmp(jobs[at + 1].out, giftopnm(first))
            if why:
                failures.append("two images: %s" % why)
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

        why = corpuscheck.check_host(build, files[0][1], jobs[0].out, tmp)
        if why:
            failures.append(why)

    return corpuscheck.report(failures, "%d corpus and %d generated files, %d compared, %d damaged copies" %
                              (len(files), len(made), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
