#!/usr/bin/python3
"""Checks the EPS filter on the real files of the corpus.

Preview copy (bit 3 of dwOption): every DOS EPS file in <corpus>/eps gives
exactly the preview section that deark extracted (x.ref-preview.tif or
.wmf) and names it in `ext`; a DOS EPS file with both previews gives the
TIFF; a plain EPS file gives 321 with `ext` unchanged, a 10-byte input 350,
an empty one 16. The qvxconv host picks the filter by content and copies
the same bytes with --option 8.

Conversion: every file, and truncated and bit-flipped copies of each, ends
within the time cap with a code of the table; a result of 0 is a placeable
metafile whose header agrees with its size. A generated EPS of the
operators that do not draw converts to the 364-byte empty picture. The
library exports exactly its four names.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {7, 8, 9, 13, 16, 36, 64, 321, 350, 353, 354, 420, 980}
EXPORTS = ["WEP", "QVXIMPORTFILTER", "QVXLOADEPS", "QVXISMYFILE"]
CORE = (b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
        b"/x 5 def x 3 add pop [1 2 3] aload pop pop pop pop 1 1 10 {pop} for\n"
        b"/d 10 dict def d begin /k (v) def end 16#10 2 idiv 3 mul pop\n"
        b"(abc) (ab) anchorsearch pop pop pop 1 2 3 3 array astore pop count pop clear showpage\n")


def dos_eps(ps, wmf, tif):
    head = bytearray(30)
    head[0:4] = b"\xc5\xd0\xd3\xc6"
    at = 30
    struct.pack_into("<II", head, 4, at, len(ps))
    at += len(ps)
    struct.pack_into("<II", head, 12, at if wmf else 0, len(wmf))
    at += len(wmf)
    struct.pack_into("<II", head, 20, at if tif else 0, len(tif))
    return bytes(head) + ps + wmf + tif


def section(data, which):
    """The (offset, length) of a DOS EPS section: 4 PostScript, 12 WMF, 20 TIFF."""
    return struct.unpack_from("<II", data, which)


def wmf_frame_problem(data):
    """What is wrong with the frame of a placeable WMF: its key, its
    checksum and the file size its header gives ("" when they hold)."""
    if len(data) < 40 or data[:4] != b"\xd7\xcd\xc6\x9a":
        return "not a placeable metafile"
    words = struct.unpack_from("<10H", data, 0)
    check = 0
    for w in words:
        check ^= w
    if check != struct.unpack_from("<H", data, 20)[0]:
        return "placeable header checksum"
    size_words = struct.unpack_from("<I", data, 22 + 6)[0]
    if size_words * 2 != len(data) - 22:
        return "metafile of %d bytes, header says %d" % (len(data) - 22, size_words * 2)
    return ""


def mutants(data, rng):
    cuts = {0, 1, 10, 19, 20, 29, 30, 31, len(data) // 3, len(data) // 2, len(data) - 1}
    return corpuscheck.damaged(data, rng, cuts, header=64, copies=8, header_copies=4)


def main():
    build, corpus = corpuscheck.arguments()
    failures = []
    lib = corpuscheck.Library(build, "qvxieps", count_temp=True)
    problem = corpuscheck.check_exports(lib.path, EXPORTS)
    if problem:
        failures.append(problem)
    names = corpuscheck.corpus_names(corpus, "eps", ".eps", "EPS files", failures)
    files = corpuscheck.corpus_files(corpus, "eps", names, failures)
    rng = random.Random(12)
    with tempfile.TemporaryDirectory() as tmp:
        # ---------------------------------------------------------- preview copies
        previews = []
        jobs = []
        for rel, path, row, _ in files:
            refs = [path + ".ref-preview.tif", path + ".ref-preview.wmf"]
            ref = next((r for r in refs if os.path.exists(r)), "")
            out = os.path.join(tmp, os.path.basename(path) + ".preview")
            jobs.append(Job(path, out, option=8))
            previews.append((rel, path, ref, out))
        tif = next(p for _, p, r, _ in previews if r.endswith(".tif"))
        wmf = next(p for _, p, r, _ in previews if r.endswith(".wmf"))
        tif_data, wmf_data = open(tif, "rb").read(), open(wmf, "rb").read()
        t_off, t_len = section(tif_data, 20)
        w_off, w_len = section(wmf_data, 12)
        p_off, p_len = section(tif_data, 4)
        both = os.path.join(tmp, "both.eps")
        with open(both, "wb") as f:
            f.write(dos_eps(tif_data[p_off:p_off + p_len], wmf_data[w_off:w_off + w_len],
                            tif_data[t_off:t_off + t_len]))
        special = [(both, 0, "TIF"), (os.path.join(tmp, "ten.eps"), 350, "-"), (os.path.join(tmp, "empty.eps"), 16, "-")]
        with open(special[1][0], "wb") as f:
            f.write(b"%!PS-Adobe")
        open(special[2][0], "wb").close()
        for src, _, _ in special:
            jobs.append(Job(src, src + ".out", option=8))
        run1 = os.path.join(tmp, "previews")
        os.mkdir(run1)
        results = lib.run(jobs, run1)
        dos_count = 0
        for (rel, path, ref, out), res in zip(previews, results):
            if res is None:
                failures.append("%s: preview crashed" % rel)
                continue
            if ref:
                dos_count += 1
                want_ext = "TIF" if ref.endswith(".tif") else "WMF"
                if res.rc != 0 or res.ext != want_ext:
                    failures.append("%s: preview result %d ext %s" % (rel, res.rc, res.ext))
                elif open(out, "rb").read() != open(ref, "rb").read():
                    failures.append("%s: preview differs from %s" % (rel, os.path.basename(ref)))
            elif res.rc not in (321, 350) or res.ext != "-":
                # Plain files: 321; files whose header the test refuses: 350.
                failures.append("%s: preview of a plain EPS gave %d ext %s" % (rel, res.rc, res.ext))
            if res.left:
                failures.append("%s: files left behind" % rel)
        if dos_count < 10:
            failures.append("only %d DOS EPS files with a reference" % dos_count)
        for (src, rc, ext), res in zip(special, results[len(previews):]):
            if res is None or res.rc != rc or res.ext != ext:
                failures.append("%s: %s, expected %d %s" % (os.path.basename(src), res, rc, ext))
        both_out = open(both + ".out", "rb").read() if os.path.exists(both + ".out") else b""
        if both_out != tif_data[t_off:t_off + t_len]:
            failures.append("both previews: not the TIFF section")

        # The host chooses the filter by content and copies the same bytes.
        host = os.path.join(build, "bin", "qvxconv")
        _, path, ref, out = next(p for p in previews if p[2])
        proc = subprocess.run([host, "--option", "8", path, os.path.join(tmp, "host.out")], capture_output=True)
        if proc.returncode != 0 or open(os.path.join(tmp, "host.out"), "rb").read() != open(ref, "rb").read():
            failures.append("qvxconv --option 8 %s: status %d" % (path, proc.returncode))

        # ---------------------------------------------------------- conversions
        core = os.path.join(tmp, "core.eps")
        with open(core, "wb") as f:
            f.write(CORE)
        jobs = [Job(core, core + ".wmf", ask=True)]
        jobs += [Job(path, os.path.join(tmp, os.path.basename(path) + ".wmf")) for _, path, _, _ in files]
        jobs += corpuscheck.damaged_jobs(tmp, [path for _, path, _, _ in files], mutants, rng, suffix=".eps")
        start = time.time()
        run2 = os.path.join(tmp, "conversions")
        os.mkdir(run2)
        results = lib.run(jobs, run2)
        elapsed = time.time() - start
        empty = open(core + ".wmf", "rb").read() if os.path.exists(core + ".wmf") else b""
        if len(empty) != 364:
            failures.append("core.eps: a picture of %d bytes" % len(empty))
        for job, res in zip(jobs, results):
            name = os.path.basename(job.src)
            if res is None:
                failures.append("%s: crashed" % name)
                continue
            if res.left:
                failures.append("%s: files left behind" % name)
            if res.rc == 0 and not job.discard:
                problem = wmf_frame_problem(open(job.out, "rb").read())
                if problem:
                    failures.append("%s: %s" % (name, problem))
            elif res.rc != 0 and res.rc not in CLEAN_CODES:
                failures.append("%s: result %d" % (name, res.rc))
        if results and results[0] is not None and (results[0].rc != 0 or not results[0].mine):
            failures.append("core.eps: result %s" % (results[0],))
        if elapsed > 10 * len(jobs):
            failures.append("conversions took %.1f s" % elapsed)
    return corpuscheck.report(failures, "eps: %d files" % len(files))


if __name__ == "__main__":
    sys.exit(main())
