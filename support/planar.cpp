// Four bit planes to packed 4-bit pixels, and byte-order swapping.
#include "qvxsup.h"

WORD wIntelOrder = 0;

namespace {

// Entry b: for each set bit 7 - p of b, bit 3 of pixel p's nibble in a group
// of 8 pixels (0x80 in byte p / 2 for even p, 0x08 for odd p).
struct SpreadTable {
    BYTE e[256][4];
    constexpr SpreadTable() : e{}
    {
        for (int b = 0; b < 256; b++)
            for (int p = 0; p < 8; p++)
                if (b & (0x80 >> p)) e[b][p / 2] |= (p & 1) ? 0x08 : 0x80;
    }
};
constexpr SpreadTable kSpread;

inline WORD Rol(WORD w, int n) { return static_cast<WORD>((w << n) | (w >> (16 - n))); }
inline WORD Ror(WORD w, int n) { return static_cast<WORD>((w >> n) | (w << (16 - n))); }
inline WORD Half(BYTE b, int h) { return static_cast<WORD>(kSpread.e[b][2 * h] | (kSpread.e[b][2 * h + 1] << 8)); }

}  // namespace

void PackFourPlanes(WORD n, BYTE *lpDst, const BYTE *lpSrc)
{
    WORD q = n / 4;
    for (WORD k = 0; k < q; k++) {
        BYTE b0 = lpSrc[k], b1 = lpSrc[k + q], b2 = lpSrc[k + 2 * q], b3 = lpSrc[k + 3 * q];
        for (int h = 0; h < 2; h++) {
            // Each half is stored low byte first; rotating it moves every
            // nibble's bit down by the same amount.
            WORD w = Rol(Half(b0, h), 1);
            w = Rol(static_cast<WORD>(w | Half(b1, h)), 1);
            w = Ror(static_cast<WORD>(w | Half(b2, h)), 3);
            w = static_cast<WORD>(w | Half(b3, h));
            lpDst[2 * h] = static_cast<BYTE>(w);
            lpDst[2 * h + 1] = static_cast<BYTE>(w >> 8);
        }
        lpDst += 4;
    }
}

WORD SwapFileWord(WORD w) { return wIntelOrder ? w : static_cast<WORD>((w >> 8) | (w << 8)); }

DWORD SwapFileDWord(DWORD dw)
{
    if (wIntelOrder) return dw;
    return (dw >> 24) | ((dw >> 8) & 0xFF00) | ((dw << 8) & 0xFF0000) | (dw << 24);
}

void HugeSwab(const void *lpSrc, void *lpDst, DWORD cb)
{
    const BYTE *s = static_cast<const BYTE *>(lpSrc);
    BYTE *d = static_cast<BYTE *>(lpDst);
    DWORD words = cb / 2;
    if (d > s && d < s + cb) {
        // The destination overlaps the source from above: copy backwards.
        for (DWORD i = words; i-- > 0;) {
            BYTE lo = s[2 * i], hi = s[2 * i + 1];
            d[2 * i + 1] = lo;
            d[2 * i] = hi;
        }
    } else {
        for (DWORD i = 0; i < words; i++) {
            BYTE lo = s[2 * i], hi = s[2 * i + 1];
            d[2 * i] = hi;
            d[2 * i + 1] = lo;
        }
    }
}
