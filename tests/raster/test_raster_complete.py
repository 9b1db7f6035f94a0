#!/usr/bin/python3
"""A result of 0 promises a complete BMP, for every raster filter.

Each input of each raster filter is cut at many lengths (inside the header,
inside the palette or colour map, inside a run-length item, and at fixed
shares of its length) and every copy is converted through the exported
QVXIMPORTFILTER of build/lib/qvxi<short>.so. Whenever a conversion answers
0, the output must be a whole BMP: "BM", as long as bfSize says, and
bfSize = bfOffBits + stride x |height|; and Pillow must load all of it.
Other results are not looked at here (each filter's own checks hold its
codes).

The table SOURCES says where a filter's inputs come from: "corpus" (every
file of <corpus>/<short>/ except the references), or a function that makes
them. A raster filter joins with one line. A filter library in build/lib
that the table does not name but that has a corpus folder joins by itself
when its intact corpus files convert to BMPs.
"""
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, os.path.join(HERE, "..", "pct"))
sys.path.insert(0, os.path.join(HERE, "..", "halo"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

# Outputs larger than this are checked by their lengths only (Pillow would
# take seconds for each).
PILLOW_LIMIT = 64 << 20


def pictor_inputs():
    import pictor_gen
    return [(name + ".pic", data) for name, data, _, _, _ in pictor_gen.fixtures()]


def halo_inputs():
    import halogen
    out = []
    for (card, mode), (w, h) in sorted(halogen.MODES.items()):
        planes = halogen.pattern_planes(w, h)
        out.append(("pattern_%d_%d.cut" % (card, mode), halogen.encode(planes, card, mode)))
        out.append(("literal_%d_%d.cut" % (card, mode), halogen.encode(planes, card, mode, runs=False)))
    return out


def generic_cuts(data):
    return set()


def seed_inputs(short):
    """The generated files that seed the filter's fuzz target (fuzz/seeds/<short>/),
    for the formats without real files."""
    folder = os.path.join(HERE, "..", "..", "fuzz", "seeds", short)
    names = sorted(f for f in os.listdir(folder) if os.path.isfile(os.path.join(folder, f)))
    return [(f, open(os.path.join(folder, f), "rb").read()) for f in names]


# ---------------------------------------------------------------- cuts inside the structure

def tga_cuts(data):
    """The image ID, the colour map (its middle: a palette cut) and the first
    packets."""
    if len(data) < 18:
        return set()
    idlen, cmaptype, cmaplen, cmapentry = data[0], data[1], struct.unpack_from("<H", data, 5)[0], data[7]
    start = 18 + idlen
    cuts = {start, start + 1, start + 2, start + 3}
    if cmaptype:
        size = cmaplen * ((cmapentry + 7) // 8)
        cuts |= {start + size // 2, start + size - 1, start + size}
        start += size
    return cuts | {start + k for k in range(1, 9)}


def pcx_cuts(data):
    """Behind the header, the first run items, and inside the 256-colour
    palette behind the image."""
    cuts = {127, 128, 129, 130, 131}
    if len(data) > 128 + 769:
        cuts |= {len(data) - 769, len(data) - 768, len(data) - 400}
    return cuts


def img_cuts(data):
    if len(data) < 4:
        return set()
    header = 2 * struct.unpack_from(">H", data, 2)[0]
    return {header - 1, header, header + 1, header + 2, header + 3}


def mac_cuts(data):
    # The 512-byte MacPaint header, behind a 128-byte MacBinary header or not.
    return {k + d for k in (512, 640) for d in (-1, 0, 1, 2, 3)}


def msp_cuts(data):
    # The 32-byte header, then (version 2) the row table.
    return {31, 32, 33, 34, 35}


def pictor_cuts(data):
    # The 17-byte header, then the palette its last word sizes.
    if len(data) < 17:
        return set()
    palette = struct.unpack_from("<H", data, 15)[0]
    return {16, 17, 18, 17 + palette // 2, 17 + palette, 17 + palette + 1, 17 + palette + 2}


def halo_cuts(data):
    # The 12-byte header in the first 512-byte block, the next block.
    return {11, 12, 13, 14, 511, 512, 513}


# short name of the filter -> (its inputs, cuts inside their structure)
SOURCES = {
    "tga": ("corpus", tga_cuts),
    "pcx": ("corpus", pcx_cuts),
    "img": ("corpus", img_cuts),
    "mac": ("corpus", mac_cuts),
    "msp": ("corpus", msp_cuts),
    "pct": (pictor_inputs, pictor_cuts),
    "halo": (halo_inputs, halo_cuts),
    "gx2": (lambda: seed_inputs("gx2"), generic_cuts),
    "gx1": (lambda: seed_inputs("gx1"), generic_cuts),
    "clp": (lambda: seed_inputs("clp"), generic_cuts),
    "stor": (lambda: seed_inputs("stor"), generic_cuts),
    "wpb": (lambda: seed_inputs("wpb"), generic_cuts),
}


def cut_lengths(data, structure_cuts):
    """Lengths to cut a file at: the header's first bytes, the structure's
    places, a few consecutive lengths in the middle (one of them inside a
    run-length item), and 10 to 99 % of the file."""
    n = len(data)
    cuts = {1, 2, 4, 8, 16, 17, 18, 19, 20, 24, 32, 33, 64, 100}
    cuts |= structure_cuts(data)
    cuts |= {n // 2 + k for k in range(6)}
    cuts |= {n * k // 100 for k in (10, 30, 50, 60, 75, 90, 99)}
    cuts |= {n - 1, n - 2, n - 3}
    return sorted(c for c in cuts if 0 < c < n)


def corpus_inputs(corpus, short):
    folder = os.path.join(corpus, short)
    names = sorted(f for f in os.listdir(folder) if ".ref" not in f and os.path.isfile(os.path.join(folder, f)))
    return [(f, open(os.path.join(folder, f), "rb").read()) for f in names]


def table(build, corpus):
    """(short, library name, inputs as (name, bytes), structure cuts, whether the
    filter joined by itself) for every raster filter to check."""
    rows = []
    for short, (source, cuts) in SOURCES.items():
        inputs = corpus_inputs(corpus, short) if source == "corpus" else source()
        rows.append((short, "qvxi" + short, inputs, cuts, False))
    libdir = os.path.join(build, "lib")
    for lib in sorted(os.listdir(libdir)):
        if not (lib.startswith("qvxi") and lib.endswith(".so")):
            continue
        short = lib[4:-3]
        if short in SOURCES or not os.path.isdir(os.path.join(corpus, short)):
            continue
        rows.append((short, lib[:-3], corpus_inputs(corpus, short), generic_cuts, True))
    return rows


# ---------------------------------------------------------------- the check

def bmp_problem(path):
    """What is wrong with a BMP a conversion answered 0 for; "" when nothing."""
    from PIL import Image

    data = open(path, "rb").read(64)
    size = os.path.getsize(path)
    if len(data) < 30 or data[:2] != b"BM":
        return "not a BMP (%d bytes)" % size
    bf_size, off_bits = struct.unpack_from("<I4xI", data, 2)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    stride = (abs(width) * bits + 31) // 32 * 4
    want = off_bits + stride * abs(height)
    if size != bf_size or size != want:
        return "%d bytes; bfSize %d, bfOffBits + stride x |height| %d" % (size, bf_size, want)
    if size > PILLOW_LIMIT:
        return ""
    try:
        with Image.open(path) as im:
            im.load()
    except Exception as e:  # Pillow's errors have no common base
        return "Pillow: %s" % e
    return ""


def is_raster(lib, inputs, tmp):
    """Whether the intact inputs that convert become BMPs (and one does)."""
    jobs = [Job(os.path.join(tmp, "probe%d" % i), os.path.join(tmp, "probe%d.out" % i)) for i in range(len(inputs))]
    for job, (_, data) in zip(jobs, inputs):
        with open(job.src, "wb") as f:
            f.write(data)
    results = lib.run(jobs, tmp)
    outputs = [open(j.out, "rb").read(2) for j, r in zip(jobs, results) if r is not None and r.rc == 0]
    for j in jobs:
        for p in (j.src, j.out):
            if os.path.exists(p):
                os.remove(p)
    return bool(outputs) and all(o == b"BM" for o in outputs)


def main():
    build, corpus = corpuscheck.arguments()
    failures = []
    summary = []
    for short, libname, inputs, cuts, discovered in table(build, corpus):
        lib = corpuscheck.Library(build, libname)
        if not os.path.exists(lib.path):
            failures.append("%s: no %s" % (short, lib.path))
            continue
        if not inputs:
            failures.append("%s: no inputs" % short)
            continue
        with tempfile.TemporaryDirectory(prefix="qvxraster.") as tmp:
            if discovered and not is_raster(lib, inputs, tmp):
                continue
            copies = zeros = 0
            for name, data in inputs:
                jobs = []
                for n in cut_lengths(data, cuts):
                    src = os.path.join(tmp, "%s.cut%d" % (name, n))
                    with open(src, "wb") as f:
                        f.write(data[:n])
                    jobs.append(Job(src, src + ".bmp"))
                for job, res in zip(jobs, lib.run(jobs, tmp)):
                    tag = "%s/%s" % (short, os.path.basename(job.src))
                    if res is None:
                        failures.append("%s: crashed" % tag)
                    elif res.rc == 0:
                        zeros += 1
                        why = bmp_problem(job.out)
                        if why:
                            failures.append("%s: result 0, %s" % (tag, why))
                    for p in (job.src, job.out):
                        if os.path.exists(p):
                            os.remove(p)
                copies += len(jobs)
            summary.append("%s %d files, %d cut copies, %d answered 0" % (short, len(inputs), copies, zeros))
    for line in summary:
        print(line)
    return corpuscheck.report(failures, "%d raster filters" % len(summary))


if __name__ == "__main__":
    sys.exit(main())
