#!/usr/bin/python3
"""Checks the Targa filter on the real files of the corpus.

Every Targa file in <corpus>/tga converts through the exported
QVXIMPORTFILTER of build/lib/qvxitga.so, called from a tiny ctypes host.
Where an independent reader decoded the file (x.ref.png, see MANIFEST.tsv),
our BMP read back by Pillow equals the reference in RGB (the BMP has no
alpha; 5-5-5 colours may differ by up to 7 per channel). Where no reader
could, the filter fails with a clean result code. Truncated and bit-flipped
copies of every file never crash the library and get a code of the table.

The conversions run in a child process (the same script with --worker), so a
crash or a sanitizer report names the input instead of ending the check; in a
sanitizer build the child gets the sanitizer runtime preloaded.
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

CLEAN_CODES = {3, 4, 8, 10, 13, 14, 21, 64, 350}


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
            mine = is_my_file(src.encode()) if kind == "ref" else 0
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


def compare_with_reference(out_path, ref_path, tol, partial_ok):
    """An empty string when our BMP shows the reference, else what differs."""
    from PIL import Image, ImageFile

    data = open(out_path, "rb").read()
    if len(data) < 54 or data[:2] != b"BM":
        return "not a BMP"
    bf_size, off_bits = struct.unpack_from("<I4xI", data, 2)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    stride = ((width * bits + 7) // 8 + 3) & ~3
    rows = height
    if len(data) != bf_size:
        if not partial_ok:
            return "BMP of %d bytes, header says %d" % (len(data), bf_size)
        rows = (len(data) - off_bits) // stride  # bottom-up: the bottom rows are there
    ImageFile.LOAD_TRUNCATED_IMAGES = partial_ok
    try:
        ours = Image.open(out_path).convert("RGB")
        ref = Image.open(ref_path).convert("RGB")
    finally:
        ImageFile.LOAD_TRUNCATED_IMAGES = False
    if ours.size != ref.size:
        return "size %s, reference %s" % (ours.size, ref.size)
    if rows <= 0:
        return "no rows"
    a = ours.tobytes()
    b = ref.tobytes()
    row_bytes = 3 * width
    first = (height - rows) * row_bytes
    worst = 0
    for i in range(first, len(a)):
        d = abs(a[i] - b[i])
        if d > worst:
            worst = d
            if worst > tol:
                px = i // 3
                return "pixel (%d, %d) differs by %d" % (px % width, px // width, d)
    return ""


def manifest(corpus):
    entries = {}
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["format"] == "tga":
                entries[row["path"]] = row
    return entries


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file."""
    h = tga_header(data)
    cuts = {0, 1, 17, 18, 19, 20, len(data) // 3, len(data) // 2, len(data) - 1, len(data) - 27}
    if h:
        start = 18 + h["idlen"]
        cuts |= {start, start + 1}
        if h["cmaptype"]:
            start += h["cmaplen"] * ((h["cmapentry"] + 7) // 8)
            cuts |= {start - 1, start, start + 1, start + 5}
    for n in sorted(c for c in cuts if 0 <= c < len(data)):
        yield "cut%d" % n, data[:n]
    for k in range(24):
        b = bytearray(data)
        # Half of the copies flip bits of the header, which sizes everything.
        span = min(18, len(b)) if k < 12 else len(b)
        for _ in range(rng.randint(1, 3)):
            i = rng.randrange(span)
            b[i] ^= 1 << rng.randrange(8)
        yield "flip%d" % k, bytes(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    lib_path = os.path.abspath(os.path.join(args.build, "lib", "qvxitga.so"))
    corpus = os.path.abspath(args.corpus)
    entries = manifest(corpus)
    tga_dir = os.path.join(corpus, "tga")
    files = sorted(f for f in os.listdir(tga_dir) if f.endswith(".tga"))
    failures = []
    if not files:
        failures.append("no Targa files in %s" % tga_dir)
    env = sanitizer_env(args.build)

    with tempfile.TemporaryDirectory(prefix="qvxtga.") as tmp:
        jobs, meta = [], []
        for name in files:
            rel = "tga/" + name
            src = os.path.join(tga_dir, name)
            ref = entries.get(rel, {}).get("reference", "")
            notes = entries.get(rel, {}).get("notes", "")
            if rel not in entries:
                failures.append("%s: not in MANIFEST.tsv" % rel)
            ref_path = os.path.join(corpus, ref) if ref else ""
            if ref_path and not os.path.exists(ref_path):
                failures.append("%s: reference %s missing" % (rel, ref))
                ref_path = ""
            jobs.append(("ref" if ref_path else "noref", src, os.path.join(tmp, name + ".bmp")))
            meta.append((rel, src, ref_path, "fuzz" in notes))

        rng = random.Random(20240601)
        mutant_jobs = []
        mutant_dir = os.path.join(tmp, "mutants")
        os.mkdir(mutant_dir)
        for name in files:
            data = open(os.path.join(tga_dir, name), "rb").read()
            for tag, copy in mutants(data, rng):
                path = os.path.join(mutant_dir, "%s.%s.tga" % (name, tag))
                with open(path, "wb") as f:
                    f.write(copy)
                mutant_jobs.append(("mutant", path, path + ".bmp"))

        results = run_jobs(lib_path, jobs + mutant_jobs, env, tmp)
        checked = 0
        for (rel, src, ref_path, fuzz), (kind, _, out), res in zip(meta, jobs, results):
            if res is None:
                failures.append("%s: crashed" % rel)
                continue
            rc, mine = res
            if ref_path:
                # A reader decoded it: it converts and shows the same picture.
                # Files from other projects' fuzzing may also fail cleanly.
                if fuzz and rc in CLEAN_CODES:
                    continue
                if rc != 0:
                    failures.append("%s: result %d, a reference exists" % (rel, rc))
                    continue
                if mine == 0:
                    failures.append("%s: QVXISMYFILE says no" % rel)
                h = tga_header(open(src, "rb").read())
                why = compare_with_reference(out, ref_path, tolerance(h), partial_ok=fuzz)
                if why:
                    failures.append("%s: %s" % (rel, why))
                checked += 1
            elif rc not in CLEAN_CODES:
                failures.append("%s: result %d, expected a clean failure (no reader decoded it)" % (rel, rc))
        for (_, path, _), res in zip(mutant_jobs, results[len(jobs):]):
            if res is None:
                failures.append("%s: crashed" % os.path.basename(path))
            elif res[0] != 0 and res[0] not in CLEAN_CODES:
                failures.append("%s: result %d" % (os.path.basename(path), res[0]))

    for f in failures:
        print("FAIL", f)
    print("%d corpus files, %d compared with their reference, %d damaged copies, %d failures" %
          (len(files), checked, len(mutant_jobs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--worker":
        sys.exit(worker(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(main())
