"""Writes WordPerfect graphics (version 1) bitmap files from the format's
byte layout; no tool here writes them.

wpg(width, height, depth, rows, cmap=None, ...) codes the rows (a list of
byte strings of (width x depth + 7) / 8 bytes each) with the items of the
format: runs (0x80 + n, v), literals (n, bytes), fills (0x80, n) and row
repeats (0x00, n); `items` may be given instead for hand-made streams.
"""
import random
import struct


def length_bytes(n, form=None):
    """The length of a record in its 8-, 16- or 32-bit form (the shortest
    unless form says which)."""
    if form is None:
        form = 8 if n < 0xFF else 16 if n < 0x8000 else 32
    if form == 8:
        return bytes((n,))
    if form == 16:
        return b"\xff" + struct.pack("<H", n)
    return b"\xff" + struct.pack("<HH", 0x8000 | (n >> 16), n & 0xFFFF)


def record(rtype, data, form=None):
    return bytes((rtype,)) + length_bytes(len(data), form) + data


def header(version=1):
    return b"\xffWPC" + struct.pack("<IBBBBHH", 16, 1, 0x16, version, 0, 0, 0)


def start_record(width, height):
    return record(0x0F, struct.pack("<BBHH", 1, 0, width, height))


def encode_rows(rows, rng, fill_value=None, invert=False):
    """Items for the rows as one stream: runs, literals and row repeats,
    placed without regard for row ends, so items cross them. fill_value is
    the byte a 0x80 n item gives (0xFF with a map or at depth 1, else 0),
    used for stretches of that byte. invert: the file stores every byte
    inverted (no map, depth above 1)."""
    out = bytearray()
    data = b"".join(rows)
    row_size = len(rows[0]) if rows else 0
    x = lambda b: b ^ 0xFF if invert else b  # noqa: E731
    i = 0
    prev = None  # the last complete row, at a row boundary
    while i < len(data):
        # A whole row equal to the one before: repeat items.
        if row_size and i % row_size == 0 and prev is not None and data[i:i + row_size] == prev and rng.random() < 0.8:
            n = 0
            while n < 255 and data[i + n * row_size:i + (n + 1) * row_size] == prev:
                n += 1
            out += bytes((0x00, n))
            i += n * row_size
            continue
        run = 1
        while i + run < len(data) and data[i + run] == data[i] and run < 255:
            run += 1
        if fill_value is not None and data[i] == fill_value and run >= 3 and rng.random() < 0.5:
            out += bytes((0x80, run))
        elif run >= 3:
            run = min(run, 127)
            out += bytes((0x80 | run, x(data[i])))
        else:
            run = min(len(data) - i, rng.randint(1, 127))
            out += bytes((run,)) + bytes(x(b) for b in data[i:i + run])
        i += run
        if row_size and i >= row_size and i % row_size == 0:
            prev = data[i - row_size:i]
    return bytes(out)


def wpg(width, height, depth, rows=None, cmap=None, items=None, rtype=11, rotation=0, form=None, version=1,
        seed=1, trailer=True, before=b""):
    """A whole file: header, start record, colour map (a list of (r, g, b)),
    the bitmap record and an end record."""
    rng = random.Random(seed)
    if items is None:
        fill = 0xFF if (cmap is not None or depth == 1) else 0x00
        items = encode_rows(rows, rng, fill_value=fill, invert=(cmap is None and depth != 1))
    out = header(version) + start_record(width, height) + before
    if cmap is not None:
        out += record(0x0E, struct.pack("<HH", 0, len(cmap)) + b"".join(bytes(c) for c in cmap))
    fields = struct.pack("<HHHHH", width, height, depth, 75, 75)
    if rtype == 20:
        fields = struct.pack("<HHHHH", rotation, 0, 0, width, height) + fields
    out += record(rtype, fields + items, form)
    if trailer:
        out += record(0x10, b"")
    return out
