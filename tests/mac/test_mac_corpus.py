#!/usr/bin/python3
"""Checks the MacPaint filter against independent decoders.

- Every MacPaint file in <corpus>/mac converts through the exported
  QVXIMPORTFILTER of build/lib/qvximac.so (called from a tiny ctypes host),
  QVXISMYFILE claims it, and our BMP read back by Pillow equals the
  reference decoding (x.ref.png, see MANIFEST.tsv) and netpbm's macptopbm.
- Files made at test time by netpbm's pbmtomacp from Pillow pictures of
  several sizes and kinds (narrower and shorter than 576 x 720 too), with
  and without -norle, and the same files behind a MacBinary header, convert
  and equal macptopbm's decoding (-extraskip 128 for MacBinary).
- Truncated and bit-flipped copies of every file never crash the library
  and get a result code of the table (or 0: a picture whose data end early
  keeps the lines it has).

The conversions run in a child process (the same script with --worker), so a
crash or a sanitizer report names the input instead of ending the check.
"""
import argparse
import csv
import ctypes
import os
import random
import subprocess
import sys
import tempfile

CLEAN_CODES = {3, 4, 7, 8, 10, 13, 14, 350}


# ---------------------------------------------------------------- worker

def worker(lib_path, jobs_path, results_path):
    """Runs the jobs (one 'kind<TAB>input<TAB>output' a line), writing one
    'rc is_my_file' line per job as soon as it is known."""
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
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
    return env


def run_jobs(lib_path, jobs, env, tmp):
    """Runs the jobs in children; one (rc, is_my_file) per job, or None for a
    job whose conversion ended its process."""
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


# ---------------------------------------------------------------- inputs

def make_pictures(folder):
    """PBM pictures of several sizes and kinds, written by Pillow."""
    from PIL import Image, ImageDraw

    rng = random.Random(20240602)
    pictures = []
    sizes = [(576, 720), (300, 720), (576, 200), (200, 300), (8, 8), (700, 900), (577, 1)]
    for i, (w, h) in enumerate(sizes):
        for kind in ("shapes", "noise", "dither", "text"):
            if kind == "noise":
                im = Image.effect_noise((w, h), 64).convert("1")
            elif kind == "dither":
                im = Image.linear_gradient("L").resize((w, h)).convert("1")
            else:
                im = Image.new("1", (w, h), 1)
                d = ImageDraw.Draw(im)
                for _ in range(40):
                    x, y = rng.randrange(w), rng.randrange(h)
                    if kind == "shapes":
                        d.rectangle((x, y, x + rng.randrange(150), y + rng.randrange(60)), fill=rng.choice([0, 1]))
                        d.ellipse((y % w, x % h, y % w + 40, x % h + 30), outline=0)
                    else:
                        d.text((x, y), "MacPaint %d" % rng.randrange(1000), fill=0)
            path = os.path.join(folder, "%s_%dx%d.pbm" % (kind, w, h))
            im.save(path)
            pictures.append(path)
    # All black and all white.
    for name, v in (("black", 0), ("white", 1)):
        path = os.path.join(folder, "%s.pbm" % name)
        Image.new("1", (576, 720), v).save(path)
        pictures.append(path)
    return pictures


def macbinary(data, name):
    """A MacBinary (version 0) header for a MacPaint document, then the data
    padded to 128 bytes."""
    h = bytearray(128)
    h[1] = len(name)
    h[2:2 + len(name)] = name
    h[65:69] = b"PNTG"
    h[69:73] = b"MPNT"
    h[83:87] = len(data).to_bytes(4, "big")
    pad = (-len(data)) % 128
    return bytes(h) + data + bytes(pad)


def macptopbm(path, extraskip, out_pbm):
    args = ["macptopbm"] + (["-extraskip", str(extraskip)] if extraskip else []) + [path]
    with open(out_pbm, "wb") as f:
        r = subprocess.run(args, stdout=f, stderr=subprocess.PIPE)
    return r.returncode == 0


def compare(out_bmp, ref_path):
    """An empty string when our BMP shows the reference, else what differs."""
    from PIL import Image, ImageChops

    data = open(out_bmp, "rb").read()
    if len(data) != 51902 or data[:2] != b"BM":
        return "not a BMP of 51902 bytes (%d bytes)" % len(data)
    ours = Image.open(out_bmp).convert("L")
    ref = Image.open(ref_path).convert("L")
    if ours.size != ref.size:
        return "size %s, reference %s" % (ours.size, ref.size)
    box = ImageChops.difference(ours, ref).getbbox()
    return "" if box is None else "pixels differ in %s" % (box,)


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file."""
    cuts = {0, 1, 19, 20, 100, 127, 128, 129, 511, 512, 513, 639, 640, 641, len(data) // 2, len(data) - 1}
    for n in sorted(c for c in cuts if 0 <= c < len(data)):
        yield "cut%d" % n, data[:n]
    for k in range(24):
        b = bytearray(data)
        # A third of the copies flip bits of the headers and the first lines.
        span = min(800, len(b)) if k < 8 else len(b)
        for _ in range(rng.randint(1, 4)):
            i = rng.randrange(span)
            b[i] ^= 1 << rng.randrange(8)
        yield "flip%d" % k, bytes(b)


def manifest(corpus):
    entries = {}
    with open(os.path.join(corpus, "MANIFEST.tsv"), encoding="utf-8", newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["format"] == "mac":
                entries[row["path"]] = row
    return entries


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    args = ap.parse_args()
    lib_path = os.path.abspath(os.path.join(args.build, "lib", "qvximac.so"))
    corpus = os.path.abspath(args.corpus)
    mac_dir = os.path.join(corpus, "mac")
    entries = manifest(corpus)
    files = sorted(f for f in os.listdir(mac_dir) if f.endswith(".mac"))
    failures = []
    if not files:
        failures.append("no MacPaint files in %s" % mac_dir)
    env = sanitizer_env(args.build)

    with tempfile.TemporaryDirectory(prefix="qvxmac.") as tmp:
        # checks: (name, input, reference image, or None for a mutant)
        checks = []
        for name in files:
            rel = "mac/" + name
            src = os.path.join(mac_dir, name)
            if rel not in entries:
                failures.append("%s: not in MANIFEST.tsv" % rel)
            ref = entries.get(rel, {}).get("reference", "")
            if not ref or not os.path.exists(os.path.join(corpus, ref)):
                failures.append("%s: no reference decoding" % rel)
            else:
                checks.append((rel, src, os.path.join(corpus, ref)))
            # netpbm too; its MacBinary option skips the 128 header bytes.
            pbm = os.path.join(tmp, name + ".netpbm.pbm")
            skip = 128 if open(src, "rb").read(128)[65:69] == b"PNTG" else 0
            if macptopbm(src, skip, pbm):
                checks.append((rel + " (macptopbm)", src, pbm))
            else:
                failures.append("%s: macptopbm failed" % rel)

        made = os.path.join(tmp, "made")
        os.mkdir(made)
        generated = []
        for pbm in make_pictures(made):
            base = os.path.splitext(pbm)[0]
            for norle in (False, True):
                mac = base + ("_norle" if norle else "") + ".mac"
                with open(mac, "wb") as f:
                    subprocess.run(["pbmtomacp"] + (["-norle"] if norle else []) + [pbm], stdout=f,
                                   stderr=subprocess.DEVNULL, check=True)
                data = open(mac, "rb").read()
                mb = base + ("_norle" if norle else "") + "_macbinary.mac"
                with open(mb, "wb") as f:
                    f.write(macbinary(data, os.path.basename(mac).encode()[:63]))
                for path, skip in ((mac, 0), (mb, 128)):
                    ref = path + ".netpbm.pbm"
                    if not macptopbm(path, skip, ref):
                        failures.append("%s: macptopbm failed" % os.path.basename(path))
                        continue
                    checks.append((os.path.basename(path), path, ref))
                    generated.append(path)

        jobs = [("ref", src, os.path.join(tmp, "out%d.bmp" % i)) for i, (_, src, _) in enumerate(checks)]
        rng = random.Random(20240603)
        mutant_dir = os.path.join(tmp, "mutants")
        os.mkdir(mutant_dir)
        sources = [os.path.join(mac_dir, f) for f in files] + generated[::7]
        mutant_jobs = []
        for src in sources:
            data = open(src, "rb").read()
            for tag, copy in mutants(data, rng):
                path = os.path.join(mutant_dir, "%s.%s" % (os.path.basename(src), tag))
                with open(path, "wb") as f:
                    f.write(copy)
                mutant_jobs.append(("mutant", path, path + ".bmp"))

        results = run_jobs(lib_path, jobs + mutant_jobs, env, tmp)
        for (what, _, ref), (_, _, out), res in zip(checks, jobs, results):
            if res is None:
                failures.append("%s: crashed" % what)
                continue
            rc, mine = res
            if rc != 0:
                failures.append("%s: result %d" % (what, rc))
                continue
            if mine == 0:
                failures.append("%s: QVXISMYFILE says no" % what)
            why = compare(out, ref)
            if why:
                failures.append("%s: %s" % (what, why))
        for (_, path, _), res in zip(mutant_jobs, results[len(jobs):]):
            if res is None:
                failures.append("%s: crashed" % os.path.basename(path))
            elif res[0] != 0 and res[0] not in CLEAN_CODES:
                failures.append("%s: result %d" % (os.path.basename(path), res[0]))

    for f in failures:
        print("FAIL", f)
    print("%d corpus files, %d comparisons, %d damaged copies, %d failures" %
          (len(files), len(checks), len(mutant_jobs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--worker":
        sys.exit(worker(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(main())
