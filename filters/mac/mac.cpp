// MacPaint filter: converts a MacPaint picture, with or without a MacBinary
// header in front, into a 576 x 720 black-and-white BMP file.
//
// The loader tells where the picture starts, writes the BMP headers and
// places the output at the last row of the file, which takes the top line;
// the decoder (macdecode.cpp) writes the lines from there upwards in the file.
#include <cstring>

#include "mac.h"

MACSTATE macState;

namespace {

// The BMP headers and the palette: black for 0, white for 1. MacPaint sets
// bits for black, so the decoder inverts every byte.
short WriteMacBmpHeader()
{
    BMPSTATE &bs = bmpState;
    BITMAPFILEHEADER &bf = bs.bmfh;
    BITMAPINFOHEADER &bi = bs.bmih;
    bf.bfType = 0x4D42;
    bf.bfSize = MAC_BMP_FILESIZE;
    bf.bfReserved1 = bf.bfReserved2 = 0;
    bf.bfOffBits = MAC_BMP_OFFBITS;
    bi.biSize = 40;
    bi.biWidth = MAC_WIDTH;
    bi.biHeight = MAC_LINES;
    bi.biPlanes = 1;
    bi.biBitCount = 1;
    bi.biCompression = 0;
    bi.biSizeImage = MAC_BMP_IMAGESIZE;
    bi.biXPelsPerMeter = bi.biYPelsPerMeter = 0;
    bi.biClrUsed = bi.biClrImportant = 0;
    bs.wRowBytes = bs.wStride = MAC_LINEBYTES;
    bs.wPaletteSize = 2;
    std::memcpy(bs.rgbPalette, DefaultPalette2, sizeof DefaultPalette2);

    BYTE buf[MAC_BMP_OFFBITS];
    PutRGBQuads(bs.rgbPalette, PutBMPInfoHeader(&bi, PutBMPFileHeader(&bf, buf)), 2);
    if (StmWrite(buf, sizeof buf, 1, bs.fpOut) != 1) return 13;
    return 0;
}

// The conversion between the opened files.
short ConvertMacFile()
{
    BMPSTATE &bs = bmpState;
    if (!IsMacPaintFile(bs.fpIn, nullptr)) return 350;

    // A MacBinary header is told by its own fields; anything else is a bare
    // MacPaint file (pbmtomacp, for one, writes version 0).
    BYTE first[MAC_MACBINARY_SIZE] = {};
    if (StmSeek(bs.fpIn, 0, 0) != 0) return 7;
    size_t got = StmRead(first, 1, sizeof first, bs.fpIn);
    if (got < 4) return 8;
    if (StmSeek(bs.fpIn, 0, 0) != 0) return 7;
    BYTE skip[MAC_HEADER_SIZE];
    if (IsMacBinaryHeader(first, got) && StmRead(skip, MAC_MACBINARY_SIZE, 1, bs.fpIn) != 1) return 8;
    // The MacPaint header (version and patterns) is not used further.
    if (StmRead(skip, MAC_HEADER_SIZE, 1, bs.fpIn) != 1) return 8;

    short rc = WriteMacBmpHeader();
    if (rc != 0) return rc;
    // The first line is the top line: the last row of the file.
    if (StmSeek(bs.fpOut, static_cast<long>(MAC_BMP_FILESIZE - MAC_LINEBYTES), 0) != 0) return 7;
    return DecodeMacPaintLines();
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADMAC(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&macState, 0, sizeof macState);
    macState.lpOption = lpOption;
    wIntelOrder = 0;
    // The decoder's progress is all that is reported: no Disp(end) after it.
    return ConvertInOutFiles(szInFile, szOutFile, nullptr, ConvertMacFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsMacPaintFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADMAC(szInFile, szOutFile, lpOption);
}
