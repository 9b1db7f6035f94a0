// Microsoft Paint filter: converts a Microsoft Paint monochrome image into a
// 1-bit BMP file with a black and white palette.
//
// The bits are copied as they are (1 is white in both); padding and empty
// lines are white. The loader reads the header, writes the BMP headers and
// palette, takes the working buffers and hands over to the decoder of the
// file's version (mspdecode.cpp).
#include <cstring>

#include "msp.h"

MSPSTATE mspState;

namespace {

constexpr size_t MSP_PROBE_MIN = 20;  // fewer bytes than this are no MSP file

// Reads and checks the header and fills the BMP headers from it.
short ReadMSPHeader()
{
    MSPSTATE &s = mspState;
    BMPSTATE &bs = bmpState;
    BYTE probe[MSP_HEADER_SIZE] = {};
    size_t got = StmRead(probe, 1, sizeof probe, bs.fpIn);
    if (got == 0) return 16;
    if (got < MSP_PROBE_MIN || !IsMSPFile(bs.fpIn, probe)) return 350;
    if (StmSeek(bs.fpIn, 0, 0) != 0 || StmRead(s.header, sizeof s.header, 1, bs.fpIn) != 1) return 8;

    s.wWidth = GetINTELWORD(s.header + MSP_WIDTH);
    s.wHeight = GetINTELWORD(s.header + MSP_HEIGHT);
    BITMAPFILEHEADER &bf = bs.bmfh;
    BITMAPINFOHEADER &bi = bs.bmih;
    std::memset(&bf, 0, sizeof bf);
    std::memset(&bi, 0, sizeof bi);
    bf.bfType = 0x4D42;
    bi.biSize = 40;
    bi.biWidth = s.wWidth;
    bi.biHeight = s.wHeight;
    bi.biPlanes = 1;
    bi.biBitCount = 1;
    if (s.wWidth == 0 || s.wHeight == 0) return 311;
    bs.wPaletteSize = 2;
    bs.wRowBytes = (static_cast<DWORD>(s.wWidth) + 7) / 8;
    bs.wStride = (bs.wRowBytes + 3) & ~DWORD{3};
    bi.biSizeImage = bs.wStride * s.wHeight;
    bf.bfOffBits = MSP_BMPOFFBITS;
    bf.bfSize = bi.biSizeImage + bf.bfOffBits;
    return 0;
}

short WriteMSPBmpHeader()
{
    BMPSTATE &bs = bmpState;
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE];
    PutBMPInfoHeader(&bs.bmih, PutBMPFileHeader(&bs.bmfh, buf));
    if (StmWrite(buf, BMP_FILEHEADER_SIZE, 1, bs.fpOut) != 1) return 13;
    if (StmWrite(buf + BMP_FILEHEADER_SIZE, BMP_INFOHEADER_SIZE, 1, bs.fpOut) != 1) return 13;
    return WriteMSPPalette();
}

short AllocMSPBuffers()
{
    MSPSTATE &s = mspState;
    BMPSTATE &bs = bmpState;
    s.lpRow = static_cast<BYTE *>(SupAlloc(bs.wStride + 1));
    if (s.lpRow == nullptr) return 64;
    if (bs.bmih.biSizeImage < MSP_MEMORYMODELIMIT) {
        s.lpImage = static_cast<BYTE *>(SupAlloc(bs.bmih.biSizeImage));
        s.fMemoryMode = s.lpImage != nullptr;
    }
    return 0;
}

void FreeMSPBuffers()
{
    MSPSTATE &s = mspState;
    SupFree(s.lpImage);
    SupFree(s.lpRow);
    s.lpImage = s.lpRow = nullptr;
    s.fMemoryMode = false;
}

short ConvertMSPFile()
{
    short rc = ReadMSPHeader();
    if (rc == 0) rc = WriteMSPBmpHeader();
    if (rc == 0) rc = AllocMSPBuffers();
    if (rc == 0) {
        const BYTE *lpKey = mspState.header + MSP_KEY;
        if (std::memcmp(lpKey, MSP_KEY_V2, MSP_KEY_SIZE) == 0)
            rc = DecodeMSPv2();
        else if (std::memcmp(lpKey, MSP_KEY_V1, MSP_KEY_SIZE) == 0)
            rc = DecodeMSPv1();
        else
            rc = 350;
    }
    FreeMSPBuffers();
    return rc;
}

}  // namespace

short WriteMSPPalette(void)
{
    BYTE quads[2 * 4];
    PutRGBQuads(DefaultPalette2, quads, 2);
    return StmWrite(quads, sizeof quads, 1, bmpState.fpOut) == 1 ? 0 : 9;
}

extern "C" QVXEXPORT short QVXLOADMSP(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&mspState, 0, sizeof mspState);
    mspState.lpOption = lpOption;
    return ConvertInOutFiles(szInFile, szOutFile, lpOption, ConvertMSPFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsMSPFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADMSP(szInFile, szOutFile, lpOption);
}
