#!/usr/bin/python3
"""A small binary CGM walker and writer for the CGM checks: the elements of
a file, a copy without some of them, and the positions and strings of its
TEXT and POLYMARKER elements."""
import struct


def elements(data):
    """[(class, id, params, start, end)] of a binary CGM; stops at a cut."""
    out = []
    pos = 0
    while pos + 2 <= len(data):
        start = pos
        (h,) = struct.unpack_from(">H", data, pos)
        pos += 2
        cls, eid, n = h >> 12, (h >> 5) & 0x7F, h & 0x1F
        if n < 31:
            params = data[pos:pos + n]
            pos += n + (n & 1)
        else:
            params = b""
            while True:
                if pos + 2 > len(data):
                    return out
                (w,) = struct.unpack_from(">H", data, pos)
                pos += 2
                size = w & 0x7FFF
                params += data[pos:pos + size]
                pos += size + (size & 1)
                if not w & 0x8000:
                    break
        if pos > len(data):
            break
        out.append((cls, eid, params, start, pos))
    return out


def without(data, drop):
    """The file without the elements whose (class, id) is in drop."""
    return b"".join(data[s:e] for c, i, _, s, e in elements(data) if (c, i) not in drop)


TEXT_ELEMENTS = {(4, 3), (4, 4), (4, 5), (4, 6)}  # POLYMARKER, TEXT, RESTRICTED TEXT, APPEND TEXT


def element(cls, eid, params=b""):
    """One element, short or long form."""
    if len(params) <= 30:
        out = struct.pack(">H", cls << 12 | eid << 5 | len(params)) + params
        return out + (b"\0" if len(params) & 1 else b"")
    out = struct.pack(">H", cls << 12 | eid << 5 | 31)
    at = 0
    while True:
        part = params[at:at + 32766]
        at += len(part)
        more = at < len(params)
        out += struct.pack(">H", (0x8000 if more else 0) | len(part)) + part + (b"\0" if len(part) & 1 else b"")
        if not more:
            return out


class Vdc:
    """Integer VDC of the file's precision (16 by default), or 32-bit fixed
    point reals."""

    def __init__(self):
        self.real = False
        self.prec = 16
        self.whole = 16

    def update(self, cls, eid, p):
        if (cls, eid) == (1, 3) and len(p) >= 2:
            self.real = struct.unpack(">h", p[:2])[0] == 1
        if (cls, eid) == (3, 1) and len(p) >= 2:
            self.prec = struct.unpack(">h", p[:2])[0]

    def size(self):
        return 4 if self.real else self.prec // 8

    def value(self, p, k):
        s = self.size()
        b = p[k * s:(k + 1) * s]
        if len(b) < s:
            return 0
        if self.real:
            return struct.unpack(">i", b)[0] / (1 << (32 - self.whole))
        return {1: lambda: b[0], 2: lambda: struct.unpack(">h", b)[0], 4: lambda: struct.unpack(">i", b)[0]}[s]()


def texts(data):
    """The strings of the TEXT elements, in order (cut to 100 characters,
    as the filter copies them)."""
    vdc = Vdc()
    out = []
    for c, i, p, _, _ in elements(data):
        vdc.update(c, i, p)
        if (c, i) == (4, 4):
            at = 2 * vdc.size() + 2
            n = p[at] if at < len(p) else 0
            s = p[at + 1:at + 1 + min(n, 100)]
            if s.endswith(b"\0"):
                s = s[:-1]
            if n:
                out.append(s)
    return out


def marker_points(data):
    """The points of the POLYMARKER elements, in order."""
    vdc = Vdc()
    pts = []
    for c, i, p, _, _ in elements(data):
        vdc.update(c, i, p)
        if (c, i) == (4, 3):
            n = len(p) // (2 * vdc.size())
            pts += [(vdc.value(p, 2 * k), vdc.value(p, 2 * k + 1)) for k in range(n)]
    return pts
