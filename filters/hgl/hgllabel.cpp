// HP-GL labels: LB draws a text at the current point as a Label node; DT,
// SI, SR, DI, SL and LO set how the next labels look; CP moves by cells.
#include <cmath>
#include <cstring>

#include "hgl.h"

namespace {

// Windows SetTextAlign flags of LO 1-9.
constexpr BYTE kAlign[9] = {8, 24, 0, 14, 30, 6, 10, 26, 2};

float Real(void)
{
    SHORT err = 0;
    return ReadHPGLReal(&err);
}

bool Empty(void) { return hglParser.fEmpty != 0; }
bool EndOfList(void) { return hglParser.fEndOfList != 0; }
float NextReal(void) { return EndOfList() ? 0.0f : Real(); }

long Trunc(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647L;
    if (v <= -2147483647.0) return -2147483647L;
    return static_cast<long>(v);
}

SHORT Cell(double v) { return G2Short(v); }

}  // namespace

// The label's angle is its reading direction, counter-clockwise, in tenths
// of a degree; its font height is the character height, unscaled.
SHORT AddHPGLLabel(WORD length, const char *text, SHORT x, SHORT y)
{
    HPGLSTATE &s = hglState;
    HGLOBAL h = G2AllocBlock(static_cast<DWORD>(length) + 1);
    char *d = static_cast<char *>(G2LockBlock(h));
    if (d == nullptr) {
        G2FreeBlock(h);
        return 64;
    }
    std::memcpy(d, text, length);
    d[length] = 0;
    G2UnlockBlock(h);
    if (SHORT rc = NewHPGLNode()) {
        G2FreeBlock(h);
        return rc;
    }
    DRAWOBJECT *n = s.lpTail;
    n->xOrg = x;
    n->yOrg = y;
    n->rcBox = G2RECT{x, y, static_cast<SHORT>(x + length * s.nCharWidth), static_cast<SHORT>(y + s.nCharHeight)};
    n->nAngle = G2NormalAngle(static_cast<SHORT>((s.nDirection % 360) * 10));
    n->label.hText = h;
    n->label.hFace = nullptr;
    n->label.cchText = static_cast<SHORT>(length);
    n->label.nHeight = n->label.nWidth = static_cast<SHORT>(-s.nCharHeight);
    n->label.bAlign = s.bAlign;
    n->bStyle = s.fSlant ? 2 : 0;
    n->bKind = DK_LABEL;
    return 0;
}

SHORT HPGLCmdLB(void)
{
    SHORT err = 0;
    if (SHORT rc = ReadHPGLLabel(&err)) return rc;
    const HPGLSTATE &s = hglState;
    return AddHPGLLabel(hglParser.cchLabel, hglParser.szLabel, G2Short(s.current.x), G2Short(s.current.y));
}

SHORT HPGLCmdDT(void)
{
    int c = HglGet();
    if (c == ',' || c == ' ') {
        hglParser.chTerminator = static_cast<char>(c);
        SkipHPGLCommand();
    } else if (c >= 0) {
        HglUnget();
    }
    return 0;
}

// Plotter units are 400 to the centimetre.
SHORT HPGLCmdSI(void)
{
    float w = Real();
    float h = NextReal();
    hglState.nCharWidth = Cell(400.0 * w);
    hglState.nCharHeight = Cell(400.0 * h);
    return 0;
}

SHORT HPGLCmdSR(void)
{
    HPGLSTATE &s = hglState;
    float w = Real();
    if (Empty()) return 0;
    float h = NextReal();
    if (!EndOfList()) Real();
    // The single-precision 0.01 lies slightly below 0.01: SR 1,2 on the
    // default P1/P2 gives 99 x 143.
    constexpr double kPercent = 0.01f;
    s.nCharWidth = Cell(w * kPercent * std::fabs(static_cast<double>(s.P2.x) - s.P1.x));
    s.nCharHeight = Cell(h * kPercent * std::fabs(static_cast<double>(s.P2.y) - s.P1.y));
    return 0;
}

SHORT HPGLCmdDI(void)
{
    float run = Real();
    if (Empty()) return 0;
    float rise = NextReal();
    long d;
    if (run == 0) d = rise == 0 ? 0 : rise > 0 ? 90 : -90;
    else d = Trunc(std::atan2(rise, run) * 57.29577952);
    hglState.nDirection = static_cast<SHORT>(d);
    return 0;
}

SHORT HPGLCmdSL(void)
{
    float t = Real();
    if (!Empty() && !EndOfList()) Real();
    hglState.fSlant = std::fabs(t) > 0.25f ? 1 : 0;
    return 0;
}

SHORT HPGLCmdLO(void)
{
    float v = Real();
    long n = Empty() ? 1 : Trunc(v);
    if (n >= 1 && n <= 9) hglState.bAlign = kAlign[n - 1];
    else if (n >= 11 && n <= 19) hglState.bAlign = kAlign[n - 11];
    return 0;
}

SHORT HPGLCmdCP(void)
{
    HPGLSTATE &s = hglState;
    float sp = Real();
    if (Empty()) {
        s.current.y += s.nCharHeight;
        return 0;
    }
    float ln = NextReal();
    s.current.x += sp * s.nCharWidth;
    s.current.y += ln * s.nCharHeight;
    return 0;
}
