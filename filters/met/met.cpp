// OS/2 metafile filter: converts an OS/2 metafile (MO:DCA structured
// fields) into a placeable Windows metafile.
//
// QVXLOADMET reads the fields one by one into a buffer that grows to the
// largest field and hands each to its handler: the Graphics Data fields to
// the GOCA interpreter (metafile/goca), the image fields to metimage.cpp,
// the descriptor and the colour table to the handlers here. The picture
// list it hands out is written by the first-generation writer.
#include <cstdio>
#include <cstring>

#include "met.h"

// Turns a file of length-prefixed fields into a picture list and, through QVXIMPORTFILTER, into a
// metafile. QVXLOADMET opens the input and LoadMetPicture prepares the state; ReadStructuredFields
// then reads a field into the buffer kept here, looks its code up in MetFieldTable and calls the
// handler. Handlers find their bytes through lpCursor and cbLeft in metState, where they also
// leave sizes, colours and palettes. The order of fields matters, because a descriptor sets the
// operand sizes by which later elements are read. The buffer is reused from field to field, so
// pointers into it last for one handler call.
METREADER metReader;

namespace {

// ---------------------------------------------------------------- field handlers

// The data of the current field: after the flags and sequence bytes.
GocaOperands FieldData(void)
{
    // lpCursor stands behind the code bytes, and three more bytes precede the data. A field of
    // length 20 leaves 15 in cbLeft and 12 bytes of data. With fewer than three bytes the result
    // is empty and already marked short.
    METSTATE &ms = metState;
    if (ms.cbLeft < 3) return GocaOperands{ms.lpCursor, 0, true, 0};
    return GocaOperands{ms.lpCursor + 3, ms.cbLeft - 3, false, ms.cbLeft - 3};
}

SHORT DoIgnored(void) { return 0; }

SHORT DoEndDocument(void)
{
    // Ends the loop in ReadStructuredFields, so bytes behind this field are ignored. The progress
    // report that follows then sees the whole file as done.
    metState.lFileLeft = 0;
    return 0;
}

SHORT DoImageDataDescriptor(void)
{
    // The values are read and dropped; what counts is whether the field is long enough to hold
    // them.
    GocaOperands d = FieldData();
    d.Byte();
    for (int i = 0; i < 4; i++) d.MotorWord();
    return GocaShort(d);
}

// The drawing defaults of a descriptor: only the line colour is used.
SHORT DrawingDefaults(GocaOperands &p)
{
    METSTATE &ms = metState;
    // The bits tell which values follow, in the order tested below. With 0x8008 a line type byte
    // comes first, then three colour bytes. Values that are not used must still be stepped over,
    // or the later ones would be read from the wrong place.
    WORD f = static_cast<WORD>(p.MotorWord());
    if (p.fShort) return 350;
    // Defaults of another kind, or none, are accepted and ignored.
    if (p.left == 0 || p.p[0] != 0x8F) return 0;
    p.Byte();
    if (f & 0x8000) ms.cur.bLineType = p.Byte();
    if (f & 0x4000) ms.cur.bLineWidth = p.Byte();
    if (f & 0x2000) ms.cur.bLineEnd = p.Byte();
    if (f & 0x1000) ms.cur.bLineJoin = p.Byte();
    if (f & 0x0800) p.Skip(ms.bMultiplierSize);
    if (f & 0x0008) {
        BYTE b1 = p.Byte(), b2 = p.Byte(), b3 = p.Byte();
        // The colour changes only if its three bytes were there: 0x12, 0x34, 0x56 give 0x123456.
        if (!p.fShort) ms.dwLineColor = b1 * 65536u + b2 * 256u + b3;
    }
    if (f & 0x0002) ms.cur.bMix = p.Byte();
    return GocaShort(p);
}

SHORT DoGraphicsDataDescriptor(void)
{
    METSTATE &ms = metState;
    GocaOperands d = FieldData();
    if (d.fShort) return 350;
    while (d.left != 0) {
        BYTE id = d.Byte();
        DWORD n = d.Byte();
        if (d.fShort || !d.Need(n)) return 350;
        // The element gets its own view of n bytes and d moves past it at once. A handler thus
        // cannot read into the next element, and one that reads less than n leaves d in the right
        // place.
        GocaOperands p{d.p, n, false, n};
        d.Skip(n);
        switch (id) {
        case 0xF7:
            if (n == 0) return 350;
            // The last byte of the element decides: 4 selects 2-byte coordinates, anything else
            // 4-byte ones.
            ms.bCoordSize = p.p[n - 1] == 4 ? 2 : 4;
            break;
        case 0xF6:
            p.Skip(2);
            p.Byte();
            p.Byte();
            // The length needed depends on the coordinate size set so far: 22 bytes in total for
            // 2-byte coordinates, 40 for 4-byte ones.
            p.Skip(ms.bCoordSize == 2 ? 18 : 36);
            if (p.fShort) return 350;
            break;
        case 0x21: {
            BYTE sub = p.Byte();
            if (p.fShort) return 350;
            if (sub == 8) {
                p.Skip(4);
                BYTE t = p.Byte(), m = p.Byte();
                if (p.fShort) return 350;
                ms.bTransformSize = t == 4 ? 2 : 4;
                // DrawingDefaults skips this many bytes, so this element has to come before the
                // defaults it applies to.
                ms.bMultiplierSize = m == 4 ? 2 : 4;
            } else if (sub == 1) {
                if (SHORT rc = DrawingDefaults(p)) return rc;
            }
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

SHORT DoColorAttributeTable(void)
{
    METSTATE &ms = metState;
    GocaOperands d = FieldData();
    d.Skip(3);
    if (d.fShort || d.left == 0) return 350;
    // A field whose first element byte is 0x0A is accepted without changing the palettes.
    if (d.p[0] == 0x0A) return 0;
    while (d.left != 0) {
        DWORD e = d.p[0];
        // The first byte is the element's length, itself included. The fixed part takes 11 bytes,
        // so a smaller value is an error; this also keeps a zero length from looping forever.
        if (e < 11 || !d.Need(e)) return 350;
        GocaOperands el{d.p, e, false, e};
        d.Skip(e);
        el.Skip(4);
        DWORD start = static_cast<DWORD>(el.Byte()) << 16;
        // The cast to WORD keeps a negative word from setting the upper bits of start.
        start |= static_cast<WORD>(el.MotorWord());
        el.Skip(3);
        BYTE size = el.Byte();
        DWORD entry = size == 4 ? 4 : 3;
        if (el.left % entry != 0) return 350;
        // An element of 17 bytes with 3-byte entries has 6 bytes left and so holds 2 entries.
        DWORD count = el.left / entry;
        // Testing start first keeps 256 - start from wrapping. A start of 250 leaves room for 6
        // entries, so 7 are refused.
        if (start > 256 || count > 256 - start) return 350;  // past the table's 256 entries
        for (DWORD i = start; i < start + count; i++) {
            // The entry size also picks the table: 4-byte entries fill colorPalette, 3-byte ones
            // the three colours of imagePalette.
            if (entry == 4) {
                BYTE res = el.Byte(), r = el.Byte(), g = el.Byte(), b = el.Byte();
                ms.colorPalette[i] = GOCAPALENTRY{b, g, r, res};
            } else {
                BYTE r = el.Byte(), g = el.Byte(), b = el.Byte();
                GOCAPALENTRY &p = ms.imagePalette[i];
                p.red = r;
                p.green = g;
                p.blue = b;
            }
        }
    }
    return 0;
}

#define ROW(code, name, handler) {name, code, handler}
// A code without a row ends the conversion with 350, so fields that need no work must still be
// listed, with DoIgnored.
const DISPATCHENTRY MetFieldTable[] = {
    ROW(0xA6BB, "GraphDataDescriptor", DoGraphicsDataDescriptor),
    ROW(0xA6FB, "ImageDataDesriptor", DoImageDataDescriptor),
    ROW(0xA8C6, "BeginResourceGroup", DoIgnored),
    ROW(0xA877, "BeginClrAttrTable", DoIgnored),
    ROW(0xA8A8, "BeginDocument", DoIgnored),
    ROW(0xA8BB, "BeginGraphObject", DoIgnored),
    ROW(0xA8C7, "BeginObjectEnvrGroup", DoIgnored),
    ROW(0xA8FB, "BeginImageObject", DoBeginImageObject),
    ROW(0xA977, "EndClrAttrTable", DoIgnored),
    ROW(0xA9A8, "EndDocument", DoEndDocument),
    ROW(0xA9BB, "EndGraphObject", DoIgnored),
    ROW(0xA9C6, "EndResourceGroup", DoIgnored),
    ROW(0xA9C7, "EndObjectEnvrGroup", DoIgnored),
    ROW(0xA9FB, "EndImageObject", DoIgnored),
    ROW(0xAB8A, "MapCodedFont", DoIgnored),
    ROW(0xAB77, "MapClrAttrTable", DoIgnored),
    ROW(0xABC3, "MapDataResource", DoIgnored),
    ROW(0xB077, "ClrAttrTable", DoColorAttributeTable),
    ROW(0xEEBB, "GraphData", DoGraphicsData),
    ROW(0xEEFB, "ImagePicData", DoImagePictureData),
    ROW(0, "", MetNOP),
};
#undef ROW

// ---------------------------------------------------------------- field reader

SHORT GrowSFBuffer(void)
{
    // The buffer grows to one byte more than the field and is not shrunk: a field of 18 bytes
    // after the initial 3 makes it 19.
    METREADER &mr = metReader;
    if (mr.cbFieldBuffer >= mr.cbField + 1) return 0;
    DWORD size = (mr.cbField > mr.cbFieldBuffer ? mr.cbField : mr.cbFieldBuffer) + 1;
    // The old pointer stays in metReader until the call succeeds, so FreeFieldBuffer can still
    // release it after a failure.
    void *p = HugeReAlloc(mr.lpFieldBuffer, size);
    if (p == nullptr) return 64;
    mr.lpFieldBuffer = static_cast<BYTE *>(p);
    mr.cbFieldBuffer = size;
    return 0;
}

SHORT ReadStructuredFields(void)
{
    METSTATE &ms = metState;
    METREADER &mr = metReader;
    STREAM fp = ms.fpIn;
    ms.nLastProgress = 0;
    long pos = StmTell(fp);
    if (pos < 0 || StmSeek(fp, 0, SEEK_END) != 0) return 7;
    long end = StmTell(fp);
    if (end < pos || StmSeek(fp, pos, SEEK_SET) != 0) return 7;
    ms.lFileSize = ms.lFileLeft = static_cast<DWORD>(end - pos);

    mr.lpFieldBuffer = static_cast<BYTE *>(HugeReAlloc(nullptr, 3));
    if (mr.lpFieldBuffer == nullptr) return 64;
    mr.cbFieldBuffer = 3;

    // An input with no bytes left skips the loop and returns 0 with no field read.
    while (ms.lFileLeft != 0) {
        BYTE len[2];
        if (ms.lFileLeft < 2 || StmRead(len, 1, 2, fp) != 2) return 8;
        DWORD L = static_cast<DWORD>(len[0]) << 8 | len[1];
        // A field holds at least its 8-byte introducer and ends inside the file.
        if (L < 8 || L > ms.lFileLeft) return 350;
        // The length counts its own two bytes, hence L - 2 for the rest. lFileLeft is reduced
        // before the handler runs, so that the zero set by DoEndDocument stands.
        ms.lFileLeft -= L;
        mr.cbField = L - 2;
        if (SHORT rc = GrowSFBuffer()) return rc;
        if (HugeStreamRead(mr.lpFieldBuffer, 1, mr.cbField, fp) != mr.cbField) return 8;
        ms.lFieldEnd = static_cast<LONG>(ms.lFileSize - ms.lFileLeft);
        mr.wFieldCode = static_cast<WORD>(mr.lpFieldBuffer[1] << 8 | mr.lpFieldBuffer[2]);
        SHORT row = FindMetTableEntry(mr.wFieldCode, MetFieldTable);
        if (row < 0) return 350;
        // The three bytes stepped over hold the code. L is at least 8, so cbLeft is at least 3.
        ms.lpCursor = mr.lpFieldBuffer + 3;
        ms.cbLeft = mr.cbField - 3;
        if (SHORT rc = MetFieldTable[row].handler()) return rc;
        if (SHORT rc = ReportProgress(ms.lpOption, &ms.nLastProgress, ms.lFileSize - ms.lFileLeft, ms.lFileSize))
            return rc;
    }
    return 0;
}

SHORT LoadMetPicture(STREAM fp, FILTEROPTION *lpOption)
{
    METSTATE &ms = metState;
    GocaResetState(GOCA_MET, lpOption);
    // Set after GocaResetState, which prepares the state for a new picture.
    ms.fpIn = fp;
    metReader = METREADER{};
    SHORT rc = 0;
    ms.hSegments = GlobalAlloc(GHND, GOCA_MAXSEGMENTS * sizeof(METSEGMENT));
    if (ms.hSegments == nullptr) {
        rc = 64;
    } else {
        ms.lpSegments = static_cast<METSEGMENT *>(GlobalLock(ms.hSegments));
        rc = ReadStructuredFields();
    }
    return rc;
}

// Frees the field buffer that HugeReAlloc made.
void FreeFieldBuffer(void)
{
    if (metReader.lpFieldBuffer == nullptr) return;
    // Only the pointer was kept, so the handle is recovered from it; the block is unlocked before
    // it is freed.
    HGLOBAL h = GlobalHandle(metReader.lpFieldBuffer);
    if (h != nullptr) {
        GlobalUnlock(h);
        GlobalFree(h);
    }
    metReader.lpFieldBuffer = nullptr;
    metReader.cbFieldBuffer = 0;
}

bool HasDisp(FILTEROPTION *lpOption) { return lpOption != nullptr && lpOption->Disp != nullptr; }

}  // namespace

extern "C" QVXEXPORT short QVXLOADMET(LPSTR szInFile, PICTURELIST **lpPictureOut, FILTEROPTION *lpOption)
{
    METSTATE &ms = metState;
    // Cleared first, so that a failed open leaves the caller with null and not an old pointer.
    if (lpPictureOut != nullptr) *lpPictureOut = nullptr;
    ParseCmdLineOptions(lpOption);
    if (SHORT rc = OpenInFile(szInFile)) return rc;
    STREAM fp = bmpState.fpIn;
    // An inside-out box stands for no extent yet; the real bounds replace it after loading.
    PICRECTF none{32767.0f, -32768.0f, -32768.0f, 32767.0f};
    PICTURELIST *list = PicNewPictureList(&none, nullptr);
    SHORT rc = 64;
    if (list != nullptr) {
        rc = LoadMetPicture(fp, lpOption);
        // The objects made so far belong to the picture, also after a failure.
        auto *pic = static_cast<PICTURE *>(GlobalLock(list->hPictures));
        pic->rcBounds = PICRECTF{ms.fMinX, ms.fMaxY, ms.fMaxX, ms.fMinY};
        pic->lpObjects = ms.lpFirstObject;
        GlobalUnlock(list->hPictures);
    } else {
        PicFreeObjectList(ms.lpFirstObject);
    }
    // The picture owns the objects now, so the state must let go of them.
    ms.lpFirstObject = ms.lpLastObject = nullptr;
    FreeFieldBuffer();
    GocaFreeWork();
    StmClose(fp);
    bmpState.fpIn = nullptr;
    // The caller receives the list even when rc is not 0 and has to free it. Without a place to
    // put it, the list is freed here.
    if (lpPictureOut != nullptr)
        *lpPictureOut = list;
    else
        FreePictureList(list);
    return rc;
}

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    WORD keptEnd = 0;
    if (HasDisp(lpOption)) {
        keptEnd = lpOption->end;
        // Loading reports over the first half of the range and the writer over the second: 0 to
        // 100 splits at 50.
        lpOption->end = static_cast<WORD>(static_cast<WORD>(lpOption->end + lpOption->start) >> 1);
    }
    PICTURELIST *list = nullptr;
    SHORT rc = QVXLOADMET(szInFile, &list, lpOption);
    if (rc == 0) {
        if (HasDisp(lpOption)) {
            lpOption->start = lpOption->end;
            lpOption->end = keptEnd;
        }
        // The writer makes files only: a memory-file descriptor is no output.
        rc = IsMemFileDesc(szOutFile) ? SHORT{4} : WritePicture(szOutFile, list, lpOption);
    }
    FreePictureList(list);
    return rc;
}

// Accepts every name without opening the file; data that are not valid fields are refused later,
// by ReadStructuredFields.
extern "C" QVXEXPORT short QVXISMYFILE(LPSTR) { return 1; }
