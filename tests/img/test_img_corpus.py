#!/usr/bin/python3
"""Checks the GEM IMG filter against independent decoders.

Every GEM IMG file in <corpus>/img converts through the exported
QVXIMPORTFILTER of build/lib/qvxiimg.so, called from a tiny ctypes host. Where
an independent reader decoded the file (x.ref.png, see MANIFEST.tsv), our BMP
read back by Pillow shows the same pixels; where none could, the filter fails
with a clean result code.

More inputs are made at run time and decoded by netpbm's gemtopnm as well:
- pbmtogem files of PBM pictures that netpbm's own tools draw (noise, text,
  dithered ramps, solid areas) in widths around the byte and stride edges,
  and some large enough for the filter's file mode;
- files built here from the format's byte layout, with what no tool writes:
  pattern runs of 1 to 4 bytes, vertical replication (also past the last
  line), 9-word headers and four planes, some of them cut short. For four planes the colours differ
  by design (the filter uses the default BMP palette, gemtopnm the GEM
  palette), so the planes of every pixel are compared: each gemtopnm colour
  stands for one combination of plane bits, learnt from a calibration file.
When gemtopnm stops at the end of the data, it has given the lines so far:
the filter gives the same lines, the rest black, and result 0 (or 8, when
the data ends inside an item). When it
rejects a file for another reason, the filter must fail too, with a clean
code.

Truncated and bit-flipped copies of the files never crash the library and
get a code of the table. The conversions run in child processes
(tests/common/corpuscheck.py), so a crash or a sanitizer report names the
input.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import corpuscheck  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {3, 4, 7, 8, 10, 13, 14, 16, 21, 36, 64, 350}


# ---------------------------------------------------------------- GEM IMG files

def img_header(width, lines, planes=1, pattern=1, header_words=8, extra=b""):
    return struct.pack(">8H", 1, header_words, planes, pattern, 85, 85, width, lines) + extra


def random_plane_row(rng, r, pattern_len, out):
    """Items that fill one plane row of r bytes exactly."""
    pos = 0
    while pos < r:
        room = r - pos
        kind = rng.random()
        if kind < 0.3:
            n = rng.randint(1, min(127, room))
            out.append(rng.choice((0x00, 0x80)) | n)
        elif kind < 0.6 and pattern_len and pattern_len <= room:
            count = rng.randint(1, min(255, room // pattern_len))
            out += bytes((0, count)) + bytes(rng.randrange(256) for _ in range(pattern_len))
            n = count * pattern_len
        else:
            n = rng.randint(1, min(255, room))
            out += bytes((0x80, n)) + bytes(rng.randrange(256) for _ in range(n))
        pos += n


def random_img(rng, width, lines, planes):
    """A valid file of random items: every kind, vertical replication at the
    start of lines (counts 1 to 4, also past the last line). gemtopnm
    refuses a pattern length of 0, so it is at least 1."""
    pattern_len = rng.randint(1, 4)
    header_words = rng.choice((8, 9))
    extra = bytes(rng.randrange(256) for _ in range(2 * (header_words - 8)))
    out = bytearray(img_header(width, lines, planes, pattern_len, header_words, extra))
    r = (width + 7) // 8
    line = 0
    while line < lines:
        repeat = 1
        if rng.random() < 0.2:
            repeat = rng.randint(1, 4)
            out += bytes((0, 0, 0xFF, repeat))
        for _ in range(planes):
            random_plane_row(rng, r, pattern_len, out)
        line += repeat
    return bytes(out)


def calibration_img():
    """Four planes, 16 pixels: pixel k has the plane bits of k (bit p of k
    set: plane p set)."""
    out = bytearray(img_header(16, 1, 4))
    for p in range(4):
        bits = 0
        for k in range(16):
            if (k >> p) & 1:
                bits |= 1 << (15 - k)
        out += bytes((0x80, 2, bits >> 8, bits & 255))
    return bytes(out)


def read_pnm(data):
    """(kind, width, height, maxval, pixel bytes) of a P4 or P6 file."""
    fields, pos = [], 2
    need = 2 if data[:2] == b"P4" else 3
    while len(fields) < need:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[pos:end]))
        pos = end
    pos += 1
    if need == 2:
        return "P4", fields[0], fields[1], 1, data[pos:]
    return "P6", fields[0], fields[1], fields[2], data[pos:]


def gemtopnm(path):
    """gemtopnm's decoding as (pnm, complete, message); pnm is None when it
    rejects the file, and holds the lines before the end of the data when
    the data ends early (complete is then False)."""
    proc = subprocess.run(["gemtopnm", path], capture_output=True)
    message = proc.stderr.decode(errors="replace").strip()
    if proc.returncode == 0 and proc.stdout:
        return read_pnm(proc.stdout), True, message
    if "end of file" in message and proc.stdout[:1] == b"P":
        return read_pnm(proc.stdout), False, message
    return None, False, message


def lines_given(pnm):
    """The whole lines a (possibly partial) decoding holds."""
    kind, w, h, _, pix = pnm
    row = (w + 7) // 8 if kind == "P4" else 3 * w
    return min(h, len(pix) // row)


def pnm_grey(pnm):
    """A P4 decoding as one byte a pixel: 0 black, 255 white; lines it does
    not hold are black."""
    kind, w, h, _, pix = pnm
    row = (w + 7) // 8
    out = bytearray()
    for y in range(lines_given(pnm)):
        for x in range(w):
            bit = (pix[y * row + x // 8] >> (7 - x % 8)) & 1
            out.append(0 if bit else 255)
    return bytes(out) + bytes(w * (h - lines_given(pnm)))


def plane_bits_of_index(index):
    """The GEM plane bits (bit p = plane p) of a BMP pixel value: the
    filter's pixel is 15 - (8 x plane 3 + 4 x plane 0 + 2 x plane 1 + plane 2)."""
    v = 15 - index
    return ((v >> 2) & 1) | (((v >> 1) & 1) << 1) | ((v & 1) << 2) | (((v >> 3) & 1) << 3)


# ---------------------------------------------------------------- checks

def compare_mono(out_path, expected):
    """Our 1-bit BMP against a Pillow image, in grey levels."""
    from PIL import Image
    mode = Image.open(out_path).mode
    if mode not in ("1", "P", "L"):
        return "BMP mode %s" % mode
    return corpuscheck.compare_bmp(out_path, expected, mode="L", min_size=62)


def compare_four_planes(out_path, pnm, colour_to_bits):
    from PIL import Image
    ours = Image.open(out_path)
    if ours.mode != "P":
        return "BMP mode %s" % ours.mode
    w, h = ours.size
    idx = ours.tobytes()
    _, pw, ph, _, pix = pnm
    if (pw, ph) != (w, h):
        return "size %s, gemtopnm %s" % ((w, h), (pw, ph))
    given = lines_given(pnm)
    for i in range(w * h):
        if i >= w * given:
            # Lines the data does not reach are zero bytes: pixel value 0.
            # In memory mode the line the data ends in keeps the plane rows
            # it has; gemtopnm shows none of it.
            if i < w * (given + 1) and given < h:
                continue
            if idx[i] != 0:
                return "pixel (%d, %d) of a line the data does not reach: %d" % (i % w, i // w, idx[i])
            continue
        theirs = colour_to_bits.get(tuple(pix[3 * i:3 * i + 3]))
        if theirs is None:
            return "gemtopnm colour %s unknown" % (tuple(pix[3 * i:3 * i + 3]),)
        if plane_bits_of_index(idx[i]) != theirs:
            return "pixel (%d, %d): planes %d, gemtopnm %d" % (i % w, i // w, plane_bits_of_index(idx[i]), theirs)
    return ""


def mutants(data, rng):
    """Truncated and bit-flipped copies of a file: cuts around the header and
    the first items."""
    cuts = {0, 1, 15, 16, 17, 19, 20, 21, len(data) // 3, len(data) // 2, len(data) - 1, len(data) - 3}
    return corpuscheck.damaged(data, rng, cuts, header=16)


def make_pbm_sources(folder):
    """PBM pictures drawn by netpbm's tools, as (name, path)."""
    cmds = {
        "noise_1x5": "pbmnoise -randomseed=1 1 5",
        "noise_7x9": "pbmnoise -randomseed=2 7 9",
        "noise_8x8": "pbmnoise -randomseed=3 8 8",
        "noise_9x4": "pbmnoise -randomseed=4 9 4",
        "noise_17x30": "pbmnoise -randomseed=5 -ratio=1/8 17 30",
        "noise_100x20": "pbmnoise -randomseed=6 -ratio=7/8 100 20",
        "ramp_255x64": "pgmramp -lr 255 64 | pamditherbw -fs",
        "ramp_640x400": "pgmramp -diagonal 640 400 | pamditherbw -fs",
        "ramp_1016x300": "pgmramp -rectangle 1016 300 | pamditherbw -threshold",
        "text": "pbmtext -builtin fixed 'GEM IMG 0123456789 the quick brown fox'",
        "grey_33x7": "pbmmake -gray 33 7",
        "white_16x3": "pbmmake -white 16 3",
        "black_1016x40": "pbmmake -black 1016 40",
        "noise_2000x40": "pbmnoise -randomseed=7 2000 40",
        # Rows of more than 127 white bytes: pbmtogem writes solid runs that
        # overflow into bit 7, which gemtopnm rejects.
        "white_1100x5": "pbmmake -white 1100 5",
    }
    out = []
    for name, cmd in cmds.items():
        path = os.path.join(folder, name + ".pbm")
        if subprocess.run("%s > %s" % (cmd, path), shell=True, capture_output=True).returncode == 0:
            out.append((name, path))
    return out


def main():
    from PIL import Image
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxiimg")
    failures = []
    files = corpuscheck.corpus_names(corpus, "img", ".img", "GEM IMG files", failures)
    rng = random.Random(20240607)

    with tempfile.TemporaryDirectory(prefix="qvximg.") as tmp:
        # Checks: (name, input, how to check, expected): "ref" compares with a
        # reference PNG, "gem" with gemtopnm, "fail" wants a clean failure.
        checks = []
        for rel, src, row, ref in corpuscheck.corpus_files(corpus, "img", files, failures):
            if row is not None:
                checks.append((rel, src, "ref" if ref else "fail", ref or None))

        gen = os.path.join(tmp, "gen")
        os.mkdir(gen)
        for name, pbm in make_pbm_sources(gen):
            path = os.path.join(gen, "pbmtogem_%s.img" % name)
            if subprocess.run("pbmtogem %s > %s" % (pbm, path), shell=True, capture_output=True).returncode == 0:
                checks.append((os.path.basename(path), path, "gem", None))
        sizes = [(rng.randint(1, 200), rng.randint(1, 40), 1) for _ in range(40)]
        sizes += [(rng.randint(1, 120), rng.randint(1, 20), 4) for _ in range(20)]
        sizes += [(1000, 300, 1), (8000, 5, 1), (640, 100, 4), (1, 1, 4)]
        for i, (w, h, planes) in enumerate(sizes):
            path = os.path.join(gen, "layout%02d_%dx%d_%dp.img" % (i, w, h, planes))
            data = random_img(rng, w, h, planes)
            if i % 8 == 7:
                data = data[:rng.randint(20, len(data))]
            with open(path, "wb") as f:
                f.write(data)
            checks.append((os.path.basename(path), path, "gem", None))
        if len(checks) < len(files) + 60:
            failures.append("only %d inputs could be made" % len(checks))

        # gemtopnm's colour for each combination of plane bits.
        cal = os.path.join(gen, "calibration.img")
        with open(cal, "wb") as f:
            f.write(calibration_img())
        pnm = gemtopnm(cal)[0]
        colour_to_bits = {}
        if pnm is None or pnm[0] != "P6":
            failures.append("gemtopnm cannot decode the four-plane calibration file")
        else:
            for k in range(16):
                colour_to_bits[tuple(pnm[4][3 * k:3 * k + 3])] = k
            if len(colour_to_bits) != 16:
                failures.append("gemtopnm gives %d colours to the 16 plane combinations" % len(colour_to_bits))

        jobs = [Job(src, os.path.join(tmp, "out%03d.bmp" % i), ask=True) for i, (_, src, _, _) in enumerate(checks)]
        mutated = [c for c in checks if c[0].startswith("img/")] + rng.sample(checks[len(files):], 12)
        mutant_jobs = corpuscheck.damaged_jobs(tmp, [src for _, src, _, _ in mutated], mutants, rng, suffix=".img")

        results = lib.run(jobs + mutant_jobs, tmp)
        compared = 0
        for (name, src, how, ref), job, res in zip(checks, jobs, results):
            if res is None:
                failures.append("%s: crashed" % name)
                continue
            why_not = "no reader decodes it"
            if how == "gem":
                theirs, complete, message = gemtopnm(src)
                if theirs is not None and not complete and res.rc == 8:
                    continue  # the data ends inside an item: a read failure
                if theirs is None:
                    how, why_not = "fail", "gemtopnm: " + message
            if how == "fail":
                if res.rc not in CLEAN_CODES:
                    failures.append("%s: result %d, expected a clean failure (%s)" % (name, res.rc, why_not))
                continue
            if not corpuscheck.converted(name, res, failures):
                continue
            why = corpuscheck.bmp_problem(job.out, min_size=62)
            if not why:
                if how == "ref":
                    why = compare_mono(job.out, Image.open(ref))
                elif theirs[0] == "P4":
                    why = compare_mono(job.out, Image.frombytes("L", theirs[1:3], pnm_grey(theirs)))
                else:
                    why = compare_four_planes(job.out, theirs, colour_to_bits)
            if why:
                failures.append("%s: %s" % (name, why))
            compared += 1
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

    return corpuscheck.report(failures, "%d inputs (%d corpus files), %d compared with an independent decoding, "
                              "%d damaged copies" % (len(checks), len(files), compared, len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
