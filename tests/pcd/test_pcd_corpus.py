#!/usr/bin/python3
"""Checks the Photo CD filter and our Photo CD library on real image packs.

Every pack in <corpus>/pcd converts through the exported QVXIMPORTFILTER of
build/lib/qvxipcd.so, called from a tiny ctypes host, at the four
resolutions (options 0, 1, 2, 3: 768 x 512, 192 x 128, 384 x 256 and
1536 x 1024). Against the reference (Pillow's 768 x 512 decoding) the mean
absolute channel difference is at most 2 at option 0, with no channel more
than 8 off; at most 10 against the reference box-reduced at options 1 and
2; at most 4 against the reference enlarged bilinearly at option 3.

A portrait picture written by ImageMagick (512 x 768, bright top-left
quarter) comes out 512 x 768 with the quarter top-left. A file the library
cannot open gives 1, and QVXISMYFILE says no. Truncated and bit-flipped
copies give 0 or 1 and never crash. Finally the library exports exactly its
five names, and qvxconv picks the filter for a pack by its content.
"""
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

EXPORTS = {"WEP", "QVXIMPORTFILTER", "QVXISMYFILE", "QVXPCDABORT", "QVXPCDPROGRESS"}
SIZES = {0: (768, 512), 1: (192, 128), 2: (384, 256), 3: (1536, 1024)}


def convert(lib_path, src, out, option):
    """QVXIMPORTFILTER with the option in dwOption, in a child process."""
    code = ("import ctypes, struct, sys\n"
            "lib = ctypes.CDLL(sys.argv[1])\n"
            "f = lib.QVXIMPORTFILTER\n"
            "f.restype = ctypes.c_short\n"
            "opt = ctypes.create_string_buffer(448)\n"
            "struct.pack_into('<I', opt, 19, int(sys.argv[4]) & 0xFFFFFFFF)\n"
            "sys.exit(f(sys.argv[2].encode(), sys.argv[3].encode(), opt))\n")
    env = corpuscheck.sanitizer_env(os.path.dirname(os.path.dirname(lib_path)))
    return subprocess.run([sys.executable, "-c", code, lib_path, src, out, str(option)], env=env,
                          timeout=120).returncode


def differences(ours, ref):
    a, b = ours.tobytes(), ref.tobytes()
    d = [abs(x - y) for x, y in zip(a, b)]
    return sum(d) / len(d), max(d)


def main():
    from PIL import Image

    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxipcd")
    failures = []
    names = corpuscheck.corpus_names(corpus, "pcd", ".pcd", "Photo CD packs", failures)
    files = corpuscheck.corpus_files(corpus, "pcd", names, failures)
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)

    with tempfile.TemporaryDirectory(prefix="qvxpcd.") as tmp:
        for rel, src, _, ref in files:
            reference = Image.open(ref).convert("RGB")
            for option, size in SIZES.items():
                out = os.path.join(tmp, "o%d.bmp" % option)
                rc = convert(lib.path, src, out, option)
                if rc != 0:
                    failures.append("%s option %d: result %d" % (rel, option, rc))
                    continue
                why = corpuscheck.bmp_problem(out)
                ours = Image.open(out).convert("RGB") if not why else None
                if ours is not None and ours.size != size:
                    why = "size %s, expected %s" % (ours.size, size)
                if why:
                    failures.append("%s option %d: %s" % (rel, option, why))
                    continue
                if option == 0:
                    mean, most = differences(ours, reference)
                    ok = mean <= 2 and most <= 8
                elif option == 3:
                    mean, most = differences(ours, reference.resize(size, Image.BILINEAR))
                    ok = mean <= 4
                else:
                    mean, most = differences(ours, reference.reduce(768 // size[0]))
                    ok = mean <= 10
                if not ok:
                    failures.append("%s option %d: mean difference %.2f, largest %d" % (rel, option, mean, most))

        # A portrait picture: ImageMagick stores it turned, with the
        # orientation in the pack.
        png, pack = os.path.join(tmp, "portrait.png"), os.path.join(tmp, "portrait.pcd")
        subprocess.run(["/usr/bin/convert", "-size", "512x768", "xc:#202020", "-fill", "white", "-draw",
                        "rectangle 0,0 255,383", png], check=True)
        subprocess.run(["/usr/bin/convert", png, pack], check=True)
        out = os.path.join(tmp, "portrait.bmp")
        rc = convert(lib.path, pack, out, 0)
        if rc != 0:
            failures.append("portrait: result %d" % rc)
        else:
            grey = Image.open(out).convert("L")
            probes = {(100, 150): True, (400, 150): False, (100, 600): False, (400, 600): False}
            if grey.size != (512, 768):
                failures.append("portrait: size %s" % (grey.size,))
            for (x, y), bright in probes.items():
                if (grey.getpixel((x, y)) > 128) != bright:
                    failures.append("portrait: pixel (%d, %d) is %d" % (x, y, grey.getpixel((x, y))))

        # Damaged copies, a file of another kind, and the host.
        rng = random.Random(20240611)
        cuts = {0, 0x800, 0x807, 0xE02, 0x30000, 0xC0000 - 1, 0xC0000}

        def mutants(data, r):
            return corpuscheck.damaged(data, r, cuts, header=0xE10, copies=8, header_copies=6)

        other = os.path.join(tmp, "not_a_pack.pcd")
        with open(other, "wb") as f:
            f.write(b"\0" * 0xC0000)
        jobs = [Job(other, os.path.join(tmp, "other.bmp"), ask=True)]
        mutant_jobs = corpuscheck.damaged_jobs(tmp, [src for _, src, _, _ in files], mutants, rng, suffix=".pcd")
        results = lib.run(jobs + mutant_jobs, tmp)
        if results[0] is None or results[0].rc != 1 or results[0].mine != 0:
            failures.append("a file the library cannot open: %s, expected 1 and QVXISMYFILE 0" % (results[0],))
        corpuscheck.check_damaged(mutant_jobs, results[1:], {1}, failures)

        host_out = os.path.join(tmp, "lib.bmp")
        convert(lib.path, files[0][1], host_out, 0)
        why = corpuscheck.check_host(build, files[0][1], host_out, tmp)
        if why:
            failures.append(why)

    return corpuscheck.report(failures, "%d packs at 4 resolutions, %d damaged copies" % (len(files), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
