// The HP-GL plotting state: pens, line and fill types, the scaling points
// and the user window, the plotting mode, and the handlers that set them.
#include <cmath>
#include <cstring>

#include "hgl.h"

// Keeps the plotting state that the handlers share, and fills it from parameters read through the
// parser. Each handler asks Empty and EndOfList after a read to tell an omitted value from a zero.
// SC works out its factors from the P1 and P2 of that moment, so a later IP does not change a
// scaling already set. The plotting commands set their mode and pen first and then leave the
// points to PlotHPGLPoints.
HPGLSTATE hglState;

namespace {

constexpr COLORREF kPens[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x808080};
constexpr WORD kLineTypes[7] = {0, 2, 1, 1, 3, 3, 4};
// Indexed by the hatch angle in steps of 45 degrees, as HPGLCmdFT rounds it.
constexpr WORD kHatchFT3[4] = {0, 3, 1, 2};
constexpr WORD kHatchFT4[4] = {4, 5, 4, 5};

float Number(void)
{
    SHORT err = 0;
    return ReadHPGLNumber(&err);
}

bool Empty(void) { return hglParser.fEmpty != 0; }
bool EndOfList(void) { return hglParser.fEndOfList != 0; }

// The next value of the list, 0 once the list has ended.
float NextNumber(void)
{
    // Another read would reset both flags and start at the byte that closed the list.
    if (EndOfList()) return 0.0f;
    return Number();
}

long Trunc(float v)
{
    if (!(v == v)) return 0;
    // As a float this bound is 2147483648, so the largest value that reaches the cast is
    // 2147483520, which fits a 32-bit long.
    if (v >= 2147483647.0f) return 2147483647L;
    if (v <= -2147483647.0f) return -2147483647L;
    return static_cast<long>(v);
}

}  // namespace

// Every conversion starts from the same state: the one a freshly loaded
// library has, with the pen up as IN leaves it.
SHORT InitHPGLState(void)
{
    HPGLSTATE &s = hglState;
    // List pointers are cleared, not freed, so nodes of an earlier run must already have another
    // owner.
    std::memset(&s, 0, sizeof s);
    std::memcpy(s.pens, kPens, sizeof kPens);
    s.wPenWidth = 1;
    s.P1 = {80, 320};
    s.P2 = {10080, 7520};
    s.scale = {1.0f, 1.0f};
    s.fPenUp = 1;
    s.wPolygonMode = 2;
    hglParser.chTerminator = 3;
    return 0;
}

// With the default P1/P2, SC 0,100,0,100 gives factors 100 and 72 and offset 80,320, so the point
// 50,50 becomes 5080,3920.
HGLPOINTF ScaleAbsolute(float x, float y)
{
    const HPGLSTATE &s = hglState;
    if (!s.fScaling) return {x, y};
    return {(x - s.userMin.x) * s.scale.x + s.offset.x, (y - s.userMin.y) * s.scale.y + s.offset.y};
}

// A distance has no origin, so userMin and offset stay out: with those factors 1,1 becomes 100,72.
HGLPOINTF ScaleRelative(float dx, float dy)
{
    const HPGLSTATE &s = hglState;
    if (!s.fScaling) return {dx, dy};
    return {dx * s.scale.x, dy * s.scale.y};
}

SHORT HPGLCmdIN(void)
{
    // Consumes any parameters first. P1/P2, the scaling and the label settings survive IN; DF is
    // the one that resets scaling, slant and direction.
    SkipHPGLCommand();
    hglState.fRelative = 0;
    hglState.fPenUp = 1;
    hglState.wPolygonMode = 2;
    hglState.lpPolyOpen = nullptr;
    return 0;
}

SHORT HPGLCmdDF(void)
{
    HPGLSTATE &s = hglState;
    hglParser.chTerminator = 3;
    s.fSlant = 0;
    s.nDirection = 0;
    s.fRelative = 0;
    s.P1 = {80, 320};
    s.P2 = {10080, 7520};
    s.userMin = {0, 0};
    s.scale = {1.0f, 1.0f};
    s.fScaling = 0;
    return 0;
}

SHORT HPGLCmdIP(void)
{
    HPGLSTATE &s = hglState;
    float x1 = Number();
    // A lone x changes nothing; P1 needs both coordinates.
    if (Empty() || EndOfList()) return 0;
    float y1 = Number();
    if (Empty()) return 0;
    float x2, y2;
    if (EndOfList()) {
        // With only one corner given, P2 moves along and the frame keeps its size: IP 0,0 on the
        // defaults puts P2 at 10000,7200.
        x2 = x1 + (s.P2.x - s.P1.x);
        y2 = y1 + (s.P2.y - s.P1.y);
    } else {
        x2 = Number();
        // A comma after y1 leaves the list open although no value follows, so this case is found
        // only after the read.
        if (Empty()) {
            x2 = x1 + (s.P2.x - s.P1.x);
            y2 = y1 + (s.P2.y - s.P1.y);
        } else {
            y2 = NextNumber();
        }
    }
    s.P1 = {x1, y1};
    s.P2 = {x2, y2};
    g2State.fYUp = y2 < y1 ? 0 : 1;
    WidenHPGLExtents(G2Short(x1), G2Short(y1), G2Short(x2), G2Short(y2));
    return 0;
}

// SC keeps its values' fractions and always maps onto P1/P2; equal bounds
// switch scaling off.
SHORT HPGLCmdSC(void)
{
    HPGLSTATE &s = hglState;
    float xmin = Number();
    if (Empty()) {
        s.fScaling = 0;
        return 0;
    }
    float xmax = NextNumber(), ymin = NextNumber(), ymax = NextNumber();
    long type = Trunc(NextNumber());
    // Taking the smaller and larger coordinate makes the result independent of which corner IP
    // named first.
    float px1 = static_cast<float>(Trunc(std::fmin(s.P1.x, s.P2.x)));
    float px2 = static_cast<float>(Trunc(std::fmax(s.P1.x, s.P2.x)));
    float py1 = static_cast<float>(Trunc(std::fmin(s.P1.y, s.P2.y)));
    float py2 = static_cast<float>(Trunc(std::fmax(s.P1.y, s.P2.y)));
    HGLPOINTF scale;
    // For type 2 the second and fourth values are the factors themselves, not upper bounds.
    if (type == 2) {
        scale = {xmax, ymax};
    } else {
        if (xmax == xmin || ymax == ymin) {
            s.scale = {1.0f, 1.0f};
            s.fScaling = 0;
            return 0;
        }
        scale = {(px2 - px1) / (xmax - xmin), (py2 - py1) / (ymax - ymin)};
    }
    s.userMin = {xmin, ymin};
    // Catches a frame without width or height, which gives 0, and a quotient too large for a
    // float.
    if (scale.x == 0.0f || scale.y == 0.0f || !std::isfinite(scale.x) || !std::isfinite(scale.y)) {
        s.scale = {1.0f, 1.0f};
        s.fScaling = 0;
        return 0;
    }
    s.scale = scale;
    s.offset = {px1, py1};
    s.fScaling = 1;
    return 0;
}

SHORT HPGLCmdSP(void)
{
    float v = Number();
    if (Empty()) return 0;
    long n = Trunc(v);
    // Other numbers, 0 included, keep the selected pen. Only crSelected changes here; crPen
    // follows at the next plotting command.
    if (n >= 1 && n <= 8) hglState.crSelected = hglState.pens[n - 1];
    return 0;
}

SHORT HPGLCmdLT(void)
{
    float v = Number();
    if (Empty()) {
        hglState.wPenStyle = 0;
        return 0;
    }
    // Reads the second value only to move past it.
    NextNumber();
    long n = Trunc(v);
    // LT -2 picks the same entry as LT 2; beyond 6 either way the style is 0.
    if (n < 0 && n >= -6) n = -n;
    hglState.wPenStyle = (n >= 0 && n <= 6) ? kLineTypes[n] : 0;
    return 0;
}

SHORT HPGLCmdPW(void)
{
    float v = Number();
    long w = Empty() ? 0 : Trunc(v);
    hglState.wPenWidth = static_cast<WORD>(w);
    return 0;
}

SHORT HPGLCmdFT(void)
{
    HPGLSTATE &s = hglState;
    float v = Number();
    long type = Empty() ? 1 : Trunc(v);
    bool hasAngle = false;
    long a = 0;
    if (!Empty() && !EndOfList()) {
        Number();  // spacing
        if (!EndOfList()) {
            float angle = Number();
            if (!Empty()) {
                hasAngle = true;
                a = Trunc(angle) % 360;
                // The remainder of a negative angle is negative: -45 becomes 315.
                if (a < 0) a += 360;
            }
        }
    }
    long k = 0;
    if (hasAngle) {
        // Rounds to the nearest 45 degrees: 70 is one step and 25 left over, so k is 2. The last
        // line folds opposite directions together, as 350 gives 8 and then 0.
        k = a / 45;
        if (a % 45 > 22) k++;
        k %= 4;
    }
    if (type == 1 || type == 2) {
        s.wFillType = 0x40;
    } else if (type == 3) {
        s.wFillType = 0xC0;
        s.wHatch = kHatchFT3[k];
    } else if (type == 4) {
        s.wFillType = 0xC0;
        s.wHatch = kHatchFT4[k];
    }
    return 0;
}

// Every plotting command draws in the pen that SP selected last.
SHORT HPGLCmdPA(void)
{
    hglState.fRelative = 0;
    hglState.crPen = hglState.crSelected;
    return PlotHPGLPoints();
}

SHORT HPGLCmdPR(void)
{
    hglState.fRelative = 1;
    hglState.crPen = hglState.crSelected;
    return PlotHPGLPoints();
}

SHORT HPGLCmdPU(void)
{
    // Set before plotting, so that this command's own points already count as pen-up; absolute or
    // relative mode stays as PA or PR left it.
    hglState.fPenUp = 1;
    hglState.crPen = hglState.crSelected;
    return PlotHPGLPoints();
}

SHORT HPGLCmdPD(void)
{
    hglState.fPenUp = 0;
    hglState.crPen = hglState.crSelected;
    return PlotHPGLPoints();
}
