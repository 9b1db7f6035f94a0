// A CF_DIB entry: the info header (or a core header, widened to an info
// header with its colour entries), the colour table and the pixels, behind
// a BMP file header. Pixels that end early are completed with zeros, so an
// uncompressed DIB always gives a complete BMP.
#include <cstdint>
#include <cstring>

#include "clp.h"

short ConvertCLPDIB(void)
{
    CLPSTATE &s = clpState;
    BMPSTATE &bs = bmpState;
    BITMAPINFOHEADER &bi = bs.bmih;
    BYTE hdr[BMP_INFOHEADER_SIZE] = {};
    DWORD got = HugeHandleRead(bs.hIn, hdr, sizeof hdr);
    if (got < 4) return 8;
    DWORD size = GetINTELDWORD(hdr);
    bool core = size == BMP_COREHEADER_SIZE;
    if (size == BMP_INFOHEADER_SIZE) {
        if (got < BMP_INFOHEADER_SIZE) return 8;
        GetBMPInfoHeader(&bi, hdr);
    } else if (core) {
        if (got < BMP_COREHEADER_SIZE) return 8;
        // Back to the end of the core header, where its colours start.
        if (DOSSeek(bs.hIn, -static_cast<LONG>(got - BMP_COREHEADER_SIZE), 1) < 0) return 7;
        GetBMPCoreHeader(&bs.bmch, hdr);
        std::memset(&bi, 0, sizeof bi);
        bi.biSize = BMP_INFOHEADER_SIZE;
        bi.biWidth = bs.bmch.bcWidth;
        bi.biHeight = bs.bmch.bcHeight;
        bi.biPlanes = bs.bmch.bcPlanes;
        bi.biBitCount = bs.bmch.bcBitCount;
    } else {
        return 300;
    }
    if (bi.biWidth == 0 || bi.biHeight == 0) return 350;
    if (bi.biWidth < 0) return 300;

    // The colour table: no more entries than the BMP palette holds, nor
    // than the bit count can index.
    DWORD entries = static_cast<DWORD>(GetBMPPaletteSize());
    if (bi.biClrUsed > 256) return 300;
    if (entries > 256 || (bi.biBitCount <= 8 && entries > (DWORD{1} << bi.biBitCount))) return 300;

    uint64_t height = bi.biHeight < 0 ? -static_cast<int64_t>(bi.biHeight) : bi.biHeight;
    uint64_t rowBytes = (static_cast<uint64_t>(bi.biBitCount) * static_cast<DWORD>(bi.biWidth) + 7) / 8;
    uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
    // Uncompressed pixels are the rows the header describes, whatever its
    // image size says; compressed ones are as long as it says.
    uint64_t image = bi.biCompression == 0 || bi.biSizeImage == 0 ? stride * height : bi.biSizeImage;
    uint64_t offBits = BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 4 * uint64_t{entries};
    if (offBits + image > BMP_MAXFILESIZE) return 350;
    bi.biSizeImage = static_cast<DWORD>(image);
    bs.wRowBytes = static_cast<DWORD>(rowBytes);
    bs.wStride = static_cast<DWORD>(stride);
    bs.wPaletteSize = static_cast<WORD>(entries);
    BITMAPFILEHEADER &bf = bs.bmfh;
    bf.bfType = 0x4D42;
    bf.bfReserved1 = bf.bfReserved2 = 0;
    bf.bfOffBits = static_cast<DWORD>(offBits);
    bf.bfSize = static_cast<DWORD>(offBits + image);

    BYTE head[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 4 * 256];
    BYTE *p = PutBMPInfoHeader(&bi, PutBMPFileHeader(&bf, head));
    DWORD cbEntry = core ? 3 : 4;
    BYTE table[4 * 256];
    if (!ReadCLPBytes(table, cbEntry * entries)) return 8;
    for (DWORD i = 0; i < entries; i++) {
        const BYTE *e = table + cbEntry * i;
        *p++ = e[0], *p++ = e[1], *p++ = e[2], *p++ = core ? 0 : e[3];
    }
    if (!WriteCLPBytes(head, static_cast<DWORD>(p - head))) return 13;

    DWORD cbBuf = 0;
    BYTE *buf = static_cast<BYTE *>(AllocLargestBuffer(&cbBuf));
    if (buf == nullptr) return 64;
    short rc = 0;
    DWORD done = 0;
    bool ended = false;
    while (done < bi.biSizeImage) {
        DWORD n = bi.biSizeImage - done < cbBuf ? bi.biSizeImage - done : cbBuf;
        if (!ended) {
            DWORD r = HugeHandleRead(bs.hIn, buf, n);
            if (r == 0) {
                // The pixels end here: the rest of the BMP is zeros.
                ended = true;
                std::memset(buf, 0, cbBuf);
            } else {
                n = r;
            }
        }
        if ((rc = ReportProgress(s.lpOption, &wClpLastDIBProgress, done, bi.biSizeImage)) != 0) break;
        if (!WriteCLPBytes(buf, n)) {
            rc = 13;
            break;
        }
        done += n;
    }
    SupFree(buf);
    return rc;
}
