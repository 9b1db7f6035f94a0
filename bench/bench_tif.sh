#!/usr/bin/env bash
# bench_tif.sh - times the TIFF filter (through qvxconv) against netpbm,
# Pillow, ImageMagick and GraphicsMagick on large TIFF files, converting each
# to BMP. A benchmark, not a test: it checks nothing but that every tool
# succeeded.
#
#   bash bench/bench_tif.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_SIZE   size WIDTHxHEIGHT of the RGB and grey pictures, default 8000x8000
#   BENCH_PAGE   size of the bilevel page, default 9920x12600 (1200 dpi)
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_FILES  names of the files to time (e.g. "rgb_lzw_pred2_r8"), default all
#
# The inputs: RGB and grey pictures of bench/pictures.py written by tiffcp as
# LZW in one strip and LZW with the predictor in 8-row strips; a page of text,
# rules and a halftone area written as Group 4 and Group 3 in one strip and
# in 64-row strips. For each file and tool it prints the best wall time, the
# ratio to qvxconv (above 1: slower than qvxconv) and the peak memory
# (maximum resident set; for the netpbm pipeline, that of its largest
# process).
set -u -o pipefail

BENCH_NAME=bench_tif
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_SIZE=${BENCH_SIZE:-8000x8000}
bench_size
BENCH_PAGE=${BENCH_PAGE:-9920x12600}
[[ $BENCH_PAGE =~ ^([0-9]+)x([0-9]+)$ ]] || die "BENCH_PAGE must be WIDTHxHEIGHT"
PAGE_W=${BASH_REMATCH[1]} PAGE_H=${BASH_REMATCH[2]}

# ----------------------------------------------------------------- tools
bench_need_qvxconv qvxitif
bench_need_pillow
command -v tiffcp >/dev/null || die "tiffcp is missing (Debian package libtiff-tools)"

# The commands run under bash -c with the input as $1 and the output as $2.
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter tif "$1" "$2"'
    [netpbm]='tifftopnm -quiet "$1" | ppmtobmp > "$2"'
    [pillow]='exec /usr/bin/python3 -c "import sys; from PIL import Image; Image.MAX_IMAGE_PIXELS = None; Image.open(sys.argv[1]).save(sys.argv[2], \"BMP\")" "$1" "$2"'
    [imagemagick]='exec /usr/bin/convert "$1" "$2"'
    [graphicsmagick]='exec gm convert "$1" "$2"'
)
bench_offer_tool netpbm netpbm tifftopnm ppmtobmp
TOOLS+=(pillow)
bench_offer_tool imagemagick ImageMagick /usr/bin/convert
bench_offer_tool graphicsmagick GraphicsMagick gm

# ----------------------------------------------------------------- files
bench_make_work 8

note "making ${WIDTH}x${HEIGHT} pictures and a ${PAGE_W}x${PAGE_H} page in $WORK"
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" "$PAGE_W" "$PAGE_H" "$ROOT/bench" <<'PYEOF' || die "making the pictures failed"
import sys
sys.path.insert(0, sys.argv[6])
from PIL import Image, ImageDraw
import pictures

Image.MAX_IMAGE_PIXELS = None
folder, w, h, pw, ph = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
grey = pictures.textured(w, h, 0, 12)
grey.save(folder + "/grey.tif")
Image.merge("RGB", (grey, pictures.textured(w, h, 90, 20), pictures.textured(w, h, 180, 8))).save(folder + "/rgb.tif")
del grey

# The page: lines of text (drawn small, scaled up), rules and a halftone area.
small = Image.new("1", (pw // 4, ph // 4), 1)
d = ImageDraw.Draw(small)
text = "The quick brown fox jumps over the lazy dog 0123456789 " * 8
y = 40
while y < ph // 4 - 40:
    if (y // 16) % 25 == 24:
        d.line((30, y + 5, pw // 4 - 30, y + 5), fill=0, width=2)
    else:
        d.text((30, y), text, fill=0)
    y += 16
page = small.resize((pw, ph), Image.NEAREST)
del small
tone = Image.linear_gradient("L").resize((pw // 2, ph // 4)).convert("1")
page.paste(tone, (pw // 4, ph // 2))
page.save(folder + "/page.tif")
PYEOF

make_file() {  # NAME SOURCE TIFFCP-OPTIONS...
    local name=$1 src=$2
    shift 2
    if [ -n "${BENCH_FILES:-}" ] && [[ " $BENCH_FILES " != *" $name "* ]]; then return 0; fi
    tiffcp "$@" "$WORK/$src.tif" "$WORK/$name.tif" 2>/dev/null || die "tiffcp $* failed for $name"
}
for pic in rgb grey; do
    make_file "${pic}_lzw_1strip" "$pic" -c lzw -r "$HEIGHT"
    make_file "${pic}_lzw_pred2_r8" "$pic" -c lzw:2 -r 8
done
for comp in g4 g3; do
    make_file "page_${comp}_1strip" page -c "$comp" -r "$PAGE_H"
    make_file "page_${comp}_r64" page -c "$comp" -r 64
done
rm -f "$WORK/rgb.tif" "$WORK/grey.tif" "$WORK/page.tif"

inputs=("$WORK"/*.tif)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

bench_report_files "${inputs[@]}"
