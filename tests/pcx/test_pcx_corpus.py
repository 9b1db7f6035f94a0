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
get a code of the table. The conversions run in child processes
(tests/common/corpuscheck.py), so a crash names the input instead of ending
the check. Finally the library exports exactly its three names, and qvxconv
picks the filter for a .pcx file by itself.
"""
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {3, 4, 7, 8, 10, 11, 13, 14, 16, 21, 64, 350}
EXPORTS = {"WEP", "QVXLOADPCX", "QVXIMPORTFILTER"}
FUZZ_PREFIXES = ("ossfuzz", "crash", "oom", "timeout", "bomb", "corrupt")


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


# ---------------------------------------------------------------- inputs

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
    """Truncated and bit-flipped copies of a file: cuts around the header and
    the palette at the end."""
    cuts = {0, 1, 19, 20, 64, 127, 128, 129, 130, len(data) // 3, len(data) // 2, len(data) - 1,
            len(data) - 769, len(data) - 770}
    return corpuscheck.damaged(data, rng, cuts, header=128)


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxipcx")
    failures = []
    if shutil.which("pcxtoppm") is None or shutil.which("ppmtopcx") is None:
        print("FAIL netpbm (pcxtoppm, ppmtopcx) is not installed")
        return 1
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)

    names = corpuscheck.corpus_names(corpus, "pcx", ".pcx", "PCX files", failures)

    with tempfile.TemporaryDirectory(prefix="qvxpcx.") as tmp:
        gen_dir = os.path.join(tmp, "generated")
        os.mkdir(gen_dir)
        # (label, input, reference png or "", from fuzzing)
        inputs = []
        for rel, src, _, ref in corpuscheck.corpus_files(corpus, "pcx", names, failures):
            fuzz = os.path.basename(src).split("_", 1)[-1].startswith(FUZZ_PREFIXES)
            inputs.append((rel, src, ref, fuzz))
        for path in generate(gen_dir):
            inputs.append(("generated/" + os.path.basename(path), path, "", False))

        jobs = [Job(src, os.path.join(tmp, "%d.bmp" % i)) for i, (_, src, _, _) in enumerate(inputs)]
        rng = random.Random(20240602)
        # Damaged copies of every real file and of some generated ones.
        chosen = (src for label, src, _, _ in inputs if label.startswith("pcx/") or rng.random() <= 0.1)
        mutant_jobs = corpuscheck.damaged_jobs(tmp, chosen, mutants, rng, suffix=".pcx")

        results = lib.run(jobs + mutant_jobs, tmp)
        compared = 0
        for (label, src, ref, fuzz), job, res in zip(inputs, jobs, results):
            if res is None:
                failures.append("%s: crashed" % label)
                continue
            netpbm = pcxtoppm(src)
            if netpbm is None:
                # No independent decoding: a clean end is all that is asked.
                if res.rc != 0 and res.rc not in CLEAN_CODES:
                    failures.append("%s: result %d" % (label, res.rc))
                if label.startswith("pcx/") and not fuzz:
                    failures.append("%s: pcxtoppm cannot decode it" % label)
                continue
            if res.rc != 0:
                if not (fuzz and res.rc in CLEAN_CODES):
                    failures.append("%s: result %d, pcxtoppm decodes it" % (label, res.rc))
                continue
            why = corpuscheck.compare_bmp(job.out, netpbm)
            if why:
                failures.append("%s: %s (against pcxtoppm)" % (label, why))
            if ref:
                image, tol = reference_png(ref)
                why = corpuscheck.compare_bmp(job.out, image, tol=tol)
                if why:
                    failures.append("%s: %s (against %s)" % (label, why, os.path.basename(ref)))
            compared += 1
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

        first = next((i for i, (label, _, _, fuzz) in enumerate(inputs) if label.startswith("pcx/") and not fuzz
                      and results[i] is not None and results[i].rc == 0), None)
        if first is not None:
            why = corpuscheck.check_host(build, inputs[first][1], jobs[first].out, tmp)
            if why:
                failures.append(why)

    return corpuscheck.report(failures, "%d corpus files, %d generated files, %d compared with pcxtoppm, "
                              "%d damaged copies" % (len(names), len(inputs) - len(names), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
