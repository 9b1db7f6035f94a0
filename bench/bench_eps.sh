#!/usr/bin/env bash
# bench_eps.sh - times the EPS filter (through qvxconv) against Ghostscript,
# ps2pdf and epstool on large generated inputs. A benchmark, not a test: it
# checks nothing but that every tool succeeded.
#
#   bash bench/bench_eps.sh
#
# Three inputs:
#   - interpreter: an EPS file of about BENCH_EPS_MB megabytes (default 7) of
#     operators that do not draw and whose results Ghostscript shares
#     (arithmetic, stack, arrays, strings, dictionaries, loops). qvxconv
#     interprets it and writes the (empty) metafile; the peers are
#     "gs -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage" and ps2pdf.
#   - drawing: 200,000 paths (filled triangles, stroked circles, Bezier
#     curves, gsave/grestore squares, RGB colours) of the operators of the
#     table; the peers are gs nullpage, ps2pdf, gs bbox and, when installed,
#     pstoedit -f emf (Debian's pstoedit writes no WMF).
#   - preview: a DOS EPS file with a TIFF preview of about 33 MB (a
#     24-bit picture drawn by Pillow, as epstool --add-tiff-preview --device
#     tiff24nc --dpi 600 would add). qvxconv --option 8 copies it; the peer is
#     "epstool --extract-preview", left out when epstool is not installed.
# No tool here writes a metafile from PostScript, so none is timed for that.
#
# Environment:
#   BUILD_DIR     where qvxconv and the filter libraries are (default build/)
#   BENCH_RUNS    runs per tool, the best one counts (default 3)
#   BENCH_EPS_MB  size of the interpreter input in MB (default 7)
#   BENCH_DRAW_PATHS  paths of the drawing input (default 200000, about 20 MB)
#   BENCH_TMP     folder for the inputs and outputs (default /dev/shm when
#                 writable and roomy, else $TMPDIR or /tmp); removed at the end
set -u -o pipefail

BENCH_NAME=bench_eps
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
BENCH_EPS_MB=${BENCH_EPS_MB:-7}
BENCH_DRAW_PATHS=${BENCH_DRAW_PATHS:-200000}
[[ $BENCH_DRAW_PATHS =~ ^[1-9][0-9]*$ ]] || die "BENCH_DRAW_PATHS must be a positive number"
[[ $BENCH_EPS_MB =~ ^[1-9][0-9]*$ ]] || die "BENCH_EPS_MB must be a positive number"

bench_need_qvxconv qvxieps
bench_need_pillow

# shellcheck disable=SC2016
declare -A TOOL_CMD=(
    [qvxconv]='"$QVXCONV" --filter eps "$1" "$2"'
    [gs]='gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$1" && echo done > "$2"'
    [ps2pdf]='ps2pdf "$1" "$2"'
)
bench_offer_tool gs Ghostscript gs
bench_offer_tool ps2pdf ps2pdf ps2pdf
bench_make_work 1

# ----------------------------------------------------------------- inputs
note "making the inputs in $WORK"
"$PY" - "$WORK" "$BENCH_EPS_MB" <<'PYEOF' || die "could not make the inputs"
import io, random, struct, sys
from PIL import Image, ImageDraw

work, mb = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
lines = []
size = 0
head = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n/acc 0 def /d 20 dict def\n"
body = []
while size < mb * 1024 * 1024:
    a, b = rng.randint(1, 999), rng.randint(1, 999)
    line = ("%d %d add %d mul pop /v%d %d def v%d 2 idiv pop [%d %d %d] aload pop pop pop pop "
            "(abc%d) length pop d begin /k%d %d def end 0 1 %d {pop} for %d %d gt {1} {2} ifelse pop "
            "%d.5 round pop mark 1 2 3 counttomark cleartomark\n") % (
        a, b, a % 7 + 1, a % 50, b, a % 50, a, b, a + b, a, b % 40, a, a % 9, a, b, b)
    body.append(line.encode())
    size += len(line)
with open(work + "/interp.eps", "wb") as f:
    f.write(head + b"".join(body) + b"showpage\n")

# A DOS EPS file with a large 24-bit TIFF preview.
w, h = 3400, 3400
img = Image.new("RGB", (w, h), "white")
dr = ImageDraw.Draw(img)
for i in range(400):
    x, y = rng.randrange(w), rng.randrange(h)
    dr.ellipse([x, y, x + rng.randrange(50, 600), y + rng.randrange(50, 600)],
               fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
buf = io.BytesIO()
img.save(buf, "TIFF")
tif = buf.getvalue()
ps = head + b"1 2 add pop showpage\n"
hdr = bytearray(30)
hdr[0:4] = b"\xc5\xd0\xd3\xc6"
struct.pack_into("<IIIIII", hdr, 4, 30, len(ps), 0, 0, 30 + len(ps), len(tif))
hdr[28:30] = b"\xff\xff"
with open(work + "/preview.eps", "wb") as f:
    f.write(bytes(hdr) + ps + tif)
PYEOF

# A drawing of 200,000 paths of the operators of the table: random filled
# triangles, stroked circles, Bezier curves, gsave/grestore squares, RGB
# colours.
"$PY" - "$WORK" "$BENCH_DRAW_PATHS" <<'PYEOF' || die "could not make the drawing"
import random, sys
work, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(13)
out = [b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 612 792\n"]
for i in range(n):
    k = i % 4
    r, g, b = rng.random(), rng.random(), rng.random()
    x, y = rng.uniform(0, 600), rng.uniform(0, 780)
    if k == 0:
        s = "%.3f %.3f %.3f setrgbcolor newpath %.1f %.1f moveto %.1f %.1f lineto %.1f %.1f lineto closepath fill\n" % (
            r, g, b, x, y, x + rng.uniform(-40, 40), y + rng.uniform(-40, 40), x + rng.uniform(-40, 40), y + rng.uniform(-40, 40))
    elif k == 1:
        s = "%.3f %.3f %.3f setrgbcolor newpath %.1f %.1f %.1f 0 360 arc stroke\n" % (r, g, b, x, y, rng.uniform(2, 30))
    elif k == 2:
        s = "%.3f setgray newpath %.1f %.1f moveto %.1f %.1f %.1f %.1f %.1f %.1f curveto stroke\n" % (
            r, x, y, x + rng.uniform(-50, 50), y + rng.uniform(-50, 50), x + rng.uniform(-50, 50),
            y + rng.uniform(-50, 50), x + rng.uniform(-50, 50), y + rng.uniform(-50, 50))
    else:
        s = "gsave %.1f %.1f translate %.3f %.3f %.3f setrgbcolor newpath 0 0 moveto 10 0 lineto 10 10 lineto 0 10 lineto closepath fill grestore\n" % (
            x, y, r, g, b)
    out.append(s.encode())
out.append(b"showpage\n")
with open(work + "/draw.eps", "wb") as f:
    f.write(b"".join(out))
PYEOF

# ----------------------------------------------------------------- timing
status=0
note "interpreter: $(bench_mb $(($(stat -c %s "$WORK/interp.eps") / 1024))) MB of operators"
bench_report_files "$WORK/interp.eps" || status=1

note "drawing: $(bench_mb $(($(stat -c %s "$WORK/draw.eps") / 1024))) MB, $BENCH_DRAW_PATHS paths"
# shellcheck disable=SC2016
TOOL_CMD[gsbbox]='gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$1" 2> "$2"'
# shellcheck disable=SC2016
TOOL_CMD[pstoedit]='pstoedit -q -f emf "$1" "$2"'
bench_offer_tool gsbbox "Ghostscript bbox" gs
bench_offer_tool pstoedit pstoedit pstoedit
bench_report_files "$WORK/draw.eps" || status=1

note "preview copy: $(bench_mb $(($(stat -c %s "$WORK/preview.eps") / 1024))) MB DOS EPS"
TOOLS=(qvxconv)
# shellcheck disable=SC2016
TOOL_CMD[qvxconv]='"$QVXCONV" --filter eps --option 8 "$1" "$2"'
# shellcheck disable=SC2016
TOOL_CMD[epstool]='epstool --quiet --extract-preview "$1" "$2"'
bench_offer_tool epstool epstool epstool
bench_report_files "$WORK/preview.eps" || status=1
exit $status
