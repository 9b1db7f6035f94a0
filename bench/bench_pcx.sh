#!/usr/bin/env bash
# bench_pcx.sh - times the PCX filter (through qvxconv) against ImageMagick,
# GraphicsMagick and netpbm on large PCX files, converting each to BMP.
# A benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_pcx.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv is missing
#   BENCH_SIZE   picture size WIDTHxHEIGHT, default 7000x7000 (at most 32767
#                a side); ImageMagick's PCX reader holds the whole coded
#                image in memory, and its default resource policy (256 MiB)
#                refuses 24-bit pictures of 8000x8000
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_FILES  names of the files to time ("pal8", "rgb24"), default all
#
# The pictures are made by Pillow (a gradient with noise, posterized in part
# so that the run-length code meets both long runs and stretches of single
# bytes) and written as PCX by netpbm's ppmtopcx: 256 colours (-8bit, one
# plane of 8 bits and the palette behind the image) and true colour (-24bit,
# three planes of 8 bits).
# For each file and tool it prints the best wall time, the ratio to qvxconv
# (above 1: slower than qvxconv) and the peak memory (maximum resident set;
# for the netpbm pipeline, that of its largest process).
set -u -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BENCH_SIZE=${BENCH_SIZE:-7000x7000}
BENCH_RUNS=${BENCH_RUNS:-3}
PY=/usr/bin/python3

die() { printf 'bench_pcx: %s\n' "$*" >&2; exit 1; }

[[ $BENCH_SIZE =~ ^([0-9]+)x([0-9]+)$ ]] || die "BENCH_SIZE must be WIDTHxHEIGHT"
WIDTH=${BASH_REMATCH[1]}
HEIGHT=${BASH_REMATCH[2]}
[ "$WIDTH" -ge 1 ] && [ "$WIDTH" -le 32767 ] && [ "$HEIGHT" -ge 1 ] && [ "$HEIGHT" -le 32767 ] ||
    die "BENCH_SIZE: each side from 1 to 32767"
[[ $BENCH_RUNS =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number"

# ----------------------------------------------------------------- tools
QVXCONV=$BUILD_DIR/bin/qvxconv
if [ ! -x "$QVXCONV" ]; then
    echo "bench_pcx: building qvxconv in $BUILD_DIR"
    # A folder configured before keeps its settings (it may be shared).
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_TESTS=OFF >/dev/null ||
            die "configure failed"
    fi
    ninja -C "$BUILD_DIR" >"$BUILD_DIR/bench_build.log" 2>&1 || { cat "$BUILD_DIR/bench_build.log"; die "build failed"; }
    [ -x "$QVXCONV" ] || die "no $QVXCONV after the build"
fi
"$PY" -c 'import PIL' 2>/dev/null || die "Pillow is missing (Debian package python3-pil)"
command -v ppmtopcx >/dev/null || die "ppmtopcx is missing (Debian package netpbm): it writes the inputs"

declare -a TOOLS=(qvxconv)
# The commands run under bash -c with the input as $1 and the output as $2.
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter pcx "$1" "$2"'
    [imagemagick]='exec /usr/bin/convert "$1" "$2"'
    [graphicsmagick]='exec gm convert "$1" "$2"'
    [netpbm]='pcxtoppm "$1" | ppmtobmp > "$2"'
)
if [ -x /usr/bin/convert ]; then TOOLS+=(imagemagick); else echo "bench_pcx: no /usr/bin/convert, ImageMagick left out"; fi
if command -v gm >/dev/null; then TOOLS+=(graphicsmagick); else echo "bench_pcx: no gm, GraphicsMagick left out"; fi
if command -v pcxtoppm >/dev/null && command -v ppmtobmp >/dev/null; then
    TOOLS+=(netpbm)
else
    echo "bench_pcx: no pcxtoppm/ppmtobmp, netpbm left out"
fi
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

# ----------------------------------------------------------------- files
if [ -n "${BENCH_TMP:-}" ]; then
    tmpbase=$BENCH_TMP
elif [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt $((4 * 1024 * 1024)) ]; then
    tmpbase=/dev/shm
else
    tmpbase=${TMPDIR:-/tmp}
fi
WORK=$(mktemp -d "$tmpbase/bench_pcx.XXXXXX") || die "cannot make a folder in $tmpbase"
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

echo "bench_pcx: making ${WIDTH}x${HEIGHT} pictures with Pillow, PCX files with ppmtopcx, in $WORK"
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" "${BENCH_FILES:-}" <<'EOF' || die "making the pictures failed"
import sys
from PIL import Image, ImageChops, ImageOps

folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
wanted = set(sys.argv[4].split())

def gradient(angle):
    # A smooth ramp across the whole picture, turned by 0, 90, 180 or 270 degrees.
    g = Image.linear_gradient("L").rotate(angle)
    return g.resize((w, h), Image.BILINEAR)

def textured(angle, sigma):
    # The upper third: the ramp plus strong Gaussian noise (single bytes).
    # The rest: the ramp plus faint noise, posterized to 8 levels, so that it
    # holds runs of varied length broken up near the level edges.
    ramp = gradient(angle)
    out = ImageOps.posterize(ImageChops.add(ramp, Image.effect_noise((w, h), 3), 1.0, -128), 3)
    top = h // 3
    noisy = ImageChops.add(ramp.crop((0, 0, w, top)), Image.effect_noise((w, top), sigma), 1.0, -128)
    out.paste(noisy, (0, 0))
    return out

rgb = Image.merge("RGB", (textured(0, 12), textured(90, 20), textured(180, 8)))
if not wanted or "rgb24" in wanted:
    rgb.save("%s/rgb24.ppm" % folder)
if not wanted or "pal8" in wanted:
    # 256 colours at the most, so that ppmtopcx can write one plane of 8 bits.
    rgb.quantize(256).convert("RGB").save("%s/pal8.ppm" % folder)
EOF

for ppm in "$WORK"/*.ppm; do
    [ -e "$ppm" ] || break
    name=$(basename "$ppm" .ppm)
    case $name in
    pal8) opt=-8bit ;;
    *) opt=-24bit ;;
    esac
    ppmtopcx "$opt" "$ppm" >"$WORK/$name.pcx" 2>"$WORK/err.txt" ||
        die "ppmtopcx $opt failed: $(head -c 300 "$WORK/err.txt")"
    rm -f "$ppm"
done

inputs=("$WORK"/*.pcx)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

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

echo "bench_pcx: best of $BENCH_RUNS runs; ratio = tool time / qvxconv time; memory = peak resident set"
printf '%-20s %9s  %-15s %9s %8s %9s\n' file "size MB" tool seconds ratio "peak MB"
status=0
for in in "${inputs[@]}"; do
    name=$(basename "$in" .pcx)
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
