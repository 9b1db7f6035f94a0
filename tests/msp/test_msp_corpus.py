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
get a code of the table. The conversions run in a child process (the same
script with --worker), so a crash or a sanitizer report names the input.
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

CLEAN_CODES = {3, 4, 8, 9, 10, 13, 14, 16, 21, 36, 64, 311, 350}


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
            mine = is_my_file(src.encode()) if kind != "mutant" else 0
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
            results.append(None)
            print("CRASH on %s:\n%s" % (jobs[start][1], stderr[-3000:]), file=sys.stderr)
            start += 1
    return results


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


# ---------------------------------------------------------------- checks

def compare(out_path, expected):
    """Our BMP against a Pillow image: same size, same pixels."""
    from PIL import Image
    data = open(out_path, "rb").read()
    if len(data) < 62 or data[:2] != b"BM":
        return "not a BMP"
    if struct.unpack_from("<I", data, 2)[0] != len(data):
        return "BMP of %d bytes, header says %d" % (len(data), struct.unpack_from("<I", data, 2)[0])
    ours = Image.open(out_path)
    if ours.size != expected.size:
        return "size %s, Pillow %s" % (ours.size, expected.size)
    a = ours.convert("L").tobytes()
    b = expected.convert("L").tobytes()
    if a == b:
        return ""
    w = ours.size[0]
    for i, (p, q) in enumerate(zip(a, b)):
        if p != q:
            return "pixel (%d, %d) is %d, Pillow %d" % (i % w, i // w, p, q)
    return "pixels differ"


def manifest(corpus):
    entries = {}
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["format"] == "msp":
                entries[row["path"]] = row
    return entries


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file."""
    cuts = {0, 1, 4, 8, 19, 20, 25, 31, 32, 33, 40, len(data) // 3, len(data) // 2, len(data) - 1}
    for n in sorted(c for c in cuts if 0 <= c < len(data)):
        yield "cut%d" % n, data[:n]
    for k in range(24):
        b = bytearray(data)
        # Half of the copies flip bits of the header and the start of the
        # line map, which size and place everything.
        span = min(64, len(b)) if k < 12 else len(b)
        for _ in range(rng.randint(1, 3)):
            i = rng.randrange(span)
            b[i] ^= 1 << rng.randrange(8)
        yield "flip%d" % k, bytes(b)


def main():
    from PIL import Image
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    lib_path = os.path.abspath(os.path.join(args.build, "lib", "qvximsp.so"))
    corpus = os.path.abspath(args.corpus)
    entries = manifest(corpus)
    msp_dir = os.path.join(corpus, "msp")
    files = sorted(f for f in os.listdir(msp_dir) if f.endswith(".msp"))
    failures = []
    if not files:
        failures.append("no MSP files in %s" % msp_dir)
    env = sanitizer_env(args.build)
    rng = random.Random(20240611)

    with tempfile.TemporaryDirectory(prefix="qvxmsp.") as tmp:
        # Checks: (name, input, expected picture or None for a clean failure).
        checks = []
        for name in files:
            rel = "msp/" + name
            row = entries.get(rel)
            if row is None:
                failures.append("%s: not in MANIFEST.tsv" % rel)
                continue
            ref = os.path.join(corpus, row["reference"]) if row.get("reference") else ""
            if ref and not os.path.exists(ref):
                failures.append("%s: reference %s missing" % (rel, row["reference"]))
                ref = ""
            checks.append((rel, os.path.join(msp_dir, name), Image.open(ref) if ref else None))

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

        jobs = [("ref", src, os.path.join(tmp, "out%03d.bmp" % i)) for i, (_, src, _) in enumerate(checks)]
        mutant_jobs = []
        mutant_dir = os.path.join(tmp, "mutants")
        os.mkdir(mutant_dir)
        small = [c for c in checks[len(files):] if os.path.getsize(c[1]) < 200000]
        for name, src, _ in checks[:len(files)] + rng.sample(small, 16):
            data = open(src, "rb").read()
            for tag, copy in mutants(data, rng):
                path = os.path.join(mutant_dir, "%s.%s.msp" % (os.path.basename(name), tag))
                with open(path, "wb") as f:
                    f.write(copy)
                mutant_jobs.append(("mutant", path, path + ".bmp"))

        results = run_jobs(lib_path, jobs + mutant_jobs, env, tmp)
        compared = 0
        for (name, src, expected), (_, _, out), res in zip(checks, jobs, results):
            if res is None:
                failures.append("%s: crashed" % name)
                continue
            rc, mine = res
            if expected is None:
                if rc not in CLEAN_CODES:
                    failures.append("%s: result %d, expected a clean failure (no reader decodes it)" % (name, rc))
                continue
            if rc != 0:
                failures.append("%s: result %d, Pillow decodes it" % (name, rc))
                continue
            if mine == 0:
                failures.append("%s: QVXISMYFILE says no" % name)
            why = compare(out, expected)
            if why:
                failures.append("%s: %s" % (name, why))
            compared += 1
        for (_, path, _), res in zip(mutant_jobs, results[len(jobs):]):
            if res is None:
                failures.append("%s: crashed" % os.path.basename(path))
            elif res[0] != 0 and res[0] not in CLEAN_CODES:
                failures.append("%s: result %d" % (os.path.basename(path), res[0]))

    for f in failures:
        print("FAIL", f)
    print("%d inputs (%d corpus files), %d compared with Pillow's decoding, %d damaged copies, %d failures" %
          (len(checks), len(files), compared, len(mutant_jobs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--worker":
        sys.exit(worker(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(main())
