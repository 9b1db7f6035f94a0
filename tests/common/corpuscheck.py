#!/usr/bin/python3
"""The harness that the corpus checks of the raster filters share.

A check converts files through the exported QVXIMPORTFILTER of a filter
library in <build>/lib, called from a tiny ctypes host. The conversions run
in a child process (this module run as a script with --worker), so a crash,
a hang or a sanitizer report names its input instead of ending the check; in
a sanitizer build the child gets the sanitizer runtime preloaded.

Besides that the module reads the corpus manifest, makes truncated and
bit-flipped copies of a file, compares our BMP with an expected picture
through Pillow, asks the qvxconv host and nm, and prints the verdict. What
a format checks beyond that stays in its own script: its clean codes, its
cuts, its independent decoders and its comparisons.

A check imports it from its own folder:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
    import corpuscheck
"""
import argparse
import collections
import csv
import ctypes
import os
import struct
import subprocess
import sys

# A conversion to run: the input, the output, whether QVXISMYFILE is asked
# about the input too, whether the output is deleted afterwards (the
# outputs of damaged copies are not looked at), and the dwOption of the
# option record.
Job = collections.namedtuple("Job", "src out ask discard option", defaults=(False, False, 0))

# What a conversion gave: the result code, QVXISMYFILE's answer (0 when it
# was not asked), the number of files the conversion left in the child's
# own $TMPDIR (0 when they are not counted) and the option record's `ext`
# after the call, up to its first zero byte ("-" when empty).
Result = collections.namedtuple("Result", "rc mine left ext", defaults=("-",))


def arguments():
    """The --build and --corpus folders of the command line, absolute."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    return os.path.abspath(args.build), os.path.abspath(args.corpus)


# ---------------------------------------------------------------- worker

def worker(lib_path, jobs_path, results_path, count_temp):
    """Runs the jobs (one 'ask<TAB>discard<TAB>input<TAB>output<TAB>option' a
    line), writing one 'rc is_my_file files_left ext' line a job as soon as it
    is known.
    With count_temp the files left in $TMPDIR are counted and removed after
    each job."""
    tmpdir = os.environ["TMPDIR"] if count_temp else None
    lib = ctypes.CDLL(lib_path)
    import_filter = lib.QVXIMPORTFILTER
    import_filter.restype = ctypes.c_short
    import_filter.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]
    is_my_file = None  # looked up when first asked: not every filter exports it
    with open(jobs_path, encoding="utf-8") as jobs, open(results_path, "a", encoding="utf-8") as results:
        for line in jobs:
            ask, discard, src, dst, dw = line.rstrip("\n").split("\t")
            option = ctypes.create_string_buffer(448)  # a zeroed FILTEROPTION: no progress callback
            struct.pack_into("<I", option, 19, int(dw))
            rc = import_filter(src.encode(), dst.encode(), option)
            ext = option.raw[1:11].split(b"\0", 1)[0].decode("latin-1") or "-"
            mine = 0
            if ask == "1":
                if is_my_file is None:
                    is_my_file = lib.QVXISMYFILE
                    is_my_file.restype = ctypes.c_short
                    is_my_file.argtypes = [ctypes.c_char_p]
                mine = is_my_file(src.encode())
            left = 0
            if tmpdir:
                names = os.listdir(tmpdir)
                left = len(names)
                for name in names:
                    os.remove(os.path.join(tmpdir, name))
            if discard == "1" and os.path.exists(dst):
                os.remove(dst)
            results.write("%d %d %d %s\n" % (rc, mine, left, ext))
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


class Library:
    """A filter library of the build (build/lib/<name>.so) whose conversions
    run in child processes. With count_temp each child gets a $TMPDIR of its
    own, and every Result says how many files a conversion left there."""

    def __init__(self, build, name, count_temp=False):
        self.build = os.path.abspath(build)
        self.path = os.path.join(self.build, "lib", name + ".so")
        self.count_temp = count_temp

    def run(self, jobs, tmp):
        """Runs the jobs; returns one Result per job, or None for a job whose
        conversion ended its process."""
        env = sanitizer_env(self.build)
        command = [sys.executable, os.path.abspath(__file__), "--worker", self.path]
        child_tmp = None
        if self.count_temp:
            child_tmp = os.path.join(tmp, "childtmp")
            os.mkdir(child_tmp)
            env["TMPDIR"] = child_tmp
        jobs_path = os.path.join(tmp, "jobs.txt")
        results_path = os.path.join(tmp, "results.txt")
        results = []
        start = 0
        while start < len(jobs):
            with open(jobs_path, "w", encoding="utf-8") as f:
                for job in jobs[start:]:
                    f.write("%d\t%d\t%s\t%s\t%d\n" % (job.ask, job.discard, job.src, job.out, job.option))
            open(results_path, "w").close()
            try:
                proc = subprocess.run(command + [jobs_path, results_path] + (["--count-temp"] if child_tmp else []),
                                      env=env, capture_output=True, text=True, timeout=600)
                stderr = proc.stderr
            except subprocess.TimeoutExpired as e:
                stderr = "timeout: %s" % e
            with open(results_path, encoding="utf-8") as f:
                done = [Result(*(int(v) for v in line.split()[:3]), line.split()[3]) for line in f if line.strip()]
            results.extend(done)
            start += len(done)
            if start < len(jobs):
                # The job after the last result crashed or hung.
                results.append(None)
                print("CRASH on %s:\n%s" % (jobs[start].src, stderr[-3000:]), file=sys.stderr)
                start += 1
                if child_tmp:
                    for name in os.listdir(child_tmp):
                        os.remove(os.path.join(child_tmp, name))
        return results


# ---------------------------------------------------------------- inputs

def manifest(corpus, fmt, optional=False):
    """The rows of <corpus>/MANIFEST.tsv for a format, by path. optional: a
    corpus without a manifest has none."""
    path = os.path.join(corpus, "MANIFEST.tsv")
    entries = {}
    if optional and not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["format"] == fmt:
                entries[row["path"]] = row
    return entries


def corpus_names(corpus, fmt, suffix, what, failures):
    """The names of the files <corpus>/<fmt>/*<suffix>, sorted; finding none
    (`what`: "Targa files") is a failure."""
    folder = os.path.join(corpus, fmt)
    names = sorted(f for f in os.listdir(folder) if f.endswith(suffix))
    if not names:
        failures.append("no %s in %s" % (what, folder))
    return names


def corpus_files(corpus, fmt, names, failures, optional_manifest=False):
    """The files <corpus>/<fmt>/<name> as (rel, path, manifest row, path of
    the reference decoding or ""). A file the manifest does not list (its
    row is None) and a reference that is missing are failures."""
    entries = manifest(corpus, fmt, optional_manifest)
    files = []
    for name in names:
        rel = fmt + "/" + name
        row = entries.get(rel)
        if row is None:
            failures.append("%s: not in MANIFEST.tsv" % rel)
        ref = (row or {}).get("reference", "")
        ref_path = os.path.join(corpus, ref) if ref else ""
        if ref_path and not os.path.exists(ref_path):
            failures.append("%s: reference %s missing" % (rel, ref))
            ref_path = ""
        files.append((rel, os.path.join(corpus, fmt, name), row, ref_path))
    return files


def damaged(data, rng, cuts, header, copies=24, header_copies=12, most_flips=3):
    """Truncated and bit-flipped copies of a file, as (tag, bytes): the file
    cut at each of the lengths in cuts that is shorter than it, then `copies`
    copies with 1 to most_flips bits flipped, the first header_copies of them
    within the first `header` bytes (the header sizes everything)."""
    for n in sorted(c for c in cuts if 0 <= c < len(data)):
        yield "cut%d" % n, data[:n]
    for k in range(copies):
        b = bytearray(data)
        span = min(header, len(b)) if k < header_copies else len(b)
        for _ in range(rng.randint(1, most_flips)):
            i = rng.randrange(span)
            b[i] ^= 1 << rng.randrange(8)
        yield "flip%d" % k, bytes(b)


def damaged_jobs(tmp, sources, mutate, rng, suffix="", ask=False, option=0):
    """Writes the damaged copies mutate(data, rng) of each file in sources
    into <tmp>/mutants as <name>.<tag><suffix>; returns their jobs. The
    files are taken from sources one at a time, each after the copies of the
    ones before, so a generator that draws from rng to choose them draws in
    the same order as a loop would."""
    folder = os.path.join(tmp, "mutants")
    os.makedirs(folder, exist_ok=True)
    jobs = []
    for src in sources:
        for tag, copy in mutate(open(src, "rb").read(), rng):
            path = os.path.join(folder, "%s.%s%s" % (os.path.basename(src), tag, suffix))
            with open(path, "wb") as f:
                f.write(copy)
            jobs.append(Job(path, path + ".bmp", ask=ask, discard=True, option=option))
    return jobs


# ---------------------------------------------------------------- checks

def converted(name, res, failures, ask=True):
    """Whether a conversion that must succeed did: a crash, files left in the
    temporary directory, a result other than 0 and (with ask) a QVXISMYFILE
    that says no are failures."""
    if res is None:
        failures.append("%s: crashed" % name)
        return False
    if res.left:
        failures.append("%s: %d files left in the temporary directory" % (name, res.left))
    if res.rc != 0:
        failures.append("%s: result %d" % (name, res.rc))
        return False
    if ask and not res.mine:
        failures.append("%s: QVXISMYFILE says no" % name)
    return True


def check_damaged(jobs, results, clean_codes, failures):
    """Conversions of damaged files: no crash, 0 or a clean code, no file
    left in the temporary directory."""
    for job, res in zip(jobs, results):
        name = os.path.basename(job.src)
        if res is None:
            failures.append("%s: crashed" % name)
        elif res.rc != 0 and res.rc not in clean_codes:
            failures.append("%s: result %d" % (name, res.rc))
        elif res.left:
            failures.append("%s: %d files left in the temporary directory" % (name, res.left))


def bmp_problem(path, min_size=54):
    """What is wrong with the frame of a BMP: "" when it starts with "BM",
    has min_size bytes at least and is as long as its header says."""
    data = open(path, "rb").read()
    if len(data) < min_size or data[:2] != b"BM":
        return "not a BMP"
    bf_size = struct.unpack_from("<I", data, 2)[0]
    if len(data) != bf_size:
        return "BMP of %d bytes, header says %d" % (len(data), bf_size)
    return ""


def compare_bmp(out_path, expected, mode="RGB", tol=0, partial_ok=False, min_size=54):
    """An empty string when our BMP, read back by Pillow, shows the expected
    picture (a Pillow image or the path of one) in the given Pillow mode,
    every channel within tol; else what differs. The BMP must be as long as
    its header says; with partial_ok a shorter one may hold only its bottom
    rows (a bottom-up BMP writes them first), and only those are compared."""
    from PIL import Image, ImageFile

    data = open(out_path, "rb").read()
    if len(data) < min_size or data[:2] != b"BM":
        return "not a BMP"
    bf_size, off_bits = struct.unpack_from("<I4xI", data, 2)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    rows = None  # all of them
    if len(data) != bf_size:
        if not partial_ok:
            return "BMP of %d bytes, header says %d" % (len(data), bf_size)
        stride = ((width * bits + 7) // 8 + 3) & ~3
        rows = (len(data) - off_bits) // stride
    ImageFile.LOAD_TRUNCATED_IMAGES = partial_ok
    try:
        ours = Image.open(out_path).convert(mode)
        ref = (Image.open(expected) if isinstance(expected, str) else expected).convert(mode)
    finally:
        ImageFile.LOAD_TRUNCATED_IMAGES = False
    if ours.size != ref.size:
        return "size %s, expected %s" % (ours.size, ref.size)
    channels = len(ours.getbands())
    first = 0
    if rows is not None:
        if rows <= 0:
            return "no rows"
        first = (height - rows) * width * channels
    a, b = ours.tobytes(), ref.tobytes()
    if a[first:] == b[first:]:
        return ""
    for i in range(first, len(a)):
        d = abs(a[i] - b[i])
        if d > tol:
            px = i // channels
            at = px * channels
            return "pixel (%d, %d) is %s, expected %s" % (px % width, px // width, tuple(a[at:at + channels]),
                                                          tuple(b[at:at + channels]))
    return ""


def check_exports(lib_path, exports):
    """"" when the library exports exactly the given names, else what it exports."""
    proc = subprocess.run(["nm", "-D", "--defined-only", lib_path], capture_output=True, text=True)
    names = {line.split()[-1] for line in proc.stdout.splitlines() if line.strip()}
    if proc.returncode != 0 or names != set(exports):
        return "exports of %s: %s, expected %s" % (lib_path, sorted(names), sorted(exports))
    return ""


def check_host(build, src, converted_bmp, tmp):
    """"" when the qvxconv host, left to pick the filter for src by itself,
    writes the same BMP as the library did; else what went wrong."""
    host = os.path.join(build, "bin", "qvxconv")
    if not os.path.exists(host):
        return "no qvxconv in %s" % build
    out = os.path.join(tmp, "host.bmp")
    proc = subprocess.run([host, src, out], capture_output=True, text=True, timeout=120)
    if proc.returncode != 0:
        return "qvxconv %s: status %d: %s" % (src, proc.returncode, proc.stderr.strip())
    if open(out, "rb").read() != open(converted_bmp, "rb").read():
        return "qvxconv %s: another BMP than the library's" % src
    return ""


def report(failures, summary):
    """Prints the failures and the summary; the exit status of the check."""
    for f in failures:
        print("FAIL", f)
    print("%s, %d failures" % (summary, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) in (5, 6) and sys.argv[1] == "--worker":
        sys.exit(worker(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:] == ["--count-temp"]))
    sys.exit("usage: corpuscheck.py --worker LIBRARY JOBS RESULTS [--count-temp] (the checks import it)")
