// Bitmaps and comments in the metafile.
//
// A Bitmap or Vbm node becomes a StretchDIBits record inside SaveDC and
// RestoreDC, preceded by its palette (CreatePalette, SelectPalette,
// RealizePalette) unless it has 24 bits per pixel. The bitmap is either a
// BMP file image in the node's block or the name of a BMP file (a temporary
// file of the front end, deleted once written).
//
// A Comment node goes to the host's comment callback when there is one, or
// into the metafile as a comment escape.
#include <cstring>

#include "gen1.h"

namespace {

constexpr WORD kPaletteSlot = 6;
constexpr DWORD kWorkSize = 1024;  // the info header, or a colour table of 256 entries

SHORT BitmapPaletteSize(SHORT bitCount)
{
    switch (bitCount) {
    case 1: return 2;
    case 2: return 4;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

DWORD AbsHeight(LONG height) { return height < 0 ? static_cast<DWORD>(-static_cast<int64_t>(height)) : static_cast<DWORD>(height); }

// Everything the record needs from the bitmap, whichever form it has.
struct BitmapSource {
    HGLOBAL hBitmap = nullptr;
    BYTE *lpBlock = nullptr;  // locked: the memory form
    DWORD cbBlock = 0;
    STREAM fp = nullptr;      // open: the file form
    char szName[QVX_PATHMAX] = {};
    bool fNamed = false;      // szName holds the name the node gave
    DWORD cbBits = 0;         // bytes of pixel data written: stride x |height|
};

// Loads the headers and colour table of a BMP file image held in memory.
// The record is sized and filled from one count of pixel bytes, the stride
// of the info header's width and bit count times the number of rows; the
// block must hold them all.
SHORT LoadMemoryBitmap(PICOBJECT *node, BitmapSource &src)
{
    BMPSTATE &bs = bmpState;
    PICBITMAPPART &bmp = node->bmp;
    WORD entries = static_cast<WORD>(BitmapPaletteSize(bmp.bitCount));
    src.lpBlock = bmp.hBitmap ? static_cast<BYTE *>(GlobalLock(bmp.hBitmap)) : nullptr;
    if (src.lpBlock == nullptr) return 64;
    src.hBitmap = bmp.hBitmap;
    src.cbBlock = GlobalSize(bmp.hBitmap);
    if (src.cbBlock < BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE) return 300;
    GetBMPInfoHeader(&bs.bmih, GetBMPFileHeader(&bs.bmfh, src.lpBlock));
    if (bs.bmih.biClrUsed != 0) {
        if (bs.bmih.biClrUsed > 256) return 300;
        entries = static_cast<WORD>(bs.bmih.biClrUsed);
    }
    if (bs.bmih.biWidth <= 0 || bs.bmih.biHeight == 0) return 300;
    uint64_t stride = (static_cast<uint64_t>(bs.bmih.biWidth) * bs.bmih.biBitCount + 31) / 32 * 4;
    // A row longer than 32 bits of bytes could wrap the product below and
    // pass the check against the block.
    if (stride > 0xFFFFFFFFu) return 300;
    uint64_t bits = stride * AbsHeight(bs.bmih.biHeight);
    uint64_t table = BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 4u * static_cast<uint64_t>(entries);
    if (table + bits > src.cbBlock) return 300;
    GetRGBQuads(bs.rgbPalette, src.lpBlock + BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE, entries);
    bs.wPaletteSize = entries;
    bs.wStride = static_cast<DWORD>(stride);
    src.cbBits = static_cast<DWORD>(bits);
    return 0;
}

// Opens the BMP file that the node names and reads its headers and colour
// table; the file must hold every row of pixels after them.
SHORT LoadFileBitmap(PICOBJECT *node, BitmapSource &src)
{
    BMPSTATE &bs = bmpState;
    HGLOBAL h = node->bmp.hBitmap;
    const char *name = h ? static_cast<const char *>(GlobalLock(h)) : nullptr;
    if (name == nullptr) return 18;
    DWORD size = GlobalSize(h);
    const void *end = size ? std::memchr(name, 0, size) : nullptr;
    size_t len = end ? static_cast<size_t>(static_cast<const char *>(end) - name) : 0;
    // A name that is not terminated in its block, or longer than a path, is
    // not opened (nor deleted): it would be another file's name.
    if (end != nullptr && len < sizeof src.szName) {
        std::memcpy(src.szName, name, len + 1);
        src.fNamed = true;
    }
    GlobalUnlock(h);
    if (!src.fNamed) return 18;

    src.fp = StmOpen(src.szName, "rb");
    if (src.fp == nullptr) return 18;
    if (SHORT rc = ReadBMPHeader(src.fp)) return rc;
    uint64_t bits = static_cast<uint64_t>(bs.wStride) * AbsHeight(bs.bmih.biHeight);
    long pos = StmTell(src.fp);
    if (pos < 0 || StmSeek(src.fp, 0, 2) != 0) return 8;
    long fileEnd = StmTell(src.fp);
    if (fileEnd < pos || StmSeek(src.fp, pos, 0) != 0) return 8;
    if (bits > static_cast<uint64_t>(fileEnd - pos)) return 300;
    src.cbBits = static_cast<DWORD>(bits);
    return 0;
}

// Copies the pixel rows from the file in chunks as large as memory allows.
SHORT CopyFileBits(STREAM fp, DWORD cb)
{
    DWORD cbBuffer = 0;
    BYTE *buffer = static_cast<BYTE *>(AllocLargestBuffer(&cbBuffer));
    if (buffer == nullptr || cbBuffer == 0) {
        if (buffer) SupFree(buffer);
        return 64;
    }
    SHORT rc = 0;
    while (rc == 0 && cb > 0) {
        DWORD n = cb < cbBuffer ? cb : cbBuffer;
        if (StmRead(buffer, 1, n, fp) != n)
            rc = 8;
        else
            rc = WMFPutBytes(buffer, n);
        cb -= n;
    }
    SupFree(buffer);
    return rc;
}

SHORT WriteStretchDIBits(PICOBJECT *node, BitmapSource &src, BYTE *work)
{
    BMPSTATE &bs = bmpState;
    PICBITMAPPART &bmp = node->bmp;
    WORD entries = bs.wPaletteSize;
    uint64_t words = src.cbBits / 2 + 2u * static_cast<uint64_t>(entries) + 34;
    if (words > 0xFFFFFFFFu) return 300;
    if (SHORT rc = WMFWriteRecordHead(static_cast<DWORD>(words), META_STRETCHDIB)) return rc;

    WORD bitCount = bs.bmih.biBitCount;
    const PICRECTF &s = bmp.rcSource;
    const PICRECTF &d = node->rcBox;
    const SHORT params[] = {
        static_cast<SHORT>(bitCount == 24 || bitCount == 0 ? 1 : 0),
        PicFloatToShort(s.bottom - s.top),
        PicFloatToShort(s.right - s.left),
        PicFloatToShort(s.top),
        PicFloatToShort(s.left),
        PicFloatToShort(d.bottom - d.top + 1.0f),
        PicFloatToShort(d.right - d.left + 1.0f),
        PicFloatToShort(d.top),
        PicFloatToShort(d.left),
    };
    if (SHORT rc = WMFPutDWord(bmp.dwRop)) return rc;
    for (SHORT v : params) {
        if (SHORT rc = WMFPutWord(static_cast<WORD>(v))) return rc;
    }

    // The info header tells a reader how many bytes follow.
    BITMAPINFOHEADER bih = bs.bmih;
    bih.biSizeImage = src.cbBits;
    PutBMPInfoHeader(&bih, work);
    if (SHORT rc = WMFPutBytes(work, BMP_INFOHEADER_SIZE)) return rc;
    if (entries != 0) {
        PutRGBQuads(bs.rgbPalette, work, entries);
        if (SHORT rc = WMFPutBytes(work, 4u * entries)) return rc;
    }
    if (src.lpBlock != nullptr) {
        const BYTE *bits = src.lpBlock + BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE + 4u * entries;
        return WMFPutBytes(bits, src.cbBits);
    }
    return CopyFileBits(src.fp, src.cbBits);
}

}  // namespace

SHORT PicRenderBitmap(PICOBJECT *node)
{
    if (SHORT rc = WMFSaveDC()) return rc;

    BitmapSource src;
    bool fPalette = false;
    SHORT rc = 0;
    BYTE *work = static_cast<BYTE *>(SupAlloc(kWorkSize));
    if (work == nullptr) rc = 64;
    if (rc == 0) rc = (node->style & 1) ? LoadFileBitmap(node, src) : LoadMemoryBitmap(node, src);
    if (rc == 0 && bmpState.bmih.biBitCount != 24) {
        rc = WMFCreatePalette(kPaletteSlot);
        if (rc == 0) {
            fPalette = true;
            rc = WMFRealizePalette();
        }
    }
    if (rc == 0) rc = WMFSetStretchBltMode();
    if (rc == 0) rc = WriteStretchDIBits(node, src, work);

    // Closing, whatever happened since SaveDC.
    SHORT rcClose = WMFRestoreDC(-1);
    if (rcClose == 0 && fPalette) rcClose = WMFDeleteObject(kPaletteSlot);
    if (work) SupFree(work);
    if (src.fp) StmClose(src.fp);
    if (src.fNamed) RemoveFile(src.szName);
    if (src.lpBlock) GlobalUnlock(src.hBitmap);
    FreeGlobalBlock(node->bmp.hBitmap);
    node->bmp.hBitmap = nullptr;
    return rc != 0 ? rc : rcClose;
}

SHORT PicRenderComment(PICOBJECT *node)
{
    WORD length = static_cast<WORD>(node->penColor & 0xFFFF);
    HGLOBAL h = node->hData;
    char *text = h ? static_cast<char *>(GlobalLock(h)) : nullptr;
    DWORD cbBlock = text ? GlobalSize(h) : 0;
    static char empty[2];
    SHORT rc = 0;
    if (length > 0 && (text == nullptr || cbBlock < length)) {
        rc = 64;  // no text, or less than the length says
    } else {
        if (text == nullptr) text = empty;
        FILTEROPTION *opt = picState.lpOption;
        if (opt != nullptr && opt->cbComment != nullptr) {
            char *lpText = text;
            short nLength = static_cast<short>(length);
            static short nExtra;
            nExtra = 0;
            opt->cbComment(&lpText, &nLength, &nExtra);
        } else {
            DWORD size = (static_cast<DWORD>(length) + 1) / 2 + 5;
            rc = WMFWriteRecordHead(size, META_ESCAPE);
            if (rc == 0) rc = WMFPutWord(MFCOMMENT);
            if (rc == 0) rc = WMFPutWord(length);
            if (rc == 0) rc = WMFPutBytes(text, length);
            if (rc == 0 && (length & 1)) {
                // The byte after the text pads it to a word: its block's next
                // byte when it has one, else 0.
                BYTE pad = cbBlock > length ? static_cast<BYTE>(text[length]) : 0;
                rc = WMFPutBytes(&pad, 1);
            }
        }
    }
    if (h != nullptr) {
        if (text != nullptr && text != empty) GlobalUnlock(h);
        FreeGlobalBlock(h);
        node->hData = nullptr;
    }
    return rc;
}
