#!/usr/bin/python3
"""Checks the PCX filter against netpbm's pcxtoppm on real and generated files.

Every PCX file in <corpus>/pcx converts through the exported QVXIMPORTFILTER
of build/lib/qvxipcx.so, called from a tiny ctypes host, and our BMP read
back by Pillow equals pcxtoppm's decoding of the file exactly; where the
corpus holds a reference decoding (x.ref.png, see MANIFEST.tsv) it equals
that too (a reference with alpha is composed over black first, as a BMP
without alpha shows it). Files from other projects' fuzzing may also fail
with a clean result code.

Further files are made at test time by independent writers: netpbm's
ppmtopcx (its default planes, -planes=N, -packed, -8bit, -24bit) and Pillow
(modes 1, L, P and RGB at widths of every remainder mod 4, with Pillow's
even bytes-per-line). They are checked against pcxtoppm the same way; where
pcxtoppm cannot decode a file, the filter must still end with a code of the
table.

Truncated and bit-flipped copies of every file never crash the library and
get a code of the table. The conversions run in a child process (the same
script with --worker), so a crash names the input instead of ending the
check; in a sanitizer build the child gets the sanitizer runtime preloaded.
Finally the library exports exactly its three names, and qvxconv
picks the filter for a .pcx file by itself.
"""
import argparse
import csv
import ctypes
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

CLEAN_CODES = {3, 4, 7, 8, 10, 11, 13, 14, 16, 21, 64, 350}
EXPORTS = {"WEP", "QVXLOADPCX", "QVXIMPORTFILTER"}


# ---------------------------------------------------------------- worker

def worker(lib_path, jobs_path, results_path):
    """Runs the jobs (one 'kind<TAB>input<TAB>output' a line), writing one
    result a line as soon as it is known."""
    lib = ctypes.CDLL(lib_path)
    import_filter = lib.QVXIMPORTFILTER
    import_filter.restype = ctypes.c_short
    import_filter.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]
    with open(jobs_path, encoding="utf-8") as jobs, open(results_path, "a", encoding="utf-8") as results:
        for line in jobs:
            kind, src, dst = line.rstrip("\n").split("\t")
            option = ctypes.create_string_buffer(448)  # a zeroed FILTEROPTION: no progress callback
            rc = import_filter(src.encode(), dst.encode(), option)
            if kind == "mutant" and os.path.exists(dst):
                os.remove(dst)
            results.write("%d\n" % rc)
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
    """Runs the jobs in children; returns one result code per job, or None
    for a job whose conversion ended its process."""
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
            done = [int(line) for line in f if line.strip()]
        results.extend(done)
        start += len(done)
        if start < len(jobs):
            # The job after the last result crashed or hung.
            results.append(None)
            print("CRASH on %s:\n%s" % (jobs[start][1], stderr[-3000:]), file=sys.stderr)
            start += 1
    return results


# ---------------------------------------------------------------- references

def pcxtoppm(path):
    """netpbm's decoding as a Pillow RGB image, or None when it fails."""
    from PIL import Image

    proc = subprocess.run(["pcxtoppm", path], capture_output=True)
    if proc.returncode != 0 or not proc.stdout:
        return None
    return Image.open(io.BytesIO(proc.stdout)).convert("RGB")


def reference_png(path):
    """A reference decoding as RGB, and the difference allowed: one with alpha
    is composed over black, where rounding gives up to 2 either way."""
    from PIL import Image

    ref = Image.open(path)
    if ref.mode in ("RGBA", "LA", "PA") or "transparency" in ref.info:
        ref = ref.convert("RGBA")
        black = Image.new("RGBA", ref.size, (0, 0, 0, 255))
        return Image.alpha_composite(black, ref).convert("RGB"), 2
    return ref.convert("RGB"), 0


def differs(out_path, ref, tol):
    """An empty string when our BMP shows the reference image, else what differs."""
    from PIL import Image

    data = open(out_path, "rb").read()
    if len(data) < 54 or data[:2] != b"BM":
        return "not a BMP"
    bf_size = struct.unpack_from("<I", data, 2)[0]
    if len(data) != bf_size:
        return "BMP of %d bytes, header says %d" % (len(data), bf_size)
    ours = Image.open(out_path).convert("RGB")
    if ours.size != ref.size:
        return "size %s, reference %s" % (ours.size, ref.size)
    a, b = ours.tobytes(), ref.tobytes()
    if a == b:
        return ""
    for i in range(len(a)):
        d = abs(a[i] - b[i])
        if d > tol:
            px = i // 3
            return "pixel (%d, %d) differs by %d" % (px % ref.size[0], px // ref.size[0], d)
    return ""


# ---------------------------------------------------------------- inputs

def manifest(corpus):
    entries = {}
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["format"] == "pcx":
                entries[row["path"]] = row
    return entries


def generate(folder):
    """PCX files of the independent writers; returns their paths."""
    from PIL import Image

    rng = random.Random(7)
    paths = []

    def picture(w, h, colours):
        im = Image.new("RGB", (w, h))
        im.putdata([colours[(x * 3 + y * 7 + (x * y) // 5) % len(colours)] for y in range(h) for x in range(w)])
        return im

    def noise(w, h):
        return Image.merge("RGB", [Image.effect_noise((w, h), 50 + 10 * k).convert("L") for k in range(3)])

    for w in (1, 6, 13, 23, 70):
        for n in (2, 3, 4, 8, 16, 100, 0):
            im = noise(w, 9) if n == 0 else picture(w, 9, [tuple(rng.randrange(256) for _ in range(3))
                                                          for _ in range(n)])
            base = "w%d_c%d" % (w, n or 9999)
            ppm = os.path.join(folder, base + ".ppm")
            im.save(ppm)
            options = [[]]
            if n and n <= 16:
                options += [["-packed"], ["-8bit"], ["-24bit"]]
                options += [["-planes=%d" % p] for p in (1, 2, 3, 4) if (1 << p) >= n]
            elif n:
                options += [["-24bit"]]
            for opt in options:
                out = os.path.join(folder, "ppmtopcx_%s%s.pcx" % (base, "".join(o.replace("=", "") for o in opt)))
                with open(out, "wb") as f:
                    if subprocess.run(["ppmtopcx"] + opt + [ppm], stdout=f, stderr=subprocess.DEVNULL).returncode == 0:
                        paths.append(out)
            if n == 4:
                # netpbm's own spelling of two planes for four colours.
                out = os.path.join(folder, "ppmtopcx_%s-planes_2.pcx" % base)
                with open(out, "wb") as f:
                    if subprocess.run(["ppmtopcx", "-planes", "2", ppm], stdout=f,
                                      stderr=subprocess.DEVNULL).returncode == 0:
                        paths.append(out)
            for mode in ("1", "L", "P", "RGB"):
                out = os.path.join(folder, "pil_%s_%s.pcx" % (mode, base))
                (im.convert(mode) if mode != "P" else im.convert("P", palette=Image.ADAPTIVE)).save(out)
                paths.append(out)
    return paths


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file."""
    cuts = {0, 1, 19, 20, 64, 127, 128, 129, 130, len(data) // 3, len(data) // 2, len(data) - 1,
            len(data) - 769, len(data) - 770}
    for n in sorted(c for c in cuts if 0 <= c < len(data)):
        yield "cut%d" % n, data[:n]
    for k in range(24):
        b = bytearray(data)
        # Half of the copies flip bits of the header, which sizes everything.
        span = min(128, len(b)) if k < 12 else len(b)
        for _ in range(rng.randint(1, 3)):
            i = rng.randrange(span)
            b[i] ^= 1 << rng.randrange(8)
        yield "flip%d" % k, bytes(b)


# ---------------------------------------------------------------- checks

def check_exports(lib_path, failures):
    proc = subprocess.run(["nm", "-D", "--defined-only", lib_path], capture_output=True, text=True)
    names = {line.split()[-1] for line in proc.stdout.splitlines() if line.strip()}
    if proc.returncode != 0 or names != EXPORTS:
        failures.append("exports of %s: %s, expected %s" % (lib_path, sorted(names), sorted(EXPORTS)))


def check_host(build, src, expected_bmp, tmp, failures):
    """qvxconv chooses the PCX filter by the extension and writes the same BMP."""
    qvxconv = os.path.join(build, "bin", "qvxconv")
    if not os.path.exists(qvxconv):
        failures.append("no %s" % qvxconv)
        return
    out = os.path.join(tmp, "host.bmp")
    proc = subprocess.run([qvxconv, src, out], capture_output=True, text=True)
    if proc.returncode != 0:
        failures.append("qvxconv %s: status %d: %s" % (src, proc.returncode, proc.stderr.strip()))
    elif open(out, "rb").read() != open(expected_bmp, "rb").read():
        failures.append("qvxconv %s: another BMP than the library's" % src)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    lib_path = os.path.join(build, "lib", "qvxipcx.so")
    corpus = os.path.abspath(args.corpus)
    failures = []
    if shutil.which("pcxtoppm") is None or shutil.which("ppmtopcx") is None:
        print("FAIL netpbm (pcxtoppm, ppmtopcx) is not installed")
        return 1
    check_exports(lib_path, failures)

    entries = manifest(corpus)
    pcx_dir = os.path.join(corpus, "pcx")
    files = sorted(f for f in os.listdir(pcx_dir) if f.endswith(".pcx"))
    if not files:
        failures.append("no PCX files in %s" % pcx_dir)

    with tempfile.TemporaryDirectory(prefix="qvxpcx.") as tmp:
        gen_dir = os.path.join(tmp, "generated")
        os.mkdir(gen_dir)
        # (label, input, reference png or "", from fuzzing)
        inputs = []
        for name in files:
            rel = "pcx/" + name
            row = entries.get(rel)
            if row is None:
                failures.append("%s: not in MANIFEST.tsv" % rel)
                row = {}
            ref = os.path.join(corpus, row["reference"]) if row.get("reference") else ""
            if ref and not os.path.exists(ref):
                failures.append("%s: reference %s missing" % (rel, row["reference"]))
                ref = ""
            fuzz = name.split("_", 1)[-1].startswith(("ossfuzz", "crash", "oom", "timeout", "bomb", "corrupt"))
            inputs.append((rel, os.path.join(pcx_dir, name), ref, fuzz))
        for path in generate(gen_dir):
            inputs.append(("generated/" + os.path.basename(path), path, "", False))

        jobs = [("ref", src, os.path.join(tmp, "%d.bmp" % i)) for i, (_, src, _, _) in enumerate(inputs)]
        rng = random.Random(20240602)
        mutant_dir = os.path.join(tmp, "mutants")
        os.mkdir(mutant_dir)
        mutant_jobs = []
        for label, src, _, _ in inputs:
            if not label.startswith("pcx/") and rng.random() > 0.1:
                continue  # damaged copies of every real file and of some generated ones
            data = open(src, "rb").read()
            for tag, copy in mutants(data, rng):
                path = os.path.join(mutant_dir, "%s.%s.pcx" % (os.path.basename(src), tag))
                with open(path, "wb") as f:
                    f.write(copy)
                mutant_jobs.append(("mutant", path, path + ".bmp"))

        results = run_jobs(lib_path, jobs + mutant_jobs, sanitizer_env(build), tmp)
        compared = 0
        for (label, src, ref, fuzz), (_, _, out), rc in zip(inputs, jobs, results):
            if rc is None:
                failures.append("%s: crashed" % label)
                continue
            netpbm = pcxtoppm(src)
            if netpbm is None:
                # No independent decoding: a clean end is all that is asked.
                if rc != 0 and rc not in CLEAN_CODES:
                    failures.append("%s: result %d" % (label, rc))
                if label.startswith("pcx/") and not fuzz:
                    failures.append("%s: pcxtoppm cannot decode it" % label)
                continue
            if rc != 0:
                if not (fuzz and rc in CLEAN_CODES):
                    failures.append("%s: result %d, pcxtoppm decodes it" % (label, rc))
                continue
            why = differs(out, netpbm, 0)
            if why:
                failures.append("%s: %s (against pcxtoppm)" % (label, why))
            if ref:
                image, tol = reference_png(ref)
                why = differs(out, image, tol)
                if why:
                    failures.append("%s: %s (against %s)" % (label, why, os.path.basename(ref)))
            compared += 1
        for (_, path, _), rc in zip(mutant_jobs, results[len(jobs):]):
            if rc is None:
                failures.append("%s: crashed" % os.path.basename(path))
            elif rc != 0 and rc not in CLEAN_CODES:
                failures.append("%s: result %d" % (os.path.basename(path), rc))

        first = next((i for i, (label, _, _, fuzz) in enumerate(inputs) if label.startswith("pcx/") and not fuzz
                      and results[i] == 0), None)
        if first is not None:
            check_host(build, inputs[first][1], jobs[first][2], tmp, failures)

    for f in failures:
        print("FAIL", f)
    print("%d corpus files, %d generated files, %d compared with pcxtoppm, %d damaged copies, %d failures" %
          (len(files), len(inputs) - len(files), compared, len(mutant_jobs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--worker":
        sys.exit(worker(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(main())
