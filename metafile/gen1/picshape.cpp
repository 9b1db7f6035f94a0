// Renderers of the simple drawn kinds, and the current pen and brush. A
// shape is written as its own record when it is not rotated and not inside
// an open or closed path; otherwise it becomes points that the point-list
// renderers write or collect.
#include <cmath>
#include <initializer_list>

#include "gen1.h"

namespace {

// Draws lines, arcs, boxes, ellipses, curves and painted spans by one of two routes. On the record
// route the pen and brush are settled first, because creating them writes records of their own;
// then the record head goes out, the node is transformed in place and its coordinates follow. On
// the point route the node is given a block of points and handed to the polygon or polyline
// renderer. The pen and brush last created are remembered in picState, so that shapes of the same
// look share them. A result of 0 means success; other codes stop the renderer and are passed up
// unchanged.
WORD W(FLOAT v) { return static_cast<WORD>(PicFloatToShort(v)); }

// Pen and brush of a shape record.
SHORT UsePenAndBrush(PICOBJECT *node)
{
    // Both may create metafile objects, so this has to run before the shape's record head is
    // written: an object record in between would land among the shape's parameters.
    if (SHORT rc = PicUsePen(node)) return rc;
    return PicUseBrush(node->shape.fillColor, node->shape.fillFlags, node);
}

SHORT PutFrame(const PICRECTF &r)
{
    // Metafile records hold their arguments last first, so a frame of left 1, top 2, right 30,
    // bottom 40 is written as 40, 30, 2, 1.
    for (FLOAT v : {r.bottom, r.right, r.top, r.left}) {
        if (SHORT rc = WMFPutWord(W(v))) return rc;
    }
    return 0;
}

SHORT PutPoint(const PICPOINTF &p)
{
    // y goes before x for the same reason as in PutFrame: arguments are stored in reverse.
    if (SHORT rc = WMFPutWord(W(p.y))) return rc;
    return WMFPutWord(W(p.x));
}

bool DrawAsRecord(PICOBJECT *node) { return PicIsAxisAligned(node) && !PicInsidePath(); }

}  // namespace

SHORT PicIsAxisAligned(PICOBJECT *node)
{
    // Angles are tenths of a degree, so 900 and -900 pass and 450 does not. A quarter turn keeps a
    // frame upright, which is all that a box or ellipse record can describe.
    if (node->angle % 900 != 0) return 0;
    const PICWRITERSTATE &ps = picState;
    // nTransformDepth is the index of the innermost level, hence the <=; when it is negative no
    // level is open and only the node's own angle counts.
    for (SHORT i = 0; i <= ps.nTransformDepth; i++) {
        if (ps.transforms[i].node->angle % 900 != 0) return 0;
    }
    return 1;
}

SHORT PicUsePen(PICOBJECT *node)
{
    PICPEN pen{static_cast<WORD>(node->style & 0x0F), node->penWidth, node->penWidthY, node->penColor};
    PICPEN &cur = picState.pen;
    // The remembered pen must match in style, colour and both widths; then it is still the one in
    // slot 0 and nothing is written.
    if (pen.style == cur.style && pen.color == cur.color && pen.width == cur.width && pen.widthY == cur.widthY)
        return 0;
    cur = pen;
    // Slot 0 belongs to the pen, as slot 1 does to the brush. The old object has to leave the slot
    // before the new one can take it.
    if (SHORT rc = WMFFreeObjectSlot(0, 3)) return rc;
    return PicWMFCreatePenIndirect(pen.style, pen.width, pen.widthY, pen.color, 0);
}

SHORT PicUseBrush(COLORREF fillColor, BYTE fillFlags, PICOBJECT *node)
{
    PICBRUSH brush;
    // The order of these tests matters, since both bits of 0xC0 also satisfy the later 0x40 and
    // 0x80 tests. Flags 0xC3 give a hatched brush with hatch 3, 0x40 or 0x80 alone a solid one, 0
    // a hollow one, 0x10 a pattern from the node's data, and 0x05 leaves the current brush in
    // place.
    if ((fillFlags & 0xC0) == 0xC0)
        brush = PICBRUSH{2, fillColor, static_cast<WMFHATCH>(fillFlags - 0xC0)};
    else if (fillFlags & 0x40)
        brush = PICBRUSH{0, fillColor, 0};
    else if (fillFlags == 0)
        brush = PICBRUSH{1, fillColor, 0};
    else if (fillFlags & 0x80)
        brush = PICBRUSH{0, fillColor, 0};  // a shade level paints the fill colour
    else if (fillFlags & 0x10)
        brush = PICBRUSH{5, 0, WMFHatchFromHandle(node->hData)};
    else
        return 0;  // no brush of its own: the current one stays

    PICBRUSH &cur = picState.brush;
    bool pattern = brush.style == 5 || brush.style == 3;
    // A pattern brush is created anew even when its fields equal the remembered ones, because the
    // node's pattern colours, which PICBRUSH does not hold, may differ.
    if (!pattern && brush.style == cur.style && brush.color == cur.color && brush.hatch == cur.hatch) return 0;
    cur = brush;
    if (SHORT rc = WMFFreeObjectSlot(1, 3)) return rc;
    if (pattern) {
        // A monochrome pattern is painted in the current background and text colours, so both are
        // set from the node before the brush is made.
        if (SHORT rc = WMFSetBkColor(fillColor)) return rc;
        if (SHORT rc = WMFSetTextColor(node->patternColor)) return rc;
    }
    return WMFCreateBrushIndirect(brush.style, brush.color, brush.hatch, 1);
}

SHORT PicRenderLine(PICOBJECT *node)
{
    // Only a path forces a line into points. A rotated line is still given by its two ends, so no
    // test for quarter turns is needed here.
    if (PicInsidePath()) {
        // The ends are copied out before the node's poly fields are filled in below.
        PICPOINTF start = node->line.ptStart, end = node->line.ptEnd;
        HGLOBAL h = PicNewPoints(2);
        if (h == nullptr) return 64;
        PICPOINTF *p = static_cast<PICPOINTF *>(GlobalLock(h));
        p[0] = start;
        p[1] = end;
        GlobalUnlock(h);
        // From here on the node is a two-point open polygon.
        node->kind = PIC_POLYLINE;
        // Fill flags of 0 are the value for which PicUseBrush picks the hollow brush.
        node->poly.fillFlags = 0;
        node->poly.fillColor = 0;
        node->poly.hPoints = h;
        node->poly.nPoints = 2;
        return PicRenderPolyline(node);
    }
    // A line has no inside, so the brush is left alone.
    if (SHORT rc = PicUsePen(node)) return rc;
    // Level 0 is the outermost, so this applies all open levels and then the divisor, in place;
    // the ends read below are already in metafile units.
    PicTransformLine(node, 0);
    if (SHORT rc = WMFMoveTo(PicFloatToShort(node->line.ptStart.x), PicFloatToShort(node->line.ptStart.y))) return rc;
    return WMFLineTo(PicFloatToShort(node->line.ptEnd.x), PicFloatToShort(node->line.ptEnd.y));
}

SHORT PicRenderArc(PICOBJECT *node)
{
    // A frame without width and height draws nothing. One that is flat in a single direction still
    // goes on.
    if (node->rcBox.right == node->rcBox.left && node->rcBox.top == node->rcBox.bottom) return 0;
    if (DrawAsRecord(node)) {
        if (SHORT rc = UsePenAndBrush(node)) return rc;
        if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_ARC), META_ARC)) return rc;
        PicTransformArc(node, 0);
        const PICARCPART &a = node->arc;
        bool counter = node->kind == PIC_ARC;
        // The arc record runs counterclockwise from its start to its end, and reversed storage
        // puts the end first. For the clockwise kind the two points trade places, which makes the
        // same record cover the other part of the ellipse.
        if (SHORT rc = PutPoint(counter ? a.ptEnd : a.ptStart)) return rc;
        if (SHORT rc = PutPoint(counter ? a.ptStart : a.ptEnd)) return rc;
        return PutFrame(a.rcFrame);
    }
    // As points the arc is walked the other way round, since the flatteners
    // count directions with y growing downwards.
    SHORT rc;
    if (node->kind == PIC_ARC) {
        node->kind = PIC_CLOCKWISE_ARC;
        rc = PicFlattenClockwiseArc(node);
    } else {
        node->kind = PIC_ARC;
        rc = PicFlattenArc(node);
    }
    if (rc != 0) return rc;
    return PicRenderPolyline(node);
}

// Pie and Chord: as points they follow the same arc as an Arc node of kind 0
// (the record's start-to-end direction), so the flattened shape and the
// record agree.
SHORT PicRenderPie(PICOBJECT *node)
{
    // Read before the flattening below, since the choice between pie and chord must rest on the
    // kind the node came with.
    BYTE kind = node->kind;
    if (DrawAsRecord(node)) {
        if (SHORT rc = UsePenAndBrush(node)) return rc;
        WORD fn = kind == PIC_PIE ? META_PIE : META_CHORD;
        if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(fn), fn)) return rc;
        PicTransformArc(node, 0);
        if (SHORT rc = PutPoint(node->arc.ptEnd)) return rc;
        if (SHORT rc = PutPoint(node->arc.ptStart)) return rc;
        return PutFrame(node->arc.rcFrame);
    }
    // The centre needed below comes from the frame as it was before flattening, so it is copied
    // here.
    PICRECTF frame = node->arc.rcFrame;
    if (SHORT rc = PicFlattenClockwiseArc(node)) return rc;
    // A pie's outline is its arc points, then the frame's centre, then the first point again. An
    // arc of 20 points gives 22, and a frame from (0, 0) to (100, 60) puts the centre at (50, 30).
    // A chord skips this, as the polygon's closing edge is the chord itself.
    if (kind == PIC_PIE) {
        SHORT n = node->poly.nPoints;
        if (n <= 0) return 0;
        // The count is a SHORT, so more than 32765 arc points would overflow it once two are
        // added.
        if (n > 0x7FFF - 2) return 64;
        PICPOINTF *src = PicLockPoints(node->poly.hPoints, n);
        if (src == nullptr) return 64;
        HGLOBAL h = PicNewPoints(static_cast<SHORT>(n + 2));
        if (h == nullptr) {
            // On this way out the node keeps its old block and count, so only the lock has to be
            // undone.
            GlobalUnlock(node->poly.hPoints);
            return 64;
        }
        PICPOINTF *dst = static_cast<PICPOINTF *>(GlobalLock(h));
        for (SHORT i = 0; i < n; i++) dst[i] = src[i];
        dst[n] = PICPOINTF{(frame.left + frame.right) * 0.5f, (frame.top + frame.bottom) * 0.5f};
        dst[n + 1] = src[0];
        GlobalUnlock(h);
        GlobalUnlock(node->poly.hPoints);
        // The old block is freed only after its points are copied, and the node then takes over
        // the new one.
        FreeGlobalBlock(node->poly.hPoints);
        node->poly.hPoints = h;
        node->poly.nPoints = static_cast<SHORT>(n + 2);
    }
    node->kind = PIC_POLYGON;
    return PicRenderPolygon(node);
}

SHORT PicRenderChord(PICOBJECT *node) { return PicRenderPie(node); }

SHORT PicRenderRectangle(PICOBJECT *node)
{
    if (DrawAsRecord(node)) {
        if (SHORT rc = UsePenAndBrush(node)) return rc;
        if (node->kind == PIC_ROUNDRECT) {
            if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_ROUNDRECT), META_ROUNDRECT)) return rc;
            // The record wants the full width and height of the corner ellipse, not its radius: a
            // corner size of 10 is written as 20, twice.
            node->box.cornerSize = static_cast<SHORT>(2 * node->box.cornerSize);
            if (SHORT rc = WMFPutWord(static_cast<WORD>(node->box.cornerSize))) return rc;
            if (SHORT rc = WMFPutWord(static_cast<WORD>(node->box.cornerSize))) return rc;
        } else {
            if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_RECTANGLE), META_RECTANGLE)) return rc;
        }
        PicTransformRect(&node->box.rcFrame, node, 0);
        return PutFrame(node->box.rcFrame);
    }
    PICRECTF f = node->box.rcFrame;
    // Fractions are cut towards zero, so -3.7 becomes -3 and 3.7 becomes 3. This happens before
    // the points are turned or scaled.
    f = PICRECTF{std::trunc(f.left), std::trunc(f.top), std::trunc(f.right), std::trunc(f.bottom)};
    HGLOBAL h = PicNewPoints(5);
    if (h == nullptr) return 64;
    PICPOINTF *p = static_cast<PICPOINTF *>(GlobalLock(h));
    p[0] = PICPOINTF{f.left, f.top};
    p[1] = PICPOINTF{f.right, f.top};
    p[2] = PICPOINTF{f.right, f.bottom};
    p[3] = PICPOINTF{f.left, f.bottom};
    // The fifth point repeats the first and closes the outline.
    p[4] = PICPOINTF{f.left, f.top};
    GlobalUnlock(h);
    node->kind = PIC_POLYGON;
    node->poly.hPoints = h;
    node->poly.nPoints = 5;
    return PicRenderPolygon(node);
}

SHORT PicRenderRoundRect(PICOBJECT *node) { return PicRenderRectangle(node); }

SHORT PicRenderEllipse(PICOBJECT *node)
{
    if (DrawAsRecord(node)) {
        if (SHORT rc = UsePenAndBrush(node)) return rc;
        if (SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_ELLIPSE), META_ELLIPSE)) return rc;
        PicTransformRect(&node->box.rcFrame, node, 0);
        return PutFrame(node->box.rcFrame);
    }
    if (SHORT rc = PicFlattenEllipse(node)) return rc;
    return PicRenderPolygon(node);
}

SHORT PicRenderParabola(PICOBJECT *node)
{
    // Kept from before flattening, because the open or closed form decides the renderer
    // afterwards.
    BYTE kind = node->kind;
    if (SHORT rc = PicFlattenParabola(node)) return rc;
    // The three points are now a point block: the node is a point list from
    // here on, so that releasing it frees the block whatever happens next.
    node->kind = kind == PIC_CLOSED_PARABOLA ? PIC_POLYGON : PIC_POLYLINE;
    return kind == PIC_CLOSED_PARABOLA ? PicRenderPolygon(node) : PicRenderPolyline(node);
}

SHORT PicRenderSpline(PICOBJECT *node)
{
    // A spline's points are passed on as they are, without a flattening step.
    return node->kind == PIC_CLOSED_SPLINE ? PicRenderPolygon(node) : PicRenderPolyline(node);
}

SHORT PicRenderBezier(PICOBJECT *node)
{
    // Saved for the choice after flattening, as in PicRenderParabola.
    BYTE kind = node->kind;
    if (SHORT rc = PicFlattenBezier(node)) return rc;
    return kind == PIC_CLOSED_BEZIER ? PicRenderPolygon(node) : PicRenderPolyline(node);
}

SHORT PicRenderPaintRgn(PICOBJECT *node)
{
    if (SHORT rc = UsePenAndBrush(node)) return rc;
    SHORT n = node->poly.nPoints;
    if (n <= 0) return 0;
    HGLOBAL h = node->poly.hPoints;
    // Here nPoints counts 16-bit words, not points, hence two bytes each in the size check.
    if (h == nullptr || GlobalSize(h) < static_cast<DWORD>(n) * 2) return 64;
    const BYTE *v = static_cast<const BYTE *>(GlobalLock(h));
    if (v == nullptr) return 64;
    auto at = [v](SHORT i) { return static_cast<SHORT>(GetINTELWORD(v + 2 * i)); };
    SHORT rc = 0;
    // The words are a first y followed by pairs. A pair starting with 0x7FFF sets a new y; any
    // other is a span from a to b on the current row. The words 10, 5, 20, 0x7FFF, 11, 6, 18 draw
    // (5, 10) to (20, 10) and (6, 11) to (18, 11).
    SHORT y = at(0);
    // A last word without a partner is ignored. Errors end the loop through rc instead of
    // returning, so that the block is unlocked below.
    for (SHORT i = 1; rc == 0 && i + 1 < n; i = static_cast<SHORT>(i + 2)) {
        SHORT a = at(i), b = at(static_cast<SHORT>(i + 1));
        if (a == 0x7FFF) {
            y = b;
        } else {
            rc = WMFMoveTo(a, y);
            if (rc == 0) rc = WMFLineTo(b, y);
        }
    }
    GlobalUnlock(h);
    return rc;
}

// For this kind the style field carries the raster operation.
SHORT PicRenderSetROP2(PICOBJECT *node) { return WMFSetROP2(node->style); }

SHORT PicRenderNothing(PICOBJECT *) { return 0; }
