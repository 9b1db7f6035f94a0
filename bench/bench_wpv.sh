#!/usr/bin/env bash
# bench_wpv.sh - times the WPG vector filter (through qvxconv) against
# libwpg's wpg2svg on a large generated WPG drawing.
# A benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_wpv.sh
#
# Environment:
#   BUILD_DIR     where qvxconv and the filter libraries are (default build/)
#   BENCH_SHAPES  shapes of the drawing, default 200000 (lines, polygons,
#                 rectangles and ellipses with pen and fill changes)
#   BENCH_RUNS    runs per tool, the best one counts (default 3)
#   BENCH_TMP     folder for the input and outputs; removed at the end
set -u -o pipefail

BENCH_NAME=bench_wpv
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_SHAPES=${BENCH_SHAPES:-200000}
[[ $BENCH_SHAPES =~ ^[1-9][0-9]*$ ]] || die "BENCH_SHAPES must be a positive number"

bench_need_qvxconv qvxiwpv
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter wpv "$1" "$2"'
    [wpg2svg]='wpg2svg "$1" > "$2"'
)
bench_offer_tool wpg2svg "libwpg's wpg2svg" wpg2svg

bench_make_work 1
doc=$WORK/drawing.wpg
note "writing a drawing of $BENCH_SHAPES shapes in $WORK"
"$PY" - "$doc" "$BENCH_SHAPES" "$ROOT/tests/wpv" <<'PYEOF' || die "writing the drawing failed"
import sys
sys.path.insert(0, sys.argv[3])
import wpggen as g
path, n = sys.argv[1], int(sys.argv[2])
parts = [g.header(), g.start(), g.MAP]
for i in range(n):
    x, y = (i * 37) % 9000, (i * 53) % 7000
    k = i % 5
    if k == 0:
        parts.append(g.pen(1, i % 6, 1 + i % 20) + g.line(x, y, x + 300, y + 200))
    elif k == 1:
        parts.append(g.fill(1 + i % 30, i % 6) + g.poly(8, [(x, y), (x + 200, y), (x + 100, y + 150), (x, y + 60)]))
    elif k == 2:
        parts.append(g.rect(x, y, 250, 180))
    elif k == 3:
        parts.append(g.ellipse(x, y, 120, 80, rot=(i % 7) * 15))
    else:
        parts.append(g.poly(6, [(x + j * 20, y + (j * 7) % 40) for j in range(12)]))
parts.append(g.END)
open(path, "wb").write(b"".join(parts))
PYEOF
note "drawing: $(awk -v b="$(stat -c %s "$doc")" 'BEGIN { printf "%.1f", b / 1048576 }') MB"
note "best of $BENCH_RUNS runs; ratio = tool time / qvxconv time; memory = peak resident set"
printf '%-10s %9s %8s %9s\n' tool seconds ratio "peak MB"
qbest="" status=0
for tool in "${TOOLS[@]}"; do
    out=$WORK/out.$tool
    bench_best_of "$out" bash -c "${TOOL_CMD[$tool]}" _ "$doc" "$out"
    if [ $OK -eq 0 ]; then
        printf '%-10s %9s %8s %9s  %s\n' "$tool" failed - - "$ERR"
        [ "$tool" = qvxconv ] && status=1
        continue
    fi
    [ "$tool" = qvxconv ] && qbest=$BEST
    printf '%-10s %9s %8s %9s\n' "$tool" "$BEST" "$(bench_ratio "$BEST" "$qbest")" "$(bench_mb "$MEM")"
done
exit $status
