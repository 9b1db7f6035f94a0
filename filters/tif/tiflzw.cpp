// The LZW and PackBits codecs of the TIFF filter.
//
// LZW is decoded as a stream: codes are taken from the strip's bytes as they
// come (most significant bit first, the code width growing one code early as
// TIFF writers do), and each string is written into place backwards by
// following its prefixes, so no code array and no output block of the
// strip's size is needed. Strings hand out across calls, so rows may be
// taken one at a time.
#include <cstring>

#include "tif.h"

namespace {

constexpr WORD LZW_CLEAR = 256;
constexpr WORD LZW_EOI = 257;
constexpr WORD LZW_FIRSTFREE = 258;
constexpr WORD LZW_ENTRIES = 4096;

void ResetCodes(TIFFLZW &z)
{
    z.wWidth = 9;
    z.wCounter = LZW_FIRSTFREE;
    z.wLimit = 512;
}

// The next code of the strip; false when the bytes end before it (the
// partial code is dropped) or after an error. Keeps the code width as the
// writers grow it: the counter counts every code but Clear, and the code
// after the one that brings it to 512, 1024 or 2048 is one bit wider.
inline bool NextCode(TIFFLZW &z, TIFFWINDOW &w, WORD &code)
{
    if (z.nBits < z.wWidth) {
        if (z.fEnded) return false;
        if (z.nBits <= 8 && w.dwFill - w.dwStart >= 3) {
            // Three bytes at once: 12 bits or more are then held.
            const BYTE *p = w.lpBuf + w.dwStart;
            z.dwBitBuf = (z.dwBitBuf << 24) | (static_cast<DWORD>(p[0]) << 16) | (static_cast<DWORD>(p[1]) << 8) | p[2];
            z.nBits += 24;
            w.dwStart += 3;
        }
        while (z.nBits < z.wWidth) {
            BYTE b;
            if (w.dwStart < w.dwFill) {
                b = w.lpBuf[w.dwStart++];
            } else if (!TIFFWindowAtEnd(w) && FillTIFFWindow(w, 1) == 0 && w.dwStart < w.dwFill) {
                b = w.lpBuf[w.dwStart++];
            } else if (z.dwPadLeft > 0) {
                // An odd byte count is padded to a whole 16-bit word with a zero.
                z.dwPadLeft--;
                b = 0;
            } else {
                z.fEnded = true;
                return false;
            }
            z.dwBitBuf = (z.dwBitBuf << 8) | b;
            z.nBits += 8;
        }
    }
    z.nBits -= z.wWidth;
    code = static_cast<WORD>((z.dwBitBuf >> z.nBits) & ((1u << z.wWidth) - 1));
    z.dwBitBuf &= (1u << z.nBits) - 1;
    if (code == LZW_CLEAR) {
        ResetCodes(z);
    } else if (++z.wCounter == z.wLimit) {
        z.wWidth++;
        z.wLimit = static_cast<WORD>(z.wLimit << 1);
        if (z.wWidth > 12) {
            z.nError = 36;
            z.fEnded = true;
            return false;
        }
    }
    if (code == LZW_EOI) z.fEnded = true;
    return true;
}

// Writes the string of a code backwards into lpDst (its length bytes).
inline void WriteString(const LZWENTRY *t, WORD code, BYTE *lpDst, WORD len)
{
    for (WORD k = len; k > 0; k--) {
        lpDst[k - 1] = t[code].bChar;
        code = t[code].wPrefix;
        if (code >= LZW_ENTRIES) break;
    }
}

}  // namespace

short StartTIFFLZW(TIFFLZW &z, DWORD cbStrip)
{
    std::memset(&z, 0, sizeof z);
    z.lpTable = static_cast<LZWENTRY *>(SupAlloc(LZW_ENTRIES * sizeof(LZWENTRY)));
    // A string is at most 4096 bytes in a sound stream; lengths are 16-bit, so
    // no stream makes one longer than this block.
    z.lpString = static_cast<BYTE *>(SupAlloc(65536));
    if (z.lpTable == nullptr || z.lpString == nullptr) {
        EndTIFFLZW(z);
        return 64;
    }
    for (WORD i = 0; i < 256; i++) z.lpTable[i] = LZWENTRY{static_cast<BYTE>(i), static_cast<BYTE>(i), 1, 0xFFFF};
    z.lpTable[LZW_CLEAR] = LZWENTRY{0, 0, 1, 0xFFFF};
    z.lpTable[LZW_EOI] = LZWENTRY{0, 0, 0, 0xFFFF};
    z.dwPadLeft = cbStrip & 1;
    ResetCodes(z);
    z.wNext = LZW_FIRSTFREE;
    z.fAfterClear = true;  // a first code other than Clear counts as after one
    return 0;
}

void EndTIFFLZW(TIFFLZW &z)
{
    SupFree(z.lpTable);
    SupFree(z.lpString);
    z.lpTable = nullptr;
    z.lpString = nullptr;
}

DWORD ReadTIFFLZW(TIFFLZW &z, TIFFWINDOW &w, BYTE *lpOut, DWORD cbOut)
{
    DWORD done = 0;
    // First what is left of a string handed out in part.
    if (z.wStringPos < z.wStringLen) {
        DWORD k = z.wStringLen - z.wStringPos;
        if (k > cbOut) k = cbOut;
        std::memcpy(lpOut, z.lpString + z.wStringPos, k);
        z.wStringPos = static_cast<WORD>(z.wStringPos + k);
        done = k;
    }
    LZWENTRY *t = z.lpTable;
    while (done < cbOut && !z.fStopped) {
        WORD d;
        if (!NextCode(z, w, d) || d == LZW_EOI) {
            z.fStopped = true;
            break;
        }
        if (d == LZW_CLEAR) {
            z.wNext = LZW_FIRSTFREE;
            z.fAfterClear = true;
            continue;
        }
        WORD len;
        if (z.fAfterClear) {
            // One byte, the start of the new table's strings.
            z.fAfterClear = false;
            lpOut[done++] = t[d].bChar;
            z.wPrev = d;
            z.bPrevFirst = t[d].bChar;
            continue;
        }
        if (d < z.wNext) {
            len = t[d].wLength;
            if (len == 0) {  // EndOfInformation's entry holds no string
                z.fStopped = true;
                break;
            }
            LZWENTRY &n = t[z.wNext];
            n.bChar = t[d].bFirst;
            n.bFirst = t[z.wPrev].bFirst;
            n.wLength = static_cast<WORD>(t[z.wPrev].wLength + 1);
            n.wPrefix = z.wPrev;
        } else if (d == z.wNext) {
            // KwKwK: the previous string and its own first character.
            LZWENTRY &n = t[z.wNext];
            n.bChar = z.bPrevFirst;
            n.bFirst = t[z.wPrev].bFirst;
            n.wLength = static_cast<WORD>(t[z.wPrev].wLength + 1);
            n.wPrefix = z.wPrev;
            len = n.wLength;
        } else {
            z.fStopped = true;
            break;
        }
        DWORD room = cbOut - done;
        if (len <= room) {
            WriteString(t, d, lpOut + done, len);
            done += len;
        } else {
            WriteString(t, d, z.lpString, len);
            std::memcpy(lpOut + done, z.lpString, room);
            z.wStringLen = len;
            z.wStringPos = static_cast<WORD>(room);
            done = cbOut;
        }
        z.wPrev = d;
        z.bPrevFirst = t[d].bFirst;
        if (++z.wNext > LZW_ENTRIES - 1) z.fStopped = true;
    }
    return done;
}

short FinishTIFFLZW(TIFFLZW &z, TIFFWINDOW &w)
{
    WORD d;
    while (NextCode(z, w, d) && d != LZW_EOI) {
    }
    return z.nError;
}

DWORD DecodePackBits(const BYTE *lpSrc, DWORD cbSrc, BYTE *lpDst, DWORD cbRow)
{
    DWORD i = 0, o = 0;
    while (o < cbRow) {
        if (i >= cbSrc) return cbSrc + 1;
        signed char h = static_cast<signed char>(lpSrc[i++]);
        if (h >= 0) {
            DWORD n = static_cast<DWORD>(h) + 1;
            if (n > cbRow - o) return 0;
            if (n > cbSrc - i) return cbSrc + 1;
            std::memcpy(lpDst + o, lpSrc + i, n);
            i += n;
            o += n;
        } else if (h != -128) {
            DWORD n = 1 - static_cast<int>(h);
            if (n > cbRow - o) return 0;
            if (i >= cbSrc) return cbSrc + 1;
            std::memset(lpDst + o, lpSrc[i++], n);
            o += n;
        }
    }
    return i;
}
