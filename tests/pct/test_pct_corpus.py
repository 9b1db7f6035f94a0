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
get a code of the table. The conversions run in a child process (the same
script with --worker), so a crash or a sanitizer report names the input
instead of ending the check.
"""
import argparse
import csv
import ctypes
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pictor_gen  # noqa: E402

# What a damaged file may give besides 0: a read failure, an empty file, a
# corrupt block, no memory, a short palette, not PICTOR.
CLEAN_CODES = {8, 16, 36, 64, 311, 350}


# ---------------------------------------------------------------- worker

def worker(lib_path, jobs_path, results_path):
    """Runs the jobs (one 'kind<TAB>input<TAB>output' a line), writing one
    result a line as soon as it is known."""
    lib = ctypes.CDLL(lib_path)
    import_filter = lib.QVXIMPORTFILTER
    import_filter.restype = ctypes.c_short
    import_filter.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]
    is_my_file = lib.QVXISMYFILE
    is_my_file.restype = ctypes.c_short
    is_my_file.argtypes = [ctypes.c_char_p]
    with open(jobs_path, encoding="utf-8") as jobs, open(results_path, "a", encoding="utf-8") as results:
        for line in jobs:
            kind, src, dst = line.rstrip("\n").split("\t")
            option = ctypes.create_string_buffer(448)  # a zeroed FILTEROPTION: no progress callback
            rc = import_filter(src.encode(), dst.encode(), option)
            mine = is_my_file(src.encode())
            if kind == "mutant" and os.path.exists(dst):
                os.remove(dst)
            results.write("%d %d\n" % (rc, mine))
            results.flush()
    return 0


def sanitizer_env(build):
    """The environment a child needs to load a sanitizer build of the library."""
    env = dict(os.environ)
    cache = os.path.join(build, "CMakeCache.txt")
    sanitize, compiler = False, "c++"
    if os.path.exists(cache):
        with open(cache, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("QVX_SANITIZE:") and line.strip().endswith("=ON"):
                    sanitize = True
                elif line.startswith("CMAKE_CXX_COMPILER:"):
                    compiler = line.split("=", 1)[1].strip()
    if sanitize:
        asan = subprocess.run([compiler, "-print-file-name=libasan.so"], capture_output=True, text=True).stdout.strip()
        env["LD_PRELOAD"] = asan
        # The Python host itself is not leak-free; the C++ tests check leaks.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
    return env


def run_jobs(lib_path, jobs, env, tmp):
    """Runs the jobs in children; returns one (rc, is_my_file) per job, or
    None for a job whose conversion ended its process."""
    results = []
    start = 0
    while start < len(jobs):
        jobs_path = os.path.join(tmp, "jobs.txt")
        results_path = os.path.join(tmp, "results.txt")
        with open(jobs_path, "w", encoding="utf-8") as f:
            for job in jobs[start:]:
                f.write("\t".join(job) + "\n")
        open(results_path, "w").close()
        try:
            proc = subprocess.run([sys.executable, os.path.abspath(__file__), "--worker", lib_path, jobs_path,
                                   results_path], env=env, capture_output=True, text=True, timeout=600)
            stderr = proc.stderr
        except subprocess.TimeoutExpired as e:
            stderr = "timeout: %s" % e
        with open(results_path, encoding="utf-8") as f:
            done = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
        results.extend(done)
        start += len(done)
        if start < len(jobs):
            # The job after the last result crashed or hung.
            results.append(None)
            print("CRASH on %s:\n%s" % (jobs[start][1], stderr[-3000:]), file=sys.stderr)
            start += 1
    return results


# ---------------------------------------------------------------- checks

def bmp_rgb(path):
    """Our BMP as (width, height, RGB bytes top row first), or a message."""
    from PIL import Image

    data = open(path, "rb").read()
    if len(data) < 54 or data[:2] != b"BM":
        return "not a BMP"
    bf_size = struct.unpack_from("<I", data, 2)[0]
    if len(data) != bf_size:
        return "BMP of %d bytes, header says %d" % (len(data), bf_size)
    im = Image.open(path)
    return im.size[0], im.size[1], im.convert("RGB").tobytes()


def compare(out_path, width, height, want):
    got = bmp_rgb(out_path)
    if isinstance(got, str):
        return got
    w, h, rgb = got
    if (w, h) != (width, height):
        return "size %dx%d, expected %dx%d" % (w, h, width, height)
    if rgb != want:
        for i in range(0, len(want), 3):
            if rgb[i:i + 3] != want[i:i + 3]:
                px = i // 3
                return "pixel (%d, %d) is %s, expected %s" % (px % w, px // w, tuple(rgb[i:i + 3]),
                                                              tuple(want[i:i + 3]))
    return ""


def compare_with_reference(out_path, ref_path):
    from PIL import Image

    got = bmp_rgb(out_path)
    if isinstance(got, str):
        return got
    w, h, rgb = got
    ref = Image.open(ref_path).convert("RGB")
    if ref.size != (w, h):
        return "size %s, reference %s" % ((w, h), ref.size)
    return "" if ref.tobytes() == rgb else "pixels differ from the reference"


def manifest(corpus):
    entries = {}
    path = os.path.join(corpus, "MANIFEST.tsv")
    if not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["format"] == "pct":
                entries[row["path"]] = row
    return entries


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file."""
    cuts = {0, 1, 16, 17, 19, 20, 21, len(data) // 3, len(data) // 2, len(data) - 1}
    if len(data) >= 17:
        pal = struct.unpack_from("<H", data, 15)[0]
        count_at = 17 + pal
        cuts |= {count_at - 1, count_at, count_at + 1, count_at + 2, count_at + 4, count_at + 6, count_at + 7,
                 count_at + 8}
    for n in sorted(c for c in cuts if 0 <= c < len(data)):
        yield "cut%d" % n, data[:n]
    for k in range(24):
        b = bytearray(data)
        # Half of the copies flip bits of the header, the palette size, the
        # block count and the first block header, which size everything.
        span = min(32, len(b)) if k < 12 else len(b)
        for _ in range(rng.randint(1, 3)):
            i = rng.randrange(span)
            b[i] ^= 1 << rng.randrange(8)
        yield "flip%d" % k, bytes(b)


def check_host(build, src, converted, tmp):
    """qvxconv finds the filter by content and writes the same BMP."""
    host = os.path.join(build, "bin", "qvxconv")
    if not os.path.exists(host):
        return "no qvxconv in %s" % build
    out = os.path.join(tmp, "host.bmp")
    proc = subprocess.run([host, src, out], capture_output=True, text=True, timeout=120)
    if proc.returncode != 0:
        return "qvxconv exit %d: %s" % (proc.returncode, proc.stderr.strip())
    if open(out, "rb").read() != open(converted, "rb").read():
        return "qvxconv wrote another BMP"
    return ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    lib_path = os.path.join(build, "lib", "qvxipct.so")
    corpus = os.path.abspath(args.corpus)
    entries = manifest(corpus)
    pct_dir = os.path.join(corpus, "pct")
    real = sorted(f for f in os.listdir(pct_dir) if not f.endswith(".png")) if os.path.isdir(pct_dir) else []
    failures = []
    env = sanitizer_env(build)

    with tempfile.TemporaryDirectory(prefix="qvxpct.") as tmp:
        jobs, meta = [], []
        gen_dir = os.path.join(tmp, "generated")
        os.mkdir(gen_dir)
        sources = []
        for name, data, w, h, want in pictor_gen.fixtures():
            src = os.path.join(gen_dir, name + ".pic")
            with open(src, "wb") as f:
                f.write(data)
            jobs.append(("gen", src, os.path.join(tmp, name + ".bmp")))
            meta.append(("generated " + name, (w, h, want), ""))
            sources.append(src)
        for name in real:
            rel = "pct/" + name
            src = os.path.join(pct_dir, name)
            ref = entries.get(rel, {}).get("reference", "")
            ref_path = os.path.join(corpus, ref) if ref else ""
            if rel not in entries:
                failures.append("%s: not in MANIFEST.tsv" % rel)
            jobs.append(("ref", src, os.path.join(tmp, name + ".bmp")))
            meta.append((rel, None, ref_path))
            sources.append(src)

        rng = random.Random(20240611)
        mutant_jobs = []
        mutant_dir = os.path.join(tmp, "mutants")
        os.mkdir(mutant_dir)
        for src in sources:
            data = open(src, "rb").read()
            for tag, copy in mutants(data, rng):
                path = os.path.join(mutant_dir, "%s.%s" % (os.path.basename(src), tag))
                with open(path, "wb") as f:
                    f.write(copy)
                mutant_jobs.append(("mutant", path, path + ".bmp"))

        results = run_jobs(lib_path, jobs + mutant_jobs, env, tmp)
        checked = 0
        for (what, expect, ref_path), (_, src, out), res in zip(meta, jobs, results):
            if res is None:
                failures.append("%s: crashed" % what)
                continue
            rc, mine = res
            if rc != 0:
                failures.append("%s: result %d" % (what, rc))
                continue
            if mine == 0:
                failures.append("%s: QVXISMYFILE says no" % what)
            if expect is not None:
                why = compare(out, *expect)
            elif ref_path:
                why = compare_with_reference(out, ref_path)
            else:
                why = ""
            if why:
                failures.append("%s: %s" % (what, why))
            checked += 1
        if jobs and results[0] is not None and results[0][0] == 0:
            why = check_host(build, jobs[0][1], jobs[0][2], tmp)
            if why:
                failures.append("host: %s" % why)
        for (_, path, _), res in zip(mutant_jobs, results[len(jobs):]):
            if res is None:
                failures.append("%s: crashed" % os.path.basename(path))
            elif res[0] != 0 and res[0] not in CLEAN_CODES:
                failures.append("%s: result %d" % (os.path.basename(path), res[0]))

    for f in failures:
        print("FAIL", f)
    print("%d files (%d real), %d checked, %d damaged copies, %d failures" %
          (len(jobs), len(real), checked, len(mutant_jobs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--worker":
        sys.exit(worker(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(main())
