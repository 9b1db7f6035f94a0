// Pens and brushes with their cache, the shape renderers, bitmaps, comments,
// drawing modes and span regions of the second generation.
#include <cstring>

#include "gen2.h"

namespace {

// Writes the shapes, bitmaps, comments and regions of the list as metafile records. A shape
// normally selects its pen and brush, transforms its own coordinates in place and then writes one
// record. While a path is pending, or when the node is rotated, the frame shapes become point
// blocks instead and go through RenderPoints, which either adds them to the path or writes a
// polygon or polyline. Pen and brush are cached in g2State, so records appear only when they
// change. Coordinates and blocks are used up by drawing, so a node is rendered once.
COLORREF ClampColor(COLORREF c) { return (c >> 16) >= 0x0100 ? 0 : c; }

// A frame record can hold only an upright rectangle, and a pending path collects points, so both
// cases need the outline as points.
bool DrawsAsPoints(DRAWOBJECT *node) { return g2State.fPending || IsRotated(node); }

// The point block of a node, locked, when it holds at least count points.
G2POINT *LockPoints(HGLOBAL h, SHORT count)
{
    if (h == nullptr || count <= 0) return nullptr;
    // Guards against a count larger than the block. No lock is held when null comes back, so such
    // a caller has nothing to unlock.
    if (G2BlockSize(h) < static_cast<DWORD>(count) * sizeof(G2POINT)) return nullptr;
    return static_cast<G2POINT *>(G2LockBlock(h));
}

void FreePoints(DRAWOBJECT *node)
{
    G2FreeBlock(node->poly.hPoints);
    // Cleared so that FreeObjectList does not free the block again.
    node->poly.hPoints = nullptr;
}

// A node's frame as a closed 5-point polygon; the node becomes kind 1.
SHORT FrameToPolygon(DRAWOBJECT *node)
{
    G2RECT r = node->frame.rcFrame;
    HGLOBAL h = G2AllocBlock(5 * sizeof(G2POINT));
    G2POINT *p = static_cast<G2POINT *>(G2LockBlock(h));
    if (p == nullptr) {
        G2FreeBlock(h);
        return 64;
    }
    p[0] = {r.left, r.top};
    p[1] = {r.right, r.top};
    p[2] = {r.right, r.bottom};
    p[3] = {r.left, r.bottom};
    p[4] = {r.left, r.top};
    G2UnlockBlock(h);
    // The kind changes together with the handle: FreeObjectList releases poly.hPoints for this
    // kind, so the block is not lost if drawing fails.
    node->bKind = DK_POLYGON;
    node->poly.hPoints = h;
    node->poly.nPoints = 5;
    return RenderPolygon(node);
}

// Metafile records store their parameters in reverse, so the frame goes out as bottom, right, top,
// left.
SHORT PutFrame(const G2RECT &r)
{
    SHORT rc = WMFPutWord(static_cast<WORD>(r.bottom));
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(r.right));
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(r.top));
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(r.left));
    return rc;
}

SHORT PutPoint(const G2POINT &p)
{
    SHORT rc = WMFPutWord(static_cast<WORD>(p.y));
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(p.x));
    return rc;
}

// Arc, Pie and Chord records: end point, start point, frame (a clockwise
// arc with its points exchanged).
SHORT WriteArcRecord(DRAWOBJECT *node, WORD wFunction)
{
    // Pen and brush come first because they may write records of their own, which must not land
    // inside this one.
    SHORT rc = UsePen(node);
    if (rc == 0) rc = UseBrush(node->arc.crFill, node->arc.bFill, node);
    if (rc != 0) return rc;
    TransformArc(node);
    const DRAWARC &a = node->arc;
    bool clockwise = node->bKind == DK_CLOCKWISE_ARC;
    rc = WMFWriteRecordHead(WMFGetRecordSize(wFunction), wFunction);
    // The record has no direction of its own and is drawn counterclockwise; exchanging the ends
    // gives the same curve for a clockwise arc.
    if (rc == 0) rc = PutPoint(clockwise ? a.ptStart : a.ptEnd);
    if (rc == 0) rc = PutPoint(clockwise ? a.ptEnd : a.ptStart);
    if (rc == 0) rc = PutFrame(a.rcFrame);
    return rc;
}

// The arc walk of a node: the walk its Arc record shows, the other way round
// in a y-up picture.
SHORT FlattenAsArc(DRAWOBJECT *node, bool clockwise)
{
    if (g2State.fYUp == 1) clockwise = !clockwise;
    return clockwise ? FlattenClockwiseArc(node) : FlattenArc(node);
}

// Pie and Chord as points: the arc the record would draw, closed; a Pie
// through its centre.
SHORT RenderClosedArcAsPoints(DRAWOBJECT *node, bool pie)
{
    G2RECT f = node->arc.rcFrame;
    // Taken before flattening turns the node into points, with the same rounding as the
    // flattener's centre: edges 0 and 99 give 50.
    SHORT cx = static_cast<SHORT>((static_cast<long>(f.left) + f.right + 1) / 2);
    SHORT cy = static_cast<SHORT>((static_cast<long>(f.top) + f.bottom + 1) / 2);
    if (SHORT rc = FlattenAsArc(node, false)) return rc;
    if (pie) {
        SHORT n = node->poly.nPoints;
        if (n >= G2_MAXPOINTS) return G2_FULLBUFFER;
        // The new handle is stored only after the null test, so the node does not lose its block
        // to a failed enlargement.
        HGLOBAL h = G2ReAllocBlock(node->poly.hPoints, static_cast<DWORD>(n + 1) * sizeof(G2POINT));
        if (h == nullptr) return 64;
        node->poly.hPoints = h;
        G2POINT *p = static_cast<G2POINT *>(G2LockBlock(h));
        if (p == nullptr) return 64;
        p[n] = {cx, cy};
        G2UnlockBlock(h);
        node->poly.nPoints = static_cast<SHORT>(n + 1);
    }
    // Flattening left an open polyline. As a polygon it is closed and filled: a chord by its
    // straight side, a pie by way of the centre added last.
    node->bKind = DK_POLYGON;
    return RenderPolygon(node);
}

// The common end of every outline drawn as points. The block is transformed in place and then
// either handed to the pending path or written and freed.
SHORT RenderPoints(DRAWOBJECT *node, bool closed)
{
    SHORT count = node->poly.nPoints;
    // An outline without points is not an error; it draws nothing.
    if (node->poly.hPoints == nullptr || count <= 0) {
#ifdef QVX_GEN2_HPGL
        if (!closed) node->rcBox = G2RECT{32760, 32760, -32760, -32760};
#endif
        FreePoints(node);
        return 0;
    }
    G2POINT *pts = LockPoints(node->poly.hPoints, count);
    if (pts == nullptr) return 64;
    TransformPoints(pts, count, node);
    G2UnlockBlock(node->poly.hPoints);
    if (g2State.fPending) {
        HGLOBAL h = node->poly.hPoints;
        // The handle is taken from the node before AppendPathPoints gets it, so the block never
        // has two owners. Pen, brush and record are left out here.
        node->poly.hPoints = nullptr;
        return AppendPathPoints(h, count);
    }
    SHORT rc = UsePen(node);
    if (rc == 0 && closed) rc = UseBrush(node->poly.crFill, node->poly.bFill, node);
    if (rc == 0) {
        pts = static_cast<G2POINT *>(G2LockBlock(node->poly.hPoints));
        rc = WritePointsRecord(closed ? META_POLYGON : META_POLYLINE, pts, count);
        G2UnlockBlock(node->poly.hPoints);
    }
    // Reached after a failed pen, brush or record too, so the points are released either way.
    FreePoints(node);
    return rc;
}

#ifdef QVX_OPTIMEM
// The record layer reads a pattern DIB from a global block: the OPTIMEM
// form hands it a global copy for the record.
HGLOBAL GlobalCopyOf(HGLOBAL h)
{
    // The copy is returned unlocked and belongs to the caller, which frees it once the brush
    // record is written.
    DWORD size = G2BlockSize(h);
    const void *src = G2LockBlock(h);
    if (size == 0 || src == nullptr) return nullptr;
    HGLOBAL g = GlobalAlloc(GHND, size);
    void *dst = g != nullptr ? GlobalLock(g) : nullptr;
    if (dst == nullptr) {
        if (g != nullptr) GlobalFree(g);
        return nullptr;
    }
    std::memcpy(dst, src, size);
    GlobalUnlock(g);
    return g;
}
#endif

SHORT CreateBrush(WORD style, COLORREF color, WMFHATCH hatch)
{
#ifdef QVX_OPTIMEM
    // Style 5 is the pattern case of UseBrush, where the hatch value carries a block handle
    // instead of a hatch number.
    if (style == 5) {
        HGLOBAL g = GlobalCopyOf(WMFHandleFromHatch(hatch));
        if (g == nullptr) return 64;
        SHORT rc = WMFCreateBrushIndirect(style, color, WMFHatchFromHandle(g), 1);
        GlobalFree(g);
        return rc;
    }
#endif
    return WMFCreateBrushIndirect(style, color, hatch, 1);
}

}  // namespace

// ---------------------------------------------------------------- pens and brushes

SHORT WriteLogPenPaletteRGB(WORD style, SHORT width, SHORT widthY, COLORREF color, STREAM out)
{
    // The high byte 2 marks a palette-relative RGB colour: 0x000000FF becomes 0x020000FF. The
    // callers' colour must have a free high byte, which ClampColor provides.
    return WriteLogPen(style, width, widthY, color | 0x02000000u, out);
}

SHORT WMFCreatePenIndirect(WORD style, SHORT width, SHORT widthY, COLORREF color, SHORT slot)
{
    if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_CREATEPENINDIRECT), META_CREATEPENINDIRECT)) return rc;
    if (SHORT rc = WriteLogPenPaletteRGB(style, width, widthY, ClampColor(color), wmfState.fpOut)) return rc;
    // The create record names no slot; playback puts the object into the lowest free one. UsePen
    // therefore frees slot 0 first and selects it here.
    return WMFSelectObject(slot);
}

// Writes a pen only when style, widths or colour differ from the last one. Inside a closed path
// the outermost path's colour replaces the node's own.
SHORT UsePen(DRAWOBJECT *node)
{
    G2PEN &cache = g2State.pen;
    DRAWOBJECT *path = OutermostClosedPath();
    G2PEN pen{static_cast<WORD>(node->bStyle & 15), node->nPenWidth, node->nPenWidthY,
              path != nullptr ? path->crColor : node->crColor};
    if (pen.style == cache.style && pen.width == cache.width && pen.widthY == cache.widthY && pen.color == cache.color)
        return 0;
    cache = pen;
    if (SHORT rc = WMFFreeObjectSlot(0, 3)) return rc;
    return WMFCreatePenIndirect(pen.style, pen.width, pen.widthY, pen.color, 0);
}

// Turns the fill byte into a style, colour and hatch, and writes a brush when they differ from the
// cached one. Slot 1 is the brush's, as slot 0 is the pen's.
SHORT UseBrush(COLORREF crFill, BYTE bFill, DRAWOBJECT *node)
{
    G2BRUSH &cache = g2State.brush;
    DRAWOBJECT *path = OutermostClosedPath();
    // Starts from the cached style and hatch, so a fill byte that no branch below recognises keeps
    // them.
    G2BRUSH b{cache.style, path != nullptr ? path->poly.crFill : crFill, cache.hatch};
    // Tested before the single bits, so a hatch value is not mistaken for a set of flags. The
    // hatch number is the distance from DF_HATCH.
    if (bFill >= DF_HATCH) {
        b.style = 2;
        b.hatch = static_cast<WMFHATCH>(bFill - DF_HATCH);
    } else if ((bFill & DF_SOLID) != 0) {
        b.style = 0;
    } else if (bFill == 0) {
        b.style = 1;
    } else if ((bFill & DF_OWNCOLOR) != 0) {
        b.style = 0;
        // The one case where a node inside a closed path keeps its own fill colour.
        b.color = crFill;
    } else if ((bFill & DF_PATTERN) != 0) {
        b.style = 5;
        b.hatch = WMFHatchFromHandle(node->hAux);
        b.color = 0;
    }
    if (b.style == 5 && node->hAux == nullptr) b.style = 1;  // a pattern without its DIB draws hollow
    // A pattern is written every time: an equal handle does not prove equal pixels, and the two
    // colours set below are not part of the cache.
    if (b.style == cache.style && b.color == cache.color && b.hatch == cache.hatch && b.style != 5 && b.style != 3)
        return 0;
    cache = b;
    if (SHORT rc = WMFFreeObjectSlot(1, 3)) return rc;
    if (b.style == 5 || b.style == 3) {
        // The pattern's two colours come from the background and text colour, so both are set
        // before the brush is created.
        if (SHORT rc = WMFSetBkColor(crFill)) return rc;
        if (SHORT rc = WMFSetTextColor(node->crPattern)) return rc;
    }
    return CreateBrush(b.style, ClampColor(b.color), b.hatch);
}

// ---------------------------------------------------------------- point records

SHORT WritePointsRecord(WORD wFunction, const G2POINT *points, SHORT count)
{
    // Record sizes count 16-bit words and a point takes two, so 5 points add 10 to the base size.
    if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(wFunction) + 2 * static_cast<DWORD>(count), wFunction)) return rc;
    if (SHORT rc = WMFPutWord(static_cast<WORD>(count))) return rc;
    BYTE buf[4096];
    size_t used = 0;
    for (SHORT i = 0; i < count; i++) {
        // Here x comes before y, the other way round than in PutPoint. The Intel byte order does
        // not depend on the machine.
        SetINTELWORD(buf + used, static_cast<WORD>(points[i].x));
        SetINTELWORD(buf + used + 2, static_cast<WORD>(points[i].y));
        used += 4;
        // The buffer size is a multiple of the 4 bytes of a point, so it fills exactly, after 1024
        // points. With 5 points the 20 bytes go out at the end.
        if (used == sizeof buf) {
            if (SHORT rc = WMFPutBytes(buf, static_cast<DWORD>(used))) return rc;
            used = 0;
        }
    }
    return used > 0 ? WMFPutBytes(buf, static_cast<DWORD>(used)) : 0;
}

// ---------------------------------------------------------------- shapes

SHORT RenderLine(DRAWOBJECT *node)
{
    if (SHORT rc = UsePen(node)) return rc;
    TransformLine(node);
    if (SHORT rc = WMFMoveTo(node->line.ptStart.x, node->line.ptStart.y)) return rc;
    if (SHORT rc = WMFLineTo(node->line.ptEnd.x, node->line.ptEnd.y)) return rc;
    // In a pending path the move and line calls above are followed by collecting the two ends,
    // which are already transformed.
    if (!g2State.fPending) return 0;
    HGLOBAL h = G2AllocBlock(2 * sizeof(G2POINT));
    G2POINT *p = static_cast<G2POINT *>(G2LockBlock(h));
    if (p == nullptr) {
        G2FreeBlock(h);
        return 64;
    }
    p[0] = node->line.ptStart;
    p[1] = node->line.ptEnd;
    G2UnlockBlock(h);
    return AppendPathPoints(h, 2);
}

SHORT RenderPolyline(DRAWOBJECT *node) { return RenderPoints(node, false); }
SHORT RenderPolygon(DRAWOBJECT *node) { return RenderPoints(node, true); }

SHORT RenderRectangle(DRAWOBJECT *node)
{
    if (DrawsAsPoints(node)) return FrameToPolygon(node);
    SHORT rc = UsePen(node);
    if (rc == 0) rc = UseBrush(node->frame.crFill, node->frame.bFill, node);
    if (rc != 0) return rc;
    TransformRect(&node->frame.rcFrame, node);
    if ((rc = WMFWriteRecordHead(WMFGetRecordSize(META_RECTANGLE), META_RECTANGLE)) != 0) return rc;
    return PutFrame(node->frame.rcFrame);
}

SHORT RenderRoundRect(DRAWOBJECT *node)
{
    // As points the shape is a plain rectangle, because nCorner is not carried into the outline.
    if (DrawsAsPoints(node)) return FrameToPolygon(node);
    SHORT rc = UsePen(node);
    if (rc == 0) rc = UseBrush(node->frame.crFill, node->frame.bFill, node);
    if (rc != 0) return rc;
    SHORT corner = node->frame.nCorner;
    TransformRect(&node->frame.rcFrame, node);
    if ((rc = WMFWriteRecordHead(WMFGetRecordSize(META_ROUNDRECT), META_ROUNDRECT)) != 0) return rc;
    // The corner's height and width are the same value, written as the node holds it; the frame
    // transform does not touch it.
    if ((rc = WMFPutWord(static_cast<WORD>(corner))) != 0) return rc;
    if ((rc = WMFPutWord(static_cast<WORD>(corner))) != 0) return rc;
    return PutFrame(node->frame.rcFrame);
}

SHORT RenderEllipse(DRAWOBJECT *node)
{
    if (DrawsAsPoints(node)) {
        if (SHORT rc = FlattenEllipse(node)) return rc;
        return RenderPolygon(node);
    }
    SHORT rc = UsePen(node);
    if (rc == 0) rc = UseBrush(node->frame.crFill, node->frame.bFill, node);
    if (rc != 0) return rc;
    TransformRect(&node->frame.rcFrame, node);
    if ((rc = WMFWriteRecordHead(WMFGetRecordSize(META_ELLIPSE), META_ELLIPSE)) != 0) return rc;
    return PutFrame(node->frame.rcFrame);
}

SHORT RenderArc(DRAWOBJECT *node)
{
    if (DrawsAsPoints(node)) {
        // The kind is passed as an argument because flattening replaces it.
        if (SHORT rc = FlattenAsArc(node, node->bKind == DK_CLOCKWISE_ARC)) return rc;
        return RenderPolyline(node);
    }
    return WriteArcRecord(node, META_ARC);
}

SHORT RenderPie(DRAWOBJECT *node)
{
    if (DrawsAsPoints(node)) return RenderClosedArcAsPoints(node, true);
    return WriteArcRecord(node, META_PIE);
}

SHORT RenderChord(DRAWOBJECT *node)
{
    if (DrawsAsPoints(node)) return RenderClosedArcAsPoints(node, false);
    return WriteArcRecord(node, META_CHORD);
}

// ---------------------------------------------------------------- modes, regions, comments

SHORT RenderSetROP2(DRAWOBJECT *node) { return WMFSetROP2(node->bStyle); }

// The word list: a y, then x-start, x-end pairs drawn as spans at that y;
// 0x7FFF starts a new row with the next word as its y. A list that ends
// inside a pair draws nothing for it.
SHORT RenderPaintRgn(DRAWOBJECT *node)
{
    SHORT rc = UsePen(node);
    if (rc == 0) rc = UseBrush(node->poly.crFill, node->poly.bFill, node);
    if (rc != 0) return rc;
    SHORT n = node->poly.nPoints;
    HGLOBAL h = node->poly.hPoints;
    if (h == nullptr || n <= 0) return 0;
    // Here nPoints counts 16-bit words, not points, hence 2 bytes each.
    if (G2BlockSize(h) < static_cast<DWORD>(n) * 2) return 64;
    const SHORT *w = static_cast<const SHORT *>(G2LockBlock(h));
    if (w == nullptr) return 64;
    SHORT y = w[0];
    // The words 10, 5, 20, 0x7FFF, 11, 6, 19 draw a span from 5 to 20 at y 10 and one from 6 to 19
    // at y 11. Both branches advance by two words, so the marker is recognised only where a pair
    // could begin.
    for (SHORT i = 1; i < n && rc == 0;) {
        if (w[i] == 0x7FFF) {
            if (i + 1 >= n) break;
            y = w[i + 1];
            i = static_cast<SHORT>(i + 2);
            continue;
        }
        if (i + 1 >= n) break;
        rc = WMFMoveTo(w[i], y);
        if (rc == 0) rc = WMFLineTo(w[i + 1], y);
        i = static_cast<SHORT>(i + 2);
    }
    G2UnlockBlock(h);
    return rc;
}

SHORT RenderComment(DRAWOBJECT *node)
{
    FILTEROPTION *opt = g2State.lpOption;
    SHORT rc = 0;
    // Without options the comment is kept; with them the bit 0x100000 decides. Either way its text
    // is released at the end.
    if (opt == nullptr || (opt->dwOption & 0x100000) != 0) {
        // A comment node keeps its length in the low 16 bits of the colour field.
        WORD len = static_cast<WORD>(node->crColor & 0xFFFF);
        char *text = static_cast<char *>(G2LockBlock(node->hAux));
        if (len > 0 && (text == nullptr || G2BlockSize(node->hAux) < len)) {
            rc = 64;
        } else if (opt != nullptr && opt->cbComment != nullptr) {
            short length = static_cast<short>(len);
            short third = 0;
            // A callback takes the comment in place of the file, so no escape record is written.
            opt->cbComment(&text, &length, &third);
        } else {
            // Text rounded up to words, plus three words of record head, the escape function and
            // the byte count. A length of 5 gives 3 + 5 = 8 words.
            DWORD size = (static_cast<DWORD>(len) + 1) / 2 + 5;
            rc = WMFWriteRecordHead(size, META_ESCAPE);
            if (rc == 0) rc = WMFPutWord(MFCOMMENT);
            if (rc == 0) rc = WMFPutWord(len);
            if (rc == 0 && len > 0) rc = WMFPutBytes(text, len);
            // The extra byte for an odd length makes up the word that the size above was rounded
            // to.
            if (rc == 0 && (len & 1)) rc = WMFPutBytes("", 1);
        }
        G2UnlockBlock(node->hAux);
    }
    G2FreeBlock(node->hAux);
    node->hAux = nullptr;
    return rc;
}

// ---------------------------------------------------------------- bitmaps

namespace {

// One of bits and fp is set, depending on the loader. bits points into the node's locked block, so
// that lock must last until the record is written; fp is closed by RenderBitmap.
struct BitmapSource {
    const BYTE *bits = nullptr;  // memory DIB
    STREAM fp = nullptr;         // file DIB
    DWORD entries = 0;
    DWORD cbBits = 0;  // stride x |height|, the one count for size and data
};

DWORD DibBits(const BITMAPINFOHEADER &bi)
{
    uint64_t w = bi.biWidth < 0 ? -static_cast<int64_t>(bi.biWidth) : bi.biWidth;
    uint64_t h = bi.biHeight < 0 ? -static_cast<int64_t>(bi.biHeight) : bi.biHeight;
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which become 8 units of 32
    // bits or 32 bytes.
    uint64_t stride = (w * bi.biBitCount + 31) / 32 * 4;
    uint64_t n = stride * h;
    // The all-ones value marks an image too large to write, and both loaders refuse it.
    return n > 0x7FFFFFFF ? 0xFFFFFFFFu : static_cast<DWORD>(n);
}

DWORD PaletteEntries(WORD bits)
{
    switch (bits) {
    case 1: return 2;
    case 2: return 4;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

SHORT LoadMemoryBitmap(const BYTE *block, DWORD size, BitmapSource &src)
{
    // The block must hold both headers before any field is read.
    if (size < BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE) return 300;
    BITMAPINFOHEADER &bi = bmpState.bmih;
    GetBMPInfoHeader(&bi, block + BMP_FILEHEADER_SIZE);
    DWORD entries = PaletteEntries(bi.biBitCount);
    if (bi.biClrUsed != 0) {
        // The depth is tested before the shift, which thus stays small. A depth of 4 allows up to
        // 16 colours; a count of 0 above means the full table.
        if (bi.biClrUsed > 256 || bi.biBitCount > 8 || bi.biClrUsed > (1u << bi.biBitCount)) return 300;
        entries = bi.biClrUsed;
    }
    src.entries = entries;
    src.cbBits = DibBits(bi);
    // Summed in 64 bits, so a large image cannot wrap round and pass the size test below.
    uint64_t need = 54ull + 4ull * entries + src.cbBits;
    if (src.cbBits == 0xFFFFFFFFu || need > size) return 300;
    bmpState.wPaletteSize = static_cast<WORD>(entries);
    GetRGBQuads(bmpState.rgbPalette, block + 54, static_cast<int>(entries));
    // The pixels are taken right behind the palette: with 16 entries they start at 54 + 64 = 118.
    src.bits = block + 54 + 4 * entries;
    return 0;
}

SHORT LoadFileBitmap(const char *block, DWORD size, BitmapSource &src)
{
    char path[QVX_PATHMAX];
    size_t n = strnlen(block, size < QVX_PATHMAX ? size : QVX_PATHMAX);
    // A path that fills the whole block has no terminator in it and is refused, as are empty and
    // overlong ones.
    if (n == 0 || n >= QVX_PATHMAX || n >= size) return 18;
    std::memcpy(path, block, n);
    path[n] = 0;
    src.fp = StmOpen(path, "rb");
    if (src.fp == nullptr) return 18;
    // When this or a later step fails, the file stays open in src and the caller closes it.
    if (SHORT rc = ReadBMPHeader(src.fp)) return rc;
    src.entries = bmpState.wPaletteSize;
    src.cbBits = DibBits(bmpState.bmih);
    if (src.cbBits == 0xFFFFFFFFu) return 300;
    // The pixels start where the file header says, not where reading the header stopped.
    if (StmSeek(src.fp, static_cast<long>(bmpState.bmfh.bfOffBits), 0) != 0) return 8;
    return 0;
}

SHORT CopyFileBits(STREAM fp, DWORD cb)
{
    DWORD size = 0;
    BYTE *buf = static_cast<BYTE *>(AllocLargestBuffer(&size));
    if (buf == nullptr) return 64;
    SHORT rc = 0;
    while (cb > 0 && rc == 0) {
        DWORD want = cb < size ? cb : size;
        size_t got = StmRead(buf, 1, want, fp);
        // The record size is already in the output, so a file that ends early is an error rather
        // than a shorter image. Short reads simply go round again.
        if (got == 0) {
            rc = 8;
            break;
        }
        rc = WMFPutBytes(buf, static_cast<DWORD>(got));
        cb -= static_cast<DWORD>(got);
    }
    SupFree(buf);
    return rc;
}

SHORT WriteStretchDIB(DRAWOBJECT *node, const BitmapSource &src)
{
    const BITMAPINFOHEADER &bi = bmpState.bmih;
    const DRAWBITMAP &b = node->bmp;
    // In words: 14 for record head, operation, usage and coordinates, 20 for the info header, then
    // 2 for each colour. An 8-bit image of 10 by 10 with 256 colours has 120 bytes of pixels and
    // gives 34 + 512 + 60 = 606.
    DWORD size = 34 + 2 * src.entries + src.cbBits / 2;
    SHORT rc = WMFWriteRecordHead(size, META_STRETCHDIB);
    if (rc == 0) rc = WMFPutDWord(b.dwRop);
    if (rc == 0) rc = WMFPutWord(bi.biBitCount == 24 || bi.biBitCount == 0 ? 1 : 0);
    // Source size and origin, then destination size and origin, each with the vertical value
    // first. The box edges are inclusive, so 10 to 19 is a width of 10; the source edges are not.
    WORD params[8] = {
        static_cast<WORD>(b.rcSource.bottom - b.rcSource.top), static_cast<WORD>(b.rcSource.right - b.rcSource.left),
        static_cast<WORD>(b.rcSource.top), static_cast<WORD>(b.rcSource.left),
        static_cast<WORD>(node->rcBox.bottom - node->rcBox.top + 1), static_cast<WORD>(node->rcBox.right - node->rcBox.left + 1),
        static_cast<WORD>(node->rcBox.top), static_cast<WORD>(node->rcBox.left)};
    for (WORD w : params) {
        if (rc == 0) rc = WMFPutWord(w);
    }
    BITMAPINFOHEADER out = bi;
    out.biSizeImage = src.cbBits;
    // The colour count is spelled out when the table is shorter than the depth implies, so a
    // reader finds the pixels at the right place.
    out.biClrUsed = src.entries == PaletteEntries(bi.biBitCount) ? bi.biClrUsed : src.entries;
    BYTE head[BMP_INFOHEADER_SIZE];
    PutBMPInfoHeader(&out, head);
    if (rc == 0) rc = WMFPutBytes(head, sizeof head);
    for (DWORD i = 0; rc == 0 && i < src.entries; i++) {
        const RGBQUAD &q = bmpState.rgbPalette[i];
        BYTE e[4] = {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved};
        rc = WMFPutBytes(e, 4);
    }
    // Must deliver exactly cbBits bytes, the number the record size was computed from.
    if (rc == 0) rc = src.fp != nullptr ? CopyFileBits(src.fp, src.cbBits) : WMFPutBytes(src.bits, src.cbBits);
    return rc;
}

}  // namespace

SHORT RenderBitmap(DRAWOBJECT *node)
{
    HGLOBAL h = node->bmp.hBitmap;
    if (h == nullptr) return 0;
    bool fromFile = (node->bStyle & 1) != 0;
    // The saved and palette flags remember what was really set up, so that the end undoes just
    // that, even after an error.
    SHORT rc = WMFSaveDC();
    bool saved = rc == 0;
    bool palette = false;
    BitmapSource src;
    const BYTE *block = static_cast<const BYTE *>(G2LockBlock(h));
    DWORD size = G2BlockSize(h);
    char path[QVX_PATHMAX] = {};
    if (rc == 0 && block == nullptr) rc = 64;
    if (rc == 0 && fromFile) {
        size_t n = strnlen(reinterpret_cast<const char *>(block), size < QVX_PATHMAX ? size : QVX_PATHMAX);
        // The path is kept apart from the loader because the file is deleted after drawing.
        if (n < QVX_PATHMAX && n < size) std::memcpy(path, block, n);
        rc = LoadFileBitmap(reinterpret_cast<const char *>(block), size, src);
    } else if (rc == 0) {
        rc = LoadMemoryBitmap(block, size, src);
    }
    if (rc == 0 && bmpState.bmih.biBitCount != 24) {
        rc = WMFCreatePalette(6);
        palette = rc == 0;
        if (rc == 0) rc = WMFRealizePalette();
    }
    if (rc == 0) rc = WMFSetStretchBltMode();
    if (rc == 0) rc = WriteStretchDIB(node, src);
    // The context is restored before the palette is deleted, since until then the palette is still
    // selected. The first error is the one returned.
    if (saved) {
        SHORT r2 = WMFRestoreDC(-1);
        if (rc == 0) rc = r2;
    }
    if (palette) {
        SHORT r2 = WMFDeleteObject(6);
        if (rc == 0) rc = r2;
    }
    // Closed before it is removed, as an open file cannot be deleted on Windows.
    if (src.fp != nullptr) StmClose(src.fp);
    if (fromFile && path[0] != 0) rt_remove(path);
    G2UnlockBlock(h);
    G2FreeBlock(h);
    // With the handle cleared, freeing the list later neither releases the block nor deletes the
    // file a second time.
    node->bmp.hBitmap = nullptr;
    return rc;
}
