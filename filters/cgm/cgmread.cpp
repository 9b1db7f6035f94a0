// The CGM header test, the element table and the element reader.
//
// A binary CGM element is a big-endian header word (class, id, parameter
// length), then its parameters: up to 30 bytes in the short form, else
// partitions of up to 32767 bytes, each announced by a word whose top bit
// says whether another follows. Odd lengths are padded to a word.
#include <cstring>

#include "cgm.h"

// FindCGMElement searches these rows and DispatchCGMElement calls the handler of the row found.
// The empty name in the last row ends the search, so new rows go before it; the first row needs
// its non-empty name for the same reason. A CGMNoOp row makes an element known without drawing it,
// which matters to IsCGMFile.
const CGMELEMENT CGMElements[] = {
    {0, 0, "00 00", CGMNoOp},
    {0, 1, "BEGIN METAFILE", CGMBeginMetafile},
    {0, 2, "END METAFILE", CGMEndMetafile},
    {0, 3, "BEGIN PICTURE", CGMBeginPicture},
    {0, 4, "BEGIN PICTURE BODY", CGMBeginPictureBody},
    {0, 5, "END PICTURE", CGMEndPicture},
    {1, 1, "METAFILE VERSION", CGMMetafileVersion},
    {1, 2, "METAFILE DESCRIPTION", CGMMetafileDescription},
    {1, 3, "VDC TYPE", CGMVDCType},
    {1, 4, "INTEGER PRECISION", CGMIntegerPrecision},
    {1, 5, "REAL PRECISION", CGMRealPrecision},
    {1, 6, "INDEX PRECISION", CGMIndexPrecision},
    {1, 7, "COLOUR PRECISION", CGMColourPrecision},
    {1, 8, "COLOUR INDEX PRECISION", CGMColourIndexPrecision},
    {1, 9, "MAXIMUM COLOUR INDEX", CGMMaximumColourIndex},
    {1, 10, "COLOUR VALUE EXTENT", CGMColourValueExtent},
    {1, 11, "METAFILE ELEMENT LIST", CGMMetafileElementList},
    {1, 12, "METAFILE DEFAULTS REPLACEMENT", CGMDefaultsReplacement},
    {1, 13, "FONT LIST", CGMFontList},
    {1, 14, "CHARACTER SET LIST", CGMNoOp},
    {1, 15, "CHARACTER CODING ANNOUNCER", CGMNoOp},
    {2, 1, "SCALING MODE", CGMScalingMode},
    {2, 2, "COLOUR SELECTION MODE", CGMColourSelectionMode},
    {2, 3, "LINE WIDTH SPECIFICATION MODE", CGMNoOp},
    {2, 4, "MARKER SIZE SPECIFICATION MODE", CGMNoOp},
    {2, 5, "EDGE WIDTH SPECIFICATION MODE", CGMEdgeWidthMode},
    {2, 6, "VDC EXTENT", CGMVDCExtent},
    {2, 7, "BACKGROUND COLOUR", CGMBackgroundColour},
    {3, 1, "VDC INTEGER PRECISION", CGMVDCIntegerPrecision},
    {3, 2, "VDC REAL PRECISION", CGMVDCRealPrecision},
    {3, 3, "AUZILIARY COLOUR", CGMAuxiliaryColour},
    {3, 4, "TRANSPARENCY", CGMTransparency},
    {3, 5, "CLIP RECTANGLE", CGMNoOp},
    {3, 6, "CLIP INDICATOR", CGMNoOp},
    {4, 1, "POLYLINE", CGMPolyline},
    {4, 2, "DISJOINT POLYLINE", CGMDisjointPolyline},
    {4, 3, "POLYMARKER", CGMPolymarker},
    {4, 4, "TEXT", CGMText},
    {4, 5, "RESTRICTED TEXT", CGMNoOp},
    {4, 6, "APPEND TEXT", CGMNoOp},
    {4, 7, "POLYGON", CGMPolygon},
    {4, 8, "POLYGON SET", CGMNoOp},
    {4, 9, "CELL ARRAY", CGMCellArray},
    {4, 10, "GENERALIZED DRAWING PRIMITIVE", CGMNoOp},
    {4, 11, "RECTANGLE", CGMRectangle},
    {4, 12, "CIRCLE", CGMCircle},
    {4, 13, "CIRCULAR ARC 3 POINT", CGMNoOp},
    {4, 14, "CIRCULAR ARC 3 POINT CLOSE", CGMNoOp},
    {4, 15, "CIRCULAR ARC CENTRE", CGMNoOp},
    {4, 16, "CIRCULAR ARC CENTRE CLCOSE", CGMNoOp},
    {4, 17, "ELLIPSE", CGMEllipse},
    {4, 18, "ELLIPTICAL ARC", CGMEllipticalArc},
    {4, 19, "ELLIPTICAL ARC CLOSE", CGMEllipticalArcClose},
    {5, 1, "LINE BUNDLE INDEX", CGMNoOp},
    {5, 2, "LINE TYPE", CGMLineType},
    {5, 3, "LINE WIDTH", CGMLineWidth},
    {5, 4, "LINE COLOUR", CGMLineColour},
    {5, 5, "MARKER BUNDLE INDEX", CGMNoOp},
    {5, 6, "MARKER TYPE", CGMMarkerType},
    {5, 7, "MARKER SIZE", CGMMarkerSize},
    {5, 8, "MARKER COLOUR", CGMMarkerColour},
    {5, 9, "TEXT BUNDLE INDEX", CGMNoOp},
    {5, 10, "TEXT FONT INDEX", CGMTextFontIndex},
    {5, 11, "TEXT PRECISION", CGMNoOp},
    {5, 12, "CHARACTER cbANSION FACTOR", CGMNoOp},
    {5, 13, "CHARACTER SPACING", CGMNoOp},
    {5, 14, "TEXT COLOUR", CGMTextColour},
    {5, 15, "CHARACTER HEIGHT", CGMCharacterHeight},
    {5, 16, "CHARACTER ORIENTATION", CGMCharacterOrientation},
    {5, 17, "TEXT PATH", CGMNoOp},
    {5, 18, "TEXT ALIGNMENT", CGMTextAlignment},
    {5, 19, "CHARACTER SET INDEX", CGMNoOp},
    {5, 20, "ALTERNATE CHARACTER SET INDEX", CGMNoOp},
    {5, 21, "FILL BUNDLE INDEX", CGMNoOp},
    {5, 22, "INTERIOR STYLE", CGMInteriorStyle},
    {5, 23, "FILL COLOUR", CGMFillColour},
    {5, 24, "HATCH INDEX", CGMHatchIndex},
    {5, 25, "PATTERN INDEX", CGMPatternIndex},
    {5, 26, "EDGE BUNDLE INDEX", CGMNoOp},
    {5, 27, "EDGE TYPE", CGMEdgeType},
    {5, 28, "EDGE WIDTH", CGMEdgeWidth},
    {5, 29, "EDGE COLOUR", CGMEdgeColour},
    {5, 30, "EDGE VISIBILITY", CGMEdgeVisibility},
    {5, 31, "FILL REFERENCE POINT", CGMNoOp},
    {5, 32, "PATTERN TABLE", CGMPatternTable},
    {5, 33, "PATTERN SIZE", CGMNoOp},
    {5, 34, "COLOUR TABLE", CGMColourTable},
    {5, 35, "ASPECT SOURCE FLAGS", CGMNoOp},
    {6, 1, "ESCAPE", CGMEscape},
    {7, 1, "MESSAGE", CGMNoOp},
    {7, 2, "APPLICATION DATA", CGMApplicationData},
    {0, 0, "", nullptr},
};

// Returns the first row that matches both numbers. On a miss the index is left untouched, so it
// may be used only after a non-null result.
LPCSTR FindCGMElement(BYTE bClass, BYTE bId, WORD *lpwIndex)
{
    for (WORD i = 0; CGMElements[i].lpszName[0] != 0; i++) {
        if (CGMElements[i].bClass == bClass && CGMElements[i].bId == bId) {
            *lpwIndex = i;
            return CGMElements[i].lpszName;
        }
    }
    return nullptr;
}

// The index must come from a successful FindCGMElement, since the closing row has no handler.
// Handlers take no arguments and find their parameters in cgmState.
short DispatchCGMElement(WORD wIndex) { return CGMElements[wIndex].lpfnHandler(); }

namespace {

// Reads one big-endian word; false at the end of the input.
bool ReadWord(STREAM fp, WORD *lpw)
{
    BYTE b[2];
    // A single leftover byte also counts as the end, and then the caller's word is unchanged.
    if (StmRead(b, 1, 2, fp) != 2) return false;
    *lpw = SwapFileWord(GetINTELWORD(b));
    return true;
}

// Grows the parameter buffer to hold need bytes: doubling, so that a long
// element costs linear time, but never beyond what the rest of the input
// can still supply.
bool GrowParams(DWORD need, DWORD total)
{
    CGMSTATE &cs = cgmState;
    if (need <= cs.dwCapacity) return true;
    // A capacity of 0, or one whose double wraps around, falls back to the exact need.
    DWORD cap = cs.dwCapacity * 2 > cs.dwCapacity ? cs.dwCapacity * 2 : need;
    long pos = StmTell(bmpState.fpIn);
    if (pos >= 0 && cs.dwFileSize >= static_cast<DWORD>(pos)) {
        DWORD limit = total + (cs.dwFileSize - static_cast<DWORD>(pos));
        if (cap > limit) cap = limit;
    }
    // A length that claims more than the file holds still gets its buffer; the read that follows
    // then comes up short and reports 8.
    if (cap < need) cap = need;
    BYTE *p = static_cast<BYTE *>(SupReAlloc(cs.lpParams, cap));
    // The old block and capacity stay in cgmState when growing fails.
    if (p == nullptr) return false;
    cs.lpParams = p;
    cs.dwCapacity = cap;
    return true;
}

}  // namespace

// Keeps the whole word in wHeader because ReadCGMParameters takes the length from it. For 0x4028
// the class is 4, the id 1 and the length 8: a POLYLINE with 8 parameter bytes.
short ReadCGMElementHeader(void)
{
    CGMSTATE &cs = cgmState;
    // Code 6 marks the end of the input, kept apart from the 8 given when the input ends inside an
    // element.
    if (!ReadWord(bmpState.fpIn, &cs.wHeader)) return 6;
    cs.bClass = static_cast<BYTE>(cs.wHeader >> 12);
    cs.bId = static_cast<BYTE>((cs.wHeader >> 5) & 0x7F);
    if (FindCGMElement(cs.bClass, cs.bId, &cs.wIndex) == nullptr) return 997;
    return 0;
}

// Joins the partitions into one run of bytes in lpParams, so the decoders need not know where they
// were split. dwParamLength is set once all of them have been read.
short ReadCGMPartitions(WORD wFirst)
{
    CGMSTATE &cs = cgmState;
    DWORD total = 0;
    WORD w = wFirst;
    for (;;) {
        // An odd length is rounded up to take in its pad byte: 5 becomes 6.
        DWORD size = static_cast<DWORD>(w & 0x7FFF) + (w & 1);
        if (!GrowParams(total + size, total)) return 64;
        if (StmRead(cs.lpParams + total, 1, size, bmpState.fpIn) != size) return 8;
        total += size;
        // The top bit of the word just used tells whether another length word follows these bytes.
        if (!(w & 0x8000)) break;
        if (!ReadWord(bmpState.fpIn, &w)) return 8;
    }
    cs.dwParamLength = total;
    return 0;
}

// The short form reads straight into lpParams without growing it, so the buffer must already hold
// at least 30 bytes.
short ReadCGMParameters(void)
{
    CGMSTATE &cs = cgmState;
    DWORD n = cs.wHeader & 0x1F;
    // A length field of 31 is not a length but the sign of the long form.
    if (n == 31) {
        WORD w;
        if (!ReadWord(bmpState.fpIn, &w)) return 8;
        return ReadCGMPartitions(w);
    }
    if (n != 0 && StmRead(cs.lpParams, 1, n, bmpState.fpIn) != n) return 8;
    if (n & 1) {
        BYTE pad;
        // The result is ignored, so an odd last element is accepted even when the file ends
        // without its pad byte.
        StmRead(&pad, 1, 1, bmpState.fpIn);  // the pad byte is not a parameter
    }
    cs.dwParamLength = n;
    return 0;
}

// Reads one element and runs its handler, whose code it returns. Callers repeat it until a nonzero
// code appears; 6 is the one for no further header.
short ReadCGMElement(void)
{
    short rc = ReadCGMElementHeader();
    if (rc == 6) return 6;
    // An element this filter does not know is skipped by its length: the
    // producers write elements of later versions among those it draws.
    bool known = rc == 0;
    // The parameters are read for unknown elements too, which leaves the stream at the next
    // header.
    if (short r = ReadCGMParameters()) return r;
    if (!known) return 0;
    return DispatchCGMElement(cgmState.wIndex);
}

// Answers 1 when the first three elements are known and complete. It reads into a local block and
// leaves cgmState alone; the stream is not put back to where it was.
short IsCGMFile(STREAM fp, BYTE *)
{
    if (StmSeek(fp, 0, 0) != 0) return 0;
    DWORD total = 0;
    BYTE scratch[512];
    for (int element = 0; element < 3; element++) {
        // Three elements near the start are expected to be short: once 1000 parameter bytes have
        // passed, a further element is refused. The length of the third itself does not matter.
        if (total >= 1000) return 0;
        WORD header;
        if (!ReadWord(fp, &header)) return 0;
        WORD index;
        if (FindCGMElement(static_cast<BYTE>(header >> 12), static_cast<BYTE>((header >> 5) & 0x7F), &index) == nullptr)
            return 0;
        DWORD n = header & 0x1F;
        if (n < 31) {
            if (n != 0 && StmRead(scratch, 1, n, fp) != n) return 0;
            if (n & 1) StmRead(scratch, 1, 1, fp);
            total += n;
            continue;
        }
        WORD w;
        if (!ReadWord(fp, &w)) return 0;
        for (;;) {
            DWORD size = static_cast<DWORD>(w & 0x7FFF) + (w & 1);
            total += size;
            // Skips the partition by reading it in pieces: 1300 bytes go as 512, 512 and 276.
            while (size > 0) {
                DWORD part = size > sizeof scratch ? sizeof scratch : size;
                if (StmRead(scratch, 1, part, fp) != part) return 0;
                size -= part;
            }
            if (!(w & 0x8000)) break;
            // Stops in the middle of a partitioned element. The stream is then not at a header,
            // but the test at the top of the loop returns before one is read.
            if (total >= 1000) break;
            if (!ReadWord(fp, &w)) return 0;
        }
    }
    return 1;
}
