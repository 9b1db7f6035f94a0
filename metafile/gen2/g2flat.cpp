// Flattening: ellipses, arcs walked quadrant by quadrant in either
// direction, cubic Bezier curves and three-point parabolas become point
// blocks that the polygon and polyline renderers draw.
#include <cmath>
#include <cstdlib>

#include "gen2.h"

namespace {

// Turns curves into point blocks owned by the node, so that the polygon and polyline renderers can
// draw them. Geometry first reduces a frame to ordered edges, centre, radii and a vertical step.
// Ellipses and arcs move down or up by that step and ask GetEllipseOrdinate for the half width at
// each y, while Bezier curves and parabolas choose a point count from their extent. Each flattener
// works out its number of points, gets a block from NewPoints, fills it and hands it over with
// TakePoints. The Render functions then pick the closed or open renderer from the node's kind.
struct FrameGeometry {
    SHORT left, top, right, bottom;
    SHORT cx, cy, rx, ry, s;
};

// The flatteners take the frame's smaller y as its top and its smaller x
// as its left, whichever way round the node holds them.
FrameGeometry Geometry(const G2RECT &r)
{
    FrameGeometry g;
    g.left = r.left < r.right ? r.left : r.right;
    g.right = r.left < r.right ? r.right : r.left;
    g.top = r.top < r.bottom ? r.top : r.bottom;
    g.bottom = r.top < r.bottom ? r.bottom : r.top;
    // Halves are rounded up for positive sums: edges 0 and 99 give a centre of 50 and, below, a
    // radius of 50. The sums are made in long because two SHORT edges can exceed a SHORT.
    g.cx = static_cast<SHORT>((static_cast<long>(g.left) + g.right + 1) / 2);
    g.cy = static_cast<SHORT>((static_cast<long>(g.top) + g.bottom + 1) / 2);
    g.rx = static_cast<SHORT>((std::labs(static_cast<long>(g.right) - g.left) + 1) / 2);
    g.ry = static_cast<SHORT>((std::labs(static_cast<long>(g.bottom) - g.top) + 1) / 2);
    // About a twentieth of the height, so height 99 steps by 5. The minimum of 2 keeps small
    // frames moving, since a step of 0 would never end the arc walk.
    long s = (std::labs(static_cast<long>(g.bottom) - g.top) + 1) / 20;
    g.s = static_cast<SHORT>(s < 2 ? 2 : s);
    return g;
}

// A new block of n points for the node, locked; null when n is out of
// range (*rc the full-buffer code) or there is no memory (*rc 64).
G2POINT *NewPoints(long n, HGLOBAL *h, SHORT *rc)
{
    *h = nullptr;
    if (n <= 0 || n > G2_MAXPOINTS) {
        *rc = G2_FULLBUFFER;
        return nullptr;
    }
    *h = G2AllocBlock(static_cast<DWORD>(n) * sizeof(G2POINT));
    // Locking a null handle gives null, so this one test covers a failed allocation and a failed
    // lock; freeing null does nothing.
    G2POINT *p = static_cast<G2POINT *>(G2LockBlock(*h));
    if (p == nullptr) {
        G2FreeBlock(*h);
        *h = nullptr;
        *rc = 64;
    }
    return p;
}

// Gives the block to the node, which owns it from here on. An older poly.hPoints is overwritten,
// not freed, so a caller that has one must release it first, as FlattenBezier does.
void TakePoints(DRAWOBJECT *node, BYTE kind, HGLOBAL h, long n)
{
    G2UnlockBlock(h);
    node->bKind = kind;
    node->poly.hPoints = h;
    node->poly.nPoints = static_cast<SHORT>(n);
}

// ---------------------------------------------------------------- arc walks

enum Axis { RIGHT_CY, CX_TOP, LEFT_CY, CX_BOTTOM };

// One row tells the walk how to cross a quadrant, where the crossing ends and which row follows.
struct Quadrant {
    bool right;  // the side whose x the ellipse gives
    int dir;     // +1: y increases
    Axis axis;   // the point that ends the quadrant
    int next;
};

// Indexes 0-3 are Q1-Q4.
constexpr Quadrant kCounter[4] = {
    {true, -1, RIGHT_CY, 1}, {true, -1, CX_TOP, 2}, {false, 1, LEFT_CY, 3}, {false, 1, CX_BOTTOM, 0}};
// From the bottom right quadrant (0) y grows to the bottom point, then rows 3, 2 and 1 lead over
// the left and the top to the right side.
constexpr Quadrant kClockwise[4] = {
    {true, 1, CX_BOTTOM, 3}, {true, 1, RIGHT_CY, 0}, {false, -1, CX_TOP, 1}, {false, -1, LEFT_CY, 2}};

// A point on an axis counts to the quadrant the walk is about to enter, whereas EndIn counts it to
// the one being left. With start and end both at the right-hand axis point, the counterclockwise
// walk starts in 1 and ends in 0, a full turn.
int StartQuadrant(bool cw, SHORT x, SHORT y, SHORT cx, SHORT cy)
{
    if (!cw) {
        if (x < cx && y >= cy) return 3;
        if (x <= cx && y < cy) return 2;
        if (x > cx && y <= cy) return 1;
        if (x >= cx && y > cy) return 0;
    } else {
        if (x <= cx && y > cy) return 3;
        if (x < cx && y <= cy) return 2;
        if (x >= cx && y < cy) return 1;
        if (x > cx && y >= cy) return 0;
    }
    // Only the centre itself matches none of the tests.
    return -1;
}

bool EndIn(bool cw, int q, SHORT x, SHORT y, SHORT cx, SHORT cy)
{
    if (!cw) {
        switch (q) {
        case 0: return x > cx && y >= cy;
        case 1: return x >= cx && y < cy;
        case 2: return x < cx && y <= cy;
        default: return x <= cx && y > cy;
        }
    }
    switch (q) {
    case 0: return x >= cx && y > cy;
    case 1: return x > cx && y <= cy;
    case 2: return x <= cx && y < cy;
    default: return x < cx && y >= cy;
    }
}

G2POINT AxisPoint(const FrameGeometry &g, Axis a)
{
    switch (a) {
    case RIGHT_CY: return {g.right, g.cy};
    case CX_TOP: return {g.cx, g.top};
    case LEFT_CY: return {g.left, g.cy};
    default: return {g.cx, g.bottom};
    }
}

// Walks the arc, writing the points to out when it is not null; answers
// the number of points, or -1 when the start or the end is the centre.
long WalkArc(const DRAWARC &a, bool cw, G2POINT *out, long cap)
{
    FrameGeometry g = Geometry(a.rcFrame);
    const Quadrant *table = cw ? kClockwise : kCounter;
    int q = StartQuadrant(cw, a.ptStart.x, a.ptStart.y, g.cx, g.cy);
    if (q < 0 || (a.ptEnd.x == g.cx && a.ptEnd.y == g.cy)) return -1;
    long n = 0;
    auto emit = [&](SHORT x, SHORT y) {
        // Counting goes on without a buffer, so the same walk serves to measure and then to fill.
        if (out != nullptr && n < cap) out[n] = {x, y};
        n++;
    };
    emit(a.ptStart.x, a.ptStart.y);
    long y = a.ptStart.y;
    // Each point but the centre ends in exactly one quadrant, so four steps are enough to reach
    // it; the limit only bounds the loop.
    for (int step = 0; step < 5; step++) {
        const Quadrant &Q = table[q];
        bool last = EndIn(cw, q, a.ptEnd.x, a.ptEnd.y, g.cx, g.cy);
        G2POINT target = last ? a.ptEnd : AxisPoint(g, Q.axis);
        for (;;) {
            long ny = y + Q.dir * g.s;
            // Stops before the target is reached or passed, because the target is emitted
            // separately below. From y 50 to 0 with step 5 the loop gives 45 down to 5, nine
            // points, and then the target.
            if (Q.dir > 0 ? ny >= target.y : ny <= target.y) break;
            if (n > G2_MAXPOINTS) return n;  // too long: the caller refuses it
            SHORT w = GetEllipseOrdinate(static_cast<SHORT>(ny), g.rx, g.ry, g.cy);
            emit(static_cast<SHORT>(Q.right ? g.cx + w : g.cx - w), static_cast<SHORT>(ny));
            y = ny;
        }
        // The end is emitted as the node gives it, like the start, even when it does not lie on
        // the ellipse.
        emit(target.x, target.y);
        y = target.y;
        if (last) break;
        q = Q.next;
    }
    return n;
}

SHORT FlattenArcWay(DRAWOBJECT *node, bool cw)
{
    DRAWARC a = node->arc;
    // The first pass only counts, the second fills a block of exactly that size. Both read the
    // same copy of the arc, so they agree.
    long n = WalkArc(a, cw, nullptr, 0);
    if (n < 0) return 350;
    SHORT rc = 0;
    HGLOBAL h;
    G2POINT *p = NewPoints(n, &h, &rc);
    if (p == nullptr) return rc;
    WalkArc(a, cw, p, n);
    TakePoints(node, DK_POLYLINE, h, n);
    return 0;
}

}  // namespace

// Half the width of the ellipse at height y, from rx * sqrt(1 - d²/ry²). With both radii 50 and cy
// 50, y 20 gives d = -30, v = 1600 and a width of 40. Beyond the top or bottom v is negative, and
// the root of its amount is returned with a minus sign.
SHORT GetEllipseOrdinate(SHORT y, SHORT rx, SHORT ry, SHORT cy)
{
    if (ry == 0) return 0;
    double d = static_cast<double>(y) - cy;
    double v = rx * (1.0 - d * d / (static_cast<double>(ry) * ry)) * rx;
    if (v == 0) return 0;
    return v > 0 ? G2Short(std::sqrt(v)) : static_cast<SHORT>(-G2Short(std::sqrt(-v)));
}

SHORT FlattenEllipse(DRAWOBJECT *node)
{
    FrameGeometry g = Geometry(node->frame.rcFrame);
    // Twice the radius divided by the step, rounded up. Radius 50 and step 5 give 20 rows, so 41
    // points: top, 19 on the right, bottom, 19 on the left and the top again.
    long count = (g.s + 2L * g.ry - 1) / g.s;
    SHORT rc = 0;
    HGLOBAL h;
    G2POINT *p = NewPoints(2 * count + 1, &h, &rc);
    if (p == nullptr) return rc;
    p[0] = {g.cx, g.top};
    for (long i = 1; i < count; i++) {
        SHORT y = static_cast<SHORT>(g.top + g.s * i);
        SHORT w = GetEllipseOrdinate(y, g.rx, g.ry, g.cy);
        p[i] = {static_cast<SHORT>(g.cx + w), y};
        // Filled from the far end, so the left side runs upwards and the outline goes round once.
        p[2 * count - i] = {static_cast<SHORT>(g.cx - w), y};
    }
    p[2 * count] = {g.cx, g.top};
    p[count] = {g.cx, g.bottom};
    TakePoints(node, DK_POLYGON, h, 2 * count + 1);
    return 0;
}

SHORT FlattenArc(DRAWOBJECT *node) { return FlattenArcWay(node, false); }
SHORT FlattenClockwiseArc(DRAWOBJECT *node) { return FlattenArcWay(node, true); }

// ---------------------------------------------------------------- Bezier curves

void GetBezierPoints(const G2POINT *ctrl, G2POINT *out, SHORT m, SHORT n)
{
    double b[8] = {};
    // The coefficient table holds eight entries, and fewer than two output points would divide by
    // zero below. Outside these limits nothing is written.
    if (m < 2 || m > 8 || n < 2) return;
    b[0] = 1;
    // Builds the binomial coefficients from one another: four control points give 1, 3, 3, 1.
    for (int i = 1; i <= m - 2; i++) b[i] = b[i - 1] * (m - i) / i;
    b[m - 1] = 1;
    for (int i = 0; i < n; i++) {
        double t = i * (1.0 / (n - 1));
        double x, y, h;
        // Nested multiplication with the larger of t and 1 - t factored out. The ratio r therefore
        // stays at or below 1, and neither end of the curve divides by zero.
        if (t > 0.5) {
            h = std::pow(t, m - 1);
            double r = (1 - t) / t;
            x = ctrl[0].x;
            y = ctrl[0].y;
            for (int j = 1; j < m; j++) {
                x = b[j] * ctrl[j].x + r * x;
                y = b[j] * ctrl[j].y + r * y;
            }
        } else {
            h = std::pow(1 - t, m - 1);
            double r = t / (1 - t);
            x = ctrl[m - 1].x;
            y = ctrl[m - 1].y;
            for (int j = m - 2; j >= 0; j--) {
                x = b[j] * ctrl[j].x + r * x;
                y = b[j] * ctrl[j].y + r * y;
            }
        }
        out[i] = {G2Short(x * h), G2Short(y * h)};
    }
}

namespace {

// Number of points for one segment, both ends included. Control legs adding up to 150 across and
// 90 down give 90 / 10 = 9, and the result is held between 4 and 20.
int SegmentSteps(const G2POINT *c)
{
    long dx = 0, dy = 0;
    for (int i = 0; i < 3; i++) {
        dx += std::labs(static_cast<long>(c[i + 1].x) - c[i].x);
        dy += std::labs(static_cast<long>(c[i + 1].y) - c[i].y);
    }
    long steps = (dx < dy ? dx : dy) / 10;
    return static_cast<int>(steps < 4 ? 4 : steps > 20 ? 20 : steps);
}

}  // namespace

// Whole segments (four control points, neighbours sharing their ends) are
// flattened; control points after the last whole segment are drawn straight.
SHORT FlattenBezier(DRAWOBJECT *node)
{
    SHORT n = node->poly.nPoints;
    HGLOBAL hc = node->poly.hPoints;
    if (hc == nullptr || n <= 0) return 0;
    if (G2BlockSize(hc) < static_cast<DWORD>(n) * sizeof(G2POINT)) return 64;
    const G2POINT *c = static_cast<const G2POINT *>(G2LockBlock(hc));
    if (c == nullptr) return 64;
    // Neighbouring segments share a point, so each adds one less than its steps. Eight control
    // points with two segments of 4 steps and one left over need 1 + 3 + 3 + 1 = 8 points.
    long total = 1;
    int start = 0;
    for (; start + 3 < n; start += 3) total += SegmentSteps(c + start) - 1;
    total += n - 1 - start;
    SHORT rc = 0;
    HGLOBAL h;
    G2POINT *p = NewPoints(total, &h, &rc);
    if (p == nullptr) {
        G2UnlockBlock(hc);
        return rc;
    }
    long at = 0;
    p[0] = c[0];
    for (start = 0; start + 3 < n; start += 3) {
        int steps = SegmentSteps(c + start);
        // Writes from p[at], the last point so far, and so puts the shared end there again.
        GetBezierPoints(c + start, p + at, 4, static_cast<SHORT>(steps));
        at += steps - 1;
    }
    for (int i = start + 1; i < n; i++) p[++at] = c[i];
    G2UnlockBlock(hc);
    // The control points are freed only after the last read and before TakePoints replaces their
    // handle. When NewPoints fails above, they stay with the node.
    G2FreeBlock(hc);
    TakePoints(node, node->bKind, h, total);
    return 0;
}

SHORT RenderBezier(DRAWOBJECT *node)
{
    BYTE kind = node->bKind;
    if (SHORT rc = FlattenBezier(node)) return rc;
    node->bKind = kind == DK_CLOSED_BEZIER ? DK_POLYGON : DK_POLYLINE;
    return kind == DK_CLOSED_BEZIER ? RenderPolygon(node) : RenderPolyline(node);
}

SHORT RenderSpline(DRAWOBJECT *node)
{
    return node->bKind == DK_CLOSED_SPLINE ? RenderPolygon(node) : RenderPolyline(node);
}

// ---------------------------------------------------------------- parabolas

void GetParabolaPoints(const G2POINT *P, G2POINT *out, SHORT mode, SHORT n)
{
    // Modes 0 and 2 space the points evenly in y, modes 1 and 3 in x. In modes 0 and 1 the vertex
    // is the middle point, in 2 and 3 the last one, and the middle point is then not used.
    int N = n - 1;
    if (N < 1) return;
    out[0] = P[0];
    out[N] = P[2];
    float x0 = P[0].x, y0 = P[0].y, x1 = P[1].x, y1 = P[1].y, x2 = P[2].x, y2 = P[2].y;
    for (int i = 1; i < N; i++) {
        double x = 0, y = 0;
        switch (mode) {
        case 0: {
            y = G2Short(y0 + static_cast<float>(i * (y2 - y0) / N));
            // One constant for each side of the vertex, so that both halves meet their end points.
            // For (0,0), (40,20), (0,40) k0 is 400 / -40 / 2 = -5, and y = 10 gives x = 40 + 100 /
            // -10 = 30.
            float k0 = (y0 - y1) * (y0 - y1) / (x0 - x1) / 2, k2 = (y2 - y1) * (y2 - y1) / (x2 - x1) / 2;
            float k = ((y - y1) * (y0 - y1) >= 0) ? k0 : k2;
            x = G2Short(x1 + G2Short((y - y1) * (y - y1) / (2 * k)));
            break;
        }
        case 1: {
            x = G2Short(x0 + static_cast<float>(i * (x2 - x0) / N));
            float k0 = (x0 - x1) * (x0 - x1) / (y0 - y1) / 2, k2 = (x2 - x1) * (x2 - x1) / (y2 - y1) / 2;
            float k = ((x - x1) * (x0 - x1) >= 0) ? k0 : k2;
            y = G2Short(y1 + G2Short((x - x1) * (x - x1) / (2 * k)));
            break;
        }
        case 2: {
            y = G2Short(y0 + static_cast<float>(i * (y2 - y0) / N));
            float k = (y0 - y2) * (y0 - y2) / (x0 - x2) / 2;
            x = G2Short(x2 + G2Short((y - y2) * (y - y2) / (2 * k)));
            break;
        }
        default: {
            x = G2Short(x0 + static_cast<float>(i * (x2 - x0) / N));
            float k = (x0 - x2) * (x0 - x2) / (y0 - y2) / 2;
            y = G2Short(y2 + G2Short((x - x2) * (x - x2) / (2 * k)));
            break;
        }
        }
        out[i] = {static_cast<SHORT>(x), static_cast<SHORT>(y)};
    }
}

SHORT FlattenParabola(DRAWOBJECT *node)
{
    G2POINT P[3] = {node->parab.pt[0], node->parab.pt[1], node->parab.pt[2]};
    long x0 = P[0].x, y0 = P[0].y, x1 = P[1].x, y1 = P[1].y, x2 = P[2].x, y2 = P[2].y;
    int mode = -1;
    // A steeper first leg means the curve flattens towards its end, which is mode 3, otherwise
    // mode 2. The strict flag only decides equal slopes.
    auto slopes = [&](double a, double b, bool strict) { return strict ? (a > b ? 3 : 2) : (a >= b ? 3 : 2); };
    if (x1 >= x0 && y1 >= y0 && x2 >= x1 && y2 >= y1) {
        mode = 3;
        if (x0 != x1 && x1 != x2) mode = slopes(double(y1 - y0) / double(x1 - x0), double(y2 - y1) / double(x2 - x1), false);
    }
    if (x0 >= x1 && y1 >= y0 && x1 >= x2 && y2 >= y1) {
        mode = 3;
        if (x0 != x1 && x1 != x2) mode = slopes(double(y1 - y0) / double(x0 - x1), double(y2 - y1) / double(x1 - x2), false);
    }
    if (x1 >= x0 && y0 >= y1 && x2 >= x1 && y1 >= y2) {
        mode = 3;
        if (x0 != x1 && x1 != x2) mode = slopes(double(y0 - y1) / double(x1 - x0), double(y1 - y2) / double(x2 - x1), true);
    }
    if (x0 >= x1 && y0 >= y1 && x1 >= x2 && y1 >= y2) {
        mode = 3;
        if (x0 != x1 && x1 != x2) mode = slopes(double(y0 - y1) / double(x0 - x1), double(y1 - y2) / double(x1 - x2), true);
    }
    // A middle point that is the extreme in x while y keeps one direction is a vertex, and this
    // replaces the choice made above. The next line does the same with x and y exchanged.
    if (((x0 < x1 && x2 < x1) || (x1 < x0 && x1 < x2)) && ((y0 < y1 && y1 < y2) || (y2 < y1 && y1 < y0))) mode = 0;
    if (((y1 < y0 && y1 < y2) || (y0 < y1 && y2 < y1)) && ((x0 < x1 && x1 < x2) || (x2 < x1 && x1 < x0))) mode = 1;
    long m = 0;
    switch (mode) {
    case 0: m = std::labs(y2 - y1) + std::labs(y1 - y0); break;
    case 1: m = std::labs(x2 - x1) + std::labs(x1 - x0); break;
    case 2:
        // Mode 2 divides by x0 - x2 and by a constant built from y0 - y2. Where no curve can be
        // formed, the node falls back to its three points joined straight.
        if (x0 == x2 || (y0 == y1 && y1 == y2)) mode = -1;
        m = std::labs(y2 - y0);
        break;
    case 3:
        if (y0 == y2 || (x0 == x1 && x1 == x2)) mode = -1;
        m = std::labs(x2 - x0);
        break;
    default: break;
    }
    long n = 3;
    if (mode >= 0) {
        // The example for mode 0 above has an extent of 40, which gives 4 intervals and 5 points.
        n = m / 10;
        n = (n < 4 ? 4 : n > 20 ? 20 : n) + 1;
    }
    SHORT rc = 0;
    HGLOBAL h;
    G2POINT *p = NewPoints(n, &h, &rc);
    if (p == nullptr) return rc;
    if (mode < 0) {
        p[0] = P[0];
        p[1] = P[1];
        p[2] = P[2];
    } else {
        GetParabolaPoints(P, p, static_cast<SHORT>(mode), static_cast<SHORT>(n));
    }
    TakePoints(node, node->bKind == DK_CLOSED_PARABOLA ? DK_POLYGON : DK_POLYLINE, h, n);
    return 0;
}

SHORT RenderParabola(DRAWOBJECT *node)
{
    if (SHORT rc = FlattenParabola(node)) return rc;
    // The kind read here is the one TakePoints has just set, not the parabola kind the node came
    // with.
    return node->bKind == DK_POLYGON ? RenderPolygon(node) : RenderPolyline(node);
}
