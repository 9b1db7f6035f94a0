// StoryBoard filter: converts StoryBoard screen pictures into BMP files.
//
// Modes 1, 3 and 7 (four bit planes) and 8 (two planes) become 4-bit BMPs
// with fixed palettes; modes 10 (a byte a pixel) and 11 (640 x 480, rows
// with copies from the row above) become 8-bit BMPs with the file's
// palette. The coded data run from the end of the skipped block to the end
// of the file. The loader reads the header and palette, writes the BMP
// headers and palette and hands over to the decoder of the mode
// (stordecode.cpp). No final progress call is made.
#include <cstring>

#include "stor.h"

STORYSTATE storyState;
WORD wStoryLastProgress;  // kept from one conversion to the next

namespace {

constexpr size_t STORY_PROBE_MIN = 20;

#define ST_RGB(r, g, b) RGBQUAD{b, g, r, 0}
constexpr RGBQUAD StoryTable1[16] = {
    ST_RGB(255, 255, 255), ST_RGB(0, 255, 255), ST_RGB(255, 0, 255), ST_RGB(0, 0, 0),
    ST_RGB(0, 255, 0),     ST_RGB(0, 127, 0),   ST_RGB(255, 0, 0),   ST_RGB(127, 0, 0),
    ST_RGB(0, 127, 127),   ST_RGB(0, 0, 127),   ST_RGB(127, 127, 127), RGBQUAD{192, 192, 192, 0xC0},
    ST_RGB(255, 0, 255),   ST_RGB(127, 0, 127), ST_RGB(255, 255, 0), ST_RGB(127, 127, 0),
};
constexpr RGBQUAD StoryTable2[16] = {
    ST_RGB(252, 252, 252), ST_RGB(255, 255, 0), ST_RGB(255, 0, 255), ST_RGB(0, 255, 255),
    ST_RGB(127, 0, 0),     ST_RGB(0, 127, 0),   ST_RGB(127, 127, 127), ST_RGB(0, 0, 255),
    ST_RGB(0, 0, 127),     ST_RGB(255, 255, 255), ST_RGB(0, 255, 0), ST_RGB(255, 0, 0),
    ST_RGB(0, 127, 127),   ST_RGB(127, 0, 127), ST_RGB(127, 127, 0), ST_RGB(0, 0, 0),
};
constexpr RGBQUAD StoryTable3[16] = {
    ST_RGB(255, 255, 255), ST_RGB(255, 255, 0), ST_RGB(128, 0, 0),   ST_RGB(0, 127, 0),
    ST_RGB(255, 0, 255),   ST_RGB(0, 255, 255), ST_RGB(128, 128, 128), ST_RGB(0, 0, 255),
    ST_RGB(0, 0, 128),     ST_RGB(192, 192, 192), ST_RGB(0, 128, 128), ST_RGB(128, 0, 128),
    ST_RGB(0, 255, 0),     ST_RGB(255, 0, 0),   ST_RGB(128, 128, 0), ST_RGB(0, 0, 0),
};
#undef ST_RGB

short ReadStoryHeader()
{
    STORYSTATE &s = storyState;
    BMPSTATE &bs = bmpState;
    BYTE probe[32];
    size_t got = StmRead(probe, 1, sizeof probe, bs.fpIn);
    if (got == 0) return 16;
    if (got < STORY_PROBE_MIN || !IsStoryBoardFile(bs.fpIn, probe)) return 350;
    if (StmSeek(bs.fpIn, 0, 0) != 0) return 7;
    if (StmRead(s.header, sizeof s.header, 1, bs.fpIn) != 1) return 8;
    s.wKind = GetINTELWORD(s.header + 1);
    s.wMode = GetINTELWORD(s.header + 3);
    s.wWidth = GetINTELWORD(s.header + 5);
    s.wHeight = GetINTELWORD(s.header + 7);
    if (s.wKind != STORY_NO_PALETTE && StmRead(s.palette, sizeof s.palette, 1, bs.fpIn) != 1) return 8;
    // The block before the coded data is skipped; the data run to the end
    // of the file.
    DWORD skip = s.wKind == STORY_SHORT_SKIP ? STORY_SKIP_SHORT : STORY_SKIP_LONG;
    if (StmSeek(bs.fpIn, static_cast<long>(skip), 1) != 0) return 7;
    return 0;
}

short WriteStoryHeaders()
{
    STORYSTATE &s = storyState;
    BMPSTATE &bs = bmpState;
    const RGBQUAD *table = nullptr;
    bool query = s.header[13] == '?';
    switch (s.wMode) {
    case 1: table = query ? StoryTable2 : DefaultPalette16; s.wPlanes = 4; break;
    case 3: table = query ? StoryTable3 : DefaultPalette16; s.wPlanes = 4; break;
    case 7: table = StoryTable3; s.wPlanes = 4; break;
    case 8: table = StoryTable1; s.wPlanes = 2; break;
    case 10: case 11: break;
    default: return 350;
    }
    if (s.wWidth == 0 || s.wHeight == 0) return 350;
    // Mode 11 decodes 640 x 480 pixels: other sizes are not converted.
    if (s.wMode == 11 && (s.wWidth != STORY_MODE11_WIDTH || s.wHeight != STORY_MODE11_HEIGHT)) return 350;
    if (table != nullptr) {
        std::memcpy(bs.rgbPalette, table, 16 * sizeof(RGBQUAD));
        bs.wPaletteSize = 16;
    } else {
        for (int i = 0; i < 256; i++)
            bs.rgbPalette[i] = {static_cast<BYTE>(4 * s.palette[512 + i] + 3), static_cast<BYTE>(4 * s.palette[256 + i] + 3),
                                static_cast<BYTE>(4 * s.palette[i] + 3), 0};
        bs.wPaletteSize = 256;
    }
    BITMAPFILEHEADER &bf = bs.bmfh;
    BITMAPINFOHEADER &bi = bs.bmih;
    bf.bfType = 0x4D42;
    bi.biSize = BMP_INFOHEADER_SIZE;
    bi.biWidth = s.wWidth;
    bi.biHeight = s.wHeight;
    bi.biPlanes = 1;
    bi.biBitCount = table != nullptr ? 4 : 8;
    if (!SetBMPSizes()) return 350;
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 4 * 256];
    BYTE *p = PutBMPInfoHeader(&bi, PutBMPFileHeader(&bf, buf));
    p = PutRGBQuads(bs.rgbPalette, p, bs.wPaletteSize);
    return StmWrite(buf, static_cast<size_t>(p - buf), 1, bs.fpOut) == 1 ? 0 : 13;
}

short ConvertStoryFile()
{
    short rc = ReadStoryHeader();
    if (rc == 0) rc = WriteStoryHeaders();
    if (rc != 0) return rc;
    switch (storyState.wMode) {
    case 10: return DecodeStoryMode10();
    case 11: return DecodeStoryMode11();
    default: return DecodeStoryPlanes();
    }
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADSTORY(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&storyState, 0, sizeof storyState);
    storyState.lpOption = lpOption;
    // The conversion reports no end of its own: no option record for it.
    return ConvertInOutFiles(szInFile, szOutFile, nullptr, ConvertStoryFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsStoryBoardFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADSTORY(szInFile, szOutFile, lpOption);
}
