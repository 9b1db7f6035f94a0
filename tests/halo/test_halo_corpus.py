#!/usr/bin/python3
"""Checks the Dr. Halo filter on pictures built from the format's layout.

No tool writes Dr. Halo pictures and the corpus has none (any files in
<corpus>/halo are converted too and must give 0 or a code of the table).
halogen.py, beside this script, writes pictures of every card and mode of
the table from the byte layout: four planes of patterns and of random data,
packed into runs and literals or into literals only, behind each format byte
0xE0 to 0xE3, with either end mark. Each converts through the exported
QVXIMPORTFILTER of build/lib/qvxihalo.so (called from a tiny ctypes host)
and our BMP, read back by Pillow, has at every pixel the palette index
8 x plane 3 + 4 x plane 0 + 2 x plane 1 + plane 2 and the default 16-colour
palette. Truncated and bit-flipped copies never crash the library and get 0
or a code of the table. After every conversion, good or bad, the temporary
directory (a fresh $TMPDIR for the child) is empty.

The conversions run in a child process (the same script with --worker).
"""
import argparse
import ctypes
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import halogen  # noqa: E402

CLEAN_CODES = {3, 4, 8, 10, 13, 14, 16, 21, 35, 64, 350}

PALETTE16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
             (128, 128, 128), (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
             (0, 255, 255), (255, 255, 255)]


# ---------------------------------------------------------------- worker

def worker(lib_path, jobs_path, results_path):
    """Runs the jobs (one 'kind<TAB>input<TAB>output' a line); writes
    'rc is_my_file files_left' per job. $TMPDIR is the child's own."""
    tmpdir = os.environ["TMPDIR"]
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
            option = ctypes.create_string_buffer(448)
            rc = import_filter(src.encode(), dst.encode(), option)
            mine = is_my_file(src.encode())
            left = len(os.listdir(tmpdir))
            for name in os.listdir(tmpdir):
                os.remove(os.path.join(tmpdir, name))
            if kind == "mutant" and os.path.exists(dst):
                os.remove(dst)
            results.write("%d %d %d\n" % (rc, mine, left))
            results.flush()
    return 0


def sanitizer_env(build):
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
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
    return env


def run_jobs(lib_path, jobs, env, tmp):
    results = []
    start = 0
    child_tmp = os.path.join(tmp, "childtmp")
    os.mkdir(child_tmp)
    env = dict(env, TMPDIR=child_tmp)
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
            results.append(None)
            print("CRASH on %s:\n%s" % (jobs[start][1], stderr[-3000:]), file=sys.stderr)
            start += 1
            for name in os.listdir(child_tmp):
                os.remove(os.path.join(child_tmp, name))
    return results


# ---------------------------------------------------------------- pictures

def random_planes(width, height, rng):
    """Random rectangles on each plane: runs and literal stretches."""
    rb = width // 8
    planes = []
    for _ in range(4):
        p = bytearray(rb * height)
        for _ in range(12):
            x0, y0 = rng.randrange(rb), rng.randrange(height)
            x1, y1 = min(rb, x0 + rng.randrange(1, rb)), min(height, y0 + rng.randrange(1, height))
            v = rng.randrange(256)
            noisy = rng.random() < 0.3
            for y in range(y0, y1):
                row = y * rb
                for x in range(x0, x1):
                    p[row + x] = rng.randrange(256) if noisy else v
        planes.append(bytes(p))
    return planes


def expected_indices(planes, width, height):
    """Palette indices, top row first, one byte a pixel."""
    weights = (4, 2, 1, 8)
    spread = [[bytes(((b >> (7 - i)) & 1) * weights[k] for i in range(8)) for b in range(256)] for k in range(4)]
    rb = width // 8
    out = bytearray(width * height)
    full = [p + bytes(rb * height - len(p)) for p in planes] + [bytes(rb * height)] * (4 - len(planes))
    for i in range(rb * height):
        a, b, c, d = (spread[k][full[k][i]] for k in range(4))
        out[8 * i:8 * i + 8] = bytes(a[j] + b[j] + c[j] + d[j] for j in range(8))
    return bytes(out)


def check_bmp(path, width, height, want):
    from PIL import Image

    data = open(path, "rb").read()
    if len(data) < 118 or data[:2] != b"BM":
        return "not a BMP"
    size, off = struct.unpack_from("<I4xI", data, 2)
    w, h, _, bits = struct.unpack_from("<iiHH", data, 18)
    if (w, h, bits, off, size, len(data)) != (width, height, 4, 118, 118 + width // 2 * height, size):
        return "header %s" % ((w, h, bits, off, size, len(data)),)
    im = Image.open(path)
    if im.mode != "P":
        return "Pillow reads mode %s" % im.mode
    pal = im.getpalette()[:48]
    if [tuple(pal[3 * i:3 * i + 3]) for i in range(16)] != PALETTE16:
        return "palette differs"
    got = im.tobytes()
    if got != want:
        i = next(i for i in range(len(want)) if got[i] != want[i])
        return "pixel (%d, %d) is %d, not %d" % (i % width, i // width, got[i], want[i])
    return ""


def mutants(data, rng):
    cuts = {0, 1, 11, 12, 19, 20, 21, 100, 511, 512, 513, len(data) // 3, len(data) // 2, len(data) - 1}
    for n in sorted(c for c in cuts if 0 <= c < len(data)):
        yield "cut%d" % n, data[:n]
    for k in range(16):
        b = bytearray(data)
        span = 12 if k < 4 else len(b)
        for _ in range(rng.randint(1, 4)):
            i = rng.randrange(span)
            b[i] ^= 1 << rng.randrange(8)
        yield "flip%d" % k, bytes(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    lib_path = os.path.abspath(os.path.join(args.build, "lib", "qvxihalo.so"))
    halo_dir = os.path.join(os.path.abspath(args.corpus), "halo")
    corpus_files = sorted(os.path.join(halo_dir, f) for f in os.listdir(halo_dir)
                          if ".ref" not in f) if os.path.isdir(halo_dir) else []
    env = sanitizer_env(args.build)
    failures = []
    rng = random.Random(20240604)

    with tempfile.TemporaryDirectory(prefix="qvxhalo.") as tmp:
        made = os.path.join(tmp, "made")
        os.mkdir(made)
        checks = []  # (name, input, width, height, expected indices)
        for i, ((card, mode), (w, h)) in enumerate(sorted(halogen.MODES.items())):
            variants = [("pattern", halogen.pattern_planes(w, h), True, 0xE0 + i % 4, 0x00),
                        ("random", random_planes(w, h, rng), True, 0xE0 + (i + 1) % 4, 0x80),
                        ("literal", random_planes(w, h, rng), False, 0xE0 + (i + 2) % 4, 0x00),
                        ("twoplanes", halogen.pattern_planes(w, h)[:2], True, 0xE3, 0x00)]
            for name, planes, runs, fmt, mark in variants:
                data = halogen.encode(planes, card, mode, fmt=fmt, runs=runs, end_mark=mark)
                path = os.path.join(made, "%s_%d_%d.cut" % (name, card, mode))
                with open(path, "wb") as f:
                    f.write(data)
                checks.append((os.path.basename(path), path, w, h, expected_indices(planes, w, h)))

        jobs = [("ref", path, path + ".bmp") for _, path, _, _, _ in checks]
        jobs += [("corpus", path, os.path.join(tmp, os.path.basename(path) + ".bmp")) for path in corpus_files]
        mutant_dir = os.path.join(tmp, "mutants")
        os.mkdir(mutant_dir)
        mutant_jobs = []
        for _, path, _, _, _ in checks[::3]:
            for tag, copy in mutants(open(path, "rb").read(), rng):
                mpath = os.path.join(mutant_dir, "%s.%s" % (os.path.basename(path), tag))
                with open(mpath, "wb") as f:
                    f.write(copy)
                mutant_jobs.append(("mutant", mpath, mpath + ".bmp"))

        results = run_jobs(lib_path, jobs + mutant_jobs, env, tmp)
        for (name, _, w, h, want), (_, _, out), res in zip(checks, jobs, results):
            if res is None:
                failures.append("%s: crashed" % name)
                continue
            rc, mine, left = res
            if left:
                failures.append("%s: %d files left in the temporary directory" % (name, left))
            if rc != 0:
                failures.append("%s: result %d" % (name, rc))
                continue
            if not mine:
                failures.append("%s: QVXISMYFILE says no" % name)
            why = check_bmp(out, w, h, want)
            if why:
                failures.append("%s: %s" % (name, why))
        for (_, path, _), res in zip(jobs[len(checks):] + mutant_jobs, results[len(checks):]):
            name = os.path.basename(path)
            if res is None:
                failures.append("%s: crashed" % name)
            elif res[0] != 0 and res[0] not in CLEAN_CODES:
                failures.append("%s: result %d" % (name, res[0]))
            elif res[2]:
                failures.append("%s: %d files left in the temporary directory" % (name, res[2]))

    for f in failures:
        print("FAIL", f)
    print("%d generated pictures, %d corpus files, %d damaged copies, %d failures" %
          (len(checks), len(corpus_files), len(mutant_jobs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--worker":
        sys.exit(worker(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(main())
