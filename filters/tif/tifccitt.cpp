// The Modified Huffman (Compressions 2 and 3) and Group 4 strips of the TIFF
// filter, on the row decoders of the CCITT core.
//
// Each strip is coded on its own: it starts at its first bit, Group 4 from an
// all-white reference line. The window holds the longest valid coded row, so
// a decoder never stands past what it holds; the bits it consumes are given
// back to the window after each row.
#include <utility>

#include "tif.h"

DWORD CCITTRowBound(DWORD dwWidth)
{
    // A Modified Huffman row takes at most 4.5 bits a pixel, a Group 4 row at
    // most 8 (with its make-up codes), plus EOL and fill.
    return dwWidth + 64;
}

namespace {

// Gives the window the bytes the state consumed and points the state at what
// the window holds afterwards.
short AdvanceCCITT(TIFFWINDOW &w, CCITTSTATE &s, DWORD cbBound)
{
    w.dwStart += s.dwBit >> 3;
    s.dwBit &= 7;
    short rc = FillTIFFWindow(w, cbBound);
    s.lpData = TIFFWindowData(w);
    s.cbData = TIFFWindowBytes(w);
    return rc;
}

}  // namespace

short DecodeMHStrip(TIFFWINDOW &w, DWORD dwRows, BYTE *lpRow, TIFFROWSINK lpfnSink)
{
    const TIFFIMAGE &img = tifState.img;
    CCITTSTATE s{};
    s.bFillOrder = img.FillOrder;
    s.wFlags = img.Compression == TIFF_COMP_CCITTRLE ? (CCITT_ENDATWIDTH | CCITT_BYTEALIGN) : CCITT_SKIPLEADINGEOL;
    DWORD bound = CCITTRowBound(img.ImageWidth);
    for (DWORD r = 0; r < dwRows; r++) {
        short rc = AdvanceCCITT(w, s, bound);
        if (rc != 0) return rc;
        if (s.dwBit >= s.cbData * 8) break;  // the strip holds no more rows
        CCITTROWEND end = DecodeMHRow(&s, lpRow, img.ImageWidth, bmpState.wStride);
        if (end == CCITT_ROW_DATA && s.dwCodes == 0) break;
        rc = lpfnSink(lpRow);
        if (rc != 0) return rc;
    }
    return 0;
}

short DecodeG4Strip(TIFFWINDOW &w, DWORD dwRows, BYTE *lpRow, TIFFROWSINK lpfnSink)
{
    const TIFFIMAGE &img = tifState.img;
    uint64_t cbList = static_cast<uint64_t>(CCITTListSize(img.ImageWidth)) * sizeof(DWORD);
    if (cbList > 0x7FFFFFFF) return 64;
    SupBlock ref(static_cast<DWORD>(cbList)), coding(static_cast<DWORD>(cbList));
    if (ref.get() == nullptr || coding.get() == nullptr) return 64;
    DWORD *lpRef = reinterpret_cast<DWORD *>(ref.get());
    DWORD *lpCoding = reinterpret_cast<DWORD *>(coding.get());
    StartG4Reference(lpRef, img.ImageWidth);
    CCITTSTATE s{};
    s.bFillOrder = img.FillOrder;
    DWORD bound = CCITTRowBound(img.ImageWidth);
    for (DWORD r = 0; r < dwRows; r++) {
        short rc = AdvanceCCITT(w, s, bound);
        if (rc != 0) return rc;
        rc = DecodeG4Row(&s, lpRow, img.ImageWidth, bmpState.wStride, lpRef, lpCoding);
        if (rc == 0) rc = lpfnSink(lpRow);
        if (rc != 0) return rc;
        std::swap(lpRef, lpCoding);
    }
    return 0;
}
