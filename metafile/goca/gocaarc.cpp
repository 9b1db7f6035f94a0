// Arcs and circles: three-point arcs, full arcs and partial arcs, shaped by
// the arc parameters P, Q, R, S (the image of the unit circle under
// x' = P x + R y, y' = S x + Q y).
//
// Geometry that gives no finite answer (a zero determinant or denominator)
// never reaches the display list: three-point arcs take the polyline
// through their points, full and partial arcs a zero-length line at the
// centre.
#include <cmath>

#include "goca.h"

namespace {

// These factors all come from the shortened pi of kPi: 3.1415926 / 180, 180 / 3.1415926 and 1800 /
// 3.1415926. Changing one alone would make angles read in radians disagree with angles written in
// degrees or tenths.
constexpr double kDegToRad = 0.017453292222222222;
constexpr double kRadToDeg = 57.295780490442965;
constexpr double kRadToTenths = 572.9578049044296;
constexpr double kPi = 3.1415926;

bool IsPif(void) { return metState.bMotorola == GOCA_PIF; }

bool Finite(double v) { return std::isfinite(v); }

// When a circle's rotation is dropped: never, in the orthogonal case only
// (theta then becomes 0), or after either case.
enum RoundCheck { ROUND_NONE, ROUND_ORTHOGONAL, ROUND_EITHER };

// Radii and tilt of the ellipse that the arc parameters describe. theta is in radians and rotation
// is the same tilt in tenths of a degree, but the two can differ once a circle's tilt is dropped.
// The radii mean nothing while finite is false.
struct ArcShape {
    double theta = 0;
    double rx = 0, ry = 0;
    bool orthogonal = true;
    SHORT rotation = 0;
    bool finite = true;
};

// Turns P, Q, R, S of the current block into radii scaled by m and a tilt. The flags carry the
// differences between the orders, so a change here reaches three-point, full and partial arcs
// alike.
ArcShape ShapeOf(RoundCheck check, double m, bool fThreePoint, bool fTruncScaled, bool fThetaZeroWhenRound)
{
    const GOCAATTRS &a = metState.cur;
    double P = a.lArcP, Q = a.lArcQ, R = a.lArcR, S = a.lArcS;
    ArcShape s;
    // The unit circle's axes map to (P, S) and (R, Q), so a zero dot product means they stay
    // perpendicular. Then their lengths are the radii. With P=3, S=4, R=-4, Q=3 the sum is -12 +
    // 12 = 0, both radii are 5 and theta is atan(4/3), about 531 tenths.
    s.orthogonal = P * R + S * Q == 0;
    if (s.orthogonal) {
        s.theta = P == 0 ? 0.0 : std::atan(S / P);
        s.rx = static_cast<FLOAT>(std::sqrt(P * P + S * S));
        s.ry = static_cast<FLOAT>(std::sqrt(R * R + Q * Q));
    } else {
        s.theta = R + P == 0 ? 0.0 : std::atan((S + Q) / (R + P));
        double ca = P * std::cos(s.theta) - S * std::sin(s.theta);
        double cb = P * std::sin(s.theta) + S * std::cos(s.theta);
        double phi = ca == 0 ? 0.0 : std::atan(cb / ca);
        double qx = ca / std::cos(phi), qy = cb / std::sin(phi);
        // ca or cb of zero makes phi zero or leaves a division by sin 0, so qy comes out infinite
        // or NaN. Leaving here keeps such values away from TruncShort, and callers must test
        // finite before they use the shape.
        if (!Finite(qx) || !Finite(qy)) {
            s.finite = false;
            return s;
        }
        s.rx = std::fabs(static_cast<double>(TruncShort(qx)));
        s.ry = std::fabs(static_cast<double>(TruncShort(qy)));
    }
    // Both radii are rounded to FLOAT after scaling, so the test for a circle below compares them
    // in single precision and not with leftover double digits.
    s.rx = static_cast<FLOAT>(s.rx * m);
    s.ry = static_cast<FLOAT>(s.ry * m);
    if (fTruncScaled && !s.orthogonal) {
        s.rx = std::trunc(s.rx);
        s.ry = std::trunc(s.ry);
    }
    bool round = s.rx == s.ry;
    // This must come before rotation is derived, because clearing theta here clears both. The
    // ROUND_EITHER case further down clears rotation only and leaves theta as it was.
    if (round && ((check == ROUND_ORTHOGONAL && s.orthogonal) || fThetaZeroWhenRound)) s.theta = 0;
    s.rotation = static_cast<SHORT>(TruncLong(s.theta * kRadToTenths));
    // atan gives -900 to 900 tenths, and the wrap brings a negative tilt into 0 to 3599: -300
    // becomes 3300. The caller stores a rotation centre only for an angle above zero, so the sign
    // matters.
    if (fThreePoint && !s.orthogonal && R + P >= 0) s.rotation = static_cast<SHORT>((s.rotation + 3600) % 3600);
    if (round && (check == ROUND_EITHER || fThetaZeroWhenRound)) s.rotation = 0;
    s.finite = Finite(s.rx) && Finite(s.ry) && Finite(s.theta);
    return s;
}

// The multiplier operand. The OS/2 form reads binary fixed point (8.8 or
// 16.16, the whole part signed in 4 bytes); the PIF form its own forms.
enum ArcOrder { ORD_FULLATCP, ORD_FULL, ORD_PARTATCP, ORD_PARTIAL };

double ReadMultiplier(GocaOperands &ops, ArcOrder order)
{
    // PIF multipliers are two bytes whatever bMultiplierSize says. For the OS/2 form the size in
    // metState decides how many bytes are consumed, and a wrong size would shift the operands that
    // follow.
    BYTE size = IsPif() ? BYTE{2} : metState.bMultiplierSize;
    if (size == 2) {
        WORD w = static_cast<WORD>(ops.Word());
        double hi = w >> 8, lo = w & 0xFF;
        // The high byte is the whole part and the low byte counts 256ths, so 0x0180 gives 1 +
        // 128/256 = 1.5. Both parts are unsigned here, unlike the whole part of the four-byte
        // form.
        if (!IsPif()) return hi + lo / 256.0;
        // The same PIF word means different things to different orders. 0x0132 (high 1, low 50) is
        // 1.333 for ORD_FULLATCP, 1.4 for ORD_FULL and 306 * 0.01 = 3.06 for the partial arcs.
        switch (order) {
        case ORD_FULLATCP: return hi + lo / 150.0;
        case ORD_FULL: return hi + lo * 0.008;
        default: return w * 0.01;
        }
    }
    DWORD v = static_cast<DWORD>(ops.Dword());
    // The SHORT cast makes the whole part signed while the fraction is still added upwards:
    // 0xFFFF8000 is -1 + 0.5 = -0.5.
    double HI = static_cast<SHORT>(v >> 16), LO = v & 0xFFFF;
    if (!IsPif()) return HI + LO / 65536.0;
    switch (order) {
    case ORD_FULLATCP: return HI + LO * 0.0001;
    case ORD_FULL: return static_cast<double>(v >> 16) + LO * 0.0001;
    default: return v * 0.0001;
    }
}

// An angle operand in radians.
double ReadAngle(GocaOperands &ops)
{
    DWORD v = static_cast<DWORD>(ops.Dword());
    // PIF counts unsigned ten-thousandths of a degree, so 900000 is 90 degrees. The OS/2 form is
    // 16.16 with a signed whole part, so 0x005A8000 is 90.5 degrees.
    double deg = IsPif() ? v * 0.0001 : static_cast<SHORT>(v >> 16) + (v & 0xFFFF) / 65536.0;
    return deg * kDegToRad;
}

BYTE ArcFillFlags(void)
{
    // The OS/2 form fills arcs only inside areas.
    if (IsPif()) return metState.cur.bPattern;
    return metState.nAreas != 0 ? metState.cur.bPattern : BYTE{0};
}

// PIF has no separate fill colour for arcs and fills with the line colour. The OS/2 form uses
// dwFillColor, which the colour orders maintain.
COLORREF ArcFillColor(void) { return IsPif() ? metState.dwLineColor : metState.dwFillColor; }

// A line node from (x2, y2) to (x1, y1): the ends as the writer reads them.
void MakeLine(PICOBJECT *node, double x1, double y1, double x2, double y2)
{
    node->kind = PIC_LINE;
    node->style = metState.bNodeLineStyle;
    node->line.ptEnd = PICPOINTF{static_cast<FLOAT>(x1), static_cast<FLOAT>(y1)};
    node->line.ptStart = PICPOINTF{static_cast<FLOAT>(x2), static_cast<FLOAT>(y2)};
    node->rcBox = GocaBox(node->line.ptEnd.x, node->line.ptEnd.y, node->line.ptStart.x, node->line.ptStart.y);
}

// The zero-length line that stands for a circle without a finite shape.
void MakeCentreLine(PICOBJECT *node, double cx, double cy)
{
    MakeLine(node, cx, cy, cx, cy);
    FLOAT x = static_cast<FLOAT>(cx), y = static_cast<FLOAT>(cy);
    // MakeLine leaves a box without extent for two equal ends. It is replaced by one as large as
    // the node's pen, so that the bounds still take in something.
    node->rcBox = GocaBox(x, y, x + node->penWidth, y + node->penWidthY);
}

// The three points as an open polyline.
SHORT PolylineFallback(PICOBJECT *node, const double (*pts)[2])
{
    node->kind = PIC_POLYLINE;
    node->style = metState.bNodeLineStyle;
    node->angle = 0;
    node->xCentre = node->yCentre = 0;
    node->poly.nPoints = 3;
    HGLOBAL h = PicNewPoints(3);
    PICPOINTF *p = h != nullptr ? static_cast<PICPOINTF *>(GlobalLock(h)) : nullptr;
    // On failure the handle is released, and the count goes back to 0 so that the node does not
    // claim points it has no storage for. hPoints is assigned only after a successful lock; from
    // then on the block belongs to the node.
    if (p == nullptr) {
        if (h != nullptr) GlobalFree(h);
        node->poly.nPoints = 0;
        return 64;
    }
    node->poly.hPoints = h;
    for (int i = 0; i < 3; i++) p[i] = PICPOINTF{static_cast<FLOAT>(pts[i][0]), static_cast<FLOAT>(pts[i][1])};
    node->rcBox = GocaBox(p[0].x, p[0].y, p[0].x, p[0].y);
    GocaWidenBox(&node->rcBox, p[1].x, p[1].y);
    GocaWidenBox(&node->rcBox, p[2].x, p[2].y);
    GlobalUnlock(h);
    return 0;
}

// Both limits are included, and NaN or infinity fails. It keeps an arc's centre and frame within
// 16-bit coordinates.
bool InShortRange(double v) { return Finite(v) && v >= -32768.0 && v <= 32767.0; }

// The box of a three-point arc takes in its bulge beyond the three points:
// the extreme points of the drawn frame (radii rx + 1, ry + 1 about the
// centre) that lie on the sweep from P0 through P1 to P2. A turned arc takes
// its whole frame. Without this the picture bounds cut the arc off.
void WidenByBulge(PICOBJECT *node, const double (*pts)[2], double h, double k, double rx, double ry)
{
    double fx = rx + 1, fy = ry + 1;
    if (node->angle != 0) {
        GocaWidenBox(&node->rcBox, static_cast<FLOAT>(h - fx), static_cast<FLOAT>(k - fy));
        GocaWidenBox(&node->rcBox, static_cast<FLOAT>(h + fx), static_cast<FLOAT>(k + fy));
        return;
    }
    // Dividing by the radii maps the ellipse to the unit circle, so its extreme points fall
    // exactly on multiples of a quarter turn, which the loop below relies on.
    auto angle = [&](double x, double y) { return std::atan2((y - k) / ry, (x - h) / rx); };
    auto ccw = [](double from, double to) {
        // fmod keeps the sign of its argument, so a negative difference gets a full turn added and
        // the result lies between 0 and 2 pi. From 270 to 90 degrees gives -180, then 180.
        double d = std::fmod(to - from, 2 * M_PI);
        return d < 0 ? d + 2 * M_PI : d;
    };
    double a0 = angle(pts[0][0], pts[0][1]), a1 = angle(pts[1][0], pts[1][1]), a2 = angle(pts[2][0], pts[2][1]);
    // The sweep runs counterclockwise if P1 is met before P2 on the way from P0. With P0 at 0, P1
    // at 90 and P2 at 180 degrees, 90 <= 180 holds. With P1 at 270 it fails, and the arc is then
    // tested as the counterclockwise sweep from P2 to P0.
    bool viaCcw = ccw(a0, a1) <= ccw(a0, a2);
    // The order must match i * 90 degrees in the loop: right, top, left, bottom in a system with y
    // upwards.
    const double extremes[4][2] = {{h + fx, k}, {h, k + fy}, {h - fx, k}, {h, k - fy}};
    for (int i = 0; i < 4; i++) {
        double ae = i * M_PI / 2;
        bool on = viaCcw ? ccw(a0, ae) <= ccw(a0, a2) : ccw(a2, ae) <= ccw(a2, a0);
        if (on) GocaWidenBox(&node->rcBox, static_cast<FLOAT>(extremes[i][0]), static_cast<FLOAT>(extremes[i][1]));
    }
}

// Finds the ellipse of the current shape and tilt that passes through three points. The arc
// parameters supply only the ratio of the radii and the tilt; the centre comes from a linear
// system and the size from the distance of the first point. Whatever cannot be solved becomes a
// polyline, so the order still draws something.
SHORT ThreePointArc(bool fAtCP)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    double pts[3][2];
    int first = 0;
    if (fAtCP) {
        pts[0][0] = ms.fCurX;
        pts[0][1] = ms.fCurY;
        first = 1;
    }
    for (int i = first; i < 3; i++) {
        pts[i][0] = static_cast<double>(ops.Coord());
        pts[i][1] = static_cast<double>(ops.Coord());
    }
    // All operands are read before this test, and nothing in the drawing state has changed yet, so
    // a short order leaves no node behind.
    if (ops.fShort) return 350;
    if (SHORT rc = NewMetDrawObject()) return rc;
    PICOBJECT *node = ms.lpLastObject;

    const GOCAATTRS &a = ms.cur;
    bool pifVariant = IsPif() && fAtCP;
    auto same = [&](int i, int j) { return pts[i][0] == pts[j][0] && pts[i][1] == pts[j][1]; };
    // The determinant P*Q - R*S is zero when the circle collapses to a line or a point. The
    // products are formed in double because two LONG values could overflow. Two equal points do
    // not fix an ellipse either.
    bool degenerate = static_cast<double>(a.lArcP) * a.lArcQ == static_cast<double>(a.lArcR) * a.lArcS ||
                      same(1, 0) || same(1, 2) || same(2, 0);
    SHORT rc = 0;
    bool fallback = degenerate;
    ArcShape s;
    double h = 0, k = 0;
    if (!fallback) {
        node->kind = PIC_ARC;
        node->style = ms.bNodeLineStyle;
        s = ShapeOf(ROUND_ORTHOGONAL, 1.0, true, false, pifVariant);
        fallback = !s.finite;
    }
    double c = std::cos(s.theta), sn = std::sin(s.theta);
    if (!fallback && pifVariant) {
        // The end points turned by -theta about the start; the centre is
        // then solved unturned.
        for (int i = 1; i < 3; i++) {
            double dx = pts[i][0] - pts[0][0], dy = pts[i][1] - pts[0][1];
            pts[i][0] = pts[0][0] + dx * c + dy * sn;
            pts[i][1] = pts[0][1] + dy * c - dx * sn;
        }
        // The tilt has now been taken out of the points themselves, so the solver must see an
        // upright ellipse. Leaving c and sn as they were would apply theta twice.
        c = 1;
        sn = 0;
    }
    double rx = s.rx, ry = s.ry;
    if (!fallback) {
        double X[3], Y[3];
        for (int i = 0; i < 3; i++) {
            X[i] = pts[i][0] * c + pts[i][1] * sn;
            Y[i] = -pts[i][0] * sn + pts[i][1] * c;
        }
        double rx2 = rx * rx, ry2 = ry * ry;
        double A[3], B[3], C[3];
        for (int i = 1; i < 3; i++) {
            // In the ellipse's own axes each point satisfies ry2*(X-H)^2 + rx2*(Y-K)^2 = constant.
            // Subtracting the equation of P0 cancels the constant and the squares of the unknowns,
            // leaving 2*(A*h + B*k) = C in unturned coordinates.
            A[i] = ry2 * c * (X[i] - X[0]) - rx2 * sn * (Y[i] - Y[0]);
            B[i] = ry2 * sn * (X[i] - X[0]) + rx2 * c * (Y[i] - Y[0]);
            C[i] = (ry2 * X[i] * X[i] + rx2 * Y[i] * Y[i]) - (ry2 * X[0] * X[0] + rx2 * Y[0] * Y[0]);
        }
        // Cramer's rule for the centre. For (0,0), (2,2), (4,0) and unit radii: A = 2, 4, B = 2,
        // 0, C = 8, 16, so D = -8, h = -32 / -16 = 2 and k = 0 / 16 = 0.
        double D = A[1] * B[2] - A[2] * B[1];
        // Collinear points (D = 0) have no centre: the polyline stands for them.
        h = (C[1] * B[2] - C[2] * B[1]) / (2 * D);
        k = (C[1] * A[2] - C[2] * A[1]) / (-2 * D);
        if (D == 0 || !Finite(h) || !Finite(k)) fallback = true;
    }
    double left = 0, top = 0, right = 0, bottom = 0;
    if (!fallback) {
        if (h > -32768 && h < 32767 && k > -32768 && k < 32767) {
            // sc is the distance of P0 from the centre measured in the provisional radii, and
            // scaling both by it keeps their ratio. In the example above, unit radii and a
            // distance of 2 give a radius of 2 and a frame from 0 to 4.
            double sc = std::sqrt((pts[0][1] - k) * (pts[0][1] - k) / (ry * ry) +
                                  (pts[0][0] - h) * (pts[0][0] - h) / (rx * rx));
            rx *= sc;
            ry *= sc;
            right = h + rx;
            top = k + ry;
            left = h - rx;
            bottom = k - ry;
        }
        if (!InShortRange(left) || !InShortRange(top) || !InShortRange(right) || !InShortRange(bottom) ||
            !InShortRange(h) || !InShortRange(k) || !Finite(rx) || !Finite(ry))
            fallback = true;
    }
    if (fallback) {
        rc = PolylineFallback(node, pts);
        if (rc != 0) return rc;
    } else {
        double rc0 = std::cos(s.theta), rs0 = std::sin(s.theta);
        auto turn = [&](const double *p, double *out) {
            out[0] = (p[0] - h) * rc0 - (p[1] - k) * rs0 + h;
            out[1] = (p[0] - h) * rs0 + (p[1] - k) * rc0 + k;
        };
        // With pifVariant the points are already turned, so the node stays upright. Otherwise the
        // tilt is stored in the node and goes together with the ends turned about the centre
        // below.
        node->angle = pifVariant ? SHORT{0} : s.rotation;
        if (node->angle > 0) {
            node->xCentre = static_cast<FLOAT>(h);
            node->yCentre = static_cast<FLOAT>(k);
        }
        node->arc.rcFrame = PICRECTF{static_cast<FLOAT>(h - rx - 1), static_cast<FLOAT>(k - ry - 1),
                                     static_cast<FLOAT>(h + rx + 1), static_cast<FLOAT>(k + ry + 1)};
        node->rcBox = GocaBox(static_cast<FLOAT>(pts[0][0]), static_cast<FLOAT>(pts[0][1]), static_cast<FLOAT>(pts[1][0]),
                              static_cast<FLOAT>(pts[1][1]));
        GocaWidenBox(&node->rcBox, static_cast<FLOAT>(pts[2][0]), static_cast<FLOAT>(pts[2][1]));
        WidenByBulge(node, pts, h, k, rx, ry);
        double t[3][2];
        for (int i = 0; i < 3; i++) {
            if (pifVariant) {
                t[i][0] = pts[i][0];
                t[i][1] = pts[i][1];
            } else {
                turn(pts[i], t[i]);
            }
        }
        node->arc.ptStart = PICPOINTF{static_cast<FLOAT>(t[0][0]), static_cast<FLOAT>(t[0][1])};
        node->arc.ptEnd = PICPOINTF{static_cast<FLOAT>(t[2][0]), static_cast<FLOAT>(t[2][1])};
        double ch = h, ck = k;
        if (pifVariant) {
            ch = std::trunc(h);
            ck = std::trunc(k);
        }
        // SetArcDirection works on metState.lpLastObject, so it must run while this node is still
        // the last one. It replaces the PIC_ARC set earlier and wants vectors from the centre, not
        // coordinates.
        SetArcDirection(static_cast<FLOAT>(t[0][0] - ch), static_cast<FLOAT>(t[0][1] - ck),
                        static_cast<FLOAT>(t[1][0] - ch), static_cast<FLOAT>(t[1][1] - ck),
                        static_cast<FLOAT>(t[2][0] - ch), static_cast<FLOAT>(t[2][1] - ck));
    }
    GocaSetCurPos(pts[2][0], pts[2][1]);
    GocaBoundsRule(node);
    return 0;
}

// The centre is either the current position or an operand, and the radii come from ShapeOf scaled
// by the multiplier. Only a finite shape with a nonzero determinant becomes an ellipse.
SHORT FullArcOrder(bool fAtCP)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    double cx = ms.fCurX, cy = ms.fCurY;
    if (!fAtCP) {
        cx = static_cast<double>(ops.Coord());
        cy = static_cast<double>(ops.Coord());
    }
    double m = ReadMultiplier(ops, fAtCP ? ORD_FULLATCP : ORD_FULL);
    if (ops.fShort) return 350;
    if (!fAtCP) {
        // The centre becomes the current position and is read back, so the ellipse uses exactly
        // the value that was stored. This happens before the node is made, so the position has
        // moved even if NewMetDrawObject fails.
        GocaSetCurPos(cx, cy);
        cx = ms.fCurX;
        cy = ms.fCurY;
    }
    if (SHORT rc = NewMetDrawObject()) return rc;
    PICOBJECT *node = ms.lpLastObject;
    const GOCAATTRS &a = ms.cur;
    ArcShape s;
    bool line = static_cast<double>(a.lArcP) * a.lArcQ == static_cast<double>(a.lArcR) * a.lArcS;
    if (!line) {
        // Whole numbers for the OS/2 FullArc: the multiplier's form makes
        // them so in the file's own terms.
        s = ShapeOf(IsPif() ? ROUND_EITHER : ROUND_NONE, m, false, false, false);
        line = !s.finite || !Finite(cx + s.rx) || !Finite(cy + s.ry);
    }
    if (line) {
        MakeCentreLine(node, cx, cy);
    } else {
        node->kind = PIC_ELLIPSE;
        node->style = ms.bNodeLineStyle;
        node->box.fillFlags = ArcFillFlags();
        node->box.fillColor = ArcFillColor();
        node->angle = s.rotation;
        FLOAT l = static_cast<FLOAT>(cx - s.rx), r = static_cast<FLOAT>(cx + s.rx);
        FLOAT lo = static_cast<FLOAT>(cy - s.ry), hi = static_cast<FLOAT>(cy + s.ry);
        node->rcBox = GocaBox(l, lo, r, hi);
        node->box.rcFrame = PICRECTF{l, hi, r, lo};  // top >= bottom
        if (node->angle > 0) {
            node->xCentre = static_cast<FLOAT>(cx);
            node->yCentre = static_cast<FLOAT>(cy);
        }
    }
    GocaBoundsRule(node);
    return 0;
}

// Draws a connecting line and an arc as two nodes. The operands run: line start unless it is the
// current position, centre, multiplier, start angle alpha, sweep beta.
SHORT PartialArcOrder(bool fAtCP)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    double lx = ms.fCurX, ly = ms.fCurY;
    if (!fAtCP) {
        lx = static_cast<double>(ops.Coord());
        ly = static_cast<double>(ops.Coord());
    }
    double cx = static_cast<double>(ops.Coord());
    double cy = static_cast<double>(ops.Coord());
    double m = ReadMultiplier(ops, fAtCP ? ORD_PARTATCP : ORD_PARTIAL);
    double alpha = ReadAngle(ops);
    double beta = ReadAngle(ops);
    if (ops.fShort) return 350;

    bool pif = IsPif();
    ArcShape s = ShapeOf(fAtCP && !pif ? ROUND_EITHER : fAtCP ? ROUND_EITHER : ROUND_ORTHOGONAL, m, false,
                         !pif && !fAtCP, false);
    // The s point lies at alpha + beta and the e point at alpha. With centre (100, 0), radii 50,
    // alpha 0 and beta 90 degrees, s is (100, 50) and e is (150, 0).
    double sx = cx + s.rx * std::cos(alpha + beta), sy = cy + s.ry * std::sin(alpha + beta);
    double ex = cx + s.rx * std::cos(alpha), ey = cy + s.ry * std::sin(alpha);
    bool finite = s.finite && Finite(sx) && Finite(sy) && Finite(ex) && Finite(ey);
    if (!finite) sx = sy = ex = ey = 0;
    // This has to precede the choice of toX and posX, so that the connecting line and the new
    // position both end at the centre and not at an infinite coordinate.
    if (!finite) {
        sx = ex = cx;
        sy = ey = cy;
    }
    // Where the connecting line ends and where the position goes.
    double toX = pif ? sx : ex, toY = pif ? sy : ey;
    // The two forms swap the ends. In the example above the OS/2 line goes to (150, 0) and the
    // position to (100, 50); in PIF it is the other way round.
    double posX = pif ? ex : sx, posY = pif ? ey : sy;

    auto makeArc = [&]() -> SHORT {
        if (SHORT rc = NewMetDrawObject()) return rc;
        PICOBJECT *node = ms.lpLastObject;
        if (!finite) {
            MakeCentreLine(node, cx, cy);
            GocaBoundsRule(node);
            return 0;
        }
        const GOCAATTRS &a = ms.cur;
        double det = static_cast<double>(a.lArcP) * a.lArcQ - static_cast<double>(a.lArcR) * a.lArcS;
        // The stored start is the end of the sweep, so a positive determinant runs clockwise back
        // to alpha. A negative one, such as P=-1, Q=1, R=S=0, mirrors the circle and reverses the
        // direction. PIF ignores the determinant.
        node->kind = pif || det < 0 ? PIC_ARC : PIC_CLOCKWISE_ARC;
        node->style = ms.bNodeLineStyle;
        node->arc.fillFlags = ArcFillFlags();
        node->arc.fillColor = ArcFillColor();
        node->angle = s.rotation;
        if (node->angle > 0) {
            node->xCentre = static_cast<FLOAT>(cx);
            node->yCentre = static_cast<FLOAT>(cy);
        }
        FLOAT l = static_cast<FLOAT>(cx - s.rx), r = static_cast<FLOAT>(cx + s.rx);
        FLOAT lo = static_cast<FLOAT>(cy - s.ry), hi = static_cast<FLOAT>(cy + s.ry);
        node->rcBox = GocaBox(l, lo, r, hi);
        node->arc.rcFrame = PICRECTF{l, lo, r, hi};
        node->arc.ptStart = PICPOINTF{static_cast<FLOAT>(sx), static_cast<FLOAT>(sy)};
        node->arc.ptEnd = PICPOINTF{static_cast<FLOAT>(ex), static_cast<FLOAT>(ey)};
        GocaBoundsRule(node);
        return 0;
    };
    auto makeLine = [&]() -> SHORT {
        if (SHORT rc = NewMetDrawObject()) return rc;
        PICOBJECT *node = ms.lpLastObject;
        MakeLine(node, toX, toY, lx, ly);
        GocaBoundsRule(node);
        return 0;
    };
    // The order decides which node lies behind the other in the list and which is last afterwards.
    // If the second one fails, the first stays and the current position is not moved.
    if (pif) {
        if (SHORT rc = makeArc()) return rc;
        if (SHORT rc = makeLine()) return rc;
    } else {
        if (SHORT rc = makeLine()) return rc;
        if (SHORT rc = makeArc()) return rc;
    }
    GocaSetCurPos(posX, posY);
    return 0;
}

}  // namespace

// Decides on which side the arc runs from start to end through the middle point, given vectors
// from the centre. It measures all angles from the end vector, so the end sits at 0 degrees and
// one comparison is enough.
void SetArcDirection(FLOAT sx, FLOAT sy, FLOAT mx, FLOAT my, FLOAT ex, FLOAT ey)
{
    PICOBJECT *node = metState.lpLastObject;
    node->kind = PIC_CLOCKWISE_ARC;
    double t;
    if (ex != 0) {
        // atan covers only half a turn, so the quadrant is restored by hand into 0 to 2 pi. An end
        // of (-1, 1) gives -45 degrees, and the negative x adds 180 for 135. A zero vector takes
        // the 270 degree branch.
        t = std::atan(static_cast<double>(ey) / ex);
        if (t < 0)
            t += ex < 0 ? kPi : 2 * kPi;
        else if (ex < 0)
            t += kPi;
    } else {
        t = ey > 0 ? kPi / 2 : 3 * kPi / 2;
    }
    double c = std::cos(t), s = std::sin(t);
    auto degrees = [&](double x, double y, double *v) {
        // Turns the vector by minus the end's angle and leaves the turned y in *v, which the tie
        // rule below needs. The angle is then brought into 0 to 360 as above.
        double u = x * c + y * s;
        *v = -x * s + y * c;
        double d;
        if (u != 0) {
            d = std::atan(*v / u) * kRadToDeg;
            if (d < 0)
                d += u < 0 ? 180 : 360;
            else if (u < 0)
                d += 180;
        } else {
            d = *v > 0 ? 90 : 270;
        }
        return d;
    };
    double vS, vM;
    double dS = degrees(sx, sy, &vS);
    double dM = degrees(mx, my, &vM);
    // Going clockwise from the start means falling from dS to 0, so the middle is passed only if
    // its angle is smaller. Start (1,0), middle (0,1), end (-1,0) gives about 180 and 270, hence
    // PIC_ARC.
    node->kind = dM < dS ? PIC_CLOCKWISE_ARC : PIC_ARC;
    // If the middle point lies in the direction of the start or the end, it says nothing about the
    // side. The shorter way is then taken: a start above the axis has an angle below 180 and runs
    // clockwise.
    if (dM == dS || dM == 0) node->kind = vS > 0 ? PIC_CLOCKWISE_ARC : PIC_ARC;
}

SHORT MetArcAtCP(void) { return ThreePointArc(true); }
SHORT MetArc(void) { return ThreePointArc(false); }
SHORT MetFullArcAtCP(void) { return FullArcOrder(true); }
SHORT MetFullArc(void) { return FullArcOrder(false); }
SHORT MetPartArcAtCP(void) { return PartialArcOrder(true); }
SHORT MetPartialArc(void) { return PartialArcOrder(false); }
