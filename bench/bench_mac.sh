#!/usr/bin/env bash
# bench_mac.sh - times the MacPaint filter (through qvxconv) against netpbm,
# ImageMagick and GraphicsMagick, converting many MacPaint files to BMP.
# A benchmark, not a test: it checks nothing but that every tool succeeded.
#
#   bash bench/bench_mac.sh
#
# A MacPaint picture is always 576 x 720 pixels, so the benchmark converts
# many of them, one process per file as a user would, and reports the time
# for the whole set and per file.
#
# Environment:
#   BUILD_DIR    where qvxconv and the filter libraries are (default build/);
#                built with cmake and ninja when bin/qvxconv or the
#                filter library is missing
#   BENCH_COUNT  MacPaint files per set (default 200)
#   BENCH_RUNS   runs per set and tool, the best one counts (default 3)
#   BENCH_TMP    folder for the inputs and outputs (default /dev/shm when
#                writable, else $TMPDIR or /tmp); removed at the end
#
# The inputs: Pillow draws pictures (shapes, text, noise, dithered ramps, some
# narrower than 576 pixels); netpbm's pbmtomacp packs them, a third without
# compression (-norle). Set "bare" holds these files as pbmtomacp writes them
# (no MacBinary header); set "macbinary" the same files behind a MacBinary
# header. netpbm (macptopbm | ppmtobmp, with -extraskip 128 for MacBinary)
# runs on both; ImageMagick and GraphicsMagick only on the MacBinary set,
# since ImageMagick 6.9 misreads MacPaint files without that header.
# For each set and tool it prints the best wall time, the time per file, the
# ratio to qvxconv (above 1: slower than qvxconv) and the peak memory
# (maximum resident set of the largest process).
set -u -o pipefail

BENCH_NAME=bench_mac
BENCH_FORMAT="MacPaint"
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_COUNT=${BENCH_COUNT:-200}
[[ $BENCH_COUNT =~ ^[1-9][0-9]*$ ]] || die "BENCH_COUNT must be a positive number"

# ----------------------------------------------------------------- tools
bench_need_qvxconv qvximac
bench_need_pillow
command -v pbmtomacp >/dev/null || die "pbmtomacp is missing (Debian package netpbm)"

# Each command converts one file: $1 the input, $2 the output, $3 the bytes
# of MacBinary header in front (0 or 128).
# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='"$QVXCONV" --filter mac "$1" "$2"'
    [netpbm]='if [ "$3" = 0 ]; then macptopbm "$1"; else macptopbm -extraskip "$3" "$1"; fi 2>/dev/null | ppmtobmp > "$2" 2>/dev/null'
    [imagemagick]='/usr/bin/convert "MAC:$1" "$2"'
    [graphicsmagick]='gm convert "MAC:$1" "$2"'
)
# The sets each tool reads correctly.
declare -A TOOL_SETS=([qvxconv]="bare macbinary" [netpbm]="bare macbinary" [imagemagick]="macbinary"
                      [graphicsmagick]="macbinary")
bench_offer_tool netpbm netpbm macptopbm ppmtobmp
bench_offer_tool imagemagick ImageMagick /usr/bin/convert
bench_offer_tool graphicsmagick GraphicsMagick gm

# ----------------------------------------------------------------- files
bench_make_work 0
mkdir -p "$WORK/bare" "$WORK/macbinary" "$WORK/pbm" "$WORK/out"

note "making $BENCH_COUNT MacPaint pictures with Pillow and pbmtomacp in $WORK"
"$PY" - "$WORK" "$BENCH_COUNT" <<'PYEOF' || die "making the inputs failed"
import os, random, subprocess, sys
from PIL import Image, ImageDraw

folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    w, h = (576, 720) if i % 4 else rng.choice([(300, 720), (576, 400), (450, 600)])
    kind = i % 4
    if kind == 0:
        im = Image.effect_noise((w, h), rng.choice([20, 60])).convert("1")
    elif kind == 1:
        im = Image.linear_gradient("L").rotate(rng.choice([0, 90, 180, 270])).resize((w, h)).convert("1")
    else:
        im = Image.new("1", (w, h), 1)
        d = ImageDraw.Draw(im)
        for _ in range(60):
            x, y = rng.randrange(w), rng.randrange(h)
            if kind == 2:
                d.rectangle((x, y, x + rng.randrange(200), y + rng.randrange(80)), fill=rng.choice([0, 1]))
                d.ellipse((y % w, x % h, y % w + 60, x % h + 40), outline=0)
            else:
                d.text((x, y), "MacPaint %d" % rng.randrange(10000), fill=0)
    pbm = os.path.join(folder, "pbm", "p%04d.pbm" % i)
    im.save(pbm)
    args = ["pbmtomacp"] + (["-norle"] if i % 3 == 0 else []) + [pbm]
    data = subprocess.run(args, capture_output=True, check=True).stdout
    with open(os.path.join(folder, "bare", "p%04d.mac" % i), "wb") as f:
        f.write(data)
    # A MacBinary header (version 0): name, type PNTG, creator MPNT, data
    # fork length; the data fork padded to 128 bytes.
    name = b"p%04d.mac" % i
    mb = bytearray(128)
    mb[1] = len(name)
    mb[2:2 + len(name)] = name
    mb[65:73] = b"PNTGMPNT"
    mb[83:87] = len(data).to_bytes(4, "big")
    with open(os.path.join(folder, "macbinary", "p%04d.mac" % i), "wb") as f:
        f.write(bytes(mb) + data + bytes(-len(data) % 128))
PYEOF
rm -rf "$WORK/pbm"

# Converts every file of a set with a tool BENCH_RUNS times, one process a
# file; sets BEST (seconds for the set), MEM (KiB), OK and ERR as
# bench_best_of does.
time_set() {
    local tool=$1 set=$2 skip=0
    [ "$set" = macbinary ] && skip=128
    # shellcheck disable=SC2016
    local script='for f in "$4"/*.mac; do o="$5/${f##*/}.bmp"; set -- "$f" "$o" "$3" "$4" "$5"; '"${TOOL_CMD[$tool]}"' || { echo "failed on $1" >&2; exit 1; }; [ -s "$2" ] || { echo "no output for $1" >&2; exit 1; }; set -- "" "" "$3" "$4" "$5"; done'
    bench_best_of "$WORK/out" bash -c "$script" _ "" "" "$skip" "$WORK/$set" "$WORK/out"
}

note "best of $BENCH_RUNS runs over $BENCH_COUNT files; ratio = tool time / qvxconv time; memory = peak resident set"
printf '%-10s %-15s %9s %12s %8s %9s\n' set tool seconds "ms per file" ratio "peak MB"
status=0
for set in bare macbinary; do
    qbest=""
    for tool in "${TOOLS[@]}"; do
        [[ " ${TOOL_SETS[$tool]} " == *" $set "* ]] || continue
        time_set "$tool" "$set"
        if [ $OK -eq 0 ]; then
            printf '%-10s %-15s %9s %12s %8s %9s  %s\n' "$set" "$tool" failed - - - "$ERR"
            bench_table_row "$BENCH_FORMAT" "$set, per file" "$tool" failed - - -
            [ "$tool" = qvxconv ] && status=1
            continue
        fi
        [ "$tool" = qvxconv ] && qbest=$BEST
        per=$(awk -v a="$BEST" -v n="$BENCH_COUNT" 'BEGIN { printf "%.2f", 1000 * a / n }')
        ratio=$(bench_ratio "$BEST" "$qbest")
        memmb=$(bench_mb "$MEM")
        printf '%-10s %-15s %9s %12s %8s %9s\n' "$set" "$tool" "$BEST" "$per" "$ratio" "$memmb"
        # The common table takes the time per file.
        bench_table_row "$BENCH_FORMAT" "$set, per file" "$tool" \
            "$(awk -v a="$BEST" -v n="$BENCH_COUNT" 'BEGIN { printf "%.5f", a / n }')" "$ratio" "$memmb" -
    done
done
exit $status
