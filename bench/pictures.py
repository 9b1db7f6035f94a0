"""Test pictures for the benchmarks, made with Pillow.

textured(w, h, angle, sigma) is a grey picture that holds every kind of
run-length packet: the upper third is a ramp plus strong Gaussian noise
(single bytes, literal packets), the rest the ramp plus faint noise
posterized to 8 levels (runs of varied length broken up near the level
edges).
"""
from PIL import Image, ImageChops, ImageOps


def gradient(w, h, angle):
    """A smooth ramp across the whole picture, turned by 0, 90, 180 or 270 degrees."""
    g = Image.linear_gradient("L").rotate(angle)
    return g.resize((w, h), Image.BILINEAR)


def textured(w, h, angle, sigma):
    ramp = gradient(w, h, angle)
    out = ImageOps.posterize(ImageChops.add(ramp, Image.effect_noise((w, h), 3), 1.0, -128), 3)
    top = h // 3
    noisy = ImageChops.add(ramp.crop((0, 0, w, top)), Image.effect_noise((w, top), sigma), 1.0, -128)
    out.paste(noisy, (0, 0))
    return out
