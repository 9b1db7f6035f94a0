#!/usr/bin/env bash
# bench_wpb.sh - times the WordPerfect bitmap filter (through qvxconv)
# against ImageMagick and GraphicsMagick on large WPG bitmaps, converting
# each to BMP. A benchmark, not a test: it checks nothing but that every
# tool succeeded.
#
#   bash bench/bench_wpb.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_SIZE   picture size WIDTHxHEIGHT, default 4000x4000 (WPG stores
#                16-bit sizes)
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_FILES  names of the files to time (e.g. "cmap8"), default all
#
# No tool writes WPG files: the test generator (tests/wpb/wpg_gen.py) codes
# Pillow's textured pictures at 1, 4 and 8 bits with a colour map. For each
# file and tool it prints the best wall time, the ratio to qvxconv (above 1:
# slower than qvxconv) and the peak memory (maximum resident set).
set -u -o pipefail

BENCH_NAME=bench_wpb
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_SIZE=${BENCH_SIZE:-4000x4000}
bench_size

# ----------------------------------------------------------------- tools
bench_need_qvxconv qvxiwpb
bench_need_pillow

# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter wpb "$1" "$2"'
    [imagemagick]='exec /usr/bin/convert "$1" "BMP3:$2"'
    [graphicsmagick]='exec gm convert "$1" "BMP3:$2"'
)
bench_offer_tool imagemagick ImageMagick /usr/bin/convert
bench_offer_tool graphicsmagick GraphicsMagick gm

# ----------------------------------------------------------------- files
bench_make_work 1

note "making ${WIDTH}x${HEIGHT} WPG bitmaps in $WORK"
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" "${BENCH_FILES:-}" "$ROOT/bench" "$ROOT/tests/wpb" <<'PYEOF' || die "making the inputs failed"
import os, sys
sys.path.insert(0, sys.argv[5])
sys.path.insert(0, sys.argv[6])
import pictures
import wpg_gen

folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
wanted = set(sys.argv[4].split())
grey = pictures.textured(w, h, 0, 12)
for name, depth in (("mono1", 1), ("cmap4", 4), ("cmap8", 8)):
    if wanted and name not in wanted:
        continue
    if depth == 1:
        rows = grey.convert("1").tobytes()
    elif depth == 4:
        rows = grey.point(lambda v: v >> 4).tobytes()
    else:
        rows = grey.tobytes()
    if depth == 4:
        rows = bytes((rows[i] << 4) | (rows[i + 1] if i + 1 < len(rows) else 0) for i in range(0, len(rows), 2))
    size = (w * depth + 7) // 8
    if depth == 4 and w % 2:
        raise SystemExit("width must be even")
    row_list = [rows[y * size:(y + 1) * size] for y in range(h)]
    cmap = [(i * 255 // ((1 << depth) - 1),) * 3 for i in range(1 << depth)]
    with open(os.path.join(folder, name + ".wpg"), "wb") as f:
        f.write(wpg_gen.wpg(w, h, depth, row_list, cmap))
PYEOF

inputs=("$WORK"/*.wpg)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

bench_report_files "${inputs[@]}"
