#!/usr/bin/env bash
# bench_pcx.sh - times the PCX filter (through qvxconv) against ImageMagick,
# GraphicsMagick and netpbm on large PCX files, converting each to BMP.
# A benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_pcx.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_SIZE   picture size WIDTHxHEIGHT, default 7000x7000 (at most 32767
#                a side); ImageMagick's PCX reader holds the whole coded
#                image in memory, and its default resource policy (256 MiB)
#                refuses 24-bit pictures of 8000x8000
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_PILLOW 0: Pillow (bench/pillow2bmp.py) is left out of the peers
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

BENCH_NAME=bench_pcx
BENCH_FORMAT="PCX"
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_SIZE=${BENCH_SIZE:-7000x7000}
bench_size
[ "$WIDTH" -ge 1 ] && [ "$WIDTH" -le 32767 ] && [ "$HEIGHT" -ge 1 ] && [ "$HEIGHT" -le 32767 ] ||
    die "BENCH_SIZE: each side from 1 to 32767"

# ----------------------------------------------------------------- tools
bench_need_qvxconv qvxipcx
bench_need_pillow
command -v ppmtopcx >/dev/null || die "ppmtopcx is missing (Debian package netpbm): it writes the inputs"

# The commands run under bash -c with the input as $1 and the output as $2.
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter pcx "$1" "$2"'
    [imagemagick]='exec /usr/bin/convert "$1" "$2"'
    [pillow]='exec $PILLOW2BMP "$1" "$2"'
    [graphicsmagick]='exec gm convert "$1" "$2"'
    [netpbm]='pcxtoppm "$1" | ppmtobmp > "$2"'
)
bench_offer_tool imagemagick ImageMagick /usr/bin/convert
# Pillow, the fastest peer on some of these files (BENCH_PILLOW=0 leaves it out).
[ "${BENCH_PILLOW:-1}" = 1 ] && TOOLS+=(pillow)
bench_offer_tool graphicsmagick GraphicsMagick gm
bench_offer_tool netpbm netpbm pcxtoppm ppmtobmp

# ----------------------------------------------------------------- files
bench_make_work 4

note "making ${WIDTH}x${HEIGHT} pictures with Pillow, PCX files with ppmtopcx, in $WORK"
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" "${BENCH_FILES:-}" "$ROOT/bench" <<'EOF' || die "making the pictures failed"
import sys
sys.path.insert(0, sys.argv[5])
from PIL import Image
import pictures

folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
wanted = set(sys.argv[4].split())

def textured(angle, sigma):
    return pictures.textured(w, h, angle, sigma)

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

bench_report_files "${inputs[@]}"
