#!/usr/bin/env bash
# bench_gif.sh - times the GIF filter (through qvxconv) against netpbm
# (giftopnm | ppmtobmp), Pillow and ImageMagick on large GIF files written
# by pamtogif, converting each to BMP. A benchmark, not a test: it checks
# nothing but that every tool succeeded.
#
#   bash bench/bench_gif.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_SIZE   picture size WIDTHxHEIGHT, default 8000x8000
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_FILES  names of the files to time (e.g. "c256"), default all
#
# The inputs: a textured picture made by Pillow with 256 colours (written
# plain and interlaced) and with 2 colours. ImageMagick writes BMP3 without
# compression (its default for 8-bit pictures is RLE8). For each file and
# tool it prints the best wall time, the ratio to qvxconv (above 1: slower
# than qvxconv) and the peak memory (maximum resident set; for the netpbm
# pipeline, that of its largest process).
set -u -o pipefail

BENCH_NAME=bench_gif
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_SIZE=${BENCH_SIZE:-8000x8000}
bench_size

bench_need_qvxconv qvxigif
bench_need_pillow
command -v pamtogif >/dev/null || die "no pamtogif (Debian package netpbm)"

# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter gif "$1" "$2"'
    [netpbm]='giftopnm "$1" | ppmtobmp > "$2"'
    [pillow]='exec /usr/bin/python3 -c "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], \"BMP\")" "$1" "$2"'
    [imagemagick]='exec /usr/bin/convert "$1" -compress none "BMP3:$2"'
)
bench_offer_tool netpbm netpbm giftopnm ppmtobmp
TOOLS+=(pillow)
bench_offer_tool imagemagick ImageMagick /usr/bin/convert

bench_make_work 2

note "making ${WIDTH}x${HEIGHT} GIF files with pamtogif in $WORK"
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" "$ROOT/bench" <<'EOF2' || die "making the pictures failed"
import sys
sys.path.insert(0, sys.argv[4])
from PIL import Image
import pictures

folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
grey = pictures.textured(w, h, 0, 12)
palette = []
for i in range(256):
    palette += [i, (i * 7) & 255, 255 - i]
p = Image.frombytes("P", (w, h), grey.tobytes())
p.putpalette(palette)
p.convert("RGB").save(folder + "/c256.ppm")
grey.point(lambda v: 255 if v >= 128 else 0).convert("1").save(folder + "/c2.pbm")
EOF2

wanted=" ${BENCH_FILES:-c256 c256_interlaced c2} "
make_gif() {
    local name=$1 src=$2
    shift 2
    [[ $wanted == *" $name "* ]] || return 0
    pamtogif "$@" "$WORK/$src" > "$WORK/$name.gif" 2>/dev/null || die "pamtogif failed for $name"
}
make_gif c256 c256.ppm
make_gif c256_interlaced c256.ppm -interlace
make_gif c2 c2.pbm
rm -f "$WORK"/c256.ppm "$WORK"/c2.pbm

inputs=("$WORK"/*.gif)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

bench_report_files "${inputs[@]}"
