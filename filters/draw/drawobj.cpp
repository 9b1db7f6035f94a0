// DRAW drawing objects: the Symbol record of each kind read into a node, the
// Polygon and text records that add points and text to the object they
// follow, the linking of nodes into a tree in which a Composite owns the
// declared number of objects that follow it, and the freeing of the tree.
#include <cstdlib>
#include <cstring>

#include "draw.h"

namespace {

// Each Symbol record becomes one node: ReadDRAWSymbol reads the kind byte, takes as many bytes as
// the kind table asks for, lets the kind's reader fill the node and hands it to LinkDRAWObject.
// The node also becomes drawState.lpCurrent, on which the polygon, text, header and paragraph
// functions hang their blocks, or free them if its kind does not fit. Where a node goes depends on
// the stack drawState.groups, its top nDepth and the last linked node lpAnchor, so objects must
// arrive in file order. Record functions return 0, or 8 for short data, 35 for a kind or nesting
// over the limit and 64 for failed memory.
typedef SHORT (*DRAWKINDPROC)(DRAWNODE *node, const BYTE *p, WORD length);

// The bytes after the kind byte that the common header takes.
constexpr WORD kCommonBytes = 33;

// Keeps the low 16 bits, so a result outside the SHORT range wraps: 40000 becomes -25536.
SHORT W16(LONG v) { return static_cast<SHORT>(static_cast<WORD>(v)); }

// Payload offsets below are those of the Symbol record (the kind byte at 0);
// p points at offset 1.
SHORT S(const BYTE *p, int offset) { return static_cast<SHORT>(GetINTELWORD(p + offset - 1)); }

// Must run before the kind's reader, because the line, framed and arc readers start from the
// rcBox, bStyle, dxSize and dySize set here.
void ReadCommon(DRAWNODE *node, const BYTE *p)
{
    DRAWOBJECT &o = node->obj;
    o.bStyle = p[0];
    o.xOrg = S(p, 2);
    o.yOrg = S(p, 4);
    o.rcBox = G2RECT{S(p, 6), S(p, 8), S(p, 10), S(p, 12)};
    o.nAngle = S(p, 14);
    o.dxSize = S(p, 16);
    o.dySize = S(p, 18);
    o.crColor = GetINTELDWORD(p + 19);
}

SHORT ReadDRAWLabel(DRAWNODE *node, const BYTE *p, WORD)
{
    node->bFontIndex = p[35];
    // The length as the Symbol states it; the size of the text block that arrives later is kept
    // apart in cbText.
    node->wTextLength = static_cast<WORD>(S(p, 37));
    node->obj.label.nHeight = S(p, 39);
    node->obj.label.nWidth = S(p, 41);
    return 0;
}

// Nothing to add to the common fields: the header and the paragraphs come in records of their own
// and are attached to this node afterwards.
SHORT ReadDRAWRichText(DRAWNODE *, const BYTE *, WORD) { return 0; }

SHORT ReadDRAWPolyObject(DRAWNODE *node, const BYTE *p, WORD)
{
    node->obj.poly.bFill = p[33];
    node->obj.poly.crFill = GetINTELDWORD(p + 34);
    return 0;
}

// Factor of a line's span: the frame's extent over the points' distance,
// 1.0 when the two coordinates are equal.
FLOAT LineFactor(SHORT a1, SHORT a2, SHORT f1, SHORT f2)
{
    LONG d = std::labs(static_cast<LONG>(a1) - a2);
    if (d == 0) return 1.0f;
    // Points at 100 and 300 in a frame from 10 to 110 give 100 / 200 = 0.5.
    return static_cast<FLOAT>(std::labs(static_cast<LONG>(f2) - f1)) / static_cast<FLOAT>(d);
}

SHORT ReadDRAWLine(DRAWNODE *node, const BYTE *p, WORD)
{
    DRAWOBJECT &o = node->obj;
    SHORT x1 = S(p, 34), y1 = S(p, 36), x2 = S(p, 38), y2 = S(p, 40);
    // The inset comes first because both factors and the offsets added below use the reduced
    // frame. It changes rcBox itself, so a Composite around the line also measures the reduced
    // box.
    InsetDRAWFrame(o.rcBox, o.bStyle);
    FLOAT fy = LineFactor(y1, y2, o.rcBox.top, o.rcBox.bottom);
    FLOAT fx = LineFactor(x1, x2, o.rcBox.left, o.rcBox.right);
    // With the frame 10 to 110 and the factor 0.5, an x of 300 becomes 150 here and 160 once the
    // frame's left is added.
    x2 = DRAWShort(static_cast<double>(x2) * fx);
    y2 = DRAWShort(static_cast<double>(y2) * fy);
    x1 = DRAWShort(static_cast<double>(x1) * fx);
    y1 = DRAWShort(static_cast<double>(y1) * fy);
    // The line runs from the second point to the first.
    o.line.ptEnd = G2POINT{W16(x1 + o.rcBox.left), W16(y1 + o.rcBox.top)};
    o.line.ptStart = G2POINT{W16(x2 + o.rcBox.left), W16(y2 + o.rcBox.top)};
    return 0;
}

SHORT ReadDRAWFramed(DRAWNODE *node, const BYTE *p, WORD)
{
    DRAWOBJECT &o = node->obj;
    o.frame.bFill = p[33];
    o.frame.crFill = GetINTELDWORD(p + 34);
    // The box is copied as stored, without the inset that a line's frame gets.
    o.frame.rcFrame = o.rcBox;
    o.frame.nCorner = S(p, 47);
    if (o.frame.nCorner == 0) o.frame.nCorner = 25;
    return 0;
}

// Factor of an arc's extent: w / (delta + w), 1.0 when that sum is 0.
FLOAT ArcFactor(SHORT a, SHORT b, SHORT delta)
{
    // The extent is taken without its sign, so a box with swapped edges gives the same w;
    // ScaleDRAWPoints keeps the sign. A box from 0 to 100 with a delta of 100 gives 100 / 200 =
    // 0.5, and a delta of 0 gives 1.0.
    SHORT w = W16(std::labs(static_cast<LONG>(W16(static_cast<LONG>(b) - a))));
    SHORT sum = W16(static_cast<LONG>(delta) + w);
    if (sum == 0) return 1.0f;
    return static_cast<FLOAT>(w) / static_cast<FLOAT>(sum);
}

SHORT Scaled(SHORT v, FLOAT f) { return DRAWShort(static_cast<double>(v) * f); }

SHORT ReadDRAWArc(DRAWNODE *node, const BYTE *p, WORD)
{
    DRAWOBJECT &o = node->obj;
    DRAWARC &a = o.arc;
    a.bFill = p[33];
    a.crFill = GetINTELDWORD(p + 34);
    FLOAT fx = ArcFactor(o.rcBox.left, o.rcBox.right, o.dxSize);
    FLOAT fy = ArcFactor(o.rcBox.top, o.rcBox.bottom, o.dySize);
    a.ptStart = G2POINT{Scaled(S(p, 39), fx), Scaled(S(p, 41), fy)};
    a.ptEnd = G2POINT{Scaled(S(p, 43), fx), Scaled(S(p, 45), fy)};
    // An arc's frame comes from its own payload fields and not from rcBox, which only supplies the
    // factors. Points and frame take the same factors, so they keep their position relative to
    // each other.
    a.rcFrame = G2RECT{Scaled(S(p, 47), fx), Scaled(S(p, 49), fy), Scaled(S(p, 51), fx), Scaled(S(p, 53), fy)};
    return 0;
}

SHORT ReadDRAWComposite(DRAWNODE *node, const BYTE *p, WORD)
{
    // LinkDRAWIntoGroup compares this count with the objects linked so far. A nested Composite
    // counts as one member here, and its own members count only towards itself.
    node->wMembers = static_cast<WORD>(S(p, 38));
    return 0;
}

// A kind whose payload is skipped: a node that draws nothing.
SHORT SkipDRAWObject(DRAWNODE *, const BYTE *, WORD) { return 0; }

// One row per kind. A wRead of 0 means that the whole payload is skipped and not even the common
// fields are filled.
struct DRAWKINDDEF {
    LPCSTR lpszName;
    BYTE bKind;
    DRAWKINDPROC lpfnRead;
    WORD wRead;  // bytes after the kind byte that the reader takes
};

// ReadDRAWSymbol indexes this table with the kind byte and does not look at bKind, so the rows
// must stay in kind order without gaps.
constexpr DRAWKINDDEF kDRAWKinds[DRAW_KIND_ROWS] = {
    {"Arc", 0, ReadDRAWArc, 54},
    {"Polygon (closed)", 1, ReadDRAWPolyObject, 42},
    {"Composite", 2, ReadDRAWComposite, 54},
    {"Ellipse", 3, ReadDRAWFramed, 48},
    {"NULL", 4, SkipDRAWObject, 0},
    {"Label", 5, ReadDRAWLabel, 51},
    {"Line", 6, ReadDRAWLine, 44},
    {"NULL", 7, SkipDRAWObject, 0},
    {"Polygon (open)", 8, ReadDRAWPolyObject, 42},
    {"Pie", 9, ReadDRAWArc, 54},
    {"Rectangle", 10, ReadDRAWFramed, 48},
    {"Round Rect", 11, ReadDRAWFramed, 48},
    {"Text", 12, ReadDRAWLabel, 51},
    {"Chord", 13, ReadDRAWArc, 54},
    {"Clockwise Arc", 14, SkipDRAWObject, 0},
    {"Closed Parabola", 15, SkipDRAWObject, 0},
    {"Closed Spline", 16, SkipDRAWObject, 0},
    {"Closed Path", 17, SkipDRAWObject, 0},
    {"Open Parabola", 18, SkipDRAWObject, 0},
    {"Open Spline", 19, SkipDRAWObject, 0},
    {"NULL", 20, SkipDRAWObject, 0},
    {"NULL", 21, SkipDRAWObject, 0},
    {"Bitmap", 22, SkipDRAWObject, 0},
    {"Open Bezier", 23, SkipDRAWObject, 0},
    {"Closed Bezier", 24, SkipDRAWObject, 0},
    {"Rich Text", 25, ReadDRAWRichText, 41},
    {"Virtual Bitmap", 26, SkipDRAWObject, 0},
    {"Clip Path", 27, SkipDRAWObject, 0},
    {"Tiled Path", 28, SkipDRAWObject, 0},
};

// The node stays locked for its whole life, so that plain pointers can link the tree. GHND zeroes
// it, which leaves each handle, count and link empty until a record fills it.
DRAWNODE *NewDRAWNode(void)
{
    HGLOBAL h = GlobalAlloc(GHND, sizeof(DRAWNODE));
    if (h == nullptr) return nullptr;
    void *p = GlobalLock(h);
    if (p == nullptr) GlobalFree(h);
    return static_cast<DRAWNODE *>(p);
}

// Finds the handle again from the locked pointer. It does not follow lpNext or lpChild;
// FreeDRAWObjects does that.
void FreeDRAWNode(DRAWNODE *node)
{
    if (node == nullptr) return;
    FreeDRAWNodeBlocks(node);
    HGLOBAL h = GlobalHandle(node);
    GlobalUnlock(h);
    GlobalFree(h);
}

void FreeParagraphs(DRAWNODE *node)
{
    HGLOBAL *list = static_cast<HGLOBAL *>(G2LockBlock(node->hParagraphs));
    if (list != nullptr) {
        // hParagraphs is a block of handles, so the paragraphs have to go before the list that
        // names them.
        for (WORD i = 0; i < node->nParagraphs; i++) G2FreeBlock(list[i]);
        G2UnlockBlock(node->hParagraphs);
    }
    G2FreeBlock(node->hParagraphs);
    node->hParagraphs = nullptr;
    node->nParagraphs = 0;
}

bool IsPolyKind(BYTE kind) { return kind == DRK_POLYGON || kind == DRK_POLYLINE; }

// Returns the object read last if it is of kind a or b, else null. A caller that wants a single
// kind passes it twice.
DRAWNODE *CurrentOfKind(BYTE a, BYTE b)
{
    DRAWNODE *cur = drawState.lpCurrent;
    if (cur == nullptr || (cur->obj.bKind != a && cur->obj.bKind != b)) return nullptr;
    return cur;
}

}  // namespace

// ---------------------------------------------------------------- Symbol records

SHORT ReadDRAWSymbol(WORD length)
{
    DRAWSTATE &ds = drawState;
    BYTE kind;
    if (SHORT rc = ReadDRAWBytes(&kind, 1)) return rc;
    // Cannot wrap below 0, because ReadDRAWRecords calls no handler for a record of length 0.
    WORD rest = static_cast<WORD>(length - 1);
    if (kind >= DRAW_KIND_LIMIT) return 35;

    // A kind below DRAW_KIND_LIMIT but past the table has no row. It is treated like a skipped
    // kind and still gets a node, so that it counts as a member of its Composite.
    const DRAWKINDDEF *row = kind < DRAW_KIND_ROWS ? &kDRAWKinds[kind] : nullptr;
    WORD need = row != nullptr ? row->wRead : 0;
    // A payload shorter than the kind's fields would read the next record.
    if (rest < need) return 8;
    // Must hold the largest wRead in the table, which is 54.
    BYTE fields[54];
    if (SHORT rc = ReadDRAWBytes(fields, need)) return rc;
    // Takes the rest of the payload, so that the stream stands at the next record before anything
    // is allocated.
    if (SHORT rc = SkipDRAWRecord(static_cast<WORD>(rest - need))) return rc;

    DRAWNODE *node = NewDRAWNode();
    if (node == nullptr) return 64;
    node->obj.bKind = kind;
    if (need != 0) {
        ReadCommon(node, fields);
        row->lpfnRead(node, fields, rest);
    }
    // Set for each kind, even one that keeps no points or text, so that a following data record
    // cannot land on an older object.
    ds.lpCurrent = node;
    return LinkDRAWObject(node);
}

// ---------------------------------------------------------------- Polygon and text records

SHORT ReadDRAWPolygon(WORD length)
{
    // At 4 bytes a point, a WORD length gives at most 16383 points, which fits the SHORT nPoints.
    WORD count = static_cast<WORD>(length / 4);
    HGLOBAL h = nullptr;
    MFPOINT *pts = nullptr;
    if (count != 0) {
        h = G2AllocBlock(static_cast<DWORD>(count) * 4);
        pts = static_cast<MFPOINT *>(G2LockBlock(h));
        if (pts == nullptr) {
            G2FreeBlock(h);
            return 64;
        }
        BYTE b[4];
        for (WORD i = 0; i < count; i++) {
            if (ReadDRAWBytes(b, 4)) {
                G2UnlockBlock(h);
                G2FreeBlock(h);
                return 8;
            }
            pts[i] = MFPOINT{static_cast<SHORT>(GetINTELWORD(b)), static_cast<SHORT>(GetINTELWORD(b + 2))};
        }
    }
    // The points belong to a polygon or polyline that was just read; any
    // other object has nowhere to keep them.
    DRAWNODE *cur = CurrentOfKind(DRK_POLYGON, DRK_POLYLINE);
    // Tested only after the points are read, since their bytes have to be taken from the stream in
    // either case.
    if (cur == nullptr) {
        G2UnlockBlock(h);
        G2FreeBlock(h);
        return 0;
    }
    if (pts != nullptr) {
        // Scaled once, on arrival, with the box and deltas of the Symbol, which must therefore
        // have been read before.
        ScaleDRAWPoints(cur->obj.rcBox, cur->obj.dxSize, cur->obj.dySize, pts, count);
        G2UnlockBlock(h);
    }
    // A second Polygon record replaces the points of the first. One too short for a single point
    // leaves the object with none.
    G2FreeBlock(cur->obj.poly.hPoints);
    cur->obj.poly.hPoints = h;
    cur->obj.poly.nPoints = static_cast<SHORT>(count);
    return 0;
}

// Takes over hText in either case: the current label or text object keeps it in place of an
// earlier text, or it is freed here. The caller must not use the handle afterwards.
void AttachDRAWText(HGLOBAL hText, DWORD cb)
{
    DRAWNODE *cur = CurrentOfKind(DRK_LABEL, DRK_TEXT);
    if (cur == nullptr) {
        G2FreeBlock(hText);
        return;
    }
    G2FreeBlock(cur->hText);
    cur->hText = hText;
    cur->cbText = cb;
}

void AttachDRAWTextHeader(HGLOBAL hHeader, DWORD cb)
{
    DRAWNODE *cur = CurrentOfKind(DRK_RICHTEXT, DRK_RICHTEXT);
    if (cur == nullptr) {
        G2FreeBlock(hHeader);
        return;
    }
    // A new header starts its paragraphs anew.
    FreeParagraphs(cur);
    G2FreeBlock(cur->hHeader);
    cur->hHeader = hHeader;
    cur->cbHeader = cb;
}

// Takes over hParagraph whatever the result. A paragraph without a rich text object and header
// before it, or past the 65535 that nParagraphs can count, is dropped and reading goes on; only
// failed memory gives an error.
SHORT AttachDRAWTextParagraph(HGLOBAL hParagraph, DWORD)
{
    DRAWNODE *cur = CurrentOfKind(DRK_RICHTEXT, DRK_RICHTEXT);
    if (cur == nullptr || cur->hHeader == nullptr || cur->nParagraphs == 0xFFFF) {
        G2FreeBlock(hParagraph);
        return 0;
    }
    // The capacity is worked out from the block's size and stored nowhere else. The list asks for
    // 16 entries at first and doubles when full, so that long texts need few reallocations.
    DWORD capacity = G2BlockSize(cur->hParagraphs) / sizeof(HGLOBAL);
    if (cur->nParagraphs >= capacity) {
        DWORD more = capacity < 16 ? 16 : capacity * 2;
        HGLOBAL h = G2ReAllocBlock(cur->hParagraphs, more * sizeof(HGLOBAL));
        if (h == nullptr) {
            G2FreeBlock(hParagraph);
            return 64;
        }
        // The node's handle changes only after the call has succeeded, so a failure leaves the old
        // one in place for FreeParagraphs.
        cur->hParagraphs = h;
    }
    HGLOBAL *list = static_cast<HGLOBAL *>(G2LockBlock(cur->hParagraphs));
    if (list == nullptr) {
        G2FreeBlock(hParagraph);
        return 64;
    }
    list[cur->nParagraphs++] = hParagraph;
    G2UnlockBlock(cur->hParagraphs);
    return 0;
}

// ---------------------------------------------------------------- geometry

void ScaleDRAWPoints(const G2RECT &frame, SHORT dx, SHORT dy, MFPOINT *points, WORD count)
{
    // The extent keeps its sign: a box from 100 to 0 with a delta of -100 gives -100 / -200 = 0.5.
    SHORT w = W16(static_cast<LONG>(frame.right) - frame.left);
    SHORT h = W16(static_cast<LONG>(frame.bottom) - frame.top);
    SHORT sx = W16(static_cast<LONG>(dx) + w), sy = W16(static_cast<LONG>(dy) + h);
    // A delta that cancels the frame's extent leaves the points as they are.
    FLOAT fx = dx != 0 && sx != 0 ? static_cast<FLOAT>(w) / static_cast<FLOAT>(sx) : 1.0f;
    FLOAT fy = dy != 0 && sy != 0 ? static_cast<FLOAT>(h) / static_cast<FLOAT>(sy) : 1.0f;
    for (WORD i = 0; i < count; i++) {
        // Scaled about 0 and not about the box's corner, with no origin added: in a box from 0 to
        // 100 with dx 100, an x of 60 becomes 30.
        points[i].x = Scaled(points[i].x, fx);
        points[i].y = Scaled(points[i].y, fy);
    }
}

namespace {

SHORT InsetOf(BYTE s)
{
    if (s & 0x20) return 12;
    // Both bits have to be tested before either one alone, or 0x18 would give 6 instead of 10. Bit
    // 0x20 outranks them, so 0x28 gives 12.
    if ((s & 0x18) == 0x18) return 10;
    if (s & 0x10) return 6;
    if (s & 0x08) return 3;
    return 0;
}

}  // namespace

void InsetDRAWFrame(G2RECT &frame, BYTE s)
{
    // Styles up to 6 have a width of 0 in DecodeDRAWPen, so their frame stays as it is.
    if (s <= 6) return;
    SHORT a = InsetOf(s);
    // Each side moves inwards by the full pen width: style 0x10 turns the box 0, 0, 100, 50 into
    // 6, 6, 94, 44.
    frame.left = W16(frame.left + a);
    frame.top = W16(frame.top + a);
    frame.right = W16(frame.right - a);
    frame.bottom = W16(frame.bottom - a);
}

// Styles 0 to 6 pass through with width 0; a larger one gives style 6 and its width from the bits,
// so 3 gives 3 and 0, and 0x10 gives 6 and 6.
void DecodeDRAWPen(BYTE s, WORD *style, SHORT *width)
{
    if (s <= 6) {
        *style = s;
        *width = 0;
    } else {
        *style = 6;
        *width = InsetOf(s);
    }
}

// ---------------------------------------------------------------- tree

SHORT LinkDRAWObject(DRAWNODE *node)
{
    DRAWSTATE &ds = drawState;
    // The Composite is linked before its own group is opened, or it would become its own member.
    // Being in the tree already, it can be freed from there even when the depth check fails.
    LinkDRAWIntoGroup(node);
    if (node->obj.bKind != DRK_COMPOSITE) return 0;
    // The group stack holds nine open Composites.
    if (ds.nDepth + 1 >= DRAW_GROUP_LEVELS) return 35;
    ds.nDepth++;
    ds.groups[ds.nDepth] = DRAWGROUP{node, 0, 0.0f, 0.0f};
    // Starting values for the members' extent, which each linked member then widens. The minimum
    // never ends above 32000 nor the maximum below 0.
    node->xMinMembers = node->yMinMembers = 32000;
    node->xMaxMembers = node->yMaxMembers = 0;
    return 0;
}

// Example: A declares 2 members, the first being Composite B with 1 member, R1. R1 becomes B's
// child and B is full, but it stays open until R2 arrives. R2 then closes B, follows it as B's
// lpNext and counts as A's second member. R3 finds A full too, closes it and follows A in the root
// list, with nDepth back at -1.
void LinkDRAWIntoGroup(DRAWNODE *node)
{
    DRAWSTATE &ds = drawState;
    ds.dwObjects++;
    node->obj.lpNext = node->obj.lpChild = nullptr;
    if (ds.nDepth < 0) {
        if (ds.lpAnchor == nullptr) ds.lpRoot = node;
        else ds.lpAnchor->obj.lpNext = &node->obj;
        ds.lpAnchor = node;
        return;
    }
    DRAWGROUP &g = ds.groups[ds.nDepth];
    if (g.wLinked == 0) {
        g.node->obj.lpChild = &node->obj;
    } else if (g.wLinked < g.node->wMembers) {
        ds.lpAnchor->obj.lpNext = &node->obj;
    } else {
        // The group is full: close it and every full group around it, and
        // put the node after the outermost of them.
        SHORT stop = -1;
        for (SHORT l = static_cast<SHORT>(ds.nDepth - 1); l >= 0; l--) {
            if (ds.groups[l].wLinked < ds.groups[l].node->wMembers) {
                stop = l;
                break;
            }
            ds.groups[l].wLinked = 0;
        }
        SHORT ending = static_cast<SHORT>(stop + 1);
        // The link starts from the closed Composite and not from lpAnchor, which is still the last
        // node inside it.
        ds.groups[ending].node->obj.lpNext = &node->obj;
        for (SHORT l = ending; l <= ds.nDepth; l++) ds.groups[l] = DRAWGROUP{nullptr, 0, 0.0f, 0.0f};
        ds.nDepth = stop;
        ds.lpAnchor = node;
        if (ds.nDepth < 0) return;
    }
    ds.lpAnchor = node;
    DRAWGROUP &h = ds.groups[ds.nDepth];
    // Counts in the group now on top, which after a closing is the enclosing one with room left.
    h.wLinked++;
    DRAWNODE *c = h.node;
    // Only the member's own box counts, so a nested Composite adds its stored box and not the
    // extent of its members.
    const G2RECT &r = node->obj.rcBox;
    if (r.left < c->xMinMembers) c->xMinMembers = r.left;
    if (r.top < c->yMinMembers) c->yMinMembers = r.top;
    if (r.right > c->xMaxMembers) c->xMaxMembers = r.right;
    if (r.bottom > c->yMaxMembers) c->yMaxMembers = r.bottom;
}

// Clears each handle after freeing it, so that a second call finds nothing left to free.
void FreeDRAWNodeBlocks(DRAWNODE *node)
{
    // Only these two kinds are ever given points, so hPoints is touched for no other kind.
    if (IsPolyKind(node->obj.bKind)) {
        G2FreeBlock(node->obj.poly.hPoints);
        node->obj.poly.hPoints = nullptr;
        node->obj.poly.nPoints = 0;
    }
    G2FreeBlock(node->hText);
    node->hText = nullptr;
    FreeParagraphs(node);
    G2FreeBlock(node->hHeader);
    node->hHeader = nullptr;
}

// Walks siblings in a loop and recurses only into Composites, so the recursion goes no deeper than
// the nesting that the group stack allows.
void FreeDRAWObjects(DRAWNODE *list)
{
    while (list != nullptr) {
        // Fetched first, because the link lies in the node that is about to be freed.
        DRAWNODE *next = DRAWNext(list);
        if (list->obj.bKind == DRK_COMPOSITE) FreeDRAWObjects(DRAWChild(list));
        FreeDRAWNode(list);
        list = next;
    }
}
