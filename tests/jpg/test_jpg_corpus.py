#!/usr/bin/python3
"""Checks the JPEG filter against libjpeg-turbo's djpeg on real and generated files.

Every JPEG file in <corpus>/jpg converts through the exported
QVXIMPORTFILTER of build/lib/qvxijpg.so, called from a tiny ctypes host,
and our BMP from offset 54 on (palette, pixels, zero padding) equals the
bytes of `djpeg -bmp` on the same file. Progressive and arithmetic-coded
files, and the huge progressive file from OpenImageIO's tests, give 350.

Further files are made at test time by cjpeg (4:2:0, 4:2:2, 4:4:4,
-grayscale, -rgb, restart intervals in rows and blocks, -optimize, -quality
10, at sides 1, 7, 9 and 17) and by ImageMagick (-colorspace CMYK), and a
copy of one cut inside its scan data: all equal djpeg the same way.
-progressive and -arithmetic give 350.

Truncated and bit-flipped copies of every file never crash the library and
get a code of the table. Finally the library exports exactly its two names,
and qvxconv picks the filter for a .jpg file by its extension.
"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {8, 11, 13, 36, 64, 311, 350}
EXPORTS = {"WEP", "QVXIMPORTFILTER"}
UNSUPPORTED = {"cjpeg_arithmetic.jpg", "im_input_plane.jpg", "oiio_bomb-progressive-65500x65500.jpg"}


def djpeg_bmp(path):
    """djpeg's BMP of the file from offset 54 on, or None when it writes none."""
    proc = subprocess.run(["djpeg", "-bmp", path], capture_output=True, timeout=120)
    if proc.returncode not in (0, 2) or len(proc.stdout) < 54:
        return None
    return proc.stdout[54:]


def same_as_djpeg(src, out):
    """"" when our BMP from offset 54 on equals djpeg's, else what differs."""
    ours = open(out, "rb").read()
    why = corpuscheck.bmp_problem(out)
    if why:
        return why
    theirs = djpeg_bmp(src)
    if theirs is None:
        return "djpeg writes no BMP"
    if ours[54:] != theirs:
        return "bytes from offset 54 differ from djpeg -bmp (%d against %d bytes)" % (len(ours) - 54, len(theirs))
    return ""


def picture(path, w, h, grey=False):
    """A PPM (or PGM) picture with gradients and edges, for the encoders."""
    from PIL import Image

    img = Image.new("RGB", (w, h))
    img.putdata([((x * 37 + y * 11) & 255, (x * 5 + y * 53) & 255, ((x ^ y) * 29) & 255)
                 for y in range(h) for x in range(w)])
    if grey:
        img = img.convert("L")
    img.save(path)


def generated(tmp):
    """(name, path, must_convert) of the files cjpeg and ImageMagick write."""
    files = []
    options = {
        "420": ["-sample", "2x2"], "422": ["-sample", "2x1"], "444": ["-sample", "1x1"],
        "grey": ["-grayscale"], "rgb": ["-rgb"], "restart2": ["-restart", "2"], "restart3B": ["-restart", "3B"],
        "optimize": ["-optimize"], "q10": ["-quality", "10"],
    }
    for side in (1, 7, 9, 17):
        for grey in (False, True):
            src = os.path.join(tmp, "pic%d%s.%s" % (side, "g" if grey else "", "pgm" if grey else "ppm"))
            picture(src, side, side + 2, grey)
            for name, opts in options.items():
                if grey and name in ("420", "422", "444", "rgb"):
                    continue
                out = os.path.join(tmp, "cjpeg_%s_%d%s.jpg" % (name, side, "g" if grey else ""))
                subprocess.run(["cjpeg"] + opts + ["-outfile", out, src], check=True, stderr=subprocess.DEVNULL)
                files.append((os.path.basename(out), out, True))
            for name, opts in (("progressive", ["-progressive"]), ("arithmetic", ["-arithmetic"])):
                out = os.path.join(tmp, "cjpeg_%s_%d%s.jpg" % (name, side, "g" if grey else ""))
                subprocess.run(["cjpeg"] + opts + ["-outfile", out, src], check=True, stderr=subprocess.DEVNULL)
                files.append((os.path.basename(out), out, False))
    big = os.path.join(tmp, "big.ppm")
    picture(big, 61, 47)
    cmyk = os.path.join(tmp, "im_cmyk61.jpg")
    subprocess.run(["/usr/bin/convert", big, "-colorspace", "CMYK", cmyk], check=True)
    files.append((os.path.basename(cmyk), cmyk, True))
    whole = os.path.join(tmp, "whole.jpg")
    subprocess.run(["cjpeg", "-outfile", whole, big], check=True)
    data = open(whole, "rb").read()
    cut = os.path.join(tmp, "cut_in_scan.jpg")
    open(cut, "wb").write(data[:len(data) * 2 // 3])
    files.append(("cut_in_scan.jpg", cut, True))
    return files


def mutants(data, rng):
    """Cuts inside the markers ahead of the scan and in the scan itself."""
    cuts = {0, 1, 2, 3, 20, 100, 200, len(data) // 2, len(data) - 2, len(data) - 1}
    sos = data.find(b"\xff\xda")
    if sos > 0:
        cuts |= {sos, sos + 2, sos + 8, sos + 20}
    return corpuscheck.damaged(data, rng, cuts, header=max(sos, 64))


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxijpg")
    failures = []
    names = [n for n in corpuscheck.corpus_names(corpus, "jpg", "", "JPEG files", failures)
             if not n.endswith(".ref.png")]
    files = corpuscheck.corpus_files(corpus, "jpg", names, failures)
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)

    with tempfile.TemporaryDirectory(prefix="qvxjpg.") as tmp:
        gen = tempfile.mkdtemp(dir=tmp)
        inputs = [(rel, src, os.path.basename(src) not in UNSUPPORTED) for rel, src, _, _ in files]
        inputs += generated(gen)
        jobs = [Job(src, os.path.join(tmp, "%d.bmp" % i)) for i, (_, src, _) in enumerate(inputs)]
        rng = random.Random(20240605)
        small = [src for _, src, _ in inputs if os.path.getsize(src) < 400000 and "bomb" not in src]
        mutant_jobs = corpuscheck.damaged_jobs(tmp, small, mutants, rng, suffix=".jpg")
        results = lib.run(jobs + mutant_jobs, tmp)
        compared = 0
        for (rel, src, must), job, res in zip(inputs, jobs, results):
            if must:
                if not corpuscheck.converted(rel, res, failures, ask=False):
                    continue
                why = same_as_djpeg(src, job.out)
                if why:
                    failures.append("%s: %s" % (rel, why))
                compared += 1
            elif res is None:
                failures.append("%s: crashed" % rel)
            elif res.rc != 350:
                failures.append("%s: result %d, expected 350" % (rel, res.rc))
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

        first = next(i for i, (_, _, must) in enumerate(inputs) if must)
        why = corpuscheck.check_host(build, inputs[first][1], jobs[first].out, tmp)
        if why:
            failures.append(why)

    return corpuscheck.report(failures, "%d files, %d equal to djpeg, %d damaged copies" %
                              (len(inputs), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
