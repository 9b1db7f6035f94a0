// GX2 and GX1 filters: convert GX2 and GX1 pictures (run-length coded rows,
// each after the first stored as a difference against the row before,
// chunky or in bit planes) into BMP files.
//
// GX2 pictures hold 1, 2, 4 or 8 bits a pixel, or 2 or 4 bit planes, with
// their palette in the header; 2-bit pictures become 4-bit BMPs. The GX1
// modes converted are 14 (640 x 480 in four planes, the filters' own 16
// colours) and 15 (320 x 200 of 256 colours, the palette at the start of
// the coded data). The loaders read the header, write the BMP headers and
// palette and hand over to the row decoder (gxdecode.cpp). Both work on
// DOS handles.
#include <cstring>

#include "gx.h"

GXSTATE gxState;
WORD wGXLastDecodeProgress;  // kept from one conversion to the next
WORD wGXLastWriteProgress;   // likewise

namespace {

constexpr DWORD GX_WINDOW = 32768;
constexpr size_t GX_PROBE_MIN = 20;

// Fills the BMP headers from width, height and bit count and writes them:
// 0, 350 for a BMP too large, or 13.
short WriteGXHeaders(WORD wBitCount)
{
    GXSTATE &s = gxState;
    BMPSTATE &bs = bmpState;
    BITMAPFILEHEADER &bf = bs.bmfh;
    BITMAPINFOHEADER &bi = bs.bmih;
    bf.bfType = 0x4D42;
    bi.biSize = BMP_INFOHEADER_SIZE;
    bi.biWidth = s.wWidth;
    bi.biHeight = s.wHeight;
    bi.biPlanes = 1;
    bi.biBitCount = wBitCount;
    bs.wPaletteSize = s.wColours;
    if (!SetBMPSizes()) return 350;
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE];
    PutBMPInfoHeader(&bi, PutBMPFileHeader(&bf, buf));
    return HugeHandleWrite(bs.hOut, buf, sizeof buf) == sizeof buf ? 0 : 13;
}

short WriteGXPalette()
{
    BMPSTATE &bs = bmpState;
    BYTE quads[4 * 256];
    PutRGBQuads(bs.rgbPalette, quads, bs.wPaletteSize);
    DWORD n = 4u * bs.wPaletteSize;
    return HugeHandleWrite(bs.hOut, quads, n) == n ? 0 : 13;
}

// The bit count of the BMP for a picture of 2^bits colours.
WORD GXBitCount(WORD wColours) { return wColours == 2 ? 1 : wColours == 256 ? 8 : 4; }

#ifndef QVX_GX1

short LoadGX2File()
{
    GXSTATE &s = gxState;
    BMPSTATE &bs = bmpState;
    BYTE h[GX2_HEADER_SIZE];
    if (ReadGXBytes(h, sizeof h) != sizeof h) return 8;
    if (!IsGX2File(nullptr, h) || h[3] != 1) return 350;
    WORD wHeaderLength = GetINTELWORD(h + 4);
    s.wBits = h[6];
    s.wWidth = GetINTELWORD(h + 7);
    s.wHeight = GetINTELWORD(h + 9);
    BYTE b[2];
    if (wHeaderLength > GX2_HEADER_SIZE) {
        // The extension's first byte is its length, itself included.
        if (ReadGXBytes(b, 1) != 1) return 8;
        auto n = static_cast<signed char>(b[0]);
        if (n <= 0) return 350;
        BYTE skip[127];
        if (ReadGXBytes(skip, static_cast<DWORD>(n - 1)) != static_cast<DWORD>(n - 1)) return 350;
    }
    if (ReadGXBytes(b, 2) != 2) return 8;
    s.bKind = b[0];
    BYTE bBlocks = b[1];
    BYTE kind = s.bKind & 0x0F;
    bool planar = (s.bKind & GX_KIND_PLANAR) != 0;
    if (kind > GX_KIND_PICTURE) return 350;
    // Pictures of 1, 2, 4 or 8 bits a pixel, or of 2 or 4 planes.
    bool known = planar ? s.wBits == 2 || s.wBits == 4 : s.wBits == 1 || s.wBits == 2 || s.wBits == 4 || s.wBits == 8;
    if (!known || s.wWidth == 0 || s.wHeight == 0) return 350;
    WORD colours = static_cast<WORD>(1u << s.wBits);
    s.wColours = colours == 4 ? 16 : colours;
    WORD bitCount = GXBitCount(s.wColours);
    s.dwRowBytes = (static_cast<DWORD>(s.wWidth) * bitCount + 7) / 8;
    s.dwCodedBytes = planar ? s.wWidth / 8u : s.wBits == 2 ? s.dwRowBytes / 2 : s.dwRowBytes;
    s.wPasses = planar ? s.wBits : 1;

    short rc = WriteGXHeaders(bitCount);
    if (rc != 0) return rc;
    if (kind == 0) return 350;
    BYTE rgb[3 * 256];
    if (ReadGXBytes(rgb, 3u * colours) != 3u * colours) return 8;
    std::memset(bs.rgbPalette, 0, sizeof bs.rgbPalette);
    for (WORD i = 0; i < colours; i++) bs.rgbPalette[i] = {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
    if ((rc = WriteGXPalette()) != 0) return rc;
    if (kind != GX_KIND_PICTURE) return 350;
    // Block lists are not converted.
    if (bBlocks != 0) return 350;

    // The decoding takes the lower half of the progress range, the writing
    // of planar rows the upper half; start stays at the midpoint.
    FILTEROPTION *lpOption = s.lpOption;
    if (lpOption != nullptr) {
        s.wEndKept = lpOption->end;
        lpOption->end = static_cast<WORD>(static_cast<WORD>(lpOption->start + lpOption->end) / 2);
    }
    rc = DecodeGXImage();
    // Planar pictures moved to the upper half for their writing.
    if (rc == 0 && lpOption != nullptr && !(s.bKind & GX_KIND_PLANAR)) {
        lpOption->start = lpOption->end;
        lpOption->end = s.wEndKept;
    }
    return rc;
}

#else

#define GX_RGB(r, g, b) RGBQUAD{b, g, r, 0}
// The 4- and 16-colour palette of these filters.
constexpr RGBQUAD GXPalette16[16] = {
    GX_RGB(0, 0, 0),       GX_RGB(0, 0, 128),     GX_RGB(0, 128, 0),     GX_RGB(0, 128, 128),
    GX_RGB(128, 0, 0),     GX_RGB(128, 0, 128),   GX_RGB(128, 128, 0),   GX_RGB(128, 128, 128),
    GX_RGB(192, 192, 192), GX_RGB(0, 0, 255),     GX_RGB(0, 255, 0),     GX_RGB(0, 255, 255),
    GX_RGB(255, 0, 0),     GX_RGB(255, 0, 255),   GX_RGB(255, 255, 0),   GX_RGB(255, 255, 255),
};
#undef GX_RGB

short LoadGX1File()
{
    GXSTATE &s = gxState;
    BMPSTATE &bs = bmpState;
    BYTE h[GX1_HEADER_SIZE];
    if (ReadGXBytes(h, sizeof h) != sizeof h) return 8;
    if (!IsGX1File(nullptr, h)) return 350;
    s.bMode = h[1];
    s.bKind = GX_KIND_PICTURE;
    if (s.bMode == 14) {
        s.bKind |= GX_KIND_PLANAR;
        s.wWidth = 640, s.wHeight = 480, s.wBits = 4, s.wColours = 16;
        s.dwCodedBytes = 640 / 8;
        s.dwRowBytes = 320;
        s.wPasses = 4;
        s.fPlanesApart = true;
    } else {
        s.wWidth = 320, s.wHeight = 200, s.wBits = 8, s.wColours = 256;
        s.dwCodedBytes = s.dwRowBytes = 320;
        s.wPasses = 1;
    }
    short rc = WriteGXHeaders(GXBitCount(s.wColours));
    if (rc != 0) return rc;
    if (s.bMode == 14) {
        // 16 bytes ahead of the rows are skipped.
        BYTE skip[16];
        ExpandGXBytes(skip, sizeof skip);
        std::memcpy(bs.rgbPalette, GXPalette16, sizeof GXPalette16);
    } else {
        // 256 entries of 6-bit red, green, blue ahead of the rows.
        BYTE rgb[3 * 256];
        ExpandGXBytes(rgb, sizeof rgb);
        for (int i = 0; i < 256; i++)
            bs.rgbPalette[i] = {static_cast<BYTE>(rgb[3 * i + 2] * 4), static_cast<BYTE>(rgb[3 * i + 1] * 4),
                                static_cast<BYTE>(rgb[3 * i] * 4), 0};
    }
    if ((rc = WriteGXPalette()) != 0) return rc;
    return DecodeGXImage();
}

#endif

short ConvertGXFile()
{
    GXSTATE &s = gxState;
    BMPSTATE &bs = bmpState;
    SupBlock window(GX_WINDOW);
    if (window.get() == nullptr) return 64;
    BYTE probe[32];
    LONG got = DOSRead(bs.hIn, probe, sizeof probe);
    if (got <= 0) return 16;
#ifdef QVX_GX1
    if (static_cast<size_t>(got) < GX_PROBE_MIN || !IsGX1File(nullptr, probe)) return 350;
#else
    if (static_cast<size_t>(got) < GX_PROBE_MIN || !IsGX2File(nullptr, probe)) return 350;
#endif
    if (DOSSeek(bs.hIn, 0, 0) != 0) return 7;
    s.in.lpWindow = window.get();
#ifdef QVX_GX1
    return LoadGX1File();
#else
    return LoadGX2File();
#endif
}

short LoadGX(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&gxState, 0, sizeof gxState);
    gxState.lpOption = lpOption;
    BMPSTATE &bs = bmpState;
    std::memset(&bs.bmfh, 0, sizeof bs.bmfh);
    std::memset(&bs.bmih, 0, sizeof bs.bmih);
    short rc = CheckInOutNames(szInFile, szOutFile);
    if (rc == 0) rc = OpenInOutHandles(szInFile, szOutFile);
    if (rc != 0) return rc;
    rc = ConvertGXFile();
    gxState.in = {};
    short rcClose = CloseInOutHandles();
    if (rc != 0) return rc;
    if (rcClose != 0) return 13;
    ReportProgressEnd(lpOption);
    return 0;
}

}  // namespace

DWORD ReadGXBytes(BYTE *lpDst, DWORD n)
{
    GXREADER &r = gxState.in;
    DWORD done = 0;
    while (done < n) {
        if (r.iWindow == r.cbWindow) {
            if (r.fEnd) break;
            r.cbWindow = HugeHandleRead(bmpState.hIn, r.lpWindow, GX_WINDOW);
            r.iWindow = 0;
            if (r.cbWindow == 0) {
                r.fEnd = true;
                break;
            }
        }
        DWORD k = r.cbWindow - r.iWindow < n - done ? r.cbWindow - r.iWindow : n - done;
        std::memcpy(lpDst + done, r.lpWindow + r.iWindow, k);
        r.iWindow += k;
        done += k;
    }
    return done;
}

#ifdef QVX_GX1
extern "C" QVXEXPORT short QVXLOADGX1(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return LoadGX(szInFile, szOutFile, lpOption);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsGX1File); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADGX1(szInFile, szOutFile, lpOption);
}
#else
extern "C" QVXEXPORT short QVXLOADGX2(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return LoadGX(szInFile, szOutFile, lpOption);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsGX2File); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADGX2(szInFile, szOutFile, lpOption);
}
#endif
