#!/usr/bin/env bash
# bench_jpg.sh - times the JPEG filter (through qvxconv) against djpeg -bmp
# on large JPEG files written by cjpeg, converting each to BMP. A benchmark,
# not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_jpg.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_SIZE   picture size WIDTHxHEIGHT, default 8000x8000
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_FILES  names of the files to time (e.g. "q90_420"), default all
#
# The inputs: a textured picture made by Pillow, encoded by cjpeg at 4:2:0
# quality 90, at 4:4:4, and as grey. For each file and tool it prints the
# best wall time, the ratio to qvxconv (above 1: slower than qvxconv) and
# the peak memory (maximum resident set).
set -u -o pipefail

BENCH_NAME=bench_jpg
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_SIZE=${BENCH_SIZE:-8000x8000}
bench_size

bench_need_qvxconv qvxijpg
bench_need_pillow
command -v cjpeg >/dev/null || die "no cjpeg (Debian package libjpeg-turbo-progs)"

# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter jpg "$1" "$2"'
    [djpeg]='exec djpeg -bmp -outfile "$2" "$1"'
)
bench_offer_tool djpeg djpeg djpeg

bench_make_work 2

note "making ${WIDTH}x${HEIGHT} JPEG files with cjpeg in $WORK"
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" "$ROOT/bench" <<'EOF2' || die "making the picture failed"
import sys
sys.path.insert(0, sys.argv[4])
from PIL import Image
import pictures

folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
grey = pictures.textured(w, h, 0, 12)
Image.merge("RGB", (grey, pictures.textured(w, h, 90, 20), pictures.textured(w, h, 180, 8))).save(folder + "/src.ppm")
grey.save(folder + "/src.pgm")
EOF2

wanted=" ${BENCH_FILES:-q90_420 q90_444 grey} "
make_jpeg() {
    local name=$1 src=$2
    shift 2
    [[ $wanted == *" $name "* ]] || return 0
    cjpeg "$@" -outfile "$WORK/$name.jpg" "$WORK/$src" || die "cjpeg failed for $name"
}
make_jpeg q90_420 src.ppm -quality 90 -sample 2x2
make_jpeg q90_444 src.ppm -quality 90 -sample 1x1
make_jpeg grey src.pgm -quality 90 -grayscale
rm -f "$WORK"/src.ppm "$WORK"/src.pgm

inputs=("$WORK"/*.jpg)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

bench_report_files "${inputs[@]}"
