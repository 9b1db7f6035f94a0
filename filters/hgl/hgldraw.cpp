// HP-GL drawing commands: plotting point lists, arcs, circles, rectangles
// and wedges, the polygon buffer of PM, EP and FP, and the node builders.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "hgl.h"

namespace {

// The points one plotting command collects before they become a node.
G2POINT collected[G2_MAXPOINTS];

// The error code is dropped here; callers test Empty() and EndOfList() after the read instead.
float Number(void)
{
    SHORT err = 0;
    return ReadHPGLNumber(&err);
}

float Real(void)
{
    SHORT err = 0;
    return ReadHPGLReal(&err);
}

bool Empty(void) { return hglParser.fEmpty != 0; }
bool EndOfList(void) { return hglParser.fEndOfList != 0; }
// Once the parameter list has ended, a missing parameter counts as 0 and nothing more is read, so
// the next command's text stays in the input.
float NextNumber(void) { return EndOfList() ? 0.0f : Number(); }
float NextReal(void) { return EndOfList() ? 0.0f : Real(); }

SHORT S(float v) { return G2Short(v); }

// Drops the fraction toward zero, so -2.7 gives -2. NaN gives 0 and values beyond the 32-bit range
// give its limits, because casting those to long would be undefined.
long Trunc(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return 2147483647L;
    if (v <= -2147483647.0f) return -2147483647L;
    return static_cast<long>(v);
}

// The hatch counts only when a top bit of the fill type is set: type 0x40 with hatch 3 gives 0x43,
// while type 0 gives 0 whatever the hatch.
BYTE FillByte(void)
{
    const HPGLSTATE &s = hglState;
    if (s.wFillType & 0xC0) return static_cast<BYTE>(s.wFillType + s.wHatch);
    return static_cast<BYTE>(s.wFillType);
}

// Every mode but 2 collects into the polygon buffer, so 2 is also the value of normal plotting.
bool InPolygonMode(void) { return hglState.wPolygonMode != 2; }

// With widen false the box starts at p[0], so n must be at least 1; with widen true the box in r
// only grows, and n may be 0.
void Bounds(const G2POINT *p, DWORD n, G2RECT &r, bool widen)
{
    DWORD i = 0;
    if (!widen) {
        r = G2RECT{p[0].x, p[0].y, p[0].x, p[0].y};
        i = 1;
    }
    for (; i < n; i++) {
        if (p[i].x < r.left) r.left = p[i].x;
        if (p[i].x > r.right) r.right = p[i].x;
        if (p[i].y < r.top) r.top = p[i].y;
        if (p[i].y > r.bottom) r.bottom = p[i].y;
    }
}

// Accepts the corners in any order: (10, 50, 4, 20) becomes left 4, top 20, right 10, bottom 50.
G2RECT Frame(SHORT l, SHORT t, SHORT r, SHORT b)
{
    return G2RECT{l < r ? l : r, t < b ? t : b, l < r ? r : l, t < b ? b : t};
}

// Grows a point block geometrically to hold n points.
HGLOBAL EnsurePoints(HGLOBAL h, DWORD n)
{
    DWORD need = n * sizeof(G2POINT);
    DWORD have = G2BlockSize(h);
    if (h != nullptr && have >= need) return h;
    // Doubling keeps repeated appends cheap: a block of 64 points asked for 65 grows to 128. The
    // cap comes after the doubling, so only a need above G2_MAXPOINTS itself is refused.
    DWORD want = have * 2 > need ? have * 2 : need;
    if (want < 64 * sizeof(G2POINT)) want = 64 * sizeof(G2POINT);
    if (want > G2_MAXPOINTS * sizeof(G2POINT)) want = G2_MAXPOINTS * sizeof(G2POINT);
    if (want < need) return nullptr;
    return G2ReAllocBlock(h, want);
}

// The caller owns the returned block; null means that no memory was left.
HGLOBAL CopyPoints(const G2POINT *p, DWORD n)
{
    HGLOBAL h = G2AllocBlock(n * sizeof(G2POINT));
    void *d = G2LockBlock(h);
    if (d == nullptr) {
        G2FreeBlock(h);
        return nullptr;
    }
    std::memcpy(d, p, n * sizeof(G2POINT));
    G2UnlockBlock(h);
    return h;
}

// ---------------------------------------------------------------- polygon buffer

HPGLPOLYREC *NewRecord(void)
{
    // AddPointsToBuffer relies on a new record starting with count 0 and no points.
    return static_cast<HPGLPOLYREC *>(OptiMemCalloc(1, sizeof(HPGLPOLYREC)));
}

// Opens a buffer with its empty record when none is open.
SHORT OpenBuffer(void)
{
    HPGLSTATE &s = hglState;
    // An open buffer is left as it is, so callers may ask for one at any time without losing
    // records.
    if (s.lpPolyHead != nullptr) return 0;
    HPGLPOLYREC *r = NewRecord();
    if (r == nullptr) return 64;
    s.lpPolyHead = s.lpPolyTail = r;
    s.lpPolyOpen = nullptr;
    return 0;
}

// The empty last record takes a kind; a new empty record follows it.
HPGLPOLYREC *UseRecord(SHORT *rc)
{
    HPGLSTATE &s = hglState;
    *rc = OpenBuffer();
    if (*rc != 0) return nullptr;
    // The next empty record is allocated before the chain changes, so a failure leaves the buffer
    // still ending in its empty record.
    HPGLPOLYREC *next = NewRecord();
    if (next == nullptr) {
        *rc = 64;
        return nullptr;
    }
    HPGLPOLYREC *r = s.lpPolyTail;
    r->next = next;
    s.lpPolyTail = next;
    return r;
}

SHORT AddShapeRecord(BYTE kind, const SHORT *geom, int n)
{
    // Closing the open list makes plotting after the shape start a record of its own, which keeps
    // the buffer in drawing order.
    hglState.lpPolyOpen = nullptr;
    SHORT rc = 0;
    HPGLPOLYREC *r = UseRecord(&rc);
    if (r == nullptr) return rc;
    r->kind = kind;
    for (int i = 0; i < n; i++) r->geom[i] = geom[i];
    return 0;
}

// Pen-down plotting in polygon mode continues the open point list; a
// pen-up move, PM 1, a circle or an arc starts a new one.
SHORT AddPointsToBuffer(const G2POINT *p, DWORD n)
{
    HPGLSTATE &s = hglState;
    HPGLPOLYREC *r = s.lpPolyOpen;
    // A continued list already ends at the pen's position, which is also p[0], so that point is
    // skipped: 5 points held and 3 given make 7. A new record takes all 3, so a list split for
    // lack of room still joins the one before it.
    DWORD first = 1;
    if (r == nullptr || r->count + (n - 1) > static_cast<DWORD>(G2_MAXPOINTS)) {
        SHORT rc = 0;
        r = UseRecord(&rc);
        if (r == nullptr) return rc;
        r->kind = 1;
        first = 0;
        s.lpPolyOpen = r;
    }
    DWORD total = r->count + (n - first);
    // Count and handle change only once the larger block exists. If this fails on a new record,
    // its count stays 0, and EP and FP pass over it.
    HGLOBAL h = EnsurePoints(r->points, total);
    if (h == nullptr) return 64;
    r->points = h;
    G2POINT *d = static_cast<G2POINT *>(G2LockBlock(h));
    std::memcpy(d + r->count, p + first, (n - first) * sizeof(G2POINT));
    G2UnlockBlock(h);
    r->count = static_cast<WORD>(total);
    return 0;
}

SHORT EmitPolyline(const G2POINT *p, DWORD n)
{
    // A single point is left over when PlotHPGLPoints has just emitted a full node and no pair
    // followed; it needs no line.
    if (n < 2) return 0;
    if (InPolygonMode()) return AddPointsToBuffer(p, n);
    return AddHPGLPolyline(n, p);
}

// The arc of AR and AA about a centre, from the current point.
SHORT ArcAbout(HGLPOINTF c, float angle)
{
    HPGLSTATE &s = hglState;
    // The old position is kept because s.current moves to the arc's end before the start point is
    // taken from it.
    HGLPOINTF old = s.current;
    // The distances lose their fractions before the root, and the radius loses its own: offsets of
    // 3.9 and 4.9 count as 3 and 4 and give radius 5. The squares are formed in double because
    // they could overflow a long.
    long a = std::labs(Trunc(old.x - c.x)), b = std::labs(Trunc(old.y - c.y));
    float r = static_cast<float>(Trunc(static_cast<float>(std::sqrt(static_cast<double>(a) * a + static_cast<double>(b) * b))));
    float e[2];
    RotateHPGLPoint(c.x, c.y, old.x, old.y, angle, e);
    SHORT l = S(c.x - r), t = S(c.y - r), rr = S(r + c.x), bb = S(r + c.y);
    s.current = {e[0], e[1]};
    // The arc runs counter-clockwise from its first point to its second.
    G2POINT from = {S(old.x), S(old.y)}, to = {S(e[0]), S(e[1])};
    // A negative sweep covers the same curve as a counter-clockwise one from its end back to its
    // start: from 0 degrees by -90, the record runs from 270 to 0.
    if (angle < 0) std::swap(from, to);
    // In polygon mode the arc is only recorded, and becomes a node when EP outlines the buffer.
    if (InPolygonMode()) {
        SHORT g[8] = {l, t, rr, bb, from.x, from.y, to.x, to.y};
        return AddShapeRecord(3, g, 8);
    }
    s.start = s.current;
    return AddHPGLArc(l, t, rr, bb, from.x, from.y, to.x, to.y);
}

SHORT Wedge(float r, bool integer, bool filled)
{
    HPGLSTATE &s = hglState;
    float a1 = static_cast<float>(Trunc(NextReal()));
    float a2 = static_cast<float>(Trunc(NextReal()));
    if (!EndOfList()) Number();  // chord angle
    float rx = r, ry = r;
    // Each axis has its own scale, so a round wedge in user units may become elliptical. WG also
    // drops the fractions of the scaled radii.
    if (s.fScaling) {
        rx = r * s.scale.x;
        ry = r * s.scale.y;
        if (integer) {
            rx = static_cast<float>(Trunc(rx));
            ry = static_cast<float>(Trunc(ry));
        }
    }
    HGLPOINTF c = s.current;
    SHORT l = S(c.x - rx), t = S(c.y - ry), rr = S(rx + c.x), b = S(ry + c.y);
    float st[2], en[2];
    // Angle 0 is the frame's right edge at the centre's height. The second rotation starts from
    // the first result, so a2 is a sweep and not an end angle: a1 = 90 and a2 = 45 end at 135
    // degrees.
    RotateHPGLPoint(c.x, c.y, static_cast<float>(rr), c.y, a1, st);
    RotateHPGLPoint(c.x, c.y, st[0], st[1], a2, en);
    // From a1, sweeping a2 counter-clockwise (clockwise when negative).
    G2POINT from = {S(st[0]), S(st[1])}, to = {S(en[0]), S(en[1])};
    if (a2 < 0) std::swap(from, to);
    // AddHPGLPie takes its fill from hglState, so an outline clears the type for the call and then
    // restores it, also when the call fails.
    WORD fill = s.wFillType;
    if (!filled) s.wFillType = 0;
    SHORT rc = AddHPGLPie(l, t, rr, b, from.x, from.y, to.x, to.y);
    s.wFillType = fill;
    return rc;
}

// The other corner of RA, RP, RR, EA and ER; the current point is one.
G2POINT AbsoluteCorner(float x, float y)
{
    const HPGLSTATE &s = hglState;
    if (!s.fScaling) return {S(x), S(y)};
    // The fraction is dropped once, after the offset is added: with minimum 0, scale 2.5 and
    // offset 10, x = 3 gives 17.5 and so 17.
    long cx = Trunc((x - s.userMin.x) * s.scale.x + s.offset.x);
    long cy = Trunc((y - s.userMin.y) * s.scale.y + s.offset.y);
    if (cx < 0) cx += Trunc(s.P1.x);
    if (cy < 0) cy += Trunc(s.P1.y);
    return {G2Short(static_cast<double>(cx)), G2Short(static_cast<double>(cy))};
}

// A distance takes the scale but neither the user minimum nor the offset. The scaled distance is
// truncated before it is added: 5 at scale 0.5 gives 2, so from 100 the corner is at 102.
G2POINT RelativeCorner(float dx, float dy)
{
    const HPGLSTATE &s = hglState;
    if (s.fScaling) {
        dx = static_cast<float>(Trunc(dx * s.scale.x));
        dy = static_cast<float>(Trunc(dy * s.scale.y));
    }
    return {S(dx + s.current.x), S(dy + s.current.y)};
}

SHORT Rectangle(G2POINT corner, bool solidPen, bool filled)
{
    HPGLSTATE &s = hglState;
    // The node builder reads pen style and fill from hglState, so both are changed around the call
    // and put back whatever it returns. The current point does not move.
    WORD style = s.wPenStyle, fill = s.wFillType;
    if (solidPen) s.wPenStyle = 0;
    if (!filled) s.wFillType = 0;
    SHORT rc = AddHPGLRectangle(S(s.current.x), S(s.current.y), corner.x, corner.y);
    s.wPenStyle = style;
    s.wFillType = fill;
    return rc;
}

// Returns false, with y not set, when the command has no parameters; the callers then draw
// nothing. A lone x gets y = 0.
bool ReadCorner(float &x, float &y)
{
    x = Number();
    if (Empty()) return false;
    y = NextNumber();
    return true;
}

// Only the low four bits of the style are compared, together with colour and width; the width is
// cast as NewHPGLNode casts it when storing.
bool SamePen(const DRAWOBJECT *n)
{
    const HPGLSTATE &s = hglState;
    return (n->bStyle & 15) == (s.wPenStyle & 15) && n->crColor == s.crPen && n->nPenWidth == static_cast<SHORT>(s.wPenWidth);
}

}  // namespace

// ---------------------------------------------------------------- node builders

SHORT NewHPGLNode(void)
{
    // The node joins the list at once, with the current pen but no kind or shape yet. Builders
    // reach it through lpTail and must complete it, so work that can fail belongs before this
    // call. On failure the list is unchanged.
    HPGLSTATE &s = hglState;
    DRAWOBJECT *node = NewDrawObject();
    if (node == nullptr) return 64;
    node->bStyle = static_cast<BYTE>(s.wPenStyle);
    node->crColor = s.crPen;
    node->nPenWidth = node->nPenWidthY = static_cast<SHORT>(s.wPenWidth);
    if (s.lpTail == nullptr) s.lpHead = node;
    else s.lpTail->lpNext = node;
    s.lpTail = node;
    return 0;
}

SHORT AddHPGLArc(SHORT l, SHORT t, SHORT r, SHORT b, SHORT xs, SHORT ys, SHORT xe, SHORT ye)
{
    if (SHORT rc = NewHPGLNode()) return rc;
    DRAWOBJECT *n = hglState.lpTail;
    n->arc.ptStart = {xs, ys};
    n->arc.ptEnd = {xe, ye};
    n->arc.rcFrame = Frame(l, t, r, b);
    // The box is that of the whole ellipse, even when the arc covers only part of it.
    n->rcBox = n->arc.rcFrame;
    // The fill is stored for a plain arc too, because AddHPGLPie turns this same record into a pie
    // by changing its kind.
    n->arc.bFill = FillByte();
    n->arc.crFill = hglState.crFill;
    n->bKind = DK_ARC;
    return 0;
}

SHORT AddHPGLPie(SHORT l, SHORT t, SHORT r, SHORT b, SHORT xs, SHORT ys, SHORT xe, SHORT ye)
{
    if (SHORT rc = AddHPGLArc(l, t, r, b, xs, ys, xe, ye)) return rc;
    hglState.lpTail->bKind = DK_PIE;
    return 0;
}

SHORT AddHPGLRectangle(SHORT l, SHORT t, SHORT r, SHORT b)
{
    if (SHORT rc = NewHPGLNode()) return rc;
    DRAWOBJECT *n = hglState.lpTail;
    n->frame.rcFrame = Frame(l, t, r, b);
    n->rcBox = n->frame.rcFrame;
    n->frame.bFill = FillByte();
    n->frame.crFill = hglState.crFill;
    n->bKind = DK_RECTANGLE;
    return 0;
}

SHORT AddHPGLEllipse(SHORT l, SHORT t, SHORT r, SHORT b)
{
    // An ellipse uses the rectangle's frame and fill fields, so only the kind differs.
    if (SHORT rc = AddHPGLRectangle(l, t, r, b)) return rc;
    hglState.lpTail->bKind = DK_ELLIPSE;
    return 0;
}

// The points continue the last node when it is a polyline in the same pen
// that ends where they start and has room for them; otherwise they make a
// node of their own (at most G2_MAXPOINTS points, count is never more).
SHORT AddHPGLPolyline(DWORD count, const G2POINT *points)
{
    HPGLSTATE &s = hglState;
    // The join test below reads points[0], so an empty list must leave here.
    if (count == 0) return 0;
    DRAWOBJECT *last = s.lpTail;
    if (last != nullptr && last->bKind == DK_POLYLINE && last->poly.nPoints > 0 && SamePen(last) &&
        static_cast<DWORD>(last->poly.nPoints) + count - 1 <= static_cast<DWORD>(G2_MAXPOINTS)) {
        G2POINT *p = static_cast<G2POINT *>(G2LockBlock(last->poly.hPoints));
        bool joins = p != nullptr && p[last->poly.nPoints - 1].x == points[0].x && p[last->poly.nPoints - 1].y == points[0].y;
        G2UnlockBlock(last->poly.hPoints);
        if (joins) {
            // The shared point counts once: 10 points continued by 5 make 14.
            DWORD total = last->poly.nPoints + count - 1;
            HGLOBAL h = EnsurePoints(last->poly.hPoints, total);
            if (h == nullptr) return 64;
            // Growing may return another handle, so the node takes it before the block is locked
            // and filled.
            last->poly.hPoints = h;
            p = static_cast<G2POINT *>(G2LockBlock(h));
            std::memcpy(p + last->poly.nPoints, points + 1, (count - 1) * sizeof(G2POINT));
            G2UnlockBlock(h);
            Bounds(points + 1, count - 1, last->rcBox, true);
            last->poly.nPoints = static_cast<SHORT>(total);
            return 0;
        }
    }
    // The points are copied before the node is made, so either failure leaves no half-built node
    // in the list.
    HGLOBAL h = CopyPoints(points, count);
    if (h == nullptr) return 64;
    if (SHORT rc = NewHPGLNode()) {
        G2FreeBlock(h);
        return rc;
    }
    DRAWOBJECT *n = s.lpTail;
    Bounds(points, count, n->rcBox, false);
    n->poly.hPoints = h;
    n->poly.nPoints = static_cast<SHORT>(count);
    n->poly.bFill = 0;
    n->bKind = DK_POLYLINE;
    return 0;
}

// Takes over the point block: the node keeps it, or it is freed here when no node can be made.
// Count must be at least 1, since the bounds start from the first point.
SHORT AddHPGLPolygon(WORD count, HGLOBAL points)
{
    if (SHORT rc = NewHPGLNode()) {
        G2FreeBlock(points);
        return rc;
    }
    DRAWOBJECT *n = hglState.lpTail;
    const G2POINT *p = static_cast<const G2POINT *>(G2LockBlock(points));
    Bounds(p, count, n->rcBox, false);
    G2UnlockBlock(points);
    n->poly.hPoints = points;
    n->poly.nPoints = static_cast<SHORT>(count);
    n->poly.bFill = FillByte();
    n->poly.crFill = hglState.crFill;
    // At width 0 this replaces the style that NewHPGLNode copied from the pen; EP writes the pen's
    // style back when it re-pens the node.
    if (n->nPenWidth == 0) n->bStyle = 5;
    n->bKind = DK_POLYGON;
    return 0;
}

SHORT RotateHPGLPoint(float cx, float cy, float px, float py, float angle, float *out)
{
    // Degrees to radians: 90 gives about 1.5708. A positive angle turns counter-clockwise with y
    // upwards, so (100, 0) about the origin goes to (0, 100).
    double rad = angle * (1.0 / 360) * 6.283185;
    double dx = px - cx, dy = py - cy;
    out[0] = static_cast<float>(std::cos(rad) * dx - std::sin(rad) * dy + cx);
    out[1] = static_cast<float>(std::sin(rad) * dx + std::cos(rad) * dy + cy);
    return 0;
}

// ---------------------------------------------------------------- plotting

SHORT PlotHPGLPoints(void)
{
    HPGLSTATE &s = hglState;
    // Even a pen-up move opens the buffer in polygon mode.
    if (InPolygonMode()) {
        if (SHORT rc = OpenBuffer()) return rc;
    }
    DWORD n = 0;
    bool anyPair = false;
    SHORT rc = 0;
    for (;;) {
        float x = Number();
        if (Empty()) break;
        float y = NextNumber();
        anyPair = true;
        HGLPOINTF p;
        // Each relative pair counts from the point before it, because s.current moves at the end
        // of every pass: scaled pairs (10, 0) and (0, 10) from (100, 100) reach (110, 100), then
        // (110, 110).
        if (s.fRelative) {
            p = ScaleRelative(x, y);
            p.x += s.current.x;
            p.y += s.current.y;
        } else {
            p = ScaleAbsolute(x, y);
        }
        // A pen-up move collects nothing; it sets where the next line starts and closes the open
        // point list, so the polygon gets a separate outline there.
        if (s.fPenUp) {
            s.start = p;
            s.lpPolyOpen = nullptr;
        } else {
            // The line begins where the pen stood before this command, so one pair already gives
            // two points.
            if (n == 0) collected[n++] = {S(s.start.x), S(s.start.y)};
            collected[n++] = {S(p.x), S(p.y)};
            // Testing after every point keeps the next store inside the array.
            if (n == static_cast<DWORD>(G2_MAXPOINTS)) {
                // A full node: the next one continues from its last point.
                if ((rc = EmitPolyline(collected, n)) != 0) return rc;
                collected[0] = collected[n - 1];
                n = 1;
            }
        }
        s.current = p;
        // Reading on after the last parameter would run into the next command.
        if (EndOfList()) break;
    }
    if (!s.fPenUp) {
        // Pen down without coordinates gives two equal points, a dot at the pen's position.
        if (!anyPair) {
            collected[0] = collected[1] = {S(s.start.x), S(s.start.y)};
            n = 2;
        }
        rc = EmitPolyline(collected, n);
    }
    // The next command's line starts here, also after pen-up moves.
    s.start = s.current;
    return rc;
}

// ---------------------------------------------------------------- arcs, circles, rectangles, wedges

SHORT HPGLCmdAR(void)
{
    HPGLSTATE &s = hglState;
    float dx = Number();
    if (Empty()) return 0;
    float dy = NextNumber(), angle = NextNumber();
    // Surplus parameters are skipped only while the list is still open; otherwise the skip would
    // reach into the next command.
    if (!EndOfList()) SkipHPGLCommand();
    // The centre is given as a distance from the current point, so it is scaled as a distance and
    // then added.
    HGLPOINTF d = ScaleRelative(dx, dy);
    return ArcAbout(HGLPOINTF{s.current.x + d.x, s.current.y + d.y}, angle);
}

// AA draws like AR, about an absolute centre scaled as an absolute point.
SHORT HPGLCmdAA(void)
{
    float x = Number();
    if (Empty()) return 0;
    float y = NextNumber(), angle = NextNumber();
    if (!EndOfList()) SkipHPGLCommand();
    return ArcAbout(ScaleAbsolute(x, y), angle);
}

SHORT HPGLCmdCI(void)
{
    HPGLSTATE &s = hglState;
    float r = Number();
    if (Empty()) return 0;
    // A second parameter is read past and not used.
    if (!EndOfList()) Number();
    float rx = r, ry = r;
    if (s.fScaling) {
        // Different axis scales make the circle an ellipse: radius 10 with scales 2 and 3 gives
        // half-axes of 20 and 30.
        rx = r * s.scale.x;
        ry = r * s.scale.y;
    }
    HGLPOINTF c = s.current;
    SHORT l = S(c.x - rx), t = S(c.y - ry), rr = S(rx + c.x), b = S(ry + c.y);
    // The circle is kept as its frame; EP draws it later, while FP fills only point lists.
    if (InPolygonMode()) {
        SHORT g[4] = {l, t, rr, b};
        return AddShapeRecord(2, g, 4);
    }
    return AddHPGLEllipse(l, t, rr, b);
}

SHORT HPGLCmdRA(void)
{
    float x, y;
    if (!ReadCorner(x, y)) return 0;
    // The command table marks relative commands that share this handler, so nCommand must still be
    // the index of the running command.
    if (HPGLCommands[hglParser.nCommand].wRelative) {
        x += hglState.current.x;
        y += hglState.current.y;
    }
    return Rectangle(AbsoluteCorner(x, y), false, true);
}

SHORT HPGLCmdRR(void)
{
    float x, y;
    if (!ReadCorner(x, y)) return 0;
    return Rectangle(RelativeCorner(x, y), false, true);
}

SHORT HPGLCmdEA(void)
{
    float x, y;
    if (!ReadCorner(x, y)) return 0;
    // EA draws its edge with pen style 0, while ER keeps the current line style; both leave the
    // inside unfilled.
    return Rectangle(AbsoluteCorner(x, y), true, false);
}

SHORT HPGLCmdER(void)
{
    float x, y;
    if (!ReadCorner(x, y)) return 0;
    return Rectangle(RelativeCorner(x, y), false, false);
}

// EW outlines its wedge; WG fills it with the current fill.
SHORT HPGLCmdEW(void)
{
    float r = Number();
    if (Empty()) return 0;
    return Wedge(r, false, false);
}

SHORT HPGLCmdWG(void)
{
    float r = Number();
    if (Empty()) return 0;
    // The radius is truncated before and after scaling: 10.7 at scale 1.5 becomes 10, then 15,
    // where EW would keep about 16.05.
    return Wedge(static_cast<float>(Trunc(r)), true, true);
}

// ---------------------------------------------------------------- polygon mode

void FreeHPGLPolygonBuffer(void)
{
    HPGLSTATE &s = hglState;
    for (HPGLPOLYREC *r = s.lpPolyHead; r != nullptr;) {
        // The link is read before its record is freed.
        HPGLPOLYREC *next = r->next;
        G2FreeBlock(r->points);
        OptiMemFree(r);
        r = next;
    }
    // With all three pointers null, OpenBuffer can start a new buffer; the polygon mode itself is
    // left alone.
    s.lpPolyHead = s.lpPolyTail = s.lpPolyOpen = nullptr;
}

SHORT HPGLCmdPM(void)
{
    HPGLSTATE &s = hglState;
    float v = Number();
    // PM without a parameter counts as PM 0.
    long n = Empty() ? 0 : Trunc(v);
    s.wPolygonMode = static_cast<WORD>(n);
    // Closing the open list is what makes PM 1 begin another outline within the same polygon.
    s.lpPolyOpen = nullptr;
    if (n == 0) {
        FreeHPGLPolygonBuffer();
        // The last FP's polygons belong to the old buffer; forgetting them makes EP outline the
        // new one.
        s.lpFillFirst = s.lpFillLast = nullptr;
        return OpenBuffer();
    }
    // PM 2 ends collecting but keeps the records, which EP and FP still need.
    if (n == 2) return 0;
    // PM 1 (or another mode) without a buffer opens one.
    return OpenBuffer();
}

SHORT EdgeHPGLPolygon(void)
{
    SHORT rc = 0;
    // The walk stops at the first error and leaves the buffer intact, so the polygon can be
    // outlined or filled again. The empty last record has kind 0 and draws nothing.
    for (HPGLPOLYREC *r = hglState.lpPolyHead; r != nullptr && rc == 0; r = r->next) {
        const SHORT *g = r->geom;
        if (r->kind == 1 && r->count > 0) {
            const G2POINT *p = static_cast<const G2POINT *>(G2LockBlock(r->points));
            rc = AddHPGLPolyline(r->count, p);
            G2UnlockBlock(r->points);
        } else if (r->kind == 2) {
            rc = AddHPGLEllipse(g[0], g[1], g[2], g[3]);
        } else if (r->kind == 3) {
            rc = AddHPGLArc(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
        }
    }
    return rc;
}

// EP re-pens the polygons the last FP made while they are the last nodes
// (and outlines the circles and arcs of the buffer); otherwise it outlines
// the whole buffer.
SHORT HPGLCmdEP(void)
{
    HPGLSTATE &s = hglState;
    // Re-pening is right only while nothing was drawn after the fill; a later node would otherwise
    // end up above the outline.
    if (s.lpFillLast != nullptr && s.lpTail == s.lpFillLast) {
        for (DRAWOBJECT *n = s.lpFillFirst; n != nullptr; n = n->lpNext) {
            n->bStyle = static_cast<BYTE>(s.wPenStyle);
            n->crColor = s.crPen;
            n->nPenWidth = n->nPenWidthY = static_cast<SHORT>(s.wPenWidth);
            if (n == s.lpFillLast) break;
        }
        SHORT rc = 0;
        // FP made no nodes for circles and arcs, so they are added here. They then become the
        // list's tail, and a further EP outlines the whole buffer instead.
        for (HPGLPOLYREC *r = s.lpPolyHead; r != nullptr && rc == 0; r = r->next) {
            const SHORT *g = r->geom;
            if (r->kind == 2) rc = AddHPGLEllipse(g[0], g[1], g[2], g[3]);
            else if (r->kind == 3) rc = AddHPGLArc(g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
        }
        return rc;
    }
    return EdgeHPGLPolygon();
}

// FP fills the buffer's point lists with the selected pen's colour; the
// buffer keeps them for a later EP.
SHORT HPGLCmdFP(void)
{
    HPGLSTATE &s = hglState;
    SkipHPGLCommand();
    // The colour stays set, so later filled rectangles and wedges use it too.
    s.crFill = s.crSelected;
    s.lpFillFirst = s.lpFillLast = nullptr;
    for (HPGLPOLYREC *r = s.lpPolyHead; r != nullptr; r = r->next) {
        if (r->kind != 1 || r->count == 0) continue;
        const G2POINT *p = static_cast<const G2POINT *>(G2LockBlock(r->points));
        // Each node owns its points, so it gets a copy and the buffer keeps the original.
        HGLOBAL h = CopyPoints(p, r->count);
        G2UnlockBlock(r->points);
        if (h == nullptr) return 64;
        if (SHORT rc = AddHPGLPolygon(r->count, h)) return rc;
        // The range grows with each finished polygon, so it names only complete nodes even when a
        // later one fails.
        if (s.lpFillFirst == nullptr) s.lpFillFirst = s.lpTail;
        s.lpFillLast = s.lpTail;
    }
    return 0;
}
