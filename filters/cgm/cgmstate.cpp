// The CGM parameter decoders, the interpreter state with its defaults, the
// colour model and the picture extents.
//
// Every decoder reads inside the current element's parameters: an item that
// lies past them reads as 0.
#include <cmath>
#include <cstring>

#include "cgm.h"

namespace {

// COLORREF keeps red in the low byte, so 0x0000FF is red. The second ten entries repeat the first
// ten.
constexpr COLORREF InitialColours[20] = {
    0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000, 0xFFFFFF,
    0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000, 0xFFFFFF,
};

// Comparing the offset first keeps the subtraction from wrapping. With a length of 10, offset 8
// and n 4, 2 bytes remain and the answer is false.
bool Holds(DWORD offset, DWORD n)
{
    const CGMSTATE &cs = cgmState;
    return offset <= cs.dwParamLength && n <= cs.dwParamLength - offset;
}

// Items are counted from 1, and 0 is taken as the first. Item 3 at 16 bits starts at byte 4.
DWORD ItemOffset(DWORD k, WORD precision) { return k == 0 ? 0 : static_cast<DWORD>((k - 1) * precision / 8); }

LONG FixedAt(DWORD offset) { return CGMLongAt(offset); }

// The upper bits of the 32 are the whole part and the rest the fraction. With 16 whole bits,
// 0x00018000 gives 1; negative values round down, so -1.5 gives -2.
SHORT WholePart(LONG v, WORD whole)
{
    // Widths outside 1-32 are refused where they are set; any other value
    // reads as 0 here.
    if (whole < 1 || whole > 32) return 0;
    return static_cast<SHORT>(whole == 32 ? v : (v >> (32 - whole)));
}

FLOAT RealPart(LONG v, WORD whole)
{
    // Keeps the shift count below within 0 to 31.
    if (whole < 1 || whole > 32) return 0;
    // The same 0x00018000 gives 98304 / 65536 = 1.5 here. The division is done in double, which
    // holds any 32-bit value exactly.
    return static_cast<FLOAT>(static_cast<double>(v) / std::ldexp(1.0, 32 - whole));
}

}  // namespace

LONG CGMLongAt(DWORD offset)
{
    if (!Holds(offset, 4)) return 0;
    return static_cast<LONG>(GetMOTORDWORD(cgmState.lpParams + offset));
}

// Values are big-endian. An 8-bit item is unsigned, so 0xFF gives 255, while a 16-bit 0xFFFF gives
// -1. Of a 32-bit item the low half alone is kept: 0x00012345 gives 0x2345. Other precisions give
// 0.
SHORT CGMIntAt(DWORD offset, WORD precision)
{
    const BYTE *p = cgmState.lpParams + offset;
    switch (precision) {
    case 8: return Holds(offset, 1) ? static_cast<SHORT>(p[0]) : SHORT{0};
    case 16: return Holds(offset, 2) ? static_cast<SHORT>((p[0] << 8) | p[1]) : SHORT{0};
    case 32: return Holds(offset, 4) ? static_cast<SHORT>((p[2] << 8) | p[3]) : SHORT{0};
    default: return 0;
    }
}

SHORT GetCGMWord(WORD k) { return CGMIntAt(ItemOffset(k, 16), 16); }
BYTE GetCGMByte(DWORD k) { return static_cast<BYTE>(CGMIntAt(k == 0 ? 0 : k - 1, 8)); }
SHORT GetCGMInteger(WORD k) { return CGMIntAt(ItemOffset(k, cgmState.wIntPrecision), cgmState.wIntPrecision); }
SHORT GetCGMIndex(WORD k) { return CGMIntAt(ItemOffset(k, cgmState.wIndexPrecision), cgmState.wIndexPrecision); }

SHORT GetCGMColourComponent(WORD k)
{
    return CGMIntAt(ItemOffset(k, cgmState.wColourPrecision), cgmState.wColourPrecision);
}

SHORT GetCGMColourIndex(WORD k)
{
    return CGMIntAt(ItemOffset(k, cgmState.wColourIndexPrecision), cgmState.wColourIndexPrecision);
}

// Here k must be at least 1. It is a DWORD because long point lists can have more items than a
// WORD can count.
SHORT GetCGMVDC(DWORD k)
{
    const CGMSTATE &cs = cgmState;
    if (cs.wVDCType == 1) return WholePart(FixedAt((k - 1) * 4), cs.wRealWhole);
    return CGMIntAt(static_cast<DWORD>((k - 1) * cs.wIntPrecision / 8), cs.wIntPrecision);
}

SHORT GetCGMExtentVDC(WORD k)
{
    const CGMSTATE &cs = cgmState;
    if (cs.wVDCType == 1) return WholePart(FixedAt((k - 1) * 4u), cs.wRealWhole);
    return CGMIntAt(ItemOffset(k, cs.wVDCIntPrecision), cs.wVDCIntPrecision);
}

// Also reports the offset just past item k, so that a caller can go on to data of another type.
// Item 2 at 16 bits gives 4. An unsupported precision gives 0 for both.
FLOAT GetCGMRealVDC(WORD k, DWORD *lpdwNext)
{
    const CGMSTATE &cs = cgmState;
    if (cs.wVDCType == 1) {
        *lpdwNext = k * 4u;
        return RealPart(FixedAt((k - 1) * 4u), cs.wVDCRealWhole);
    }
    WORD p = cs.wVDCIntPrecision;
    DWORD size = p == 8 ? 1 : p == 16 ? 2 : p == 32 ? 4 : 0;
    *lpdwNext = k * size;
    return static_cast<FLOAT>(CGMIntAt((k - 1) * size, p));
}

// Bytes per coordinate, or 0 for an unsupported precision, which callers must test before
// dividing.
DWORD CGMVDCSize(void)
{
    const CGMSTATE &cs = cgmState;
    if (cs.wVDCType == 1) return 4;
    WORD p = cs.wVDCIntPrecision;
    return p == 8 ? 1 : p == 16 ? 2 : p == 32 ? 4 : 0;
}

SHORT CGMSaturate(FLOAT f)
{
    // NaN is caught first: it would fail both range tests, and converting it to an integer is
    // undefined.
    if (!(f == f)) return 0;
    if (f >= 32767.0f) return 32767;
    if (f <= -32768.0f) return -32768;
    return static_cast<SHORT>(f);
}

namespace {

BYTE Component(WORD c, FLOAT scale)
{
    // The small addition lifts a quotient that lands just under a whole number, such as 254.9995,
    // before the fraction is cut off.
    double v = std::trunc(static_cast<double>(c) / scale + 0.001);
    // A scale of 0 gives infinity or NaN, and both end as 0 here.
    if (!(v == v) || v > 2147483647.0 || v < -2147483648.0) return 0;
    return static_cast<BYTE>(static_cast<LONG>(v) & 0xFF);
}

}  // namespace

COLORREF GetCGMDirectColour(DWORD dwOffset)
{
    const CGMSTATE &cs = cgmState;
    WORD p = cs.wColourPrecision;
    COLORREF c = 0;
    for (int i = 0; i < 3; i++) {
        // The WORD cast undoes the sign, so that a 16-bit component of 0xFFFF counts as 65535 and
        // not as -1.
        WORD v = static_cast<WORD>(CGMIntAt(dwOffset + static_cast<DWORD>(i) * p / 8, p));
        // The first component goes to the low byte: with scales of 1, the bytes 0x10 0x20 0x30
        // give 0x302010.
        c |= static_cast<COLORREF>(Component(v, cs.fScale[i])) << (8 * i);
    }
    return c;
}

// Mode 1 reads components and mode 0 a table index; any other mode keeps crOld. An index outside 0
// to 255 gives 0, so crTable is not read past entry 255.
COLORREF GetCGMColour(DWORD dwOffset, COLORREF crOld)
{
    const CGMSTATE &cs = cgmState;
    if (cs.wColourMode == 1) return GetCGMDirectColour(dwOffset);
    if (cs.wColourMode != 0) return crOld;
    SHORT i = RemapCGMColourIndex(CGMIntAt(dwOffset, cs.wColourIndexPrecision));
    return i >= 0 && i <= 255 ? cs.crTable[i] : 0;
}

SHORT RemapCGMColourIndex(SHORT i)
{
    const CGMSTATE &cs = cgmState;
    // Without a recognised producer or a loaded table, indexes above 9 fold onto entries 2 to 9
    // and so miss 0 and 1: 10 gives 2, 17 gives 9, 18 gives 2 and 19 gives 3.
    if (cs.wProducer == 0 && !cs.fTableLoaded && i > 9) {
        SHORT j = static_cast<SHORT>(i % 10);
        return j <= 7 ? static_cast<SHORT>(j + 2) : j == 8 ? SHORT{2} : SHORT{3};
    }
    return i;
}

void WidenCGMX(LONG x)
{
    CGMSTATE &cs = cgmState;
    SHORT v = static_cast<SHORT>(x < -32768 ? -32768 : x > 32767 ? 32767 : x);
    // The extents start empty: the first x sets both ends, whatever the
    // direction in which they then grow.
    if (cs.fXEmpty) {
        cs.x1 = cs.x2 = v;
        cs.fXEmpty = false;
    } else if (cs.wXDir == 1) {
        if (v < cs.x1) cs.x1 = v;
        if (v > cs.x2) cs.x2 = v;
    } else {
        // When x runs the other way, x1 holds the largest value and x2 the smallest: the points 10
        // and 50 give x1 = 50 and x2 = 10.
        if (v > cs.x1) cs.x1 = v;
        if (v < cs.x2) cs.x2 = v;
    }
}

void WidenCGMExtents(LONG x, LONG y)
{
    CGMSTATE &cs = cgmState;
    WidenCGMX(x);
    SHORT v = static_cast<SHORT>(y < -32768 ? -32768 : y > 32767 ? 32767 : y);
    // y needs no empty flag: from y1 at 32767 and y2 at -32768, the first value settles both ends.
    // y1 stays the smaller whatever wYDir says.
    if (v < cs.y1) cs.y1 = v;
    if (v > cs.y2) cs.y2 = v;
}

void ResetCGMAttributes(void)
{
    CGMSTATE &cs = cgmState;
    cs.wLineType = 0;
    cs.nLineWidth = 0;
    // Depends on wProducer, which has to be set before this is called.
    cs.crLine = cs.wProducer == 2 ? 0xFFFFFF : 0;
    cs.wEdgeVisible = 1;
    cs.nEdgeWidth = 1;
    cs.wEdgeType = 0;
    cs.crEdge = 0;
    cs.wInterior = 0;
    cs.crFill = 0xFFFFFF;
    cs.wFont = 1;
    cs.wTransparency = 1;
    cs.crBackground = 0xFFFFFF;
}

// Sets the defaults in force before any element is read. The parameter buffer and its capacity are
// not touched, and the pattern list is dropped without being freed.
short InitCGMState(void)
{
    CGMSTATE &cs = cgmState;
    cs.lpPatterns = cs.lpLastPattern = nullptr;
    cs.nPattern = -1;
    cs.wIntPrecision = cs.wVDCIntPrecision = cs.wIndexPrecision = 16;
    cs.wColourPrecision = cs.wColourIndexPrecision = 8;
    cs.wRealWhole = cs.wVDCRealWhole = 16;
    cs.wVDCType = 0;
    cs.wColourMode = 0;
    cs.fScale[0] = cs.fScale[1] = cs.fScale[2] = 1.0f;
    // Fills the first 20 entries; the rest of the table is left as it was.
    std::memcpy(cs.crTable, InitialColours, sizeof InitialColours);
    cs.wPictures = 0;
    cs.wEdgeWidthMode = 1;
    cs.nTextAngle = 0;
    cs.wAlignH = cs.wAlignV = 1;
    cs.wXDir = cs.wYDir = 1;
    // Reversed ends mark the extents as empty.
    cs.x1 = cs.y1 = 0x7FFF;
    cs.x2 = cs.y2 = -32768;
    cs.fXEmpty = true;
    cs.fPlaceholders = false;
    cs.fPenMade = cs.fBrushMade = false;
    cs.fInDefaults = false;
    cs.wProducer = 0;
    cs.fTableLoaded = 0;
    cs.fBackgroundFill = 0;

    mfState.lopnDefault = LOGPEN{0, 0, 0, 0};
    mfState.lbDefault = LOGBRUSH{0, 0x00FF00FF, 0};
    LOGFONT &lf = mfState.lfDefault;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = 10;
    lf.lfWeight = 400;
    lf.lfCharSet = 255;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = 0x30;
    std::strcpy(lf.lfFaceName, "Arial");

    // Comes after wProducer is cleared, so the line colour starts at 0.
    ResetCGMAttributes();
    ResetCGMFonts();
    return 0;
}
