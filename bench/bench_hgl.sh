#!/usr/bin/env bash
# bench_hgl.sh - times the HP-GL filter (through qvxconv) against hp2xx's
# vector (eps, svg) and raster (png) outputs on a large generated plot.
# A benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_hgl.sh
#
# Environment:
#   BUILD_DIR     where qvxconv and the filter libraries are (default build/)
#   BENCH_POINTS  points of the plot, default 1000000 (at least 10 MB of text)
#   BENCH_RUNS    runs per tool, the best one counts (default 3)
#   BENCH_TMP     folder for the input and outputs (default /dev/shm when it
#                 has room, else $TMPDIR or /tmp); removed at the end
#
# The plot is written here: pen changes, long pen-down polylines of single
# PD points (as gnuplot and pstoedit write them), circles, labels and a
# filled polygon. For each tool it prints the best wall time, the ratio to
# qvxconv (above 1: slower than qvxconv) and the peak memory.
set -u -o pipefail

BENCH_NAME=bench_hgl
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_POINTS=${BENCH_POINTS:-1000000}
[[ $BENCH_POINTS =~ ^[1-9][0-9]*$ ]] || die "BENCH_POINTS must be a positive number"

bench_need_qvxconv qvxihgl
command -v hp2xx >/dev/null || die "hp2xx is missing (Debian package hp2xx)"

# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter hgl "$1" "$2"'
    [hp2xx-eps]='exec hp2xx -q -m eps -f "$2" "$1"'
    [hp2xx-svg]='exec hp2xx -q -m svg -f "$2" "$1"'
    [hp2xx-png]='exec hp2xx -q -m png -f "$2" "$1"'
)
TOOLS+=(hp2xx-eps hp2xx-svg hp2xx-png)

bench_make_work 1
plot=$WORK/plot.hgl
note "writing a plot of $BENCH_POINTS points in $WORK"
"$PY" - "$plot" "$BENCH_POINTS" <<'PYEOF' || die "writing the plot failed"
import math, sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "w") as f:
    f.write("IN;IP0,0,10000,7500;SC0,1000,0,750;SP1;SI0.2,0.3;\n")
    per = 2000
    for k in range(0, n, per):
        f.write("SP%d;PU%d,%d;\n" % (1 + (k // per) % 8, 0, 375))
        for i in range(min(per, n - k)):
            x = (i * 1000.0) / per
            y = 375 + 300 * math.sin(x / 50.0 + k / 7.0) + 20 * math.sin(i * 1.7)
            f.write("PD%.2f,%.2f;\n" % (x, y))
        if (k // per) % 25 == 0:
            f.write("PU%d,%d;CI15;LBcurve %d\x03\n" % ((k // per) % 1000, 100, k))
    f.write("PU100,100;PM0;PD900,100,900,650,100,650,100,100;PM2;FT1;FP;EP;\n")
PYEOF

size=$(stat -c %s "$plot")
note "plot: $(awk -v b="$size" 'BEGIN { printf "%.1f", b / 1048576 }') MB"
note "best of $BENCH_RUNS runs; ratio = tool time / qvxconv time; memory = peak resident set"
printf '%-12s %9s %8s %9s\n' tool seconds ratio "peak MB"
qbest="" status=0
for tool in "${TOOLS[@]}"; do
    out=$WORK/out.$tool
    bench_best_of "$out" bash -c "${TOOL_CMD[$tool]}" _ "$plot" "$out"
    if [ $OK -eq 0 ]; then
        printf '%-12s %9s %8s %9s  %s\n' "$tool" failed - - "$ERR"
        [ "$tool" = qvxconv ] && status=1
        continue
    fi
    [ "$tool" = qvxconv ] && qbest=$BEST
    printf '%-12s %9s %8s %9s\n' "$tool" "$BEST" "$(bench_ratio "$BEST" "$qbest")" "$(bench_mb "$MEM")"
done
exit $status
