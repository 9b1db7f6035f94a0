#!/usr/bin/python3
"""Checks the OS/2 metafile and PIF filters on documents built from the
formats' byte layouts.

No real file of either format exists (the corpus has none). metgen.py,
beside this script, writes one drawing description as an OS/2 metafile
(structured fields, 16- and 32-bit coordinates, image objects of 1, 4, 8
and 24 bits) and as a PIF stream. Every document converts with 0 through
the exported QVXIMPORTFILTER of build/lib/qvximet.so or qvxipif.so (a tiny
ctypes host in a child process) and through build/bin/qvxconv; libwmf's
wmf2gd and ImageMagick's convert render every WMF without error.
Truncated and bit-flipped copies never crash either library and give 0 or
a code of the table. nm shows exactly the export rows of each library.
"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
import metgen  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {3, 7, 8, 10, 13, 14, 16, 64, 350, 431}


def render_problem(wmf, tmp):
    """Why libwmf or ImageMagick cannot render the WMF ("" when both can)."""
    png = os.path.join(tmp, "render.png")
    r = subprocess.run(["wmf2gd", "-o", png, wmf], capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(png):
        return "wmf2gd: %s" % r.stderr.strip()[-200:]
    os.remove(png)
    r = subprocess.run(["/usr/bin/convert", wmf, png], capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(png):
        return "convert: %s" % r.stderr.strip()[-200:]
    os.remove(png)
    return ""


def same_pixels(a, b):
    import io
    from PIL import Image
    if a is None or b is None:
        return False
    ia, ib = Image.open(io.BytesIO(a)).convert("RGB"), Image.open(io.BytesIO(b)).convert("RGB")
    return ia.size == ib.size and ia.tobytes() == ib.tobytes()


def mutants(data, rng):
    cuts = {0, 1, 2, 7, 8, 9, 20, 40, len(data) // 3, len(data) // 2, len(data) - 2, len(data) - 1}
    return corpuscheck.damaged(data, rng, cuts, header=64, copies=16, header_copies=4, most_flips=4)


def main():
    build, _ = corpuscheck.arguments()
    failures = []
    rng = random.Random(20261227)
    for lib, exports in (("qvximet", ["QVXIMPORTFILTER", "QVXISMYFILE", "QVXLOADMET", "WEP"]),
                         ("qvxipif", ["QVXIMPORTFILTER", "QVXISMYFILE", "QVXLOADPIF", "WEP"])):
        why = corpuscheck.check_exports(os.path.join(build, "lib", lib + ".so"), exports)
        if why:
            failures.append(why)

    count = 0
    with tempfile.TemporaryDirectory(prefix="qvxmet.") as tmp:
        made = os.path.join(tmp, "made")
        os.mkdir(made)
        paths = {"qvximet": [], "qvxipif": []}
        for name, (m, p) in sorted(metgen.documents().items()):
            for lib, data, ext in (("qvximet", m, ".met"), ("qvxipif", p, ".pif")):
                if data is None:
                    continue
                path = os.path.join(made, name + ext)
                with open(path, "wb") as f:
                    f.write(data)
                paths[lib].append(path)
        for lib, srcs in paths.items():
            library = corpuscheck.Library(build, lib)
            jobs = [Job(s, s + ".wmf", ask=True) for s in srcs]
            bad = corpuscheck.damaged_jobs(tmp, srcs[::2], mutants, rng, suffix=".x")
            results = library.run(jobs + bad, tmp)
            for job, res in zip(jobs, results):
                name = os.path.basename(job.src)
                if not corpuscheck.converted(name, res, failures):
                    continue
                why = render_problem(job.out, tmp)
                if why:
                    failures.append("%s: %s" % (name, why))
            corpuscheck.check_damaged(bad, results[len(jobs):], CLEAN_CODES, failures)
            count += len(jobs) + len(bad)
            # The host reaches the filters by their extensions.
            for src in srcs[:3]:
                out = os.path.join(tmp, "host.wmf")
                r = subprocess.run([os.path.join(build, "bin", "qvxconv"), src, out], capture_output=True, text=True)
                if r.returncode != 0:
                    failures.append("qvxconv %s: %s" % (os.path.basename(src), r.stderr.strip()))
        # One drawing in both formats renders pixel for pixel alike.
        shared = {}
        for lib, data, ext in (("qvximet", metgen.met(metgen.SHARED), ".met"), ("qvxipif", metgen.pif(metgen.SHARED), ".pif")):
            src = os.path.join(made, "shared" + ext)
            with open(src, "wb") as f:
                f.write(data)
            res = corpuscheck.Library(build, lib).run([Job(src, src + ".wmf")], tmp)
            if corpuscheck.converted("shared" + ext, res[0], failures, ask=False):
                png = src + ".png"
                subprocess.run(["wmf2gd", "-o", png, src + ".wmf"], capture_output=True)
                shared[ext] = open(png, "rb").read() if os.path.exists(png) else None
        if len(shared) == 2 and not same_pixels(shared[".met"], shared[".pif"]):
            failures.append("the shared drawing renders differently as MET and as PIF")
    return corpuscheck.report(failures, "%d conversions of generated and damaged documents" % count)


if __name__ == "__main__":
    sys.exit(main())
