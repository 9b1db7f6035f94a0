# shellcheck shell=bash
# lib.sh - what the benchmarks share: the settings every one takes, the
# build of qvxconv, the work folder, timing with peak memory, and the table
# of results for benchmarks that time one file at a time.
#
# A benchmark sets BENCH_NAME (the word its messages start with) and sources
# this file:
#
#   BENCH_NAME=bench_xyz
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#
# It sets ROOT, BUILD_DIR (default build/), BENCH_RUNS (default 3, checked),
# PY (the python3 that has Pillow), QVXCONV and PILLOW2BMP (exported, for the
# tool commands), and declares TOOLS, the tools to time, starting with
# qvxconv. BENCH_FORMAT names the format in the common table (run_all.sh).
# The benchmark keeps TOOL_CMD, an associative array of the command of each
# tool.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BENCH_RUNS=${BENCH_RUNS:-3}
PY=/usr/bin/python3
QVXCONV=$BUILD_DIR/bin/qvxconv
# The Pillow tool: a picture to BMP through Pillow.
PILLOW2BMP="$PY $ROOT/bench/pillow2bmp.py"
export QVXCONV PILLOW2BMP
declare -a TOOLS=(qvxconv)

die() { printf '%s: %s\n' "$BENCH_NAME" "$*" >&2; exit 1; }
note() { printf '%s: %s\n' "$BENCH_NAME" "$*"; }

[[ $BENCH_RUNS =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number"

# Sets WIDTH and HEIGHT from BENCH_SIZE (WIDTHxHEIGHT).
bench_size() {
    [[ $BENCH_SIZE =~ ^([0-9]+)x([0-9]+)$ ]] || die "BENCH_SIZE must be WIDTHxHEIGHT"
    # shellcheck disable=SC2034  # read by the benchmark
    WIDTH=${BASH_REMATCH[1]} HEIGHT=${BASH_REMATCH[2]}
}

# ----------------------------------------------------------------- tools

# Builds qvxconv and the filter library LIB (e.g. qvxitga) in BUILD_DIR when
# either is missing. A folder configured before keeps its settings (it may be
# shared); a new one is configured for a release build without tests.
bench_need_qvxconv() {
    local lib=$1
    [ -x "$QVXCONV" ] && [ -f "$BUILD_DIR/lib/$lib.so" ] && return 0
    note "building qvxconv in $BUILD_DIR"
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_TESTS=OFF >/dev/null ||
            die "configure failed"
    fi
    ninja -C "$BUILD_DIR" qvxconv "$lib" >"$BUILD_DIR/bench_build.log" 2>&1 ||
        { cat "$BUILD_DIR/bench_build.log"; die "build failed"; }
    [ -x "$QVXCONV" ] || die "no $QVXCONV after the build"
    [ -f "$BUILD_DIR/lib/$lib.so" ] || die "no $BUILD_DIR/lib/$lib.so after the build"
}

bench_need_pillow() {
    "$PY" -c 'import PIL' 2>/dev/null || die "Pillow is missing (Debian package python3-pil)"
}

# Adds TOOL (shown as LABEL) to TOOLS when every one of the commands is
# there; otherwise says which it lacks.
bench_offer_tool() {
    local tool=$1 label=$2 c
    shift 2
    for c in "$@"; do
        if ! command -v "$c" >/dev/null; then
            note "no $(IFS=/; echo "$*"), $label left out"
            return 0
        fi
    done
    TOOLS+=("$tool")
}

# ----------------------------------------------------------------- work folder

# Makes the folder WORK for the inputs and outputs, removed at the end: in
# BENCH_TMP when set, else in /dev/shm when it is writable and has more than
# NEED GiB free (0: any room), else in $TMPDIR or /tmp.
bench_make_work() {
    local need=$1 base
    if [ -n "${BENCH_TMP:-}" ]; then
        base=$BENCH_TMP
    elif [ -w /dev/shm ] &&
        { [ "$need" -eq 0 ] || [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt $((need * 1024 * 1024)) ]; }; then
        base=/dev/shm
    else
        base=${TMPDIR:-/tmp}
    fi
    WORK=$(mktemp -d "$base/$BENCH_NAME.XXXXXX") || die "cannot make a folder in $base"
    trap 'rm -rf "$WORK"' EXIT
    trap 'exit 130' INT TERM
}

# ----------------------------------------------------------------- measuring

# Wall time from the shell's clock, peak memory from GNU time, or from
# getrusage in a small Python wrapper when GNU time is not installed.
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

# Removes an output file, or the files of an output folder.
bench_clear_out() {
    if [ -d "$1" ]; then rm -f "$1"/*; else rm -f "$1"; fi
}

# bench_best_of OUT COMMAND...: runs the command BENCH_RUNS times; sets BEST
# (seconds of the fastest run), MEM (the largest peak resident set, KiB), OK
# (0 when a run failed) and ERR (the start of its error output). OUT is the
# output: a file, removed before each run and at the end, that a run must
# leave non-empty; or a folder, emptied likewise, whose files the command
# checks itself.
bench_best_of() {
    local out=$1 memfile=$WORK/mem.txt run t0 t1 s m
    shift
    BEST="" MEM=0 OK=1 ERR=""
    for ((run = 0; run < BENCH_RUNS; run++)); do
        bench_clear_out "$out"
        t0=$EPOCHREALTIME
        if ! measure_mem "$memfile" "$@" >/dev/null 2>"$WORK/err.txt" || { [ ! -d "$out" ] && [ ! -s "$out" ]; }; then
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
    # BENCH_KEEP: the last run's output stays, for a comparison.
    [ -n "${BENCH_KEEP:-}" ] || bench_clear_out "$out"
}

# The ratio of a time to qvxconv's ("-" without qvxconv's), and KiB in MB.
bench_ratio() { awk -v a="$1" -v q="$2" 'BEGIN { if (q > 0) printf "%.2f", a / q; else print "-" }'; }
bench_mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# ----------------------------------------------------------------- the common table

# bench_table_row FORMAT INPUT TOOL SECONDS RATIO PEAKMB PICTURE: a row of
# the table bench/run_all.sh prints, appended to BENCH_TABLE when it is set
# (tab-separated). PICTURE says whether the tool's output shows the same
# picture as qvxconv's ("same", "differs", or "-" when not compared).
bench_table_row() {
    [ -n "${BENCH_TABLE:-}" ] || return 0
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$BENCH_TABLE"
}

# bench_same_picture A B: "same" when Pillow reads both files as the same
# RGB picture, each channel within 8 (5-bit channels are widened in more
# than one way), else "differs".
bench_same_picture() {
    "$PY" - "$1" "$2" <<'EOF'
import sys
from PIL import Image, ImageChops
Image.MAX_IMAGE_PIXELS = None
try:
    a, b = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
    same = a.size == b.size and max(hi for _, hi in ImageChops.difference(a, b).getextrema()) <= 8
except Exception:
    same = False
print("same" if same else "differs")
EOF
}

# ----------------------------------------------------------------- one file at a time

# Times every tool of TOOLS on each input file, converting it to BMP with
# "bash -c ${TOOL_CMD[tool]} _ IN OUT", and prints a row a file and tool: the
# best time, the ratio to qvxconv, the peak memory and whether the tool's
# BMP shows the same picture as qvxconv's (read by Pillow). The rows also go
# to the common table (bench_table_row) under BENCH_FORMAT. Returns 1 when
# qvxconv failed on a file.
bench_report_files() {
    local file name sizemb qbest tool ratio memmb picture status=0 out=$WORK/out.bmp ref=$WORK/qvxconv.bmp
    note "best of $BENCH_RUNS runs; ratio = tool time / qvxconv time; memory = peak resident set;"
    note "picture = whether the tool's BMP shows what qvxconv's shows"
    printf '%-20s %9s  %-15s %9s %8s %9s  %s\n' file "size MB" tool seconds ratio "peak MB" picture
    for file in "$@"; do
        name=${file##*/}
        name=${name%.*}
        sizemb=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1048576 }')
        qbest=""
        rm -f "$ref"
        for tool in "${TOOLS[@]}"; do
            BENCH_KEEP=1 bench_best_of "$out" bash -c "${TOOL_CMD[$tool]}" _ "$file" "$out"
            if [ $OK -eq 0 ]; then
                printf '%-20s %9s  %-15s %9s %8s %9s  %s\n' "$name" "$sizemb" "$tool" failed - - "$ERR"
                bench_table_row "${BENCH_FORMAT:-$BENCH_NAME}" "$name" "$tool" failed - - -
                [ "$tool" = qvxconv ] && status=1
                bench_clear_out "$out"
                continue
            fi
            picture=-
            if [ "$tool" = qvxconv ]; then
                qbest=$BEST
                mv "$out" "$ref"
            elif [ -f "$ref" ]; then
                picture=$(bench_same_picture "$ref" "$out")
            fi
            bench_clear_out "$out"
            ratio=$(bench_ratio "$BEST" "$qbest")
            memmb=$(bench_mb "$MEM")
            printf '%-20s %9s  %-15s %9s %8s %9s  %s\n' "$name" "$sizemb" "$tool" "$BEST" "$ratio" "$memmb" "$picture"
            bench_table_row "${BENCH_FORMAT:-$BENCH_NAME}" "$name" "$tool" "$BEST" "$ratio" "$memmb" "$picture"
        done
        rm -f "$ref"
    done
    return $status
}
