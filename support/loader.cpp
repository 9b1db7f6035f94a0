// What the raster filters' loaders share: the sizes of the BMP they write,
// the run of an import between its input and output files, and the
// completion of a BMP whose input ended early.
#include <cstdint>
#include <cstring>

#include "qvxsup.h"

bool SetBMPSizes(void)
{
    BMPSTATE &bs = bmpState;
    BITMAPINFOHEADER &bi = bs.bmih;
    uint64_t cbRow = (static_cast<uint64_t>(bi.biBitCount) * static_cast<DWORD>(bi.biWidth) + 7) / 8 * bi.biPlanes;
    uint64_t cbStride = (cbRow + 3) & ~uint64_t{3};
    uint64_t cbImage = cbStride * static_cast<DWORD>(bi.biHeight);
    uint64_t cbOffBits = BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 4 * static_cast<uint64_t>(bs.wPaletteSize);
    if (cbOffBits + cbImage > BMP_MAXFILESIZE) return false;
    bs.wRowBytes = static_cast<DWORD>(cbRow);
    bs.wStride = static_cast<DWORD>(cbStride);
    bi.biSizeImage = static_cast<DWORD>(cbImage);
    bs.bmfh.bfOffBits = static_cast<DWORD>(cbOffBits);
    bs.bmfh.bfSize = bs.bmfh.bfOffBits + bi.biSizeImage;
    return true;
}

short CompleteBMPFile(void)
{
    const BMPSTATE &bs = bmpState;
    if (bs.fpOut == nullptr || bs.bmfh.bfType != 0x4D42 || bs.bmfh.bfSize == 0) return 0;
    if (bs.bmfh.bfSize > BMP_MAXFILESIZE) return 13;
    return StmExtend(bs.fpOut, static_cast<long>(bs.bmfh.bfSize)) == 0 ? 0 : 13;
}

short ConvertInOutFiles(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption, CONVERTPROC lpfnConvert)
{
    BMPSTATE &bs = bmpState;
    std::memset(&bs.bmfh, 0, sizeof bs.bmfh);
    std::memset(&bs.bmih, 0, sizeof bs.bmih);

    // A failed open has closed what it opened.
    short rc = OpenInOutFiles(szInFile, szOutFile);
    if (rc != 0) return rc;
    rc = lpfnConvert();
    if (rc == 0) rc = CompleteBMPFile();
    // Data the output still buffers is written by the close: a close that
    // fails lost part of the output.
    short rcClose = CloseInOutFiles();
    if (rc != 0) return rc;
    if (rcClose != 0) return 13;
    ReportProgressEnd(lpOption);
    return 0;
}
