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
#                built with cmake and ninja when bin/qvxconv is missing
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

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BENCH_COUNT=${BENCH_COUNT:-200}
BENCH_RUNS=${BENCH_RUNS:-3}
PY=/usr/bin/python3

die() { printf 'bench_mac: %s\n' "$*" >&2; exit 1; }

[[ $BENCH_COUNT =~ ^[1-9][0-9]*$ ]] || die "BENCH_COUNT must be a positive number"
[[ $BENCH_RUNS =~ ^[1-9][0-9]*$ ]] || die "BENCH_RUNS must be a positive number"

# ----------------------------------------------------------------- tools
QVXCONV=$BUILD_DIR/bin/qvxconv
if [ ! -x "$QVXCONV" ] || [ ! -f "$BUILD_DIR/lib/qvximac.so" ]; then
    echo "bench_mac: building qvxconv in $BUILD_DIR"
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQVX_TESTS=OFF >/dev/null ||
            die "configure failed"
    fi
    ninja -C "$BUILD_DIR" qvxconv qvximac >"$BUILD_DIR/bench_build.log" 2>&1 ||
        { cat "$BUILD_DIR/bench_build.log"; die "build failed"; }
    [ -x "$QVXCONV" ] || die "no $QVXCONV after the build"
fi
"$PY" -c 'import PIL' 2>/dev/null || die "Pillow is missing (Debian package python3-pil)"
command -v pbmtomacp >/dev/null || die "pbmtomacp is missing (Debian package netpbm)"

declare -a TOOLS=(qvxconv)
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
if command -v macptopbm >/dev/null && command -v ppmtobmp >/dev/null; then
    TOOLS+=(netpbm)
else
    echo "bench_mac: no macptopbm/ppmtobmp, netpbm left out"
fi
if [ -x /usr/bin/convert ]; then TOOLS+=(imagemagick); else echo "bench_mac: no /usr/bin/convert, ImageMagick left out"; fi
if command -v gm >/dev/null; then TOOLS+=(graphicsmagick); else echo "bench_mac: no gm, GraphicsMagick left out"; fi
export QVXCONV

if [ -x /usr/bin/time ]; then
    measure_mem() { local memfile=$1; shift; /usr/bin/time -f %M -o "$memfile" "$@"; }
else
    measure_mem() {
        local memfile=$1; shift
        "$PY" - "$memfile" "$@" <<'PYEOF'
import resource, subprocess, sys
rc = subprocess.call(sys.argv[2:])
with open(sys.argv[1], "w") as f:
    f.write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(rc)
PYEOF
    }
fi

# ----------------------------------------------------------------- files
if [ -n "${BENCH_TMP:-}" ]; then
    tmpbase=$BENCH_TMP
elif [ -w /dev/shm ]; then
    tmpbase=/dev/shm
else
    tmpbase=${TMPDIR:-/tmp}
fi
WORK=$(mktemp -d "$tmpbase/bench_mac.XXXXXX") || die "cannot make a folder in $tmpbase"
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$WORK/bare" "$WORK/macbinary" "$WORK/pbm" "$WORK/out"

echo "bench_mac: making $BENCH_COUNT MacPaint pictures with Pillow and pbmtomacp in $WORK"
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

# Converts every file of a set with a tool BENCH_RUNS times; sets BEST
# (seconds for the set), MEM (KiB) and OK (0 when a conversion failed).
time_set() {
    local tool=$1 set=$2 skip=0 memfile=$WORK/mem.txt run t0 t1 s m
    [ "$set" = macbinary ] && skip=128
    BEST="" MEM=0 OK=1 ERR=""
    local script='for f in "$4"/*.mac; do o="$5/${f##*/}.bmp"; set -- "$f" "$o" "$3" "$4" "$5"; '"${TOOL_CMD[$tool]}"' || { echo "failed on $1" >&2; exit 1; }; [ -s "$2" ] || { echo "no output for $1" >&2; exit 1; }; set -- "" "" "$3" "$4" "$5"; done'
    for ((run = 0; run < BENCH_RUNS; run++)); do
        rm -f "$WORK"/out/*
        t0=$EPOCHREALTIME
        if ! measure_mem "$memfile" bash -c "$script" _ "" "" "$skip" "$WORK/$set" "$WORK/out" \
                >/dev/null 2>"$WORK/err.txt"; then
            OK=0
            ERR=$(head -c 300 "$WORK/err.txt" | tr '\n' ' ')
            break
        fi
        t1=$EPOCHREALTIME
        s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
        m=$(tail -n 1 "$memfile")
        if [ -z "$BEST" ] || awk -v a="$s" -v b="$BEST" 'BEGIN { exit !(a < b) }'; then BEST=$s; fi
        [ "$m" -gt "$MEM" ] 2>/dev/null && MEM=$m
    done
    rm -f "$WORK"/out/*
}

echo "bench_mac: best of $BENCH_RUNS runs over $BENCH_COUNT files; ratio = tool time / qvxconv time; memory = peak resident set"
printf '%-10s %-15s %9s %12s %8s %9s\n' set tool seconds "ms per file" ratio "peak MB"
status=0
for set in bare macbinary; do
    qbest=""
    for tool in "${TOOLS[@]}"; do
        [[ " ${TOOL_SETS[$tool]} " == *" $set "* ]] || continue
        time_set "$tool" "$set"
        if [ $OK -eq 0 ]; then
            printf '%-10s %-15s %9s %12s %8s %9s  %s\n' "$set" "$tool" failed - - - "$ERR"
            [ "$tool" = qvxconv ] && status=1
            continue
        fi
        [ "$tool" = qvxconv ] && qbest=$BEST
        per=$(awk -v a="$BEST" -v n="$BENCH_COUNT" 'BEGIN { printf "%.2f", 1000 * a / n }')
        ratio=$(awk -v a="$BEST" -v q="$qbest" 'BEGIN { if (q > 0) printf "%.2f", a / q; else print "-" }')
        memmb=$(awk -v k="$MEM" 'BEGIN { printf "%.1f", k / 1024 }')
        printf '%-10s %-15s %9s %12s %8s %9s\n' "$set" "$tool" "$BEST" "$per" "$ratio" "$memmb"
    done
done
exit $status
