// picellip.cpp - ellipse and arc flattening of the first-generation writer.
//
// When an Ellipse, Arc, Clockwise_arc, Pie or Chord has to be drawn as
// points (rotated, or inside a path), one of these flatteners turns the node
// into a point block in its own units: an ellipse into a closed list built
// row by row, an arc into an open list walked quadrant by quadrant from its
// start point to its end point. All of them rest on PicGetEllipseOrdinate,
// the half-width of the ellipse at a given height. They share the result
// word of picflat.cpp.
//
// The frame is read with top as the smaller y and bottom as the larger; the
// distance between neighbouring rows is a tenth of the half height, at
// least 2.
#include <cmath>
#include <cstdint>

#include "gen1.h"

namespace {

// The ellipse of a node's frame.
struct ELLIPSEGEOM {
    PICRECTF frame;
    FLOAT a, b;    // half axes
    FLOAT cx, cy;  // centre
    SHORT step;    // rows apart
};

// Half axes and step of the frame; the centre is the caller's.
ELLIPSEGEOM EllipseGeometry(const PICRECTF &rc)
{
    ELLIPSEGEOM g;
    g.frame = rc;
    g.a = static_cast<FLOAT>((*GetFloatAbs(rc.right - rc.left) + 1) * 0.5);
    g.b = static_cast<FLOAT>((*GetFloatAbs(rc.bottom - rc.top) + 1) * 0.5);
    g.step = TruncShort(0.1f * g.b);
    if (g.step < 2) g.step = 2;
    g.cx = static_cast<FLOAT>(((rc.right + rc.left) + 1) * 0.5);
    g.cy = static_cast<FLOAT>(((rc.top + rc.bottom) + 1) * 0.5);
    return g;
}

// Horizontal offset from the centre of the ellipse at height y.
SHORT Ordinate(const ELLIPSEGEOM &g, FLOAT y)
{
    return PicGetEllipseOrdinate(TruncShort(y), TruncShort(g.a), TruncShort(g.b), TruncShort(g.cy));
}

// ---------------------------------------------------------------- arc walk
// The ellipse is cut into four quadrants at its extreme points (cx, top),
// (right, cy), (cx, bottom), (left, cy). A quadrant runs from one extreme
// point to the next in the walking order, moving y by the step in one sense,
// on one side of the centre. A start point on a quadrant's edge belongs to
// the quadrant that begins there; an end point on an edge to the quadrant
// that ends there.

enum CMP : BYTE { LT, LE, GT, GE };
enum EXTREME : BYTE { TOP, RIGHT, BOTTOM, LEFT };

struct QUADRANT {
    EXTREME end;       // the extreme point the quadrant runs to
    signed char dy;    // -1: y decreases, +1: y increases
    signed char side;  // +1: x = cx + offset, -1: x = cx - offset
    CMP sx, sy;        // start point S belongs when S.x sx cx and S.y sy cy
    CMP ex, ey;        // end point E belongs when E.x ex cx and E.y ey cy
    BYTE next;         // the next quadrant in the walking order (index)
};

// Counter-clockwise with y growing downwards: quadrants 1, 2, 3, 4.
constexpr QUADRANT kArcWalk[4] = {
    {RIGHT, -1, +1, GE, GT, GT, GE, 1},   // 1: (cx, bottom) -> (right, cy)
    {TOP, -1, +1, GT, LE, GE, LT, 2},     // 2: (right, cy) -> (cx, top)
    {LEFT, +1, -1, LE, LT, LT, LE, 3},    // 3: (cx, top) -> (left, cy)
    {BOTTOM, +1, -1, LT, GE, LE, GT, 0},  // 4: (left, cy) -> (cx, bottom)
};
// Clockwise: quadrants 1, 4, 3, 2.
constexpr QUADRANT kClockwiseWalk[4] = {
    {BOTTOM, +1, +1, GT, GE, GE, GT, 1},  // 1: (right, cy) -> (cx, bottom)
    {LEFT, -1, -1, LE, GT, LT, GE, 2},    // 4: (cx, bottom) -> (left, cy)
    {TOP, -1, -1, LT, LE, LE, LT, 3},     // 3: (left, cy) -> (cx, top)
    {RIGHT, +1, +1, GE, LT, GT, LE, 0},   // 2: (cx, top) -> (right, cy)
};

bool Holds(FLOAT v, CMP op, FLOAT c)
{
    switch (op) {
    case LT: return v < c;
    case LE: return v <= c;
    case GT: return v > c;
    default: return v >= c;
    }
}

bool StartIn(const QUADRANT &q, const PICPOINTF &p, const ELLIPSEGEOM &g)
{
    return Holds(p.x, q.sx, g.cx) && Holds(p.y, q.sy, g.cy);
}

bool EndIn(const QUADRANT &q, const PICPOINTF &p, const ELLIPSEGEOM &g)
{
    return Holds(p.x, q.ex, g.cx) && Holds(p.y, q.ey, g.cy);
}

PICPOINTF ExtremePoint(EXTREME e, const ELLIPSEGEOM &g)
{
    switch (e) {
    case TOP: return {g.cx, g.frame.top};
    case RIGHT: return {g.frame.right, g.cy};
    case BOTTOM: return {g.cx, g.frame.bottom};
    default: return {g.frame.left, g.cy};
    }
}

// Walks the arc of the node from its start point to its end point through
// the quadrants of `walk`: counts the points, fills a block with them and
// makes the node a Polygon (open). 350 when the start or the end point is
// the centre (it lies in no quadrant, so the walk could not begin or would
// never end), 420 when the points outrun the count; the node is then left
// as it was.
SHORT WalkArc(PICOBJECT *node, const ELLIPSEGEOM &g, const QUADRANT *walk)
{
    const PICPOINTF S = node->arc.ptStart;
    const PICPOINTF E = node->arc.ptEnd;
    int start = -1;
    bool endFound = false;
    for (int q = 0; q < 4; q++) {
        if (StartIn(walk[q], S, g)) start = q;
        if (EndIn(walk[q], E, g)) endFound = true;
    }
    if (start < 0 || !endFound) return nFlattenResult = 350;

    // Count pass.
    double count = 1;
    FLOAT y = S.y;
    for (int q = start;; q = walk[q].next) {
        if (EndIn(walk[q], E, g)) {
            count = static_cast<double>(TruncLong(*GetFloatAbs(E.y - y) / g.step + 1.0 + count));
            break;
        }
        FLOAT Y = ExtremePoint(walk[q].end, g).y;
        count = static_cast<double>(TruncLong(*GetFloatAbs(Y - y) / g.step + 1.0 + count));
        y = Y;
    }
    if (count > PIC_MAXPOINTS) return nFlattenResult = 64;
    const SHORT nCount = static_cast<SHORT>(count);

    HGLOBAL h;
    PICPOINTF *p = PicNewCurvePoints(nCount, &h);
    if (p == nullptr) return nFlattenResult = 64;

    // Point pass.
    int i = 0;
    p[0] = S;
    for (int q = start;; q = walk[q].next) {
        const QUADRANT &Q = walk[q];
        const bool last = EndIn(Q, E, g);
        const PICPOINTF target = last ? E : ExtremePoint(Q.end, g);
        const FLOAT dy = static_cast<FLOAT>(Q.dy * g.step);
        i++;
        y = p[i - 1].y + dy;
        while (Q.dy < 0 ? y > target.y : y < target.y) {
            if (i >= nCount) break;
            p[i].x = g.cx + Q.side * Ordinate(g, y);
            p[i].y = y;
            i++;
            y = p[i - 1].y + dy;
        }
        if (i >= nCount) {
            GlobalUnlock(h);
            GlobalFree(h);
            return nFlattenResult = 420;
        }
        p[i] = target;
        if (last) break;
    }

    node->kind = PIC_POLYLINE;
    node->poly.hPoints = h;
    node->poly.nPoints = static_cast<SHORT>(i + 1);
    GlobalUnlock(h);
    return nFlattenResult;
}

}  // namespace

// The offset along the other axis of the ellipse with half axes p (the other
// axis) and q (this axis) centred at m, at the position v.
SHORT PicGetEllipseOrdinate(SHORT v, SHORT p, SHORT q, SHORT m)
{
    SHORT d = static_cast<SHORT>(v - m);
    double t = static_cast<double>(d) * d / (static_cast<double>(q) * q);
    double u = (1 - t) * p * p;
    if (u == 0) return 0;
    if (u > 0) return TruncShort(std::sqrt(u));
    if (u < 0) return static_cast<SHORT>(-TruncShort(std::sqrt(-u)));
    return 0;  // NaN: a degenerate ellipse
}

// A closed list of 2n + 1 points: from the top centre down the right-hand
// side to the bottom centre, back up the left-hand side, and the top centre
// again.
SHORT PicFlattenEllipse(PICOBJECT *node)
{
    nFlattenResult = 0;
    const ELLIPSEGEOM g = EllipseGeometry(node->box.rcFrame);
    long n = TruncLong((2.0 * g.b + g.step - 1) / g.step);
    if (2 * n + 1 > PIC_MAXPOINTS) return nFlattenResult = 64;
    const SHORT total = static_cast<SHORT>(2 * n + 1);

    HGLOBAL h;
    PICPOINTF *p = PicNewCurvePoints(total, &h);
    if (p == nullptr) return nFlattenResult = 64;
    const FLOAT top = g.frame.top;
    p[0] = {g.cx, top};
    p[2 * n] = {g.cx, top};
    for (long i = 1; i <= n - 1; i++) {
        FLOAT y = top + static_cast<SHORT>(i * g.step);  // the row offset is 16-bit
        SHORT off = Ordinate(g, y);
        p[i] = {g.cx + off, y};
        p[2 * n - i] = {g.cx - off, y};
    }
    p[n] = {g.cx, g.frame.bottom};

    node->kind = PIC_POLYGON;
    node->poly.hPoints = h;
    node->poly.nPoints = total;
    GlobalUnlock(h);
    return nFlattenResult;
}

// Counter-clockwise with y growing downwards (quadrants 1, 2, 3, 4). The
// centre is taken on whole numbers: (trunc(right) + trunc(left) + 1) / 2.
SHORT PicFlattenArc(PICOBJECT *node)
{
    nFlattenResult = 0;
    ELLIPSEGEOM g = EllipseGeometry(node->arc.rcFrame);
    const PICRECTF &rc = g.frame;
    g.cx = static_cast<FLOAT>((static_cast<int64_t>(TruncLong(rc.right)) + TruncLong(rc.left) + 1) / 2);
    g.cy = static_cast<FLOAT>((static_cast<int64_t>(TruncLong(rc.bottom)) + TruncLong(rc.top) + 1) / 2);
    return WalkArc(node, g, kArcWalk);
}

// Clockwise with y growing downwards (quadrants 1, 4, 3, 2).
SHORT PicFlattenClockwiseArc(PICOBJECT *node)
{
    nFlattenResult = 0;
    const ELLIPSEGEOM g = EllipseGeometry(node->arc.rcFrame);
    return WalkArc(node, g, kClockwiseWalk);
}
