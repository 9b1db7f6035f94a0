#!/usr/bin/python3
"""Checks the Microsoft Paint filter against Pillow's decoder.

Every MSP file in <corpus>/msp converts through the exported QVXIMPORTFILTER
of build/lib/qvximsp.so, called from a tiny ctypes host, and our BMP read
back by Pillow shows the pixels of the reference (x.ref.png, see
MANIFEST.tsv).

More inputs are made at run time and decoded by Pillow as well:
- version 1 ("DanM") files that Pillow writes, of random pictures in widths
  around the byte and stride edges, and large enough for the filter's file
  mode (1000 x 1000);
- version 2 ("LinS") files built here from the format's byte layout (no
  tool writes them, and no real one was found): literal and run items of
  random lengths, empty lines (map entry 0), in memory and in file mode.
Pixels are compared, so the bits past the width in a row's last byte (which
the BMP keeps from the file) do not count.

Truncated and bit-flipped copies of the files never crash the library and
get a code of the table. The conversions run in child processes
(tests/common/corpuscheck.py), so a crash or a sanitizer report names the
input.
"""
import os
import random
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {3, 4, 8, 9, 10, 13, 14, 16, 21, 36, 64, 311, 350}


# ---------------------------------------------------------------- MSP files

def msp_header(key, width, height):
    """A header as Pillow writes it, with the checksum that Pillow checks."""
    words = [0] * 16
    words[0], words[1] = struct.unpack("<2H", key)
    words[2], words[3] = width, height
    words[4] = words[5] = words[6] = words[7] = 1
    words[8], words[9] = width, height
    checksum = 0
    for w in words:
        checksum ^= w
    words[12] = checksum
    return struct.pack("<16H", *words)


def random_picture(rng, width, height):
    """A random 1-bit picture with white and black areas and noise."""
    from PIL import Image
    row_bytes = (width + 7) // 8
    data = bytearray()
    for _ in range(height):
        kind = rng.random()
        if kind < 0.15:
            data += b"\xff" * row_bytes
        elif kind < 0.3:
            data += b"\x00" * row_bytes
        else:
            for _ in range(row_bytes):
                data.append(rng.choice((0x00, 0xFF, rng.randrange(256))))
    return Image.frombytes("1", (width, height), bytes(data))


def encode_line(rng, row):
    """Items of a version 2 line that decode to the row's bytes exactly."""
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and row[i + run] == row[i] and run < 255:
            run += 1
        if run >= 3 or (run >= 1 and rng.random() < 0.2):
            out += bytes((0, run, row[i]))
            i += run
        else:
            n = min(len(row) - i, rng.randint(1, 255))
            out += bytes((n,)) + row[i:i + n]
            i += n
    return bytes(out)


def version2_file(rng, picture):
    """A "LinS" file of a picture: white lines get map entry 0."""
    width, height = picture.size
    row_bytes = (width + 7) // 8
    raw = picture.tobytes()
    lines = []
    for y in range(height):
        row = raw[y * row_bytes:(y + 1) * row_bytes]
        lines.append(b"" if row == b"\xff" * row_bytes and rng.random() < 0.8 else encode_line(rng, row))
    return (msp_header(b"LinS", width, height) + struct.pack("<%dH" % height, *(len(l) for l in lines)) +
            b"".join(lines))


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file. Half of the copies flip
    bits of the header and the start of the line map, which size and place
    everything."""
    cuts = {0, 1, 4, 8, 19, 20, 25, 31, 32, 33, 40, len(data) // 3, len(data) // 2, len(data) - 1}
    return corpuscheck.damaged(data, rng, cuts, header=64)


def main():
    from PIL import Image
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvximsp")
    failures = []
    files = corpuscheck.corpus_names(corpus, "msp", ".msp", "MSP files", failures)
    rng = random.Random(20240611)

    with tempfile.TemporaryDirectory(prefix="qvxmsp.") as tmp:
        # Checks: (name, input, expected picture or None for a clean failure).
        checks = []
        for rel, src, row, ref in corpuscheck.corpus_files(corpus, "msp", files, failures):
            if row is not None:
                checks.append((rel, src, Image.open(ref) if ref else None))

        gen = os.path.join(tmp, "gen")
        os.mkdir(gen)
        sizes = [(1, 1), (7, 3), (8, 8), (9, 5), (31, 4), (32, 7), (33, 10), (100, 10), (640, 480), (800, 600),
                 (1000, 1000), (2000, 40)]
        sizes += [(rng.randint(1, 300), rng.randint(1, 60)) for _ in range(20)]
        for i, (w, h) in enumerate(sizes):
            picture = random_picture(rng, w, h)
            v1 = os.path.join(gen, "pillow%02d_%dx%d.msp" % (i, w, h))
            picture.save(v1, format="MSP")
            checks.append((os.path.basename(v1), v1, Image.open(v1)))
            v2 = os.path.join(gen, "lins%02d_%dx%d.msp" % (i, w, h))
            with open(v2, "wb") as f:
                f.write(version2_file(rng, picture))
            checks.append((os.path.basename(v2), v2, Image.open(v2)))

        jobs = [Job(src, os.path.join(tmp, "out%03d.bmp" % i), ask=True) for i, (_, src, _) in enumerate(checks)]
        small = [c for c in checks[len(files):] if os.path.getsize(c[1]) < 200000]
        sources = [src for _, src, _ in checks[:len(files)] + rng.sample(small, 16)]
        mutant_jobs = corpuscheck.damaged_jobs(tmp, sources, mutants, rng, suffix=".msp")

        results = lib.run(jobs + mutant_jobs, tmp)
        compared = 0
        for (name, src, expected), job, res in zip(checks, jobs, results):
            if expected is None:
                if res is None:
                    failures.append("%s: crashed" % name)
                elif res.rc not in CLEAN_CODES:
                    failures.append("%s: result %d, expected a clean failure (no reader decodes it)" % (name, res.rc))
                continue
            if not corpuscheck.converted(name, res, failures):
                continue
            why = corpuscheck.compare_bmp(job.out, expected, mode="L", min_size=62)
            if why:
                failures.append("%s: %s" % (name, why))
            compared += 1
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

    return corpuscheck.report(failures, "%d inputs (%d corpus files), %d compared with Pillow's decoding, "
                              "%d damaged copies" % (len(checks), len(files), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
