#!/usr/bin/python3
"""Checks the fax filter against netpbm's g3topbm on real and generated pages.

Every page in <corpus>/fax converts through the exported QVXIMPORTFILTER of
build/lib/qvxifax.so with dwOption 0 (a zeroed option record), and our BMP
shows a white row 0, then the reference decoding row for row (its columns;
the rest of our 1728 white), then only white rows: every EOL writes a line,
so the page's first EOL and its end-of-page EOLs make white lines.

Generated pages, checked the same way against g3topbm: a text page and a
2000-line dither page written by pbmtog3 (default, -align8, -align16,
-reversebits, -nofixedwidth; also of a 300-pixel page) and ImageMagick (FAX:); a page and its -reversebits twin give
the same BMP. Records files ("FAX" header, then ' ' + length + one line's
codes with its EOL), cut from pbmtog3 -align8 output, equal g3topbm row for
row.

Truncated and bit-flipped copies never crash and get a code of the table;
no conversion leaves a file in the temporary folder. The library exports
exactly its four names, and qvxconv takes the filter for a .fax file.
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {7, 8, 11, 13, 36, 64, 350}
EXPORTS = {"WEP", "QVXLOADFAX", "QVXISMYFILE", "QVXIMPORTFILTER"}


def g3topbm(path, reverse=False):
    from PIL import Image

    proc = subprocess.run(["g3topbm"] + (["-reversebits"] if reverse else []) + [path], capture_output=True)
    if proc.returncode != 0 or not proc.stdout:
        return None
    return Image.open(io.BytesIO(proc.stdout)).convert("1")


def check_page(bmp, ref, first_row=1):
    """"" when our BMP holds white rows before first_row, the reference from
    there on (its columns, white to its right), and white rows after it."""
    from PIL import Image

    why = corpuscheck.bmp_problem(bmp)
    if why:
        return why
    ours = Image.open(bmp).convert("1")
    w, h = ours.size
    if w != 1728:
        return "width %d" % w
    rw, rh = ref.size
    if h < rh + first_row:
        return "height %d, the reference has %d rows" % (h, rh)
    a = ours.tobytes()
    stride = w // 8
    white = b"\xff" * stride
    ref_rows = ref.crop((0, 0, rw, rh))
    padded = Image.new("1", (w, rh), 1)
    padded.paste(ref_rows, (0, 0))
    b = padded.tobytes()
    for y in range(h):
        row = a[y * stride:(y + 1) * stride]
        if first_row <= y < first_row + rh:
            want = b[(y - first_row) * stride:(y - first_row + 1) * stride]
        else:
            want = white
        if row != want:
            return "row %d differs" % y
    return ""


def pages(folder):
    """The text and dither pages as PBM files."""
    from PIL import Image, ImageDraw

    text = Image.new("1", (432, 280), 1)
    d = ImageDraw.Draw(text)
    for y in range(4, 270, 14):
        d.text((4, y), "Facsimile test page %d: the quick brown fox jumps over the lazy dog" % y, fill=0)
    text = text.resize((1728, 1120), Image.NEAREST)
    dither = Image.linear_gradient("L").resize((1728, 2000)).convert("1")
    narrow = text.crop((0, 0, 300, 200))  # for -nofixedwidth: a page narrower than 1728
    out = []
    for name, im in (("text", text), ("dither", dither), ("narrow", narrow)):
        path = os.path.join(folder, name + ".pbm")
        im.save(path)
        out.append(path)
    return out


def records_file(g3, path):
    """A records file from a pbmtog3 -align8 page: each line's codes with
    the EOL after them, up to the end-of-page EOLs. Every EOL ends on a byte:
    a byte 0x01 after a byte whose low four bits are 0 (11 zeros and a 1 are
    an EOL and nothing else)."""
    data = open(g3, "rb").read()
    segments, start = [], 0
    for i in range(1, len(data)):
        if data[i] == 1 and (data[i - 1] & 0x0F) == 0:
            segments.append(data[start:i + 1])
            start = i + 1
    lines = []
    for seg in segments[1:]:  # the first is the page's leading EOL
        if seg.strip(b"\x00") == b"\x01":
            break  # the end-of-page EOLs
        lines.append(seg)
    with open(path, "wb") as f:
        f.write(b"FAX" + bytes(253))
        for seg in lines:
            f.write(b" " + struct.pack("<H", len(seg)) + seg)
    return len(lines)


def mutants(data, rng):
    cuts = {0, 1, 3, 10, 100, 255, 256, 259, len(data) // 3, len(data) // 2, len(data) - 1}
    return corpuscheck.damaged(data, rng, cuts, header=min(len(data), 300))


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxifax", count_temp=True)
    failures = []
    for tool in ("g3topbm", "pbmtog3"):
        if shutil.which(tool) is None:
            print("FAIL %s is not installed" % tool)
            return 1
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)
    names = corpuscheck.corpus_names(corpus, "fax", ".fax", "fax pages", failures)

    with tempfile.TemporaryDirectory(prefix="qvxfax.") as tmp:
        # (label, input, reference image, first row)
        inputs = []
        for rel, src, row, ref in corpuscheck.corpus_files(corpus, "fax", names, failures):
            from PIL import Image
            inputs.append((rel, src, Image.open(ref).convert("1") if ref else None, 1))
        twins = []
        for pbm in pages(tmp):
            base = os.path.splitext(pbm)[0]
            made = {}
            for tag, opts in (("default", []), ("align8", ["-align8"]), ("align16", ["-align16"]),
                              ("reversebits", ["-reversebits"]), ("nofixedwidth", ["-nofixedwidth"])):
                dst = "%s_%s.fax" % (base, tag)
                with open(dst, "wb") as f:
                    subprocess.run(["pbmtog3"] + opts + [pbm], stdout=f, stderr=subprocess.DEVNULL, check=True)
                made[tag] = dst
                inputs.append(("generated/" + os.path.basename(dst), dst, g3topbm(dst, tag == "reversebits"), 1))
            twins.append((made["default"], made["reversebits"]))
            im = "%s_im.fax" % base
            if subprocess.run(["/usr/bin/convert", pbm, "fax:" + im], stderr=subprocess.DEVNULL).returncode == 0:
                inputs.append(("generated/" + os.path.basename(im), im, g3topbm(im), 1))
            rec = "%s_records.fax" % base
            records_file(made["align8"], rec)
            inputs.append(("generated/" + os.path.basename(rec), rec, g3topbm(made["align8"]), 0))

        jobs = [Job(src, os.path.join(tmp, "%d.bmp" % i), ask=True) for i, (_, src, _, _) in enumerate(inputs)]
        rng = random.Random(1728)
        chosen = [src for label, src, _, _ in inputs if label.startswith("fax/") or "records" in label]
        mutant_jobs = corpuscheck.damaged_jobs(tmp, chosen, mutants, rng, suffix=".fax", ask=False)
        results = lib.run(jobs + mutant_jobs, tmp)

        out_of = {}
        for (label, src, ref, first), job, res in zip(inputs, jobs, results):
            if not corpuscheck.converted(label, res, failures):
                continue
            out_of[src] = job.out
            if ref is None:
                failures.append("%s: no reference" % label)
                continue
            why = check_page(job.out, ref, first)
            if why:
                failures.append("%s: %s" % (label, why))
        for a, b in twins:
            if a in out_of and b in out_of and open(out_of[a], "rb").read() != open(out_of[b], "rb").read():
                failures.append("%s and its -reversebits twin give different BMPs" % os.path.basename(a))
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

        # qvxconv takes the filter for a .fax file by its extension.
        src = inputs[0][1]
        out = os.path.join(tmp, "host.bmp")
        proc = subprocess.run([os.path.join(build, "bin", "qvxconv"), src, out], capture_output=True, text=True)
        if proc.returncode != 0 or open(out, "rb").read() != open(jobs[0].out, "rb").read():
            failures.append("qvxconv %s: %s" % (src, proc.stderr.strip() or "another BMP than the library's"))

    return corpuscheck.report(failures, "%d corpus pages, %d generated files, %d damaged copies"
                              % (len(names), len(inputs) - len(names), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
