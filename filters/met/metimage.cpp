// IOCA image objects: each Begin Image Object field opens a record, and the
// self-defining fields of its Image Picture Data build an in-memory BMP
// (file header, info header, colour table, bits) that Bitblt places.
#include <cstring>
#include <utility>

#include "met.h"

namespace {

// Prepares the bitmap block for the bit count, from the size fields.
SHORT PrepareBitmap(IOCAIMAGE &img, BYTE bits, DWORD cbFollowing)
{
    METSTATE &ms = metState;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 350;
    // A BMP's width and height are signed: larger sizes have no picture.
    if (img.nWidth > 0x7FFF || img.nHeight > 0x7FFF) return 350;
    img.bBitCount = bits;
    uint64_t row = bits == 24 ? uint64_t{img.nWidth} * 3 : (uint64_t{img.nWidth} * bits + 7) / 8;
    row = (row + 3) & ~uint64_t{3};
    uint64_t image = row * img.nHeight;
    // The rows must come from the bytes the file still holds.
    if (image > uint64_t{cbFollowing} + ms.lFileLeft) return 350;
    DWORD entries = bits == 24 ? 0 : (1u << bits);
    DWORD offBits = 54 + 4 * entries;
    img.nRowBytes = static_cast<DWORD>(row);
    img.lWriteOffset = offBits;
    img.cbBitmap = offBits + static_cast<DWORD>(image);
    img.bComplete = 0;
    if (img.hBitmap != nullptr) GlobalFree(img.hBitmap);
    img.hBitmap = GlobalAlloc(GHND, img.cbBitmap + 1);
    return img.hBitmap != nullptr ? SHORT{0} : SHORT{64};
}

// End Image Content: the headers and the colour table at the block's start.
SHORT CompleteBitmap(IOCAIMAGE &img)
{
    METSTATE &ms = metState;
    if (img.hBitmap == nullptr) return 431;
    BYTE *p = static_cast<BYTE *>(GlobalLock(img.hBitmap));
    if (p == nullptr) return 431;
    DWORD entries = img.bBitCount == 24 ? 0 : (1u << img.bBitCount);
    BITMAPFILEHEADER bf{0x4D42, img.cbBitmap, 0, 0, 54 + 4 * entries};
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = static_cast<SHORT>(img.nWidth);
    bi.biHeight = static_cast<SHORT>(img.nHeight);
    bi.biPlanes = 1;
    bi.biBitCount = img.bBitCount;
    PutBMPFileHeader(&bf, p);
    PutBMPInfoHeader(&bi, p + 14);
    for (DWORD i = 0; i < entries; i++) {
        const GOCAPALENTRY &e = ms.imagePalette[i];
        BYTE *q = p + 54 + 4 * i;
        q[0] = e.blue;
        q[1] = e.green;
        q[2] = e.red;
        q[3] = e.reserved;
    }
    if (img.bBitCount == 24 && !img.bComplete) {
        // IOCA sends red, green, blue; a BMP holds blue, green, red.
        BYTE *bits = p + 54;
        for (DWORD y = 0; y < img.nHeight; y++) {
            BYTE *row = bits + static_cast<size_t>(y) * img.nRowBytes;
            for (DWORD x = 0; x < img.nWidth; x++) std::swap(row[3 * x], row[3 * x + 2]);
        }
    }
    img.bComplete = 1;
    GlobalUnlock(img.hBitmap);
    return 0;
}

SHORT AppendData(IOCAIMAGE &img, const BYTE *data, DWORD n)
{
    if (img.hBitmap == nullptr) return 431;
    if (n > img.cbBitmap || img.lWriteOffset > img.cbBitmap - n) return 350;  // past the block
    BYTE *p = static_cast<BYTE *>(GlobalLock(img.hBitmap));
    if (p == nullptr) return 431;
    std::memcpy(p + img.lWriteOffset, data, n);
    img.lWriteOffset += n;
    GlobalUnlock(img.hBitmap);
    return 0;
}

}  // namespace

SHORT DoBeginImageObject(void)
{
    METSTATE &ms = metState;
    if (ms.nImages + 1 >= GOCA_MAXIMAGES) return 431;  // room for 42 image objects
    ms.nImages++;
    IOCAIMAGE &img = ms.images[ms.nImages];
    img = IOCAIMAGE{};
    if (ms.cbLeft > 3) {
        DWORD n = ms.cbLeft - 3 < 8 ? ms.cbLeft - 3 : 8;
        std::memcpy(img.name, ms.lpCursor + 3, n);
    }
    return 0;
}

SHORT DoImagePictureData(void)
{
    METSTATE &ms = metState;
    if (ms.nImages < 0) return 431;  // no image object is open
    IOCAIMAGE &img = ms.images[ms.nImages];
    if (ms.cbLeft < 3) return 350;
    GocaOperands d{ms.lpCursor + 3, ms.cbLeft - 3, false, ms.cbLeft - 3};
    while (d.left != 0) {
        BYTE id = d.Byte();
        if (id == 0xFE) {
            BYTE id2 = d.Byte();
            DWORD n = static_cast<WORD>(d.MotorWord());
            if (d.fShort || id2 != 0x92 || !d.Need(n)) return 350;
            const BYTE *data = d.p;
            d.Skip(n);
            if (SHORT rc = AppendData(img, data, n)) return rc;
            continue;
        }
        DWORD L = d.Byte();
        if (d.fShort || !d.Need(L)) return 350;
        GocaOperands f{d.p, L, false, L};
        d.Skip(L);
        switch (id) {
        case 0x70:
        case 0x71:
            if (L != 0) return 350;
            break;
        case 0x91:
            if (L != 1 || f.Byte() != 0xFF) return 350;
            break;
        case 0x94:
            if (L != 9 || f.Byte() != 2) return 350;
            f.Skip(4);
            img.nWidth = static_cast<WORD>(f.MotorWord());
            img.nHeight = static_cast<WORD>(f.MotorWord());
            break;
        case 0x95:
            if (L != 2 || f.Byte() != 3 || f.Byte() != 3) return 350;  // uncompressed only
            break;
        case 0x96:
            if (L != 1) return 350;
            if (SHORT rc = PrepareBitmap(img, f.Byte(), d.left)) return rc;
            break;
        case 0x97:
            if (L != 1) return 350;
            break;
        case 0x9B:
            if (L != 8) return 350;
            f.Skip(1);
            if (f.Byte() != 1) return 350;
            break;
        case 0x93:
            if (L != 0) return 350;
            if (SHORT rc = CompleteBitmap(img)) return rc;
            break;
        default:
            return 350;
        }
    }
    return 0;
}
