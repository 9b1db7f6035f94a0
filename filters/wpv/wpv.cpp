// WPG vector filter QVXIWPV: the loader, the header test, the record reader
// with its data window, and the record handlers.
#include <cmath>
#include <cstring>

#include "wpv.h"

// Turns the records of a vector file into a list of draw objects and hands that list to the
// metafile writer. QVXLOADWPV resets wpgState, opens the files and runs ReadWPGRecords, which
// brings each record whole into one data window and passes it to a handler by type. Attribute
// handlers only change the current pen, fill, text or palette values in wpgState; drawing handlers
// copy those values into a new node, so record order decides how an object looks. The boxes of the
// nodes are merged into the extents, which must be complete before WriteMetafile runs.
WPGSTATE wpgState;

namespace {

// A handler needs its record in one contiguous piece, so this is also the upper bound on the
// content Ensure can supply at once.
constexpr DWORD kWindow = 65536;

// ---------------------------------------------------------------- tables

BYTE FillCode(BYTE style)
{
    // Styles outside the listed groups, such as 1, 11 to 17 and everything above 26, fall through
    // to 0x40; style 19, for example, gives 0xC0.
    if (style == 0) return 0;
    if (style >= 2 && style <= 4) return 0xC3;
    if (style >= 5 && style <= 7) return 0xC5;
    if (style >= 8 && style <= 10) return 0xC1;
    if (style >= 18 && style <= 20) return 0xC0;
    if (style >= 21 && style <= 23) return 0xC4;
    if (style >= 24 && style <= 26) return 0xC2;
    return 0x40;
}

WORD PenStyle(BYTE style)
{
    // Styles 2 and 5 share a result. Style 1 and values above 6 take the default 0, which is also
    // the pen style a conversion starts with.
    switch (style) {
    case 0: return 5;
    case 2: case 5: return 1;
    case 3: return 2;
    case 4: return 3;
    case 6: return 4;
    default: return 0;
    }
}

// Fills all 256 entries: 16 fixed colours, 16 greys, nine groups of 24 from entry 32 to 247, then
// eight black ones. Colour map records later overwrite single entries.
void DefaultPalette(COLORREF *p)
{
    static const BYTE first[16][3] = {{0, 0, 0},       {0, 0, 255},     {0, 255, 0},   {0, 255, 255},
                                      {255, 0, 0},     {255, 0, 255},   {127, 127, 0}, {255, 255, 255},
                                      {127, 127, 127}, {0, 0, 127},     {0, 127, 0},   {0, 127, 127},
                                      {127, 0, 0},     {127, 0, 127},   {255, 255, 0}, {255, 255, 255}};
    static const BYTE greys[16] = {0, 20, 32, 44, 56, 69, 81, 97, 113, 130, 146, 162, 182, 203, 227, 255};
    static const BYTE levels[9][5] = {{0, 65, 125, 190, 255},  {125, 158, 190, 223, 255}, {182, 199, 219, 235, 255},
                                      {0, 28, 56, 85, 113},    {56, 69, 85, 97, 113},     {81, 89, 97, 105, 113},
                                      {0, 16, 32, 48, 65},     {32, 40, 48, 56, 65},      {44, 48, 52, 60, 65}};
    for (int i = 0; i < 16; i++) p[i] = RGB(first[i][0], first[i][1], first[i][2]);
    for (int i = 0; i < 16; i++) p[16 + i] = RGB(greys[i], greys[i], greys[i]);
    for (int g = 0; g < 9; g++) {
        const BYTE *L = levels[g];
        // One group walks around the hue circle from blue through magenta, red, yellow, green and
        // cyan back towards blue. In each stretch one channel moves through the five levels while
        // the others stay at L[0] or L[4]. With g = 0 and i = 6, red is 255, green 0 and blue L[2]
        // = 125, stored in entry 38.
        for (int i = 0; i < 24; i++) {
            BYTE r, gr, b;
            if (i <= 4) r = L[i], gr = L[0], b = L[4];
            else if (i <= 8) r = L[4], gr = L[0], b = L[8 - i];
            else if (i <= 12) r = L[4], gr = L[i - 8], b = L[0];
            else if (i <= 16) r = L[16 - i], gr = L[4], b = L[0];
            else if (i <= 20) r = L[0], gr = L[4], b = L[i - 16];
            else r = L[0], gr = L[24 - i], b = L[4];
            p[32 + 24 * g + i] = RGB(r, gr, b);
        }
    }
    // Must follow the loop: entry 96 is group 2, step 16 (32 + 48 + 16), which the loop has just
    // set to 182, 255, 182.
    p[96] = RGB(182, 223, 182);
    for (int i = 248; i < 256; i++) p[i] = 0;
}

SHORT Min16(SHORT a, SHORT b) { return a < b ? a : b; }
SHORT Max16(SHORT a, SHORT b) { return a > b ? a : b; }
// Coordinates are signed, so the bytes FF FF read as -1 and not 65535.
SHORT Word16(const BYTE *p) { return static_cast<SHORT>(GetINTELWORD(p)); }

// ---------------------------------------------------------------- data

// Makes n bytes from dwPos on available in the window: file bytes from
// offset 24, then zeros up to the accounted size.
SHORT Ensure(DWORD n)
{
    WPGSTATE &s = wpgState;
    // Nothing is read while the request lies wholly inside the window. Otherwise the window is
    // rebuilt to begin at dwPos, so pointers into it taken before the call no longer fit.
    if (s.dwPos >= s.dwWinStart && s.dwPos + n <= s.dwWinStart + s.dwWinLen) return 0;
    DWORD keep = 0;
    if (s.dwPos >= s.dwWinStart && s.dwPos < s.dwWinStart + s.dwWinLen) {
        keep = s.dwWinStart + s.dwWinLen - s.dwPos;
        // The unread tail moves to the front; source and target can overlap, hence memmove. No
        // seek is needed here because the stream still stands just behind the last byte read into
        // the window.
        std::memmove(s.lpWindow, s.lpWindow + (s.dwPos - s.dwWinStart), keep);
    } else if (StmSeek(s.fpIn, static_cast<long>(24 + s.dwPos), 0) != 0) {
        return 8;
    }
    s.dwWinStart = s.dwPos;
    s.dwWinLen = keep;
    DWORD room = kWindow - keep;
    size_t got = StmRead(s.lpWindow + keep, 1, room, s.fpIn);
    s.dwWinLen += static_cast<DWORD>(got);
    // Past the file's end the accounted bytes are zero.
    DWORD dataEnd = s.dwSize;  // the data holds S bytes: S - 24 from the file, 24 zeros
    // Only a short read leads here. The zeros stop at the accounted size, so a request reaching
    // beyond it still fails with 8 below.
    while (s.dwWinLen < kWindow && s.dwWinStart + s.dwWinLen < dataEnd && got < room) {
        s.lpWindow[s.dwWinLen++] = 0;
    }
    return s.dwPos + n <= s.dwWinStart + s.dwWinLen ? 0 : 8;
}

SHORT Byte(BYTE *b)
{
    // Ensure comes first because it may shift the window; the read position moves only on success.
    if (SHORT rc = Ensure(1)) return rc;
    *b = wpgState.lpWindow[wpgState.dwPos - wpgState.dwWinStart];
    wpgState.dwPos++;
    return 0;
}

SHORT Word(WORD *w)
{
    if (SHORT rc = Ensure(2)) return rc;
    *w = GetINTELWORD(wpgState.lpWindow + (wpgState.dwPos - wpgState.dwWinStart));
    wpgState.dwPos += 2;
    return 0;
}

// The type byte and the length of a record at the read position; the
// bytes taken count against the budget.
SHORT RecordHead(BYTE *type, DWORD *length)
{
    // The length has three forms: one byte below 0xFF; 0xFF and a word; or 0xFF and two words,
    // high half first, when bit 15 of the first is set. FF 01 80 00 00 therefore means 0x10000, or
    // 65536 bytes.
    WPGSTATE &s = wpgState;
    DWORD before = s.dwPos;
    SHORT rc = Byte(type);
    BYTE b = 0;
    if (rc == 0) rc = Byte(&b);
    if (rc == 0) {
        if (b < 0xFF) {
            *length = b;
        } else {
            WORD w = 0;
            rc = Word(&w);
            if (rc == 0 && (w & 0x8000)) {
                WORD w2 = 0;
                rc = Word(&w2);
                *length = (static_cast<DWORD>(w & 0x7FFF) << 16) | w2;
            } else {
                *length = w;
            }
        }
    }
    DWORD used = s.dwPos - before;
    // The subtraction stops at 0, since an unsigned budget that wrapped would look almost
    // unlimited to the checks in ReadWPGRecords.
    s.dwBudget = used > s.dwBudget ? 0 : s.dwBudget - used;
    return rc;
}

// ---------------------------------------------------------------- nodes

DRAWOBJECT *NewWPGNode(SHORT *rc)
{
    // Appends a node stamped with the current pen. It is linked before the handler fills it, so
    // when the handler fails later the node is still reachable from lpHead and goes to
    // FreeObjectList with the rest.
    WPGSTATE &s = wpgState;
    DRAWOBJECT *n = NewDrawObject();
    if (n == nullptr) {
        *rc = 64;
        return nullptr;
    }
    if (s.lpTail == nullptr) s.lpHead = n;
    else s.lpTail->lpNext = n;
    s.lpTail = n;
    n->bStyle = static_cast<BYTE>(s.wPenStyle);
    n->crColor = s.crPen;
    n->nPenWidth = n->nPenWidthY = s.nPenWidth;
    return n;
}

void WidenExtents(const G2RECT &r)
{
    WPGSTATE &s = wpgState;
    // The first box is taken as it is. Merging it with the cleared rectangle would pull the origin
    // into the extents, so a picture from 100 to 200 would start at 0.
    if (!s.fExtents) {
        s.rcExtents = r;
        s.fExtents = 1;
        return;
    }
    s.rcExtents = G2RECT{Min16(s.rcExtents.left, r.left), Min16(s.rcExtents.top, r.top),
                         Max16(s.rcExtents.right, r.right), Max16(s.rcExtents.bottom, r.bottom)};
}

// Sorts two opposite corners given in either order, so that left <= right and top <= bottom as
// WidenExtents expects.
G2RECT Ordered(SHORT l, SHORT t, SHORT r, SHORT b) { return G2RECT{Min16(l, r), Min16(t, b), Max16(l, r), Max16(t, b)}; }

// ---------------------------------------------------------------- handlers
// Each reads its fields from the record's content c of length len and
// answers the bytes it took, or a code; a record too short for its fields
// gives 36.

constexpr long kShort = -36;

// The colour is looked up now, so a colour map arriving later does not change a fill already
// chosen. The index is a byte and cannot leave the 256 entries.
long FillAttributes(const BYTE *c, DWORD len)
{
    if (len < 2) return kShort;
    wpgState.bFill = FillCode(c[0]);
    wpgState.crFill = wpgState.palette[c[1]];
    return 2;
}

long LineAttributes(const BYTE *c, DWORD len)
{
    if (len < 4) return kShort;
    wpgState.wPenStyle = PenStyle(c[0]);
    wpgState.crPen = wpgState.palette[c[1]];
    wpgState.nPenWidth = Word16(c + 2);
    return 4;
}

// Changes the pen colour only, from byte 1; the other bytes must be present but are not used.
long ColorRecord(const BYTE *c, DWORD len)
{
    if (len < 10) return kShort;
    wpgState.crPen = wpgState.palette[c[1]];
    return 10;
}

long Line(const BYTE *c, DWORD len)
{
    if (len < 8) return kShort;
    SHORT rc = 0;
    DRAWOBJECT *n = NewWPGNode(&rc);
    if (n == nullptr) return -rc;
    n->bKind = DK_LINE;
    n->line.ptStart = {Word16(c), Word16(c + 2)};
    n->line.ptEnd = {Word16(c + 4), Word16(c + 6)};
    // The line keeps its direction in ptStart and ptEnd, while the box is sorted and covers the
    // end points without the pen width.
    n->rcBox = Ordered(n->line.ptStart.x, n->line.ptStart.y, n->line.ptEnd.x, n->line.ptEnd.y);
    return 8;
}

long Polyline(const BYTE *c, DWORD len, BYTE type)
{
    WPGSTATE &s = wpgState;
    if (len < 2) return kShort;
    WORD count = GetINTELWORD(c);
    // Checked before any point is touched: 3 points need 2 + 12 = 14 bytes.
    if (len < 2 + 4ul * count) return kShort;
    SHORT rc = 0;
    DRAWOBJECT *n = NewWPGNode(&rc);
    if (n == nullptr) return -rc;
    n->bKind = type == 6 ? DK_POLYLINE : DK_POLYGON;
    // Type 8 with a white fill is made solid whatever fill style is current; other cases take the
    // current style.
    n->poly.bFill = (type == 8 && s.crFill == 0x00FFFFFF) ? DF_SOLID : s.bFill;
    n->poly.crFill = s.crFill;
    // No points is not an error: the node stays in the list, no block is allocated and the two
    // count bytes are taken.
    if (count == 0) return 2;
    if (count > G2_MAXPOINTS) return -64;
    HGLOBAL h = G2AllocBlock(4ul * count);
    G2POINT *p = static_cast<G2POINT *>(G2LockBlock(h));
    if (p == nullptr) {
        G2FreeBlock(h);
        return -64;
    }
    for (WORD i = 0; i < count; i++) p[i] = {Word16(c + 2 + 4 * i), Word16(c + 4 + 4 * i)};
    // The box starts from the first point, which exists because a zero count has already returned,
    // and grows with each later one.
    n->rcBox = G2RECT{p[0].x, p[0].y, p[0].x, p[0].y};
    for (WORD i = 1; i < count; i++) n->rcBox = Ordered(Min16(n->rcBox.left, p[i].x), Min16(n->rcBox.top, p[i].y),
                                                        Max16(n->rcBox.right, p[i].x), Max16(n->rcBox.bottom, p[i].y));
    G2UnlockBlock(h);
    // The node receives the block only once it is filled and unlocked; until then the failure path
    // above has to free it itself.
    n->poly.hPoints = h;
    n->poly.nPoints = static_cast<SHORT>(count);
    return 2 + 4l * count;
}

long Rectangle(const BYTE *c, DWORD len)
{
    if (len < 8) return kShort;
    SHORT rc = 0;
    DRAWOBJECT *n = NewWPGNode(&rc);
    if (n == nullptr) return -rc;
    SHORT x = Word16(c), y = Word16(c + 2), w = Word16(c + 4), h = Word16(c + 6);
    n->bKind = DK_RECTANGLE;
    n->frame.bFill = wpgState.bFill;
    n->frame.crFill = wpgState.crFill;
    // A negative width or height is kept in the frame but sorted in the box: x = 100 and w = -40
    // give a frame from 100 to 60 and a box from 60 to 100.
    n->frame.rcFrame = G2RECT{x, y, static_cast<SHORT>(x + w), static_cast<SHORT>(y + h)};
    n->rcBox = Ordered(x, y, static_cast<SHORT>(x + w), static_cast<SHORT>(y + h));
    return 8;
}

// The rotation (degrees, counter-clockwise) reaches the writer folded to
// -179..180 as (3600 - 10 r) mod 3600 tenths, about the centre.
long Ellipse(const BYTE *c, DWORD len)
{
    if (len < 16) return kShort;
    SHORT rc = 0;
    DRAWOBJECT *n = NewWPGNode(&rc);
    if (n == nullptr) return -rc;
    SHORT cx = Word16(c), cy = Word16(c + 2), rx = Word16(c + 4), ry = Word16(c + 6);
    // The remainder keeps its sign, so the two corrections below bring it into -179..180. A
    // rotation of 270 becomes -90 and gives nAngle 900; 30 gives 3300.
    int rot = Word16(c + 8) % 360;
    if (rot > 180) rot -= 360;
    if (rot <= -180) rot += 360;
    SHORT a1 = Word16(c + 10), a2 = Word16(c + 12);
    WORD flags = GetINTELWORD(c + 14);
    n->nAngle = static_cast<SHORT>(((3600 - 10 * rot) % 3600 + 3600) % 3600);
    n->xCenter = cx;
    n->yCenter = cy;
    const double k = 3.1415926 / 180;
    // The arc's end points are found on the unturned ellipse, like the frame below; the turn
    // itself is carried by nAngle alone.
    n->arc.ptStart = {static_cast<SHORT>(cx + G2Short(rx * std::cos(a1 * k))), static_cast<SHORT>(cy + G2Short(ry * std::sin(a1 * k)))};
    n->arc.ptEnd = {static_cast<SHORT>(cx + G2Short(rx * std::cos(a2 * k))), static_cast<SHORT>(cy + G2Short(ry * std::sin(a2 * k)))};
    n->arc.bFill = wpgState.bFill;
    n->arc.crFill = wpgState.crFill;
    G2RECT frame{static_cast<SHORT>(cx - rx), static_cast<SHORT>(cy - ry), static_cast<SHORT>(cx + rx), static_cast<SHORT>(cy + ry)};
    n->rcBox = Ordered(frame.left, frame.top, frame.right, frame.bottom);
    if (rot != 0) {
        // The box of the turned ellipse, so that the picture holds it.
        double t = rot * k, ax = rx, ay = ry;
        // Half the width and height of the turned ellipse. With radii 100 and 50 and a turn of 90
        // degrees, hx is 50 and hy 100; one unit is added on each side as a margin against
        // rounding. The whole ellipse is enclosed even when only an arc of it is drawn.
        double hx = std::sqrt(ax * ax * std::cos(t) * std::cos(t) + ay * ay * std::sin(t) * std::sin(t));
        double hy = std::sqrt(ax * ax * std::sin(t) * std::sin(t) + ay * ay * std::cos(t) * std::cos(t));
        n->rcBox = Ordered(G2Short(cx - hx - 1), G2Short(cy - hy - 1), G2Short(cx + hx + 1), G2Short(cy + hy + 1));
    }
    // Bit 1 wins over bit 0. A full ellipse needs no flags at all and exactly 0 to 360 degrees;
    // any other pair of angles, even one that spans a full turn, is an arc.
    if (flags & 2) n->bKind = DK_CHORD;
    else if (flags & 1) n->bKind = DK_PIE;
    else if (flags == 0 && a1 == 0 && a2 == 360) n->bKind = DK_ELLIPSE;
    else n->bKind = DK_ARC;
    if (n->bKind == DK_ELLIPSE) {
        n->frame.rcFrame = frame;
        n->frame.nCorner = 0;
    } else {
        n->arc.rcFrame = frame;
    }
    return 16;
}

// Stores the settings for later Text records and creates no node.
long TextAttributes(const BYTE *c, DWORD len)
{
    WPGSTATE &s = wpgState;
    if (len < 22) return kShort;
    s.nCharWidth = Word16(c);
    s.nCharHeight = Word16(c + 2);
    WORD font = GetINTELWORD(c + 14);
    // Three font codes are reduced to the small numbers Text tests for; any other code is kept and
    // ends up with an empty face name.
    s.wFont = font == 0x0D50 ? 22 : font == 0x1150 ? 21 : font == 0x1950 ? 20 : font;
    s.bHorizontal = c[17];
    BYTE v = c[18];
    s.bVertical = (v == 0 || v == 3) ? 8 : v == 1 ? 4 : 0;
    // Kept as an index, unlike the pen and fill colours: Text looks it up when it runs, so a
    // colour map between the two records does affect the text.
    s.bTextColor = c[19];
    // Tenths of a degree with the direction reversed: 90 gives 2700, and 0 gives 3600 and not 0.
    s.nTextAngle = static_cast<SHORT>(3600 - 10 * Word16(c + 20));
    return 22;
}

long Text(const BYTE *c, DWORD len)
{
    WPGSTATE &s = wpgState;
    if (len < 6) return kShort;
    WORD count = GetINTELWORD(c);
    if (len < 6ul + count) return kShort;
    SHORT x = Word16(c + 2), y = Word16(c + 4);
    SHORT rc = 0;
    DRAWOBJECT *n = NewWPGNode(&rc);
    if (n == nullptr) return -rc;
    n->bKind = DK_LABEL;
    // Replaces the pen style and colour that NewWPGNode stamped on the node; text takes its own
    // colour.
    n->bStyle = 0;
    n->crColor = s.palette[s.bTextColor];
    n->nAngle = s.nTextAngle;
    n->xOrg = x;
    n->yOrg = y;
    const char *face = s.wFont == 20 ? "times" : s.wFont == 21 ? "helvetica" : s.wFont == 22 ? "courier" : "";
    n->label.hFace = G2AllocBlock(static_cast<DWORD>(std::strlen(face)) + 1);
    // The text is stored without a terminating zero, so cchText is what tells its length; the face
    // name does include its zero. Empty text has no block at all.
    n->label.hText = count > 0 ? G2AllocBlock(count) : nullptr;
    char *f = static_cast<char *>(G2LockBlock(n->label.hFace));
    if (f == nullptr || (count > 0 && n->label.hText == nullptr)) return -64;
    std::strcpy(f, face);
    G2UnlockBlock(n->label.hFace);
    if (count > 0) {
        std::memcpy(G2LockBlock(n->label.hText), c + 6, count);
        G2UnlockBlock(n->label.hText);
    }
    n->label.cchText = static_cast<SHORT>(count);
    n->label.nHeight = s.nCharHeight;
    WORD half = static_cast<WORD>(s.nCharHeight) / 2;
    // The character width is capped at half the height: height 100 with width 80 gives 50, while
    // width 30 stays 30.
    n->label.nWidth = static_cast<SHORT>(static_cast<WORD>(s.nCharWidth) < half ? static_cast<WORD>(s.nCharWidth) : half);
    n->label.bAlign = static_cast<BYTE>(s.bVertical | s.bHorizontal);
    SHORT h = n->label.nHeight;
    // The box is estimated from the character count, not measured: width 50 and 10 characters
    // reach 250 units to the right of x.
    SHORT right = static_cast<SHORT>(x + static_cast<SHORT>(static_cast<WORD>(static_cast<SHORT>(n->label.nWidth * static_cast<SHORT>(count))) / 2));
    n->rcBox.left = x;
    n->rcBox.right = right;
    // The box follows the vertical alignment: centred on y for 4, from y - h to y for 8, otherwise
    // from y to y + h.
    if (s.bVertical == 4) {
        n->rcBox.top = static_cast<SHORT>(y - h / 2);
        n->rcBox.bottom = static_cast<SHORT>(y + h / 2);
    } else if (s.bVertical == 8) {
        n->rcBox.top = static_cast<SHORT>(y - h);
        n->rcBox.bottom = y;
    } else {
        n->rcBox.top = y;
        n->rcBox.bottom = static_cast<SHORT>(y + h);
    }
    return 6l + count;
}

// A colour map shorter than its entries gives 19; entries past 255 are
// read and dropped.
long ColorMap(const BYTE *c, DWORD len)
{
    if (len < 4) return -19;
    WORD first = GetINTELWORD(c), count = GetINTELWORD(c + 2);
    if (len < 4ul + 3ul * count) return -19;
    for (DWORD i = 0; i < count; i++) {
        // The sum is formed in 32 bits; in 16 bits a high first index would wrap round and
        // overwrite the low entries.
        DWORD e = static_cast<DWORD>(first) + i;
        if (e < 256) wpgState.palette[e] = RGB(c[4 + 3 * i], c[5 + 3 * i], c[6 + 3 * i]);
    }
    return 4l + 3l * count;
}

SHORT ReportWPG(void)
{
    WPGSTATE &s = wpgState;
    FILTEROPTION *opt = s.lpOption;
    // Without a callback there is nothing to report, and a size of 0 would divide by zero below.
    if (opt == nullptr || opt->Disp == nullptr || s.dwSize == 0) return 0;
    WORD diff = static_cast<WORD>(s.dwSize - s.dwBudget);
    DWORD range = static_cast<WORD>(opt->end - opt->start);
    // Maps the spent budget onto the host's range: 600 of 1000 bytes spent, with a range from 0 to
    // 50, gives 30.
    WORD value = static_cast<WORD>(opt->start + static_cast<DWORD>(diff) * range / s.dwSize);
    // The callback runs only when the value rises, so the host does not see progress go back.
    if (value == s.wLastProgress || static_cast<SHORT>(value) <= static_cast<SHORT>(s.wLastProgress)) return 0;
    s.wLastProgress = value;
    // A nonzero answer from the callback becomes the return code and ends the reading loop.
    return opt->Disp(static_cast<short>(value));
}

}  // namespace

// The 16-byte header first (version 1 only), then the records walked
// through the stream without loading the file: a drawing record before any
// bitmap record makes a vector file.
short IsWPGDrawingFile(STREAM fp, BYTE *)
{
    // The header is read from the stream here and the second parameter is ignored, which is why
    // the loader can pass null.
    BYTE h[16];
    if (StmSeek(fp, 0, 2) != 0) return 0;
    long size = StmTell(fp);
    if (size < 24 || StmSeek(fp, 0, 0) != 0) return 0;
    if (StmRead(h, 1, 16, fp) != 16) return 0;
    if (h[0] != 0xFF || h[1] != 'W' || h[2] != 'P' || h[3] != 'C' || h[9] != 22 || h[10] != 1) return 0;
    long pos = 24;
    while (pos < size) {
        if (StmSeek(fp, pos, 0) != 0) return 0;
        // Six bytes cover the longest record head. Near the end of the file fewer may arrive,
        // which is accepted as long as the form in use is complete.
        BYTE t[6];
        size_t got = StmRead(t, 1, sizeof t, fp);
        if (got < 2) return 0;
        DWORD len, head;
        if (t[1] < 0xFF) {
            len = t[1];
            head = 2;
        } else if (got >= 4 && !(t[3] & 0x80)) {
            len = GetINTELWORD(t + 2);
            head = 4;
        } else if (got >= 6) {
            len = (static_cast<DWORD>(GetINTELWORD(t + 2) & 0x7FFF) << 16) | GetINTELWORD(t + 4);
            head = 6;
        } else {
            return 0;
        }
        BYTE type = t[0];
        // The first of these types decides. IsWPGBitmapFile looks past drawing records, so a file
        // with a line first and a bitmap later passes both tests.
        if ((type >= 5 && type <= 10) || type == 12 || type == 13) return 1;
        if (type == 11 || type == 20) return 0;
        // Keeps pos within a signed 32-bit offset. As head is at least 2, each pass moves forward
        // and the walk must end.
        if (static_cast<uint64_t>(pos) + head + len > 0x7FFFFFFF) return 0;
        pos += static_cast<long>(head + len);
    }
    return 0;
}

// Fills *plist on failure too, with the nodes made so far, so the caller has to free the list
// whatever the code. The window also stays allocated for the caller to release.
short ReadWPGRecords(STREAM fp, DRAWOBJECT **plist)
{
    WPGSTATE &s = wpgState;
    s.wPenStyle = 0;
    s.crPen = 0;
    s.fpIn = fp;
    SHORT rc = 0;
    BYTE head[24];
    if (StmSeek(fp, 0, 0) != 0 || StmRead(head, 1, 24, fp) != 24) rc = 8;
    if (rc == 0) {
        if (StmSeek(fp, 0, 2) != 0) rc = 7;
        long size = StmTell(fp);
        if (size < 0) rc = 7;
        s.dwSize = static_cast<DWORD>(size < 0 ? 0 : size);
    }
    s.lpWindow = static_cast<BYTE *>(SupAlloc(kWindow));
    if (rc == 0 && s.lpWindow == nullptr) rc = 64;
    s.dwPos = 0;
    // The budget starts at the full file size although the records begin at byte 24, so 24 remain
    // once the file's records are used up. The padding zeros then read as empty type 0 records of
    // two bytes each until fewer than 6 are left, and a file without an end record finishes with
    // 8.
    s.dwBudget = s.dwSize;
    s.dwWinStart = s.dwWinLen = 0;
    while (rc == 0) {
        if (s.dwBudget < 6) {
            rc = 8;
            break;
        }
        BYTE type = 0;
        DWORD length = 0;
        if ((rc = RecordHead(&type, &length)) != 0) break;
        if (length > WPG_MAXRECORD || length > s.dwBudget) {
            rc = 36;
            break;
        }
        s.dwBudget -= length;
        if ((rc = Ensure(length)) != 0) break;
        // Taken after Ensure, which may have moved the data. It stays valid through the handler
        // because no handler reads from the stream.
        const BYTE *c = s.lpWindow + (s.dwPos - s.dwWinStart);
        // Types without a handler keep this value and are skipped whole.
        long took = static_cast<long>(length);
        switch (type) {
        case 1: took = FillAttributes(c, length); break;
        case 2: took = LineAttributes(c, length); break;
        case 5: took = Line(c, length); break;
        case 6: case 8: took = Polyline(c, length, type); break;
        case 7: took = Rectangle(c, length); break;
        case 9: took = Ellipse(c, length); break;
        case 12: took = Text(c, length); break;
        case 13: took = TextAttributes(c, length); break;
        case 14: took = ColorMap(c, length); break;
        case 16: took = 0; break;
        case 18: took = ColorRecord(c, length); break;
        default: break;
        }
        if (took < 0) {
            rc = static_cast<SHORT>(-took);
            break;
        }
        // The end record is the only way out of the loop with code 0.
        if (type == 16) break;
        // The position moves by what the handler took, whereas the budget was already charged with
        // the full declared length.
        s.dwPos += static_cast<DWORD>(took);
        // Each of these types has just appended a node, so the tail is this record's object and
        // its box is final.
        if (s.lpTail != nullptr && (type == 5 || type == 6 || type == 7 || type == 8 || type == 9 || type == 12))
            WidenExtents(s.lpTail->rcBox);
        if ((rc = ReportWPG()) != 0) break;
    }
    *plist = s.lpHead;
    return rc;
}

// Every conversion starts as the first one of a freshly loaded library:
// width 0, hollow, black, font code 0, angle 0, the default palette; only
// the last progress value carries over.
extern "C" QVXEXPORT short QVXLOADWPV(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    WPGSTATE &s = wpgState;
    WORD last = s.wLastProgress;
    std::memset(&s, 0, sizeof s);
    s.wLastProgress = last;
    DefaultPalette(s.palette);
    s.lpOption = lpOption;
    g2State.lpOption = lpOption;
    ParseCmdLineOptions(lpOption);
    short rc = OpenInOutFiles(szInFile, szOutFile);
    // Returning directly is enough here: neither the window nor any node exists yet.
    if (rc != 0) return rc;
    if (!IsWPGDrawingFile(bmpState.fpIn, nullptr)) rc = 350;
    if (rc == 0 && StmSeek(bmpState.fpIn, 0, 0) != 0) rc = 11;
    WORD keptEnd = 0;
    if (rc == 0 && lpOption != nullptr) {
        lpOption->dpi = 1200;
        if (lpOption->Disp != nullptr) {
            keptEnd = lpOption->end;
            // Reading reports in the first half of the host's range and writing in the second: 0
            // to 100 becomes 0 to 50 here, then 50 to 100 before WriteMetafile.
            lpOption->end = static_cast<WORD>(static_cast<WORD>(lpOption->start + lpOption->end) / 2);
        }
    }
    DRAWOBJECT *list = nullptr;
    if (rc == 0) rc = ReadWPGRecords(bmpState.fpIn, &list);
    else list = s.lpHead;
    if (rc == 0) {
        if (lpOption != nullptr && lpOption->Disp != nullptr) {
            lpOption->start = lpOption->end;
            lpOption->end = keptEnd;
        }
        g2State.fYUp = 1;
        g2State.fScaleNodes = 1;
        // Without a drawn object there is no box to pass on, so empty extents are set explicitly.
        if (s.fExtents) SetMetafileExtents(s.rcExtents.left, s.rcExtents.top, s.rcExtents.right, s.rcExtents.bottom);
        else SetMetafileExtents(0, 0, 0, 0);
        rc = WriteMetafile(bmpState.fpOut, list);
    }
    // Reached on success and on failure alike once the files are open. The pointers are cleared
    // because wpgState outlives the call.
    FreeObjectList(list);
    s.lpHead = s.lpTail = nullptr;
    SupFree(s.lpWindow);
    s.lpWindow = nullptr;
    short rcClose = CloseInOutFiles();
    // A failed close counts only when nothing failed before it, so the first error is the one
    // reported.
    if (rc == 0 && rcClose != 0) rc = 13;
    return rc;
}

// Uses the same test as the loader, so a file refused here for its content would also get 350
// there.
extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsWPGDrawingFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADWPV(szInFile, szOutFile, lpOption);
}
