#!/usr/bin/python3
"""Checks the HP-GL filter against hp2xx on real and generated plots.

Every plot in <corpus>/hgl converts through the exported QVXIMPORTFILTER of
build/lib/qvxihgl.so, called from a tiny ctypes host: the eight that use
HP-GL/2 commands end with 350, the others convert with 0, and QVXISMYFILE
claims them all. The pictures are measured against hp2xx (hglpicture.py:
LibreOffice renders our metafile, hp2xx the same plot; recall and
precision of the inks at least 0.85). Three kinds of file are measured
otherwise: fig2dev's plot against Ghostscript's rendering of its source
(hp2xx turns it by its RO 90 and drops its fill), hp2xx_fwedges.plt without
its four-value RA (a rectangle form hp2xx reads and HP-GL does not), and
the files of labels alone and of anisotropic arcs, which the C++ tests
check from their records.

Plots made at test time by independent writers are measured the same way:
gnuplot's hpgl terminal with a vertical y label, pstoedit's hpgl driver
(with and without pen colours) of a gnuplot EPS with a filled curve,
plotutils' graph with HPGL_VERSION 1 and 1.5 and markers, and fig2dev's
ibmgl output of a drawing with an arc, a circle, a box and a vertical
label (a flipped IP, arcs in polygon mode and a fractional SC).

Truncated and bit-flipped copies of every corpus plot get a code of the
table, never a crash; the same plot converted twice in one loaded library
gives the same bytes; the library exports exactly its four names, and
qvxconv picks the filter for a plot by itself.
"""
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
import corpuscheck  # noqa: E402
import hglpicture  # noqa: E402
from corpuscheck import Job  # noqa: E402

CLEAN_CODES = {3, 4, 8, 10, 11, 13, 14, 18, 64, 350, 420}
EXPORTS = {"WEP", "QVXIMPORTFILTER", "QVXLOADHPGL", "QVXISMYFILE"}
HPGL2 = {"hp2xx_bz.hp", "hp2xx_ci.hp", "hp2xx_dv.hpg", "hp2xx_mycolors.hp", "hp2xx_spectrum.plt",
         "plotutils_graph.hpgl", "plotutils_tek_usmap.hpgl", "pstoedit_plothpgl.hpgl"}
# Checked from their records by the C++ tests: labels alone, anisotropic
# arcs, and labels with cell moves.
RECORDS_ONLY = {"hp2xx_ascii.hp", "hp2xx_char7.hp", "hp2xx_di.hp", "hp2xx_arcs.hp", "hp2xx_cp.hp"}
FIG2DEV_REFERENCE = os.path.join("eps", "dos_epstool_tiff4.eps.ref.png")
LEAST = 0.85


def mutants(data, rng):
    cuts = [0, 1, 2, 3, 10, len(data) // 3, len(data) // 2, len(data) - 1]
    return corpuscheck.damaged(data, rng, cuts, header=64, copies=10, header_copies=4)


def generate(folder):
    """Plots of the independent writers, as (name, path); a writer that is
    missing or fails is a failure of the check."""
    made, problems = [], []

    def run(cmd, **kw):
        proc = subprocess.run(cmd, cwd=folder, capture_output=True, timeout=120, **kw)
        return proc.returncode == 0

    with open(os.path.join(folder, "plot.gp"), "w") as f:
        f.write('set terminal hpgl\nset output "gnuplot.hpgl"\nset ylabel "y label"\n'
                'plot sin(x) with lines, cos(x) with linespoints\n')
    with open(os.path.join(folder, "fill.gp"), "w") as f:
        f.write('set terminal postscript eps color\nset output "fill.eps"\n'
                'plot [0:6] exp(-x) with filledcurves x1, sin(x) with lines\n')
    if run(["gnuplot", "plot.gp"]):
        made.append(("gnuplot.hpgl", os.path.join(folder, "gnuplot.hpgl")))
    else:
        problems.append("gnuplot's hpgl terminal failed")
    if run(["gnuplot", "fill.gp"]):
        for name, driver in (("pstoedit.hpgl", "hpgl"), ("pstoedit_pens.hpgl", "hpgl:-pencolors 8")):
            if run(["pstoedit", "-f", driver, "fill.eps", name]):
                made.append((name, os.path.join(folder, name)))
            else:
                problems.append("pstoedit -f %s failed" % driver)
    else:
        problems.append("gnuplot's EPS terminal failed")
    data = "0 0\n1 1\n2 0.5\n3 2\n4 1\n"
    for version, marker in (("1", "4"), ("1.5", "16")):
        name = "graph_%s.hpgl" % version
        env = dict(os.environ, HPGL_VERSION=version)
        with open(os.path.join(folder, name), "wb") as out:
            proc = subprocess.run(["graph", "-T", "hpgl", "-S", marker], input=data.encode(), stdout=out,
                                  env=env, cwd=folder, timeout=120)
        if proc.returncode == 0:
            made.append((name, os.path.join(folder, name)))
        else:
            problems.append("graph -T hpgl (HPGL_VERSION=%s) failed" % version)
    with open(os.path.join(folder, "drawing.fig"), "w") as f:
        f.write("#FIG 3.2\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n"
                "5 1 0 1 0 7 50 -1 -1 0.000 0 0 0 0 3000.000 3000.000 2000 3000 3000 2000 4000 3000\n"
                "1 3 0 1 0 7 50 -1 -1 0.000 1 0.0000 6000 3000 800 800 6000 3000 6800 3000\n"
                "2 2 0 1 0 7 50 -1 -1 0.000 0 0 -1 0 0 5\n\t 1500 4500 4500 4500 4500 6000 1500 6000 1500 4500\n"
                "4 0 0 50 -1 0 12 1.5708 4 135 720 7500 5000 Vertical\\001\n")
    if run(["fig2dev", "-L", "ibmgl", "drawing.fig", "fig2dev.hpgl"]):
        made.append(("fig2dev.hpgl", os.path.join(folder, "fig2dev.hpgl")))
    else:
        problems.append("fig2dev -L ibmgl failed")
    return made, problems


def main():
    build, corpus = corpuscheck.arguments()
    lib = corpuscheck.Library(build, "qvxihgl")
    failures = []
    missing = hglpicture.tools_missing() + [t for t in ("gnuplot", "pstoedit", "graph", "fig2dev")
                                            if shutil.which(t) is None]
    if missing:
        print("FAIL not installed: %s" % ", ".join(missing))
        return 1
    why = corpuscheck.check_exports(lib.path, EXPORTS)
    if why:
        failures.append(why)

    folder = os.path.join(corpus, "hgl")
    names = sorted(n for n in os.listdir(folder) if not n.endswith(".png"))
    if len(names) < 29:
        failures.append("%d plots in %s, expected 29" % (len(names), folder))

    with tempfile.TemporaryDirectory(prefix="qvxhgl.") as tmp:
        jobs = [Job(os.path.join(folder, n), os.path.join(tmp, "%d.wmf" % i), ask=True) for i, n in enumerate(names)]
        # The first plot once more, in the same loaded library.
        again = Job(jobs[0].src, os.path.join(tmp, "again.wmf"))
        rng = random.Random(20261227)
        mutant_jobs = corpuscheck.damaged_jobs(tmp, (j.src for j in jobs), mutants, rng, suffix=".hgl")
        results = lib.run(jobs + [again] + mutant_jobs, tmp)
        for name, job, res in zip(names, jobs, results):
            if res is None:
                failures.append("%s: crashed" % name)
                continue
            want = 350 if name in HPGL2 else 0
            if res.rc != want:
                failures.append("%s: result %d, expected %d" % (name, res.rc, want))
            if not res.mine:
                failures.append("%s: QVXISMYFILE says no" % name)
        res_again = results[len(jobs)]
        if res_again is None or res_again.rc != 0 or \
                open(again.out, "rb").read() != open(jobs[0].out, "rb").read():
            failures.append("%s: a second conversion in the same library gives other bytes" % names[0])
        corpuscheck.check_damaged(mutant_jobs, results[len(jobs) + 1:], CLEAN_CODES, failures)

        gen_dir = os.path.join(tmp, "generated")
        os.mkdir(gen_dir)
        generated, problems = generate(gen_dir)
        failures += problems

        # (label, plot bytes, reference or None, whole)
        plans = []
        for name in names:
            if name in HPGL2 or name in RECORDS_ONLY:
                continue
            data = open(os.path.join(folder, name), "rb").read()
            if name == "fig2dev_ibmgl.hpgl":
                plans.append((name, data, os.path.join(corpus, FIG2DEV_REFERENCE), True))
                continue
            if name == "hp2xx_fwedges.plt":
                data = re.sub(rb"RA[-0-9.]+,[-0-9.]+,[-0-9.]+,[-0-9.]+;?", b"", data)
            plans.append((name, data, None, False))
        for name, path in generated:
            plans.append(("generated/" + name, open(path, "rb").read(), None, False))

        def measure(plan):
            label, data, ref, whole = plan
            work = tempfile.mkdtemp(dir=tmp)
            return label, hglpicture.compare_plot(build, data, os.path.basename(label), work, reference=ref,
                                                  whole=whole)

        with concurrent.futures.ThreadPoolExecutor(3) as pool:
            for label, m in pool.map(measure, plans):
                if isinstance(m, str):
                    failures.append("%s: %s" % (label, m))
                elif m[0] < LEAST or m[1] < LEAST:
                    failures.append("%s: recall %.2f, precision %.2f against %s" %
                                    (label, m[0], m[1], "the reference" if label.startswith("fig2dev") else "hp2xx"))

        host = os.path.join(build, "bin", "qvxconv")
        plot = os.path.join(tmp, "detect.plt")
        shutil.copy(os.path.join(folder, "hp2xx_ew.hpg"), plot)
        proc = subprocess.run([host, "--detect", plot], capture_output=True, text=True, timeout=60)
        chosen = [line for line in proc.stdout.splitlines() if line.startswith("chosen:")]
        if proc.returncode != 0 or not chosen or "QVXIHGL" not in chosen[0]:
            failures.append("qvxconv --detect %s: %s" % (plot, proc.stdout.strip() or proc.stderr.strip()))

    return corpuscheck.report(failures, "%d corpus plots, %d generated plots, %d measured, %d damaged copies" %
                              (len(names), len(generated), len(plans), len(mutant_jobs)))


if __name__ == "__main__":
    sys.exit(main())
