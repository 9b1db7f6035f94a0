#!/usr/bin/python3
"""Checks the CGM filter on the corpus and on files the producers write at
test time, against Scribus's CGM import.

- Exports: QVXICGM exports exactly its four names.
- Corpus: every binary file converts with 0 through QVXIMPORTFILTER (a
  ctypes host in a child process) and through qvxconv, which write the same
  bytes; the clear-text and character-encoded files give 350 and
  QVXISMYFILE answers 0 for them. qvxconv --detect picks the filter of every
  corpus file of a format whose filter is built.
- Pictures: our filter and Scribus read the same copy of the input without
  POLYMARKER, TEXT, RESTRICTED TEXT and APPEND TEXT. Ours is rendered by
  wmf2gd, Scribus's PDF by Ghostscript, and the two are compared with the
  ink measure (tests/common/inkcompare.py). Our WMF also renders through
  /usr/bin/convert (on the copy with Ellipse frames stored top above bottom).
- Records: gnuplot_mono_3d's TEXT strings come out as its TextOut records
  in order; plotutils_graph's marker points as Ellipse records of h = 92
  centred on them; plotutils_v1's fill brush is RGB(178, 255, 178).
- Producers: plotutils graph (with and without CGM_MAX_VERSION=1 and
  several options), plotfont, tek2plot on the demo files, gnuplot's cgm
  terminal in colour and monochrome (2D, 3D, filledcurves, with image) and
  pstoedit -f plot-cgm, compared the same way.
- Damage: truncated and bit-flipped copies of every corpus file give a code
  from the table, never a crash.
"""
import concurrent.futures
import glob
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
import cgmtool  # noqa: E402
import corpuscheck  # noqa: E402
import inkcompare  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {8, 11, 13, 64, 350}
BINARY = ["gnuplot_mono_3d.cgm", "plotutils_font.cgm", "plotutils_graph.cgm", "plotutils_tek_usmap.cgm",
          "plotutils_v1.cgm"]
NEGATIVE = ["fig2dev_cleartext.cgm", "im_input.cgm"]
TOPDF = 'import os, scribus; p = scribus.PDFfile(); p.file = os.environ["OUT"]; p.save(); os._exit(0)\n'


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, timeout=180, **kw)


def scribus_reference(cgm_path, tmp, tag):
    """Scribus's rendering of a CGM file, or None."""
    script = os.path.join(tmp, "topdf.py")
    if not os.path.exists(script):
        with open(script, "w") as f:
            f.write(TOPDF)
    pdf = os.path.join(tmp, tag + ".ref.pdf")
    env = dict(os.environ, OUT=pdf)
    try:
        run(["xvfb-run", "-a", "scribus", "-ns", cgm_path, "-py", script], env=env)
    except subprocess.TimeoutExpired:
        return None
    if not os.path.exists(pdf):
        return None
    # At 150 dpi Ghostscript drops some of Scribus's hairlines.
    return inkcompare.render_pdf(pdf, os.path.join(tmp, tag + ".ref.png"), dpi=300)


def convert_with(host, src, dst):
    proc = run([host, "--filter", "cgm", src, dst])
    return proc.returncode, proc.stderr.decode(errors="replace")


# Inputs Scribus cannot be compared on: what it leaves out.
NOT_COMPARED = {
    "tek2plot_fotest": "a scatter plot of one-point polylines, which Scribus does not draw",
}


def picture_check(name, cgm_bytes, host, tmp, failures):
    """Converts the text-free copy, renders it both ways and compares it
    with Scribus's rendering of the same copy. The score, or None."""
    src = os.path.join(tmp, name + ".notext.cgm")
    with open(src, "wb") as f:
        f.write(cgmtool.without(cgm_bytes, cgmtool.TEXT_ELEMENTS))
    wmf = os.path.join(tmp, name + ".wmf")
    status, err = convert_with(host, src, wmf)
    if status != 0:
        failures.append("%s: qvxconv failed: %s" % (name, err.strip()))
        return None
    data = open(wmf, "rb").read()
    norm = os.path.join(tmp, name + ".norm.wmf")
    with open(norm, "wb") as f:
        f.write(inkcompare.normalised(data))
    ours, why = inkcompare.render_wmf2gd(wmf, os.path.join(tmp, name + ".png"))
    if ours is None:
        failures.append("%s: %s" % (name, why))
        return None
    why = inkcompare.render_convert(norm, os.path.join(tmp, name + ".im.png"))
    if why:
        failures.append("%s: %s" % (name, why))
    if name in NOT_COMPARED:
        return None
    ref = scribus_reference(src, tmp, name)
    if ref is None:
        failures.append("%s: Scribus wrote no reference" % name)
        return None
    res = inkcompare.compare(ours, ref)
    if not res["ok"]:
        failures.append("%s: %s" % (name, res["why"]))
    return res


def records_checks(corpus, host, tmp, failures):
    folder = os.path.join(corpus, "cgm")

    def wmf_of(name):
        out = os.path.join(tmp, name + ".full.wmf")
        status, err = convert_with(host, os.path.join(folder, name), out)
        if status != 0:
            failures.append("%s: %s" % (name, err.strip()))
            return []
        return inkcompare.wmf_records(open(out, "rb").read())[1]

    data = open(os.path.join(folder, "gnuplot_mono_3d.cgm"), "rb").read()
    want = cgmtool.texts(data)
    got = []
    for _, fn, p in wmf_of("gnuplot_mono_3d.cgm"):
        if fn == 0x0521:
            (n,) = struct.unpack_from("<H", p)
            got.append(p[2:2 + n])
    if len(want) != 24 or got != want:
        failures.append("gnuplot_mono_3d: TextOut strings %r, TEXT strings %r" % (got[:5], want[:5]))

    data = open(os.path.join(folder, "plotutils_graph.cgm"), "rb").read()
    pts = cgmtool.marker_points(data)
    ell = [inkcompare.words(p) for _, fn, p in wmf_of("plotutils_graph.cgm") if fn == 0x0418]
    boxes = [(x - 92, y - 92, x + 92, y + 92) for x, y in pts]
    got = [(w[3], w[2], w[1], w[0]) for w in ell]
    if len(pts) != 49 or got != boxes:
        failures.append("plotutils_graph: %d marker points, Ellipse records %r..., expected %r..." %
                        (len(pts), got[:2], boxes[:2]))

    brushes = [struct.unpack_from("<HI", p)[1] for _, fn, p in wmf_of("plotutils_v1.cgm") if fn == 0x02FC]
    if 0xB2FFB2 not in brushes:
        failures.append("plotutils_v1: brushes %s, no RGB(178, 255, 178)" % [hex(b) for b in brushes])


def first_picture(data):
    """The file up to its first END PICTURE, then END METAFILE: Scribus
    shows the first picture of a file, the filter draws all of them over
    one another."""
    for c, i, _, _, end in cgmtool.elements(data):
        if (c, i) == (0, 5):
            return data[:end] + cgmtool.element(0, 2)
    return data


def producer_files(tmp):
    """(name, bytes) of CGM files written by the producers now."""
    out = []
    xy = os.path.join(tmp, "xy.dat")
    with open(xy, "w") as f:
        for i in range(60):
            x = i / 6.0
            f.write("%g %g\n" % (x, math.sin(x) * math.exp(x / 8)))

    def graph(tag, args, env=None):
        proc = run(["graph", "-T", "cgm"] + args + [xy], env=dict(os.environ, **(env or {})))
        out.append(("graph_" + tag, proc.stdout))

    graph("default", [])
    graph("v1", [], {"CGM_MAX_VERSION": "1"})
    graph("C_m2_q", ["-C", "-m", "2", "-q", "0.3"])
    graph("C_m1_S4", ["-C", "-m", "1", "-S", "4"])
    # Wide lines solid: libwmf draws no wide styled pen (Windows draws them
    # solid), Scribus draws their dashes.
    graph("v1_W", ["-W", "0.01", "-m", "1"], {"CGM_MAX_VERSION": "1"})
    out.append(("plotfont", run(["plotfont", "-T", "cgm", "HersheySans"]).stdout))
    for tek in sorted(glob.glob("/usr/share/doc/plotutils/tek2plot/*.tek.gz")):
        raw = run(["zcat", tek]).stdout
        proc = run(["tek2plot", "-T", "cgm"], input=raw)
        out.append(("tek2plot_" + os.path.basename(tek).split(".")[0], first_picture(proc.stdout)))
    plots = {
        "2d": "plot sin(x), cos(x) with linespoints",
        "3d": "set isosamples 20; splot exp(-(x*x+y*y)/4)",
        # Fills that leave the background the most common colour, as the
        # ink measure needs.
        "filled": "set style fill solid; plot [0:10] sin(x)/3 with filledcurves y1=0, cos(x) with lines",
        "image": "set view map; plot '++' using 1:2:($1*$2) with image",
    }
    for mode in ("color", "monochrome"):
        for tag, cmd in plots.items():
            path = os.path.join(tmp, "gp_%s_%s.cgm" % (mode, tag))
            script = "set terminal cgm %s\nset output '%s'\n%s\n" % (mode, path, cmd)
            run(["gnuplot"], input=script.encode())
            if os.path.exists(path):
                out.append(("gnuplot_%s_%s" % (mode, tag), open(path, "rb").read()))
    eps = os.path.join(tmp, "plot.eps")
    run(["gnuplot"], input=("set terminal postscript eps color\nset output '%s'\nplot sin(x) lw 3, x*x/40\n" %
                           eps).encode())
    cgm = os.path.join(tmp, "pstoedit.cgm")
    run(["pstoedit", "-q", "-f", "plot-cgm", eps, cgm])
    if os.path.exists(cgm):
        out.append(("pstoedit", open(cgm, "rb").read()))
    return out


def detection(build, corpus, failures):
    """qvxconv --detect picks the filter of every corpus file of a format
    whose filter is built and claims the file (a file that its own filter's
    test refuses is left to the other filters' tests)."""
    host = os.path.join(build, "bin", "qvxconv")
    built = {os.path.basename(p)[4:-3] for p in glob.glob(os.path.join(build, "lib", "qvxi*.so"))}
    for fmt in sorted(built):
        folder = os.path.join(corpus, fmt)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if ".ref" in name or name.endswith(".png") or name.endswith(".md") or name.endswith(".tsv"):
                continue
            if fmt == "cgm" and name in NEGATIVE:
                continue
            proc = run([host, "--detect", os.path.join(folder, name)])
            lines = proc.stdout.decode(errors="replace").splitlines()
            chosen = [ln for ln in lines if ln.startswith("chosen:")]
            mine = "QVXI%s " % fmt.upper()
            if not any(ln.startswith("claims:") and mine in ln for ln in lines):
                continue
            if chosen and mine not in chosen[0] and "none" not in chosen[0].lower():
                failures.append("%s/%s: qvxconv --detect chose %s" % (fmt, name, chosen[0]))


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxicgm")
    host = os.path.join(build, "bin", "qvxconv")
    failures = []
    why = corpuscheck.check_exports(lib.path, ["WEP", "QVXIMPORTFILTER", "QVXLOADCGM", "QVXISMYFILE"])
    if why:
        failures.append(why)

    folder = os.path.join(corpus, "cgm")
    scores = []
    with tempfile.TemporaryDirectory(prefix="qvxcgm.") as tmp:
        jobs = [Job(os.path.join(folder, n), os.path.join(tmp, n + ".lib.wmf"), ask=True) for n in BINARY + NEGATIVE]
        rng = random.Random(20261227)

        def mutants(data, rng):
            cuts = {0, 1, 2, 3, 20, 40, len(data) // 3, len(data) // 2, len(data) - 1, len(data) - 7}
            return corpuscheck.damaged(data, rng, cuts, header=40)

        mutant_jobs = corpuscheck.damaged_jobs(tmp, [j.src for j in jobs], mutants, rng, suffix=".cgm")
        results = lib.run(jobs + mutant_jobs, tmp)
        for job, res in zip(jobs, results):
            name = os.path.basename(job.src)
            if res is None:
                failures.append("%s: crashed" % name)
                continue
            if name in NEGATIVE:
                if res.rc != 350 or res.mine != 0:
                    failures.append("%s: result %d, QVXISMYFILE %d; expected 350 and 0" % (name, res.rc, res.mine))
                continue
            if not corpuscheck.converted("cgm/" + name, res, failures):
                continue
            out = os.path.join(tmp, name + ".host.wmf")
            status, err = convert_with(host, job.src, out)
            if status != 0 or open(out, "rb").read() != open(job.out, "rb").read():
                failures.append("%s: qvxconv status %d (%s), or other bytes than the library's" %
                                (name, status, err.strip()))
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs):], CLEAN_CODES, failures)

        records_checks(corpus, host, tmp, failures)
        detection(build, corpus, failures)

        inputs = [(n[:-4], open(os.path.join(folder, n), "rb").read()) for n in BINARY] + producer_files(tmp)
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            futures = [(name, pool.submit(picture_check, name, data, host, tmp, failures)) for name, data in inputs
                       if data]
            for name, fut in futures:
                res = fut.result()
                if res:
                    scores.append("%s %.3f/%.3f" % (name, res["ours_on_ref"], res["ref_on_ours"]))
        if len(inputs) < 20:
            failures.append("only %d producer and corpus files" % len(inputs))
    print("\n".join(scores))
    return corpuscheck.report(failures, "%d pictures compared with Scribus, %d damaged copies" %
                              (len(scores), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
