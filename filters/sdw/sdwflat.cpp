// Curve flattening: the Bezier control points of ovals, circles, arcs and
// rounded corners become points of a polyline. Each segment of four control
// points gets between 4 and 20 points, from the size of its control polygon.
#include <cmath>

#include "sdw.h"

short FlattenSDWCurve(SDWCURVEDATA *lpCurve)
{
    short rc = 0;
    if ((lpCurve->wFlags & 0xFF) == 1) rc = FlattenSDWBezierCurve(lpCurve);
    lpCurve->wFlags &= 0xFF00;
    return rc;
}

namespace {

// Points of one segment: the smaller of the two coordinate sums of its
// control polygon, a tenth of it, within 4..20.
short SegmentPoints(const SDWPOINT *p)
{
    LONG sx = 0, sy = 0;
    for (int i = 0; i < 3; i++) {
        LONG dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
        sx += dx < 0 ? -dx : dx;
        sy += dy < 0 ? -dy : dy;
    }
    LONG n = (sx < sy ? sx : sy) / 10;
    if (n < 4) n = 4;
    if (n > 20) n = 20;
    return static_cast<short>(n);
}

}  // namespace

// Whole segments of four control points (consecutive ones sharing their end
// point) are flattened; control points after the last whole segment are
// kept as straight points, so no point list reads past its block.
short FlattenSDWBezierCurve(SDWCURVEDATA *lpCurve)
{
    const DWORD n = lpCurve->nPoints;
    if (n < 4 || lpCurve->lpPoints == nullptr) return 0;
    const DWORD segments = (n - 1) / 3;
    const DWORD rest = n - 1 - 3 * segments;
    DWORD total = 1 + rest;
    for (DWORD s = 0; s < segments; s++) total += static_cast<DWORD>(SegmentPoints(lpCurve->lpPoints + 3 * s) - 1);

    auto *out = static_cast<SDWPOINT *>(SupAlloc(total * static_cast<DWORD>(sizeof(SDWPOINT))));
    if (out == nullptr) return 64;
    short rc = 0;
    DWORD pos = 0;
    for (DWORD s = 0; s < segments; s++) {
        const SDWPOINT *p = lpCurve->lpPoints + 3 * s;
        short k = SegmentPoints(p);
        if (FlattenBezierSegment(p, out + pos, 4, k) != 0) rc = 64;
        pos += static_cast<DWORD>(k - 1);
    }
    for (DWORD i = 0; i < rest; i++) out[pos + 1 + i] = lpCurve->lpPoints[3 * segments + 1 + i];
    SupFree(lpCurve->lpPoints);
    lpCurve->lpPoints = out;
    lpCurve->nPoints = total;
    return rc;
}

short FlattenBezierSegment(const SDWPOINT *P, SDWPOINT *out, short m, short n)
{
    if (m < 2 || n < 2) return 64;
    const int d = m - 1;
    auto *c = static_cast<double *>(SupAlloc(static_cast<DWORD>((d + 1) * sizeof(double))));
    if (c == nullptr) return 64;
    c[0] = c[d] = 1.0;
    for (int i = 1; i < d; i++) c[i] = c[i - 1] * (d - i + 1) / i;
    const double step = 1.0 / (n - 1);
    for (int k = 0; k < n; k++) {
        double t = k * step;
        double ax, ay, scale;
        if (t <= 0.5) {
            double r = t / (1 - t);
            ax = P[d].x, ay = P[d].y;
            for (int i = d - 1; i >= 0; i--) {
                ax = c[i] * P[i].x + ax * r;
                ay = c[i] * P[i].y + ay * r;
            }
            scale = std::pow(1 - t, d);
        } else {
            double r = (1 - t) / t;
            ax = P[0].x, ay = P[0].y;
            for (int i = 1; i <= d; i++) {
                ax = c[i] * P[i].x + ax * r;
                ay = c[i] * P[i].y + ay * r;
            }
            scale = std::pow(t, d);
        }
        out[k] = SDWPOINT{static_cast<SHORT>(std::trunc(scale * ax)), static_cast<SHORT>(std::trunc(scale * ay))};
    }
    SupFree(c);
    return 0;
}
