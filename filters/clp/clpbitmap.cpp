// A CF_BITMAP entry: a GDI BITMAP record and the rows of a device bitmap,
// top row first, rebuilt into a DIB. One plane of 1, 4, 8, 16, 24 or 32
// bits is copied as it stands; 2 to 4 planes of one bit become 4-bit
// pixels (device plane k gives bit k); 8 planes become 8-bit pixels. The
// palettes are black and white, the built-in 16 colours, or the display's.
#include <cstring>

#include "clp.h"

namespace {

// 8 planes of p = cbRow / 8 bytes each: pixel bit k from plane k, at most
// cbStride pixels.
void MergeCLPEightPlanes(const BYTE *lpPlanes, BYTE *lpPixels, DWORD cbRow, DWORD cbStride)
{
    DWORD p = cbRow / 8;
    for (DWORD j = 0; j < p; j++) {
        for (DWORD b = 0; b < 8; b++) {
            DWORD x = 8 * j + b;
            if (x >= cbStride) return;
            BYTE v = 0;
            for (DWORD k = 0; k < 8; k++)
                if (lpPlanes[k * p + j] & (0x80 >> b)) v |= static_cast<BYTE>(1 << k);
            lpPixels[x] = v;
        }
    }
}

short ConvertCLPBitmapBits()
{
    CLPSTATE &s = clpState;
    BMPSTATE &bs = bmpState;
    const BITMAP &bm = s.bm;
    DWORD cbIn = static_cast<DWORD>(bm.bmPlanes) * static_cast<DWORD>(bm.bmWidthBytes);
    // The rows of the planes of a row follow each other; a bitmap of fewer
    // than four planes has zero planes above its own.
    DWORD q = static_cast<DWORD>(bm.bmWidthBytes);
    DWORD nPlanes = bm.bmPlanes;
    DWORD stride = bs.wStride;
    SupBlock row(cbIn > stride ? cbIn : stride), planes(stride), pixels(stride);
    if (row.get() == nullptr || planes.get() == nullptr || pixels.get() == nullptr) return 64;
    LONG start = DOSSeek(bs.hIn, 0, 1);
    if (start < 0) return 7;
    // 640 x 480 in four planes of one bit: each plane holds all its rows.
    bool planeByPlane = bm.bmPlanes == 4 && bm.bmBitsPixel == 1 && bm.bmWidth == 640 && bm.bmHeight == 480;
    DWORD height = static_cast<DWORD>(bm.bmHeight);
    for (DWORD i = 0; i < height; i++) {
        std::memset(row.get(), 0, cbIn > stride ? cbIn : stride);
        DWORD got = 0;
        if (planeByPlane) {
            for (DWORD k = 0; k < 4; k++) {
                LONG at = start + static_cast<LONG>((k * height + i) * q);
                if (DOSSeek(bs.hIn, at, 0) < 0) return 7;
                got += HugeHandleRead(bs.hIn, row.get() + k * q, q);
            }
        } else {
            got = HugeHandleRead(bs.hIn, row.get(), cbIn);
        }
        if (got == 0) return 8;

        const BYTE *out = row.get();
        if (bs.bmih.biBitCount == 4 && bm.bmPlanes > 1) {
            // Device planes 2, 1, 0, 3 are the packer's planes 0 to 3.
            static constexpr DWORD order[4] = {2, 1, 0, 3};
            DWORD n = stride / 4;
            std::memset(planes.get(), 0, stride);
            for (DWORD k = 0; k < 4; k++)
                if (order[k] < nPlanes) std::memcpy(planes.get() + k * n, row.get() + order[k] * q, n < q ? n : q);
            std::memset(pixels.get(), 0, stride);
            PackFourPlanes(static_cast<WORD>(stride), pixels.get(), planes.get());
            out = pixels.get();
        } else if (s.fEightPlanes) {
            std::memset(pixels.get(), 0, stride);
            MergeCLPEightPlanes(row.get(), pixels.get(), cbIn, stride);
            out = pixels.get();
        }
        LONG at = static_cast<LONG>(bs.bmfh.bfOffBits + (height - 1 - i) * stride);
        if (DOSSeek(bs.hOut, at, 0) < 0) return 11;
        if (!WriteCLPBytes(out, stride)) return 13;
        short rc = ReportProgress(s.lpOption, &wClpLastBitmapProgress, i, height);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

short ConvertCLPBitmap(void)
{
    CLPSTATE &s = clpState;
    BMPSTATE &bs = bmpState;
    BYTE rec[CLP_BITMAP_SIZE];
    if (!ReadCLPBytes(rec, sizeof rec)) return 8;
    GetBITMAP(&s.bm, rec);
    const BITMAP &bm = s.bm;
    if (bm.bmWidth <= 0 || bm.bmHeight <= 0 || bm.bmWidthBytes <= 0) return 350;

    WORD bits;
    switch (bm.bmPlanes) {
    case 1:
        switch (bm.bmBitsPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32:
            bits = bm.bmBitsPixel;
            break;
        default:
            return 350;
        }
        break;
    case 2: case 3: case 4:
        bits = 4;
        break;
    case 8:
        bits = 8;
        s.fEightPlanes = true;
        break;
    default:
        return 350;
    }
    switch (bits) {
    case 1:
        std::memcpy(bs.rgbPalette, DefaultPalette2, sizeof DefaultPalette2);
        bs.wPaletteSize = 2;
        break;
    case 4:
        std::memcpy(bs.rgbPalette, DefaultPalette16, sizeof DefaultPalette16);
        bs.wPaletteSize = 16;
        break;
    case 8:
        std::memcpy(bs.rgbPalette, s.rgbDisplay, sizeof s.rgbDisplay);
        bs.wPaletteSize = 256;
        break;
    default:
        bs.wPaletteSize = 0;
        break;
    }
    BITMAPFILEHEADER &bf = bs.bmfh;
    BITMAPINFOHEADER &bi = bs.bmih;
    bf.bfType = 0x4D42;
    bi.biSize = BMP_INFOHEADER_SIZE;
    bi.biWidth = bm.bmWidth;
    bi.biHeight = bm.bmHeight;
    bi.biPlanes = 1;
    bi.biBitCount = bits;
    if (!SetBMPSizes()) return 350;

    BYTE head[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 4 * 256];
    BYTE *p = PutBMPInfoHeader(&bi, PutBMPFileHeader(&bf, head));
    p = PutRGBQuads(bs.rgbPalette, p, bs.wPaletteSize);
    if (!WriteCLPBytes(head, static_cast<DWORD>(p - head))) return 13;
    return ConvertCLPBitmapBits();
}
