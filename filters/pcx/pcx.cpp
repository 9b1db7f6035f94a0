// PCX filter: converts a PCX image into a BMP file.
//
// The loader reads the 128-byte header, chooses the BMP kind from the planes
// and bits per pixel, sizes the BMP, writes its headers and the palette (from
// the header, from the 256-colour palette behind the image, or built in),
// takes the input buffer and hands the image data to the decoder of the kind
// (pcxdecode.cpp).
#include <cstring>

#include "pcx.h"

PCXSTATE pcxState;

namespace {

// The colours of 3-plane images whose header holds none: index bit 0 blue,
// bit 1 green, bit 2 red.
constexpr RGBQUAD PCXPalette8[8] = {
    {0, 0, 0, 0},   {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
    {0, 0, 255, 0}, {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
};

// ---------------------------------------------------------------- output kind

// Sets the kind, the BMP bit count and the palette size for the header's
// planes and bits per pixel; 350 for the combinations no BMP stands for.
short ChoosePCXKind()
{
    BMPSTATE &bs = bmpState;
    WORD p = pcxState.wPlanes;
    BYTE b = PcxHeaderByte(PCX_BITSPERPIXEL);
    PCXKIND kind;
    if (p == 1 && b == 1) kind = PCX_MONO;
    else if (p == 1 && b == 2) kind = PCX_CGA;
    else if (p == 1 && b == 4) kind = PCX_PACKED16;
    else if (p == 1 && b == 8) kind = PCX_256;
    else if (p >= 2 && p <= 4 && b == 1) kind = PCX_PLANAR;
    else if (p == 3 && b == 8) kind = PCX_RGB;
    else if (p == 4 && b == 8) kind = PCX_RGBI;
    else return 350;  // packed pixels in several planes, or bits and planes no writer uses
    pcxState.nKind = kind;
    switch (kind) {
    case PCX_MONO: bs.bmih.biBitCount = 1; bs.wPaletteSize = 2; break;
    case PCX_256: bs.bmih.biBitCount = 8; bs.wPaletteSize = 256; break;
    case PCX_RGB: case PCX_RGBI: bs.bmih.biBitCount = 24; bs.wPaletteSize = 0; break;
    default: bs.bmih.biBitCount = 4; bs.wPaletteSize = 16; break;
    }
    return 0;
}

// A side of the image from its first and last coordinates; 0 when the last
// lies before the first or the side is longer than the BMP's 16-bit
// coordinates describe.
SHORT PCXExtent(WORD wMin, WORD wMax)
{
    long n = static_cast<long>(wMax) - static_cast<long>(wMin) + 1;
    return n >= 1 && n <= 0x7FFF ? static_cast<SHORT>(n) : SHORT{0};
}

// Fills the BMP headers and the row sizes; 350 for an image without pixels,
// without bytes per plane line, or larger than a BMP can hold.
short SetPCXSizes()
{
    BMPSTATE &bs = bmpState;
    BITMAPINFOHEADER &bi = bs.bmih;
    BITMAPFILEHEADER &bf = bs.bmfh;
    SHORT width = PCXExtent(PcxHeaderWord(PCX_XMIN), PcxHeaderWord(PCX_XMAX));
    SHORT height = PCXExtent(PcxHeaderWord(PCX_YMIN), PcxHeaderWord(PCX_YMAX));
    if (width <= 0 || height <= 0) return 350;
    if (pcxState.wBytesPerLine == 0) return 350;  // rows without bytes: the decoder would never finish one
    pcxState.dwWidth = static_cast<DWORD>(width);
    pcxState.dwHeight = static_cast<DWORD>(height);

    bf.bfType = 0x4D42;
    bf.bfReserved1 = bf.bfReserved2 = 0;
    bi.biSize = 40;
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biCompression = 0;
    bi.biXPelsPerMeter = bi.biYPelsPerMeter = 0;
    bi.biClrUsed = bi.biClrImportant = 0;

    // A BMP that its 32-bit fields cannot describe is refused before
    // anything is written.
    if (!SetBMPSizes()) return 350;

    // A plane line holds width x bits of pixels; what the file has behind
    // them (the even bytes-per-line of most writers) is dropped.
    pcxState.wPCXPlaneBytes = (pcxState.dwWidth * PcxHeaderByte(PCX_BITSPERPIXEL) + 7) / 8;
    return 0;
}

// ---------------------------------------------------------------- palette

RGBQUAD PCXHeaderColour(int i)
{
    const BYTE *p = pcxState.header + PCX_PALETTE + 3 * i;
    return RGBQUAD{p[2], p[1], p[0], 0};
}

// The colours of a header palette that the pixels can take, 0 to n - 1:
// when they are all black, the header describes no colours (writers leave
// the field zero) and every pixel would be black.
bool PCXHeaderHasColours(int n)
{
    for (size_t i = 0; i < 3u * n; i++)
        if (pcxState.header[PCX_PALETTE + i] != 0) return true;
    return false;
}

// The first n colours the header gives, or the built-in ones when it gives
// none (for planar images also when the version says the header holds none).
void PCXSourceColours(RGBQUAD *lpColours, const RGBQUAD *lpBuiltIn, int n, bool fVersionCounts)
{
    bool fHeader = PCXHeaderHasColours(n);
    if (fVersionCounts && PcxHeaderByte(PCX_VERSION) == PCX_VERSION_NOPALETTE) fHeader = false;
    for (int i = 0; i < n; i++) lpColours[i] = fHeader ? PCXHeaderColour(i) : lpBuiltIn[i];
}

// Reads the 256-colour palette behind the image data when the file has one
// (the marker byte 769 bytes before its end), and returns the input to where
// it stood. A file too short to hold a header and the palette has none.
short ReadPCXTrailerPalette(RGBQUAD *lpPalette, bool &fFound)
{
    STREAM fp = bmpState.fpIn;
    fFound = false;
    long lPos = StmTell(fp);
    if (lPos < 0 || StmSeek(fp, 0, 2) != 0) return 7;
    long lSize = StmTell(fp);
    if (lSize < 0) return 7;
    if (lSize >= static_cast<long>(PCX_HEADER_SIZE) + PCX_TRAILER_SIZE) {
        if (StmSeek(fp, lSize - PCX_TRAILER_SIZE, 0) != 0) return 7;
        int c = StmGetc(fp);
        if (c < 0) return 8;
        if (c == PCX_TRAILER_MARKER) {
            BYTE rgb[768];
            if (StmRead(rgb, 1, sizeof rgb, fp) != sizeof rgb) return 8;
            PCXPaletteFromTriples(lpPalette, rgb);
            fFound = true;
        }
    }
    if (StmSeek(fp, lPos, 0) != 0) return 7;
    return 0;
}

// Fills bmpState.rgbPalette for the kind.
short BuildPCXPalette()
{
    RGBQUAD *pal = bmpState.rgbPalette;
    std::memset(pal, 0, sizeof bmpState.rgbPalette);
    switch (pcxState.nKind) {
    case PCX_MONO:
        PCXSourceColours(pal, DefaultPalette2, 2, false);
        break;
    case PCX_CGA: {
        // The 2-bit pixel values 1 and 2 come out of ExpandPCX2BitRow
        // exchanged; so are their colours here.
        RGBQUAD c[4];
        PCXSourceColours(c, DefaultPalette16, 4, false);
        pal[0] = c[0], pal[1] = c[2], pal[2] = c[1], pal[3] = c[3];
        break;
    }
    case PCX_PACKED16:
        PCXSourceColours(pal, DefaultPalette16, 16, false);
        break;
    case PCX_PLANAR:
        if (pcxState.wPlanes == 3) PCXSourceColours(pal, PCXPalette8, 8, true);
        else PCXSourceColours(pal, DefaultPalette16, pcxState.wPlanes == 2 ? 4 : 16, true);
        break;
    case PCX_256: {
        bool fFound;
        short rc = ReadPCXTrailerPalette(pal, fFound);
        if (rc != 0) return rc;
        pcxState.fTrailerPalette = fFound;
        if (!fFound) {
            // No colours in the file: the pixel values are grey levels.
            for (int i = 0; i < 256; i++) {
                BYTE v = static_cast<BYTE>(i);
                pal[i] = RGBQUAD{v, v, v, 0};
            }
        }
        break;
    }
    case PCX_RGB:
    case PCX_RGBI:
        break;
    }
    return 0;
}

// Writes the BMP file and info headers, then the palette in one write.
short WritePCXBmpHeader()
{
    BMPSTATE &bs = bmpState;
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE];
    PutBMPInfoHeader(&bs.bmih, PutBMPFileHeader(&bs.bmfh, buf));
    if (StmWrite(buf, BMP_FILEHEADER_SIZE, 1, bs.fpOut) == 0) return 21;
    if (StmWrite(buf + BMP_FILEHEADER_SIZE, BMP_INFOHEADER_SIZE, 1, bs.fpOut) == 0) return 21;
    short rc = BuildPCXPalette();
    if (rc != 0 || bs.wPaletteSize == 0) return rc;
    BYTE quads[256 * 4];
    PutRGBQuads(bs.rgbPalette, quads, bs.wPaletteSize);
    if (StmWrite(quads, 4u * bs.wPaletteSize, 1, bs.fpOut) == 0) return 13;
    return 0;
}

// The conversion between the opened files.
short ConvertPCXFile()
{
    BMPSTATE &bs = bmpState;
    BYTE first[32] = {};
    size_t got = StmRead(first, 1, sizeof first, bs.fpIn);
    if (got == 0) return 16;
    if (got < 20 || !IsPCXFile(bs.fpIn, first)) return 350;
    if (StmSeek(bs.fpIn, 0, 0) != 0) return 7;
    if (StmRead(pcxState.header, 1, PCX_HEADER_SIZE, bs.fpIn) != PCX_HEADER_SIZE) return 8;
    pcxState.wPlanes = PcxHeaderByte(PCX_PLANES);
    pcxState.wBytesPerLine = PcxHeaderWord(PCX_BYTESPERLINE);

    short rc = ChoosePCXKind();
    if (rc == 0) rc = SetPCXSizes();
    if (rc == 0) rc = WritePCXBmpHeader();
    if (rc == 0) rc = StartPCXInput();
    if (rc != 0) return rc;
    return pcxState.nKind == PCX_RGB || pcxState.nKind == PCX_RGBI ? DecodePCXTrueColor() : DecodePCXIndexed();
}

// The conversion, then the input buffer and the rows are given back.
short ConvertPCXFileAndFree()
{
    short rc = ConvertPCXFile();
    FreePCXBuffers();
    return rc;
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADPCX(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&pcxState, 0, sizeof pcxState);
    pcxState.lpOption = lpOption;
    return ConvertInOutFiles(szInFile, szOutFile, lpOption, ConvertPCXFileAndFree);
}

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADPCX(szInFile, szOutFile, lpOption);
}
