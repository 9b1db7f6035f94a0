#!/usr/bin/env bash
# Makes the metafiles of this folder with Inkscape's WMF export, an
# independent writer (Debian package inkscape; not needed to run the tests).
# inkscape-image.svg gets a 4 x 3 PNG made by ImageMagick: red with one
# blue pixel at (1, 1).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp"   # no user preferences
/usr/bin/convert -size 4x3 xc:red -fill blue -draw "point 1,1" "$tmp/tiny.png"
sed "s|IMAGE|data:image/png;base64,$(base64 -w0 "$tmp/tiny.png")|" inkscape-image.svg >"$tmp/image.svg"
inkscape inkscape-shapes.svg --export-filename=inkscape-shapes.wmf 2>/dev/null
inkscape "$tmp/image.svg" --export-filename=inkscape-image.wmf 2>/dev/null
