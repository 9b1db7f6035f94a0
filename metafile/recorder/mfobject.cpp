// The recorder's objects: pens, brushes, fonts, pattern brushes, palettes,
// and a device-independent bitmap embedded as one StretchDIBits record.
#include <cstring>

#include "recorder.h"

// Records object creation, selection and deletion by passing descriptions to the layer, and embeds
// a bitmap as a StretchDIBits record. For the bitmap, the source is a BMP file or a locked packed
// DIB; either one fills bmpState, from which the palette, the bitmap header and the colour table
// are written before the bits. That work sits between a SaveDC and a RestoreDC record, and the
// temporary palette in slot 6 is deleted after the restore. Objects go to the slots the caller
// names, so callers must keep track of which are free.
SHORT MFCreatePenIndirect(LOGPEN pen, SHORT slot)
{
    return PicWMFCreatePenIndirect(pen.lopnStyle, pen.lopnWidthX, pen.lopnWidthY, pen.lopnColor, slot);
}

SHORT MFCreateBrushIndirect(LOGBRUSH brush, SHORT slot)
{
    return WMFCreateBrushIndirect(brush.lbStyle, brush.lbColor, brush.lbHatch, slot);
}

SHORT MFCreateFontIndirect(LOGFONT font, SHORT slot) { return WMFCreateFontIndirect(font, slot); }
SHORT MFSelectObject(SHORT index) { return WMFSelectObject(index); }
SHORT MFDeleteObject(SHORT index) { return WMFDeleteObject(index); }
SHORT MFFreeObjectSlot(SHORT slot, SHORT spare) { return WMFFreeObjectSlot(slot, spare); }
SHORT MFCreatePalette(SHORT slot) { return WMFCreatePalette(slot); }
SHORT MFSelectPalette(SHORT slot) { return WMFSelectPalette(slot); }
SHORT MFRealizePalette(void) { return WMFRealizePalette(); }
SHORT MFSetStretchBltMode(void) { return WMFSetStretchBltMode(); }

SHORT MFCreatePatternBrush(const WORD *lpWords40, SHORT slot)
{
    WORD function = 0;
    DWORD size = 0;
    MFLookupRecord("CreatePatternBrush", &function, &size);
    // No extra words are added, so the table's size must cover the 40 words below. The record
    // names no slot: a player gives the new object the lowest free handle, so slot has to be that
    // one for the selection to hit it.
    if (SHORT rc = WMFWriteRecordHead(size, function)) return rc;
    for (int i = 0; i < 40; i++) {
        if (SHORT rc = WMFPutWord(lpWords40[i])) return rc;
    }
    return MFSelectObject(slot);
}

SHORT MFCreateDIBPatternBrush(LOGBRUSH brush, SHORT slot)
{
    // The style passed is fixed at 3; brush.lbStyle is not looked at.
    return WMFCreateDIBPatternBrush(3, brush.lbColor, WMFHandleFromHatch(brush.lbHatch), slot);
}

namespace {

// What MFStretchDIBits holds while it writes; released by the destructor on
// every path.
struct DibSource {
    STREAM fpBmp = nullptr;
    HGLOBAL hLocked = nullptr;
    char szName[QVX_PATHMAX] = {};
    bool fFile = false;
    ~DibSource()
    {
        // The file is closed before it is removed. A caller's BMP is therefore gone after the
        // call, even when a later step failed; fFile is set only once it has opened.
        if (fpBmp != nullptr) StmClose(fpBmp);
        if (fFile) RemoveFile(szName);
        if (hLocked != nullptr) GlobalUnlock(hLocked);
    }
};

// Stride x |height| of bmpState's header, the count of bits the record holds;
// false when it does not fit 32 bits.
bool ImageBytes(DWORD *lpdw)
{
    const BITMAPINFOHEADER &bi = bmpState.bmih;
    uint64_t w = bi.biWidth < 0 ? -static_cast<int64_t>(bi.biWidth) : bi.biWidth;
    uint64_t h = bi.biHeight < 0 ? -static_cast<int64_t>(bi.biHeight) : bi.biHeight;
    // Rows are rounded up to 4 bytes: 33 pixels at 1 bit give (33 + 31) / 32 * 4 = 8. A plane
    // count of 0 is taken as 1.
    uint64_t stride = (w * bi.biBitCount * (bi.biPlanes ? bi.biPlanes : 1) + 31) / 32 * 4;
    uint64_t n = stride * h;
    if (n > 0x7FFFFFF0u) return false;
    *lpdw = static_cast<DWORD>(n);
    return true;
}

}  // namespace

SHORT MFStretchDIBits(const MFBITMAPDESC *desc)
{
    // If this fails there is nothing to restore, hence the direct return; later failures go
    // through rc to the restore at the end.
    if (SHORT rc = MFSaveDC()) return rc;
    SHORT rc = 0;
    bool palette = false;
    {
        DibSource src;
        const BYTE *bits = nullptr;
        DWORD cbBits = 0;
        const void *lock = GlobalLock(desc->hBitmap);
        if (lock == nullptr) {
            rc = 64;
        } else {
            src.hLocked = desc->hBitmap;
        }
        if (rc == 0 && (desc->bFlags & 1)) {
            const char *name = static_cast<const char *>(lock);
            // The search stops at the block's end, so a name without a terminator is not read past
            // it. The copy is terminated because szName starts zeroed and len stays below its
            // size.
            size_t len = strnlen(name, GlobalSize(desc->hBitmap));
            if (len == 0 || len >= sizeof src.szName) {
                rc = 18;
            } else {
                std::memcpy(src.szName, name, len);
                src.fpBmp = StmOpen(src.szName, "rb");
                if (src.fpBmp == nullptr) rc = 18;
            }
            if (rc == 0) {
                src.fFile = true;
                // Besides filling bmpState, this must leave the stream at the bits, since the copy
                // loop below reads on without seeking.
                rc = ReadBMPHeader(src.fpBmp);
            }
            if (rc == 0 && !ImageBytes(&cbBits)) rc = 300;
        } else if (rc == 0) {
            // A packed DIB: its own header, the descriptor's colour count.
            const BYTE *dib = static_cast<const BYTE *>(lock);
            DWORD have = GlobalSize(desc->hBitmap);
            // Only the low word counts: 0x10010 means 16 colours.
            DWORD n = desc->dwColors & 0xFFFF;
            if (have < BMP_INFOHEADER_SIZE || n > 256) {
                rc = 300;
            } else {
                GetBMPInfoHeader(&bmpState.bmih, dib);
                bmpState.bmih.biBitCount = desc->wBitCount;
                bmpState.bmih.biWidth = desc->wWidth;
                // The cast lets a height of 0xFFF0 stand for -16, a top-down bitmap; the byte
                // count uses its absolute value.
                bmpState.bmih.biHeight = static_cast<SHORT>(desc->wHeight);
                if (bmpState.bmih.biPlanes == 0) bmpState.bmih.biPlanes = 1;
                cbBits = static_cast<DWORD>(desc->wStride) *
                         static_cast<DWORD>(bmpState.bmih.biHeight < 0 ? -bmpState.bmih.biHeight : bmpState.bmih.biHeight);
                uint64_t need = BMP_INFOHEADER_SIZE + 4ull * n + cbBits;
                if (need > have) {
                    rc = 300;
                } else {
                    GetRGBQuads(bmpState.rgbPalette, dib + BMP_INFOHEADER_SIZE, static_cast<int>(n));
                    bmpState.wPaletteSize = static_cast<WORD>(n);
                    // Non-null bits mark a packed DIB; for a file they stay null and the bits are
                    // read from the stream.
                    bits = dib + BMP_INFOHEADER_SIZE + 4 * n;
                }
            }
        }
        WORD nColors = bmpState.wPaletteSize;
        WORD bitCount = bmpState.bmih.biBitCount;
        if (rc == 0 && bitCount != 24) {
            rc = MFCreatePalette(6);
            palette = true;
            if (rc == 0) {
                // Slot 6 is the seventh object; a higher count is kept.
                if (wmfState.nObjects < 7) wmfState.nObjects = 7;
                rc = MFRealizePalette();
            }
        }
        if (rc == 0) rc = MFSetStretchBltMode();
        if (rc == 0) {
            const MFBITMAPDESC &d = *desc;
            // An odd count of bits (a packed DIB with an odd stride) gets a pad
            // byte, so that the record stays whole words.
            DWORD size = 34 + 2 * static_cast<DWORD>(nColors) + (cbBits + 1) / 2;
            WORD function = 0;
            DWORD table = 0;
            MFLookupRecord("StretchDiBits", &function, &table);
            // The 34 words are head 3, raster operation 2, the nine words below and bitmap header
            // 20. Two colours and 64 bytes of bits make 34 + 4 + 32 = 70. The table supplies only
            // the function, as its size cannot know the bitmap.
            rc = WMFWriteRecordHead(size, function);
            if (rc == 0) rc = WMFPutDWord(d.dwRop);
            const BITMAPINFOHEADER &bi = bmpState.bmih;
            WORD words[] = {static_cast<WORD>(bitCount == 24 || bitCount == 0 ? 1 : 0),
                            static_cast<WORD>(bi.biHeight),
                            static_cast<WORD>(bi.biWidth),
                            0,
                            0,
                            static_cast<WORD>(d.bottom - d.top + 1),
                            static_cast<WORD>(d.right - d.left + 1),
                            static_cast<WORD>(d.top),
                            static_cast<WORD>(d.left)};
            for (WORD w : words) {
                if (rc == 0) rc = WMFPutWord(w);
            }
            BYTE head[BMP_INFOHEADER_SIZE];
            PutBMPInfoHeader(&bi, head);
            if (rc == 0) rc = WMFPutBytes(head, BMP_INFOHEADER_SIZE);
            if (rc == 0 && nColors != 0) {
                BYTE quads[4 * 256];
                PutRGBQuads(bmpState.rgbPalette, quads, nColors);
                rc = WMFPutBytes(quads, 4u * nColors);
            }
            if (rc == 0 && bits != nullptr) {
                rc = WMFPutBytes(bits, cbBits);
                // Only a packed DIB can need this, because ImageBytes gives multiples of 4.
                if (rc == 0 && (cbBits & 1)) rc = WMFPutBytes("", 1);
            } else if (rc == 0) {
                DWORD cbBuf = 0;
                BYTE *buf = static_cast<BYTE *>(AllocLargestBuffer(&cbBuf));
                if (buf == nullptr) rc = 64;
                // With a 65536-byte buffer, 100000 bytes go out as 65536 and 34464. A short read
                // gives 8, with the record already partly written.
                for (DWORD left = cbBits; rc == 0 && left > 0;) {
                    DWORD want = left < cbBuf ? left : cbBuf;
                    size_t got = StmRead(buf, 1, want, src.fpBmp);
                    if (got != want) {
                        rc = 8;
                    } else {
                        rc = WMFPutBytes(buf, want);
                        left -= want;
                    }
                }
                SupFree(buf);
            }
        }
    }
    // Runs after failures too, so that the saved DC is matched. It comes before the delete so that
    // the palette is no longer selected, and the first error is the one returned.
    SHORT rcEnd = MFRestoreDC(-1);
    if (rc == 0) rc = rcEnd;
    if (palette) {
        rcEnd = MFDeleteObject(6);
        if (rc == 0) rc = rcEnd;
    }
    return rc;
}
