#!/usr/bin/env bash
# bench_fax.sh - times the fax filter (through qvxconv) against netpbm's
# g3topbm | ppmtobmp on long Group 3 pages, converting each to BMP. A
# benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_fax.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_LINES  lines of each page, default 14000 (g3topbm silently stops at
#                14400)
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_FILES  names of the files to time (e.g. "dither_lsb"), default all
#
# The inputs: a text page and a dither page 1728 pixels wide, written by
# pbmtog3 most significant bit first and with -reversebits. For each file
# and tool it prints the best wall time, the ratio to qvxconv (above 1:
# slower than qvxconv) and the peak memory (maximum resident set; for the
# netpbm pipeline, that of its largest process).
set -u -o pipefail

BENCH_NAME=bench_fax
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_LINES=${BENCH_LINES:-14000}
[[ $BENCH_LINES =~ ^[1-9][0-9]*$ ]] || die "BENCH_LINES must be a positive number"

# ----------------------------------------------------------------- tools
bench_need_qvxconv qvxifax
bench_need_pillow
command -v pbmtog3 >/dev/null || die "pbmtog3 is missing (Debian package netpbm)"

# The commands run under bash -c with the input as $1 and the output as $2;
# g3topbm is told the bit order of the -reversebits pages.
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter fax "$1" "$2"'
    [netpbm]='case "$1" in *_lsb.fax) r=-reversebits;; *) r=;; esac; g3topbm $r "$1" | ppmtobmp > "$2"'
)
bench_offer_tool netpbm netpbm g3topbm ppmtobmp

# ----------------------------------------------------------------- files
bench_make_work 1

note "making 1728x${BENCH_LINES} pages in $WORK"
"$PY" - "$WORK" "$BENCH_LINES" <<'PYEOF' || die "making the pages failed"
import sys
from PIL import Image, ImageDraw

folder, h = sys.argv[1], int(sys.argv[2])
small = Image.new("1", (432, h // 4), 1)
d = ImageDraw.Draw(small)
for y in range(4, h // 4 - 12, 14):
    d.text((4, y), "Facsimile benchmark page, line %d: the quick brown fox jumps over the lazy dog" % y, fill=0)
small.resize((1728, h), Image.NEAREST).save(folder + "/text.pbm")
Image.linear_gradient("L").resize((1728, h)).convert("1").save(folder + "/dither.pbm")
PYEOF

for page in text dither; do
    for order in msb lsb; do
        name=${page}_$order
        if [ -n "${BENCH_FILES:-}" ] && [[ " $BENCH_FILES " != *" $name "* ]]; then continue; fi
        opts=()
        [ "$order" = lsb ] && opts=(-reversebits)
        pbmtog3 "${opts[@]}" "$WORK/$page.pbm" > "$WORK/$name.fax" 2>/dev/null || die "pbmtog3 failed for $name"
    done
done
rm -f "$WORK/text.pbm" "$WORK/dither.pbm"

inputs=("$WORK"/*.fax)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

bench_report_files "${inputs[@]}"
