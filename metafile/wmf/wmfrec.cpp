// The WMF record layer: the record table, the framing helpers and one small
// writer per record kind, shared by both display-list writers.
#include <cstring>
#include <initializer_list>

#include "wmfrec.h"

WMFSTATE wmfState;

const WMFRECORDKIND WMFRECORDINFO[WMF_RECORDKINDS + 1] = {
    {"Arc", 0x0817, 11},
    {"Chord", 0x0830, 11},
    {"DeleteObject", 0x01F0, 4},
    {"Ellipse", 0x0418, 7},
    {"ExcludeClipRect", 0x0415, 0},
    {"FloodFill", 0x0419, 0},
    {"IntersectClipRect", 0x0416, 0},
    {"LineTo", 0x0213, 5},
    {"MoveTo", 0x0214, 5},
    {"OffsetClipRgn", 0x0220, 0},
    {"OffsetViewportOrg", 0x0211, 0},
    {"OffsetWindowOrg", 0x020F, 0},
    {"PatBlt", 0x061D, 0},
    {"Pie", 0x081A, 11},
    {"RealizePalette", 0x0035, 3},
    {"ResizePalette", 0x0139, 3},
    {"Rectangle", 0x041B, 7},
    {"RestoreDC", 0x0127, 4},
    {"RoundRect", 0x061C, 9},
    {"SaveDC", 0x001E, 3},
    {"ScaleViewportExt", 0x0412, 0},
    {"ScaleWindowExt", 0x0400, 0},
    {"SetBkColor", 0x0201, 5},
    {"SetBkMode", 0x0102, 4},
    {"SetMapMode", 0x0103, 0},
    {"SetMapperFlags", 0x0231, 0},
    {"SetPixel", 0x041F, 7},
    {"SetPolyFillMode", 0x0106, 4},
    {"SetRelAbs", 0x0105, 0},
    {"SetROP2", 0x0104, 4},
    {"SetStretchBltMode", 0x0107, 4},
    {"SetTextAlign", 0x012E, 4},
    {"SetTextCharExtra", 0x0108, 0},
    {"SetTextColor", 0x0209, 5},
    {"SetTextJustification", 0x020A, 0},
    {"SetViewportExt", 0x020E, 2},
    {"SetViewportOrg", 0x020D, 5},
    {"SetWindowExt", 0x020C, 5},
    {"SetWindowOrg", 0x020B, 5},
    {"AnimatePalette", 0x0436, 0},
    {"BitBlt", 0x0922, 0},
    {"BitBlt", 0x0940, 0},
    {"CreateBrushIndirect", 0x02FC, 7},
    {"CreateDIBPatternBrush", 0x0142, 0},
    {"CreateFontIndirect", 0x02FB, 28},
    {"CreatePatternBrush", 0x01F9, 43},
    {"CreatePatternBrush", 0x0142, 0},
    {"CreatePenIndirect", 0x02FA, 8},
    {"CreateRegion", 0x06FF, 3},
    {"DrawText", 0x062F, 9},
    {"Escape", 0x0626, 9},
    {"ExtTextOut", 0x0A32, 12},
    {"Polygon", 0x0324, 4},
    {"PolyPolygon", 0x0538, 0},
    {"Polyline", 0x0325, 4},
    {"SelectClipRegion", 0x012C, 0},
    {"SelectPalette", 0x0234, 4},
    {"SelectObject", 0x012D, 4},
    {"SetDIBitsToDevice", 0x0D33, 18},
    {"SetPaletteEntries", 0x0037, 0},
    {"StretchBlt", 0x0B23, 0},
    {"StretchDiBits", 0x0F43, 0},
    {"TextOut", 0x0521, 6},
    {"InvertRegion", 0x012A, 4},
    {"CreatePalette", 0x00F7, 0},
    {"", 0, 0},
};

// ---------------------------------------------------------------- framing

void WMFNoteRecordSize(DWORD dwSize)
{
    if (dwSize > wmfState.dwMaxRecord) wmfState.dwMaxRecord = dwSize;
}

SHORT WMFPutBytes(STREAM fp, const void *lpData, DWORD cb)
{
    const BYTE *p = static_cast<const BYTE *>(lpData);
    while (cb > 0) {
        size_t n = cb > 32767 ? 32767 : cb;
        if (StmWrite(p, 1, n, fp) != n) return 13;
        p += n;
        cb -= static_cast<DWORD>(n);
    }
    return 0;
}

SHORT WMFPutWord(STREAM fp, WORD w)
{
    BYTE b[2];
    SetINTELWORD(b, w);
    return WMFPutBytes(fp, b, 2);
}

SHORT WMFPutDWord(STREAM fp, DWORD dw)
{
    BYTE b[4];
    SetINTELDWORD(b, dw);
    return WMFPutBytes(fp, b, 4);
}

SHORT WMFWriteRecordHead(STREAM fp, DWORD dwSize, WORD wFunction)
{
    WMFNoteRecordSize(dwSize);
    if (SHORT rc = WMFPutDWord(fp, dwSize)) return rc;
    return WMFPutWord(fp, wFunction);
}

SHORT WMFPutBytes(const void *lpData, DWORD cb) { return WMFPutBytes(wmfState.fpOut, lpData, cb); }
SHORT WMFPutWord(WORD w) { return WMFPutWord(wmfState.fpOut, w); }
SHORT WMFPutDWord(DWORD dw) { return WMFPutDWord(wmfState.fpOut, dw); }
SHORT WMFWriteRecordHead(DWORD dwSize, WORD wFunction) { return WMFWriteRecordHead(wmfState.fpOut, dwSize, wFunction); }

DWORD WMFGetRecordSize(WORD wFunction)
{
    for (const WMFRECORDKIND *row = WMFRECORDINFO; row->lpszName[0] != 0; row++) {
        if (row->wFunction == wFunction) return row->wSize;
    }
    return 0;
}

namespace {

// A fixed-size record of the table with up to four WORD parameters, written
// in the order given. A record whose table row gives a size that does not
// match what it holds is sized from what it holds.
SHORT WriteFixed(WORD wFunction, std::initializer_list<WORD> params)
{
    DWORD size = WMFGetRecordSize(wFunction);
    DWORD held = 3 + static_cast<DWORD>(params.size());
    if (size != held) size = held;
    if (SHORT rc = WMFWriteRecordHead(size, wFunction)) return rc;
    for (WORD w : params) {
        if (SHORT rc = WMFPutWord(w)) return rc;
    }
    return 0;
}

WORD W(SHORT v) { return static_cast<WORD>(v); }

#ifdef QVX_SDW
// Ami Pro drawing colours carry a fourth byte from the file, which is
// dropped.
COLORREF ClampColor(COLORREF c) { return c & 0x00FFFFFF; }
#else
// Only plain RGB values pass; palette indexes and palette-relative colours
// become black.
COLORREF ClampColor(COLORREF c) { return (c >> 16) > 0x00FF ? 0 : c; }
#endif

}  // namespace

// ---------------------------------------------------------------- simple records

SHORT WMFSelectObject(SHORT index) { return WriteFixed(META_SELECTOBJECT, {W(index)}); }

SHORT WMFFreeObjectSlot(SHORT slot, SHORT spare)
{
    if (SHORT rc = WMFSelectObject(static_cast<SHORT>(slot + spare))) return rc;
    return WMFDeleteObject(slot);
}

SHORT WMFDeleteObject(SHORT index) { return WriteFixed(META_DELETEOBJECT, {W(index)}); }
SHORT WMFSaveDC(void) { return WriteFixed(META_SAVEDC, {}); }
SHORT WMFRestoreDC(SHORT index) { return WriteFixed(META_RESTOREDC, {W(index)}); }

SHORT WMFSetBkColor(COLORREF color)
{
    return WriteFixed(META_SETBKCOLOR, {static_cast<WORD>(color), static_cast<WORD>(color >> 16)});
}

SHORT WMFSetBkMode(SHORT mode) { return WriteFixed(META_SETBKMODE, {W(mode)}); }
SHORT WMFSetPolyFillMode(SHORT mode) { return WriteFixed(META_SETPOLYFILLMODE, {W(mode)}); }
SHORT WMFSetROP2(SHORT mode) { return WriteFixed(META_SETROP2, {W(mode)}); }

SHORT WMFSetTextColor(COLORREF color)
{
    return WriteFixed(META_SETTEXTCOLOR, {static_cast<WORD>(color), static_cast<WORD>(color >> 16)});
}

SHORT WMFSetTextAlign(SHORT alignCase)
{
    SHORT align;
    switch (alignCase) {
    case 0:
    case 4: align = 0; break;   // left, top
    case 1:
    case 5: align = 6; break;   // centre, top
    case 2:
    case 6: align = 2; break;   // right, top
    case 8: align = 8; break;   // left, bottom
    case 9: align = 14; break;  // centre, bottom
    case 10: align = 10; break; // right, bottom
    default: align = alignCase; break;
    }
    return WriteFixed(META_SETTEXTALIGN, {W(align)});
}

SHORT WMFSetTextAlignFlags(WORD flags) { return WriteFixed(META_SETTEXTALIGN, {flags}); }

SHORT WMFSetStretchBltMode(void)
{
    return WriteFixed(META_SETSTRETCHBLTMODE, {static_cast<WORD>(bmpState.bmih.biBitCount == 1 ? 1 : 3)});
}

SHORT WMFMoveTo(SHORT x, SHORT y) { return WriteFixed(META_MOVETO, {W(y), W(x)}); }
SHORT WMFLineTo(SHORT x, SHORT y) { return WriteFixed(META_LINETO, {W(y), W(x)}); }

SHORT WMFSetPixel(SHORT x, SHORT y, COLORREF color)
{
    return WriteFixed(META_SETPIXEL, {static_cast<WORD>(color), static_cast<WORD>(color >> 16), W(y), W(x)});
}

SHORT WMFSetWindowOrg(SHORT x, SHORT y) { return WriteFixed(META_SETWINDOWORG, {W(y), W(x)}); }
SHORT WMFSetWindowExt(SHORT x, SHORT y) { return WriteFixed(META_SETWINDOWEXT, {W(y), W(x)}); }
SHORT WMFSetViewportOrg(SHORT x, SHORT y) { return WriteFixed(META_SETVIEWPORTORG, {W(y), W(x)}); }
// The table's row says 2 words; the record holds 5 and is sized so.
SHORT WMFSetViewportExt(SHORT x, SHORT y) { return WriteFixed(META_SETVIEWPORTEXT, {W(y), W(x)}); }

// ---------------------------------------------------------------- bodies

SHORT WriteLogFont(const LOGFONT *lf, STREAM out)
{
    BYTE b[WMF_LOGFONT_SIZE];
    SetINTELWORD(b + 0, W(lf->lfHeight));
    SetINTELWORD(b + 2, W(lf->lfWidth));
    SetINTELWORD(b + 4, W(lf->lfEscapement));
    SetINTELWORD(b + 6, W(lf->lfOrientation));
    SetINTELWORD(b + 8, W(lf->lfWeight));
    b[10] = lf->lfItalic;
    b[11] = lf->lfUnderline;
    b[12] = lf->lfStrikeOut;
    b[13] = lf->lfCharSet;
    b[14] = lf->lfOutPrecision;
    b[15] = lf->lfClipPrecision;
    b[16] = lf->lfQuality;
    b[17] = lf->lfPitchAndFamily;
    std::memcpy(b + 18, lf->lfFaceName, 32);
    return StmWrite(b, 1, sizeof b, out) == sizeof b ? 0 : 13;
}

SHORT WriteLogPen(WORD style, SHORT width, SHORT widthY, COLORREF color, STREAM out)
{
    BYTE b[WMF_LOGPEN_SIZE];
    SetINTELWORD(b + 0, style);
    SetINTELWORD(b + 2, W(width));
    SetINTELWORD(b + 4, W(widthY));
    SetINTELDWORD(b + 6, color);
    return StmWrite(b, 1, sizeof b, out) == sizeof b ? 0 : 13;
}

SHORT WriteLogBrush(WORD style, COLORREF color, WORD hatch, STREAM out)
{
    BYTE b[WMF_LOGBRUSH_SIZE];
    SetINTELWORD(b + 0, style);
    SetINTELDWORD(b + 2, color);
    SetINTELWORD(b + 6, hatch);
    return StmWrite(b, 1, sizeof b, out) == sizeof b ? 0 : 13;
}

// ---------------------------------------------------------------- objects

SHORT PicWMFCreatePenIndirect(WORD style, SHORT width, SHORT widthY, COLORREF color, SHORT slot)
{
    if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_CREATEPENINDIRECT), META_CREATEPENINDIRECT)) return rc;
    if (SHORT rc = WriteLogPen(style, width, widthY, ClampColor(color), wmfState.fpOut)) return rc;
    return WMFSelectObject(slot);
}

SHORT WMFCreateBrushIndirect(WORD style, COLORREF color, WMFHATCH hatch, SHORT slot)
{
    if (style == 5) return WMFCreateDIBPatternBrush(style, color, WMFHandleFromHatch(hatch), slot);
    if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_CREATEBRUSHINDIRECT), META_CREATEBRUSHINDIRECT))
        return rc;
    if (SHORT rc = WriteLogBrush(style, ClampColor(color), static_cast<WORD>(hatch), wmfState.fpOut)) return rc;
    return WMFSelectObject(slot);
}

SHORT WMFCreateFontIndirect(LOGFONT lf, SHORT slot)
{
    if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_CREATEFONTINDIRECT), META_CREATEFONTINDIRECT)) return rc;
    if (SHORT rc = WriteLogFont(&lf, wmfState.fpOut)) return rc;
    return WMFSelectObject(slot);
}

// The packed DIB of a pattern: BITMAPINFOHEADER, colour table, bits. The
// block is checked against what its header announces before anything is
// written; an inconsistent DIB gives 300. Bits of biSizeImage bytes, or of
// stride x |height| when biSizeImage is 0; an odd byte count is padded so
// the record ends on a word.
SHORT WMFCreateDIBPatternBrush(WORD style, COLORREF color, HGLOBAL hDib, SHORT slot)
{
    BYTE *work = static_cast<BYTE *>(SupAlloc(1024));
    if (work == nullptr) return 64;
    SHORT rc = 0;
    const BYTE *dib = static_cast<const BYTE *>(GlobalLock(hDib));
    DWORD have = GlobalSize(hDib);
    BITMAPINFOHEADER bi{};
    DWORD entries = 0, bits = 0;
    if (dib == nullptr) {
        rc = 64;
    } else if (have < BMP_INFOHEADER_SIZE) {
        rc = 300;
    } else {
        GetBMPInfoHeader(&bi, dib);
        entries = bi.biClrUsed;
        if (entries == 0) entries = bi.biBitCount == 1 ? 2 : bi.biBitCount == 4 ? 16 : bi.biBitCount == 8 ? 256 : 0;
        bits = bi.biSizeImage;
        if (bits == 0) {
            uint64_t stride = ((static_cast<uint64_t>(bi.biWidth < 0 ? -static_cast<int64_t>(bi.biWidth) : bi.biWidth) *
                                    bi.biBitCount + 31) / 32) * 4;
            uint64_t h = bi.biHeight < 0 ? -static_cast<int64_t>(bi.biHeight) : bi.biHeight;
            uint64_t n = stride * h;
            bits = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(n);
        }
        uint64_t need = static_cast<uint64_t>(BMP_INFOHEADER_SIZE) + 4ull * entries + bits;
        if (entries > 256 || need > have) rc = 300;
    }
    if (rc == 0) {
        DWORD body = 50 + 4 * entries + bits;
        DWORD size = (body + 1) / 2;
        rc = WMFWriteRecordHead(size, META_DIBCREATEPATTERNBRUSH);
        if (rc == 0) rc = WMFPutWord(3);
        if (rc == 0) rc = WMFPutWord(0);
        if (rc == 0) {
            PutBMPInfoHeader(&bi, work);
            rc = WMFPutBytes(work, BMP_INFOHEADER_SIZE);
        }
        if (rc == 0) rc = WMFPutBytes(dib + BMP_INFOHEADER_SIZE, 4 * entries);
        if (rc == 0) rc = WMFPutBytes(dib + BMP_INFOHEADER_SIZE + 4 * entries, bits);
        if (rc == 0 && (body & 1)) rc = WMFPutBytes("", 1);
    }
    if (dib != nullptr) GlobalUnlock(hDib);
    if (rc == 0) rc = WMFSelectObject(slot);
    SupFree(work);
    return rc;
}

SHORT WMFCreatePalette(SHORT slot)
{
    WORD count = bmpState.wPaletteSize > 256 ? 256 : bmpState.wPaletteSize;
    DWORD size = 5 + 2 * static_cast<DWORD>(count);
    SHORT rc = WMFWriteRecordHead(size, META_CREATEPALETTE);
    if (rc == 0) rc = WMFPutWord(0x0300);
    if (rc == 0) rc = WMFPutWord(count);
    for (WORD i = 0; rc == 0 && i < count; i++) {
        const RGBQUAD &q = bmpState.rgbPalette[i];
        BYTE e[4] = {q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved};
        rc = WMFPutBytes(e, 4);
    }
    if (rc != 0) return rc;
    if (wmfState.nObjects < 7) wmfState.nObjects = 7;
    return WMFSelectPalette(slot);
}

SHORT WMFSelectPalette(SHORT slot) { return WriteFixed(META_SELECTPALETTE, {W(slot)}); }
SHORT WMFRealizePalette(void) { return WriteFixed(META_REALIZEPALETTE, {}); }

// ---------------------------------------------------------------- closing

SHORT DeleteDefaultObject(SHORT slot) { return WMFDeleteObject(slot); }

SHORT WMFWriteMetaHeaderPlaceholder(WORD nParams)
{
    BYTE mh[18];
    SetINTELWORD(mh + 0, 1);
    SetINTELWORD(mh + 2, 9);
    SetINTELWORD(mh + 4, 0x0300);
    SetINTELDWORD(mh + 6, 0);
    SetINTELWORD(mh + 10, 6);
    SetINTELDWORD(mh + 12, 0);
    SetINTELWORD(mh + 16, nParams);
    if (StmWrite(mh, 1, sizeof mh, wmfState.fpOut) != sizeof mh) return 13;
    wmfState.nObjects = 6;
    return 0;
}

SHORT WMFWriteWindowPlaceholders(DWORD *lpdwOrgPos, DWORD *lpdwExtPos)
{
    long pos = StmTell(wmfState.fpOut);
    if (pos < 0) return 11;
    *lpdwOrgPos = static_cast<DWORD>(pos);
    if (SHORT rc = WMFSetWindowOrg(0, 0)) return rc;
    pos = StmTell(wmfState.fpOut);
    if (pos < 0) return 11;
    *lpdwExtPos = static_cast<DWORD>(pos);
    return WMFSetWindowExt(0x7FFF, 0x7FFF);
}

SHORT DeleteDefaultObjects(void)
{
    if (SHORT rc = WMFRestoreDC(-1)) return rc;
#ifdef QVX_SDW
    // The Ami Pro drawing filter deletes the slots in their order.
    for (SHORT slot : {0, 1, 2, 3, 4, 5}) {
#else
    for (SHORT slot : {3, 4, 5, 0, 1, 2}) {
#endif
        if (SHORT rc = DeleteDefaultObject(slot)) return rc;
    }
    return 0;
}
