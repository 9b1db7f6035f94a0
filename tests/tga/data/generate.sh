#!/bin/sh
# Makes the Targa fixtures of the tests with independent encoders (Pillow
# and netpbm). Run from this folder; the pixel values follow the formulas
# that the tests check (see test_tga_convert.cpp).
set -e
PY=/usr/bin/python3

$PY - <<'PYEOF'
from PIL import Image

def rgb(w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([(28 * x + 1, 50 * y + 2, 7 * (x + y) + 3) for y in range(h) for x in range(w)])
    return im

def grey(w, h):
    im = Image.new("L", (w, h))
    im.putdata([(x * 30 + y * 11) & 255 for y in range(h) for x in range(w)])
    return im

# 24-bit true colour, bottom-up and top-down (Pillow adds a 26-byte footer).
rgb(3, 2).save("p_rgb_3x2_bl.tga")
rgb(3, 2).save("p_rgb_3x2_tl.tga", orientation=1)
rgb(9, 5).save("p_rgb_9x5_bl_rle.tga", compression="tga_rle")
rgb(9, 5).save("p_rgb_9x5_bl.tga")

# 32-bit true colour with alpha.
rgba = rgb(9, 5).convert("RGBA")
rgba.putalpha(Image.linear_gradient("L").resize((9, 5)))
rgba.save("p_rgba_9x5_bl.tga")
rgba.save("p_rgba_9x5_tl_rle.tga", compression="tga_rle", orientation=1)

# Grey, grey with alpha, one bit.
grey(7, 5).save("p_grey_7x5_bl.tga")
grey(7, 5).save("p_grey_7x5_bl_rle.tga", compression="tga_rle")
la = Image.merge("LA", (grey(7, 5), Image.new("L", (7, 5), 77)))
la.save("p_la_7x5_bl.tga")
la.save("p_la_7x5_bl_rle.tga", compression="tga_rle")
bw = Image.new("1", (13, 3))
bw.putdata([255 if (x + y) % 3 == 0 else 0 for y in range(3) for x in range(13)])
bw.save("p_bilevel_13x3_bl.tga")

# Colour-mapped with a 256-entry map, uncompressed and run-length.
pal = Image.new("P", (16, 16))
pal.putpalette([c for i in range(256) for c in (i, 255 - i, (i * 7) & 255)])
pal.putdata([y * 16 + x for y in range(16) for x in range(16)])
pal.save("p_pal256_16x16_bl.tga")
pal.save("p_pal256_16x16_bl_rle.tga", compression="tga_rle")

# 1000 rows of 8-bit grey for the progress convention.
Image.new("L", (2, 1000), 9).save("p_grey_2x1000_bl.tga")
Image.new("L", (2, 1000), 9).save("p_grey_2x1000_bl_rle.tga", compression="tga_rle")

# A 16-colour picture for netpbm's colour-mapped writer.
im = Image.new("RGB", (20, 6))
im.putdata([(17 * ((x + y) % 16), 255 - 17 * ((x + y) % 16), 60) for y in range(6) for x in range(20)])
im.save("cmap16.ppm")
PYEOF

# netpbm writes a colour map of exactly the colours used (16 here).
pamtotga -cmap -norle cmap16.ppm > n_cmap16_20x6_bl.tga
pamtotga -cmap cmap16.ppm > n_cmap16_20x6_bl_rle.tga
rm cmap16.ppm
