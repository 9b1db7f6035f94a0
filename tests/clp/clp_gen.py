"""Writes Windows clipboard files from the format's byte layout; nothing
here writes or reads them otherwise.

clp([(format, data), ...]) lays out the directory (89-byte entries) and the
data behind it. dib_of(bmp) is a BMP's bytes after its 14-byte file header
(a CF_DIB); bitmap(...) a CF_BITMAP: the 14-byte GDI BITMAP record and the
rows; palette(entries) a CF_PALETTE.
"""
import struct

CF_BITMAP, CF_DIB, CF_PALETTE, CF_TEXT = 2, 8, 9, 1


def clp(entries):
    n = len(entries)
    offset = 4 + 89 * n
    directory, data = b"", b""
    for fmt, payload in entries:
        name = ("Format%d" % fmt).encode().ljust(79, b"\0")
        directory += struct.pack("<HII", fmt, len(payload), offset + len(data)) + name
        data += payload
    return struct.pack("<HH", 0xC350, n) + directory + data


def dib_of(bmp):
    return bmp[14:]


def bitmap(width, height, width_bytes, planes, bits, rows):
    return struct.pack("<HhhhBBI", 0, width, height, width_bytes, planes, bits, 0) + rows


def palette(entries):
    return struct.pack("<HH", 0x300, len(entries)) + b"".join(bytes((r, g, b, 0)) for r, g, b in entries)


def device_rows(indices, width, height, planes, plane_by_plane=False):
    """The rows of a device bitmap of `planes` one-bit planes (bit k of a
    pixel in plane k), each plane row padded to 16 bits, the planes of a row
    one after the other (or, plane_by_plane, each plane holding all rows)."""
    width_bytes = ((width + 15) // 16) * 2
    plane_rows = [[bytearray(width_bytes) for _ in range(height)] for _ in range(planes)]
    for y in range(height):
        for x in range(width):
            v = indices[y * width + x]
            for k in range(planes):
                if v >> k & 1:
                    plane_rows[k][y][x // 8] |= 0x80 >> (x % 8)
    if plane_by_plane:
        return width_bytes, b"".join(bytes(r) for k in range(planes) for r in plane_rows[k])
    return width_bytes, b"".join(bytes(plane_rows[k][y]) for y in range(height) for k in range(planes))


def chunky_rows(data, width, height, bits):
    """Rows of one plane of `bits` bits (data: the packed rows without
    padding), each padded to 16 bits."""
    row = (width * bits + 7) // 8
    width_bytes = ((width * bits + 15) // 16) * 2
    return width_bytes, b"".join(data[y * row:(y + 1) * row].ljust(width_bytes, b"\0") for y in range(height))
