// The DRAW read phase: record framing, the record table and the handlers of
// the records that are not drawing objects.
//
// A record is a length byte (0xFF: a 32-bit length follows, of which the low
// word counts), a type byte and the payload; type 254 ends the file.
#include <cstring>

#include "draw.h"

namespace {

// ReadDRAWRecords walks the file from start to end record: it reads length and type, finds the
// type in the record table and calls its handler, which consumes the payload through ReadDRAWBytes
// or SkipDRAWRecord. The loop takes its next length byte from wherever the handler stopped.
// Objects and their points, text and paragraphs go to the object functions, while background
// colour and font names are dealt with here. The stream, file size, font names and last progress
// value are shared through drawState. A nonzero result from a handler or the progress callback
// ends the loop and is returned.
typedef SHORT (*DRAWRECORDPROC)(WORD length);

struct DRAWRECORDDEF {
    LPCSTR lpszName;
    WORD wType;
    DRAWRECORDPROC lpfnRead;
};

SHORT ReadDRAWBackground(WORD)
{
    BYTE b[4];
    if (SHORT rc = ReadDRAWBytes(b, 4)) return rc;
    return DRAWSetBkColor(GetINTELDWORD(b));
}

SHORT ReadDRAWFontName(WORD)
{
    DRAWSTATE &ds = drawState;
    char name[DRAW_FACE_BYTES];
    // The whole field is read before the table is checked, so that a dropped name still leaves the
    // stream past its bytes.
    if (SHORT rc = ReadDRAWBytes(name, sizeof name)) return rc;
    // The table holds 151 names; later ones are read and dropped.
    if (ds.nFaces >= DRAW_MAX_FONTNAMES) return 0;
    // A name may fill the field without a closing zero, so the search is bounded by the field's
    // size.
    size_t len = strnlen(name, sizeof name);
    char *copy = static_cast<char *>(SupAlloc(static_cast<DWORD>(len + 1)));
    if (copy == nullptr) return 64;
    std::memcpy(copy, name, len);
    // Names keep their file order as their index. The table owns the copies until FreeDRAWFaces.
    ds.lpFaces[ds.nFaces++] = copy;
    return 0;
}

SHORT ReadDRAWVersion(WORD)
{
    BYTE b[4];
    return ReadDRAWBytes(b, 4);
}

SHORT ReadDRAWGridSettings(WORD)
{
    BYTE b[22];
    return ReadDRAWBytes(b, sizeof b);
}

SHORT ReadDRAWBOF(WORD)
{
    BYTE b;
    return ReadDRAWBytes(&b, 1);
}

// The payload in a zeroed block of length + 1 bytes.
SHORT ReadDRAWBlock(WORD length, HGLOBAL *lph)
{
    *lph = nullptr;
    // Widened before the addition, as a length of 65535 plus 1 would wrap to 0 in a WORD. The
    // caller owns the block only when the result is 0; on failure it is freed here.
    HGLOBAL h = G2AllocBlock(static_cast<DWORD>(length) + 1);
    BYTE *p = static_cast<BYTE *>(G2LockBlock(h));
    if (p == nullptr) {
        G2FreeBlock(h);
        return 64;
    }
    SHORT rc = ReadDRAWBytes(p, length);
    G2UnlockBlock(h);
    if (rc != 0) {
        G2FreeBlock(h);
        return rc;
    }
    *lph = h;
    return 0;
}

SHORT ReadDRAWText(WORD length)
{
    HGLOBAL h;
    if (SHORT rc = ReadDRAWBlock(length, &h)) return rc;
    // The attaching function takes over the block even if no object wants it, so nothing is freed
    // here. The size passed leaves out the extra zero byte.
    AttachDRAWText(h, length);
    return 0;
}

SHORT ReadDRAWTextHeader(WORD length)
{
    HGLOBAL h;
    if (SHORT rc = ReadDRAWBlock(length, &h)) return rc;
    AttachDRAWTextHeader(h, length);
    return 0;
}

SHORT ReadDRAWTextParagraph(WORD length)
{
    HGLOBAL h;
    if (SHORT rc = ReadDRAWBlock(length, &h)) return rc;
    return AttachDRAWTextParagraph(h, length);
}

SHORT SkipRecord(WORD length) { return SkipDRAWRecord(length); }

// Searched by wType up to the row with a null name, so the order is free but that row must stay
// last. Types without a row, such as 11, are passed over by a seek.
constexpr DRAWRECORDDEF kDRAWRecords[] = {
    {"BackGroundCol", 1, ReadDRAWBackground},
    {"FontName", 2, ReadDRAWFontName},
    {"Version", 3, ReadDRAWVersion},
    {"SymbolID", 4, SkipRecord},
    {"OverlayHeader", 5, SkipRecord},
    {"Polygon", 6, ReadDRAWPolygon},
    {"Symbol", 7, ReadDRAWSymbol},
    {"Text", 8, ReadDRAWText},
    {"OverlayColor", 9, SkipRecord},
    {"ColorFlag", 10, SkipRecord},
    {"InitialView", 14, SkipRecord},
    {"GridSettings", 15, ReadDRAWGridSettings},
    {"CurrentOverlay", 16, SkipRecord},
    {"VisibileOverlay", 17, SkipRecord},
    {"Comment", 18, SkipRecord},
    {"FileAnnotation", 19, SkipRecord},
    {"Bitmap", 20, SkipRecord},
    {"Font", 21, SkipRecord},
    {"GridSetting", 22, SkipRecord},
    {"OverlayName", 23, SkipRecord},
    {"Dimensions", 24, SkipRecord},
    {"Resolution", 25, SkipRecord},
    {"Ruler", 26, SkipRecord},
    {"Page", 27, SkipRecord},
    {"Pattern", 28, SkipRecord},
    {"LockedOverlay", 29, SkipRecord},
    {"Gradient", 30, SkipRecord},
    {"TxtRecHdr", 31, ReadDRAWTextHeader},
    {"TxtParaBlock", 34, ReadDRAWTextParagraph},
    {"ChartSymbols", 44, SkipRecord},
    {"BOF", 255, ReadDRAWBOF},
    {nullptr, 0, nullptr},
};

// Maps the stream position onto the range from opt->start to opt->end: with 20 to 70 and 500 of
// 1000 bytes read, 500 * 50 / 1000 = 25 gives 45.
SHORT ReportReadProgress(void)
{
    DRAWSTATE &ds = drawState;
    FILTEROPTION *opt = ds.lpOption;
    if (opt == nullptr || opt->Disp == nullptr || ds.dwFileSize == 0) return 0;
    long pos = StmTell(ds.fpIn);
    if (pos < 0) return 0;
    // A seek past the end (a skipped record longer than the file) counts as
    // the end.
    if (static_cast<DWORD>(pos) > ds.dwFileSize) pos = static_cast<long>(ds.dwFileSize);
    WORD span = static_cast<WORD>(static_cast<WORD>(opt->end) - static_cast<WORD>(opt->start));
    DWORD product = static_cast<DWORD>(pos) * span;
    WORD value = static_cast<WORD>(static_cast<WORD>(opt->start) + product / ds.dwFileSize);
    // The callback runs only when the value has changed, not for each record. Its nonzero result
    // stops the reading.
    if (value == ds.wLastDRAWProgress1) return 0;
    ds.wLastDRAWProgress1 = value;
    return opt->Disp(static_cast<short>(value));
}

}  // namespace

// A partial read counts as a failure and gives 8. A request for 0 bytes succeeds without touching
// the stream.
SHORT ReadDRAWBytes(void *lpBuf, DWORD cb)
{
    if (cb == 0) return 0;
    return StmRead(lpBuf, 1, cb, drawState.fpIn) == cb ? 0 : 8;
}

SHORT SkipDRAWRecord(WORD length)
{
    if (length == 0) return 0;
    // Up to 1023 bytes fit the stack buffer in one read; longer payloads are taken byte by byte.
    // Both ways notice the end of the file at once, which a seek would not.
    if (length >= 1024) {
        for (DWORD i = 0; i < length; i++) {
            if (StmGetc(drawState.fpIn) < 0) return 8;
        }
        return 0;
    }
    BYTE buffer[1024];
    return ReadDRAWBytes(buffer, length);
}

void FreeDRAWFaces(void)
{
    DRAWSTATE &ds = drawState;
    for (SHORT i = 0; i < ds.nFaces; i++) {
        SupFree(ds.lpFaces[i]);
        ds.lpFaces[i] = nullptr;
    }
    ds.nFaces = 0;
}

// On an error the nodes linked so far stay under lpRoot for the caller to free. The pointers are
// reset without freeing, so an earlier tree has to be gone before the call.
SHORT ReadDRAWRecords(void)
{
    DRAWSTATE &ds = drawState;
    STREAM in = ds.fpIn;
    if (StmSeek(in, 0, 2) != 0) return 8;
    long size = StmTell(in);
    if (size < 0 || StmSeek(in, 0, 0) != 0) return 8;
    ds.dwFileSize = static_cast<DWORD>(size);
    ds.lpRoot = ds.lpAnchor = ds.lpCurrent = nullptr;

    for (;;) {
        BYTE b;
        if (ReadDRAWBytes(&b, 1)) return 8;
        WORD length = b;
        // The bytes FF 2C 01 00 00 give a length of 300, and the type byte follows them.
        if (b == 0xFF) {
            BYTE l[4];
            if (ReadDRAWBytes(l, 4)) return 8;
            length = GetINTELWORD(l);
        }
        BYTE type;
        if (ReadDRAWBytes(&type, 1)) return 8;
        if (type == 254) return 0;

        const DRAWRECORDDEF *row = kDRAWRecords;
        while (row->lpszName != nullptr && row->wType != type) row++;
        if (row->lpszName != nullptr) {
            // Handlers are not called for an empty record, so they can count on a length of at
            // least 1.
            if (length != 0) {
                if (SHORT rc = row->lpfnRead(length)) return rc;
            }
        } else if (length != 0) {
            // A seek past the end is found by the next read.
            if (StmSeek(in, length, 1) != 0) return 8;
        }
        if (SHORT stop = ReportReadProgress()) return stop;
    }
}
