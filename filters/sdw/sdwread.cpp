// The SDW record reader: the record table, the record header and one reader
// per record kind, each reading its byte layout and placing its object and
// attributes in the drawing. Every multi-byte value is little-endian; body
// offsets count from the first byte after the 4-byte record header.
#include <cstring>

#include "sdw.h"

// A group reader drives the parse: it takes one record header after another, looks its type up in
// the table and calls the reader found there, which may be the group reader again. A reader takes
// in the fixed bytes, gets its node from PlaceSDWObject, hangs its data on that node and passes
// attributes to StoreSDWAttribute. Position, type, length and placement flags are shared through
// sdwReader, so the header must be read before the reader runs. Results are 0, 8 for input that
// ends early, 64 for failed memory and 350 for refused values.
SDWREADERSTATE sdwReader;

// The row with a null reader ends the search in FindSDWRecordType and must stay last. Row numbers
// are not type bytes: GROUP is type 14 in row 12, and types 15 and 16 have no row.
const SDWRECORDTYPE SDWRECORDTYPES[16] = {
    {"LINE", 2, ReadSDWLine},
    {"PERPLINE", 3, ReadSDWLine},
    {"POLYLINE", 4, ReadSDWShape},
    {"POLYGON", 5, ReadSDWShape},
    {"RECTANGLE", 6, ReadSDWShape},
    {"SQUARE", 7, ReadSDWShape},
    {"RNDRECT", 8, ReadSDWShape},
    {"RNDSQUARE", 9, ReadSDWShape},
    {"OVAL", 10, ReadSDWShape},
    {"CIRCLE", 11, ReadSDWShape},
    {"ARC", 12, ReadSDWShape},
    {"TEXT", 13, ReadSDWText},
    {"GROUP", 14, ReadSDWGroup},
    {"METAFILEIMG", 17, ReadSDWMetafileImage},
    {"BITMAP", 18, ReadSDWBitmap},
    {nullptr, 0, nullptr},
};

namespace {

// These values must match the type bytes in SDWRECORDTYPES, since the table picks ReadSDWShape and
// these then pick the layout inside it.
enum : BYTE {
    REC_POLYLINE = 4,
    REC_POLYGON = 5,
    REC_RECTANGLE = 6,
    REC_SQUARE = 7,
    REC_RNDRECT = 8,
    REC_RNDSQUARE = 9,
    REC_OVAL = 10,
    REC_CIRCLE = 11,
    REC_ARC = 12
};

// A request for no bytes succeeds without touching the stream; a partial read counts as failure.
short ReadBytes(STREAM fp, void *buf, size_t n) { return n == 0 || StmRead(buf, 1, n, fp) == n ? 0 : 8; }

// The bytes left in the input after the current position.
DWORD BytesLeft(STREAM fp)
{
    long pos = StmTell(fp);
    // A failed tell or a position at or past the end gives 0, which also keeps the unsigned
    // subtraction below from wrapping.
    if (pos < 0 || static_cast<DWORD>(pos) >= sdwReader.dwFileSize) return 0;
    return sdwReader.dwFileSize - static_cast<DWORD>(pos);
}

// The cast restores the sign: bytes FF FF give -1, where GetINTELWORD alone gives 65535.
SHORT S16(const BYTE *p) { return static_cast<SHORT>(GetINTELWORD(p)); }

void ReadBox(const BYTE *p, SHORT *x1, SHORT *y1, SHORT *x2, SHORT *y2)
{
    *x1 = S16(p);
    *y1 = S16(p + 2);
    *x2 = S16(p + 4);
    *y2 = S16(p + 6);
}

// Four 16-bit words, zero-extended into coordinates.
void ReadCoords(const BYTE *p, SDWCOORD *c)
{
    // Unlike ReadBox, the bytes FF FF become 65535 here. The zero flag makes SDWCoordValue return
    // such a value unchanged.
    for (int i = 0; i < 4; i++) c[i] = SDWCOORD{static_cast<LONG>(GetINTELWORD(p + 2 * i)), 0};
}

void ReadPoints(const BYTE *p, SDWPOINT *pts, DWORD n)
{
    // Each point takes 4 bytes, x before y, so the source must hold 4 * n bytes.
    for (DWORD i = 0; i < n; i++) pts[i] = SDWPOINT{S16(p + 4 * i), S16(p + 4 * i + 2)};
}

// Every object reader but the group's ends so.
void EndObject()
{
    // This must follow the attributes: StoreSDWAttribute skips the comparison with earlier entries
    // while fFirstObject is set. The group reader leaves both flags alone because its first child
    // still has to fill the waiting node.
    sdwReader.fFirstObject = false;
    sdwReader.fChildPending = false;
}

template <typename T>
T *NewRecord()
{
    // The attribute readers leave some fields unset, such as the fourth colour byte and the end of
    // the text-extra string, so they count on SupAlloc returning zeroed memory.
    return static_cast<T *>(SupAlloc(sizeof(T)));
}

// The attribute readers: each builds its record from the bytes of its block
// and stores it for the object being read.

short ReadSDWLineEnds(SDWNODE *node, BYTE b)
{
    auto *r = NewRecord<SDWWORDATTR>();
    if (r == nullptr) return 64;
    // The two ends share one byte, and a half above 9 becomes 0: 0x3A splits into 3 and 10, and is
    // stored as 0x0300.
    BYTE one = static_cast<BYTE>(b >> 4), other = static_cast<BYTE>(b & 0x0F);
    if (one > 9) one = 0;
    if (other > 9) other = 0;
    r->w[0] = static_cast<WORD>((one << 8) | other);
    // StoreSDWAttribute takes over the record whatever it returns: it keeps it, or frees it when
    // an equal entry exists or storing fails. The record must not be used or freed after this
    // call.
    return StoreSDWAttribute(node, SDWA_LINEENDS, r);
}

// The block is 5 bytes, a style and a colour. The width comes separately because it does not
// always stand next to them in the record.
short ReadSDWLineStyle(SDWNODE *node, const BYTE *p, BYTE width)
{
    auto *r = NewRecord<SDWLINESTYLEATTR>();
    if (r == nullptr) return 64;
    r->wStyle = p[0] <= 5 ? p[0] : 0;
    std::memcpy(r->color, p + 1, 4);
    r->nWidth = width;
    r->lWidth = width;
    return StoreSDWAttribute(node, SDWA_LINESTYLE, r);
}

short ReadSDWFill(SDWNODE *node, const BYTE *p)
{
    auto *r = NewRecord<SDWFILLATTR>();
    if (r == nullptr) return 64;
    // The 18-byte fill block holds two colours at 0 and 4, the style at 8 and eight pattern rows
    // at 10.
    WORD style = GetINTELWORD(p + 8);
    if (style == 5) {
        r->wFlags = 0x40;
    } else if (style >= 6 && style <= 11) {
        // The style's distance from 6 goes into the high byte: 6 gives 0xC0, 7 gives 0x1C0 and 11
        // gives 0x5C0.
        r->wFlags = static_cast<WORD>(0xC0 + 256 * (style - 6));
    } else if (style == 12) {
        r->wFlags = 0x10;
    }
    if (style != 12) {
        std::memcpy(r->color, p, 4);
        return StoreSDWAttribute(node, SDWA_FILL, r);
    }
    auto *pat = NewRecord<SDWPATTERN>();
    BYTE *bits = pat != nullptr ? static_cast<BYTE *>(SupAlloc(32)) : nullptr;
    // The bits stay null if either allocation failed, so this one test covers both. Nothing is
    // attached to the record yet, so each piece is freed by hand.
    if (bits == nullptr) {
        SupFree(pat);
        SupFree(r);
        return 64;
    }
    pat->dwWidth = 8;
    pat->dwHeight = 8;
    std::memcpy(pat->color1, p, 4);
    std::memcpy(pat->color2, p + 4, 4);
    // Each one-byte row is widened to 4 bytes, the row alignment of a DIB. Eight rows make the 32
    // bytes that SDWWriteDIBPatternBrush copies.
    for (int i = 0; i < 8; i++) bits[4 * i] = p[10 + i];
    pat->lpBits = bits;
    // CompareSDWAttribute compares patterns by pointer, so a fill built here never shares the
    // entry of another pattern fill.
    r->lpPattern = pat;
    return StoreSDWAttribute(node, SDWA_FILL, r);
}

short ReadSDWColor(SDWNODE *node, const BYTE *p)
{
    auto *r = NewRecord<SDWCOLORATTR>();
    if (r == nullptr) return 64;
    // The file's red, green, blue order is reversed here, and ResolveSDWAttributes reverses it
    // back when it builds the text colour.
    r->bgr0[0] = p[2];
    r->bgr0[1] = p[1];
    r->bgr0[2] = p[0];
    return StoreSDWAttribute(node, SDWA_COLOR, r);
}

// The 45-byte font block: its text colour first, then the font.
short ReadSDWFont(SDWNODE *node, const BYTE *p)
{
    // One font block uses two of the node's attribute slots, this colour and the font. Storing the
    // colour before the font record exists leaves nothing to free if it fails.
    if (short rc = ReadSDWColor(node, p + 35)) return rc;
    auto *r = NewRecord<SDWFONTATTR>();
    if (r == nullptr) return 64;
    std::memcpy(r->szFace, p, 32);
    r->bFile = p[32];
    r->nHeight = S16(p + 33);
    WORD bits = GetINTELWORD(p + 39);
    // Bits 0 and 1 keep their values, bit 2 becomes 8 and bit 7 becomes 4, so 0x84 gives 12.
    r->wStyle = static_cast<WORD>(((bits & 1) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 4) ? 8 : 0) |
                                  ((bits & 0x80) ? 4 : 0));
    // The sign is turned round: 900 in the file is stored as -900.
    r->nAngle = static_cast<SHORT>(-S16(p + 43));
    return StoreSDWAttribute(node, SDWA_FONT, r);
}

short ReadSDWTextExtra(SDWNODE *node, const BYTE *p)
{
    auto *r = NewRecord<SDWTEXTEXTRAATTR>();
    if (r == nullptr) return 64;
    // Two characters and a terminator; CompareSDWAttribute uses strcmp on this string, so it must
    // end in a zero.
    r->lpString = static_cast<char *>(SupAlloc(3));
    if (r->lpString == nullptr) {
        SupFree(r);
        return 64;
    }
    r->lpString[0] = static_cast<char>(p[0]);
    r->lpString[1] = static_cast<char>(p[1]);
    return StoreSDWAttribute(node, SDWA_TEXTEXTRA, r);
}

short ReadSDWBitmapAttrA(SDWNODE *node, const BYTE *p)
{
    auto *r = NewRecord<SDWWORDATTR>();
    if (r == nullptr) return 64;
    // The same word goes into two places, and the comparison covers the whole record, so both
    // count when entries are matched.
    r->w[0] = r->w[3] = GetINTELWORD(p);
    return StoreSDWAttribute(node, SDWA_BITMAPA, r);
}

short ReadSDWBitmapAttrB(SDWNODE *node, const BYTE *p)
{
    auto *r = NewRecord<SDWWORDATTR>();
    if (r == nullptr) return 64;
    r->w[0] = GetINTELWORD(p);
    return StoreSDWAttribute(node, SDWA_BITMAPB, r);
}

// The points of a rounded rectangle: four corners of four Bezier control
// points each, every corner flattened into N points, N taken from the first
// corner's control polygon.
short ReadRoundedCorners(const BYTE *p, SDWCURVEDATA *curve)
{
    SDWPOINT corner[4];
    ReadPoints(p, corner, 4);
    LONG sx = 0, sy = 0;
    for (int i = 0; i < 3; i++) {
        // The absolute steps along the three legs of the control polygon are summed separately for
        // x and y, and the longer sum sets the number of points.
        LONG dx = corner[i + 1].x - corner[i].x, dy = corner[i + 1].y - corner[i].y;
        sx += dx < 0 ? -dx : dx;
        sy += dy < 0 ? -dy : dy;
    }
    LONG m = sx > sy ? sx : sy;
    // A longer sum of 600 gives 300 * 72 / 1440 = 15 points per corner; the limits below keep the
    // result between 4 and 20.
    LONG n = (m / 2) * 72 / 1440;
    if (n < 4) n = 4;
    if (n > 20) n = 20;
    // The one n serves all four corners, so 4 * n points fit exactly. The block belongs to the
    // node's data at once, so FreeSDWNodeContents finds it after a later failure.
    curve->lpPoints = static_cast<SDWPOINT *>(SupAlloc(static_cast<DWORD>(4 * n * sizeof(SDWPOINT))));
    if (curve->lpPoints == nullptr) return 64;
    for (int k = 0; k < 4; k++) {
        ReadPoints(p + 16 * k, corner, 4);
        // nPoints is both the count so far and the place where the next corner starts, so it grows
        // only after a corner succeeds.
        if (FlattenBezierSegment(corner, curve->lpPoints + curve->nPoints, 4, static_cast<short>(n)) != 0)
            return 64;
        curve->nPoints += static_cast<DWORD>(n);
    }
    return 0;
}

}  // namespace

short ReadSDWRecordHeader(STREAM fp)
{
    BYTE b[4];
    if (StmRead(b, 1, 4, fp) != 4) return 8;
    sdwReader.bType = b[0];
    // The length counts these 4 header bytes too, as the text and bitmap readers' subtractions
    // show. The byte at offset 1 is not used.
    sdwReader.wLength = GetINTELWORD(b + 2);
    return 0;
}

int FindSDWRecordType(BYTE bType)
{
    for (int i = 0; SDWRECORDTYPES[i].lpfnRead != nullptr; i++) {
        if (SDWRECORDTYPES[i].bType == bType) return i;
    }
    return -1;
}

short ReadSDWLine(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *)
{
    BYTE b[27];
    if (short rc = ReadBytes(fp, b, sizeof b)) return rc;
    SDWNODE *node = nullptr;
    // The 2 is the number of attribute slots. StoreSDWAttribute refuses more than were asked for,
    // so it must change along with the store calls below.
    if (short rc = PlaceSDWObject(pCurrent, SDW_LINE, sizeof(SDWLINEDATA), 2, &node)) return rc;
    auto *line = static_cast<SDWLINEDATA *>(node->lpData);
    ReadBox(b + 12, &line->x1, &line->y1, &line->x2, &line->y2);
    if (short rc = ReadSDWLineStyle(node, b + 22, b[20])) return rc;
    if (short rc = ReadSDWLineEnds(node, b[21])) return rc;
    EndObject();
    return 0;
}

short ReadSDWShape(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *)
{
    const BYTE type = sdwReader.bType;
    // The fixed part of each layout: where the width, line style, fill and
    // line ends stand, and where the points start (with their count, when
    // the record carries one).
    size_t fixed = 0, points = 0;
    // A -1 means the layout has no such field. The attribute branches at the end must read only
    // fields set for their type, or they would index before the buffer.
    int widthAt = -1, styleAt = -1, fillAt = -1, endsAt = -1, countAt = -1;
    DWORD nFixedPoints = 0;
    WORD flags = 0x100;
    switch (type) {
    case REC_POLYLINE:
        widthAt = 12, endsAt = 13, styleAt = 14, countAt = 19, points = 21, flags = 0;
        break;
    case REC_POLYGON:
        widthAt = 12, styleAt = 13, fillAt = 18, countAt = 36, points = 38;
        break;
    case REC_RECTANGLE:
    case REC_SQUARE:
        widthAt = 20, styleAt = 21, fillAt = 26, points = 44, nFixedPoints = 4;
        break;
    case REC_OVAL:
    case REC_CIRCLE:
        widthAt = 20, styleAt = 21, fillAt = 26, points = 44, nFixedPoints = 13, flags = 0x101;
        break;
    case REC_RNDRECT:
    case REC_RNDSQUARE:
        widthAt = 20, styleAt = 21, fillAt = 26, points = 48, nFixedPoints = 16;
        break;
    default:  // ARC
        widthAt = 28, styleAt = 29, endsAt = 34, points = 35, nFixedPoints = 4, flags = 1;
        break;
    }
    fixed = points + 4 * static_cast<size_t>(nFixedPoints);
    // The rounded shapes need the most, 48 + 4 * 16 = 112 bytes, exactly this size; a longer
    // layout needs a larger buffer.
    BYTE b[112];
    if (short rc = ReadBytes(fp, b, fixed)) return rc;
    DWORD n = countAt >= 0 ? GetINTELWORD(b + countAt) : nFixedPoints;
    // A point list longer than the file is refused before anything is made.
    if (countAt >= 0 && 4 * n > BytesLeft(fp)) return 8;

    SDWNODE *node = nullptr;
    if (short rc = PlaceSDWObject(pCurrent, SDW_CURVE, sizeof(SDWCURVEDATA), 2, &node)) return rc;
    auto *curve = static_cast<SDWCURVEDATA *>(node->lpData);
    curve->wFlags = flags;
    ReadBox(b, &curve->x1, &curve->y1, &curve->x2, &curve->y2);

    // A rounded shape's 16 points are control points, not outline points, so they are flattened
    // instead of copied.
    if (type == REC_RNDRECT || type == REC_RNDSQUARE) {
        if (short rc = ReadRoundedCorners(b + points, curve)) return rc;
    } else if (n > 0) {
        curve->lpPoints = static_cast<SDWPOINT *>(SupAlloc(n * static_cast<DWORD>(sizeof(SDWPOINT))));
        if (curve->lpPoints == nullptr) return 64;
        if (countAt >= 0) {
            // Counted points follow the fixed part in the stream, while the other layouts already
            // have theirs in b.
            SupBlock raw(4 * n);
            if (raw.get() == nullptr) return 64;
            if (short rc = ReadBytes(fp, raw.get(), 4 * n)) return rc;
            ReadPoints(raw.get(), curve->lpPoints, n);
        } else {
            ReadPoints(b + points, curve->lpPoints, n);
        }
        curve->nPoints = n;
    }

    // The attributes in the order of the object's list.
    short rc = 0;
    // The order of the calls fixes the order of the node's indices: a polyline has its line ends
    // first, an arc its line style first.
    if (type == REC_POLYLINE) {
        rc = ReadSDWLineEnds(node, b[endsAt]);
        if (rc == 0) rc = ReadSDWLineStyle(node, b + styleAt, b[widthAt]);
    } else if (type == REC_ARC) {
        rc = ReadSDWLineStyle(node, b + styleAt, b[widthAt]);
        if (rc == 0) rc = ReadSDWLineEnds(node, b[endsAt]);
    } else {
        rc = ReadSDWLineStyle(node, b + styleAt, b[widthAt]);
        if (rc == 0) rc = ReadSDWFill(node, b + fillAt);
    }
    if (rc != 0) return rc;
    EndObject();
    return 0;
}

short ReadSDWText(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *)
{
    if (sdwReader.wLength < 73) return 350;
    // The 73 is the 4-byte header, the 67 fixed bytes and 2 bytes after the text. A length of 80
    // leaves 7 characters; the test above keeps this from wrapping.
    WORD len = static_cast<WORD>(sdwReader.wLength - 73);
    BYTE b[67];
    if (short rc = ReadBytes(fp, b, sizeof b)) return rc;
    if (static_cast<DWORD>(len) + 2 > BytesLeft(fp)) return 8;

    SDWNODE *node = nullptr;
    if (short rc = PlaceSDWObject(pCurrent, SDW_TEXT, sizeof(SDWTEXTDATA), 3, &node)) return rc;
    auto *text = static_cast<SDWTEXTDATA *>(node->lpData);
    SDWCOORD c[4];
    ReadCoords(b, c);
    text->x1 = c[0], text->y1 = c[1], text->x2 = c[2], text->y2 = c[3];
    if (short rc = ReadSDWFont(node, b + 20)) return rc;
    if (short rc = ReadSDWTextExtra(node, b + 65)) return rc;

    text->lpText = static_cast<char *>(SupAlloc(static_cast<DWORD>(len) + 1));
    if (text->lpText == nullptr) return 64;
    text->nLength = len;
    // The byte after the text is read too and then overwritten with 0, so the string is terminated
    // whatever the file holds there.
    if (short rc = ReadBytes(fp, text->lpText, static_cast<size_t>(len) + 1)) return rc;
    text->lpText[len] = 0;
    BYTE unread;
    // Takes the record's last byte, so that the next header is read from the right place.
    if (short rc = ReadBytes(fp, &unread, 1)) return rc;
    EndObject();
    return 0;
}

short ReadSDWGroup(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *lpOption)
{
    SDWREADERSTATE &rs = sdwReader;
    BYTE b[36];
    if (short rc = ReadBytes(fp, b, sizeof b)) return rc;
    if (rs.nDepth >= SDW_MAXDEPTH) return 350;

    SDWNODE *node = nullptr;
    if (short rc = PlaceSDWObject(pCurrent, SDW_GROUP, sizeof(SDWGROUPDATA), 0, &node)) return rc;
    auto *group = static_cast<SDWGROUPDATA *>(node->lpData);
    ReadBox(b, &group->x1, &group->y1, &group->x2, &group->y2);
    group->nChildren = GetINTELWORD(b + 22);
    // The child node is made before any child is read, even for a count of zero, because
    // PlaceSDWObject fills this waiting node for the first child instead of linking a new one.
    group->lpChild = static_cast<SDWNODE *>(SupAlloc(sizeof(SDWNODE)));
    if (group->lpChild == nullptr) return 64;
    // This must come after PlaceSDWObject has used the flag for the group itself. With no children
    // it stays set, and the next object takes over the group's node.
    rs.fChildPending = true;
    // The children advance this local pointer, while the caller's pointer stays on the group so
    // that its next sibling is linked there.
    SDWNODE *current = group->lpChild;

    rs.nDepth++;
    short rc = 0;
    for (DWORD i = 0; rc == 0 && i < group->nChildren; i++) {
        rc = ReadSDWRecordHeader(fp);
        // Errors leave the loop rather than the function, so that nDepth is lowered again below.
        if (rc != 0) break;
        int row = FindSDWRecordType(rs.bType);
        if (row >= 0) {
            rc = SDWRECORDTYPES[row].lpfnRead(fp, &current, lpOption);
            if (rc != 0) break;
        }
        long pos = StmTell(fp);
        rc = ReportProgress(lpOption, &rs.wLastProgress, pos < 0 ? 0 : static_cast<DWORD>(pos), rs.dwFileSize);
    }
    rs.nDepth--;
    return rc;
}

short ReadSDWMetafileImage(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *)
{
    BYTE b[38];
    if (short rc = ReadBytes(fp, b, sizeof b)) return rc;
    DWORD len = GetINTELDWORD(b + 34);
    // The stored size includes its own 4 bytes, so this limit keeps len + 4 within 65535.
    if (len > 65535 - 4) return 350;
    // The data starts at body offset 28, over the length field.
    if (StmSeek(fp, -10, 1) != 0) return 8;
    // This is measured after stepping back from offset 38 to 28, so the 10 bytes to be read again
    // count as available.
    if (len > BytesLeft(fp)) return 8;

    SDWNODE *node = nullptr;
    if (short rc = PlaceSDWObject(pCurrent, SDW_COMMENT, sizeof(SDWCOMMENTDATA), 0, &node)) return rc;
    auto *comment = static_cast<SDWCOMMENTDATA *>(node->lpData);
    comment->wKind = 3;
    ReadBox(b, &comment->x1, &comment->y1, &comment->x2, &comment->y2);
    comment->lpFormat = static_cast<char *>(SupAlloc(4));
    if (comment->lpFormat == nullptr) return 64;
    std::memcpy(comment->lpFormat, "WMF", 4);
    comment->lpData = static_cast<BYTE *>(SupAlloc(len + 4));
    if (comment->lpData == nullptr) return 64;
    // The block starts with its own total size: 100 bytes of data give a prefix of 104.
    SetINTELDWORD(comment->lpData, len + 4);
    if (short rc = ReadBytes(fp, comment->lpData + 4, len)) return rc;
    EndObject();
    return 0;
}

short ReadSDWBitmap(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *)
{
    if (sdwReader.wLength < 20) return 350;
    // The 20 is the 4-byte header and the 16 bytes read below; the rest of the record is the
    // image. The test above prevents a wrap.
    DWORD cb = static_cast<DWORD>(sdwReader.wLength) - 20;
    BYTE b[16];
    if (short rc = ReadBytes(fp, b, sizeof b)) return rc;
    if (cb > BytesLeft(fp)) return 8;

    SDWNODE *node = nullptr;
    if (short rc = PlaceSDWObject(pCurrent, SDW_BITMAP, sizeof(SDWBITMAPDATA), 2, &node)) return rc;
    auto *bitmap = static_cast<SDWBITMAPDATA *>(node->lpData);
    bitmap->wSource = 2;
    ReadCoords(b, bitmap->dst);
    std::memcpy(bitmap->dst2, bitmap->dst, sizeof bitmap->dst);
    if (short rc = ReadSDWBitmapAttrA(node, b + 12)) return rc;
    if (short rc = ReadSDWBitmapAttrB(node, b + 14)) return rc;
    // An empty image is accepted: the node keeps its place and attributes but gets no image block.
    if (cb > 0) {
        bitmap->lpImage = static_cast<BYTE *>(SupAlloc(cb));
        if (bitmap->lpImage == nullptr) return 64;
        bitmap->cbImage = cb;
        if (short rc = ReadBytes(fp, bitmap->lpImage, cb)) return rc;
    }
    EndObject();
    return 0;
}
