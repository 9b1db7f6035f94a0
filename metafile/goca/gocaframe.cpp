// The interpreter frame: the state reset of a conversion, the operand
// readers, the order loop, the frame orders and the two order tables.
#include <cstring>

#include "goca.h"

// Runs a buffer of graphics orders against one shared state block. GocaResetState prepares that
// block; DoGraphicsData then drops the field header and hands the rest to GocaRunOrders, which
// reads an order code, looks it up in a table and calls the handler found there. Handlers take
// their operands from the same lpCursor and cbLeft, which have to move together, so each one must
// consume exactly its own bytes. Results are 0 to go on, 350 for malformed data, 64 for failed
// memory and 16 for a failed file read. GocaFreeWork releases the blocks the state holds, and
// since there is a single state, two conversions cannot overlap.
METSTATE metState;

// Loaded into palette entries 0 to 20 by GocaResetState, whose loop bound has to match this size.
// The last four entries are black.
const COLORREF GocaDefaultColors[21] = {
    0x000000, 0xFF0000, 0x0000FF, 0xFF00FF, 0x00FF00, 0xFFFF00, 0x00FFFF, 0xFFFFFF, 0x000000, 0x7F0000, 0x00007F,
    0x7F007F, 0x007F00, 0x7F7F00, 0x007F7F, 0xB0B0B0, 0x3E7F7F, 0x000000, 0x000000, 0x000000, 0x000000,
};

// ---------------------------------------------------------------- reset

SHORT GocaResetFace(void)
{
    METSTATE &ms = metState;
    FreeGlobalBlock(ms.hFace);
    // Cleared at once, so that the failure returns below do not leave a handle to freed memory in
    // the state.
    ms.hFace = nullptr;
    static const char kFace[] = "helvetica";
    // The size counts the terminating zero: nine letters give a block of 10 bytes.
    HGLOBAL h = GlobalAlloc(GHND, sizeof kFace);
    if (h == nullptr) return 64;
    char *p = static_cast<char *>(GlobalLock(h));
    if (p == nullptr) {
        GlobalFree(h);
        return 64;
    }
    std::memcpy(p, kFace, sizeof kFace);
    GlobalUnlock(h);
    // Stored only after the copy and the unlock; until then the block belongs to this function,
    // which is why the lock failure frees it here.
    ms.hFace = h;
    return 0;
}

// Puts the state back to its defaults for one conversion. The mode chosen here decides operand
// sizes, byte order, the default fill and whether a colour table exists, so this has to run before
// orders are read.
void GocaResetState(WORD mode, FILTEROPTION *lpOption)
{
    METSTATE &ms = metState;
    WORD lastProgress = ms.nLastProgress;  // the one value a conversion inherits
    // The assignment zeroes handles and pointers without freeing them. Blocks still held must go
    // through GocaFreeWork first, or they are lost.
    ms = METSTATE{};
    ms.nLastProgress = lastProgress;
    ms.lpOption = lpOption;
    ms.bMotorola = mode;
    // Before any descriptor, coordinates, transform elements and multipliers
    // are 4 bytes; the PIF form has 2-byte operands throughout.
    BYTE size = mode == GOCA_PIF ? 2 : 4;
    ms.bCoordSize = ms.bTransformSize = ms.bMultiplierSize = size;
    ms.bFirstObject = 1;
    // The limits start inverted, so the first box passed to GocaWidenPicture replaces all four. A
    // box from 10 to 20 is below 32767 and above -32768, which sets both ends.
    ms.fMinX = ms.fMinY = 32767.0f;
    ms.fMaxX = ms.fMaxY = -32768.0f;
    // nImages is the index of the last image, not a count, so -1 means there are none and 0 would
    // mean one.
    ms.nImages = -1;
    // Every conversion starts alike: black, width 0, solid lines, the unit
    // circle as arc parameters, solid fills (hollow in PIF).
    ms.cur.lArcP = ms.cur.lArcQ = 1;
    ms.cur.bPattern = mode == GOCA_PIF ? 0 : PIC_FILL_SOLID;
    // Copied after the defaults above are in place, so the saved attributes start with the same
    // arc parameters and fill instead of zeros.
    ms.pushed = ms.cur;
    // The colour-attribute table: white, the default colours in 0..20. The
    // PIF form has no colour table: every entry is black.
    if (mode == GOCA_MET) {
        for (auto &e : ms.colorPalette) e = GOCAPALENTRY{255, 255, 255, 255};
        // Overwrites the first 21 white entries. Each colour is split from its top byte down:
        // entry 1, 0xFF0000, is stored as 255, 0, 0 with 255 as the fourth byte.
        for (int i = 0; i < 21; i++) {
            COLORREF c = GocaDefaultColors[i];
            ms.colorPalette[i] = GOCAPALENTRY{static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8),
                                              static_cast<BYTE>(c), 255};
        }
    }
}

// Frees the images, the segment table and the face name, and clears each handle so that a second
// call has nothing left to free. The list of drawing objects is not touched.
void GocaFreeWork(void)
{
    METSTATE &ms = metState;
    // Since nImages is a last index the test is inclusive; the second test keeps the loop inside
    // the array should the index run past it.
    for (SHORT i = 0; i <= ms.nImages && i < GOCA_MAXIMAGES; i++) {
        if (ms.images[i].hBitmap != nullptr) GlobalFree(ms.images[i].hBitmap);
        ms.images[i].hBitmap = nullptr;
    }
    ms.nImages = -1;
    if (ms.hSegments != nullptr) {
        // The segment block stays locked while lpSegments points into it, so the lock is given
        // back before the block is freed and the pointer is cleared afterwards.
        GlobalUnlock(ms.hSegments);
        GlobalFree(ms.hSegments);
    }
    ms.hSegments = nullptr;
    ms.lpSegments = nullptr;
    FreeGlobalBlock(ms.hFace);
    ms.hFace = nullptr;
}

// ---------------------------------------------------------------- operand readers

SHORT GetMetMotorWord(const BYTE *p) { return static_cast<SHORT>(p[0] * 256 + p[1]); }

// Joins two words, high half first. Both pass through WORD because GetMetMotorWord is signed: for
// bytes 00 01 80 00 the low word is -32768, and without the cast its sign bits would overwrite the
// high half instead of giving 0x00018000.
LONG GetMetMotorDword(const BYTE *p)
{
    return static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(GetMetMotorWord(p))) << 16) |
                             static_cast<WORD>(GetMetMotorWord(p + 2)));
}

// Byte order follows the mode: high byte first when bMotorola is nonzero, low byte first
// otherwise. Like the other readers taking a raw pointer, it checks no length, so the caller must
// know that the bytes are there.
SHORT GetMetWord(const BYTE *p)
{
    return metState.bMotorola ? GetMetMotorWord(p) : static_cast<SHORT>(GetINTELWORD(p));
}

LONG GetMetDword(const BYTE *p)
{
    return metState.bMotorola ? GetMetMotorDword(p) : static_cast<LONG>(GetINTELDWORD(p));
}

// Reads 2 or 4 bytes and widens to LONG with the sign kept. A nonzero bMotorola means 2 bytes
// whatever bCoordSize says; otherwise bCoordSize of 2 selects the short form and other values the
// 4-byte form. A caller stepping through coordinates must advance by the same size.
LONG GetMetCoord(const BYTE *p)
{
    if (metState.bMotorola) return GetMetMotorWord(p);
    if (metState.bCoordSize == 2) return static_cast<SHORT>(GetINTELWORD(p));
    return static_cast<LONG>(GetINTELDWORD(p));
}

COLORREF GetMetIndexedColor(WORD index)
{
    // An index past the table uses the last entry, so 300 reads entry 255.
    const GOCAPALENTRY &e = metState.colorPalette[index > 255 ? 255 : index];
    return static_cast<COLORREF>(e.red) | (static_cast<COLORREF>(e.green) << 8) | (static_cast<COLORREF>(e.blue) << 16);
}

// Takes the operand of orders that carry a single byte and no length. With nothing left it returns
// 350 and leaves both the value and the cursor as they were.
SHORT GocaOneByte(BYTE *value)
{
    METSTATE &ms = metState;
    if (ms.cbLeft < 1) return 350;
    *value = *ms.lpCursor++;
    ms.cbLeft--;
    return 0;
}

// Splits off the operands of an order that starts with a one-byte length. The cursor moves past
// the whole order before the handler looks at its operands, so a handler that reads only some of
// them still leaves the loop at the next order code. The operands point into the field buffer and
// are not copied.
SHORT GocaLengthForm(GocaOperands *ops)
{
    METSTATE &ms = metState;
    if (ms.cbLeft < 1) return 350;
    DWORD L = ms.lpCursor[0];
    // The length byte itself is not counted in L. With 5 bytes left a length of 4 just fits and 5
    // fails. The test above for an empty field keeps this unsigned subtraction from wrapping.
    if (L > ms.cbLeft - 1) return 350;
    *ops = GocaOperands{ms.lpCursor + 1, L, false, L};
    ms.lpCursor += L + 1;
    ms.cbLeft -= L + 1;
    return 0;
}

// The same split for orders with a two-byte length, which allows up to 65535 operand bytes. A
// field too short for the length or for the operands returns 350 with the cursor unmoved.
SHORT GocaLongLengthForm(GocaOperands *ops)
{
    METSTATE &ms = metState;
    if (ms.cbLeft < 2) return 350;
    // This length is high byte first in either mode, unlike values read through GetMetWord: bytes
    // 01 04 mean 260. The cast to WORD keeps lengths from 32768 up positive.
    DWORD L = static_cast<WORD>(GetMetMotorWord(ms.lpCursor));
    if (L > ms.cbLeft - 2) return 350;
    *ops = GocaOperands{ms.lpCursor + 2, L, false, L};
    ms.lpCursor += L + 2;
    ms.cbLeft -= L + 2;
    return 0;
}

// ---------------------------------------------------------------- order loop

SHORT FindMetTableEntry(WORD code, const DISPATCHENTRY *table)
{
    // The table ends at the row with an empty name, not at a code, because 0 is also the code of
    // NOP. The first match wins and rows need no sorting; a row placed after the end row is never
    // found.
    for (SHORT i = 0; table[i].name != nullptr && table[i].name[0] != 0; i++) {
        if (static_cast<WORD>(table[i].code) == code) return i;
    }
    return -1;
}

// Runs until the field is used up or an error turns up, and returns that error, which also stays
// in nError. dwProgressBase is the file position that matches cbLeft being 0; it matters only when
// fProgress is set.
SHORT GocaRunOrders(const DISPATCHENTRY *table, bool fProgress, DWORD dwProgressBase)
{
    METSTATE &ms = metState;
    ms.nError = 0;
    while (ms.cbLeft != 0 && ms.nError == 0) {
        WORD code = *ms.lpCursor++;
        ms.cbLeft--;
        // The PIF reader looks single bytes up: its 0xFE orders are unknown.
        if (code == 0xFE && ms.bMotorola == GOCA_MET) {
            if (ms.cbLeft == 0) return ms.nError = 350;
            // The prefix and the next byte form one 16-bit code, so FE followed by F0 looks up
            // 0xFEF0. A prefix at the very end of the field is an error.
            code = static_cast<WORD>(0xFE00 | *ms.lpCursor++);
            ms.cbLeft--;
        }
        SHORT row = FindMetTableEntry(code, table);
        // An unknown code has to end the field: its operand length is not known, so the next order
        // cannot be located.
        if (row < 0) return ms.nError = 350;
        // The handler starts with the cursor just behind the code. What it leaves unread is taken
        // as the next order code.
        ms.nError = table[row].handler();
        if (ms.nError != 0) break;
        if (fProgress && ms.lpOption != nullptr && ms.lpOption->Disp != nullptr && ms.lFileSize != 0) {
            // Position equals base minus what is left: with a base of 606 and 200 bytes to go, 406
            // are done. The comparison avoids an unsigned wrap when more is left than the base
            // covers.
            DWORD done = dwProgressBase > ms.cbLeft ? dwProgressBase - ms.cbLeft : 0;
            if (done > ms.lFileSize) done = ms.lFileSize;  // the base counts 6 bytes past the field
            SHORT rc = ReportProgress(ms.lpOption, &ms.nLastProgress, done, ms.lFileSize);
            // A nonzero result from the progress report becomes the error of the run and ends the
            // loop, even though the order itself succeeded.
            if (rc != 0) ms.nError = rc;
        }
    }
    return ms.nError;
}

// Interprets one field already held in the buffer, with lpCursor at its start and cbLeft set to
// its size. Attributes other than the face, text flags and cell size carry over from the field
// before.
SHORT DoGraphicsData(void)
{
    METSTATE &ms = metState;
    ms.nError = 0;
    if (ms.cbLeft < 3) return ms.nError = 350;
    ms.lpCursor += 3;  // flags and sequence number
    ms.cbLeft -= 3;
    // Every Graphics Data field starts with the default face and an 8 by 8
    // character box.
    if (GocaResetFace() != 0) return ms.nError = 64;
    ms.bTextFlags = 0;
    ms.nCellWidth = ms.nCellHeight = 8;
    // Bytes taken from the file so far, plus 6. With a size of 1000 and 400 still unread the base
    // is 606; for the last field it is 1006, which the loop cuts to 1000.
    DWORD base = (ms.lFileSize - ms.lFileLeft) + 6;
    return GocaRunOrders(MetOrderTable, true, base);
}

// ---------------------------------------------------------------- frame orders

namespace {

// PIF: a NOP inside a segment is not segment data; the segment takes one
// more byte from the file in its place.
SHORT PifSegmentNOP(void)
{
    METSTATE &ms = metState;
    // The loop has already stepped over the NOP, so its byte is one back. The rest of the field
    // slides down over it and one file byte fills the gap at the end. With 3 bytes left, they move
    // to positions 0 to 2, the new byte goes to 3, and cbLeft becomes 4; the buffer needs no extra
    // room.
    BYTE *code = ms.lpCursor - 1;
    std::memmove(code, ms.lpCursor, ms.cbLeft);
    if (ms.lFileLeft == 0 || ms.fpIn == nullptr) return 16;
    int c = StmGetc(ms.fpIn);
    if (c < 0) return 16;
    code[ms.cbLeft] = static_cast<BYTE>(c);
    ms.lFileLeft--;
    ms.lpCursor = code;
    ms.cbLeft++;
    return 0;
}

}  // namespace

// Does nothing in the plain case. After a SegChar order with the value 100 it discards the rest of
// the field, and inside a PIF segment it removes itself from the data.
SHORT MetNOP(void)
{
    METSTATE &ms = metState;
    if (ms.nSegChar == 100) {
        ms.lpCursor += ms.cbLeft;
        ms.cbLeft = 0;
        return 0;
    }
    if (ms.bMotorola == GOCA_PIF && ms.bInSegment) return PifSegmentNOP();
    return 0;
}

// Steps over an order that has a one-byte length but no effect here. The length is still checked,
// so a truncated order fails with 350.
SHORT MetSkip(void)
{
    GocaOperands ops;
    return GocaLengthForm(&ops);
}

SHORT MetSkipLong(void)
{
    GocaOperands ops;
    return GocaLongLengthForm(&ops);
}

// For orders made of a code and one further byte. Using MetSkip for them would take that byte as a
// length and swallow the orders behind it.
SHORT MetSkipByte(void)
{
    BYTE b;
    return GocaOneByte(&b);
}

SHORT PifNothing(void) { return 0; }

SHORT MetSegChar(void)
{
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    ops.Skip(2);
    // The value outlives this order: while it is 100, the next NOP ends the field. The coordinate
    // is 2 or 4 bytes wide depending on the mode and is cut to 16 bits.
    metState.nSegChar = static_cast<SHORT>(ops.Coord());
    return GocaShort(ops);
}

// Called segments are not drawn; the order is only stepped over, by a different rule in each mode.
SHORT MetCallSegm(void)
{
    METSTATE &ms = metState;
    if (ms.bMotorola == GOCA_MET) {
        // A fixed length, whatever the order says.
        if (ms.cbLeft < 23) return 350;
        ms.lpCursor += 23;
        ms.cbLeft -= 23;
        return 0;
    }
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    // In PIF, a zero byte right behind the order ends the field. Were it left to the loop it would
    // run as a NOP, which inside a segment pulls more bytes from the file.
    if (ms.cbLeft != 0 && ms.lpCursor[0] == 0) {
        ms.lpCursor += ms.cbLeft;
        ms.cbLeft = 0;
    }
    return 0;
}

SHORT MetGraphicSegment(void)
{
    METSTATE &ms = metState;
    // Offset of the order code in the file. It has to be worked out before GocaLengthForm lowers
    // cbLeft: with the field ending at 1000 and 99 bytes behind the code, the code lies at 900.
    LONG position = ms.lFieldEnd - static_cast<LONG>(ms.cbLeft) - 1;
    // From here on MetNOP takes the segment path. The End Segment row only skips its byte and
    // leaves this flag set.
    if (ms.bMotorola == GOCA_PIF) ms.bInSegment = 1;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    DWORD name = static_cast<DWORD>(ops.MotorDword());
    WORD flags = static_cast<WORD>(ops.MotorWord());
    // The style stays in force for later objects: NewMetDrawObject copies it in PIF and
    // MetBeginPath in the OS/2 form.
    if (flags & 0x8000) ms.bNodeLineStyle = 5;
    WORD low = static_cast<WORD>(ops.MotorWord());
    // One test covers the three reads above, since a short read is remembered in fShort. Nothing
    // has been recorded in the table by then.
    if (ops.fShort) return 350;
    if (ms.bMotorola == GOCA_PIF) {
        // One entry, overwritten by every segment; nothing reads it.
        if (ms.lpSegments != nullptr) {
            ms.lpSegments[0].name = name;
            ms.lpSegments[0].length = low;
            ms.lpSegments[0].position = ms.fpIn != nullptr ? StmTell(ms.fpIn) : 0;
        }
        return 0;
    }
    // The 12-byte form has no high word of the length; nothing reads the
    // table, so a field that is not there counts as 0.
    ops.Skip(4);
    WORD high = ops.left >= 2 ? static_cast<WORD>(ops.MotorWord()) : WORD{0};
    // A full table stops recording: no order reads it.
    if (ms.lpSegments != nullptr && ms.nSegments < GOCA_MAXSEGMENTS) {
        METSEGMENT &seg = ms.lpSegments[ms.nSegments++];
        seg.name = name;
        seg.position = position;
        // The length includes the operands of this order: a high word of 1, a low word of 16 and
        // 14 operand bytes give 65536 + 16 + 14 = 65566. The high word is widened first so that
        // the shift does not lose it.
        seg.length = static_cast<LONG>((static_cast<DWORD>(high) << 16) + low + ops.total);
    }
    return 0;
}

// Accepts the order only if its first operand byte is 0 to 5 or 128; 6, for example, stops the
// field with 350, and so does an order without operands. Further operands are ignored.
SHORT PifPSC(void)
{
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    BYTE first = ops.Byte();
    if (ops.fShort) return 350;
    return first < 6 || first == 128 ? SHORT{0} : SHORT{350};
}

// ---------------------------------------------------------------- order tables

#define ROW(code, name, handler) {name, code, handler}

// A row for an order without effect is still needed, as a missing code ends the field with 350.
// Its skip handler has to match the operand form: MetSkip for a one-byte length, MetSkipLong for
// two bytes, MetSkipByte for a single byte without length. New rows go before the last one, whose
// empty name ends the search.
const DISPATCHENTRY MetOrderTable[] = {
    ROW(0x00, "NOP", MetNOP),
    ROW(0x01, "Comment", MetSkip),
    ROW(0x03, "PSCHARCELL", MetPSCharCell),
    ROW(0x04, "SegChar", MetSegChar),
    ROW(0x07, "CallSegm", MetCallSegm),
    ROW(0x08, "SetPatSet", MetSetPatSet),
    ROW(0x09, "PSPatSym", MetPSPatSym),
    ROW(0x0A, "SetColor", MetSetColor),
    ROW(0x0C, "SetMix", MetSetMix),
    ROW(0x0D, "SetBkgnMix", MetSetBkgnMix),
    ROW(0x11, "SetFracLWid", MetSetFracLWid),
    ROW(0x14, "SetIAttribute", MetSetIAttribute),
    ROW(0x15, "SetStrokeLWid", MetSetStrokeLWid),
    ROW(0x18, "SetLineType", MetSetLineType),
    ROW(0x19, "SetLineWidth", MetSetLineWidth),
    ROW(0x1A, "SetLineEnd", MetSetLineEnd),
    ROW(0x1B, "SetLineJoin", MetSetLineJoin),
    ROW(0x21, "SetCurPos", MetSetCurPos),
    ROW(0x22, "SetArcPara", MetSetArcPara),
    ROW(0x23, "PSPickID", MetPSPickID),
    ROW(0x24, "SetModelTRans", MetSetModelTrans),
    ROW(0x25, "SetBkgnColor", MetSetBkgnColor),
    ROW(0x26, "SetExtendedCol", MetSetExtendedCol),
    ROW(0x27, "SetViewWindow", MetSetViewWindow),
    ROW(0x28, "SetPatPos", MetSetPatPos),
    ROW(0x29, "SetMarkerSym", MetSetMarkerSym),
    ROW(0x31, "SetViewTrans", MetSetViewTrans),
    ROW(0x32, "SetSegmBoundary", MetSetSegmBoundary),
    ROW(0x33, "SetCharCell", MetSetCharCell),
    ROW(0x34, "SetCharAngle", MetSetCharAngle),
    ROW(0x35, "SetCharShear", MetSetCharShear),
    ROW(0x36, "SetTextAlign", MetSetTextAlign),
    ROW(0x37, "SetMarkerCell", MetSetMarkerCell),
    ROW(0x38, "SetCharSet", MetSetCharSet),
    ROW(0x39, "SetCharPrecision", MetSetCharPrecision),
    ROW(0x3A, "SetCharDirection", MetSetCharDirection),
    ROW(0x3B, "SetMarkerPrecision", MetSetMarkerPrecision),
    ROW(0x3C, "SetMarkerSet", MetSetMarkerSet),
    ROW(0x3E, "EndProlog", MetSkipByte),
    ROW(0x3F, "Pop", MetPop),
    ROW(0x43, "SetPickID", MetSetPickID),
    ROW(0x48, "PSPatternSet", MetPSPatternSet),
    ROW(0x49, "EndElement", MetSkipByte),
    ROW(0x4A, "PSColor", MetPSColor),
    ROW(0x4C, "PSMix", MetPSMix),
    ROW(0x4D, "PSBkgnMix", MetPSBkgnMix),
    ROW(0x51, "PSFracLWidth", MetPSFracLWidth),
    ROW(0x54, "PSIAttribute", MetPSIAttribute),
    ROW(0x55, "PSStrokeLWidth", MetPSStrokeLWidth),
    ROW(0x58, "PSLineType", MetPSLineType),
    ROW(0x59, "PSLineWidth", MetPSLineWidth),
    ROW(0x5A, "PSLineEnd", MetPSLineEnd),
    ROW(0x5B, "PSLineJoin", MetPSLineJoin),
    ROW(0x60, "EndArea", MetEndArea),
    ROW(0x61, "PSCurPos", MetPSCurPos),
    ROW(0x62, "PSArcPara", MetPSArcPara),
    ROW(0x64, "PSModelTrans", MetPSModelTrans),
    ROW(0x65, "PSBkgnColor", MetPSBkgnColor),
    ROW(0x66, "PSExtendedColor", MetPSExtendedColor),
    ROW(0x67, "PSViewingWindow", MetPSViewingWindow),
    ROW(0x68, "BeginArea", MetBeginArea),
    ROW(0x69, "PSMarkerSymbol", MetPSMarkerSymbol),
    ROW(0x70, "GraphicSegment", MetGraphicSegment),
    ROW(0x74, "PSCharAngle", MetPSCharAngle),
    ROW(0x75, "PSCharShear", MetPSCharShear),
    ROW(0x76, "PSTextAlign", MetSetTextAlign),
    ROW(0x77, "PSMarkerCell", MetPSMarkerCell),
    ROW(0x78, "PSCharSet", MetPSCharSet),
    ROW(0x79, "PSCharPrecision", MetPSCharPrecision),
    ROW(0x7A, "PSCharDirection", MetPSCharDirection),
    ROW(0x7B, "PSMarkerPrecision", MetPSMarkerPrecision),
    ROW(0x7C, "PSMarkerSet", MetPSMarkerSet),
    ROW(0x7D, "CloseFigure", MetCloseFigure),
    ROW(0x7F, "EndPath", MetEndPath),
    ROW(0x80, "BoxAtCP", MetBoxAtCP),
    ROW(0x81, "LineAtCP", MetLineAtCP),
    ROW(0x82, "MarkedAtCP", MetMarkedAtCP),
    ROW(0x83, "CharStrAtCP", MetCharStrAtCP),
    ROW(0x85, "FilletAtCP", MetFilletAtCP),
    ROW(0x86, "ArcAtCP", MetArcAtCP),
    ROW(0x87, "FullArcAtCP", MetFullArcAtCP),
    ROW(0x91, "BeginImageAtCP", MetSkip),
    ROW(0x92, "ImageData", MetSkip),
    ROW(0x93, "EndImage", MetSkip),
    ROW(0xA0, "SetPatRefPoint", MetSkip),
    ROW(0xA1, "RelativeLineAtCP", MetRelLineAtCP),
    ROW(0xA3, "PartArcAtCP", MetPartArcAtCP),
    ROW(0xA4, "SharpFilletAtCP", MetSkip),
    ROW(0xA5, "BezierCurveAtCP", MetBezierAtCP),
    ROW(0xA6, "SetIndexedColor", MetSetIndexedColor),
    ROW(0xA7, "SetBkgnIndexedColor", MetSkip),
    ROW(0xB1, "CharStrMoveAtCP", MetCharStrMoveAtCP),
    ROW(0xB4, "SetClipPath", MetSkip),
    ROW(0xC0, "Box", MetBox),
    ROW(0xC1, "Line", MetLine),
    ROW(0xC2, "Marker", MetMarker),
    ROW(0xC3, "CharString", MetCharString),
    ROW(0xC5, "Fillet", MetFillet),
    ROW(0xC6, "Arc", MetArc),
    ROW(0xC7, "FullArc", MetFullArc),
    ROW(0xD0, "BeginPath", MetBeginPath),
    ROW(0xD1, "BeginImage", MetSkip),
    ROW(0xD2, "BeginElement", MetSkip),
    ROW(0xD3, "Label", MetSkip),
    ROW(0xD6, "Bitblt", MetBitblt),
    ROW(0xD7, "FillPath", MetFillPath),
    ROW(0xD8, "ModifyPath", MetSkip),
    ROW(0xE0, "PSPatRefPoint", MetSkip),
    ROW(0xE1, "RelativeLAtGivenPos", MetRelLineAtGiven),
    ROW(0xE3, "PartialArc", MetPartialArc),
    ROW(0xE4, "SharpFillet", MetSkip),
    ROW(0xE5, "BezierCurve", MetBezier),
    ROW(0xE6, "PSIndexedColor", MetPSIndexedColor),
    ROW(0xE7, "PSBkgnIColor", MetSkip),
    ROW(0xF1, "CharStrMove", MetCharStrMove),
    ROW(0xD4, "OutLine", MetSkip),
    ROW(0xD5, "Escape", MetSkip),
    ROW(0xFEB0, "CharStrExtAtCP", MetSkipLong),
    ROW(0xFEF0, "CharStrExt", MetCharStrExt),
    ROW(0xFED5, "ExtendedEscape", MetExtendedEscape),
    ROW(0, "", MetNOP),
};

// The PIF form: its own rows (PSC, the end bytes, End Segment), no text
// alignment, and the orders it does not draw skipped. The handlers are the
// shared ones, which read the mode where the PIF form differs.
const DISPATCHENTRY PifOrderTable[] = {
    ROW(0x00, "NOP", MetNOP),
    ROW(0x01, "Comment", MetSkip),
    ROW(0x02, "PSC", PifPSC),
    ROW(0x03, "PSCHARCELL", MetPSCharCell),
    ROW(0x04, "SegChar", MetSegChar),
    ROW(0x07, "CallSegm", MetCallSegm),
    ROW(0x08, "SetPatSet", MetSetPatSet),
    ROW(0x09, "PSPatSym", MetPSPatSym),
    ROW(0x0A, "SetColor", MetSetColor),
    ROW(0x0C, "SetMix", MetSetMix),
    ROW(0x0D, "SetBkgnMix", MetSetBkgnMix),
    ROW(0x11, "SetFracLWid", MetSetFracLWid),
    ROW(0x14, "SetIAttribute", MetSetIAttribute),
    ROW(0x15, "SetStrokeLWid", MetSetStrokeLWid),
    ROW(0x18, "SetLineType", MetSetLineType),
    ROW(0x19, "SetLineWidth", MetSetLineWidth),
    ROW(0x1A, "SetLineEnd", MetSetLineEnd),
    ROW(0x1B, "SetLineJoin", MetSetLineJoin),
    ROW(0x20, "EndOfFile", PifNothing),
    ROW(0x21, "SetCurPos", MetSetCurPos),
    ROW(0x22, "SetArcPara", MetSetArcPara),
    ROW(0x23, "PSPickID", MetPSPickID),
    ROW(0x24, "SetModelTRans", MetSetModelTrans),
    ROW(0x25, "SetBkgnColor", MetSetBkgnColor),
    ROW(0x26, "SetExtendedCol", MetSetExtendedCol),
    ROW(0x27, "SetViewWindow", MetSetViewWindow),
    ROW(0x28, "SetPatPos", MetSetPatPos),
    ROW(0x29, "SetMarkerSym", MetSetMarkerSym),
    ROW(0x31, "SetViewTrans", MetSetViewTrans),
    ROW(0x32, "SetSegmBoundary", MetSetSegmBoundary),
    ROW(0x33, "SetCharCell", MetSetCharCell),
    ROW(0x34, "SetCharAngle", MetSetCharAngle),
    ROW(0x35, "SetCharShear", MetSetCharShear),
    ROW(0x37, "SetMarkerCell", MetSetMarkerCell),
    ROW(0x38, "SetCharSet", MetSetCharSet),
    ROW(0x39, "SetCharPrecision", MetSetCharPrecision),
    ROW(0x3A, "SetCharDirection", MetSetCharDirection),
    ROW(0x3B, "SetMarkerPrecision", MetSetMarkerPrecision),
    ROW(0x3C, "SetMarkerSet", MetSetMarkerSet),
    ROW(0x3E, "EndProlog", MetSkipByte),
    ROW(0x3F, "Pop", MetPop),
    ROW(0x43, "SetPickID", MetSetPickID),
    ROW(0x48, "PSPatternSet", MetPSPatternSet),
    ROW(0x49, "EndElement", MetSkipByte),
    ROW(0x4A, "PSColor", MetPSColor),
    ROW(0x4C, "PSMix", MetPSMix),
    ROW(0x4D, "PSBkgnMix", MetPSBkgnMix),
    ROW(0x51, "PSFracLWidth", MetPSFracLWidth),
    ROW(0x54, "PSIAttribute", MetPSIAttribute),
    ROW(0x55, "PSStrokeLWidth", MetPSStrokeLWidth),
    ROW(0x58, "PSLineType", MetPSLineType),
    ROW(0x59, "PSLineWidth", MetPSLineWidth),
    ROW(0x5A, "PSLineEnd", MetPSLineEnd),
    ROW(0x5B, "PSLineJoin", MetPSLineJoin),
    ROW(0x60, "EndArea", MetEndArea),
    ROW(0x61, "PSCurPos", MetPSCurPos),
    ROW(0x62, "PSArcPara", MetPSArcPara),
    ROW(0x64, "PSModelTrans", MetPSModelTrans),
    ROW(0x65, "PSBkgnColor", MetPSBkgnColor),
    ROW(0x66, "PSExtendedColor", MetPSExtendedColor),
    ROW(0x67, "PSViewingWindow", MetPSViewingWindow),
    ROW(0x68, "BeginArea", MetBeginArea),
    ROW(0x69, "PSMarkerSymbol", MetPSMarkerSymbol),
    ROW(0x70, "GraphicSegment", MetGraphicSegment),
    ROW(0x71, "End Segment", MetSkipByte),
    ROW(0x74, "PSCharAngle", MetPSCharAngle),
    ROW(0x75, "PSCharShear", MetPSCharShear),
    ROW(0x77, "PSMarkerCell", MetPSMarkerCell),
    ROW(0x78, "PSCharSet", MetPSCharSet),
    ROW(0x79, "PSCharPrecision", MetPSCharPrecision),
    ROW(0x7A, "PSCharDirection", MetPSCharDirection),
    ROW(0x7B, "PSMarkerPrecision", MetPSMarkerPrecision),
    ROW(0x7C, "PSMarkerSet", MetPSMarkerSet),
    ROW(0x7D, "CloseFigure", MetSkipByte),
    ROW(0x7F, "EndPath", MetSkipByte),
    ROW(0x80, "BoxAtCP", MetBoxAtCP),
    ROW(0x81, "LineAtCP", MetLineAtCP),
    ROW(0x82, "MarkedAtCP", MetMarkedAtCP),
    ROW(0x83, "CharStrAtCP", MetCharStrAtCP),
    ROW(0x85, "FilletAtCP", MetFilletAtCP),
    ROW(0x86, "ArcAtCP", MetArcAtCP),
    ROW(0x87, "FullArcAtCP", MetFullArcAtCP),
    ROW(0x91, "BeginImageAtCP", MetSkip),
    ROW(0x92, "ImageData", MetSkip),
    ROW(0x93, "EndImage", MetSkip),
    ROW(0xA0, "SetPatRefPoint", MetSkip),
    ROW(0xA1, "RelativeLineAtCP", MetRelLineAtCP),
    ROW(0xA3, "PartArcAtCP", MetPartArcAtCP),
    ROW(0xA4, "SharpFilletAtCP", MetSkip),
    ROW(0xA5, "BezierCurveAtCP", MetBezierAtCP),
    ROW(0xA6, "SetIndexedColor", MetSetIndexedColor),
    ROW(0xA7, "SetBkgnIndexedColor", MetSkip),
    ROW(0xB1, "CharStrMoveAtCP", MetCharStrMoveAtCP),
    ROW(0xB4, "SetClipPath", MetSkip),
    ROW(0xC0, "Box", MetBox),
    ROW(0xC1, "Line", MetLine),
    ROW(0xC2, "Marker", MetMarker),
    ROW(0xC3, "CharString", MetCharString),
    ROW(0xC5, "Fillet", MetFillet),
    ROW(0xC6, "Arc", MetArc),
    ROW(0xC7, "FullArc", MetFullArc),
    ROW(0xD0, "BeginPath", MetSkip),
    ROW(0xD1, "BeginImage", MetSkip),
    ROW(0xD2, "BeginElement", MetSkip),
    ROW(0xD3, "Label", MetSkip),
    ROW(0xD6, "Bitblt", MetSkip),
    ROW(0xD7, "FillPath", MetSkip),
    ROW(0xD8, "ModifyPath", MetSkip),
    ROW(0xE0, "PSPatRefPoint", MetSkip),
    ROW(0xE1, "RelativeLAtGivenPos", MetRelLineAtGiven),
    ROW(0xE3, "PartialArc", MetPartialArc),
    ROW(0xE4, "SharpFillet", MetSkip),
    ROW(0xE5, "BezierCurve", MetBezier),
    ROW(0xE6, "PSIndexedColor", MetPSIndexedColor),
    ROW(0xE7, "PSBkgnIColor", MetSkip),
    ROW(0xF1, "CharStrMove", MetCharStrMove),
    ROW(0xFF, "end of symbol", PifNothing),
    ROW(0xD4, "OutLine", MetSkip),
    ROW(0xD5, "Escape", MetSkip),
    ROW(0xFEB0, "CharStrExtAtCP", MetSkip),
    ROW(0xFEF0, "CharStrExt", MetSkip),
    ROW(0, "", MetNOP),
};

#undef ROW
