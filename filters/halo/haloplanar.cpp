// The second phase of the Dr. Halo filter: a planar file (PLANARHEADER and
// its planes) to a BMP file, through DOS handles.
//
// One plane is copied row by row, as many rows as the file holds. Two to
// four one-bit planes are merged row by row into packed 4-bit pixels. The
// BMP is written from its last row in the file (the top row) backwards.
#include <cstring>

#include "halo.h"

WORD wPlanarLastProgress1 = 0;
WORD wPlanarLastProgress4 = 0;

namespace {

struct PLANARINFO {
    WORD wWidth, wHeight, wLineBytes;
    BYTE bPlanes, bBits;
};

short WritePlanarBmpHeader(WORD wBitCount, WORD wEntries)
{
    BMPSTATE &bs = bmpState;
    BITMAPFILEHEADER &bf = bs.bmfh;
    BITMAPINFOHEADER &bi = bs.bmih;
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE];
    PutBMPInfoHeader(&bi, PutBMPFileHeader(&bf, buf));
    if (DOSWrite(bs.hOut, buf, BMP_FILEHEADER_SIZE) != static_cast<LONG>(BMP_FILEHEADER_SIZE)) return 13;
    if (DOSWrite(bs.hOut, buf + BMP_FILEHEADER_SIZE, BMP_INFOHEADER_SIZE) != static_cast<LONG>(BMP_INFOHEADER_SIZE))
        return 13;
    const RGBQUAD *lpPalette = wBitCount == 1 ? DefaultPalette2 : wBitCount == 4 ? DefaultPalette16 : DefaultPalette256;
    std::memcpy(bs.rgbPalette, lpPalette, sizeof(RGBQUAD) * wEntries);
    BYTE quads[256 * 4];
    PutRGBQuads(bs.rgbPalette, quads, wEntries);
    if (DOSWrite(bs.hOut, quads, 4u * wEntries) != static_cast<LONG>(4u * wEntries)) return 13;
    return 0;
}

// The output handle at the start of the last row in the file.
short SeekLastRow()
{
    BMPSTATE &bs = bmpState;
    if (DOSSeek(bs.hOut, static_cast<LONG>(bs.bmfh.bfSize), 0) < 0) return 21;
    if (DOSSeek(bs.hOut, -static_cast<LONG>(bs.wStride), 1) < 0) return 21;
    return 0;
}

// One plane of any depth: the rows follow the header; the file may end
// before the last row.
short ConvertOnePlane(const PLANARINFO &pi, FILTEROPTION *lpOption)
{
    BMPSTATE &bs = bmpState;
    SupBlock row(bs.wStride);
    if (row.get() == nullptr) return 64;
    short rc = SeekLastRow();
    if (rc != 0) return rc;
    for (DWORD y = 0; y < pi.wHeight; y++) {
        LONG got = DOSRead(bs.hIn, row.get(), pi.wLineBytes);
        if (got <= 0) break;
        // A short last line leaves no bytes of the line before it.
        std::memset(row.get() + got, 0, pi.wLineBytes - static_cast<DWORD>(got));
        if (DOSWrite(bs.hOut, row.get(), bs.wStride) != static_cast<LONG>(bs.wStride)) return 13;
        if (y + 1 < pi.wHeight && DOSSeek(bs.hOut, -2 * static_cast<LONG>(bs.wStride), 1) < 0) return 21;
        rc = ReportProgress(lpOption, &wPlanarLastProgress1, y, pi.wHeight);
        if (rc != 0) return rc;
    }
    return 0;
}

// Two to four one-bit planes: for each row the plane lines go into the
// quarters of a planar row (file plane k into quarter 2 - k, plane 3 into
// quarter 3), which PackFourPlanes turns into 4-bit pixels. A line that the
// file does not hold (the picture ended before its plane) reads as zeros.
short ConvertFourPlanes(const PLANARINFO &pi, FILTEROPTION *lpOption)
{
    BMPSTATE &bs = bmpState;
    DWORD cbQuarter = bs.wStride / 4;
    DWORD dwPlaneSize = static_cast<DWORD>(pi.wHeight) * pi.wLineBytes;
    SupBlock planes(bs.wStride), packed(bs.wStride);
    if (planes.get() == nullptr || packed.get() == nullptr) return 64;
    short rc = SeekLastRow();
    if (rc != 0) return rc;
    for (DWORD y = 0; y < pi.wHeight; y++) {
        for (DWORD k = 0; k < pi.bPlanes; k++) {
            BYTE *lpLine = planes.get() + (k < 3 ? 2 - k : 3) * cbQuarter;
            LONG lAt = static_cast<LONG>(PLANARHEADER_SIZE + k * dwPlaneSize + y * pi.wLineBytes);
            if (DOSSeek(bs.hIn, lAt, 0) < 0) return 21;
            LONG got = DOSRead(bs.hIn, lpLine, pi.wLineBytes);
            if (got < 0) got = 0;
            std::memset(lpLine + got, 0, pi.wLineBytes - static_cast<DWORD>(got));
        }
        PackFourPlanes(static_cast<WORD>(bs.wStride), packed.get(), planes.get());
        if (DOSWrite(bs.hOut, packed.get(), bs.wStride) != static_cast<LONG>(bs.wStride)) return 21;
        if (y + 1 < pi.wHeight && DOSSeek(bs.hOut, -2 * static_cast<LONG>(bs.wStride), 1) < 0) return 21;
        rc = ReportProgress(lpOption, &wPlanarLastProgress4, y, pi.wHeight);
        if (rc != 0) return rc;
    }
    return 0;
}

short ConvertPlanarFile(FILTEROPTION *lpOption)
{
    BMPSTATE &bs = bmpState;
    BYTE header[PLANARHEADER_SIZE];
    if (DOSRead(bs.hIn, header, sizeof header) != static_cast<LONG>(sizeof header)) return 8;
    PLANARINFO pi;
    pi.wWidth = GetINTELWORD(header + PLANAR_WIDTH);
    pi.wHeight = GetINTELWORD(header + PLANAR_HEIGHT);
    pi.wLineBytes = GetINTELWORD(header + PLANAR_LINEBYTES);
    pi.bPlanes = header[PLANAR_PLANES];
    pi.bBits = header[PLANAR_BITS];

    WORD wBitCount;
    if (pi.bPlanes == 1) {
        if (pi.bBits != 1 && pi.bBits != 4 && pi.bBits != 8) return 350;
        wBitCount = pi.bBits;
    } else if (pi.bPlanes >= 2 && pi.bPlanes <= 4) {
        if (pi.bBits != 1) return 350;
        wBitCount = 4;
    } else {
        return 350;
    }
    WORD wEntries = static_cast<WORD>(1u << wBitCount);
    if (pi.wWidth == 0 || pi.wHeight == 0) return 350;

    BITMAPFILEHEADER &bf = bs.bmfh;
    BITMAPINFOHEADER &bi = bs.bmih;
    std::memset(&bf, 0, sizeof bf);
    std::memset(&bi, 0, sizeof bi);
    bf.bfType = 0x4D42;
    bi.biSize = BMP_INFOHEADER_SIZE;
    bi.biWidth = pi.wWidth;
    bi.biHeight = pi.wHeight;
    bi.biPlanes = 1;
    bi.biBitCount = wBitCount;
    bi.biClrUsed = 0;
    bs.wPaletteSize = wEntries;
    // A BMP that its 32-bit fields cannot describe is refused before
    // anything is written.
    if (!SetBMPSizes()) return 350;
    // A plane line must fit its place in the row buffer: the whole row for
    // one plane, a quarter of it for several.
    DWORD cbLineRoom = pi.bPlanes == 1 ? bs.wStride : bs.wStride / 4;
    if (pi.wLineBytes > cbLineRoom) return 350;
    short rc = WritePlanarBmpHeader(wBitCount, wEntries);
    if (rc != 0) return rc;
    return pi.bPlanes == 1 ? ConvertOnePlane(pi, lpOption) : ConvertFourPlanes(pi, lpOption);
}

}  // namespace

short ConvertPlanarFileToDIB(LPSTR szPlanarFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    short rc = OpenInOutHandles(szPlanarFile, szOutFile);
    if (rc != 0) return rc;
    rc = ConvertPlanarFile(lpOption);
    short rcClose = CloseInOutHandles();
    if (rc != 0) return rc;
    if (rcClose != 0) return 13;
    ReportProgressEnd(lpOption);
    return 0;
}
