#!/usr/bin/env bash
# run_all.sh - runs every benchmark of bench/ (bench_*.sh) in one go and
# prints one table of all their results: format, input, tool, best wall
# time, ratio to qvxconv (above 1: slower than qvxconv), peak memory, and
# whether the tool's BMP shows the same picture as qvxconv's. Below it, for
# each input, qvxconv's time as a share of the fastest other tool whose
# picture is the same (for MacPaint, whose peers are not compared, of the
# fastest other tool), and qvxconv's largest peak memory.
# A benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/run_all.sh
#
# Environment: that of the benchmarks (BUILD_DIR, BENCH_RUNS, BENCH_TMP,
# ...), passed on to each; BENCH_ONLY="tga pcx" runs some of them. Each
# benchmark's own output goes to <work>/<name>.log, shown when it fails.
# A benchmark added to bench/ as bench_<name>.sh on lib.sh joins by itself.
set -u -o pipefail

BENCH_NAME=run_all
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

LOGS=$(mktemp -d "${TMPDIR:-/tmp}/bench_run_all.XXXXXX") || die "cannot make a folder for the logs"
trap 'rm -rf "$LOGS"' EXIT
export BENCH_TABLE=$LOGS/table.tsv
: >"$BENCH_TABLE"

status=0
for script in "$ROOT"/bench/bench_*.sh; do
    name=$(basename "$script" .sh)
    short=${name#bench_}
    if [ -n "${BENCH_ONLY:-}" ] && [[ " $BENCH_ONLY " != *" $short "* ]]; then
        continue
    fi
    note "running $name"
    if ! bash "$script" >"$LOGS/$name.log" 2>&1; then
        note "$name failed:"
        tail -n 20 "$LOGS/$name.log"
        status=1
    fi
done

echo
printf '%-9s %-24s %-15s %10s %8s %9s  %s\n' format input tool seconds ratio "peak MB" picture
awk -F '\t' '{ printf "%-9s %-24s %-15s %10s %8s %9s  %s\n", $1, $2, $3, $4, $5, $6, $7 }' "$BENCH_TABLE"

echo
note "qvxconv's time / the fastest other tool's (same picture; MacPaint: any); qvxconv's peak memory"
awk -F '\t' '
    $4 == "failed" { next }
    {
        key = $1 "\t" $2
        if (!(key in seen)) { seen[key] = 1; order[++n] = key }
        if ($3 == "qvxconv") { q[key] = $4; qmem[key] = $6; next }
        if ($1 != "MacPaint" && $7 != "same") next
        if (!(key in best) || $4 + 0 < best[key] + 0) { best[key] = $4; bestTool[key] = $3 }
    }
    END {
        for (i = 1; i <= n; i++) {
            k = order[i]
            split(k, f, "\t")
            if (!(k in q)) { printf "%-9s %-24s qvxconv failed\n", f[1], f[2]; continue }
            if (!(k in best) || best[k] + 0 == 0) {
                printf "%-9s %-24s no other tool with the same picture; qvxconv %s MB\n", f[1], f[2], qmem[k]
                continue
            }
            printf "%-9s %-24s %5.2fx of %-15s qvxconv %s MB\n", f[1], f[2], q[k] / best[k], bestTool[k], qmem[k]
        }
    }' "$BENCH_TABLE"
exit $status
