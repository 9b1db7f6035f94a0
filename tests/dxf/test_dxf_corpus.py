#!/usr/bin/python3
"""Checks the DXF filter on the corpus and on drawings ezdxf writes at test
time, against ezdxf's drawing add-on.

- Exports: QVXIDXF exports exactly its four names.
- Corpus: the R12 files convert with 0 through QVXIMPORTFILTER and through
  qvxconv (the same bytes); the later versions give 350. ezdxf's R12 ASCII
  and binary twins give byte-identical metafiles; every text file and its
  CRLF copy give identical bytes.
- Pictures: ours is wmf2gd's rendering of the copy with Ellipse and Arc
  frames stored top above bottom and without TextOut records; the reference
  is ezdxf's add-on on white with solid lines and without TEXT, MTEXT,
  ATTRIB and ATTDEF. They are compared with the ink measure
  (tests/common/inkcompare.py), and the placeable box's proportions must be
  within 2% of the .ref.png ink box.
- Fixtures made by ezdxf: inserts rotated, scaled, mirrored and nested with
  circles and arcs away from the base point; bulges of 1, -1 and
  tan(22.5 degrees); arcs and text at the edges; every entity kind saved as
  text and binary (byte-identical outputs).
- Directions: LibreOffice's rendering of our metafiles as they stand shows
  the inserts and bulges as ezdxf does, and text at 30 and 90 degrees in
  ezdxf's direction (principal axis of the ink within 6 degrees).
- Damage: truncated and bit-flipped copies give a code from the table.
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import corpuscheck  # noqa: E402
import inkcompare  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {8, 11, 13, 64, 350}
R12 = ["ezdxf_r12.dxf", "ezdxf_r12_binary.dxf", "gnuplot.dxf", "hp2xx_acad.dxf", "pstoedit_r9.dxf",
       "pstoedit_lines.dxf"]
LATER = ["ezdxf_r2000_binary.dxf", "ezdxf_r2018.dxf", "pstoedit_splines.dxf", "librecad_alg5.dxf",
         "librecad_aw34.dxf", "librecad_kin33.dxf", "librecad_screw.dxf", "librecad_tux.dxf"]


def ezdxf_reference(path, png):
    """ezdxf's drawing of a file on white, solid lines, without text; the
    picture or None."""
    import ezdxf
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.config import Configuration, LinePolicy
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
    from PIL import Image
    doc = ezdxf.readfile(path)
    msp = doc.modelspace()
    fig = plt.figure()
    ax = fig.add_axes([0, 0, 1, 1])
    ctx = RenderContext(doc)
    ctx.set_current_layout(msp)
    ctx.current_layout_properties.set_colors("#ffffff")
    config = Configuration.defaults().with_changes(line_policy=LinePolicy.SOLID)
    skip = {"TEXT", "MTEXT", "ATTRIB", "ATTDEF"}
    Frontend(ctx, MatplotlibBackend(ax), config=config).draw_layout(
        msp, finalize=True, filter_func=lambda e: e.dxftype() not in skip,
        layout_properties=ctx.current_layout_properties)
    fig.savefig(png, dpi=200, facecolor="white")
    plt.close(fig)
    return Image.open(png).convert("RGB")


def convert(host, src, dst):
    proc = subprocess.run([host, "--filter", "dxf", src, dst], capture_output=True, text=True, timeout=120)
    return proc.returncode, proc.stderr.strip()


def compare(name, src, host, tmp, failures, ref_png=None):
    wmf = os.path.join(tmp, name + ".wmf")
    status, err = convert(host, src, wmf)
    if status != 0:
        failures.append("%s: qvxconv: %s" % (name, err))
        return None
    data = open(wmf, "rb").read()
    norm = os.path.join(tmp, name + ".norm.wmf")
    with open(norm, "wb") as f:
        f.write(inkcompare.normalised(data, drop=(0x0521,), anchor=True))
    ours, why = inkcompare.render_wmf2gd(norm, os.path.join(tmp, name + ".png"), side=1200)
    if ours is None:
        failures.append("%s: %s" % (name, why))
        return None
    why = inkcompare.render_convert(norm, os.path.join(tmp, name + ".im.png"))
    if why:
        failures.append("%s: %s" % (name, why))
    ref = ezdxf_reference(src, os.path.join(tmp, name + ".ref.png"))
    res = inkcompare.compare(ours, ref)
    if not res["ok"]:
        failures.append("%s: %s" % (name, res["why"]))
    if ref_png:
        from PIL import Image
        _, box = inkcompare.ink_mask(Image.open(ref_png))
        left, top, right, bottom = struct.unpack_from("<4h", data, 6)
        if box and bottom != top and box[3] != box[1]:
            ours_ratio = abs(right - left) / abs(bottom - top)
            ref_ratio = (box[2] - box[0]) / (box[3] - box[1])
            if abs(ours_ratio / ref_ratio - 1) > 0.02:
                failures.append("%s: placeable box %.3f, reference ink box %.3f" % (name, ours_ratio, ref_ratio))
    return res


def fixtures(tmp):
    """(name, path) of drawings ezdxf writes now, R12, as text."""
    import ezdxf
    out = []

    def save(name, doc, binary=False):
        path = os.path.join(tmp, name + (".bin" if binary else "") + ".dxf")
        doc.saveas(path, fmt="bin" if binary else "asc")
        out.append((name + ("_bin" if binary else ""), path))

    def new():
        doc = ezdxf.new("R12")
        return doc, doc.modelspace()

    # Inserts rotated, scaled, mirrored, nested; circles and arcs away from
    # the base point.
    doc, msp = new()
    blk = doc.blocks.new("PART", base_point=(0, 0))
    blk.add_line((0, 0), (40, 0))
    blk.add_line((40, 0), (40, 20))
    blk.add_circle((30, 10), 6)
    blk.add_arc((10, 10), 8, 0, 200)
    outer = doc.blocks.new("OUTER")
    outer.add_blockref("PART", (0, 0), dxfattribs={"rotation": 15})
    outer.add_blockref("PART", (60, 0), dxfattribs={"xscale": 0.5, "yscale": 0.5})
    msp.add_blockref("PART", (0, 0))
    msp.add_blockref("PART", (100, 0), dxfattribs={"rotation": 30})
    msp.add_blockref("PART", (200, 0), dxfattribs={"rotation": 90, "xscale": 1.5, "yscale": 1.5})
    msp.add_blockref("PART", (300, 50), dxfattribs={"xscale": -1})
    msp.add_blockref("PART", (300, 150), dxfattribs={"xscale": -1, "yscale": -1})
    msp.add_blockref("OUTER", (0, 120), dxfattribs={"rotation": -20})
    msp.dxf.extmin, msp.dxf.extmax = (-50, -50), (400, 250)
    save("inserts", doc)

    # Bulges of 1, -1, tan(22.5 degrees).
    doc, msp = new()
    for i, b in enumerate((1, -1, math.tan(math.radians(22.5)))):
        x = i * 60
        msp.add_polyline2d([(x, 0, 0, 0, b), (x + 40, 0, 0, 0, 0), (x + 40, 30, 0, 0, 0)], format="xyseb")
    msp.add_polyline2d([(0, 60, 0, 0, 0.5), (30, 60, 0, 0, -0.5), (60, 60, 0, 0, 0), (60, 90)], format="xyseb",
                       close=True)
    save("bulges", doc)

    # Arcs and text at the edges.
    doc, msp = new()
    msp.add_arc((50, 50), 40, 180, 270)
    msp.add_arc((150, 50), 40, 300, 60)
    msp.add_line((0, 0), (200, 0))
    msp.add_text("edge text", dxfattribs={"height": 8}).set_pos((150, 95))
    save("edges", doc)

    # Every drawn kind, a block, a DIMSTYLE, empty strings: text and binary.
    doc, msp = new()
    b = doc.blocks.new("B1")
    b.add_circle((5, 5), 3)
    msp.add_line((0, 0), (50, 10))
    msp.add_circle((20, 20), 8)
    msp.add_arc((40, 30), 10, 30, 250)
    msp.add_point((60, 5))
    msp.add_solid([(70, 0), (90, 0), (70, 20), (90, 20)])
    msp.add_trace([(100, 0), (120, 0), (100, 10), (120, 10)])
    msp.add_3dface([(130, 0), (150, 0), (150, 20), (130, 25)])
    msp.add_text("kinds", dxfattribs={"height": 5}).set_pos((0, 40))
    msp.add_blockref("B1", (160, 10), dxfattribs={"rotation": 45})
    msp.add_polyline2d([(0, 60), (30, 70), (60, 60)])
    save("kinds", doc)
    save("kinds", doc, binary=True)
    return out


def ink_angle(img):
    """The direction of the ink's principal axis in degrees (image y down)."""
    mask, box = inkcompare.ink_mask(img)
    if box is None:
        return None
    w, h = mask.size
    data = mask.load()
    xs = ys = n = 0
    pts = []
    for y in range(box[1], box[3]):
        for x in range(box[0], box[2]):
            if data[x, y]:
                pts.append((x, y))
    n = len(pts)
    xs = sum(p[0] for p in pts) / n
    ys = sum(p[1] for p in pts) / n
    cxx = sum((p[0] - xs) ** 2 for p in pts) / n
    cyy = sum((p[1] - ys) ** 2 for p in pts) / n
    cxy = sum((p[0] - xs) * (p[1] - ys) for p in pts) / n
    return math.degrees(0.5 * math.atan2(2 * cxy, cxx - cyy))


def libreoffice_png(wmf, tmp):
    """LibreOffice's rendering of a metafile as it stands, or None."""
    outdir = os.path.join(tmp, "lo.out")
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(tmp, "lohome"),
                    "--convert-to", "png", "--outdir", outdir, wmf], capture_output=True, timeout=180)
    png = os.path.join(outdir, os.path.splitext(os.path.basename(wmf))[0] + ".png")
    if not os.path.exists(png):
        return None
    from PIL import Image
    return Image.open(png).convert("RGB")


def direction_checks(host, tmp, made, failures):
    """Arc directions and bulges in LibreOffice's rendering of our metafile as
    it stands match ezdxf; so does the direction of rotated text."""
    import ezdxf
    from PIL import Image
    if subprocess.run(["which", "soffice"], capture_output=True).returncode != 0:
        failures.append("soffice is not installed (Debian package libreoffice-draw)")
        return
    for name in ("inserts", "bulges"):
        wmf = os.path.join(tmp, name + ".wmf")
        lo = libreoffice_png(wmf, tmp)
        if lo is None:
            failures.append("%s: LibreOffice wrote no picture" % name)
            continue
        res = inkcompare.compare(lo, Image.open(os.path.join(tmp, name + ".ref.png")))
        if not res["ok"]:
            failures.append("%s in LibreOffice: %s" % (name, res["why"]))
    for angle in (30, 90):
        doc = ezdxf.new("R12")
        doc.modelspace().add_text("ROTATED TEXT", dxfattribs={"height": 10, "rotation": angle}).set_pos((0, 0))
        src = os.path.join(tmp, "text%d.dxf" % angle)
        doc.saveas(src)
        wmf = os.path.join(tmp, "text%d.wmf" % angle)
        convert(host, src, wmf)
        lo = libreoffice_png(wmf, tmp)
        if lo is None:
            failures.append("text at %d degrees: LibreOffice wrote no picture" % angle)
            continue
        ours = ink_angle(lo)
        ref = ink_angle(ezdxf_reference_with_text(src, os.path.join(tmp, "text%d.ref.png" % angle)))
        print("text at %d degrees: LibreOffice %s, ezdxf %s" % (angle, ours, ref))
        if ours is None or ref is None or abs((ours - ref + 90) % 180 - 90) > 6:
            failures.append("text at %d degrees: LibreOffice shows it at %s, ezdxf at %s" % (angle, ours, ref))


def ezdxf_reference_with_text(path, png):
    import ezdxf
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from ezdxf.addons.drawing import Frontend, RenderContext
    from ezdxf.addons.drawing.matplotlib import MatplotlibBackend
    from PIL import Image
    doc = ezdxf.readfile(path)
    msp = doc.modelspace()
    fig = plt.figure()
    ax = fig.add_axes([0, 0, 1, 1])
    ctx = RenderContext(doc)
    ctx.set_current_layout(msp)
    ctx.current_layout_properties.set_colors("#ffffff")
    Frontend(ctx, MatplotlibBackend(ax)).draw_layout(msp, finalize=True, layout_properties=ctx.current_layout_properties)
    fig.savefig(png, dpi=100, facecolor="white")
    plt.close(fig)
    return Image.open(png).convert("RGB")


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxidxf")
    host = os.path.join(build, "bin", "qvxconv")
    failures = []
    why = corpuscheck.check_exports(lib.path, ["WEP", "QVXIMPORTFILTER", "QVXLOADDXF", "QVXISMYFILE"])
    if why:
        failures.append(why)
    folder = os.path.join(corpus, "dxf")
    scores = []
    with tempfile.TemporaryDirectory(prefix="qvxdxf.") as tmp:
        jobs = [Job(os.path.join(folder, n), os.path.join(tmp, n + ".lib.wmf"), ask=True) for n in R12 + LATER]
        rng = random.Random(20261227)

        def mutants(data, rng):
            cuts = {0, 1, 2, 21, 22, 23, 40, len(data) // 3, len(data) // 2, len(data) - 1, len(data) - 5}
            return corpuscheck.damaged(data, rng, cuts, header=40)

        mutant_jobs = corpuscheck.damaged_jobs(tmp, [j.src for j in jobs], mutants, rng, suffix=".dxf")
        results = lib.run(jobs + mutant_jobs, tmp)
        for job, res in zip(jobs, results):
            name = os.path.basename(job.src)
            if res is None:
                failures.append("%s: crashed" % name)
                continue
            if name in LATER:
                if res.rc != 350:
                    failures.append("%s: result %d, expected 350" % (name, res.rc))
                continue
            if not corpuscheck.converted("dxf/" + name, res, failures):
                continue
            out = os.path.join(tmp, name + ".host.wmf")
            status, err = convert(host, job.src, out)
            if status != 0 or open(out, "rb").read() != open(job.out, "rb").read():
                failures.append("%s: qvxconv status %d (%s), or other bytes than the library's" % (name, status, err))
            if not name.endswith("binary.dxf"):
                crlf = os.path.join(tmp, name + ".crlf.dxf")
                with open(crlf, "wb") as f:
                    f.write(open(job.src, "rb").read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
                out2 = os.path.join(tmp, name + ".crlf.wmf")
                convert(host, crlf, out2)
                if not os.path.exists(out2) or open(out2, "rb").read() != open(job.out, "rb").read():
                    failures.append("%s: its CRLF copy gives other bytes" % name)
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)
        a, b = (os.path.join(tmp, n + ".lib.wmf") for n in ("ezdxf_r12.dxf", "ezdxf_r12_binary.dxf"))
        if os.path.exists(a) and os.path.exists(b) and open(a, "rb").read() != open(b, "rb").read():
            failures.append("ezdxf_r12 and ezdxf_r12_binary give other bytes")

        for name in R12:
            res = compare(name[:-4], os.path.join(folder, name), host, tmp, failures,
                          os.path.join(folder, name + ".ref.png"))
            if res:
                scores.append("%s %.3f/%.3f" % (name, res["ours_on_ref"], res["ref_on_ours"]))
        made = fixtures(tmp)
        for name, path in made:
            res = compare(name, path, host, tmp, failures)
            if res:
                scores.append("%s %.3f/%.3f" % (name, res["ours_on_ref"], res["ref_on_ours"]))
        paths = dict(made)
        direction_checks(host, tmp, made, failures)
        wa, wb = os.path.join(tmp, "kinds.wmf"), os.path.join(tmp, "kinds_bin.wmf")
        if "kinds_bin" in paths and open(wa, "rb").read() != open(wb, "rb").read():
            failures.append("kinds: text and binary forms give other bytes")
    print("\n".join(scores))
    return corpuscheck.report(failures, "%d pictures compared with ezdxf, %d damaged copies" %
                              (len(scores), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
