#!/usr/bin/env bash
# bench_img.sh - times the GEM IMG filter (through qvxconv) against netpbm
# (gemtopnm | ppmtobmp), and ImageMagick and GraphicsMagick when they read
# GEM IMG, on large GEM IMG files made by pbmtogem, converting each to BMP.
# A benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_img.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv is missing
#   BENCH_LINES  lines of each picture, default 32000 (pbmtogem takes 32767)
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_FILES  names of the files to time (e.g. "dither"), default all
#
# The inputs are PBM pictures drawn by netpbm and encoded by pbmtogem, 1000
# pixels wide:
#   dither   a diagonal grey ramp, ordered dither (pattern runs and bit
#            strings);
#   sparse   sparse noise, one black pixel in 32 (mostly short solid runs);
#   noise    even noise (bit strings).
# pbmtogem writes runs longer than 127 bytes with counts that overflow, which
# no reader accepts, and in wide rows it also lets runs pass the row end: 1000
# pixels (125 bytes a row) keeps every run valid.
# For each file and tool it prints the best wall time, the ratio to qvxconv
# (above 1: slower than qvxconv) and the peak memory (maximum resident set;
# for the netpbm pipeline, that of its largest process).
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BENCH_LINES=${BENCH_LINES:-32000}
BENCH_RUNS=${BENCH_RUNS:-3}
PY=/usr/bin/python3

die() { printf 'bench_img: %s\n' "$*" >&2; exit 1; }

[[ $BENCH_LINES =~ ^[1-9][0-9]*$ ]] && [ "$BENCH_LINES" -le 32767 ] || die "BENCH_LINES must be 1 to 32767"
[[ $BENCH_RUNS =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number"

# ----------------------------------------------------------------- tools
QVXCONV=$BUILD_DIR/bin/qvxconv
if [ ! -x "$QVXCONV" ]; then
    echo "bench_img: building qvxconv in $BUILD_DIR"
    # A folder configured before keeps its settings (it may be shared).
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_TESTS=OFF >/dev/null ||
            die "configure failed"
    fi
    ninja -C "$BUILD_DIR" qvxconv qvxiimg >"$BUILD_DIR/bench_build.log" 2>&1 ||
        { cat "$BUILD_DIR/bench_build.log"; die "build failed"; }
    [ -x "$QVXCONV" ] || die "no $QVXCONV after the build"
fi
for t in pbmtogem gemtopnm ppmtobmp pgmramp pamfunc pamditherbw pamtopnm pbmnoise; do
    command -v $t >/dev/null || die "netpbm's $t is missing (Debian package netpbm)"
done

# ----------------------------------------------------------------- files
if [ -n "${BENCH_TMP:-}" ]; then
    tmpbase=$BENCH_TMP
elif [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt $((2 * 1024 * 1024)) ]; then
    tmpbase=/dev/shm
else
    tmpbase=${TMPDIR:-/tmp}
fi
WORK=$(mktemp -d "$tmpbase/bench_img.XXXXXX") || die "cannot make a folder in $tmpbase"
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

wanted() { [ -z "${BENCH_FILES:-}" ] || [[ " $BENCH_FILES " == *" $1 "* ]]; }

echo "bench_img: making GEM IMG files with netpbm in $WORK"
if wanted dither; then
    pgmramp -diagonal 1000 "$BENCH_LINES" | pamfunc -multiplier=0.5 | pamfunc -adder=64 | pamditherbw -dither8 |
        pamtopnm | pbmtogem >"$WORK/dither.img" || die "making dither.img failed"
fi
if wanted sparse; then
    pbmnoise -randomseed=1 -ratio=1/32 1000 "$BENCH_LINES" | pbmtogem >"$WORK/sparse.img" ||
        die "making sparse.img failed"
fi
if wanted noise; then
    pbmnoise -randomseed=2 1000 "$BENCH_LINES" | pbmtogem >"$WORK/noise.img" || die "making noise.img failed"
fi
inputs=("$WORK"/*.img)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

declare -a TOOLS=(qvxconv netpbm)
# The commands run under bash -c with the input as $1 and the output as $2.
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter img "$1" "$2"'
    [netpbm]='gemtopnm "$1" | ppmtobmp > "$2"'
    [imagemagick]='exec /usr/bin/convert "$1" "$2"'
    [graphicsmagick]='exec gm convert "$1" "$2"'
)
# ImageMagick and GraphicsMagick have no GEM IMG reader in most builds: try
# each on a small file first.
probe=$WORK/probe.img
pbmnoise -randomseed=2 64 8 | pbmtogem >"$probe"
if [ -x /usr/bin/convert ] && /usr/bin/convert "$probe" "BMP:$WORK/probe.bmp" >/dev/null 2>&1; then
    TOOLS+=(imagemagick)
else
    echo "bench_img: ImageMagick does not read GEM IMG here, left out"
fi
if command -v gm >/dev/null && gm convert "$probe" "BMP:$WORK/probe.bmp" >/dev/null 2>&1; then
    TOOLS+=(graphicsmagick)
else
    echo "bench_img: GraphicsMagick does not read GEM IMG here, left out"
fi
rm -f "$probe" "$WORK/probe.bmp"
export QVXCONV

# Measuring: wall time from the shell's clock, peak memory from GNU time, or
# from getrusage in a small Python wrapper when GNU time is not installed.
if [ -x /usr/bin/time ]; then
    measure_mem() { local memfile=$1; shift; /usr/bin/time -f %M -o "$memfile" "$@"; }
else
    measure_mem() {
        local memfile=$1; shift
        "$PY" - "$memfile" "$@" <<'EOF'
import resource, subprocess, sys
rc = subprocess.call(sys.argv[2:])
with open(sys.argv[1], "w") as f:
    f.write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(rc)
EOF
    }
fi

# Runs one tool on one file BENCH_RUNS times; sets BEST (seconds), MEM (KiB)
# and OK (0 when a run failed).
time_tool() {
    local tool=$1 in=$2 out=$WORK/out.bmp memfile=$WORK/mem.txt run t0 t1 s m
    BEST="" MEM=0 OK=1
    for ((run = 0; run < BENCH_RUNS; run++)); do
        rm -f "$out"
        t0=$EPOCHREALTIME
        if ! measure_mem "$memfile" bash -c "${TOOL_CMD[$tool]}" _ "$in" "$out" >/dev/null 2>"$WORK/err.txt" ||
                [ ! -s "$out" ]; then
            OK=0
            ERR=$(head -c 300 "$WORK/err.txt" | tr '\n' ' ')
            break
        fi
        t1=$EPOCHREALTIME
        s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
        m=$(tail -n 1 "$memfile")
        if [ -z "$BEST" ] || awk -v a="$s" -v b="$BEST" 'BEGIN { exit !(a < b) }'; then BEST=$s; fi
        [ "$m" -gt "$MEM" ] 2>/dev/null && MEM=$m
    done
    rm -f "$out"
}

echo "bench_img: best of $BENCH_RUNS runs; ratio = tool time / qvxconv time; memory = peak resident set"
printf '%-20s %9s  %-15s %9s %8s %9s\n' file "size MB" tool seconds ratio "peak MB"
status=0
for in in "${inputs[@]}"; do
    name=$(basename "$in" .img)
    sizemb=$(awk -v b="$(stat -c %s "$in")" 'BEGIN { printf "%.1f", b / 1048576 }')
    qbest=""
    for tool in "${TOOLS[@]}"; do
        time_tool "$tool" "$in"
        if [ $OK -eq 0 ]; then
            printf '%-20s %9s  %-15s %9s %8s %9s  %s\n' "$name" "$sizemb" "$tool" failed - - "$ERR"
            [ "$tool" = qvxconv ] && status=1
            continue
        fi
        [ "$tool" = qvxconv ] && qbest=$BEST
        ratio=$(awk -v a="$BEST" -v q="$qbest" 'BEGIN { if (q > 0) printf "%.2f", a / q; else print "-" }')
        memmb=$(awk -v k="$MEM" 'BEGIN { printf "%.1f", k / 1024 }')
        printf '%-20s %9s  %-15s %9s %8s %9s\n' "$name" "$sizemb" "$tool" "$BEST" "$ratio" "$memmb"
    done
done
exit $status
