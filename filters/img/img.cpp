// GEM IMG filter: converts a GEM bit image into a BMP file.
//
// A monochrome image becomes a 1-bit BMP with a black and white palette, a
// four-plane image a 4-bit BMP with the default 16-colour palette. The
// loader reads the big-endian header, writes the BMP headers and palette,
// takes the working buffers and hands the compressed data to the decoder
// (imgdecode.cpp).
#include <cstring>

#include "img.h"

IMGSTATE imgState;

namespace {

constexpr size_t IMG_PROBE_SIZE = 32;  // bytes read for the header test
constexpr size_t IMG_PROBE_MIN = 20;   // fewer bytes than this are no GEM IMG

// The header word at an offset, most significant byte first.
WORD ImgHeaderWord(const BYTE *lpHeader, size_t nOffset) { return SwapFileWord(GetINTELWORD(lpHeader + nOffset)); }

void FreeIMGBuffers()
{
    IMGSTATE &s = imgState;
    SupFree(s.lpImage);
    SupFree(s.lpPattern);
    SupFree(s.lpLineBuf);
    SupFree(s.lpPlaneRow);
    s.lpImage = s.lpPattern = s.lpLineBuf = s.lpPlaneRow = nullptr;
    s.fMemoryMode = false;
}

// Reads and checks the header; leaves the input at the compressed data.
short ReadIMGHeader()
{
    IMGSTATE &s = imgState;
    STREAM fp = bmpState.fpIn;
    BYTE probe[IMG_PROBE_SIZE] = {};
    size_t got = StmRead(probe, 1, sizeof probe, fp);
    if (got == 0) return 16;
    if (got < IMG_PROBE_MIN || !IsIMGFile(fp, probe)) return 350;

    BYTE header[IMG_HEADER_SIZE];
    if (StmSeek(fp, 0, 0) != 0 || StmRead(header, sizeof header, 1, fp) != 1) return 8;
    wIntelOrder = 0;
    s.wPatternLength = ImgHeaderWord(header, IMG_PATTERNLENGTH);
    s.wHeaderLength = ImgHeaderWord(header, IMG_HEADERLENGTH);
    if (s.wHeaderLength < IMG_MINHEADERWORDS) return 350;
    if (s.wHeaderLength > IMG_MINHEADERWORDS &&
        StmSeek(fp, 2L * (s.wHeaderLength - IMG_MINHEADERWORDS), 1) != 0)
        return 7;

    s.wPlanes = ImgHeaderWord(header, IMG_PLANES);
    s.wLineWidth = ImgHeaderWord(header, IMG_LINEWIDTH);
    s.wLines = ImgHeaderWord(header, IMG_LINES);
    // One plane becomes a 1-bit BMP, four planes a 4-bit one. No BMP holds
    // the pixels of 2 or 3 planes with a palette, and an image without
    // planes or pixels has nothing to show.
    if (s.wPlanes != 1 && s.wPlanes != 4) return 350;
    if (s.wLineWidth == 0 || s.wLines == 0) return 350;
    return 0;
}

// Fills and writes the BMP headers and the palette.
short WriteIMGBmpHeader()
{
    IMGSTATE &s = imgState;
    BMPSTATE &bs = bmpState;
    std::memset(&bs.bmfh, 0, sizeof bs.bmfh);
    std::memset(&bs.bmih, 0, sizeof bs.bmih);
    bs.bmih.biWidth = s.wLineWidth;
    bs.bmih.biHeight = s.wLines;
    bs.bmih.biBitCount = s.wPlanes;
    std::memset(bs.rgbPalette, 0, sizeof bs.rgbPalette);
    if (s.wPlanes == 1)
        std::memcpy(bs.rgbPalette, DefaultPalette2, sizeof DefaultPalette2);
    else
        std::memcpy(bs.rgbPalette, DefaultPalette16, sizeof DefaultPalette16);
    return WriteBMPHeader();
}

// The two row buffers, the pattern buffer and, for a small image, the
// memory-mode block.
short AllocIMGBuffers()
{
    IMGSTATE &s = imgState;
    BMPSTATE &bs = bmpState;
    s.cbPlaneRow = (static_cast<DWORD>(s.wLineWidth) + 7) / 8;
    // A pattern longer than a plane row could never be placed in one.
    s.cbPattern = s.cbPlaneRow;
    s.lpPlaneRow = static_cast<BYTE *>(SupAlloc(bs.wStride + 1));
    s.lpLineBuf = static_cast<BYTE *>(SupAlloc(bs.wStride + 1));
    s.lpPattern = static_cast<BYTE *>(SupAlloc(s.cbPattern));
    if (s.lpPlaneRow == nullptr || s.lpLineBuf == nullptr || s.lpPattern == nullptr) return 64;
    if (bs.bmih.biSizeImage < IMG_MEMORYMODELIMIT) {
        s.lpImage = static_cast<BYTE *>(SupAlloc(bs.bmih.biSizeImage));
        s.fMemoryMode = s.lpImage != nullptr;
    }
    return 0;
}

short ConvertIMGFile()
{
    short rc = ReadIMGHeader();
    if (rc == 0) rc = WriteIMGBmpHeader();
    if (rc == 0) rc = AllocIMGBuffers();
    if (rc == 0) rc = DecodeIMGScanLines();
    FreeIMGBuffers();
    // The end of a good conversion is reported before the files close.
    if (rc == 0) ReportProgressEnd(imgState.lpOption);
    return rc;
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADIMG(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&imgState, 0, sizeof imgState);
    imgState.lpOption = lpOption;
    // The conversion reports its own end.
    return ConvertInOutFiles(szInFile, szOutFile, nullptr, ConvertIMGFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsIMGFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADIMG(szInFile, szOutFile, lpOption);
}
