// The LZW and PackBits codecs of the TIFF filter.
//
// LZW is decoded as a stream: codes are taken from the strip's bytes as they
// come (most significant bit first, the code width growing one code early as
// TIFF writers do), and each string goes into a block of recent output,
// copied from where the string stood before (an entry's string is the
// previous code's string and the next byte, which stand together in the
// output), or, once that part of the output is gone, written backwards by
// following its prefixes. So no code array and no output block of the
// strip's size is needed, and rows may be taken one at a time.
#include <algorithm>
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

constexpr DWORD LZW_HISTORY = 1u << 18;          // recent output kept
constexpr DWORD LZW_HISTORYBLOCK = LZW_HISTORY + 65536 + 16;  // and room for the longest string
constexpr DWORD LZW_NOGEN = 0xFFFFFFFF;

// Appends the string of a code to the recent output: copied from where it
// stood before when that is still there, else by following its prefixes.
inline void EmitString(TIFFLZW &z, WORD code, WORD len)
{
    const LZWENTRY &e = z.lpTable[code];
    BYTE *dst = z.lpHist + z.dwHist;
    if (e.dwGen == z.dwGen) {
        const BYTE *src = z.lpHist + e.dwPos;
        if (src + len <= dst) {
            std::memcpy(dst, src, len);
        } else {
            for (WORD k = 0; k < len; k++) dst[k] = src[k];  // KwKwK: the string repeats its start
        }
    } else {
        WriteString(z.lpTable, code, dst, len);
    }
    z.dwPrevPos = z.dwHist;
    z.dwPrevGen = z.dwGen;
    z.dwHist += len;
}

// Decodes codes into the recent output until cbWant bytes wait there, the
// output has no room for another string, or the expansion stops.
void ExpandTIFFLZW(TIFFLZW &z, TIFFWINDOW &w, DWORD cbWant)
{
    LZWENTRY *t = z.lpTable;
    while (z.dwHist - z.dwOut < cbWant && z.dwHist + 65536 <= LZW_HISTORYBLOCK - 16 && !z.fStopped) {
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
        if (z.fAfterClear) {
            // One byte, the start of the new table's strings. A code past the
            // single characters has no string of one byte: entries made from
            // it are walked.
            z.fAfterClear = false;
            z.lpHist[z.dwHist] = t[d].bChar;
            z.dwPrevPos = z.dwHist++;
            z.dwPrevGen = d < 256 ? z.dwGen : LZW_NOGEN;
            z.wPrev = d;
            z.bPrevFirst = t[d].bChar;
            continue;
        }
        WORD len;
        LZWENTRY &n = t[z.wNext];
        if (d < z.wNext) {
            len = t[d].wLength;
            if (len == 0) {  // EndOfInformation's entry holds no string
                z.fStopped = true;
                break;
            }
            n.bChar = t[d].bFirst;
        } else if (d == z.wNext) {
            // KwKwK: the previous string and its own first character.
            n.bChar = z.bPrevFirst;
            len = static_cast<WORD>(t[z.wPrev].wLength + 1);
        } else {
            z.fStopped = true;
            break;
        }
        n.bFirst = t[z.wPrev].bFirst;
        n.wLength = static_cast<WORD>(t[z.wPrev].wLength + 1);
        n.wPrefix = z.wPrev;
        n.dwPos = z.dwPrevPos;
        n.dwGen = z.dwPrevGen;
        if (len == 0) {  // a length past 16 bits
            z.fStopped = true;
            break;
        }
        EmitString(z, d, len);
        z.wPrev = d;
        z.bPrevFirst = t[d].bFirst;
        if (++z.wNext > LZW_ENTRIES - 1) z.fStopped = true;
    }
}

}  // namespace

short StartTIFFLZW(TIFFLZW &z, DWORD cbStrip)
{
    std::memset(&z, 0, sizeof z);
    z.lpTable = static_cast<LZWENTRY *>(SupAlloc(LZW_ENTRIES * sizeof(LZWENTRY)));
    z.lpHist = static_cast<BYTE *>(SupAlloc(LZW_HISTORYBLOCK));
    if (z.lpTable == nullptr || z.lpHist == nullptr) {
        EndTIFFLZW(z);
        return 64;
    }
    for (WORD i = 0; i < 256; i++)
        z.lpTable[i] = LZWENTRY{static_cast<BYTE>(i), static_cast<BYTE>(i), 1, 0xFFFF, 0, LZW_NOGEN};
    z.lpTable[LZW_CLEAR] = LZWENTRY{0, 0, 1, 0xFFFF, 0, LZW_NOGEN};
    z.lpTable[LZW_EOI] = LZWENTRY{0, 0, 0, 0xFFFF, 0, LZW_NOGEN};
    for (DWORD i = LZW_FIRSTFREE; i < LZW_ENTRIES; i++) z.lpTable[i].dwGen = LZW_NOGEN;
    z.dwPadLeft = cbStrip & 1;
    ResetCodes(z);
    z.wNext = LZW_FIRSTFREE;
    z.fAfterClear = true;  // a first code other than Clear counts as after one
    return 0;
}

void EndTIFFLZW(TIFFLZW &z)
{
    SupFree(z.lpTable);
    SupFree(z.lpHist);
    z.lpTable = nullptr;
    z.lpHist = nullptr;
}

DWORD ReadTIFFLZW(TIFFLZW &z, TIFFWINDOW &w, BYTE *lpOut, DWORD cbOut)
{
    DWORD done = 0;
    for (;;) {
        DWORD k = std::min(z.dwHist - z.dwOut, cbOut - done);
        std::memcpy(lpOut + done, z.lpHist + z.dwOut, k);
        z.dwOut += k;
        done += k;
        if (done == cbOut || z.fStopped) return done;
        if (z.dwHist + 65536 > LZW_HISTORYBLOCK - 16) {
            // Everything was handed out: the output starts again at its
            // beginning, and the strings it held are walked from now on.
            z.dwHist = z.dwOut = 0;
            z.dwGen++;
        }
        ExpandTIFFLZW(z, w, std::min(cbOut - done, LZW_HISTORY));
    }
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
