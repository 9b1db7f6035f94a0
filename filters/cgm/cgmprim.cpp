// The graphical primitives: each selects the pen, brush or font its
// attributes call for, writes its records and widens the picture extents.
// Coordinates are VDC values written unchanged; the window set at the end
// maps them.
#include <cstdlib>

#include "cgm.h"

namespace {

// Sums are formed in LONG and limited here, so that 32767 + 10 stays 32767 instead of wrapping to
// -32759.
SHORT Clamp16(LONG v) { return static_cast<SHORT>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// The element's point list, in a block freed at the end of scope; count 0
// when the parameters hold none.
struct PointList {
    MFPOINT *points = nullptr;
    LONG count = 0;
    ~PointList() { SupFree(points); }
    // Call once per list, as a second call would lose the first block. Bytes that do not fill a
    // whole point are ignored: 10 bytes of 2-byte coordinates give 2 points. The object owns the
    // block, so it must not be copied.
    short Read()
    {
        DWORD s = CGMVDCSize();
        // A size of 0 means an unsupported precision; leaving here also avoids the division by
        // zero below.
        if (s == 0) return 0;
        DWORD n = cgmState.dwParamLength / (2 * s);
        if (n == 0) return 0;
        points = static_cast<MFPOINT *>(SupAlloc(n * sizeof(MFPOINT)));
        if (points == nullptr) return 64;
        for (DWORD i = 0; i < n; i++) {
            // Items are counted from 1, so point i takes items 2i+1 and 2i+2.
            points[i].x = GetCGMVDC(2 * i + 1);
            points[i].y = GetCGMVDC(2 * i + 2);
        }
        // Set last, so a failed allocation leaves the count at 0.
        count = static_cast<LONG>(n);
        return 0;
    }
};

// SetBkMode(2) before a filled primitive and SetBkMode(1) after, while
// transparency is on.
template <typename F>
short Bracketed(F draw)
{
    STREAM fp = wmfState.fpOut;
    bool on = cgmState.wTransparency == 1;
    if (on) {
        if (short rc = MFSetBkMode(fp, 2)) return rc;
    }
    if (short rc = draw()) return rc;
    return on ? MFSetBkMode(fp, 1) : 0;
}

// Closed shapes take their outline from the edge attributes, not from the line attributes that
// polylines use.
short Filled(void)
{
    if (short rc = SelectCGMEdgePen()) return rc;
    return SelectCGMFillBrush();
}

// The box of ELLIPSE: centre and the larger distances to the two conjugate
// diameter points.
void EllipseBox(SHORT &l, SHORT &t, SHORT &r, SHORT &b)
{
    LONG cx = GetCGMVDC(1), cy = GetCGMVDC(2);
    LONG x1 = GetCGMVDC(3), y1 = GetCGMVDC(4), x2 = GetCGMVDC(5), y2 = GetCGMVDC(6);
    LONG dx = std::labs(cx - x1) > std::labs(cx - x2) ? std::labs(cx - x1) : std::labs(cx - x2);
    LONG dy = std::labs(cy - y1) > std::labs(cy - y2) ? std::labs(cy - y1) : std::labs(cy - y2);
    l = Clamp16(cx - dx);
    t = Clamp16(cy - dy);
    r = Clamp16(cx + dx);
    b = Clamp16(cy + dy);
}

}  // namespace

// An empty list returns before a pen is selected. The extents are widened after the record is
// written, so a failed write leaves them alone.
short CGMPolyline(void)
{
    PointList list;
    if (short rc = list.Read()) return rc;
    if (list.count <= 0) return 0;
    if (short rc = SelectCGMLinePen()) return rc;
    if (short rc = MFPolyline(wmfState.fpOut, list.count, list.points)) return rc;
    for (LONG i = 0; i < list.count; i++) WidenCGMExtents(list.points[i].x, list.points[i].y);
    return 0;
}

// Each segment takes four coordinates of its own: 16 bytes of 2-byte values give two separate
// lines. No point block is needed, since the items are decoded one segment at a time.
short CGMDisjointPolyline(void)
{
    DWORD s = CGMVDCSize();
    DWORD n = s == 0 ? 0 : cgmState.dwParamLength / (4 * s);
    if (short rc = SelectCGMLinePen()) return rc;
    STREAM fp = wmfState.fpOut;
    for (DWORD i = 0; i < n; i++) {
        SHORT x1 = GetCGMVDC(4 * i + 1), y1 = GetCGMVDC(4 * i + 2), x2 = GetCGMVDC(4 * i + 3), y2 = GetCGMVDC(4 * i + 4);
        if (short rc = MFMoveTo(fp, x1, y1)) return rc;
        WidenCGMExtents(x1, y1);
        if (short rc = MFLineTo(fp, x2, y2)) return rc;
        WidenCGMExtents(x2, y2);
    }
    return 0;
}

short CGMPolymarker(void)
{
    CGMSTATE &cs = cgmState;
    // Both tests together turn types 6 to 32767 into 1. Values with the top bit set are negative
    // as SHORT, stay as they are and reach the default case, which draws nothing.
    if (cs.wMarkerType > 5 && static_cast<SHORT>(cs.wMarkerType) > 5) cs.wMarkerType = 1;
    PointList list;
    if (short rc = list.Read()) return rc;
    if (short rc = SelectCGMMarkerPen()) return rc;
    if (short rc = SelectCGMMarkerBrush()) return rc;
    STREAM fp = wmfState.fpOut;
    // Half the size on each side of the point, rounded toward zero: a size of 9 reaches 4 units
    // each way.
    LONG h = cs.nMarkerSize / 2;
    SHORT type = static_cast<SHORT>(cs.wMarkerType);
    for (LONG i = 0; i < list.count; i++) {
        LONG x = list.points[i].x, y = list.points[i].y;
        // The strokes of the marker kinds: pairs of (MoveTo, LineTo) ends.
        LONG strokes[3][4];
        int nStrokes = 0;
        switch (type) {
        case 1:
        case 4:
            if (short rc = MFEllipse(fp, Clamp16(x - h), Clamp16(y - h), Clamp16(x + h), Clamp16(y + h))) return rc;
            WidenCGMExtents(x - h, y - h);
            WidenCGMExtents(x + h, y + h);
            // Goes to the next point, since an ellipse has no strokes to write.
            continue;
        case 2:
            strokes[0][0] = x - h, strokes[0][1] = y, strokes[0][2] = x + h, strokes[0][3] = y;
            strokes[1][0] = x, strokes[1][1] = y - h, strokes[1][2] = x, strokes[1][3] = y + h;
            nStrokes = 2;
            break;
        case 3:
        case 5:
            // The two diagonals come first and the vertical third, so type 5 uses the same list as
            // type 3 and stops after two strokes.
            strokes[0][0] = x - h, strokes[0][1] = y - h, strokes[0][2] = x + h, strokes[0][3] = y + h;
            strokes[1][0] = x - h, strokes[1][1] = y + h, strokes[1][2] = x + h, strokes[1][3] = y - h;
            strokes[2][0] = x, strokes[2][1] = y - h, strokes[2][2] = x, strokes[2][3] = y + h;
            nStrokes = type == 3 ? 3 : 2;
            break;
        default:
            continue;
        }
        for (int k = 0; k < nStrokes; k++) {
            if (short rc = MFMoveTo(fp, Clamp16(strokes[k][0]), Clamp16(strokes[k][1]))) return rc;
            WidenCGMExtents(strokes[k][0], strokes[k][1]);
            if (short rc = MFLineTo(fp, Clamp16(strokes[k][2]), Clamp16(strokes[k][3]))) return rc;
            WidenCGMExtents(strokes[k][2], strokes[k][3]);
        }
    }
    return 0;
}

// Guesses the width at a third of the character height per character, as no font metrics are
// consulted. For 6 characters of height 30, w is 180: left alignment covers x to x+60, centred
// x-30 to x+30, right x-60 to x.
void EstimateCGMTextBox(SHORT n, SHORT x, SHORT y)
{
    CGMSTATE &cs = cgmState;
    LONG d = std::labs(static_cast<LONG>(CGMSaturate(cs.fCharHeight)));
    LONG w = n * d, a, b;
    switch (cs.wAlignH) {
    case 2: a = x - w / 6, b = x + w / 6; break;
    case 3: a = x - w / 3, b = x; break;
    default: a = x, b = x + w / 3; break;  // left, and continuous alignment
    }
    if (cs.wXDir == 1) {
        WidenCGMX(a);
        WidenCGMX(b);
    } else {
        WidenCGMX(b);
        WidenCGMX(a);
    }
    // A full height is allowed both above and below the position, and y1 and y2 are updated
    // directly because the x ends were handled above.
    SHORT lo = Clamp16(y - d), hi = Clamp16(y + d);
    if (lo < cs.y1) cs.y1 = lo;
    if (hi > cs.y2) cs.y2 = hi;
}

// Decodes position, length byte and characters, then selects the font, writes the text and widens
// the extents by the estimated box.
short CGMText(void)
{
    CGMSTATE &cs = cgmState;
    DWORD next = 0;
    FLOAT x = GetCGMRealVDC(1, &next);
    // This second call overwrites next with the offset just past y, which is where the flag
    // begins. With 16-bit coordinates next is 4, the length byte is at 6 and the text starts at 7.
    FLOAT y = GetCGMRealVDC(2, &next);
    DWORD at = next + 2;  // past the final/not-final flag
    DWORD n = at < cs.dwParamLength ? cs.lpParams[at] : 0;
    at++;
    // An empty string writes nothing.
    if (n == 0) return 0;
    DWORD have = at < cs.dwParamLength ? cs.dwParamLength - at : 0;
    // The length byte can say up to 255, but no more than 100 characters are written.
    DWORD m = n < 100 ? n : 100;
    char *text = static_cast<char *>(SupAlloc(n + 1));
    SHORT length = 0;
    if (text != nullptr) {
        // Characters that the length promises but the parameters lack are filled with zeros.
        for (DWORD i = 0; i < m; i++) text[i] = i < have ? static_cast<char>(cs.lpParams[at + i]) : 0;
        // One trailing zero is not counted. The block has n + 1 bytes and m is at most n, so the
        // terminator fits.
        length = static_cast<SHORT>(text[m - 1] == 0 ? m - 1 : m);
        text[length] = 0;
    }
    short rc = 0;
    SelectCGMTextFont();
    // When y does not run in direction 1, the position is moved down in value by half the
    // character height.
    if (cs.wYDir != 1) y = y - cs.fCharHeight / 2;
    SHORT tx = CGMSaturate(x), ty = CGMSaturate(y);
    STREAM fp = wmfState.fpOut;
    if (text != nullptr) {
        if (cs.wTransparency != 0) {
            rc = MFTextOut(fp, length, text, tx, ty);
        } else {
            // From here rc is chained instead of returned, so that every path reaches SupFree
            // below.
            rc = MFSetBkMode(fp, 1);
            if (rc == 0) rc = MFTextOut(fp, length, text, tx, ty);
            if (rc == 0) WidenCGMExtents(tx, ty);
            if (rc == 0) rc = MFSetBkMode(fp, 2);
        }
    }
    if (rc == 0) EstimateCGMTextBox(length, tx, ty);
    SupFree(text);
    return rc;
}

short CGMPolygon(void)
{
    PointList list;
    if (short rc = list.Read()) return rc;
    if (list.count <= 0) return 0;
    if (short rc = Filled()) return rc;
    if (short rc = Bracketed([&] { return MFPolygon(wmfState.fpOut, list.count, list.points); })) return rc;
    for (LONG i = 0; i < list.count; i++) WidenCGMExtents(list.points[i].x, list.points[i].y);
    return 0;
}

// The corners may come in any order, since each is passed to the extents separately.
short CGMRectangle(void)
{
    SHORT x1 = GetCGMVDC(1), y1 = GetCGMVDC(2), x2 = GetCGMVDC(3), y2 = GetCGMVDC(4);
    if (short rc = Filled()) return rc;
    if (short rc = Bracketed([&] { return MFRectangle(wmfState.fpOut, x1, y1, x2, y2); })) return rc;
    WidenCGMExtents(x1, y1);
    WidenCGMExtents(x2, y2);
    return 0;
}

short CGMCircle(void)
{
    LONG cx = GetCGMVDC(1), cy = GetCGMVDC(2), r = GetCGMVDC(3);
    // The edges are summed in LONG before clamping: a centre of 30000 and a radius of 5000 give
    // 32767.
    SHORT l = Clamp16(cx - r), t = Clamp16(cy - r), rt = Clamp16(cx + r), b = Clamp16(cy + r);
    if (short rc = Filled()) return rc;
    if (short rc = Bracketed([&] { return MFEllipse(wmfState.fpOut, l, t, rt, b); })) return rc;
    WidenCGMExtents(l, t);
    WidenCGMExtents(rt, b);
    return 0;
}

short CGMEllipse(void)
{
    SHORT l, t, r, b;
    EllipseBox(l, t, r, b);
    if (short rc = Filled()) return rc;
    if (short rc = Bracketed([&] { return MFEllipse(wmfState.fpOut, l, t, r, b); })) return rc;
    WidenCGMExtents(l, t);
    WidenCGMExtents(r, b);
    return 0;
}

short CGMEllipticalArc(void)
{
    SHORT l, t, r, b;
    EllipseBox(l, t, r, b);
    LONG cx = GetCGMVDC(1), cy = GetCGMVDC(2);
    // Items 7 to 10 are vectors from the centre, not points: with centre (100,100), the vector
    // (50,0) becomes (150,100).
    SHORT xs = Clamp16(cx + GetCGMVDC(7)), ys = Clamp16(cy + GetCGMVDC(8));
    SHORT xe = Clamp16(cx + GetCGMVDC(9)), ye = Clamp16(cy + GetCGMVDC(10));
    // An open arc is a line, so it takes the line pen where the closed form takes the edge pen.
    if (short rc = SelectCGMLinePen()) return rc;
    if (short rc = SelectCGMFillBrush()) return rc;
    if (short rc = Bracketed([&] { return MFArc(wmfState.fpOut, l, t, r, b, xs, ys, xe, ye); })) return rc;
    WidenCGMExtents(l, t);
    WidenCGMExtents(r, b);
    return 0;
}

short CGMEllipticalArcClose(void)
{
    // The box of ELLIPSE: the same wherever the first conjugate point is the
    // horizontal one, and a box, not a point, where it is the vertical one.
    SHORT l, t, r, b;
    EllipseBox(l, t, r, b);
    LONG cx = GetCGMVDC(1), cy = GetCGMVDC(2);
    SHORT xs = Clamp16(cx + GetCGMVDC(7)), ys = Clamp16(cy + GetCGMVDC(8));
    SHORT xe = Clamp16(cx + GetCGMVDC(9)), ye = Clamp16(cy + GetCGMVDC(10));
    // Nonzero joins the ends with a chord and 0 makes a pie. A missing item reads as 0 and so
    // gives a pie.
    SHORT close = GetCGMVDC(11);
    if (short rc = Filled()) return rc;
    STREAM fp = wmfState.fpOut;
    short rc = Bracketed([&] {
        return close != 0 ? MFChord(fp, l, t, r, b, xs, ys, xe, ye) : MFPie(fp, l, t, r, b, xs, ys, xe, ye);
    });
    if (rc != 0) return rc;
    WidenCGMExtents(l, t);
    WidenCGMExtents(r, b);
    return 0;
}

// Writes one pixel for each whole coordinate from P up to but not including Q, row by row. When Q
// is not beyond P in both directions, nothing is drawn.
short CGMCellArray(void)
{
    CGMSTATE &cs = cgmState;
    LONG px = GetCGMVDC(1), py = GetCGMVDC(2), qx = GetCGMVDC(3), qy = GetCGMVDC(4);
    SHORT c = GetCGMVDC(9);
    DWORD cell = c == 8 ? 1 : c == 24 ? 3 : 0;
    // Without colours of a known size nothing is drawn; the cells end where
    // the parameters end.
    if (cell == 0) return 0;
    DWORD at = 20;
    STREAM fp = wmfState.fpOut;
    for (LONG y = py; y < qy; y++) {
        for (LONG x = px; x < qx; x++) {
            // The cells are consumed without gaps between rows; running out of them ends the
            // drawing normally.
            if (at + cell > cs.dwParamLength) return 0;
            const BYTE *p = cs.lpParams + at;
            // A one-byte cell is an index into the colour table, and a three-byte cell holds red,
            // green and blue.
            COLORREF colour = cell == 1 ? cs.crTable[p[0]] : RGB(p[0], p[1], p[2]);
            at += cell;
            if (short rc = MFSetPixel(fp, static_cast<SHORT>(x), static_cast<SHORT>(y), colour)) return rc;
        }
    }
    return 0;
}
