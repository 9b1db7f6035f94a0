#!/usr/bin/python3
"""Checks the PICTOR filter end to end on generated files and on any real
files of the corpus.

No tool writes PICTOR files and the corpus has none, so pictor_gen.py builds
them from the format's byte layout, one or more for every video mode, and
says what each one shows. Every file converts through the exported
QVXIMPORTFILTER of build/lib/qvxipct.so, called from a tiny ctypes host; our
BMP read back by Pillow equals the expected picture exactly, and QVXISMYFILE
says yes. One file also goes through the qvxconv host with detection by
content. Real files in <corpus>/pct, if there ever are some, are compared with
their reference (x.ref.png, see MANIFEST.tsv).

Truncated and bit-flipped copies of every file never crash the library and
get a code of the table. The conversions run in child processes
(tests/common/corpuscheck.py), so a crash or a sanitizer report names the
input instead of ending the check.
"""
import os
import random
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
import pictor_gen  # noqa: E402
from corpuscheck import Job  # noqa: E402

# What a damaged file may give besides 0: a read failure, an empty file, a
# corrupt block, no memory, a short palette, not PICTOR.
CLEAN_CODES = {8, 16, 36, 64, 311, 350}


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file: cuts around the header, the
    block count and the first block header. Half of the copies flip bits of
    the header, the palette size, the block count and the first block
    header, which size everything."""
    cuts = {0, 1, 16, 17, 19, 20, 21, len(data) // 3, len(data) // 2, len(data) - 1}
    if len(data) >= 17:
        pal = struct.unpack_from("<H", data, 15)[0]
        count_at = 17 + pal
        cuts |= {count_at - 1, count_at, count_at + 1, count_at + 2, count_at + 4, count_at + 6, count_at + 7,
                 count_at + 8}
    return corpuscheck.damaged(data, rng, cuts, header=32)


def main():
    from PIL import Image
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxipct")
    pct_dir = os.path.join(corpus, "pct")
    real = sorted(f for f in os.listdir(pct_dir) if not f.endswith(".png")) if os.path.isdir(pct_dir) else []
    failures = []

    with tempfile.TemporaryDirectory(prefix="qvxpct.") as tmp:
        # What each job shows: (name, the expected picture, the path of a
        # reference, or None when there is none).
        jobs, expected = [], []
        gen_dir = os.path.join(tmp, "generated")
        os.mkdir(gen_dir)
        for name, data, w, h, want in pictor_gen.fixtures():
            src = os.path.join(gen_dir, name + ".pic")
            with open(src, "wb") as f:
                f.write(data)
            jobs.append(Job(src, os.path.join(tmp, name + ".bmp"), ask=True))
            expected.append(("generated " + name, Image.frombytes("RGB", (w, h), want)))
        for rel, src, _, ref in corpuscheck.corpus_files(corpus, "pct", real, failures, optional_manifest=True):
            jobs.append(Job(src, os.path.join(tmp, os.path.basename(src) + ".bmp"), ask=True))
            expected.append((rel, ref or None))

        rng = random.Random(20240611)
        mutant_jobs = corpuscheck.damaged_jobs(tmp, [job.src for job in jobs], mutants, rng, ask=True)

        results = lib.run(jobs + mutant_jobs, tmp)
        checked = 0
        for (what, picture), job, res in zip(expected, jobs, results):
            if not corpuscheck.converted(what, res, failures):
                continue
            why = corpuscheck.compare_bmp(job.out, picture) if picture is not None else ""
            if why:
                failures.append("%s: %s" % (what, why))
            checked += 1
        if jobs and results[0] is not None and results[0].rc == 0:
            why = corpuscheck.check_host(build, jobs[0].src, jobs[0].out, tmp)
            if why:
                failures.append("host: %s" % why)
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

    return corpuscheck.report(failures, "%d files (%d real), %d checked, %d damaged copies" %
                              (len(jobs), len(real), checked, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
