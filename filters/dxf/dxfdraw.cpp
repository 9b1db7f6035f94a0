// Pass 2 of the DXF filter: the colour table, the walk over the entity
// list, a drawer per entity kind, inserts through a stack of block
// transforms, text and its fonts, the caches that write pens, brushes, fonts
// and text attributes only when they change, and the final extents.
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "dxf.h"

namespace {

// Turns the entity list of pass 1 into metafile records. DrawDXFPicture starts the walk at the
// list root; DrawDXFEntities puts each node in lpNode and DrawNode picks its drawer, which maps
// points through the insert stack, widens the extents in mfState and writes the records. An insert
// pushes a level, walks the block's own list by recursion and pops the level again. Drawers state
// the pen, brush or font they need in the want variables, and the Use functions write objects only
// on a change. InitDXFColours has to run before pass 1, and FinishDXFExtents after the last entity
// is drawn.
DXFSTATE &S() { return dxfState; }

COLORREF Colours[256];

struct PEN {
    WORD style;
    SHORT width;
    COLORREF colour;
};
struct BRUSH {
    WORD style;
    COLORREF colour;
    WORD hatch;
};

PEN wantPen, cachePen;
BRUSH wantBrush, cacheBrush;
WORD wantAlign, cacheAlign;
COLORREF wantTextColour, cacheTextColour;
LOGFONT lfText, lfCache;

struct DXFINSERTENTRY {
    DXFNODE *lpSaved;
    DXFNODE *lpBlock;
    SHORT xBase, yBase, xIns, yIns;
    FLOAT fXScale, fYScale;
    SHORT nRotation;
};
// Entry 0 stays unused: the levels run from 1, the outermost insert, to nDepth, the innermost.
DXFINSERTENTRY inserts[DXF_MAXDEPTH + 1];
int nDepth;       // insert levels in use
int nWalkDepth;
LONG lInsertColour;
DWORD dwTotal, dwDone;
uint64_t qwDrawn, qwBudget;
WORD wLastProgress2;
bool fMirrorX, fMirrorY;
DXFNODE *lpNode;  // the node being drawn

std::unordered_map<std::string, DXFNODE *> blockIndex;
bool fIndexBuilt;

// Extends the drawing's box in mfState to take in a point. The corners are 16-bit, so a coordinate
// of 40000 counts as 32767.
void Widen(LONG x, LONG y)
{
    MFSTATE &mf = mfState;
    SHORT sx = static_cast<SHORT>(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
    SHORT sy = static_cast<SHORT>(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
    if (sx < mf.xMin) mf.xMin = sx;
    if (sx > mf.xMax) mf.xMax = sx;
    if (sy < mf.yMin) mf.yMin = sy;
    if (sy > mf.yMax) mf.yMax = sy;
}

void SetRGB(int i, BYTE r, BYTE g, BYTE b) { Colours[i] = RGB(r, g, b); }

void FillColours(void)
{
    static const BYTE basic[20][3] = {{0, 0, 0},       {255, 0, 0},   {255, 255, 0}, {0, 255, 0},   {0, 255, 255},
                                      {0, 0, 255},     {255, 0, 255}, {0, 0, 0},     {128, 128, 128}, {128, 0, 0},
                                      {128, 128, 0},   {0, 128, 0},   {0, 128, 128}, {0, 0, 128},   {128, 0, 128},
                                      {255, 255, 255}, {255, 0, 0},   {255, 0, 0},   {0, 0, 0},     {0, 0, 0}};
    for (int i = 0; i < 20; i++) SetRGB(i, basic[i][0], basic[i][1], basic[i][2]);
    struct {
        int from, to;
        BYTE bright[3], dark[3];
    } hues[] = {{20, 39, {255, 0, 0}, {128, 0, 0}},       {40, 69, {255, 255, 0}, {128, 128, 0}},
                {70, 119, {0, 255, 0}, {0, 128, 0}},      {120, 149, {0, 255, 255}, {0, 128, 128}},
                {150, 199, {0, 0, 255}, {0, 0, 128}},     {200, 229, {255, 0, 255}, {255, 0, 255}},
                {230, 249, {255, 0, 0}, {128, 0, 0}}};
    for (const auto &h : hues) {
        for (int i = h.from; i <= h.to; i++) {
            // The last digit picks the shade: 0 to 3 bright, 4 to 7 dark, 8 and 9 black. So 31 is
            // (255, 0, 0), 34 is (128, 0, 0) and 38 is black.
            int k = i % 10;
            if (k < 4) SetRGB(i, h.bright[0], h.bright[1], h.bright[2]);
            else if (k < 8) SetRGB(i, h.dark[0], h.dark[1], h.dark[2]);
            else SetRGB(i, 0, 0, 0);
        }
    }
    for (int i = 250; i < 256; i++) SetRGB(i, 0, 0, 0);
}

// A colour number: 0 to 255 its entry; others white-on-black 7.
COLORREF Entry(LONG n)
{
    // A negative number marks a hidden entity, but text and 3D faces are drawn without that test,
    // so the sign is dropped here: -3 gives Colours[3].
    if (n < 0) n = -n;
    return n <= 255 ? Colours[n] : Colours[7];
}

// In colour mode 1 everything inside an insert takes the colour of the outermost one. Otherwise an
// entity's own number counts, and 0 falls back on the insert's.
COLORREF EntityColour(void)
{
    if (S().wColourMode == 1 && nDepth > 0) return Entry(lInsertColour);
    if (lpNode->lColour != 0) return Entry(lpNode->lColour);
    return Entry(lInsertColour);
}

bool Hidden(void) { return lpNode->lColour < 0; }

// Writes a new pen only if wantPen differs from the last one written. The old object is freed
// first so that the new one can take slot 0 again.
short UseDXFPen(void)
{
    if (wantPen.style == cachePen.style && wantPen.width == cachePen.width && wantPen.colour == cachePen.colour)
        return 0;
    cachePen = wantPen;
    if (short rc = MFFreeObjectSlot(0, 3)) return rc;
    // GDI draws a pen of width 0 one pixel wide at any mapping, so width 1 becomes the thinnest
    // line instead of one scaled logical unit.
    SHORT w = cachePen.width == 1 ? 0 : cachePen.width;
    return MFCreatePenIndirect(LOGPEN{cachePen.style, w, w, cachePen.colour}, 0);
}

short UseDXFBrush(void)
{
    if (wantBrush.colour == cacheBrush.colour && wantBrush.style == cacheBrush.style &&
        (wantBrush.style != 2 || wantBrush.hatch == cacheBrush.hatch))
        return 0;
    cacheBrush = wantBrush;
    if (short rc = MFFreeObjectSlot(1, 3)) return rc;
    return MFCreateBrushIndirect(LOGBRUSH{cacheBrush.style, cacheBrush.colour, cacheBrush.hatch}, 1);
}

short UseDXFText(void)
{
    STREAM fp = wmfState.fpOut;
    if (wantAlign != cacheAlign) {
        cacheAlign = wantAlign;
        if (short rc = MFSetTextAlign(fp, wantAlign)) return rc;
    }
    if (wantTextColour != cacheTextColour) {
        cacheTextColour = wantTextColour;
        if (short rc = MFSetTextColor(fp, wantTextColour)) return rc;
    }
    const LOGFONT &a = lfText, &b = lfCache;
    if (a.lfHeight != b.lfHeight || a.lfEscapement != b.lfEscapement || a.lfOrientation != b.lfOrientation ||
        a.lfWeight != b.lfWeight || a.lfItalic != b.lfItalic || a.lfUnderline != b.lfUnderline ||
        a.lfStrikeOut != b.lfStrikeOut || a.lfCharSet != b.lfCharSet || a.lfOutPrecision != b.lfOutPrecision ||
        a.lfPitchAndFamily != b.lfPitchAndFamily) {
        lfCache = lfText;
        if (short rc = MFFreeObjectSlot(2, 3)) return rc;
        return MFCreateFontIndirect(lfCache, 2);
    }
    return 0;
}

void PenFromNode(void)
{
    wantPen.colour = EntityColour();
    wantPen.width = lpNode->nPenWidth;
}

// Turns a vector by a degrees counter-clockwise and cuts the result to whole units: (100, 0) by 45
// gives (70, 70). An angle of 0 returns early and keeps the fraction.
void RotateVector(double &x, double &y, double a)
{
    if (a == 0) return;
    double r = a / 360 * 6.283185;
    double nx = std::trunc(x * std::cos(r) - y * std::sin(r));
    double ny = std::trunc(x * std::sin(r) + y * std::cos(r));
    x = nx, y = ny;
}

// Maps a point from block coordinates to the drawing. Each level subtracts the block's base,
// scales, turns and adds the insertion point. With base (0, 0), scale 2 and insertion at (100,
// 50), the point (3, 4) becomes (106, 58). Outside inserts the point and the mirror flags stay as
// they are.
void Transform(LONG &x, LONG &y, bool rotate)
{
    if (nDepth == 0) return;
    double fx = x, fy = y;
    // From the innermost level outwards, since the result of one level is a point in the block
    // that holds that insert.
    for (int level = nDepth; level >= 1; level--) {
        const DXFINSERTENTRY &e = inserts[level];
        double dx = static_cast<FLOAT>((fx - e.xBase) * e.fXScale);
        double dy = static_cast<FLOAT>((fy - e.yBase) * e.fYScale);
        if (rotate && e.nRotation != 0) RotateVector(dx, dy, e.nRotation);
        if (e.fXScale < 0) fMirrorX = !fMirrorX;
        if (e.fYScale < 0) fMirrorY = !fMirrorY;
        fx = e.xIns + dx;
        fy = e.yIns + dy;
    }
    x = DXFShort(fx);
    y = DXFShort(fy);
}

// The scale the insert stack gives a length (the x scales' product).
double LengthScale(void)
{
    double s = 1;
    for (int level = nDepth; level >= 1; level--) s *= std::fabs(inserts[level].fXScale);
    return s;
}

void RotatePoint(LONG cx, LONG cy, LONG px, LONG py, double a, LONG &ox, LONG &oy)
{
    double r = a / 360 * 6.283185;
    double dx = px - cx, dy = py - cy;
    ox = cx + static_cast<LONG>(std::trunc(dx * std::cos(r) - dy * std::sin(r)));
    oy = cy + static_cast<LONG>(std::trunc(dx * std::sin(r) + dy * std::cos(r)));
}

// Widens by the extreme points of the circle about (cx, cy) of radius r that
// the arc from angle a0 counter-clockwise to a1 passes.
void WidenArc(double cx, double cy, double r, double a0, double a1)
{
    // Equal angles give a full circle. From 350 to 100 the sweep is -250 + 360 = 110; the axis
    // points at 0 and 90 lie 10 and 100 into it and widen the box, those at 180 and 270 lie 190
    // and 280 in and are left out.
    double sweep = std::fmod(a1 - a0, 360.0);
    if (sweep <= 0) sweep += 360;
    for (int k = 0; k < 4; k++) {
        double q = 90.0 * k;
        double d = std::fmod(q - a0, 360.0);
        if (d < 0) d += 360;
        if (d <= sweep) Widen(DXFShort(cx + r * std::cos(q * M_PI / 180)), DXFShort(cy + r * std::sin(q * M_PI / 180)));
    }
}

short DrawDXFArc(void)
{
    if (Hidden()) return 0;
    DXFNODE *n = lpNode;
    LONG cx = n->x, cy = n->y, r = n->nRadius;
    LONG sx, sy, ex, ey;
    // An arc made from a bulge brings its end points along; any other gets them by turning the
    // rightmost point of the circle to the start and end angles.
    if (n->bSubKind == 1) {
        sx = n->ax1, sy = n->ay1, ex = n->ax2, ey = n->ay2;
    } else {
        RotatePoint(cx, cy, cx + r, cy, n->nStart, sx, sy);
        RotatePoint(cx, cy, cx + r, cy, n->nEnd, ex, ey);
    }
    PenFromNode();
    if (short rc = UseDXFPen()) return rc;
    // The centre turns with the inserts; the box comes from the scaled
    // radius.
    Transform(cx, cy, true);
    LONG rr = static_cast<LONG>(std::fabs(DXFShort(r * LengthScale())));
    Transform(sx, sy, true);
    // The flags must describe one pass through the stack. Without this reset the second Transform
    // would undo the flips of the first, and a mirrored arc would look unmirrored.
    fMirrorX = fMirrorY = false;
    Transform(ex, ey, true);
    // One mirrored axis reverses the direction of the arc, so the ends change places to keep the
    // same part of the circle; two mirrored axes equal a half turn and need no swap.
    if (fMirrorX != fMirrorY) {
        std::swap(sx, ex);
        std::swap(sy, ey);
    }
    SHORT l = DXFShort(cx - rr), t = DXFShort(cy - rr), rt = DXFShort(cx + rr), b = DXFShort(cy + rr);
    Widen(sx, sy);
    Widen(ex, ey);
    double a0 = std::atan2(static_cast<double>(sy - cy), static_cast<double>(sx - cx)) * 180 / M_PI;
    double a1 = std::atan2(static_cast<double>(ey - cy), static_cast<double>(ex - cx)) * 180 / M_PI;
    WidenArc(cx, cy, rr, a0, a1);
    STREAM fp = wmfState.fpOut;
    // The radius before scaling decides: above 15000 the arc is written as the straight line
    // between its ends.
    if (r <= 15000) return MFArc(fp, l, t, rt, b, DXFShort(sx), DXFShort(sy), DXFShort(ex), DXFShort(ey));
    if (short rc = MFMoveTo(fp, DXFShort(sx), DXFShort(sy))) return rc;
    return MFLineTo(fp, DXFShort(ex), DXFShort(ey));
}

short DrawDXFCircle(void)
{
    if (Hidden()) return 0;
    DXFNODE *n = lpNode;
    PenFromNode();
    wantBrush.style = 1;
    if (short rc = UseDXFBrush()) return rc;
    if (short rc = UseDXFPen()) return rc;
    LONG cx = n->x, cy = n->y;
    Transform(cx, cy, true);
    LONG r = static_cast<LONG>(std::fabs(DXFShort(n->nRadius * LengthScale())));
    Widen(cx - r, cy - r);
    Widen(cx + r, cy + r);
    return MFEllipse(wmfState.fpOut, DXFShort(cx - r), DXFShort(cy - r), DXFShort(cx + r), DXFShort(cy + r));
}

short DrawDXFLine(void)
{
    if (Hidden()) return 0;
    DXFNODE *n = lpNode;
    PenFromNode();
    if (short rc = UseDXFPen()) return rc;
    LONG x0 = n->x2, y0 = n->y2, x1 = n->x1, y1 = n->y1;
    Transform(x0, y0, true);
    Transform(x1, y1, true);
    Widen(x0, y0);
    Widen(x1, y1);
    STREAM fp = wmfState.fpOut;
    if (short rc = MFMoveTo(fp, DXFShort(x0), DXFShort(y0))) return rc;
    return MFLineTo(fp, DXFShort(x1), DXFShort(y1));
}

short DrawDXFPoint(void)
{
    if (Hidden()) return 0;
    DXFNODE *n = lpNode;
    LONG x = n->x, y = n->y;
    Transform(x, y, true);
    PenFromNode();
    wantBrush.style = 1;
    if (short rc = UseDXFBrush()) return rc;
    if (short rc = UseDXFPen()) return rc;
    STREAM fp = wmfState.fpOut;
    LONG s = S().nPointSize;
    WORD mode = S().wPointMode;
    auto S16 = [](LONG v) { return DXFShort(v); };
    // Bit 0x20 adds a circle and 0x40 a square, both half the point size across; the low three
    // bits choose the mark in the middle.
    WORD shape = mode & 0x60;
    if (shape == 0x20 || shape == 0x60) {
        if (short rc = MFEllipse(fp, S16(x - s / 4), S16(y - s / 4), S16(x + s / 4), S16(y + s / 4))) return rc;
    }
    if (shape == 0x40 || shape == 0x60) {
        if (short rc = MFRectangle(fp, S16(x - s / 4), S16(y - s / 4), S16(x + s / 4), S16(y + s / 4))) return rc;
    }
    short rc = 0;
    auto line = [&](LONG a, LONG b, LONG c, LONG d) {
        if (rc == 0) rc = MFMoveTo(fp, S16(a), S16(b));
        if (rc == 0) rc = MFLineTo(fp, S16(c), S16(d));
    };
    switch (mode & 7) {
    case 0: rc = MFSetPixel(fp, S16(x), S16(y), cachePen.colour); break;
    case 2: line(x, y - s / 2, x, y + s / 2); line(x - s / 2, y, x + s / 2, y); break;
    case 3: line(x - s / 2, y - s / 2, x + s / 2, y + s / 2); line(x - s / 2, y + s / 2, x + s / 2, y - s / 2); break;
    case 4: line(x, y, x, y + s / 4); break;
    default: break;
    }
    Widen(x - s / 2, y - s / 2);
    Widen(x + s / 2, y + s / 2);
    return rc;
}

short DrawCorners(int kind)
{
    DXFNODE *n = lpNode;
    PenFromNode();
    wantBrush.colour = wantPen.colour;
    // Works on a copy of the five 4-byte points, because a block may be inserted many times and
    // the node must keep its own coordinates for the next drawing.
    auto *copy = static_cast<MFPOINT *>(OptiMemAlloc(20));
    if (copy == nullptr) return kind == DXF_3DFACE ? 8 : 64;
    std::memset(copy, 0, 20);
    if (n->hCorners != nullptr) {
        std::memcpy(copy, GlobalLock(n->hCorners), 20);
        GlobalUnlock(n->hCorners);
    }
    for (int i = 0; i < 5; i++) {
        LONG x = copy[i].x, y = copy[i].y;
        Transform(x, y, true);
        copy[i].x = DXFShort(x), copy[i].y = DXFShort(y);
        Widen(x, y);
    }
    short rc;
    STREAM fp = wmfState.fpOut;
    if (kind == DXF_3DFACE || n->bFill == 1) {
        rc = UseDXFPen();
        if (rc == 0) rc = MFPolyline(fp, 5, copy);
    } else {
        wantBrush.style = 0;
        WORD saved = wantPen.style;
        // A solid keeps a solid outline; a trace gets style 5, the null pen, so only its fill
        // shows. The style is put back before the polygon is written, or later entities would
        // inherit the null pen.
        wantPen.style = kind == DXF_SOLID ? 0 : 5;
        rc = UseDXFPen();
        if (rc == 0) rc = UseDXFBrush();
        wantPen.style = saved;
        if (rc == 0) rc = MFPolygon(fp, 5, copy);
    }
    OptiMemFree(copy);
    return rc;
}

short DrawDXFSolid(void) { return Hidden() ? 0 : DrawCorners(DXF_SOLID); }
short DrawDXFTrace(void) { return Hidden() ? 0 : DrawCorners(DXF_TRACE); }
short DrawDXF3DFace(void) { return DrawCorners(DXF_3DFACE); }

constexpr struct {
    WORD family, weight, italic;
} FontRows[25] = {{16, 350, 0}, {48, 350, 0}, {48, 350, 0}, {48, 350, 0}, {48, 700, 0}, {16, 350, 0}, {16, 700, 0},
                  {16, 350, 1}, {16, 350, 1}, {16, 700, 1}, {64, 350, 0}, {64, 350, 0}, {48, 350, 0}, {48, 350, 0},
                  {16, 350, 0}, {16, 350, 0}, {16, 350, 0}, {48, 350, 0}, {48, 350, 0}, {48, 350, 0}, {48, 350, 0},
                  {48, 350, 0}, {48, 350, 0}, {48, 350, 0}, {48, 350, 0}};

// Removes "%%u" (any case) from the text, in place; the new length.
WORD StripDXFUnderline(char *text, WORD length)
{
    // The write position never passes the read position, so the text can shrink in place: "%%uAB"
    // with length 5 becomes "AB" with 2. The buffer needs a byte beyond length for the closing
    // NUL.
    WORD out = 0;
    for (WORD i = 0; i < length;) {
        if (i + 2 < length && text[i] == '%' && text[i + 1] == '%' && (text[i + 2] == 'u' || text[i + 2] == 'U')) {
            i += 3;
            continue;
        }
        text[out++] = text[i++];
    }
    text[out] = 0;
    return out;
}

short DrawDXFText(void)
{
    DXFNODE *n = lpNode;
    if (n->wTextLength == 0 || n->hText == nullptr) return 0;
    wantTextColour = EntityColour();
    wantAlign = 8;
    const auto &row = FontRows[n->bFont < 25 ? n->bFont : 24];
    lfText.lfWeight = static_cast<SHORT>(row.weight);
    lfText.lfItalic = static_cast<BYTE>(row.italic);
    lfText.lfUnderline = lfText.lfStrikeOut = 0;
    lfText.lfPitchAndFamily = static_cast<BYTE>(row.family | 2);
    WORD h = static_cast<WORD>(n->nHeight);
    lfText.lfHeight = static_cast<SHORT>(h > 1 ? h : 1);
    lfText.lfWidth = static_cast<SHORT>(h / 2);
    // Tenths of a degree, unlike the insert rotations, which are whole degrees and are multiplied
    // by 10 below: text at 300 in an insert turned by 45 ends at 750.
    lfText.lfEscapement = lfText.lfOrientation = n->nRotation;
    LONG x = n->x, y = n->y;
    // The same steps as in Transform, written out because the font has to follow too: each level
    // turns the baseline, shifts x by a third of the height and flips height or width for a
    // negative scale.
    if (nDepth > 0) {
        double fx = x, fy = y;
        for (int level = nDepth; level >= 1; level--) {
            const DXFINSERTENTRY &e = inserts[level];
            double dx = static_cast<FLOAT>((fx - e.xBase) * e.fXScale);
            double dy = static_cast<FLOAT>((fy - e.yBase) * e.fYScale);
            if (e.nRotation != 0) {
                RotateVector(dx, dy, e.nRotation);
                lfText.lfEscapement = static_cast<SHORT>((lfText.lfEscapement + 10 * e.nRotation) % 3600);
                lfText.lfOrientation = lfText.lfEscapement;
            }
            fx = e.xIns + dx - lfText.lfHeight / 3;
            fy = e.yIns + dy;
            if (e.fYScale < 0) lfText.lfHeight = static_cast<SHORT>(-lfText.lfHeight);
            if (e.fXScale < 0) lfText.lfWidth = static_cast<SHORT>(-lfText.lfWidth);
        }
        x = DXFShort(fx), y = DXFShort(fy);
    }
    // Taken before the sign change below, since the box for the extents needs the angle as it
    // appears in the drawing.
    double angle = lfText.lfEscapement / 10.0;  // as drawn, counter-clockwise, y up
    if (S().dExtMaxY - S().dExtMinY > 0) {
        lfText.lfEscapement = static_cast<SHORT>(-lfText.lfEscapement);
        lfText.lfOrientation = lfText.lfEscapement;
    }
    if (IsTrueTypeEnabled()) {
        lfText.lfCharSet = 0;
        lfText.lfPitchAndFamily |= 4;
        lfText.lfOutPrecision = 4;
        std::memset(lfText.lfFaceName, 0, sizeof lfText.lfFaceName);
        std::strcpy(lfText.lfFaceName, "Arial");
    } else {
        lfText.lfCharSet = 255;
        lfText.lfOutPrecision = 0;
        std::memset(lfText.lfFaceName, 0, sizeof lfText.lfFaceName);
        std::strcpy(lfText.lfFaceName, "system");
    }
    if (short rc = UseDXFText()) return rc;
    char *text = static_cast<char *>(GlobalLock(n->hText));
    if (text == nullptr) return 64;
    n->wTextLength = StripDXFUnderline(text, n->wTextLength);
    // The text's box widens the extents: half the height per character
    // along the baseline, the height above it, turned as drawn.
    double len = n->wTextLength * std::fabs(static_cast<double>(lfText.lfHeight)) / 2;
    double ht = std::fabs(static_cast<double>(lfText.lfHeight));
    double c = std::cos(angle * M_PI / 180), s = std::sin(angle * M_PI / 180);
    Widen(x, y);
    Widen(DXFShort(x + len * c), DXFShort(y + len * s));
    Widen(DXFShort(x + len * c - ht * s), DXFShort(y + len * s + ht * c));
    Widen(DXFShort(x - ht * s), DXFShort(y + ht * c));
    short rc = MFTextOut(wmfState.fpOut, static_cast<SHORT>(n->wTextLength), text, DXFShort(x), DXFShort(y));
    GlobalUnlock(n->hText);
    return rc;
}

DXFNODE *FindDXFBlock(HGLOBAL hName)
{
    if (hName == nullptr) return nullptr;
    const char *name = static_cast<const char *>(GlobalLock(hName));
    if (name == nullptr) return nullptr;
    // Built at the first lookup, when pass 1 has read all the blocks. Counting down lets earlier
    // blocks overwrite later ones of the same name.
    if (!fIndexBuilt) {
        for (DWORD i = S().dwBlocks; i-- > 0;) {
            DXFNODE *b = S().lpBlocks[i];
            if (b->hName == nullptr) continue;
            const char *bn = static_cast<const char *>(GlobalLock(b->hName));
            if (bn != nullptr) blockIndex[bn] = b;  // the first block of a name wins
            GlobalUnlock(b->hName);
        }
        fIndexBuilt = true;
    }
    auto it = blockIndex.find(name);
    GlobalUnlock(hName);
    return it == blockIndex.end() ? nullptr : it->second;
}

short DrawDXFEntities(void);

// Draws a block in place of an INSERT, or of a DIMENSION, whose picture is a block too and is
// drawn without rotation. A missing block, a level too deep or a block already open on the stack
// draws nothing and counts as success.
short DrawInsert(bool dimension)
{
    DXFNODE *n = lpNode;
    if (nDepth >= DXF_MAXDEPTH) return 0;  // a 20th level draws nothing
    if (dimension && n->hName == nullptr) return 0;
    DXFNODE *block = FindDXFBlock(n->hName);
    if (block == nullptr) return 0;
    for (int level = 1; level <= nDepth; level++) {
        if (inserts[level].lpBlock == block) return 0;  // not drawn inside itself
    }
    nDepth++;
    DXFINSERTENTRY &e = inserts[nDepth];
    e.lpSaved = n;
    e.lpBlock = block;
    e.xIns = dimension ? n->x1 : n->x;
    e.yIns = dimension ? n->y1 : n->y;
    e.fXScale = n->fXScale;
    e.fYScale = n->fYScale;
    e.nRotation = dimension ? SHORT{0} : n->nRadius;
    if (nDepth == 1) lInsertColour = n->lColour;
    e.xBase = block->x;
    e.yBase = block->y;
    lpNode = block->lpNext;
    short rc = lpNode != nullptr ? DrawDXFEntities() : 0;
    // Puts the caller's node back, because the walk in DrawDXFEntities goes on from lpNode.
    lpNode = e.lpSaved;
    nDepth--;
    return rc;
}

short DrawDXFInsert(void) { return DrawInsert(false); }
short DrawDXFDimension(void) { return DrawInsert(true); }

short DrawNode(void)
{
    switch (lpNode->bKind) {
    case DXF_ARC: return DrawDXFArc();
    case DXF_CIRCLE: return DrawDXFCircle();
    case DXF_INSERT: return DrawDXFInsert();
    case DXF_LINE: return DrawDXFLine();
    case DXF_POINT: return DrawDXFPoint();
    case DXF_SOLID: return DrawDXFSolid();
    case DXF_TRACE: return DrawDXFTrace();
    case DXF_3DFACE: return DrawDXF3DFace();
    case DXF_TEXT: return DrawDXFText();
    case DXF_DIMENSION: return DrawDXFDimension();
    default: return 0;
    }
}

// Walks the list that starts at lpNode and stops at the first non-zero result, which unwinds
// through all nested inserts. Every way out lowers nWalkDepth again, or the progress test would no
// longer know the top list.
short DrawDXFEntities(void)
{
    nWalkDepth++;
    FILTEROPTION *opt = S().lpOption;
    for (DXFNODE *node = lpNode; node != nullptr; node = node->lpNext) {
        lpNode = node;
        // Block bombs: a pass that draws far more than was read stops.
        if (++qwDrawn > qwBudget) {
            nWalkDepth--;
            return 350;
        }
        if (short rc = DrawNode()) {
            nWalkDepth--;
            return rc;
        }
        if (nWalkDepth == 1 && opt != nullptr && opt->Disp != nullptr && dwTotal != 0) {
            // Counts the entities finished before this one: with four entities and a range of 50
            // to 100 the values are 50, 62, 75 and 87.
            uint64_t done = dwDone++;
            WORD value = static_cast<WORD>(opt->start + done * static_cast<WORD>(opt->end - opt->start) / dwTotal);
            if (value != wLastProgress2) {
                wLastProgress2 = value;
                if (short stop = opt->Disp(static_cast<short>(value))) {
                    nWalkDepth--;
                    return stop;
                }
            }
        }
        node = lpNode;
    }
    nWalkDepth--;
    return 0;
}

}  // namespace

// The index holds bare node pointers, so it must be dropped whenever the blocks are freed or
// change.
void ResetDXFBlockIndex(void)
{
    blockIndex.clear();
    fIndexBuilt = false;
}

short InitDXFColours(void)
{
    FillColours();
    cachePen = wantPen = PEN{0, 0, 0};
    cacheBrush = BRUSH{0, 0, 0};
    wantBrush = BRUSH{0, 0, 0};
    lfText = lfCache = mfState.lfDefault;
    // The cache starts at the values written just below, so the metafile and the cache agree from
    // the first record.
    wantAlign = cacheAlign = 8;
    wantTextColour = cacheTextColour = 0;
    STREAM fp = wmfState.fpOut;
    if (short rc = MFSetTextAlign(fp, 8)) return rc;
    if (short rc = MFSetTextColor(fp, 0)) return rc;
    mfState.xMin = mfState.yMin = 0x7FFF;
    mfState.xMax = mfState.yMax = 0;
    DXFSTATE &ds = S();
    ds.dExtMinX = ds.dExtMinY = ds.dExtMaxX = ds.dExtMaxY = 0;
    ds.bExtMinSeen = ds.bExtMaxSeen = ds.bLimMinSeen = ds.bLimMaxSeen = 0;
    ds.bExtentsRead = ds.bHeaderSeen = ds.bPointSizeSeen = 0;
    ds.fScaleDone = false;
    ds.wColourMode = ds.wLineTypeMode = ds.wFillMode = 2;
    ds.wPointMode = 0;
    ds.nPointSize = 0;
    ds.fScale = 1.0f;
    ds.dwBlocks = 0;
    ds.dwEntities = 0;
    nDepth = 0;
    nWalkDepth = 0;
    // Nothing of the last conversion's inserts or polylines carries over.
    lInsertColour = 0;
    ds.nVertices = -1;
    ds.lPolyColour = 0;
    ds.nPolyWidth = 1;
    ResetDXFBlockIndex();
    return 0;
}

short DrawDXFPicture(void)
{
    DXFSTATE &ds = S();
    dwTotal = dwDone = 0;
    for (DXFNODE *n = ds.lpRoot != nullptr ? ds.lpRoot->lpNext : nullptr; n != nullptr; n = n->lpNext) dwTotal++;
    qwDrawn = 0;
    // Room for 64 drawings of each entity read plus 1048576: 1000 entities allow 1112576 nodes.
    qwBudget = 64ull * ds.dwEntities + (1ull << 20);
    if (ds.lpRoot == nullptr || ds.lpRoot->lpNext == nullptr) return 0;
    lpNode = ds.lpRoot->lpNext;
    nDepth = 0;
    return DrawDXFEntities();
}

void FinishDXFExtents(void)
{
    DXFSTATE &ds = S();
    MFSTATE &mf = mfState;
    // Everything on one line: a span of one unit, so that the window maps.
    if (mf.xMin <= mf.xMax && mf.xMin == mf.xMax) mf.xMax = static_cast<SHORT>(mf.xMax + (mf.xMax < 32767 ? 1 : 0));
    if (mf.yMin <= mf.yMax && mf.yMin == mf.yMax) mf.yMax = static_cast<SHORT>(mf.yMax + (mf.yMax < 32767 ? 1 : 0));
    if (ds.bHeaderSeen) {
        LONG x1 = DXFShort((ds.dLimMaxX - ds.dLimMinX) * ds.fScale);
        LONG y1 = DXFShort((ds.dLimMaxY - ds.dLimMinY) * ds.fScale);
        LONG lox = x1 < 0 ? x1 : 0, hix = x1 < 0 ? 0 : x1, loy = y1 < 0 ? y1 : 0, hiy = y1 < 0 ? 0 : y1;
        // The limits replace the drawn box only if they lie strictly inside it on all four sides.
        // Scaled limits of 1000 by 800 against a box of -50 to 1200 and -20 to 900 give a window
        // of 0 to 1000 and 0 to 800.
        if (lox > mf.xMin && hix < mf.xMax && loy > mf.yMin && hiy < mf.yMax) {
            mf.xMin = static_cast<SHORT>(lox);
            mf.xMax = static_cast<SHORT>(hix);
            // The higher y goes into yMin, as in the swap at the end, because y grows upwards in
            // the drawing and downwards in a window by default.
            mf.yMin = static_cast<SHORT>(hiy);
            mf.yMax = static_cast<SHORT>(loy);
            return;
        }
    }
    std::swap(mf.yMin, mf.yMax);
}
