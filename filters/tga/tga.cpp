// Targa filter: converts a Truevision Targa image into a BMP file.
//
// The loader reads the 18-byte header, lets the handler of the image type
// choose the BMP bit count and the colour-map length, checks that the pixel
// depth belongs to the type and that the BMP can hold the image, writes the
// BMP headers and palette, and hands the rows to the converter of the
// type and depth (tgadecode.cpp).
#include <cstring>

#include "tga.h"

TGASTATE tgaState;

namespace {

// ---------------------------------------------------------------- image-type table

// Colour-map entries to use: only a file that says it has a colour map has
// one; a colour-map length without the colour-map type describes nothing in
// the file.
WORD MapLengthIfPresent() { return TgaHeaderByte(TGA_CMAPTYPE) != 0 ? TgaHeaderWord(TGA_CMAPLENGTH) : 0; }

void SetTGATypeMapped()
{
    bmpState.bmih.biBitCount = 8;
    tgaState.wTGAMapLength = MapLengthIfPresent();
}

void SetTGATypeTrueColour()
{
    bmpState.bmih.biBitCount = 24;
    tgaState.wTGAMapLength = MapLengthIfPresent();
}

void SetTGATypeGrey()
{
    // One-bit grey images stay one bit deep; the others are 8-bit grey.
    bmpState.bmih.biBitCount = TgaHeaderByte(TGA_DEPTH) == 1 ? 1 : 8;
    tgaState.wTGAMapLength = MapLengthIfPresent();
}

void SetTGAType32()
{
    bmpState.bmih.biBitCount = 24;
    tgaState.wTGAMapLength = TgaHeaderWord(TGA_CMAPLENGTH);
}

void SetTGAType33()
{
    bmpState.bmih.biBitCount = 8;
    tgaState.wTGAMapLength = TgaHeaderWord(TGA_CMAPLENGTH);
}

using TGATYPEPROC = void (*)();

// Indexed by the image type; a null entry leaves the bit count unset.
constexpr TGATYPEPROC TGATypeTable[TGA_IMAGETYPES] = {
    nullptr,      SetTGATypeMapped, SetTGATypeTrueColour, SetTGATypeGrey, nullptr, nullptr, nullptr, nullptr,
    nullptr,      SetTGATypeMapped, SetTGATypeTrueColour, SetTGATypeGrey, nullptr, nullptr, nullptr, nullptr,
    nullptr,      nullptr,          nullptr,              nullptr,        nullptr, nullptr, nullptr, nullptr,
    nullptr,      nullptr,          nullptr,              nullptr,        nullptr, nullptr, nullptr, nullptr,
    SetTGAType32, SetTGAType33,
};

// ---------------------------------------------------------------- type and depth

// The pixel depths each image type is read with. A depth that does not
// belong to its type would make the rows larger than the buffers and the
// BMP header chosen for the type.
short Runs8FromHeader() { return DecodeTGARuns8(TgaHeaderByte(TGA_DEPTH)); }
short Runs24FromHeader() { return DecodeTGARuns24(TgaHeaderByte(TGA_DEPTH)); }

struct TGAFORMAT {
    BYTE bImageType;
    BYTE bDepth;
    short (*lpfnConvert)(void);
};

constexpr TGAFORMAT TGAFormats[] = {
    {1, 8, ConvertTGARows8},
    {2, 15, ConvertTGARows16},
    {2, 16, ConvertTGARows16},
    {2, 24, ConvertTGARows24},
    {2, 32, ConvertTGARows32},
    {3, 1, ConvertTGARows1},
    {3, 8, ConvertTGARows8},
    {3, 16, ConvertTGARowsGreyAlpha},
    {9, 8, Runs8FromHeader},
    {10, 15, Runs24FromHeader},
    {10, 16, Runs24FromHeader},
    {10, 24, Runs24FromHeader},
    {10, 32, Runs24FromHeader},
    {11, 8, Runs8FromHeader},
    {11, 16, Runs8FromHeader},
};

const TGAFORMAT *FindTGAFormat(BYTE bImageType, BYTE bDepth)
{
    for (const TGAFORMAT &f : TGAFormats)
        if (f.bImageType == bImageType && f.bDepth == bDepth) return &f;
    return nullptr;
}

// ---------------------------------------------------------------- BMP header and palette

// Bytes of one colour-map entry of the given size in bits, or 0 for a size
// whose colours are not read.
DWORD MapEntryBytes(BYTE bEntrySize)
{
    switch (bEntrySize) {
    case 15: case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

// Reads the first nEntries entries of the file's colour map into the
// palette; entries the file does not hold stay 0.
short ReadTGAColourMap(RGBQUAD *lpPalette, WORD nEntries)
{
    BYTE bEntrySize = TgaHeaderByte(TGA_CMAPENTRYSIZE);
    DWORD cbEntry = MapEntryBytes(bEntrySize);
    if (cbEntry == 0) {
        // Entries of other sizes take the built-in colours.
        std::memcpy(lpPalette, DefaultPalette256, sizeof(RGBQUAD) * nEntries);
        return 0;
    }
    BYTE map[256 * 4] = {};
    if (StmSeek(bmpState.fpIn, TGA_HEADER_SIZE + TgaHeaderByte(TGA_IDLENGTH), 0) != 0) return 21;
    StmRead(map, 1, cbEntry * nEntries, bmpState.fpIn);
    for (WORD i = 0; i < nEntries; i++) {
        const BYTE *p = map + cbEntry * i;
        RGBQUAD &q = lpPalette[i];
        if (cbEntry == 2) {
            WORD w = GetINTELWORD(p);
            q.rgbBlue = static_cast<BYTE>((w & 31) * 8);
            q.rgbGreen = static_cast<BYTE>(((w >> 5) & 31) * 8);
            q.rgbRed = static_cast<BYTE>(((w >> 10) & 31) * 8);
        } else {
            // Blue, green, red; a fourth byte (alpha) is dropped.
            q.rgbBlue = p[0];
            q.rgbGreen = p[1];
            q.rgbRed = p[2];
        }
        q.rgbReserved = 0;
    }
    return 0;
}

}  // namespace

// Fills the BMP headers for the header's image and writes them with the
// palette to the output.
short WriteTGABmpHeader(void)
{
    BMPSTATE &bs = bmpState;
    BITMAPINFOHEADER &bi = bs.bmih;
    BITMAPFILEHEADER &bf = bs.bmfh;
    bi.biSize = 40;
    bi.biPlanes = 1;
    bi.biCompression = 0;
    bi.biXPelsPerMeter = bi.biYPelsPerMeter = 0;
    bi.biClrUsed = bi.biClrImportant = 0;
    bi.biWidth = TgaHeaderWord(TGA_WIDTH);
    bi.biHeight = TgaHeaderWord(TGA_HEIGHT);
    bf.bfType = 0x4D42;
    bf.bfReserved1 = bf.bfReserved2 = 0;

    switch (bi.biBitCount) {
    case 24: bs.wPaletteSize = 0; break;
    case 1: bs.wPaletteSize = 2; break;
    case 4: bs.wPaletteSize = 16; break;
    case 8: bs.wPaletteSize = 256; break;
    default: return 350;
    }

    // A BMP that its 32-bit fields cannot describe is refused before
    // anything is written.
    if (!SetBMPSizes()) return 350;

    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE];
    PutBMPInfoHeader(&bi, PutBMPFileHeader(&bf, buf));
    if (StmWrite(buf, BMP_FILEHEADER_SIZE, 1, bs.fpOut) == 0) return 13;
    if (StmWrite(buf + BMP_FILEHEADER_SIZE, BMP_INFOHEADER_SIZE, 1, bs.fpOut) == 0) return 13;
    if (bs.wPaletteSize == 0) return 0;

    // The palette has exactly the entries that bfOffBits counts: the colour
    // map first, cut to that size, zero entries after it.
    // The map's first entry is the colour of pixel value "first entry"
    // (header offset 3): values below it have no colour and stay black.
    std::memset(bs.rgbPalette, 0, sizeof bs.rgbPalette);
    if (tgaState.wTGAMapLength != 0) {
        WORD wFirst = TgaHeaderWord(TGA_CMAPFIRST);
        WORD room = wFirst < bs.wPaletteSize ? static_cast<WORD>(bs.wPaletteSize - wFirst) : 0;
        WORD n = tgaState.wTGAMapLength < room ? tgaState.wTGAMapLength : room;
        short rc = n != 0 ? ReadTGAColourMap(bs.rgbPalette + wFirst, n) : 0;
        if (rc != 0) return rc;
    } else if (bs.wPaletteSize == 2) {
        std::memcpy(bs.rgbPalette, DefaultPalette2, sizeof DefaultPalette2);
    } else if (bs.wPaletteSize == 16) {
        std::memcpy(bs.rgbPalette, DefaultPalette16, sizeof DefaultPalette16);
    } else {
        for (int i = 0; i < 256; i++) {
            BYTE v = static_cast<BYTE>(i);
            bs.rgbPalette[i] = RGBQUAD{v, v, v, 0};
        }
    }
    BYTE quads[256 * 4];
    PutRGBQuads(bs.rgbPalette, quads, bs.wPaletteSize);
    if (StmWrite(quads, 4u * bs.wPaletteSize, 1, bs.fpOut) == 0) return 13;
    return 0;
}

// Where the pixel data starts: behind the header, the image ID and the
// colour map.
void GetTGADataOffset(void)
{
    DWORD cbMap = 0;
    if (TgaHeaderByte(TGA_CMAPTYPE) != 0)
        cbMap = static_cast<DWORD>(TgaHeaderWord(TGA_CMAPLENGTH)) * ((TgaHeaderByte(TGA_CMAPENTRYSIZE) + 7u) / 8u);
    tgaState.dwDataOffset = TGA_HEADER_SIZE + TgaHeaderByte(TGA_IDLENGTH) + cbMap;
}

namespace {

// The conversion between the opened files.
short ConvertTGAFile()
{
    BMPSTATE &bs = bmpState;
    if (!IsTGAFile(bs.fpIn, nullptr)) return 350;
    if (StmSeek(bs.fpIn, 0, 0) != 0 || StmRead(tgaState.header, TGA_HEADER_SIZE, 1, bs.fpIn) != 1) return 21;

    BYTE bImageType = TgaHeaderByte(TGA_IMAGETYPE);
    if (bImageType < TGA_IMAGETYPES && TGATypeTable[bImageType] != nullptr) TGATypeTable[bImageType]();

    const TGAFORMAT *lpFormat = FindTGAFormat(bImageType, TgaHeaderByte(TGA_DEPTH));
    if (lpFormat == nullptr) return 350;
    // An image without pixels has no BMP.
    if (TgaHeaderWord(TGA_WIDTH) == 0 || TgaHeaderWord(TGA_HEIGHT) == 0) return 350;

    short rc = WriteTGABmpHeader();
    if (rc != 0) return rc;
    GetTGADataOffset();

    BYTE bDescriptor = TgaHeaderByte(TGA_DESCRIPTOR);
    tgaState.fTopDown = (bDescriptor & TGA_TOPDOWN) != 0;
    tgaState.fRightToLeft = (bDescriptor & TGA_RIGHTTOLEFT) != 0;
    if (tgaState.fTopDown) {
        // The first row read is the top row: the last row of the BMP.
        long lForward = static_cast<long>(bs.bmih.biSizeImage) - static_cast<long>(bs.wStride);
        if (StmSeek(bs.fpOut, lForward, 1) != 0) return 21;
    }
    return lpFormat->lpfnConvert();
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADTGA(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&tgaState, 0, sizeof tgaState);
    tgaState.lpOption = lpOption;
    return ConvertInOutFiles(szInFile, szOutFile, lpOption, ConvertTGAFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsTGAFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADTGA(szInFile, szOutFile, lpOption);
}
