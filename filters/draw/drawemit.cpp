// The DRAW emit phase: the object tree written as metafile records, each
// object with a pen, brush or font of its own, the members of Composites
// mapped into their Composite's frame.
//
// Pens, brushes, fonts and the shapes are the recorder's records; TextOut is
// written here, since a DRAW text of no characters still gets its record.
#include <strings.h>

#include <cstring>

#include "draw.h"

namespace {

// Writes the finished object tree as metafile records by a recursive walk. For each node the walk
// picks an emitter by kind; the emitter fills the pen, brush or font image in mfState, creates the
// object in its slot, maps its coordinates through the open groups in drawState and writes the
// shape. A Composite writes no shape: it opens a group level, the walk then writes its members and
// closes the level. The group depth must be -1 before the outermost call. Several emitters change
// or free what their node holds, so a tree can be written only once. A nonzero result ends the
// walk and is handed up unchanged.
typedef SHORT (*DRAWEMITPROC)(DRAWNODE *node);

STREAM Out(void) { return wmfState.fpOut; }

// ---------------------------------------------------------------- pens and brushes

SHORT UseDRAWPen(DRAWNODE *node, bool fCheckCreate = true)
{
    // The image is filled in place and so stays behind as the record of the last pen, which
    // EmitDRAWRectangle compares against.
    LOGPEN &pen = mfState.lopnDefault;
    WORD style;
    SHORT width;
    DecodeDRAWPen(node->obj.bStyle, &style, &width);
    pen.lopnStyle = style;
    pen.lopnWidthX = width;
    pen.lopnColor = node->obj.crColor;
    if (SHORT rc = MFFreeObjectSlot(0, 3)) return rc;
    SHORT rc = MFCreatePenIndirect(pen, 0);
    return fCheckCreate ? rc : 0;
}

void BrushOf(BYTE flags, COLORREF color, LOGBRUSH &brush)
{
    // From 192 up the flags carry a hatch number, so 195 gives hatch 3. Below that only bit 0x40
    // counts: set gives style 0 (solid), clear gives style 1 (hollow), and lbHatch keeps whatever
    // it held.
    if (flags >= 192) {
        brush.lbStyle = 2;
        brush.lbHatch = static_cast<WMFHATCH>(flags - 192);
    } else {
        brush.lbStyle = (flags & 0x40) ? 0 : 1;
    }
    brush.lbColor = color;
}

// Brushes live in slot 1, beside the pen in slot 0 and the font in slot 2. With fCheckCreate false
// the result of the create is dropped, but a failed release of the slot is still returned.
SHORT UseDRAWBrush(BYTE flags, COLORREF color, bool fCheckCreate = true)
{
    LOGBRUSH &brush = mfState.lbDefault;
    BrushOf(flags, color, brush);
    if (SHORT rc = MFFreeObjectSlot(1, 3)) return rc;
    SHORT rc = MFCreateBrushIndirect(brush, 1);
    return fCheckCreate ? rc : 0;
}

// ---------------------------------------------------------------- text

bool TrueTypeOn(void) { return IsTrueTypeEnabled() != 0; }

// Fills the font image for a text of the given attributes.
void SetDRAWFont(SHORT height, SHORT width, SHORT angle, BYTE style, BYTE fontIndex)
{
    DRAWSTATE &ds = drawState;
    LOGFONT &lf = mfState.lfDefault;
    // Text has no points to map, so its height goes through the open groups here, innermost first,
    // and is truncated at each level: 101 under two scales of 0.5 becomes 50, then 25.
    for (SHORT l = ds.nDepth; l >= 0; l--) height = DRAWShort(static_cast<double>(ds.groups[l].yScale) * height);
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = lf.lfOrientation = angle;
    // Style bits 0 to 3 are bold, italic, strikeout and underline; a style of 9 is bold and
    // underlined.
    lf.lfWeight = (style & 1) ? 700 : 400;
    lf.lfItalic = (style >> 1) & 1;
    lf.lfStrikeOut = (style >> 2) & 1;
    lf.lfUnderline = (style >> 3) & 1;
    lf.lfClipPrecision = 0;
    lf.lfQuality = 1;
    bool tt = TrueTypeOn();
    // An index past the FontName records read so far gives no face and takes the same default as
    // an empty name.
    const char *face = fontIndex < ds.nFaces ? ds.lpFaces[fontIndex] : nullptr;
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    BYTE pitch;
    if (face != nullptr && face[0] != 0) {
        // A face of 32 characters keeps 31 and its terminator.
        std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
        pitch = static_cast<BYTE>(FamilyFromDRAWFace(face));
    } else {
        std::strcpy(lf.lfFaceName, tt ? "Arial" : "system");
        pitch = 48;
    }
    if (tt) {
        lf.lfCharSet = 0;
        lf.lfPitchAndFamily = static_cast<BYTE>(pitch | 4);
        lf.lfOutPrecision = 4;
    } else {
        lf.lfCharSet = 255;
        lf.lfPitchAndFamily = pitch;
        lf.lfOutPrecision = 0;
    }
}

// Creates the font from the image in mfState, so SetDRAWFont must have filled it for this text
// beforehand.
SHORT SelectDRAWFont(COLORREF color)
{
    if (SHORT rc = MFSetTextColor(Out(), color)) return rc;
    if (SHORT rc = MFFreeObjectSlot(2, 3)) return rc;
    return MFCreateFontIndirect(mfState.lfDefault, 2);
}

// ---------------------------------------------------------------- emitters

SHORT EmitDRAWNothing(DRAWNODE *) { return 0; }

SHORT EmitDRAWEllipse(DRAWNODE *node)
{
    if (SHORT rc = UseDRAWPen(node)) return rc;
    if (SHORT rc = UseDRAWBrush(node->obj.frame.bFill, node->obj.frame.crFill)) return rc;
    G2RECT r = node->obj.frame.rcFrame;
    TransformDRAWRect(&r);
    return MFEllipse(Out(), r.left, r.top, r.right, r.bottom);
}

// Creates a pen or brush only when the wanted one differs from the image of the last, so a run of
// like rectangles shares its objects.
SHORT EmitDRAWRectangle(DRAWNODE *node)
{
    DRAWOBJECT &o = node->obj;
    LOGPEN &pen = mfState.lopnDefault;
    WORD style;
    SHORT width;
    DecodeDRAWPen(o.bStyle, &style, &width);
    if (style != pen.lopnStyle || o.crColor != pen.lopnColor) {
        if (SHORT rc = UseDRAWPen(node)) return rc;
    }
    // Starts from a copy of the current brush because BrushOf leaves lbHatch alone for solid and
    // hollow brushes; the comparison below then finds no false difference in the hatch.
    LOGBRUSH brush = mfState.lbDefault;
    BYTE flags = o.frame.bFill;
    COLORREF color = o.frame.crFill;
    // A solid white fill with bit 0 set is drawn light grey: flags 0x41 with white give 0xBFBFBF,
    // while 0x40 stays white.
    if (flags < 192 && (flags & 0x40) && (flags & 1) && color == 0xFFFFFF) color = 0xBFBFBF;
    BrushOf(flags, color, brush);
    const LOGBRUSH &cur = mfState.lbDefault;
    if (brush.lbStyle != cur.lbStyle || brush.lbHatch != cur.lbHatch || brush.lbColor != cur.lbColor) {
        mfState.lbDefault = brush;
        if (SHORT rc = MFFreeObjectSlot(1, 3)) return rc;
        if (SHORT rc = MFCreateBrushIndirect(brush, 1)) return rc;
    }
    G2RECT r = o.frame.rcFrame;
    TransformDRAWRect(&r);
    return MFRectangle(Out(), r.left, r.top, r.right, r.bottom);
}

SHORT EmitDRAWRoundRect(DRAWNODE *node)
{
    DRAWFRAME &f = node->obj.frame;
    if (SHORT rc = UseDRAWPen(node)) return rc;
    if (SHORT rc = UseDRAWBrush(f.bFill, f.crFill)) return rc;
    // RoundRect takes the full width and height of the corner ellipse, so a corner of 10 is
    // written as 20. Both this and the mapped frame are stored back into the node, and a second
    // pass would apply them twice.
    f.nCorner = static_cast<SHORT>(static_cast<WORD>(f.nCorner) * 2);
    TransformDRAWRect(&f.rcFrame);
    return MFRoundRect(Out(), f.rcFrame.left, f.rcFrame.top, f.rcFrame.right, f.rcFrame.bottom, f.nCorner, f.nCorner);
}

typedef SHORT (*ARCPROC)(STREAM, SHORT, SHORT, SHORT, SHORT, SHORT, SHORT, SHORT, SHORT);

SHORT EmitDRAWArcShape(DRAWNODE *node, ARCPROC record, bool fCheckCreate)
{
    DRAWOBJECT &o = node->obj;
    DRAWARC &a = o.arc;
    if (SHORT rc = UseDRAWPen(node, fCheckCreate)) return rc;
    if (SHORT rc = UseDRAWBrush(a.bFill, a.crFill, fCheckCreate)) return rc;
    // Arc coordinates are relative to the object's origin. They are moved there before the group
    // mapping, which expects positions in the enclosing Composite's coordinates. The sum wraps at
    // 16 bits.
    auto add = [](SHORT v, SHORT d) { return static_cast<SHORT>(static_cast<WORD>(v + d)); };
    SHORT xe = add(a.ptEnd.x, o.xOrg), ye = add(a.ptEnd.y, o.yOrg);
    SHORT xs = add(a.ptStart.x, o.xOrg), ys = add(a.ptStart.y, o.yOrg);
    G2RECT r{add(a.rcFrame.left, o.xOrg), add(a.rcFrame.top, o.yOrg), add(a.rcFrame.right, o.xOrg),
             add(a.rcFrame.bottom, o.yOrg)};
    TransformDRAWPoint(&xe, &ye);
    TransformDRAWPoint(&xs, &ys);
    TransformDRAWRect(&r);
    return record(Out(), r.left, r.top, r.right, r.bottom, xs, ys, xe, ye);
}

SHORT EmitDRAWArc(DRAWNODE *node) { return EmitDRAWArcShape(node, MFArc, true); }
SHORT EmitDRAWPie(DRAWNODE *node) { return EmitDRAWArcShape(node, MFPie, false); }
SHORT EmitDRAWChord(DRAWNODE *node) { return EmitDRAWArcShape(node, MFChord, false); }

SHORT EmitDRAWLine(DRAWNODE *node)
{
    DRAWOBJECT &o = node->obj;
    if (SHORT rc = UseDRAWPen(node)) return rc;
    // The end points share the coordinates of the box, so they move by the distance from the box
    // corner to the origin: origin 100, box left 10 and a point at 15 give 105. The difference is
    // taken in 32 bits, as it can exceed 16.
    LONG dx = static_cast<LONG>(o.xOrg) - o.rcBox.left, dy = static_cast<LONG>(o.yOrg) - o.rcBox.top;
    SHORT x2 = static_cast<SHORT>(static_cast<WORD>(o.line.ptStart.x + dx));
    SHORT y2 = static_cast<SHORT>(static_cast<WORD>(o.line.ptStart.y + dy));
    SHORT x1 = static_cast<SHORT>(static_cast<WORD>(o.line.ptEnd.x + dx));
    SHORT y1 = static_cast<SHORT>(static_cast<WORD>(o.line.ptEnd.y + dy));
    TransformDRAWPoint(&x2, &y2);
    TransformDRAWPoint(&x1, &y1);
    if (SHORT rc = MFMoveTo(Out(), x2, y2)) return rc;
    return MFLineTo(Out(), x1, y1);
}

SHORT EmitDRAWPoints(DRAWNODE *node, bool fPolygon)
{
    DRAWOBJECT &o = node->obj;
    // An object whose Polygon record never came has nothing to draw.
    if (o.poly.hPoints == nullptr || o.poly.nPoints <= 0) return 0;
    MFPOINT *pts = static_cast<MFPOINT *>(G2LockBlock(o.poly.hPoints));
    if (pts == nullptr) return 64;
    SHORT rc = UseDRAWPen(node);
    if (rc == 0 && fPolygon) rc = UseDRAWBrush(o.poly.bFill, o.poly.crFill);
    if (rc == 0) {
        // The points are moved and mapped inside the block itself, which is released below whether
        // or not the record was written. Clearing the handle leaves no stale one for the later
        // freeing of the tree.
        for (SHORT i = 0; i < o.poly.nPoints; i++) {
            pts[i].x = static_cast<SHORT>(static_cast<WORD>(pts[i].x + o.xOrg));
            pts[i].y = static_cast<SHORT>(static_cast<WORD>(pts[i].y + o.yOrg));
            TransformDRAWPoint(&pts[i].x, &pts[i].y);
        }
        rc = fPolygon ? MFPolygon(Out(), o.poly.nPoints, pts) : MFPolyline(Out(), o.poly.nPoints, pts);
    }
    G2UnlockBlock(o.poly.hPoints);
    G2FreeBlock(o.poly.hPoints);
    o.poly.hPoints = nullptr;
    o.poly.nPoints = 0;
    return rc;
}

SHORT EmitDRAWPolyline(DRAWNODE *node) { return EmitDRAWPoints(node, false); }
SHORT EmitDRAWPolygon(DRAWNODE *node) { return EmitDRAWPoints(node, true); }

SHORT EmitDRAWLabel(DRAWNODE *node)
{
    DRAWOBJECT &o = node->obj;
    // A Label without its Text record draws nothing.
    if (node->hText == nullptr) return 0;
    SetDRAWFont(o.label.nHeight, o.label.nWidth, o.nAngle, o.bStyle, node->bFontIndex);
    if (SHORT rc = SelectDRAWFont(o.crColor)) return rc;
    const char *text = static_cast<const char *>(G2LockBlock(node->hText));
    if (text == nullptr) return 64;
    // The Symbol's length, but never past the Text record.
    WORD count = node->wTextLength;
    if (count > node->cbText) count = static_cast<WORD>(node->cbText);
    SHORT x = o.xOrg, y = o.yOrg;
    TransformDRAWPoint(&x, &y);
    SHORT rc = DRAWTextOut(Out(), count, text, x, y);
    G2UnlockBlock(node->hText);
    G2FreeBlock(node->hText);
    node->hText = nullptr;
    return rc;
}

// One paragraph of a Rich Text: its run starts at byte 3 of the block, the
// character count at byte 15 and the characters at byte 17.
SHORT EmitDRAWParagraph(DRAWNODE *node, const BYTE *para, DWORD cbPara, const BYTE *header, WORD i)
{
    if (cbPara < 17) return 0;
    WORD count = GetINTELWORD(para + 15);
    // The stored count is held to the characters really present: a count of 40 in a 27-byte
    // paragraph becomes 10.
    if (count > cbPara - 17) count = static_cast<WORD>(cbPara - 17);
    if (count == 0) return 0;
    // The paragraph's point lies at bytes 29 + 31 i to 32 + 31 i of the header.
    DWORD at = 29 + 31 * static_cast<DWORD>(i);
    // Paragraph 0 needs a header of 33 bytes and paragraph 1 one of 64; a paragraph whose point
    // lies beyond the header is passed over without an error.
    if (at + 4 > node->cbHeader) return 0;
    SetDRAWFont(static_cast<SHORT>(GetINTELWORD(header + 10)), static_cast<SHORT>(GetINTELWORD(header + 8)),
                static_cast<SHORT>(GetINTELWORD(header + 4)), header[7], header[6]);
    if (SHORT rc = SelectDRAWFont(node->obj.crColor)) return rc;
    SHORT x = static_cast<SHORT>(static_cast<WORD>(GetINTELWORD(header + at) + node->obj.xOrg));
    SHORT y = static_cast<SHORT>(static_cast<WORD>(GetINTELWORD(header + at + 2) + node->obj.yOrg));
    TransformDRAWPoint(&x, &y);
    return DRAWTextOut(Out(), count, reinterpret_cast<const char *>(para + 17), x, y);
}

SHORT EmitDRAWRichText(DRAWNODE *node)
{
    // The fixed part of the header reaches through the paragraph count at bytes 12 and 13; this
    // check also covers the font fields EmitDRAWParagraph reads at bytes 4 to 11.
    if (node->hHeader == nullptr || node->cbHeader < 14) return 0;
    const BYTE *header = static_cast<const BYTE *>(G2LockBlock(node->hHeader));
    if (header == nullptr) return 64;
    WORD n = GetINTELWORD(header + 12);
    if (n > node->nParagraphs) n = node->nParagraphs;
    SHORT rc = 0;
    const HGLOBAL *list = static_cast<const HGLOBAL *>(G2LockBlock(node->hParagraphs));
    for (WORD i = 0; rc == 0 && list != nullptr && i < n; i++) {
        const BYTE *para = static_cast<const BYTE *>(G2LockBlock(list[i]));
        if (para == nullptr) continue;
        // The block holds its record and a terminating zero.
        DWORD cb = G2BlockSize(list[i]) - 1;
        // Only blocks whose first byte is 4 are drawn. An error ends the loop, yet the locks are
        // still released; the blocks stay with the node.
        if (cb >= 1 && para[0] == 4) rc = EmitDRAWParagraph(node, para, cb, header, i);
        G2UnlockBlock(list[i]);
    }
    if (list != nullptr) G2UnlockBlock(node->hParagraphs);
    G2UnlockBlock(node->hHeader);
    return rc;
}

FLOAT CompositeScale(SHORT f1, SHORT f2, SHORT m1, SHORT m2)
{
    LONG d = static_cast<LONG>(m2) - m1;
    // Members without an extent in this direction keep their size.
    if (d == 0) return 1.0f;
    // A frame from 100 to 300 around members from 0 to 100 gives 2.0; a frame running the other
    // way gives a negative scale, which mirrors the members.
    return static_cast<FLOAT>(static_cast<LONG>(f2) - f1) / static_cast<FLOAT>(d);
}

SHORT EmitDRAWComposite(DRAWNODE *node)
{
    DRAWSTATE &ds = drawState;
    // Level 8 is the deepest, so a tenth nested Composite is refused before it can write past the
    // group array.
    if (ds.nDepth + 1 >= DRAW_GROUP_LEVELS) return 35;
    ds.nDepth++;
    const G2RECT &f = node->obj.rcBox;
    ds.groups[ds.nDepth] = DRAWGROUP{node, 0, CompositeScale(f.left, f.right, node->xMinMembers, node->xMaxMembers),
                                     CompositeScale(f.top, f.bottom, node->yMinMembers, node->yMaxMembers)};
    return 0;
}

// Indexed directly by bKind, so the order of the rows is the kind numbering: Label and Text (5 and
// 12) share an emitter, and Rich Text is row 25.
constexpr DRAWEMITPROC kDRAWEmitters[DRAW_KIND_ROWS] = {
    EmitDRAWArc,       EmitDRAWPolygon,   EmitDRAWComposite, EmitDRAWEllipse,  EmitDRAWNothing, EmitDRAWLabel,
    EmitDRAWLine,      EmitDRAWNothing,   EmitDRAWPolyline,  EmitDRAWPie,      EmitDRAWRectangle,
    EmitDRAWRoundRect, EmitDRAWLabel,     EmitDRAWChord,     EmitDRAWNothing,  EmitDRAWNothing, EmitDRAWNothing,
    EmitDRAWNothing,   EmitDRAWNothing,   EmitDRAWNothing,   EmitDRAWNothing,  EmitDRAWNothing, EmitDRAWNothing,
    EmitDRAWNothing,   EmitDRAWNothing,   EmitDRAWRichText,  EmitDRAWNothing,  EmitDRAWNothing, EmitDRAWNothing,
};

void WidenExtents(const G2RECT &r)
{
    MFSTATE &mf = mfState;
    if (r.left < mf.xMin) mf.xMin = r.left;
    if (r.top < mf.yMin) mf.yMin = r.top;
    if (r.right > mf.xMax) mf.xMax = r.right;
    if (r.bottom > mf.yMax) mf.yMax = r.bottom;
}

SHORT ReportEmitProgress(void)
{
    DRAWSTATE &ds = drawState;
    FILTEROPTION *opt = ds.lpOption;
    DWORD count = ds.dwEmitted++;
    // The total is counted only when the host has a progress callback; testing it for zero also
    // guards the division below.
    if (opt == nullptr || opt->Disp == nullptr || g2State.nTotal == 0) return 0;
    WORD span = static_cast<WORD>(static_cast<WORD>(opt->end) - static_cast<WORD>(opt->start));
    // With a range of 50 to 100 and 200 objects, the object after the first 20 reports 55. A value
    // equal to the last one reported is not sent again.
    WORD value = static_cast<WORD>(static_cast<WORD>(opt->start) + (span * count) / g2State.nTotal);
    if (value == ds.wLastDRAWProgress2) return 0;
    ds.wLastDRAWProgress2 = value;
    return opt->Disp(static_cast<short>(value));
}

}  // namespace

SHORT EmitDRAWObjects(DRAWNODE *list)
{
    DRAWSTATE &ds = drawState;
    if (SHORT rc = MFSetBkMode(Out(), 1)) return rc;
    for (DRAWNODE *node = list; node != nullptr; node = DRAWNext(node)) {
        if (SHORT stop = ReportEmitProgress()) return stop;
        BYTE kind = node->obj.bKind;
        // Kinds from 29 up have no row; they draw nothing but still count for progress.
        DRAWEMITPROC emit = kind < DRAW_KIND_ROWS ? kDRAWEmitters[kind] : EmitDRAWNothing;
        if (SHORT rc = emit(node)) return rc;
        // Only outermost objects widen the extents, since members' boxes are in their Composite's
        // coordinates. An outermost Composite has already raised the depth to 0 by now, hence the
        // second test below.
        if (ds.nDepth == -1) WidenExtents(node->obj.rcBox);
        if (kind == DRK_COMPOSITE) {
            if (ds.nDepth == 0) WidenExtents(node->obj.rcBox);
            if (SHORT rc = EmitDRAWObjects(DRAWChild(node))) return rc;
            if (ds.nDepth >= 0) ds.nDepth--;
        }
    }
    return 0;
}

SHORT DRAWSetBkColor(COLORREF color) { return MFSetBkColor(Out(), color); }

SHORT DRAWTextOut(STREAM fp, WORD count, const char *text, SHORT x, SHORT y)
{
    WORD function = 0;
    DWORD size = 0;
    MFLookupRecord("TextOut", &function, &size);
    // Record sizes count 16-bit words, so 5 characters add 3 words, the last filled up by the pad
    // byte, and no characters add none.
    size += (static_cast<DWORD>(count) + 1) / 2;
    // This record bypasses the recorder's own text call, so its size is kept here and merged into
    // the metafile's largest record after the walk.
    if (size > drawState.dwDRAWMaxRecord) drawState.dwDRAWMaxRecord = size;
    if (WMFWriteRecordHead(fp, size, function)) return 13;
    if (WMFPutWord(fp, count)) return 13;
    if (count != 0 && WMFPutBytes(fp, text, count)) return 13;
    if (count & 1) {
        static const BYTE pad = 0xFF;
        if (WMFPutBytes(fp, &pad, 1)) return 13;
    }
    // The TextOut record stores y before x.
    if (WMFPutWord(fp, static_cast<WORD>(y))) return 13;
    return WMFPutWord(fp, static_cast<WORD>(x)) ? 13 : 0;
}

void TransformDRAWPoint(SHORT *x, SHORT *y)
{
    DRAWSTATE &ds = drawState;
    // Runs from the innermost group outward, because each step yields coordinates of the next
    // enclosing group. With scale 2 and origin 100, then 0.5 and 10, an x of 15 becomes 130, then
    // 75. Outside any group the point is unchanged.
    for (SHORT l = ds.nDepth; l >= 0; l--) {
        const DRAWGROUP &g = ds.groups[l];
        *x = static_cast<SHORT>(
            static_cast<WORD>(g.node->obj.xOrg + DRAWShort(static_cast<double>(g.xScale) * *x)));
        *y = static_cast<SHORT>(
            static_cast<WORD>(g.node->obj.yOrg + DRAWShort(static_cast<double>(g.yScale) * *y)));
    }
}

void TransformDRAWRect(G2RECT *rect)
{
    TransformDRAWPoint(&rect->left, &rect->top);
    TransformDRAWPoint(&rect->right, &rect->bottom);
}

// The whole name must match, in either case: "Roman" gives 16, "Times Roman" gives 0. The low four
// bits stay clear for the flag SetDRAWFont adds.
SHORT FamilyFromDRAWFace(const char *face)
{
    if (strcasecmp(face, "roman") == 0) return 16;
    if (strcasecmp(face, "script") == 0) return 64;
    if (strcasecmp(face, "modern") == 0) return 48;
    return 0;
}

// Resets field by field, since the option record, input stream and progress range are set before
// this call and must survive it. The tree pointers are dropped without freeing, so an earlier tree
// must already be released.
void InitDRAWState(void)
{
    DRAWSTATE &ds = drawState;
    ds.dwObjects = 0;
    ds.dwEmitted = 0;
    ds.dwDRAWMaxRecord = 0;
    FreeDRAWFaces();
    ds.nDepth = -1;
    for (DRAWGROUP &g : ds.groups) g = DRAWGROUP{nullptr, 0, 0.0f, 0.0f};
    ds.lpRoot = ds.lpAnchor = ds.lpCurrent = nullptr;
    // Gives EmitDRAWRectangle's pen comparison a known start instead of the last pen of an earlier
    // conversion.
    mfState.lopnDefault = LOGPEN{0, 1, 1, 0};
}
