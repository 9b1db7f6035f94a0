#!/usr/bin/env bash
# bench_ras.sh - times the Sun raster filter (through qvxconv) against netpbm
# (rasttopnm | ppmtobmp), Pillow, ImageMagick and GraphicsMagick on large
# Sun rasters, converting each to BMP. A benchmark, not a test: it checks
# nothing but that every tool succeeded.
#
#   bash bench/bench_ras.sh
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_SIZE   picture size WIDTHxHEIGHT, default 8000x8000
#   BENCH_RUNS   runs per file and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when it has
#                room, else $TMPDIR or /tmp); removed at the end
#   BENCH_FILES  names of the files to time (e.g. "rgb24_type1"), default all
#
# The inputs: Pillow draws textured pictures (noise and posterized ramps);
# pnmtorast writes the 24-bit and 8-bit raw rasters (type 1, -standard) and
# the byte-encoded ones (type 2, its default at 8 and 1 bits); ImageMagick
# writes the 24-bit RGB raster (type 3). For each file and tool it prints
# the best wall time, the ratio to qvxconv (above 1: slower than qvxconv)
# and the peak memory (maximum resident set; for the netpbm pipeline, that
# of its largest process).
set -u -o pipefail

BENCH_NAME=bench_ras
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_SIZE=${BENCH_SIZE:-8000x8000}
bench_size

# ----------------------------------------------------------------- tools
bench_need_qvxconv qvxiras
bench_need_pillow
command -v pnmtorast >/dev/null || die "pnmtorast is missing (Debian package netpbm)"

# The commands run under bash -c with the input as $1 and the output as $2.
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='exec "$QVXCONV" --filter ras "$1" "$2"'
    [netpbm]='rasttopnm "$1" 2>/dev/null | ppmtobmp > "$2" 2>/dev/null'
    [pillow]='exec /usr/bin/python3 -c "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], \"BMP\")" "$1" "$2"'
    [imagemagick]='exec /usr/bin/convert "$1" "BMP3:$2"'
    [graphicsmagick]='exec gm convert "$1" "BMP3:$2"'
)
TOOLS+=(pillow)
bench_offer_tool netpbm netpbm rasttopnm ppmtobmp
bench_offer_tool imagemagick ImageMagick /usr/bin/convert
bench_offer_tool graphicsmagick GraphicsMagick gm

# ----------------------------------------------------------------- files
bench_make_work 4

note "making ${WIDTH}x${HEIGHT} Sun rasters with Pillow, pnmtorast and ImageMagick in $WORK"
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" "${BENCH_FILES:-}" "$ROOT/bench" <<'PYEOF' || die "making the inputs failed"
import os, subprocess, sys
sys.path.insert(0, sys.argv[5])
from PIL import Image
import pictures

folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
wanted = set(sys.argv[4].split())
grey = pictures.textured(w, h, 0, 12)
rgb = Image.merge("RGB", (grey, pictures.textured(w, h, 90, 20), pictures.textured(w, h, 180, 8)))
pnm = {"ppm": rgb, "pgm": grey, "pbm": grey.convert("1")}
files = {  # name: (picture, command)
    "rgb24_type1": ("ppm", ["pnmtorast", "-standard"]),
    "grey8_type1": ("pgm", ["pnmtorast", "-standard"]),
    "grey8_type2": ("pgm", ["pnmtorast"]),
    "mono1_type2": ("pbm", ["pnmtorast"]),
    "rgb24_type3": ("ppm", ["/usr/bin/convert"]),
}
for name, (kind, command) in files.items():
    if wanted and name not in wanted:
        continue
    src = os.path.join(folder, "src." + kind)
    if not os.path.exists(src):
        pnm[kind].save(src)
    out = os.path.join(folder, name + ".ras")
    if command[0] == "pnmtorast":
        with open(out, "wb") as f:
            subprocess.run(command + [src], stdout=f, stderr=subprocess.DEVNULL, check=True)
    else:
        subprocess.run(command + [src, "SUN:" + out], check=True)
for kind in pnm:
    src = os.path.join(folder, "src." + kind)
    if os.path.exists(src):
        os.remove(src)
PYEOF

inputs=("$WORK"/*.ras)
[ -e "${inputs[0]}" ] || die "no inputs were made (BENCH_FILES=${BENCH_FILES:-})"

bench_report_files "${inputs[@]}"
