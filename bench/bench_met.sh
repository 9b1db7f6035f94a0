#!/usr/bin/env bash
# bench_met.sh - times the OS/2 metafile filter (through qvxconv) against
# LibreOffice (soffice --headless --convert-to wmf) on generated OS/2
# metafiles, converting each to WMF. A benchmark, not a test: it checks
# nothing but that every tool succeeded. PIF has no peer.
#
#   bash bench/bench_met.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_FILES  names of the files to time ("polylines", "image24"), default all
#
# The inputs are written by tests/met/metgen.py's structured fields and
# orders: 200,000 four-point polylines (3.6 MB) and one 4000 x 4000 24-bit
# image placed by Bitblt. For each file and tool it prints the best wall
# time, the ratio to qvxconv (above 1: slower than qvxconv) and the peak
# memory (maximum resident set).
set -u -o pipefail

BENCH_NAME=bench_met
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

bench_need_qvxconv qvximet

# The commands run under bash -c with the input as $1 and the output as $2.
# soffice writes into a folder, under the input's name, with a profile of
# its own.
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter met "$1" "$2"'
    [libreoffice]='d=$(dirname "$2")/lo; mkdir -p "$d" && soffice -env:UserInstallation=file://$d/profile --headless --convert-to wmf --outdir "$d" "$1" >/dev/null 2>&1 && n=${1##*/} && mv "$d/${n%.*}.wmf" "$2"'
)
bench_offer_tool libreoffice LibreOffice soffice

bench_make_work 1

note "making OS/2 metafiles in $WORK"
"$PY" - "$WORK" "${BENCH_FILES:-}" "$ROOT/tests/met" <<'EOF2' || die "making the inputs failed"
import struct
import sys
sys.path.insert(0, sys.argv[3])
import metgen

folder, wanted = sys.argv[1], set(sys.argv[2].split())

def polylines(n):
    o = metgen.Orders(False, 2)
    fields = []
    for i in range(n):
        x, y = i % 1000, (i // 1000) % 1000
        o.line([(x, y), (x + 5, y + 9), (x + 10, y), (x + 15, y + 9)])
        if len(o.out) > 60000:
            fields.append(bytes(o.out))
            o.out = bytearray()
    fields.append(bytes(o.out))
    fields[0] = bytes([0xA6, 4, 0, 1, 0, 0]) + fields[0]  # SetIndexedColor 1
    return metgen.met(None, 2, metgen.COLORS, segments=fields)

def image24(w, h):
    row = bytes((x * 7 % 256, x * 3 % 256, (x * 11) % 256)[c] for x in range(w) for c in range(3))
    row += bytes((-len(row)) % 4)
    img = metgen.image_fields(0x12345678, w, h, 24, row * h)
    drawing = [("set_indexed_color", metgen.BLACK), ("bitblt", 0x12345678, 0, 0, 4000, 4000, w, h)]
    return metgen.met(drawing, 2, metgen.COLORS, images=img)

files = {"polylines": lambda: polylines(200000), "image24": lambda: image24(4000, 4000)}
for name, make in files.items():
    if wanted and name not in wanted:
        continue
    with open("%s/%s.met" % (folder, name), "wb") as f:
        f.write(make())
EOF2

inputs=("$WORK"/*.met)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

bench_report_files "${inputs[@]}"
