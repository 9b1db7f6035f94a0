// The recorder's frame: its record table and lookup, the start of a
// metafile (placeable header, METAHEADER, placeholders, default objects) and
// its end (default objects deleted, sizes, box and window patched).
#include <cstring>
#include <initializer_list>

#include "recorder.h"

// Brackets a metafile: the begin call writes headers with provisional values, notes their stream
// positions in mfState and creates six default objects; the end call deletes those objects, writes
// the end record and seeks back to fill in what is known only then. Between the two, the calling
// filter keeps the extents in mfState while the record calls write to wmfState.fpOut. Both calls
// need the same flag, because the end call patches window records at positions that the begin call
// notes only when asked for them. The stream must be seekable.
MFSTATE mfState;

namespace {

// The layer's table with the two rows in which the recorder differs.
struct RecordTable {
    WMFRECORDKIND rows[WMF_RECORDKINDS + 1];
    RecordTable()
    {
        for (int i = 0; i <= WMF_RECORDKINDS; i++) {
            // The bound is inclusive so that the closing row is copied too; MFLookupRecord stops
            // at its empty name.
            rows[i] = WMFRECORDINFO[i];
            if (rows[i].wFunction == META_ESCAPE) rows[i].wSize = 0;
            if (rows[i].wFunction == META_POLYPOLYGON) rows[i].wSize = 4;
        }
    }
};

bool SameName(LPCSTR a, LPCSTR b)
{
    for (;; a++, b++) {
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 32);
        if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 32);
        if (ca != cb) return false;
        // Tested after the comparison, so a name that is only the beginning of the other does not
        // match.
        if (ca == 0) return true;
    }
}

// One buffer for the whole program: mfState.lpPlaceable points here, and the end call reuses the
// image.
BYTE placeable[MF_PLACEABLE_SIZE];

WORD PlaceableChecksum(const BYTE *p)
{
    WORD sum = 0;
    // XORs the ten words before the checksum field at byte 20. With the begin values the two 200s
    // cancel, leaving 0xCDD7 ^ 0x9AC6 ^ 72 = 0x5759.
    for (int i = 0; i < 10; i++) sum ^= GetINTELWORD(p + 2 * i);
    return sum;
}

SHORT PutWordAt(STREAM fp, DWORD pos, std::initializer_list<WORD> words)
{
    if (StmSeek(fp, static_cast<long>(pos), 0) != 0) return 11;
    for (WORD w : words) {
        if (WMFPutWord(fp, w)) return 13;
    }
    return 0;
}

}  // namespace

const WMFRECORDKIND *MFRecordTable(void)
{
    // Built on the first call and shared afterwards.
    static const RecordTable table;
    return table.rows;
}

SHORT MFLookupRecord(LPCSTR lpszName, WORD *lpwFunction, DWORD *lpdwSize)
{
    for (const WMFRECORDKIND *row = MFRecordTable(); row->lpszName[0] != 0; row++) {
        if (SameName(row->lpszName, lpszName)) {
            *lpwFunction = row->wFunction;
            *lpdwSize = row->wSize;
            WMFNoteRecordSize(row->wSize);
            return 1;
        }
    }
    return 0;
}

SHORT MFWritePlaceableHeader(STREAM fp)
{
    mfState.lpPlaceable = placeable;
    BYTE *p = placeable;
    std::memset(p, 0, MF_PLACEABLE_SIZE);
    SetINTELDWORD(p + 0, 0x9AC6CDD7);
    SetINTELWORD(p + 10, 200);
    SetINTELWORD(p + 12, 200);
    SetINTELWORD(p + 14, 72);
    SetINTELWORD(p + 20, PlaceableChecksum(p));
    // Every field counts: a header cut short is no header.
    return WMFPutBytes(fp, p, MF_PLACEABLE_SIZE) ? 13 : 0;
}

SHORT MFBeginMetafile(SHORT flag)
{
    MFSTATE &mf = mfState;
    STREAM fp = wmfState.fpOut;
    wmfState.dwMaxRecord = 0;
    if (mf.lpOption != nullptr && mf.lpOption->dwOption == 1) {
        if (SHORT rc = MFWritePlaceableHeader(fp)) return rc;
    }

    BYTE *h = mf.metaHeader;
    SetINTELWORD(h + 0, 1);
    SetINTELWORD(h + 2, 9);
    SetINTELWORD(h + 4, 0x0300);
    SetINTELDWORD(h + 6, 0);
    SetINTELWORD(h + 10, 6);
    SetINTELDWORD(h + 12, wmfState.dwMaxRecord);
    SetINTELWORD(h + 16, 0);
    // Taken after any placeable header, so it is 22 when one was written at the start of the
    // stream, which the end call tests for.
    mf.dwMetaHeaderPos = static_cast<DWORD>(StmTell(fp));
    if (WMFPutBytes(fp, h, MF_METAHEADER_SIZE)) return 13;

    // Minimum starts high and maximum low, so that the first point inside the range replaces both.
    mf.xMin = mf.yMin = 0x7FFF;
    mf.xMax = mf.yMax = 0;
#ifdef QVX_RECORDER_DRAW
    mf.lopnDefault.lopnStyle = 0;
    mf.lopnDefault.lopnWidthX = 1;
    mf.lopnDefault.lopnColor = 0;
#else
    mf.lopnDefault = LOGPEN{0, 0, 0, 0};
#endif
    mf.lbDefault = LOGBRUSH{0, 0, 0};
    LOGFONT &lf = mf.lfDefault;
#ifdef QVX_RECORDER_DRAW
    lf.lfHeight = 0;
    lf.lfWidth = 0;
    lf.lfWeight = 350;
#else
    lf.lfHeight = 8;
    lf.lfWidth = 8;
    lf.lfWeight = 400;
#endif
    lf.lfEscapement = lf.lfOrientation = 0;
    lf.lfItalic = lf.lfUnderline = lf.lfStrikeOut = 0;
    lf.lfCharSet = 255;
    lf.lfOutPrecision = lf.lfClipPrecision = 0;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = 0x30;

    if (flag != 0) {
        mf.dwWindowOrgPos = static_cast<DWORD>(StmTell(fp));
        if (SHORT rc = MFSetWindowOrg(0, 0)) return rc;
        mf.dwWindowExtPos = static_cast<DWORD>(StmTell(fp));
        if (SHORT rc = MFSetWindowExt(0x7FFF, 0x7FFF)) return rc;
    }
    // The DC is saved before any default object exists, so the end call's restore leaves none of
    // them selected when it deletes them.
    mf.dwSaveDCPos = static_cast<DWORD>(StmTell(fp));
    if (SHORT rc = MFSaveDC()) return rc;
    // Two rounds fill slots 0 to 5 with pen, brush, font, pen, brush, font; MFStretchDIBits takes
    // slot 6 for its palette.
    for (SHORT base = 0; base <= 3; base = static_cast<SHORT>(base + 3)) {
        if (SHORT rc = MFCreatePenIndirect(mf.lopnDefault, base)) return rc;
        if (SHORT rc = MFCreateBrushIndirect(mf.lbDefault, static_cast<SHORT>(base + 1))) return rc;
        if (SHORT rc = MFCreateFontIndirect(mf.lfDefault, static_cast<SHORT>(base + 2))) return rc;
        if (base == 0) {
            bmpState.wPaletteSize = 2;
            bmpState.rgbPalette[0] = RGBQUAD{0, 0, 0, 0};
            bmpState.rgbPalette[1] = RGBQUAD{255, 255, 255, 0};
        }
    }
    MFSetBkMode(fp, 1);
    MFSetROP2(fp, 13);
    wmfState.nObjects = 6;
    return 0;
}

SHORT MFDeleteDefaultObject(SHORT index) { return WMFDeleteObject(index); }

SHORT MFDeleteDefaultObjects(void)
{
    if (SHORT rc = MFRestoreDC(-1)) return rc;
    for (SHORT slot : {3, 4, 5, 0, 1, 2}) {
        if (SHORT rc = MFDeleteDefaultObject(slot)) return rc;
    }
    return 0;
}

SHORT MFEndMetafile(SHORT flag)
{
    MFSTATE &mf = mfState;
    STREAM fp = wmfState.fpOut;
    // A failure here does not stop the end record and patches; its code is returned only if those
    // succeed.
    SHORT r = MFDeleteDefaultObjects();
    // The end record and every patch below count: a file without them is
    // not the picture drawn.
    SHORT late = WMFWriteRecordHead(fp, 3, META_EOF);
    long end = StmTell(fp);
    if (late == 0 && end < 0) late = 13;
    // The size is in words and leaves out the placeable header: an end at 1022 with the header at
    // 22 gives 500. It is measured before the seeks below move the stream.
    DWORD words = (static_cast<DWORD>(end) - mf.dwMetaHeaderPos) / 2;

    if (late == 0 && mf.dwMetaHeaderPos == MF_PLACEABLE_SIZE && mf.lpPlaceable != nullptr) {
        BYTE *p = mf.lpPlaceable;
        SetINTELDWORD(p + 0, 0x9AC6CDD7);
        SetINTELWORD(p + 4, 0);
        // Ordering each pair keeps the box upright when no extents were recorded: the starting
        // 0x7FFF and 0 become 0 to 0x7FFF.
        SetINTELWORD(p + 6, static_cast<WORD>(mf.xMin < mf.xMax ? mf.xMin : mf.xMax));
        SetINTELWORD(p + 8, static_cast<WORD>(mf.yMin < mf.yMax ? mf.yMin : mf.yMax));
        SetINTELWORD(p + 10, static_cast<WORD>(mf.xMin > mf.xMax ? mf.xMin : mf.xMax));
        SetINTELWORD(p + 12, static_cast<WORD>(mf.yMin > mf.yMax ? mf.yMin : mf.yMax));
        WORD dpi = mf.lpOption != nullptr && mf.lpOption->dpi != 0 ? mf.lpOption->dpi : 1440;
        SetINTELWORD(p + 14, dpi);
        SetINTELDWORD(p + 16, 0);
        SetINTELWORD(p + 20, PlaceableChecksum(p));
        // The first 6 bytes are unchanged since the begin call, so writing starts at the box.
        if (StmSeek(fp, 6, 0) != 0) {
            late = 11;
        } else if (WMFPutBytes(fp, p + 6, MF_PLACEABLE_SIZE - 6)) {
            late = 13;
        }
    }
    if (late == 0) {
        if (StmSeek(fp, static_cast<long>(mf.dwMetaHeaderPos + 6), 0) != 0) {
            late = 11;
        } else if (WMFPutDWord(fp, words) || WMFPutWord(fp, wmfState.nObjects)) {
            late = 13;
        }
    }
    if (late == 0 && flag != 0) {
        // A record's parameters begin 6 bytes in, after a 4-byte size and a 2-byte function, and y
        // precedes x. With y from 100 to 900 the first word becomes 800.
        late = PutWordAt(fp, mf.dwWindowExtPos + 6,
                         {static_cast<WORD>(mf.yMax - mf.yMin), static_cast<WORD>(mf.xMax - mf.xMin)});
        if (late == 0)
            late = PutWordAt(fp, mf.dwWindowOrgPos + 6, {static_cast<WORD>(mf.yMin), static_cast<WORD>(mf.xMin)});
    }
    if (late == 0) {
        // The largest record is final only now. This last patch leaves the stream inside the
        // METAHEADER, not at its end.
        if (StmSeek(fp, static_cast<long>(mf.dwMetaHeaderPos + 12), 0) != 0) {
            late = 11;
        } else if (WMFPutDWord(fp, wmfState.dwMaxRecord)) {
            late = 13;
        }
    }
    return late != 0 ? late : r;
}
