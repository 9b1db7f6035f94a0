#!/usr/bin/env bash
# Builds everything and converts the sample Targa file shipped in samples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build >/dev/null
out="$PWD/build/rose.bmp"
build/bin/qvxconv samples/rose.tga "$out"
echo "Converted samples/rose.tga to $out"
