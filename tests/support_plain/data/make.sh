#!/bin/sh
# Makes the small BMP fixtures of the support tests with ImageMagick.
set -e
cd "$(dirname "$0")"
convert -size 5x3 gradient:red-blue -type palette -colors 16 -compress none BMP2:core16.bmp
convert -size 5x3 gradient:red-blue -type truecolor -compress none BMP3:rgb24.bmp
convert -size 7x4 gradient:yellow-navy -type palette -colors 200 -compress none BMP3:pal4.bmp
convert rose: -crop 20x15+20+10 +repage -type palette -colors 200 -compress none BMP3:pal8.bmp
convert -size 33x2 pattern:gray50 -type bilevel -compress none BMP3:mono.bmp
