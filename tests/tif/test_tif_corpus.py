#!/usr/bin/python3
"""Checks the TIFF filter against independent TIFF readers on real and generated files.

Every TIFF in <corpus>/tif converts through the exported QVXIMPORTFILTER of
build/lib/qvxitif.so, called from a tiny ctypes host, and our BMP read back
by Pillow equals the file's reference decoding exactly (pilsave_pal_packbits:
tifftopnm, see MANIFEST.tsv); the variants the filter does not read (2-D
Group 3, tiles, 12/16-bit samples, BigTIFF, Deflate, JPEG) give 350 and the
files without a reference a clean code.

Generated files, each compared with tifftopnm's decoding exactly:
- a table: bilevel, grey of 4 and 8 bits, palettes of 4 and 8 bits and RGB
  written by pnmtotiff at 301 x 203 and 1728 x 120, each rewritten by tiffcp
  with every compression, both plane layouts, 7-row strips or one strip and
  both byte orders (what tiffcp refuses is skipped); bilevel LZW and 2-D
  Group 3 give 350;
- Pillow (modes 1, L, P, RGB; raw, PackBits, LZW; Group 3, Group 4, CCITT
  RLE), ImageMagick (None, RLE, LZW, Fax, Group4, palettes of 2 to 256
  colours; Lab and YCbCr give 350), pnmtotiff (-g3, -g4, -lzw, predictor,
  -packbits, index bits, grey maxvals), tiffcp's filled Group 3 and bit-
  reversed fill order;
- every run length 0-2600 of both colours in Group 3 and Group 4 in both fill
  orders, and the long rows of a noisy RGB PackBits row and of a dithered
  1728 x 400 page in one Group 3 or Group 4 strip.

Truncated and bit-flipped copies of every real and of some generated files
get a code of the table, never a crash. The library exports exactly its four
names, and qvxconv picks the filter for a .tif file by itself.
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

CLEAN_CODES = {7, 8, 11, 12, 13, 34, 36, 64, 350, 355}
EXPORTS = {"WEP", "QVXLOADTIF", "QVXISMYFILE", "QVXIMPORTFILTER"}
# Corpus files whose reference is tifftopnm's decoding (ImageMagick shows
# Pillow's 16-bit colour map one level low there).
TIFFTOPNM_REFERENCE = {"pilsave_pal_packbits.tif"}
SUFFIXES = (".tif", ".tiff")


def tifftopnm(path):
    """netpbm's decoding as a Pillow RGB image, or None when it fails."""
    from PIL import Image

    proc = subprocess.run(["tifftopnm", path], capture_output=True)
    if proc.returncode != 0 or not proc.stdout:
        return None
    return Image.open(io.BytesIO(proc.stdout)).convert("RGB")


def compare_samples(bmp, tif, maxval):
    """"" when our BMP's pixel values are the samples ImageMagick reads
    from a BlackIsZero grey file of the maxval, and its palette shows sample
    k as round(255 k / maxval); else what differs."""
    from PIL import Image

    ours = Image.open(bmp)
    if ours.mode != "P":
        return "mode %s, expected a palette" % ours.mode
    pal = ours.getpalette()
    for k in range(maxval + 1):
        level = (255 * k + maxval // 2) // maxval
        if pal[3 * k:3 * k + 3] != [level] * 3:
            return "palette entry %d is %s, expected %d" % (k, pal[3 * k:3 * k + 3], level)
    im = subprocess.run(["/usr/bin/convert", tif, "-depth", "8", "gray:-"], capture_output=True).stdout
    got = ours.tobytes()
    if len(im) != len(got):
        return "ImageMagick gives %d pixels, we %d" % (len(im), len(got))
    for i, (a, v) in enumerate(zip(got, im)):
        if a != round(v * maxval / 255):
            return "pixel %d is sample %d, ImageMagick shows %d" % (i, a, v)
    return ""


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw).returncode == 0


# ---------------------------------------------------------------- pictures

def pictures(w, h):
    """The six kinds of source picture as Pillow images: bilevel, grey 4
    (16 levels), grey 8, palette 4 (16 colours), palette 8, RGB."""
    from PIL import Image

    rng = random.Random(w * 7 + h)
    rgb = Image.new("RGB", (w, h))
    px = []
    for y in range(h):
        for x in range(w):
            px.append(((x * 255) // max(w - 1, 1), (y * 255) // max(h - 1, 1), ((x ^ y) * 5 + rng.randrange(40)) & 255))
    rgb.putdata(px)
    grey = rgb.convert("L")
    out = {
        "bilevel": grey.convert("1"),
        "grey4": grey.point(lambda v: (v // 17) * 17),
        "grey8": grey,
        "pal4": rgb.quantize(16).convert("RGB"),
        "pal8": rgb.quantize(200).convert("RGB"),
        "rgb": rgb,
    }
    return out


def pnm_sources(folder, w, h):
    """pnmtotiff's files of the six kinds; returns (kind, path)."""
    made = []
    for kind, im in pictures(w, h).items():
        base = os.path.join(folder, "src_%s_%dx%d" % (kind, w, h))
        if kind == "bilevel":
            pnm, opts = base + ".pbm", []
        elif kind.startswith("grey"):
            pnm, opts = base + ".pgm", []
        else:
            pnm = base + ".ppm"
            opts = {"pal4": ["-indexbits=4"], "pal8": [], "rgb": ["-truecolor"]}[kind]
        im.save(pnm)
        if kind == "grey4":
            # maxval 15: pnmtotiff writes 4-bit samples.
            with open(pnm + ".15", "wb") as f:
                subprocess.run(["pnmdepth", "15", pnm], stdout=f, stderr=subprocess.DEVNULL)
            pnm = pnm + ".15"
        tif = base + ".tif"
        with open(tif, "wb") as f:
            if subprocess.run(["pnmtotiff"] + opts + [pnm], stdout=f, stderr=subprocess.DEVNULL).returncode == 0:
                made.append((kind, tif))
    return made


def table(folder):
    """The tiffcp table; returns (path, expect_350)."""
    out = []
    for w, h in ((301, 203), (1728, 120)):
        for kind, src in pnm_sources(folder, w, h):
            for comp in ("none", "packbits", "lzw", "lzw:2", "g3", "g3:2d", "g4"):
                for planar in ("contig", "separate"):
                    for rows in ("7", str(h)):
                        for order in ("-B", "-L"):
                            name = "cp_%s_%d_%s_%s_r%s%s.tif" % (kind, w, comp.replace(":", ""), planar, rows, order)
                            dst = os.path.join(folder, name)
                            if not run(["tiffcp", "-c", comp, "-p", planar, "-r", rows, order, src, dst]):
                                continue
                            if not os.path.exists(dst) or os.path.getsize(dst) == 0:
                                continue
                            if tifftopnm(dst) is None and comp != "g3:2d":
                                continue  # tiffcp wrote what libtiff cannot read back
                            out.append((dst, (kind == "bilevel" and comp.startswith("lzw")) or comp == "g3:2d"))
    return out


def others(folder):
    """Files of Pillow, ImageMagick, pnmtotiff and tiffcp's options; returns
    (path, expect_350)."""
    from PIL import Image

    out = []
    pics = pictures(97, 61)
    for mode, im in (("1", pics["bilevel"]), ("L", pics["grey8"]), ("P", pics["rgb"].quantize(100)),
                     ("RGB", pics["rgb"])):
        comps = ["raw", "packbits", "tiff_lzw"] + (["group3", "group4", "tiff_ccitt"] if mode == "1" else [])
        for comp in comps:
            dst = os.path.join(folder, "pil_%s_%s.tif" % (mode, comp))
            im.save(dst, compression=comp)
            out.append((dst, mode == "1" and comp == "tiff_lzw"))
    src = os.path.join(folder, "im_src.ppm")
    pics["rgb"].save(src)
    for comp in ("None", "RLE", "LZW"):
        for extra, tag in (([], "rgb"), (["-colorspace", "Gray"], "gray")):
            dst = os.path.join(folder, "im_%s_%s.tif" % (tag, comp))
            if run(["/usr/bin/convert", src] + extra + ["-compress", comp, dst]):
                out.append((dst, False))
    for comp in ("Fax", "Group4", "None", "LZW"):
        dst = os.path.join(folder, "im_mono_%s.tif" % comp)
        if run(["/usr/bin/convert", src, "-monochrome", "-compress", comp, dst]):
            out.append((dst, False))
    for colours in (2, 4, 16, 256):
        for comp in ("None", "LZW", "RLE"):
            dst = os.path.join(folder, "im_pal%d_%s.tif" % (colours, comp))
            if run(["/usr/bin/convert", src, "-colors", str(colours), "-type", "Palette", "-compress", comp, dst]):
                out.append((dst, False))
    for space in ("Lab", "YCbCr"):
        dst = os.path.join(folder, "im_%s.tif" % space)
        if run(["/usr/bin/convert", src, "-colorspace", space, "-compress", "None", dst]):
            out.append((dst, True))
    pbm = os.path.join(folder, "pnm_src.pbm")
    pics["bilevel"].save(pbm)
    for opts in (["-g3"], ["-g4"], ["-packbits"], ["-g3", "-lsb2msb"], ["-g4", "-lsb2msb"]):
        dst = os.path.join(folder, "pnm_mono%s.tif" % "".join(opts))
        with open(dst, "wb") as f:
            if subprocess.run(["pnmtotiff"] + opts + [pbm], stdout=f, stderr=subprocess.DEVNULL).returncode == 0:
                out.append((dst, False))
    for opts in (["-lzw"], ["-lzw", "-predictor=2"], ["-packbits"], ["-indexbits=1"], ["-indexbits=2"],
                 ["-indexbits=4"]):
        for colours in (2, 4, 16):
            ppm = os.path.join(folder, "pnm_src%d.ppm" % colours)
            pics["rgb"].quantize(colours).convert("RGB").save(ppm)
            dst = os.path.join(folder, "pnm_pal%d%s.tif" % (colours, "".join(opts).replace("=", "")))
            with open(dst, "wb") as f:
                if subprocess.run(["pnmtotiff"] + opts + [ppm], stdout=f, stderr=subprocess.DEVNULL).returncode == 0:
                    out.append((dst, False))
    pgm = os.path.join(folder, "pnm_src.pgm")
    pics["grey8"].save(pgm)
    for maxval in (3, 7, 15, 63, 255):
        scaled = os.path.join(folder, "pnm_grey%d.pgm" % maxval)
        with open(scaled, "wb") as f:
            subprocess.run(["pnmdepth", str(maxval), pgm], stdout=f, stderr=subprocess.DEVNULL)
        for opts in ([], ["-lzw"], ["-packbits"], ["-lzw", "-predictor=2"]):
            if maxval != 255 and "-predictor=2" in opts:
                continue
            dst = os.path.join(folder, "pnm_grey%d%s.tif" % (maxval, "".join(opts).replace("=", "")))
            with open(dst, "wb") as f:
                if subprocess.run(["pnmtotiff"] + opts + [scaled], stdout=f, stderr=subprocess.DEVNULL).returncode == 0:
                    # netpbm reads back its 3- and 6-bit samples its own way;
                    # those are checked sample by sample against ImageMagick.
                    out.append((dst, False) if maxval not in (7, 63) else (dst, False, ("samples", maxval)))
    mono = os.path.join(folder, "pnm_mono-g3.tif")
    for args, tag in ((["-c", "g3:1d:fill"], "fill"), (["-f", "lsb2msb", "-c", "g3"], "g3lsb"),
                      (["-f", "lsb2msb", "-c", "g4"], "g4lsb")):
        dst = os.path.join(folder, "cp_mono_%s.tif" % tag)
        if run(["tiffcp"] + args + [mono, dst]):
            out.append((dst, False))
    rgbtif = os.path.join(folder, "pnm_rgb.tif")
    with open(rgbtif, "wb") as f:
        subprocess.run(["pnmtotiff", "-truecolor", src], stdout=f, stderr=subprocess.DEVNULL)
    for comp in ("none", "packbits", "lzw"):
        for srcname, tag in ((rgbtif, "rgb"), (pgm.replace(".pgm", "") + "_g.tif", "grey")):
            if tag == "grey":
                with open(srcname, "wb") as f:
                    subprocess.run(["pnmtotiff", pgm], stdout=f, stderr=subprocess.DEVNULL)
            dst = os.path.join(folder, "cp_lsb2msb_%s_%s.tif" % (tag, comp))
            if run(["tiffcp", "-f", "lsb2msb", "-c", comp, srcname, dst]):
                out.append((dst, False))
    return out


def long_rows(folder):
    """Run lengths of both colours, and the pages with the longest rows;
    returns (path, expect_350)."""
    from PIL import Image

    out = []
    w = 2600
    for first_black in (False, True):
        im = Image.new("1", (w, w + 1), 1)
        px = im.load()
        for y in range(w + 1):
            for x in range(w):
                black = (x >= y) != first_black
                px[x, y] = 0 if black else 1
        pbm = os.path.join(folder, "runs%d.pbm" % first_black)
        im.save(pbm)
        tif = pbm + ".tif"
        with open(tif, "wb") as f:
            subprocess.run(["pnmtotiff", pbm], stdout=f, stderr=subprocess.DEVNULL)
        for comp in ("g3", "g4"):
            for fill in ("msb2lsb", "lsb2msb"):
                dst = os.path.join(folder, "runs%d_%s_%s.tif" % (first_black, comp, fill))
                if run(["tiffcp", "-c", comp, "-f", fill, tif, dst]):
                    out.append((dst, False))
    # A noisy RGB picture 4000 wide: PackBits rows longer than the row.
    noise = Image.merge("RGB", [Image.effect_noise((4000, 6), 90 + 10 * k).convert("L") for k in range(3)])
    ppm = os.path.join(folder, "noise.ppm")
    noise.save(ppm)
    dst = os.path.join(folder, "noise_packbits.tif")
    with open(dst, "wb") as f:
        subprocess.run(["pnmtotiff", "-truecolor", "-packbits", ppm], stdout=f, stderr=subprocess.DEVNULL)
    out.append((dst, False))
    # A dithered ramp in one strip: Modified Huffman rows of almost 1000 bytes
    # and Group 4 rows of 1728 changes. libtiff cannot read its own rows of
    # more than 1728 runs back, so the picture itself is the reference.
    ramp = Image.linear_gradient("L").resize((1728, 400)).convert("1")
    raw = os.path.join(folder, "ramp.tif")
    ramp.save(raw)
    for comp in ("g3", "g4"):
        dst = os.path.join(folder, "ramp_%s.tif" % comp)
        if run(["tiffcp", "-c", comp, "-r", "400", raw, dst]):
            out.append((dst, False, ramp))
    pil = os.path.join(folder, "ramp_pil_g3.tif")
    ramp.save(pil, compression="group3")
    out.append((pil, False, ramp))
    return out


def mutants(data, rng):
    """Truncated and bit-flipped copies: cuts in the header and the IFD and
    through the strips."""
    cuts = {0, 1, 7, 8, 9, 20, 100, len(data) // 4, len(data) // 2, len(data) - 1}
    return corpuscheck.damaged(data, rng, cuts, header=min(len(data), 400))


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxitif")
    failures = []
    for tool in ("tifftopnm", "pnmtotiff", "tiffcp", "pnmdepth"):
        if shutil.which(tool) is None:
            print("FAIL %s is not installed" % tool)
            return 1
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)

    names = [n for n in corpuscheck.corpus_names(corpus, "tif", "", "TIFF files", failures)
             if n.endswith(SUFFIXES)]

    with tempfile.TemporaryDirectory(prefix="qvxtif.") as tmp:
        gen = os.path.join(tmp, "generated")
        os.mkdir(gen)
        # (label, input, expected image or None, expect 350, real file)
        inputs = []
        for rel, src, row, ref in corpuscheck.corpus_files(corpus, "tif", names, failures):
            inputs.append((rel, src, ref, row is not None, True))
        for item in table(gen) + others(gen) + long_rows(gen):
            path, refuse = item[0], item[1]
            expected = item[2] if len(item) > 2 else None  # None: tifftopnm
            inputs.append(("generated/" + os.path.basename(path), path, expected, refuse, False))

        jobs = [Job(src, os.path.join(tmp, "%d.bmp" % i), ask=real) for i, (_, src, _, _, real) in enumerate(inputs)]
        rng = random.Random(20261227)
        chosen = (src for label, src, _, _, real in inputs if real or rng.random() < 0.03)
        mutant_jobs = corpuscheck.damaged_jobs(tmp, chosen, mutants, rng, suffix=".tif")
        results = lib.run(jobs + mutant_jobs, tmp)

        compared = refused = 0
        for (label, src, ref, flag, real), job, res in zip(inputs, jobs, results):
            if res is None:
                failures.append("%s: crashed" % label)
                continue
            name = os.path.basename(src)
            if real:
                expected = None
                if name in TIFFTOPNM_REFERENCE:
                    expected = tifftopnm(src)
                elif ref:
                    expected = ref
                if expected is None:
                    # No reference: a clean end is all that is asked.
                    if res.rc != 0 and res.rc not in CLEAN_CODES:
                        failures.append("%s: result %d" % (label, res.rc))
                    continue
                if res.rc == 350:
                    refused += 1
                    continue  # the variants the filter does not read; counted below
                if not corpuscheck.converted(label, res, failures):
                    continue
                why = corpuscheck.compare_bmp(job.out, expected)
                if why:
                    failures.append("%s: %s" % (label, why))
                compared += 1
                continue
            if flag:
                if res.rc != 350:
                    failures.append("%s: result %d, expected 350" % (label, res.rc))
                continue
            if not corpuscheck.converted(label, res, failures, ask=False):
                continue
            if isinstance(ref, tuple):
                why = compare_samples(job.out, src, ref[1])
            else:
                why = corpuscheck.compare_bmp(job.out, tifftopnm(src) if ref is None else ref)
            if why:
                failures.append("%s: %s" % (label, why))
            compared += 1
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)
        # The real files: 40 read, 13 of the variants not read refused.
        real_ok = sum(1 for (label, _, ref, _, real), res in zip(inputs, results)
                      if real and res is not None and res.rc == 0 and (ref or os.path.basename(label) in TIFFTOPNM_REFERENCE))
        if real_ok < 40 or refused < 13:
            failures.append("%d real files converted, %d refused with 350" % (real_ok, refused))

        first = next((i for i, (label, _, _, _, real) in enumerate(inputs) if real and results[i] is not None
                      and results[i].rc == 0 and label.endswith(".tif")), None)
        if first is not None:
            why = corpuscheck.check_host(build, inputs[first][1], jobs[first].out, tmp)
            if why:
                failures.append(why)

    return corpuscheck.report(failures, "%d corpus files, %d generated files, %d compared, %d damaged copies"
                              % (len(names), len(inputs) - len(names), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
