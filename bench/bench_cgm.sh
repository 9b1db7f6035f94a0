#!/usr/bin/env bash
# bench_cgm.sh - times the CGM filter (through qvxconv, CGM to placeable
# WMF) against LibreOffice (to PNG, its fastest path, and to WMF, the same
# job) and Scribus (its CGM import, saved as PDF) on large CGM files.
# A benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_cgm.sh
#
# Environment:
#   BUILD_DIR     where qvxconv and the filter libraries are (default build/);
#                 built with cmake and ninja when missing
#   BENCH_POINTS  points of the plotutils files (default 3000000, about 12 MB)
#   BENCH_SAMPLES gnuplot's samples (default 2000000, about 14 MB)
#   BENCH_RUNS    runs per file and tool, the best one counts (default 3)
#   BENCH_TMP     folder for the inputs and outputs (default /dev/shm when it
#                 has room, else $TMPDIR or /tmp); removed at the end
#
# Inputs: plotutils' graph -T cgm on a long random walk, with its default
# version and with CGM_MAX_VERSION=1, and gnuplot's cgm terminal plotting a
# function at many samples. LibreOffice runs with a private
# -env:UserInstallation so that it never meets a running instance. For each
# file and tool it prints the best wall time, the ratio to qvxconv (above 1:
# slower than qvxconv) and the peak memory (maximum resident set).
set -u -o pipefail

BENCH_NAME=bench_cgm
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_POINTS=${BENCH_POINTS:-3000000}
BENCH_SAMPLES=${BENCH_SAMPLES:-2000000}
[[ $BENCH_POINTS =~ ^[1-9][0-9]*$ ]] || die "BENCH_POINTS must be a positive number"
[[ $BENCH_SAMPLES =~ ^[1-9][0-9]*$ ]] || die "BENCH_SAMPLES must be a positive number"

bench_need_qvxconv qvxicgm
command -v graph >/dev/null || die "graph is missing (Debian package plotutils): it writes the inputs"
command -v gnuplot >/dev/null || die "gnuplot is missing (Debian package gnuplot-nox): it writes an input"

bench_make_work 2
TOPDF=$WORK/topdf.py
cat >"$TOPDF" <<'PYEOF'
import os, scribus; p = scribus.PDFfile(); p.file = os.environ["OUT"]; p.save(); os._exit(0)
PYEOF
export TOPDF LOHOME=$WORK/lo

# The commands run under bash -c with the input as $1 and the output as $2.
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter cgm "$1" "$2"'
    [lo-png]='d=$(dirname "$2")/lo.out; rm -rf "$d"; soffice --headless "-env:UserInstallation=file://$LOHOME" \
              --convert-to png --outdir "$d" "$1" && mv "$d"/*.png "$2"'
    [lo-wmf]='d=$(dirname "$2")/lo.out; rm -rf "$d"; soffice --headless "-env:UserInstallation=file://$LOHOME" \
              --convert-to wmf --outdir "$d" "$1" && mv "$d"/*.wmf "$2"'
    [scribus]='OUT="$2" exec xvfb-run -a scribus -ns "$1" -py "$TOPDF"'
)
bench_offer_tool lo-png "LibreOffice (PNG)" soffice
bench_offer_tool lo-wmf "LibreOffice (WMF)" soffice
bench_offer_tool scribus Scribus scribus xvfb-run

note "making the inputs in $WORK ($BENCH_POINTS points, $BENCH_SAMPLES samples)"
"$PY" - "$WORK/walk.dat" "$BENCH_POINTS" <<'PYEOF' || die "making the data failed"
import random, sys
rng = random.Random(1)
y = 0.0
with open(sys.argv[1], "w") as f:
    for i in range(int(sys.argv[2])):
        y += rng.uniform(-1, 1)
        f.write("%d %.3f\n" % (i, y))
PYEOF
graph -T cgm "$WORK/walk.dat" >"$WORK/graph.cgm" || die "graph failed"
CGM_MAX_VERSION=1 graph -T cgm "$WORK/walk.dat" >"$WORK/graph_v1.cgm" || die "graph (version 1) failed"
rm -f "$WORK/walk.dat"
printf 'set terminal cgm color\nset output "%s"\nset samples %s\nplot sin(x)*x, cos(3*x)\n' \
    "$WORK/gnuplot.cgm" "$BENCH_SAMPLES" | gnuplot || die "gnuplot failed"

bench_report_files "$WORK/graph.cgm" "$WORK/graph_v1.cgm" "$WORK/gnuplot.cgm"
