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
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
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

BENCH_NAME=bench_img
BENCH_FORMAT="GEM IMG"
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_LINES=${BENCH_LINES:-32000}
[[ $BENCH_LINES =~ ^[1-9][0-9]*$ ]] && [ "$BENCH_LINES" -le 32767 ] || die "BENCH_LINES must be 1 to 32767"

# ----------------------------------------------------------------- tools
bench_need_qvxconv qvxiimg
for t in pbmtogem gemtopnm ppmtobmp pgmramp pamfunc pamditherbw pamtopnm pbmnoise; do
    command -v $t >/dev/null || die "netpbm's $t is missing (Debian package netpbm)"
done

# ----------------------------------------------------------------- files
bench_make_work 2

wanted() { [ -z "${BENCH_FILES:-}" ] || [[ " $BENCH_FILES " == *" $1 "* ]]; }

note "making GEM IMG files with netpbm in $WORK"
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

TOOLS+=(netpbm)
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
    note "ImageMagick does not read GEM IMG here, left out"
fi
if command -v gm >/dev/null && gm convert "$probe" "BMP:$WORK/probe.bmp" >/dev/null 2>&1; then
    TOOLS+=(graphicsmagick)
else
    note "GraphicsMagick does not read GEM IMG here, left out"
fi
rm -f "$probe" "$WORK/probe.bmp"

bench_report_files "${inputs[@]}"
