#!/usr/bin/python3
"""Checks the Targa filter on the real files of the corpus.

Every Targa file in <corpus>/tga converts through the exported
QVXIMPORTFILTER of build/lib/qvxitga.so, called from a tiny ctypes host.
Where an independent reader decoded the file (x.ref.png, see MANIFEST.tsv),
our BMP read back by Pillow equals the reference in RGB (the BMP has no
alpha; 5-5-5 colours may differ by up to 7 per channel). Where no reader
could, the filter fails with a clean result code. Truncated and bit-flipped
copies of every file never crash the library and get a code of the table.

The conversions run in child processes (tests/common/corpuscheck.py), so a
crash or a sanitizer report names the input instead of ending the check.
"""
import os
import random
import struct
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {3, 4, 8, 10, 13, 14, 21, 64, 350}


def tga_header(data):
    if len(data) < 18:
        return None
    f = struct.unpack("<BBBHHBHHHHBB", data[:18])
    keys = ("idlen", "cmaptype", "type", "cmapfirst", "cmaplen", "cmapentry", "x", "y", "width", "height",
            "depth", "descriptor")
    return dict(zip(keys, f))


def tolerance(h):
    # 5-bit channels: Pillow scales them by 255/31, the filter by 8.
    if h["type"] in (2, 10) and h["depth"] in (15, 16):
        return 7
    if h["type"] in (1, 9) and h["cmaptype"] == 1 and h["cmapentry"] in (15, 16):
        return 7
    return 0


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file: cuts around the header,
    the image ID and the colour map."""
    h = tga_header(data)
    cuts = {0, 1, 17, 18, 19, 20, len(data) // 3, len(data) // 2, len(data) - 1, len(data) - 27}
    if h:
        start = 18 + h["idlen"]
        cuts |= {start, start + 1}
        if h["cmaptype"]:
            start += h["cmaplen"] * ((h["cmapentry"] + 7) // 8)
            cuts |= {start - 1, start, start + 1, start + 5}
    return corpuscheck.damaged(data, rng, cuts, header=18)


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxitga")
    failures = []
    names = corpuscheck.corpus_names(corpus, "tga", ".tga", "Targa files", failures)
    files = corpuscheck.corpus_files(corpus, "tga", names, failures)

    with tempfile.TemporaryDirectory(prefix="qvxtga.") as tmp:
        # Files a reader decoded are also asked about with QVXISMYFILE.
        jobs = [Job(src, os.path.join(tmp, os.path.basename(src) + ".bmp"), ask=bool(ref))
                for _, src, _, ref in files]
        rng = random.Random(20240601)
        mutant_jobs = corpuscheck.damaged_jobs(tmp, [src for _, src, _, _ in files], mutants, rng, suffix=".tga")

        results = lib.run(jobs + mutant_jobs, tmp)
        checked = 0
        for (rel, src, row, ref), job, res in zip(files, jobs, results):
            fuzz = "fuzz" in (row or {}).get("notes", "")
            if res is None:
                failures.append("%s: crashed" % rel)
                continue
            if ref:
                # A reader decoded it: it converts and shows the same picture.
                # Files from other projects' fuzzing may also fail cleanly.
                if fuzz and res.rc in CLEAN_CODES:
                    continue
                if not corpuscheck.converted(rel, res, failures):
                    continue
                h = tga_header(open(src, "rb").read())
                why = corpuscheck.compare_bmp(job.out, ref, tol=tolerance(h), partial_ok=fuzz)
                if why:
                    failures.append("%s: %s" % (rel, why))
                checked += 1
            elif res.rc not in CLEAN_CODES:
                failures.append("%s: result %d, expected a clean failure (no reader decoded it)" % (rel, res.rc))
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

    return corpuscheck.report(failures, "%d corpus files, %d compared with their reference, %d damaged copies" %
                              (len(files), checked, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
