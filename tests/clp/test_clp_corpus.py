#!/usr/bin/python3
"""Checks the clipboard file filter with BMPs that independent encoders
write, wrapped into clipboard files built here (clp_gen.py).

- CF_DIB: BMPs from ImageMagick (BMP3: at 1, 4, 8 and 24 bits, and an
  8-bit grey picture that comes out run-length coded), Pillow and ppmtobmp
  (whose image size field is 0 and is filled in by the filter) are wrapped
  as a BMP's bytes after its file header; the output must be that BMP byte
  for byte. Other entries (text, a CF_BITMAP, a palette whose count does
  not match) around it do not change that.
- CF_BITMAP: random pictures in each device layout (one plane of 1, 4, 8
  and 24 bits, 2 to 4 planes of one bit, the 640 x 480 four-plane layout,
  8 planes), whose pixel indices (or colours at 24 bits), read back from
  our BMP by Pillow, must be those of the picture.
The library exports exactly its four names, QVXISMYFILE claims every file
and qvxconv picks the filter by itself. Truncated and bit-flipped copies
get a code of the table.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
import clp_gen  # noqa: E402
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {7, 8, 11, 13, 35, 64, 300, 350}
EXPORTS = ["QVXIMPORTFILTER", "QVXLOADCLP", "QVXISMYFILE", "WEP"]


def random_picture(rng, width, height, colours):
    from PIL import Image
    pal = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(colours)]
    data = bytearray()
    for _ in range(width * height):
        data += bytes(rng.choice(pal) if rng.random() < 0.9 else pal[0])
    return Image.frombytes("RGB", (width, height), bytes(data))


def main():
    from PIL import Image
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxiclp")
    failures = []
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)
    rng = random.Random(20261227)

    with tempfile.TemporaryDirectory(prefix="qvxclp.") as tmp:
        checks = []  # (name, clp path, ("bytes", expected) | ("indices", list) | ("rgb", image))

        def add(name, entries, expected):
            path = os.path.join(tmp, name + ".clp")
            with open(path, "wb") as f:
                f.write(clp_gen.clp(entries))
            checks.append((name, path, expected))

        # CF_DIB from real encoders.
        bmps = []
        for i, (w, h) in enumerate(((1, 1), (7, 3), (33, 17), (100, 41))):
            pic = random_picture(rng, w, h, (2, 16, 200, 256)[i % 4])
            src = os.path.join(tmp, "pic%d.ppm" % i)
            pic.save(src)
            for depth in ("1", "4", "8", "24"):
                out = os.path.join(tmp, "im%d_%s.bmp" % (i, depth))
                colours = {"1": ["-monochrome"], "4": ["-colors", "16"], "8": ["-colors", "256"], "24": []}[depth]
                subprocess.run(["/usr/bin/convert", src] + colours + ["-type", "truecolor" if depth == "24" else
                                "palette", "BMP3:" + out], check=True)
                bmps.append(out)
            grey = os.path.join(tmp, "im%d_grey.bmp" % i)
            subprocess.run(["/usr/bin/convert", src, "-colorspace", "gray", "-compress", "rle", "BMP3:" + grey],
                           check=True)
            bmps.append(grey)
            pil = os.path.join(tmp, "pil%d.bmp" % i)
            pic.quantize(16).save(pil)
            bmps.append(pil)
            ppm = os.path.join(tmp, "ppmtobmp%d.bmp" % i)
            with open(ppm, "wb") as f:
                f.write(subprocess.run(["ppmtobmp", src], capture_output=True, check=True).stdout)
            bmps.append(ppm)
        for bmp in bmps:
            data = open(bmp, "rb").read()
            expected = bytearray(data)
            off_bits, = struct.unpack_from("<I", data, 10)
            if struct.unpack_from("<I", data, 34)[0] == 0:
                # The filter fills in the image size that ppmtobmp leaves 0.
                w, h, _, bits = struct.unpack_from("<iiHH", data, 18)
                struct.pack_into("<I", expected, 34, (((w * bits + 7) // 8 + 3) & ~3) * abs(h))
            name = os.path.splitext(os.path.basename(bmp))[0]
            dib = clp_gen.dib_of(data)
            add("dib_" + name, [(clp_gen.CF_DIB, dib)], ("bytes", bytes(expected)))
            others = [(clp_gen.CF_TEXT, b"hello\0"), (clp_gen.CF_BITMAP, clp_gen.bitmap(8, 1, 2, 1, 1, b"\xff\0")),
                      (clp_gen.CF_DIB, dib), (clp_gen.CF_PALETTE, clp_gen.palette([(1, 2, 3)] * 3))]
            rng.shuffle(others)
            add("dib_mixed_" + name, others, ("bytes", bytes(expected)))

        # CF_BITMAP in each layout, from random index pictures.
        layouts = [(1, 1), (1, 4), (1, 8), (1, 24), (2, 1), (3, 1), (4, 1), (8, 1)]
        for w, h in ((1, 1), (9, 4), (37, 11), (640, 480)):
            for planes, bits in layouts:
                if (w, h) == (640, 480) and (planes, bits) not in ((4, 1), (1, 8)):
                    continue
                name = "bm_%dx%d_p%d_b%d" % (w, h, planes, bits)
                if bits == 24:
                    pic = random_picture(rng, w, h, 50)
                    raw = bytearray()
                    for r, g, b in pic.getdata():
                        raw += bytes((b, g, r))
                    wb, rows = clp_gen.chunky_rows(bytes(raw), w, h, 24)
                    add(name, [(clp_gen.CF_BITMAP, clp_gen.bitmap(w, h, wb, 1, 24, rows))], ("rgb", pic))
                    continue
                depth = planes if planes > 1 else bits
                indices = [rng.randrange(1 << depth) for _ in range(w * h)]
                if planes > 1:
                    wb, rows = clp_gen.device_rows(indices, w, h, planes, plane_by_plane=(w, h) == (640, 480))
                else:
                    packed = bytearray()
                    for y in range(h):
                        acc, n = 0, 0
                        row = bytearray()
                        for x in range(w):
                            acc = acc << bits | indices[y * w + x]
                            n += bits
                            if n == 8:
                                row.append(acc)
                                acc, n = 0, 0
                        if n:
                            row.append(acc << (8 - n))
                        packed += row
                    wb, rows = clp_gen.chunky_rows(bytes(packed), w, h, bits)
                add(name, [(clp_gen.CF_BITMAP, clp_gen.bitmap(w, h, wb, planes, bits, rows))], ("indices", indices))

        jobs = [Job(src, os.path.join(tmp, "out%03d.bmp" % i), ask=True) for i, (_, src, _) in enumerate(checks)]
        small = [c[1] for c in checks if os.path.getsize(c[1]) < 40000]
        mutant_jobs = corpuscheck.damaged_jobs(
            tmp, rng.sample(small, 24), lambda d, r: corpuscheck.damaged(d, r, {0, 4, 19, 20, 60, 93, 100, 140,
                                                                                len(d) // 2, len(d) - 1}, header=160),
            rng, suffix=".clp")
        results = lib.run(jobs + mutant_jobs, tmp)
        compared = 0
        for (name, src, (kind, expected)), job, res in zip(checks, jobs, results):
            if not corpuscheck.converted(name, res, failures):
                continue
            ours = open(job.out, "rb").read()
            compared += 1
            if kind == "bytes":
                if ours != expected:
                    failures.append("%s: not the BMP byte for byte (%d bytes, expected %d)" %
                                    (name, len(ours), len(expected)))
            elif kind == "rgb":
                why = corpuscheck.compare_bmp(job.out, expected)
                if why:
                    failures.append("%s: %s" % (name, why))
            else:
                why = corpuscheck.bmp_problem(job.out)
                got = None
                if not why:
                    img = Image.open(job.out)
                    got = [v // 255 for v in img.getdata()] if img.mode == "1" else list(img.getdata())
                if why or got != expected:
                    failures.append("%s: %s" % (name, why or "pixel indices differ"))
        if results and results[0] is not None and results[0].rc == 0:
            why = corpuscheck.check_host(build, jobs[0].src, jobs[0].out, tmp)
            if why:
                failures.append("host: %s" % why)
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

    return corpuscheck.report(failures, "%d clipboard files, %d compared, %d damaged copies" %
                              (len(checks), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
