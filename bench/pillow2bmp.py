"""Converts a picture to BMP with Pillow: the Pillow tool of the benchmarks.

    /usr/bin/python3 bench/pillow2bmp.py IN OUT
"""
import sys

from PIL import Image

Image.MAX_IMAGE_PIXELS = None
Image.open(sys.argv[1]).save(sys.argv[2], "BMP")
