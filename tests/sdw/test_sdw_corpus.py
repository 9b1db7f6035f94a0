#!/usr/bin/python3
"""Checks the Ami Pro drawing filter end to end on generated drawings.

No real SDW file exists and no tool here reads one, so the drawings of
sdwgen.py (built from the format's byte layout) are the inputs:
- every one converts with 0 through the exported QVXIMPORTFILTER (in a child
  process, tests/common/corpuscheck.py), QVXISMYFILE says yes to it, and
  qvxconv gives the same bytes, finding the filter by content and with
  --filter sdw;
- in one loaded library, QVXLOADSDW followed by QVXSAVEWMF twice gives the
  bytes of the one-call conversion both times, drawing after drawing;
- QVXISMYFILE says no to every file of the corpus, and to memory-file
  descriptors, which QVXIMPORTFILTER refuses with 10 (input) and 14
  (output);
- truncated and bit-flipped copies of every drawing get a code of the table.
The records and renderings of the same drawings are checked by the C++ tests.
"""
import ctypes
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402
import sdwgen  # noqa: E402

CLEAN_CODES = {4, 8, 13, 14, 16, 64, 300, 350, 420}
EXPORTS = ["WEP", "QVXIMPORTFILTER", "QVXLOADSDW", "QVXSAVEWMF", "QVXISMYFILE"]


class MemFileDesc(ctypes.Structure):
    # The descriptor of include/qvxfilter.h: a 0 and 'm' where a name is
    # expected, then the block.
    _fields_ = [("marker", ctypes.c_char), ("kind", ctypes.c_char), ("reserved", ctypes.c_uint16),
                ("data", ctypes.c_void_p), ("size", ctypes.c_uint32), ("fFree", ctypes.c_uint16)]


def two_call_checks(lib_path, drawings, expected, tmp, failures):
    lib = ctypes.CDLL(lib_path)
    load = lib.QVXLOADSDW
    load.restype = ctypes.c_short
    load.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_void_p]
    save = lib.QVXSAVEWMF
    save.restype = ctypes.c_short
    save.argtypes = [ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p]
    for name, src in drawings:
        d = ctypes.c_void_p()
        rc = load(src.encode(), ctypes.byref(d), None)
        if rc != 0 or not d:
            failures.append("%s: QVXLOADSDW gave %d" % (name, rc))
            continue
        for k in range(2):
            out = os.path.join(tmp, "%s.save%d.wmf" % (name, k))
            rc = save(out.encode(), d, None)
            if rc != 0:
                failures.append("%s: QVXSAVEWMF %d gave %d" % (name, k + 1, rc))
            elif open(out, "rb").read() != expected[name]:
                failures.append("%s: QVXSAVEWMF %d wrote other bytes than the one-call conversion" % (name, k + 1))
    # Memory files: the descriptors are refused, and are no file of ours.
    desc = MemFileDesc(b"\0", b"m", 0, None, 0, 0)
    ptr = ctypes.cast(ctypes.byref(desc), ctypes.c_char_p)
    imp = lib.QVXIMPORTFILTER
    imp.restype = ctypes.c_short
    imp.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]
    ismy = lib.QVXISMYFILE
    ismy.restype = ctypes.c_short
    ismy.argtypes = [ctypes.c_char_p]
    src = drawings[0][1].encode()
    if imp(ptr, os.path.join(tmp, "m.wmf").encode(), None) != 10:
        failures.append("a memory-file input is not refused with 10")
    if imp(src, ptr, None) != 14:
        failures.append("a memory-file output is not refused with 14")
    if ismy(ptr) != 0:
        failures.append("QVXISMYFILE claims a memory-file descriptor")
    lib.WEP(0)


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxisdw")
    failures = []
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)
    rng = random.Random(1618)
    host = os.path.join(build, "bin", "qvxconv")
    with tempfile.TemporaryDirectory() as tmp:
        gen = os.path.join(tmp, "gen")
        sdwgen.main(gen)
        drawings = sorted((n[:-4], os.path.join(gen, n)) for n in os.listdir(gen) if n.endswith(".sdw"))
        jobs = [Job(src, os.path.join(tmp, name + ".wmf"), ask=True) for name, src in drawings]
        others = []
        for fmt in sorted(os.listdir(corpus)):
            folder = os.path.join(corpus, fmt)
            if os.path.isdir(folder):
                others += [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if ".ref" not in f]
        other_jobs = [Job(p, os.path.join(tmp, "other.wmf"), ask=True, discard=True) for p in others]
        mutant_jobs = corpuscheck.damaged_jobs(
            tmp, [src for _, src in drawings],
            lambda data, r: corpuscheck.damaged(data, r, list(range(0, len(data), max(1, len(data) // 40))), 64),
            rng, suffix=".sdw")
        results = lib.run(jobs + other_jobs + mutant_jobs, tmp)

        expected = {}
        for (name, src), job, res in zip(drawings, jobs, results):
            if not corpuscheck.converted(name, res, failures):
                continue
            expected[name] = open(job.out, "rb").read()
            for args in ([], ["--filter", "sdw"]):
                out = os.path.join(tmp, "host.wmf")
                proc = subprocess.run([host] + args + [src, out], capture_output=True, text=True, timeout=120)
                if proc.returncode != 0:
                    failures.append("qvxconv %s %s: %s" % (" ".join(args), name, proc.stderr.strip()))
                elif open(out, "rb").read() != expected[name]:
                    failures.append("qvxconv %s %s: other bytes than the library's" % (" ".join(args), name))
        for path, res in zip(others, results[len(jobs):len(jobs) + len(other_jobs)]):
            if res is None or res.mine != 0 or res.rc not in CLEAN_CODES:
                failures.append("%s: %s" % (path, "crashed" if res is None else
                                            "QVXISMYFILE %d, result %d" % (res.mine, res.rc)))
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs) + len(other_jobs):], CLEAN_CODES, failures)
        two_call_checks(lib.path, [(n, s) for n, s in drawings if n in expected], expected, tmp, failures)
    return corpuscheck.report(failures, "%d drawings, %d other files, %d damaged copies" %
                              (len(drawings), len(others), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
