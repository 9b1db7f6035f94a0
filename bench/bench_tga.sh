#!/usr/bin/env bash
# bench_tga.sh - times the Targa filter (through qvxconv) against ImageMagick,
# GraphicsMagick and netpbm on large Targa files, converting each to BMP.
# A benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_tga.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_SIZE   picture size WIDTHxHEIGHT, default 8000x8000
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_PILLOW 0: Pillow (bench/pillow2bmp.py) is left out of the peers
#   BENCH_FILES  names of the files to time (e.g. "rgb24_rle"), default all
#
# The inputs are made by Pillow: a gradient with noise, posterized in part so
# that run-length packets of both kinds (runs and literal stretches) occur.
# For each file and tool it prints the best wall time, the ratio to qvxconv
# (above 1: slower than qvxconv) and the peak memory (maximum resident set;
# for the netpbm pipeline, that of its largest process).
set -u -o pipefail

BENCH_NAME=bench_tga
BENCH_FORMAT="Targa"
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_SIZE=${BENCH_SIZE:-8000x8000}
bench_size

# ----------------------------------------------------------------- tools
bench_need_qvxconv qvxitga
bench_need_pillow

# The commands run under bash -c with the input as $1 and the output as $2.
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter tga "$1" "$2"'
    [imagemagick]='exec /usr/bin/convert "$1" "$2"'
    [pillow]='exec $PILLOW2BMP "$1" "$2"'
    [graphicsmagick]='exec gm convert "$1" "$2"'
    [netpbm]='tgatoppm "$1" | ppmtobmp > "$2"'
)
bench_offer_tool imagemagick ImageMagick /usr/bin/convert
# Pillow, the fastest peer on some of these files (BENCH_PILLOW=0 leaves it out).
[ "${BENCH_PILLOW:-1}" = 1 ] && TOOLS+=(pillow)
bench_offer_tool graphicsmagick GraphicsMagick gm
bench_offer_tool netpbm netpbm tgatoppm ppmtobmp

# ----------------------------------------------------------------- files
bench_make_work 6

note "making ${WIDTH}x${HEIGHT} Targa files with Pillow in $WORK"
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" "${BENCH_FILES:-}" "$ROOT/bench" <<'EOF' || die "making the inputs failed"
import sys
sys.path.insert(0, sys.argv[5])
from PIL import Image
import pictures

folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
wanted = set(sys.argv[4].split())

def textured(angle, sigma):
    return pictures.textured(w, h, angle, sigma)

grey = textured(0, 12)
files = {}
files["grey8_raw"] = (grey, {})
files["grey8_rle"] = (grey, {"compression": "tga_rle"})
cmap = Image.frombytes("P", (w, h), grey.tobytes())
palette = []
for i in range(256):
    palette += [i, (i * 7) & 255, 255 - i]
cmap.putpalette(palette)
files["cmap8_raw"] = (cmap, {})
files["cmap8_rle"] = (cmap, {"compression": "tga_rle"})
rgb = Image.merge("RGB", (grey, textured(90, 20), textured(180, 8)))
files["rgb24_raw"] = (rgb, {})
files["rgb24_rle"] = (rgb, {"compression": "tga_rle"})
files["rgb24_rle_topdown"] = (rgb, {"compression": "tga_rle", "orientation": 1})
rgba = Image.merge("RGBA", rgb.split() + (textured(270, 16),))
files["rgba32_raw"] = (rgba, {})
files["rgba32_rle"] = (rgba, {"compression": "tga_rle"})

for name, (image, options) in files.items():
    if wanted and name not in wanted:
        continue
    image.save("%s/%s.tga" % (folder, name), **options)
EOF

inputs=("$WORK"/*.tga)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

bench_report_files "${inputs[@]}"
