// picflat.cpp - curve flattening of the first-generation writer.
//
// The writer draws every curve as a polyline or polygon. The flatteners here
// replace a node's control data by a block of FLOAT points in the node's own
// units (before the coordinate transforms):
//   - Bezier curves (Open_bezier, Closed_bezier): cubic segments sharing their
//     end points;
//   - fillets: a chain of quadratic curves tangent to a control polygon at
//     the midpoints of its inner edges (called by the GOCA front ends);
//   - three-point parabolas (Closed_parabola, Open_parabola).
// The ellipse and arc flatteners (picellip.cpp) share the module's result
// word nFlattenResult and GetFloatAbs.
//
// Point counts are derived from the control polygon; a node's point count is
// a SHORT, so a result that would not fit it fails like a failed allocation.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gen1.h"
#include "qvxport.h"

SHORT nFlattenResult = 0;

namespace {

FLOAT fFloatAbs;  // GetFloatAbs answers the address of this value

// Points of one segment: the control polygon's summed x steps and summed y
// steps (each step truncated to a whole number first), the smaller sum
// divided by `divisor`, kept within lo..hi.
SHORT SegmentPoints(const PICPOINTF *p, int legs, int divisor, int lo, int hi)
{
    long lx = 0;
    long ly = 0;
    for (int k = 1; k <= legs; k++) {
        lx += std::labs(static_cast<long>(TruncShort(static_cast<FLOAT>(p[k].x - p[k - 1].x))));
        ly += std::labs(static_cast<long>(TruncShort(static_cast<FLOAT>(p[k].y - p[k - 1].y))));
    }
    long n = (lx < ly ? lx : ly) / divisor;
    if (n < lo) n = lo;
    if (n > hi) n = hi;
    return static_cast<SHORT>(n);
}

// Replaces the node's point block by the curve through its segments of
// `order` + 1 control points (order 3: cubic Bezier, order 2: quadratic),
// consecutive segments sharing an end point. Points after the last whole
// segment are kept as they are and so continue the curve as straight lines.
SHORT FlattenSegments(PICOBJECT *node, int order, int divisor, int lo, int hi)
{
    SHORT cnt = node->poly.nPoints;
    if (cnt <= 0) return nFlattenResult;  // nothing to flatten; nothing is drawn
    HGLOBAL hControl = node->poly.hPoints;
    PICPOINTF *P = PicLockPoints(hControl, cnt);
    if (P == nullptr) return nFlattenResult = 64;

    int nSegments = (cnt - 1) / order;
    int last = nSegments * order;  // index of the last whole segment's end point
    long total = 1 + (cnt - 1 - last);
    for (int s = 0; s < last; s += order) total += SegmentPoints(P + s, order, divisor, lo, hi) - 1;

    HGLOBAL hCurve;
    PICPOINTF *out = PicNewCurvePoints(total, &hCurve);
    if (out == nullptr) {
        GlobalUnlock(hControl);
        return nFlattenResult = 64;
    }
    node->poly.hPoints = hCurve;
    node->poly.nPoints = static_cast<SHORT>(total);

    PICPOINTF *o = out;
    if (nSegments == 0) o[0] = P[0];
    for (int s = 0; s < last; s += order) {
        SHORT n = SegmentPoints(P + s, order, divisor, lo, hi);
        PicGetBezierPoints(P + s, o, static_cast<SHORT>(order + 1), n);
        o += n - 1;  // the next segment starts on this one's last point
    }
    for (int k = last + 1; k < cnt; k++) *++o = P[k];

    GlobalUnlock(hCurve);
    GlobalUnlock(hControl);
    GlobalFree(hControl);
    return nFlattenResult;
}

}  // namespace

FLOAT *GetFloatAbs(FLOAT v)
{
    fFloatAbs = 0.0f > v ? -v : v;
    return &fFloatAbs;
}

PICPOINTF *PicNewCurvePoints(long n, HGLOBAL *lph)
{
    HGLOBAL h = n > 0 && n <= PIC_MAXPOINTS ? PicNewPoints(static_cast<SHORT>(n)) : nullptr;
    PICPOINTF *p = h != nullptr ? PicLockPoints(h, static_cast<SHORT>(n)) : nullptr;
    if (p == nullptr && h != nullptr) {
        GlobalFree(h);
        h = nullptr;
    }
    *lph = h;
    return p;
}

// Bezier control points P[0..cnt-1], segments P[s..s+3] for s = 0, 3, 6, ...;
// 4 to 20 points a segment, a tenth of the shorter summed leg length.
SHORT PicFlattenBezier(PICOBJECT *node)
{
    nFlattenResult = 0;
    return FlattenSegments(node, 3, 10, 4, 20);
}

// Quadratic segments P[s..s+2] for s = 0, 2, 4, ...; 3 to 20 points a
// segment, half the shorter summed leg length.
SHORT PicFlattenQuadratics(PICOBJECT *node)
{
    nFlattenResult = 0;
    return FlattenSegments(node, 2, 2, 3, 20);
}

// The control polygon Q[0..d-1] becomes the quadratic chain Q[0], Q[1],
// M(Q[1], Q[2]), Q[2], ..., M(Q[d-3], Q[d-2]), Q[d-2], Q[d-1] (M the midpoint),
// which is then flattened. A polygon of fewer than three points has no curve
// and is kept as it is.
SHORT PicFlattenFillet(PICOBJECT *node)
{
    nFlattenResult = 0;
    SHORT d = node->poly.nPoints;
    if (d < 3) return nFlattenResult;
    HGLOBAL hControl = node->poly.hPoints;
    PICPOINTF *Q = PicLockPoints(hControl, d);
    if (Q == nullptr) return nFlattenResult = 64;

    long total = 2L * d - 3;
    HGLOBAL hChain;
    PICPOINTF *out = PicNewCurvePoints(total, &hChain);
    if (out == nullptr) {
        GlobalUnlock(hControl);
        return nFlattenResult = 64;
    }
    long j = 0;
    out[j++] = Q[0];
    out[j++] = Q[1];
    for (int i = 2; i <= d - 2; i++) {
        out[j].x = static_cast<FLOAT>((Q[i - 1].x + Q[i].x) * 0.5);
        out[j].y = static_cast<FLOAT>((Q[i - 1].y + Q[i].y) * 0.5);
        j++;
        out[j++] = Q[i];
    }
    out[j] = Q[d - 1];

    node->poly.hPoints = hChain;
    node->poly.nPoints = static_cast<SHORT>(total);
    GlobalUnlock(hChain);
    GlobalUnlock(hControl);
    GlobalFree(hControl);
    return PicFlattenQuadratics(node);
}

// n points of the Bezier curve of degree m - 1 given by m control points, in
// its Bernstein form: the sum of B[k] P[k] t^k (1 - t)^(m-1-k). The sum runs
// as a Horner scheme in u = t / (1 - t) for the first half and in
// (1 - t) / t for the second, so that the quotient stays at most 1.
void PicGetBezierPoints(PICPOINTF *P, PICPOINTF *out, SHORT m, SHORT n)
{
    if (m < 1 || n < 1) return;
    auto *B = static_cast<double *>(SupAlloc(static_cast<DWORD>(m + 1) * sizeof(double)));
    if (B == nullptr) {
        nFlattenResult = 64;
        return;
    }
    int d = m - 1;
    B[0] = 1.0;
    B[d] = 1.0;
    for (int k = 1; k <= d - 1; k++) B[k] = B[k - 1] * (d - k + 1) / k;

    if (n == 1) {
        out[0] = P[0];
    } else {
        double dt = 1.0 / (n - 1);
        for (int i = 0; i < n; i++) {
            double t = i * dt;
            double f, u, X, Y;
            if (t <= 0.5) {
                f = std::pow(1.0 - t, d);
                u = t / (1.0 - t);
                X = P[d].x;
                Y = P[d].y;
                for (int k = d - 1; k >= 0; k--) {
                    X = P[k].x * B[k] + X * u;
                    Y = P[k].y * B[k] + Y * u;
                }
            } else {
                f = std::pow(t, d);
                u = (1.0 - t) / t;
                X = P[0].x;
                Y = P[0].y;
                for (int k = 1; k <= d; k++) {
                    X = P[k].x * B[k] + X * u;
                    Y = P[k].y * B[k] + Y * u;
                }
            }
            out[i].x = static_cast<FLOAT>(X * f);
            out[i].y = static_cast<FLOAT>(Y * f);
        }
    }
    SupFree(B);
}

// The node's three points P1, P2, P3 become a parabola through them:
//   mode 0: vertex P2, horizontal axis (x has its extreme at P2);
//   mode 1: vertex P2, vertical axis (y has its extreme at P2);
//   mode 2: vertex P3, horizontal axis (both coordinates monotone, second
//           leg the steeper);
//   mode 3: vertex P3, vertical axis (both monotone otherwise).
// Points that fit no mode, or a degenerate curve, keep the three points.
SHORT PicFlattenParabola(PICOBJECT *node)
{
    nFlattenResult = 0;
    PICPOINTF P[3];
    std::memcpy(P, node->parab.pt, sizeof(P));
    const FLOAT x1 = P[0].x, y1 = P[0].y, x2 = P[1].x, y2 = P[1].y, x3 = P[2].x, y3 = P[2].y;

    SHORT mode = -1;
    if (x1 <= x2 && x2 <= x3 && y1 <= y2 && y2 <= y3) {
        if (x1 == x2 || x2 == x3)
            mode = 3;
        else
            mode = static_cast<FLOAT>((y3 - y2) / (x3 - x2)) > static_cast<FLOAT>((y2 - y1) / (x2 - x1)) ? 2 : 3;
    }
    if (x1 >= x2 && x2 >= x3 && y1 <= y2 && y2 <= y3) {
        if (x1 == x2 || x2 == x3)
            mode = 3;
        else
            mode = static_cast<FLOAT>((y3 - y2) / (x2 - x3)) > static_cast<FLOAT>((y2 - y1) / (x1 - x2)) ? 2 : 3;
    }
    if (x1 <= x2 && x2 <= x3 && y1 >= y2 && y2 >= y3) {
        if (x1 == x2 || x2 == x3)
            mode = 3;
        else
            mode = static_cast<FLOAT>((y2 - y3) / (x3 - x2)) >= static_cast<FLOAT>((y1 - y2) / (x2 - x1)) ? 2 : 3;
    }
    if (x1 >= x2 && x2 >= x3 && y1 >= y2 && y2 >= y3) {
        if (x1 == x2 || x2 == x3)
            mode = 3;
        else
            mode = static_cast<FLOAT>((y2 - y3) / (x2 - x3)) >= static_cast<FLOAT>((y1 - y2) / (x1 - x2)) ? 2 : 3;
    }
    const bool xPeak = (x2 > x1 && x2 > x3) || (x2 < x1 && x2 < x3);
    const bool yPeak = (y2 > y1 && y2 > y3) || (y2 < y1 && y2 < y3);
    const bool xRuns = (x1 < x2 && x2 < x3) || (x1 > x2 && x2 > x3);
    const bool yRuns = (y1 < y2 && y2 < y3) || (y1 > y2 && y2 > y3);
    if (xPeak && yRuns) mode = 0;
    if (xRuns && yPeak) mode = 1;

    long span = 0;
    bool degenerate = false;
    switch (mode) {
    case 0:
        span = TruncLong(std::fabs(static_cast<double>(y3 - y2)) + std::fabs(static_cast<double>(y2 - y1)));
        break;
    case 1:
        span = TruncLong(std::fabs(static_cast<double>(x2 - x1)) + std::fabs(static_cast<double>(x3 - x2)));
        break;
    case 2:
        span = std::labs(static_cast<long>(TruncShort(static_cast<FLOAT>(y3 - y1))));
        degenerate = x1 == x3 || (y1 == y2 && y2 == y3);
        break;
    case 3:
        span = std::labs(static_cast<long>(TruncShort(static_cast<FLOAT>(x3 - x1))));
        degenerate = y1 == y3 || (x1 == x2 && x2 == x3);
        break;
    default:
        DebugOut(" ******  NO such mode : Save as polylines \n");
        break;
    }
    SHORT n = 3;
    if (mode >= 0 && !degenerate) {
        long k = span / 10;
        if (k < 4) k = 4;
        if (k > 20) k = 20;
        n = static_cast<SHORT>(k + 1);
    } else {
        mode = -1;
    }

    HGLOBAL h;
    PICPOINTF *out = PicNewCurvePoints(n, &h);
    if (out == nullptr) return nFlattenResult = 64;
    node->poly.hPoints = h;
    node->poly.nPoints = n;
    if (mode >= 0)
        PicGetParabolaPoints(P, out, mode, n);
    else
        std::memcpy(out, P, sizeof(P));
    GlobalUnlock(h);
    return nFlattenResult;
}

// n points of the parabola of the given mode (see PicFlattenParabola) from P1
// to P3. In modes 0 and 1 each half of the curve is the parabola through the
// vertex P2 and its own end point; in modes 2 and 3 the curve passes through
// P1 and P3 only.
void PicGetParabolaPoints(PICPOINTF *P, PICPOINTF *out, SHORT mode, SHORT n)
{
    if (n < 1) return;
    const FLOAT x1 = P[0].x, y1 = P[0].y, x2 = P[1].x, y2 = P[1].y, x3 = P[2].x, y3 = P[2].y;
    out[0] = P[0];
    out[n - 1] = P[2];
    if (n < 3 || mode < 0 || mode > 3) return;

    const int steps = n - 1;
    FLOAT k1 = 0.0f, k3 = 0.0f, step = 0.0f;
    switch (mode) {
    case 0:
        k1 = static_cast<FLOAT>(0.5 * (y1 - y2) * (y1 - y2) / (x1 - x2));
        k3 = static_cast<FLOAT>(0.5 * (y3 - y2) * (y3 - y2) / (x3 - x2));
        step = (y3 - y1) / steps;
        break;
    case 1:
        k1 = static_cast<FLOAT>(0.5 * (x1 - x2) * (x1 - x2) / (y1 - y2));
        k3 = static_cast<FLOAT>(0.5 * (x3 - x2) * (x3 - x2) / (y3 - y2));
        step = (x3 - x1) / steps;
        break;
    case 2:
        k1 = static_cast<FLOAT>(0.5 * (y1 - y3) * (y1 - y3) / (x1 - x3));
        step = (y3 - y1) / steps;
        break;
    default:
        k1 = static_cast<FLOAT>(0.5 * (x1 - x3) * (x1 - x3) / (y1 - y3));
        step = (x3 - x1) / steps;
        break;
    }
    for (int i = 1; i <= n - 2; i++) {
        FLOAT x, y, k;
        switch (mode) {
        case 0:
            y = y1 + i * step;
            k = (y < y2 && y1 < y2) || (y > y2 && y1 > y2) ? k1 : k3;
            x = static_cast<FLOAT>(x2 + (y - y2) * (y - y2) / (2.0 * k));
            break;
        case 1:
            x = x1 + i * step;
            k = (x < x2 && x1 < x2) || (x > x2 && x1 > x2) ? k1 : k3;
            y = static_cast<FLOAT>(y2 + (x - x2) * (x - x2) / (2.0 * k));
            break;
        case 2:
            y = y1 + i * step;
            x = static_cast<FLOAT>(x3 + (y - y3) * (y - y3) / (2.0 * k1));
            break;
        default:
            x = x1 + i * step;
            y = static_cast<FLOAT>(y3 + (x - x3) * (x - x3) / (2.0 * k1));
            break;
        }
        out[i].x = x;
        out[i].y = y;
    }
}
