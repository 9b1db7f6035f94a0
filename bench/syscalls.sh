#!/usr/bin/env bash
# syscalls.sh - counts the lseek, write and read calls of qvxconv (strace -c)
# on large pictures whose BMP rows are written one at a time with a seek
# between them: GEM IMG 1000 x 32000 (rows from the end of the file
# backwards), PCX 24-bit and Targa 24-bit run-length (BENCH_SIZE, default
# 4000x4000). The output streams gather rows in a window of a few MiB, so the
# counts grow with the output's size divided by the window, not with its rows.
# A measurement, not a test.
#
#   bash bench/syscalls.sh
#
# Environment: BUILD_DIR, BENCH_TMP and BENCH_SIZE as for the benchmarks.
set -u -o pipefail

BENCH_NAME=syscalls
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_SIZE=${BENCH_SIZE:-4000x4000}
bench_size
command -v strace >/dev/null || die "strace is missing (Debian package strace)"
for t in pbmnoise pbmtogem ppmtopcx; do
    command -v $t >/dev/null || die "netpbm's $t is missing (Debian package netpbm)"
done
bench_need_pillow
for lib in qvxiimg qvxipcx qvxitga; do bench_need_qvxconv $lib; done
bench_make_work 1

pbmnoise -randomseed=2 1000 32000 | pbmtogem >"$WORK/noise.img" || die "making noise.img failed"
"$PY" - "$WORK" "$WIDTH" "$HEIGHT" "$ROOT/bench" <<'EOF' || die "making the pictures failed"
import sys
sys.path.insert(0, sys.argv[4])
from PIL import Image
import pictures
folder, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rgb = Image.merge("RGB", (pictures.textured(w, h, 0, 12), pictures.textured(w, h, 90, 20),
                          pictures.textured(w, h, 180, 8)))
rgb.save("%s/rgb24.ppm" % folder)
rgb.save("%s/rgb24_rle.tga" % folder, compression="tga_rle")
EOF
ppmtopcx -24bit "$WORK/rgb24.ppm" >"$WORK/rgb24.pcx" 2>/dev/null || die "ppmtopcx failed"
rm -f "$WORK/rgb24.ppm"

printf '%-28s %-6s %12s %8s %8s %8s\n' input filter "BMP bytes" lseek write read
for job in "noise.img img" "rgb24.pcx pcx" "rgb24_rle.tga tga"; do
    set -- $job
    out=$WORK/out.bmp
    rm -f "$out"
    strace -c -o "$WORK/strace.txt" "$QVXCONV" --filter "$2" "$WORK/$1" "$out" || die "qvxconv failed on $1"
    count() { awk -v c="$1" '$NF == c { n = $4 } END { print n + 0 }' "$WORK/strace.txt"; }
    printf '%-28s %-6s %12s %8s %8s %8s\n' "$1" "$2" "$(stat -c %s "$out")" "$(count lseek)" "$(count write)" \
        "$(count read)"
done
