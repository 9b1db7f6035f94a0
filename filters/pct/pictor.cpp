// PICTOR filter: converts a PICTOR (PC-Paint) image into a BMP file.
//
// The loader reads the header, takes the size and colour count from the
// video-mode letter (the header's width and height take precedence), sets
// the BMP bit count and the palette (built in, or the file's VGA palette),
// writes the BMP headers and palette, and hands the blocks to the packed or
// the planar pixel path (pictordecode.cpp).
#include <cstring>

#include "pictor.h"

PCTSTATE pctState;

namespace {

// One conversion at a time: a host that re-enters the library from its
// progress callback is refused.
bool fPictorBusy = false;

class BUSYFLAG {
public:
    BUSYFLAG() { fPictorBusy = true; }
    ~BUSYFLAG() { fPictorBusy = false; }
    BUSYFLAG(const BUSYFLAG &) = delete;
    BUSYFLAG &operator=(const BUSYFLAG &) = delete;
};

// ---------------------------------------------------------------- video modes

struct PCTMODE {
    WORD wWidth;
    WORD wHeight;
    WORD wColours;
};

// Indexed by the mode letter - 'A'.
constexpr PCTMODE PictorModes[] = {
    {320, 200, 4},    // A
    {320, 200, 16},   // B
    {640, 200, 2},    // C
    {640, 200, 16},   // D
    {640, 350, 2},    // E
    {640, 350, 4},    // F
    {640, 350, 16},   // G
    {720, 348, 2},    // H
    {320, 200, 16},   // I
    {320, 200, 16},   // J
    {640, 400, 2},    // K
    {320, 200, 256},  // L
    {640, 480, 16},   // M
    {720, 348, 16},   // N
    {640, 480, 2},    // O
    {800, 600, 2},    // P
    {800, 600, 16},   // Q
};
constexpr BYTE PCT_FIRSTMODE = 'A';
constexpr BYTE PCT_LASTMODE = 'Q';
static_assert(sizeof PictorModes / sizeof PictorModes[0] == PCT_LASTMODE - PCT_FIRSTMODE + 1);

// The four colours of the 4-colour modes (blue, green, red, 0); the other
// entries of the palette keep what they held.
constexpr RGBQUAD Pictor4Colours[4] = {{0, 0, 0, 0}, {255, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};

// Bit count, built-in palette and pixel path of the mode's colour count.
void SetPictorColours(const PCTMODE &m)
{
    BMPSTATE &bs = bmpState;
    pctState.wColours = m.wColours;
    switch (m.wColours) {
    case 2:
        bs.bmih.biBitCount = 1;
        std::memcpy(bs.rgbPalette, DefaultPalette2, sizeof DefaultPalette2);
        break;
    case 4:
        bs.bmih.biBitCount = 4;
        std::memcpy(bs.rgbPalette, Pictor4Colours, sizeof Pictor4Colours);
        // Mode F stores its pixels as bit planes.
        pctState.fPlanar = pctState.bMode == 'F';
        break;
    case 16:
        bs.bmih.biBitCount = 4;
        std::memcpy(bs.rgbPalette, DefaultPalette16, sizeof DefaultPalette16);
        pctState.fPlanar = true;
        break;
    default:
        bs.bmih.biBitCount = 8;
        std::memcpy(bs.rgbPalette, DefaultPalette256, sizeof DefaultPalette256);
        break;
    }
}

// ---------------------------------------------------------------- palette

// Reads the palette data behind the header. A VGA palette (type 4) gives
// all 256 entries, each 6-bit level shifted left by 2; other types keep the
// built-in palette.
short ReadPictorPalette()
{
    WORD cbPalette = PctHeaderWord(PCT_PALSIZE);
    if (cbPalette == 0) return 0;
    SupBlock block(static_cast<DWORD>(cbPalette) + 1);
    if (block.get() == nullptr) return 64;
    if (StmRead(block.get(), 1, cbPalette, bmpState.fpIn) != cbPalette) return 311;
    if (PctHeaderWord(PCT_PALTYPE) != PCT_PALTYPE_VGA) return 0;
    if (cbPalette < PCT_VGAPALETTE_SIZE) return 311;
    const BYTE *p = block.get();
    for (int i = 0; i < 256; i++, p += 3) {
        RGBQUAD &q = bmpState.rgbPalette[i];
        q.rgbRed = static_cast<BYTE>(p[0] << 2);
        q.rgbGreen = static_cast<BYTE>(p[1] << 2);
        q.rgbBlue = static_cast<BYTE>(p[2] << 2);
        q.rgbReserved = 0;
    }
    return 0;
}

// ---------------------------------------------------------------- conversion

// Bytes of one row as the packed path finds it in the file: whole bytes of
// 1, 2 or 8 bits a pixel.
DWORD PictorInRowBytes(DWORD dwWidth, WORD wColours)
{
    switch (wColours) {
    case 2: return (dwWidth + 7) / 8;
    case 4: return (dwWidth * 2 + 7) / 8;
    default: return dwWidth;
    }
}

// The conversion between the opened files.
short ConvertPictorFile()
{
    BMPSTATE &bs = bmpState;
    BYTE first[32] = {};
    size_t got = StmRead(first, 1, sizeof first, bs.fpIn);
    if (got == 0) return 16;
    if (got < 20) return 350;
    if (!IsPICTORFile(bs.fpIn, first)) return 350;

    if (StmSeek(bs.fpIn, 0, 0) != 0) return 8;
    if (StmRead(pctState.header, 1, PCT_HEADER_SIZE, bs.fpIn) != PCT_HEADER_SIZE) return 8;
    pctState.bMode = pctState.header[PCT_VIDEOMODE];
    if (PctHeaderWord(PCT_MAGIC) != PCT_MAGICVALUE) return 350;
    if (pctState.bMode < PCT_FIRSTMODE || pctState.bMode > PCT_LASTMODE) return 350;

    const PCTMODE &m = PictorModes[pctState.bMode - PCT_FIRSTMODE];
    SetPictorColours(m);
    short rc = ReadPictorPalette();
    if (rc != 0) return rc;

    // The header's size replaces the mode's.
    bs.bmih.biWidth = PctHeaderWord(PCT_WIDTH);
    bs.bmih.biHeight = PctHeaderWord(PCT_HEIGHT);
    pctState.dwInRowBytes = PictorInRowBytes(static_cast<DWORD>(bs.bmih.biWidth), pctState.wColours);
    if (WriteBMPHeader() != 0) return 13;

    BYTE count[2];
    if (StmRead(count, 1, sizeof count, bs.fpIn) != sizeof count) return 8;
    WORD nBlocks = GetINTELWORD(count);
    // No blocks: the BMP holds its headers and palette only.
    if (nBlocks == 0) return 0;
    return pctState.fPlanar ? DecodePictorPlanar(nBlocks) : DecodePictorBlocks(nBlocks);
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADPICTOR(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    if (fPictorBusy) return 620;
    BUSYFLAG busy;
    std::memset(&pctState, 0, sizeof pctState);
    pctState.lpOption = lpOption;
    // The BMP headers are cleared, the palette is not: the entries a
    // 4-colour mode does not set keep what they held.
    return ConvertInOutFiles(szInFile, szOutFile, lpOption, ConvertPictorFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsPICTORFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADPICTOR(szInFile, szOutFile, lpOption);
}
