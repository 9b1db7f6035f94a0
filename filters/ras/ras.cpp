// Sun raster filter: converts Sun rasterfiles of depth 1, 8 and 24, raw or
// byte-encoded, into BMP files.
//
// 1-bit rasters are white on black-is-1 whatever their map; 8-bit rasters
// take their colour map (a grey ramp when they have none), and those whose
// map has exactly 16 entries become 4-bit BMPs; 24-bit rasters keep their
// pixels, red and blue swapped for the RGB type. The loader reads the
// header, writes the BMP headers and palette and hands over to the row
// converter (rasdecode.cpp).
#include <cstdint>
#include <cstring>

#include "ras.h"

RASSTATE rasState;
WORD wRasLastProgress;  // kept from one conversion to the next

namespace {

constexpr size_t RAS_PROBE_MIN = 20;      // fewer bytes than this are no Sun raster
constexpr DWORD RAS_MAP16_LENGTH = 48;    // a 16-entry map: the 4-bit case
constexpr DWORD RAS_MAXENTRIES = 256;     // entries a BMP palette holds

short ReadRASHeader()
{
    RASSTATE &s = rasState;
    BMPSTATE &bs = bmpState;
    BYTE buf[RAS_HEADER_SIZE] = {};
    size_t got = StmRead(buf, 1, sizeof buf, bs.fpIn);
    if (got == 0) return 8;
    if (got < RAS_PROBE_MIN || !IsSunRasterFile(bs.fpIn, buf)) return 35;
    if (StmSeek(bs.fpIn, 0, 0) != 0) return 7;
    if (StmRead(buf, sizeof buf, 1, bs.fpIn) != 1) return 8;
    DWORD *v = &s.header.ras_magic;
    for (size_t i = 0; i < 8; i++) v[i] = GetMOTORDWORD(buf + 4 * i);
    return 0;
}

// The depth of the BMP, the file's row size and where the rows start; 350
// for what is not converted.
short CheckRASHeader()
{
    RASSTATE &s = rasState;
    const RASHEADER &h = s.header;
    if (h.ras_width == 0 || h.ras_height == 0) return 350;
    if (h.ras_width > 0x7FFFFFFF || h.ras_height > 0x7FFFFFFF) return 350;
    switch (h.ras_type) {
    case RT_OLD: case RT_STANDARD: case RT_BYTE_ENCODED: case RT_FORMAT_RGB:
        break;
    default:
        return 350;
    }
    switch (h.ras_depth) {
    case 1: case 24:
        s.wDepth = static_cast<WORD>(h.ras_depth);
        break;
    case 8:
        s.wDepth = h.ras_maplength == RAS_MAP16_LENGTH ? 4 : 8;
        break;
    default:
        return 350;
    }
    uint64_t cbRow = (static_cast<uint64_t>(h.ras_width) * h.ras_depth + 15) / 16 * 2;
    if (cbRow > 0xFFFFFFFFu) return 350;
    s.dwInRowBytes = static_cast<DWORD>(cbRow);
    uint64_t start = RAS_HEADER_SIZE + static_cast<uint64_t>(h.ras_maplength);
    if (start > 0x7FFFFFFF) return 350;
    s.dwDataStart = static_cast<DWORD>(start);
    return 0;
}

// Reads the first `entries` values of each of the map's three parts (red,
// green, blue, map length / 3 values each) into the palette.
short ReadRASColorMap(DWORD entries)
{
    BMPSTATE &bs = bmpState;
    DWORD part = rasState.header.ras_maplength / 3;
    BYTE values[3][RAS_MAXENTRIES];
    for (DWORD k = 0; k < 3; k++) {
        if (StmSeek(bs.fpIn, static_cast<long>(RAS_HEADER_SIZE + k * part), 0) != 0) return 7;
        if (StmRead(values[k], entries, 1, bs.fpIn) != 1) return 8;
    }
    for (DWORD i = 0; i < entries; i++) {
        bs.rgbPalette[i].rgbRed = values[0][i];
        bs.rgbPalette[i].rgbGreen = values[1][i];
        bs.rgbPalette[i].rgbBlue = values[2][i];
        bs.rgbPalette[i].rgbReserved = 0;
    }
    return 0;
}

// The palette and the colours-used count of the BMP.
short MakeRASPalette()
{
    RASSTATE &s = rasState;
    BMPSTATE &bs = bmpState;
    BITMAPINFOHEADER &bi = bs.bmih;
    switch (s.wDepth) {
    case 1: {
        // White for 0, black for 1, whatever the map holds.
        static constexpr RGBQUAD mono[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
        std::memcpy(bs.rgbPalette, mono, sizeof mono);
        bs.wPaletteSize = 2;
        return 0;
    }
    case 4:
        bs.wPaletteSize = 16;
        return ReadRASColorMap(16);
    case 8: {
        DWORD entries = s.header.ras_maplength / 3;
        if (entries == 0) {
            // No map: the pixels are grey levels.
            for (DWORD i = 0; i < RAS_MAXENTRIES; i++)
                bs.rgbPalette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
            bs.wPaletteSize = RAS_MAXENTRIES;
            return 0;
        }
        if (entries > RAS_MAXENTRIES) entries = RAS_MAXENTRIES;
        bs.wPaletteSize = static_cast<WORD>(entries);
        if (entries < RAS_MAXENTRIES) bi.biClrUsed = entries;
        return ReadRASColorMap(entries);
    }
    default:
        bs.wPaletteSize = 0;
        return 0;
    }
}

short WriteRASHeaders()
{
    BMPSTATE &bs = bmpState;
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 4 * RAS_MAXENTRIES];
    BYTE *p = PutBMPInfoHeader(&bs.bmih, PutBMPFileHeader(&bs.bmfh, buf));
    p = PutRGBQuads(bs.rgbPalette, p, bs.wPaletteSize);
    size_t n = static_cast<size_t>(p - buf);
    return StmWrite(buf, n, 1, bs.fpOut) == 1 ? 0 : 13;
}

short ConvertRASFile()
{
    RASSTATE &s = rasState;
    BMPSTATE &bs = bmpState;
    short rc = ReadRASHeader();
    if (rc == 0) rc = CheckRASHeader();
    if (rc != 0) return rc;

    BITMAPFILEHEADER &bf = bs.bmfh;
    BITMAPINFOHEADER &bi = bs.bmih;
    bf.bfType = 0x4D42;
    bi.biSize = BMP_INFOHEADER_SIZE;
    bi.biWidth = static_cast<LONG>(s.header.ras_width);
    bi.biHeight = static_cast<LONG>(s.header.ras_height);
    bi.biPlanes = 1;
    bi.biBitCount = s.wDepth;
    if ((rc = MakeRASPalette()) != 0) return rc;
    if (!SetBMPSizes()) return 350;
    if ((rc = WriteRASHeaders()) != 0) return rc;
    return ConvertRASRows();
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADRAS(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&rasState, 0, sizeof rasState);
    rasState.lpOption = lpOption;
    return ConvertInOutFiles(szInFile, szOutFile, lpOption, ConvertRASFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsSunRasterFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADRAS(szInFile, szOutFile, lpOption);
}
