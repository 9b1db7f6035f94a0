// The attribute elements, the colour and pattern tables, and the selection
// routines that turn the stored attributes into pens and brushes only when
// they differ from the ones in use.
#include <cmath>
#include <cstring>

#include "cgm.h"

namespace {

// Indexed by the element's value, with entry 0 doubling as the fallback Map uses for values
// outside the table. Line types 1 to 5 become Windows pen styles 0 to 4, so type 3 gives 2, a
// dotted pen.
constexpr WORD PenStyles[6] = {0, 0, 1, 2, 3, 4};
constexpr WORD BrushStyles[7] = {1, 0, 3, 2, 1, 3, 5};
constexpr WORD HatchStyles[7] = {0, 0, 1, 3, 2, 4, 5};
constexpr WORD AlignH[5] = {0, 0, 6, 2, 2};
// The two alignment codes are ORed into one Windows text-align word: horizontal 2 (6, centred)
// with vertical 4 (24, baseline) gives 30.
constexpr WORD AlignV[7] = {0, 0, 0, 0, 24, 8, 8};

// Out-of-table values take the table's first entry.
template <size_t N>
WORD Map(const WORD (&table)[N], SHORT i)
{
    return i >= 0 && static_cast<size_t>(i) < N ? table[i] : table[0];
}

COLORREF Colour(COLORREF old) { return GetCGMColour(0, old); }

short ReplacePen(void)
{
    // From here on lopnDefault describes a pen this conversion made, which is what lets WantPen
    // trust a match and skip the work. Callers fill lopnDefault first.
    cgmState.fPenMade = true;
    if (short rc = MFFreeObjectSlot(0, 3)) return rc;
    return MFCreatePenIndirect(mfState.lopnDefault, 0);
}

// Slot 0 gets the wanted pen unless the pen in use is already that one.
short WantPen(WORD style, SHORT width, COLORREF colour)
{
    // A reference into the recorder's state: the same LOGPEN is the record of the pen in use and
    // the input for the next one. Line, edge and marker pens share it, so switching between them
    // is noticed here.
    LOGPEN &pen = mfState.lopnDefault;
    if (cgmState.fPenMade && pen.lopnColor == colour && pen.lopnStyle == style && pen.lopnWidthX == width) return 0;
    pen = LOGPEN{style, width, 0, colour};
    return ReplacePen();
}

}  // namespace

// Values above 32767 turn negative in the cast and, like others outside the table, come out as 1
// (hollow). Interior 3 gives 2, a hatched brush.
WORD CGMBrushStyle(WORD wInterior) { return Map(BrushStyles, static_cast<SHORT>(wInterior)); }

short CGMLineType(void)
{
    cgmState.wLineType = Map(PenStyles, GetCGMWord(1));
    return 0;
}

short CGMLineWidth(void)
{
    // Only stored. No pen is made until a selection routine runs, so a run of attribute elements
    // costs no records.
    cgmState.nLineWidth = GetCGMVDC(1);
    return 0;
}

short CGMLineColour(void)
{
    cgmState.crLine = Colour(cgmState.crLine);
    return 0;
}

short CGMMarkerType(void)
{
    cgmState.wMarkerType = static_cast<WORD>(GetCGMInteger(1));
    return 0;
}

short CGMMarkerSize(void)
{
    cgmState.nMarkerSize = GetCGMInteger(1);
    return 0;
}

short CGMMarkerColour(void)
{
    cgmState.crMarker = Colour(cgmState.crMarker);
    return 0;
}

short CGMTextFontIndex(void)
{
    CGMSTATE &cs = cgmState;
    // For producer 5 the font index is read as a single byte, whatever index precision is in
    // force.
    SHORT f = cs.wProducer == 5 ? static_cast<SHORT>(GetCGMByte(1)) : GetCGMIndex(1);
    // Keeps the index within fonts[]: 99 is the last one accepted, and 100 or a negative value
    // becomes font 0.
    cs.wFont = f < 0 || f >= CGM_FONTS ? 0 : static_cast<WORD>(f);
    return 0;
}

short CGMTextColour(void)
{
    CGMSTATE &cs = cgmState;
    if (cs.wColourMode != 0 && cs.wColourMode != 1) return 0;
    cs.crText = Colour(cs.crText);
    // Unlike the line, fill and edge colours, the text colour goes into the metafile at once, so
    // no selection routine has to compare it.
    return MFSetTextColor(wmfState.fpOut, cs.crText);
}

short CGMCharacterHeight(void)
{
    DWORD next;
    cgmState.fCharHeight = GetCGMRealVDC(1, &next);
    return 0;
}

// Turns the base vector into whole degrees, counterclockwise from the x axis. The character height
// set beforehand takes part in the sum, so the angle depends on the order of the two elements.
short CGMCharacterOrientation(void)
{
    CGMSTATE &cs = cgmState;
    DWORD next;
    GetCGMRealVDC(1, &next);
    GetCGMRealVDC(2, &next);
    double bx = GetCGMRealVDC(3, &next), by = GetCGMRealVDC(4, &next);
    double h = cs.fCharHeight;
    if (bx > 0 && bx > h) bx -= h;
    if (bx < 0) bx += h;
    if (by > 0 && by > h) by -= h;
    if (by < 0) by += h;
    LONG a;
    // A vertical base is handled apart because the quotient below would divide by zero.
    if (bx == 0) {
        a = 90;
    } else {
        double t = std::trunc(std::atan(by / bx) * 57.29578);
        // t == t fails only for NaN, which is replaced by 0 before the integer cast.
        a = t == t ? static_cast<LONG>(t) : 0;
    }
    // atan covers only the right half-plane, so the signs pick the quadrant: (-50, 50) gives -45 +
    // 180 = 135, (50, -50) gives -45 + 360 = 315, and (0, -50) gives 90 + 180 = 270.
    if ((bx < 0 && by >= 0) || (bx <= 0 && by < 0)) a += 180;
    else if (bx > 0 && by < 0) a += 360;
    cs.nTextAngle = static_cast<SHORT>(a);
    return 0;
}

short CGMTextAlignment(void)
{
    CGMSTATE &cs = cgmState;
    SHORT h = GetCGMInteger(1), v = GetCGMInteger(2);
    // The state keeps the CGM codes as read; only the record receives the mapped Windows flags.
    cs.wAlignH = static_cast<WORD>(h);
    cs.wAlignV = static_cast<WORD>(v);
    return MFSetTextAlign(wmfState.fpOut, static_cast<WORD>(Map(AlignH, h) | Map(AlignV, v)));
}

short CGMInteriorStyle(void)
{
    cgmState.wInterior = static_cast<WORD>(GetCGMWord(1));
    return 0;
}

short CGMFillColour(void)
{
    cgmState.crFill = Colour(cgmState.crFill);
    return 0;
}

short CGMHatchIndex(void)
{
    SHORT i = GetCGMIndex(1);
    // Index -12 is accepted as a vertical hatch. The table swaps the two diagonals, so 3 stays 3
    // but 4 becomes 2; anything else is horizontal.
    cgmState.wHatch = i == -12 ? 1 : i >= 0 && i <= 6 ? HatchStyles[i] : 0;
    return 0;
}

short CGMPatternIndex(void)
{
    CGMSTATE &cs = cgmState;
    if (cs.lpPatterns != nullptr) {
        cs.nPattern = GetCGMIndex(1);
        // Choosing a pattern also switches the interior to pattern fill, so no separate INTERIOR
        // STYLE is needed. This happens only once a pattern table has been stored.
        cs.wInterior = 2;
    } else {
        cs.nPattern = -1;
    }
    return 0;
}

short CGMEdgeType(void)
{
    cgmState.wEdgeType = Map(PenStyles, GetCGMWord(1));
    return 0;
}

short CGMEdgeWidth(void)
{
    cgmState.nEdgeWidth = GetCGMVDC(1);
    return 0;
}

short CGMEdgeColour(void)
{
    cgmState.crEdge = Colour(cgmState.crEdge);
    return 0;
}

short CGMEdgeVisibility(void)
{
    cgmState.wEdgeVisible = static_cast<WORD>(GetCGMInteger(1));
    return 0;
}

short CGMPatternTable(void)
{
    CGMSTATE &cs = cgmState;
    WORD p = cs.wIndexPrecision;
    auto *node = static_cast<CGMPATTERN *>(SupAlloc(sizeof(CGMPATTERN)));
    if (node == nullptr) return 64;
    node->nIndex = CGMIntAt(0, p);
    node->nx = CGMIntAt(2, p);
    node->ny = CGMIntAt(4, p);
    node->nPrecision = CGMIntAt(6, p);
    // The bits the dimensions call for, as far as the element holds them;
    // at least the 8 bytes a brush is built from.
    LONG nx = node->nx < 0 ? 0 : node->nx, ny = node->ny < 0 ? 0 : node->ny;
    // Bits are counted without row padding and rounded up to bytes: 8 x 8 needs 8, 10 x 3 needs
    // (30 + 7) / 8 = 4.
    uint64_t want = (static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny) + 7) / 8;
    DWORD have = cs.dwParamLength > 8 ? cs.dwParamLength - 8 : 0;
    DWORD keep = want < have ? static_cast<DWORD>(want) : have;
    node->lpBits = static_cast<BYTE *>(SupAlloc(keep < 8 ? 8 : keep));
    if (node->lpBits == nullptr) {
        // The node is not in the list yet, so FreeCGMPatterns could not reach it.
        SupFree(node);
        return 64;
    }
    if (keep != 0) std::memcpy(node->lpBits, cs.lpParams + 8, keep);
    node->lpNext = nullptr;
    // Appending keeps file order, which matters twice: the first pattern is the fallback, and
    // among duplicate indexes the earliest is found. The list owns nodes and bits until
    // FreeCGMPatterns.
    if (cs.lpLastPattern != nullptr) cs.lpLastPattern->lpNext = node;
    else cs.lpPatterns = node;
    cs.lpLastPattern = node;
    return 0;
}

short CGMColourTable(void)
{
    CGMSTATE &cs = cgmState;
    SHORT start = GetCGMColourIndex(1);
    DWORD offset;
    if (cs.wColourIndexPrecision == 8) offset = 1;
    else if (cs.wColourIndexPrecision == 16) offset = 2;
    else return 350;
    // Bytes for one RGB entry: 3 at precision 8, 6 at 16. Precisions below 3 give 0 and are
    // refused, which also protects the division below.
    DWORD entry = 3u * cs.wColourPrecision / 8;
    if (entry == 0 || start < 0) return 350;
    // A trailing partial entry is dropped: 8 parameter bytes with an 8-bit index and 3-byte
    // entries leave 7 / 3 = 2 colours.
    DWORD n = cs.dwParamLength > offset ? (cs.dwParamLength - offset) / entry : 0;
    // Checked before anything is stored, so a refused table changes no entry. Start 254 may bring
    // 2 colours, not 3.
    if (static_cast<DWORD>(start) + n > 256) return 350;
    for (DWORD i = 0; i < n; i++) cs.crTable[start + i] = GetCGMDirectColour(offset + i * entry);
    // A table that sets only entry 0 (0 + 1) does not count as loaded.
    if (static_cast<DWORD>(start) + n > 1) cs.fTableLoaded = 1;
    return 0;
}

// ---------------------------------------------------------------- selection

short SelectCGMLinePen(void)
{
    const CGMSTATE &cs = cgmState;
    return WantPen(cs.wLineType, cs.nLineWidth, cs.crLine);
}

short SelectCGMEdgePen(void)
{
    CGMSTATE &cs = cgmState;
    LOGPEN &pen = mfState.lopnDefault;
    bool hollow = CGMBrushStyle(cs.wInterior) == 1;
    // A hollow shape is outlined in the line colour, except for producers 7 and 8, which use the
    // edge colour as filled shapes do.
    pen.lopnColor = hollow ? (cs.wProducer == 7 || cs.wProducer == 8 ? cs.crEdge : cs.crLine) : cs.crEdge;
    if (cs.wEdgeVisible == 0 && !hollow) {
        // Style 5 is the null pen, which draws nothing, so colour is left out of the comparison.
        // The other branches make a new pen on each call.
        if (cs.fPenMade && pen.lopnStyle == 5 && pen.lopnWidthX == cs.nEdgeWidth) return 0;
        pen.lopnStyle = 5;
    } else if (cs.nEdgeWidth == 0) {
        if (cs.wEdgeWidthMode == 1) {
            pen.lopnStyle = 5;
        } else {
            pen.lopnStyle = 0;
            // Width 0 becomes a solid pen of width 1, written back to the state, so later calls
            // see width 1.
            cs.nEdgeWidth = 1;
        }
    } else {
        pen.lopnStyle = cs.wEdgeType;
    }
    pen.lopnWidthX = cs.nEdgeWidth;
    pen.lopnWidthY = 0;
    return ReplacePen();
}

namespace {

// The 8 x 8 one-bit DIB of the current pattern (or the first), its handle
// in the brush image's hatch; rows bottom first, one pattern byte each.
short BuildCGMPatternDIB(LOGBRUSH &brush)
{
    const CGMSTATE &cs = cgmState;
    brush.lbStyle = 5;
    brush.lbColor = cs.crFill;
    // The first pattern stands if no index matches; with an empty list the bitmap stays all zero.
    const CGMPATTERN *pat = cs.lpPatterns;
    for (const CGMPATTERN *p = cs.lpPatterns; p != nullptr; p = p->lpNext) {
        if (p->nIndex == cs.nPattern) {
            pat = p;
            break;
        }
    }
    // 80 bytes: a 40-byte header, two 4-byte palette entries and 8 rows padded to 4 bytes each.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 80);
    if (h == nullptr) return 64;
    BYTE *dib = static_cast<BYTE *>(GlobalLock(h));
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = 8;
    bi.biHeight = 8;
    bi.biPlanes = 1;
    bi.biBitCount = 1;
    bi.biSizeImage = 32;
    PutBMPInfoHeader(&bi, dib);
    // Palette entry 1 becomes white; entry 0 stays black from the zeroed allocation.
    dib[44] = dib[45] = dib[46] = 255;
    if (pat != nullptr) {
        for (int i = 0; i < 8; i++) dib[48 + 4 * i] = pat->lpBits[i];
    }
    GlobalUnlock(h);
    // The handle passes to the caller inside lbHatch, and the caller must free it.
    brush.lbHatch = WMFHatchFromHandle(h);
    return 0;
}

}  // namespace

short SelectCGMFillBrush(void)
{
    CGMSTATE &cs = cgmState;
    STREAM fp = wmfState.fpOut;
    LOGBRUSH &brush = mfState.lbDefault;
    WORD s = CGMBrushStyle(cs.wInterior);
    // Pattern brushes are rebuilt on each call; there is no comparison with the one in use.
    if (s == 3 || s == 5) {
        MFSetBkColor(fp, cs.crFill);
        MFSetTextColor(fp, cs.crAux);
        if (short rc = MFFreeObjectSlot(1, 3)) return rc;
        cs.fBrushMade = true;
        if (short rc = BuildCGMPatternDIB(brush)) return rc;
        short rc = MFCreateDIBPatternBrush(brush, 1);
        // Freed whether or not the create call succeeded, then cleared so the shared brush image
        // keeps no stale handle.
        GlobalFree(WMFHandleFromHatch(brush.lbHatch));
        brush.lbHatch = 0;
        return rc;
    }
    // The hatch counts only for style 2. A preceding pattern brush left style 5 in lbStyle, which
    // cannot match here, so it is always replaced.
    if (cs.fBrushMade && brush.lbColor == cs.crFill && brush.lbStyle == s && (s != 2 || brush.lbHatch == cs.wHatch))
        return 0;
    brush = LOGBRUSH{s, cs.crFill, cs.wHatch};
    cs.fBrushMade = true;
    if (short rc = MFSetBkColor(fp, cs.crAux)) return rc;
    if (short rc = MFFreeObjectSlot(1, 3)) return rc;
    return MFCreateBrushIndirect(brush, 1);
}

short SelectCGMMarkerPen(void) { return WantPen(0, 0, cgmState.crMarker); }

short SelectCGMMarkerBrush(void)
{
    CGMSTATE &cs = cgmState;
    WORD style;
    // Only marker types 1 (dot, solid) and 4 (circle, hollow) need a brush; other types leave the
    // current one selected.
    if (cs.wMarkerType == 1) style = 0;
    else if (cs.wMarkerType == 4) style = 1;
    else return 0;
    LOGBRUSH &brush = mfState.lbDefault;
    if (cs.fBrushMade && brush.lbColor == cs.crMarker && brush.lbStyle == style) return 0;
    brush.lbStyle = style;
    brush.lbColor = cs.crMarker;
    cs.fBrushMade = true;
    if (short rc = MFFreeObjectSlot(1, 3)) return rc;
    return MFCreateBrushIndirect(brush, 1);
}

void FreeCGMPatterns(void)
{
    CGMSTATE &cs = cgmState;
    for (CGMPATTERN *p = cs.lpPatterns; p != nullptr;) {
        CGMPATTERN *next = p->lpNext;
        SupFree(p->lpBits);
        SupFree(p);
        p = next;
    }
    // Clearing both ends makes a second call harmless, which is needed because a successful
    // conversion calls this from WriteCGMHeaderSizes and again from QVXLOADCGM.
    cs.lpPatterns = cs.lpLastPattern = nullptr;
    cs.nPattern = -1;
}
