// WordPerfect bitmap filter: converts the first bitmap of a WordPerfect
// graphics file (version 1) into a BMP file.
//
// Depths 1, 2, 4 and 8 are converted, 2-bit pictures into 4-bit BMPs. A
// colour map record before the bitmap gives the palette, except for 1-bit
// pictures, which are black and white; without a map the built-in palettes
// apply and the pixels are stored inverted. The loader walks the records
// by their lengths, writes the BMP headers and palette and hands the coded
// rows to the decoder (wpbdecode.cpp).
#include <cstring>

#include "wpb.h"

WPBSTATE wpbState;

namespace {

constexpr DWORD WPB_MAXENTRIES = 256;

short ReadWPBColorMap(const WPBRECORD &rec)
{
    BMPSTATE &bs = bmpState;
    wpbState.fColorMap = true;
    if (rec.dwLength < 4) return 0;
    DWORD entries = (rec.dwLength - 4) / 3;
    if (entries > WPB_MAXENTRIES) entries = WPB_MAXENTRIES;
    if (entries == 0) return 0;
    BYTE rgb[3 * WPB_MAXENTRIES];
    // The start index and count words are skipped: entries go from 0 on.
    if (StmSeek(bs.fpIn, static_cast<long>(rec.dwData + 4), 0) != 0) return 7;
    if (StmRead(rgb, 3 * entries, 1, bs.fpIn) != 1) return 8;
    for (DWORD i = 0; i < entries; i++)
        bs.rgbPalette[i] = {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
    return 0;
}

// The palette of a picture without a colour map, or of a 1-bit one.
void SetWPBBuiltInPalette(WORD wDepth)
{
    BMPSTATE &bs = bmpState;
    switch (wDepth) {
    case 1:
        std::memcpy(bs.rgbPalette, DefaultPalette2, sizeof DefaultPalette2);
        break;
    case 2:
        std::memcpy(bs.rgbPalette, DefaultPalette16, sizeof DefaultPalette16);
        bs.rgbPalette[0] = {255, 255, 255, 0};
        bs.rgbPalette[1] = {0, 0, 255, 0};  // red
        bs.rgbPalette[2] = {255, 0, 0, 0};  // blue
        bs.rgbPalette[3] = {0, 0, 0, 0};
        break;
    case 4:
        std::memcpy(bs.rgbPalette, DefaultPalette16, sizeof DefaultPalette16);
        break;
    default:
        std::memcpy(bs.rgbPalette, DefaultPalette256, sizeof DefaultPalette256);
        break;
    }
}

short ParseWPBBitmapHeader(const WPBRECORD &rec)
{
    WPBSTATE &s = wpbState;
    BMPSTATE &bs = bmpState;
    DWORD head = rec.bType == WPB_BITMAP2 ? 20 : 10;
    if (rec.dwLength < head) return 350;
    BYTE b[20];
    if (StmSeek(bs.fpIn, static_cast<long>(rec.dwData), 0) != 0) return 7;
    if (StmRead(b, head, 1, bs.fpIn) != 1) return 8;
    const BYTE *p = b;
    if (rec.bType == WPB_BITMAP2) {
        s.wRotation = GetINTELWORD(p) & 0x7FFF;
        p += 10;  // rotation and four frame words
    }
    s.wWidth = GetINTELWORD(p);
    s.wHeight = GetINTELWORD(p + 2);
    s.wDepth = GetINTELWORD(p + 4);
    s.dwBitsStart = rec.dwData + head;
    s.dwBitsLength = rec.dwLength - head;
    if (s.wWidth == 0 || s.wHeight == 0) return 350;
    switch (s.wDepth) {
    case 1: case 4: case 8:
        s.wBits = s.wDepth;
        break;
    case 2:
        s.wBits = 4;
        break;
    default:
        return 350;
    }
    s.dwSrcRowBytes = (static_cast<DWORD>(s.wWidth) * s.wDepth + 7) / 8;
    if (!s.fColorMap || s.wDepth == 1) SetWPBBuiltInPalette(s.wDepth);

    BITMAPFILEHEADER &bf = bs.bmfh;
    BITMAPINFOHEADER &bi = bs.bmih;
    bf.bfType = 0x4D42;
    bi.biSize = BMP_INFOHEADER_SIZE;
    bi.biWidth = s.wWidth;
    bi.biHeight = s.wHeight;
    bi.biPlanes = 1;
    bi.biBitCount = s.wBits;
    bs.wPaletteSize = static_cast<WORD>(1u << s.wBits);
    if (!SetBMPSizes()) return 350;

    BYTE out[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 4 * WPB_MAXENTRIES];
    BYTE *q = PutBMPInfoHeader(&bi, PutBMPFileHeader(&bf, out));
    q = PutRGBQuads(bs.rgbPalette, q, bs.wPaletteSize);
    return StmWrite(out, static_cast<size_t>(q - out), 1, bs.fpOut) == 1 ? 0 : 13;
}

short ConvertWPBFile()
{
    WPBSTATE &s = wpbState;
    BMPSTATE &bs = bmpState;
    BYTE probe[32] = {};
    StmRead(probe, 1, sizeof probe, bs.fpIn);
    if (!IsWPGBitmapFile(bs.fpIn, probe)) return 350;
    BYTE start[WPB_START_SIZE];
    if (StmSeek(bs.fpIn, 0, 0) != 0) return 7;
    if (StmRead(s.header, sizeof s.header, 1, bs.fpIn) != 1 || StmRead(start, sizeof start, 1, bs.fpIn) != 1) return 8;
    long size = WPBFileSize(bs.fpIn);
    if (size < 0) return 7;

    DWORD at = WPB_FIRST_RECORD;
    WPBRECORD rec;
    while (ReadWPBRecord(bs.fpIn, at, static_cast<DWORD>(size), &rec)) {
        short rc = 0;
        if (rec.bType == WPB_BITMAP || rec.bType == WPB_BITMAP2) {
            if ((rc = ParseWPBBitmapHeader(rec)) != 0) return rc;
            return DecodeWPBBitmap();
        }
        if (rec.bType == WPB_COLORMAP && (rc = ReadWPBColorMap(rec)) != 0) return rc;
        at = rec.dwData + rec.dwLength;
    }
    return 350;
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADWPB(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&wpbState, 0, sizeof wpbState);
    std::memset(bmpState.rgbPalette, 0, sizeof bmpState.rgbPalette);
    wpbState.lpOption = lpOption;
    return ConvertInOutFiles(szInFile, szOutFile, lpOption, ConvertWPBFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsWPGBitmapFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADWPB(szInFile, szOutFile, lpOption);
}
