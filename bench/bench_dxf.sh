#!/usr/bin/env bash
# bench_dxf.sh - times the DXF filter (through qvxconv, DXF to placeable
# WMF) against gdal_rasterize (the fastest reader here), LibreOffice
# (--convert-to wmf, the same job) and LibreCAD (dxf2pdf) on large R12
# drawings. A benchmark, not a test: it checks nothing but that every tool
# succeeded.
#
#   bash bench/bench_dxf.sh
#
# Environment:
#   BUILD_DIR     where qvxconv and the filter libraries are (default build/)
#   BENCH_COUNTS  entity counts of the drawings (default "100000 1000000")
#   BENCH_RUNS    runs per file and tool, the best one counts (default 3)
#   BENCH_TMP     folder for the inputs and outputs (default /dev/shm when it
#                 has room, else $TMPDIR or /tmp); removed at the end
#
# The drawings are written by ezdxf: lines, circles, arcs, text and inserts
# of a small block, in equal shares, as R12 text; the smallest one is also
# saved in the binary form and timed alone. For each file and tool it prints
# the best wall time, the ratio to qvxconv (above 1: slower than qvxconv)
# and the peak memory (maximum resident set).
set -u -o pipefail

BENCH_NAME=bench_dxf
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_COUNTS=${BENCH_COUNTS:-100000 1000000}

bench_need_qvxconv qvxidxf
"$PY" -c 'import ezdxf' 2>/dev/null || die "ezdxf is missing (Debian package python3-ezdxf): it writes the inputs"

bench_make_work 4
export LOHOME=$WORK/lo

# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter dxf "$1" "$2"'
    [gdal_rasterize]='exec gdal_rasterize -q -burn 255 -ts 2000 2000 -ot Byte -of GTiff "$1" "$2"'
    [lo-wmf]='d=$(dirname "$2")/lo.out; rm -rf "$d"; soffice --headless "-env:UserInstallation=file://$LOHOME" \
              --convert-to wmf --outdir "$d" "$1" && mv "$d"/*.wmf "$2"'
    [librecad]='d=$(dirname "$2")/lc.out; rm -rf "$d"; mkdir -p "$d"; QT_QPA_PLATFORM=offscreen \
                librecad dxf2pdf -o "$d/out.pdf" "$1" >/dev/null && mv "$d/out.pdf" "$2"'
)
bench_offer_tool gdal_rasterize gdal_rasterize gdal_rasterize
bench_offer_tool lo-wmf "LibreOffice (WMF)" soffice
bench_offer_tool librecad LibreCAD librecad

note "writing the drawings with ezdxf in $WORK ($BENCH_COUNTS entities)"
# shellcheck disable=SC2086
"$PY" - "$WORK" $BENCH_COUNTS <<'PYEOF' || die "making the drawings failed"
import random, sys
import ezdxf
folder, counts = sys.argv[1], [int(c) for c in sys.argv[2:]]
for i, n in enumerate(counts):
    rng = random.Random(n)
    doc = ezdxf.new("R12")
    msp = doc.modelspace()
    blk = doc.blocks.new("MARK")
    blk.add_line((0, 0), (2, 2))
    blk.add_circle((1, 1), 1)
    for k in range(n):
        x, y = rng.uniform(0, 1000), rng.uniform(0, 1000)
        kind = k % 5
        if kind == 0:
            msp.add_line((x, y), (x + rng.uniform(-20, 20), y + rng.uniform(-20, 20)))
        elif kind == 1:
            msp.add_circle((x, y), rng.uniform(1, 10))
        elif kind == 2:
            msp.add_arc((x, y), rng.uniform(1, 10), rng.uniform(0, 360), rng.uniform(0, 360))
        elif kind == 3:
            msp.add_text("t%d" % k, dxfattribs={"height": 2}).set_pos((x, y))
        else:
            msp.add_blockref("MARK", (x, y), dxfattribs={"rotation": rng.uniform(0, 360)})
    msp.dxf.extmin, msp.dxf.extmax = (0, 0), (1000, 1000)
    doc.saveas("%s/r12_%d.dxf" % (folder, n))
    if i == 0:
        doc.saveas("%s/r12_%d_binary.dxf" % (folder, n), fmt="bin")
PYEOF

inputs=()
for n in $BENCH_COUNTS; do inputs+=("$WORK/r12_$n.dxf"); done
first=${BENCH_COUNTS%% *}
inputs+=("$WORK/r12_${first}_binary.dxf")
bench_report_files "${inputs[@]}"
