// goca.h - the GOCA drawing-order interpreter shared by the OS/2 metafile
// and PIF filters.
//
// Both filters run the same order handlers over a buffer of orders; what
// differs between them is a mode chosen at the start of a conversion:
//   GOCA_MET  little-endian operands, coordinates of 2 or 4 bytes as the
//             Graphics Data Descriptor says, text unchanged; the display
//             list keeps paths, and boxes hold the larger y as their top;
//   GOCA_PIF  big-endian operands, 16-bit coordinates, EBCDIC text; areas
//             split into figures, no paths, integer positions and 16-bit
//             bounds, boxes hold the smaller y as their top.
// The mode is bMotorola; each filter has its own order table.
//
// Every handler reads its operands through the bounded readers below: an
// order that would read past the bytes buffered for its field or segment,
// or past its own declared length, ends the conversion with 350.
//
// Source files of this folder:
//   gocaframe.cpp  state reset, operand readers, order loop, frame orders, order tables
//   gocaobj.cpp    objects, bounds, areas and paths
//   gocadraw.cpp   lines, boxes, markers, strings, Bitblt, escapes
//   gocaattr.cpp   attribute orders
//   gocaarc.cpp    arcs and circles
#ifndef QVX_GOCA_H
#define QVX_GOCA_H

#include "gen1.h"

constexpr WORD GOCA_MET = 0;
constexpr WORD GOCA_PIF = 1;

// A row of a dispatch table: name, code (low word compared), handler.
typedef SHORT (*GOCAHANDLER)(void);
struct DISPATCHENTRY {
    LPCSTR name;
    DWORD code;
    GOCAHANDLER handler;
};

// One entry of the segment table.
struct METSEGMENT {
    DWORD name;
    LONG position;
    LONG length;
};
constexpr WORD GOCA_MAXSEGMENTS = 2000;

// One open area or path. The PIF form also keeps the figure that receives
// the area's objects, and how many figures the area holds.
struct METCONTAINER {
    WORD count;
    PICOBJECT *node;
    PICOBJECT *figure;
    WORD nFigures;
};
constexpr WORD GOCA_MAXCONTAINERS = 29;  // entries 1..29

// One image object of an OS/2 metafile.
struct IOCAIMAGE {
    BYTE name[8];
    DWORD lWriteOffset;
    WORD nWidth;
    WORD nHeight;
    DWORD nRowBytes;
    BYTE bBitCount;
    BYTE bComplete;  // End Image Content has written the headers
    HGLOBAL hBitmap;
    DWORD cbBitmap;  // bytes of the BMP in hBitmap
};
constexpr SHORT GOCA_MAXIMAGES = 42;

struct GOCAPALENTRY {
    BYTE blue, green, red, reserved;
};

// The raw attribute values, as received; kept as the current block and as
// its pushed copy.
struct GOCAATTRS {
    LONG lArcP, lArcQ, lArcR, lArcS;
    WORD nBkgnColor;
    BYTE bBkgnMix;
    SHORT nCharAngleX, nCharAngleY;
    SHORT nCharCellW, nCharCellH;
    WORD nCharCellW2, nCharCellH2;
    BYTE bCharCellFlags;
    BYTE bCharDirection, bCharPrecision, bCharSet;
    SHORT nCharShearX, nCharShearY;
    BYTE bColorIndex;
    SHORT nCurX, nCurY;
    WORD nExtColor;
    WORD nFracLineWidth;
    BYTE bIndexedFlags;
    WORD nIndexedColor;
    BYTE bIAttrType, bIAttrPrimitive, bIAttrFlags;
    DWORD dwIAttrValue;
    BYTE bLineEnd, bLineJoin, bLineType, bLineWidth;
    SHORT nMarkerCellW, nMarkerCellH;
    BYTE bMarkerCellFlags, bMarkerPrecision, bMarkerSet, bMarkerSymbol;
    BYTE bMix;
    BYTE bModelType;
    WORD wModelFlags;
    LONG lModel[6];
    BYTE bPatternSet;
    BYTE bPattern;
    DWORD dwPickID;
    BYTE bStrokeFlags;
    LONG lStrokeWidth;
    BYTE bViewFlags0, bViewFlags;
    LONG lView[4];
};

struct METSTATE {
    FILTEROPTION *lpOption;

    // order reading
    BYTE *lpCursor;
    DWORD cbLeft;  // bytes of the buffered field or segment not yet consumed
    SHORT nError;
    WORD bMotorola;
    BYTE bCoordSize;
    BYTE bTransformSize;
    BYTE bMultiplierSize;
    SHORT nSegChar;
    WORD nLastProgress;
    BYTE bInSegment;  // PIF: dispatching the data of a Begin Segment

    // the input, as the front end keeps it
    STREAM fpIn;
    DWORD lFileSize;
    DWORD lFileLeft;
    LONG lFieldEnd;  // file position of the end of the buffered field

    // segments
    METSEGMENT *lpSegments;
    HGLOBAL hSegments;
    WORD nSegments;

    // text
    HGLOBAL hFace;
    SHORT nCellWidth, nCellHeight;
    BYTE bTextFlags;
    SHORT nShearAngle;

    // objects and bounds
    PICOBJECT *lpFirstObject;
    PICOBJECT *lpLastObject;
    BYTE bFirstObject;  // PIF: the next object starts the list
    FLOAT fMinX, fMaxY, fMaxX, fMinY;
    WORD nContainer;
    METCONTAINER aContainers[GOCA_MAXCONTAINERS + 1];
    BYTE nAreas;
    WORD bFirstMember;

    // drawing values
    FLOAT fCurX, fCurY;  // whole numbers in PIF
    BYTE fNewPosition;
    COLORREF dwLineColor, dwFillColor, dwBackColor;
    SHORT nLineWidth;
    BYTE bNodeLineStyle;
    GOCAATTRS cur;
    GOCAATTRS pushed;

    // palettes
    GOCAPALENTRY colorPalette[256];  // colour-attribute table
    GOCAPALENTRY imagePalette[256];  // colour tables of image objects

    // image objects
    IOCAIMAGE images[GOCA_MAXIMAGES];
    SHORT nImages;  // index of the newest, -1 = none
};
extern METSTATE metState;

extern const DISPATCHENTRY MetOrderTable[];
extern const DISPATCHENTRY PifOrderTable[];
extern const COLORREF GocaDefaultColors[21];
extern const BYTE GocaEbcdic[256];

// ---------------------------------------------------------------- frame

// Resets the interpreter for a conversion in the given mode: objects,
// bounds, containers, attributes (both blocks), drawing values, position,
// text, palettes and images. The operand sizes are 4 bytes (MET, until a
// descriptor says otherwise) or 2 (PIF).
void GocaResetState(WORD mode, FILTEROPTION *lpOption);
// Frees the work blocks (face, segment table, image bitmaps).
void GocaFreeWork(void);
// Gives hFace a new block holding "helvetica": 0 or 64.
SHORT GocaResetFace(void);

SHORT FindMetTableEntry(WORD code, const DISPATCHENTRY *table);
// Runs the orders from lpCursor while cbLeft bytes remain (table of the
// mode). No progress is reported here.
SHORT GocaRunOrders(const DISPATCHENTRY *table, bool fProgress, DWORD dwProgressBase);
// The Graphics Data field handler of the OS/2 metafile filter: lpCursor at
// the field's flags byte, cbLeft the bytes from there to the field's end.
SHORT DoGraphicsData(void);

// ---------------------------------------------------------------- operand readers

SHORT GetMetMotorWord(const BYTE *p);
LONG GetMetMotorDword(const BYTE *p);
SHORT GetMetWord(const BYTE *p);
LONG GetMetDword(const BYTE *p);
LONG GetMetCoord(const BYTE *p);
COLORREF GetMetIndexedColor(WORD index);

// The operands of one order: a window of the buffer that no read passes.
struct GocaOperands {
    const BYTE *p;
    DWORD left;
    bool fShort;  // a read wanted more than was left
    DWORD total;  // the declared length

    bool Need(DWORD n)
    {
        if (n > left) {
            fShort = true;
            return false;
        }
        return true;
    }
    BYTE Byte()
    {
        if (!Need(1)) return 0;
        left--;
        return *p++;
    }
    void Skip(DWORD n)
    {
        if (!Need(n)) {
            p += left;
            left = 0;
            return;
        }
        p += n;
        left -= n;
    }
    SHORT Word()  // by the mode's byte order
    {
        if (!Need(2)) return 0;
        SHORT v = GetMetWord(p);
        p += 2;
        left -= 2;
        return v;
    }
    SHORT MotorWord()
    {
        if (!Need(2)) return 0;
        SHORT v = GetMetMotorWord(p);
        p += 2;
        left -= 2;
        return v;
    }
    LONG Dword()
    {
        if (!Need(4)) return 0;
        LONG v = GetMetDword(p);
        p += 4;
        left -= 4;
        return v;
    }
    LONG MotorDword()
    {
        if (!Need(4)) return 0;
        LONG v = GetMetMotorDword(p);
        p += 4;
        left -= 4;
        return v;
    }
    LONG Coord()  // bCoordSize bytes
    {
        DWORD n = metState.bMotorola ? 2 : metState.bCoordSize;
        if (!Need(n)) return 0;
        LONG v = GetMetCoord(p);
        p += n;
        left -= n;
        return v;
    }
    // A value of n bytes (2 or 4) read as a coordinate of that size.
    LONG SizedCoord(BYTE n)
    {
        if (n == 2) {
            if (!Need(2)) return 0;
            LONG v = static_cast<SHORT>(GetMetWord(p));
            p += 2;
            left -= 2;
            return v;
        }
        return Dword();
    }
};

// The single operand byte of a one-byte order: 350 when none is left.
SHORT GocaOneByte(BYTE *value);
// The length-byte form: reads L, checks it against the bytes left (350),
// moves the cursor and cbLeft past the whole order and gives the operands.
SHORT GocaLengthForm(GocaOperands *ops);
// The two-byte-length form of the 0xFE orders (always big-endian).
SHORT GocaLongLengthForm(GocaOperands *ops);
// The result of an order whose operands ended short: 350.
inline SHORT GocaShort(const GocaOperands &ops) { return ops.fShort ? SHORT{350} : SHORT{0}; }

// Handlers of the frame
SHORT MetNOP(void);
SHORT MetSkip(void);
SHORT MetSkipLong(void);
SHORT MetSkipByte(void);
SHORT MetSegChar(void);
SHORT MetCallSegm(void);
SHORT MetGraphicSegment(void);
SHORT PifPSC(void);
SHORT PifNothing(void);

// ---------------------------------------------------------------- objects, areas, paths

SHORT NewMetDrawObject(void);
// A box in the mode's y order (MET: top the larger y; PIF: the smaller).
PICRECTF GocaBox(FLOAT x1, FLOAT y1, FLOAT x2, FLOAT y2);
// Widens a box by a point, in the mode's y order.
void GocaWidenBox(PICRECTF *box, FLOAT x, FLOAT y);
// The bounds rule for the object's box (rcBox).
void GocaBoundsRule(PICOBJECT *node);
// Only the picture bounds (no container).
void GocaWidenPicture(const PICRECTF &box);
// Only the innermost container (steps 2 and 3 of the bounds rule).
void GocaWidenContainer(const PICRECTF &box);
SHORT MetBeginArea(void);
SHORT MetEndArea(void);
SHORT MetBeginPath(void);
SHORT MetEndPath(void);
SHORT MetFillPath(void);
SHORT MetCloseFigure(void);
// PIF: the figure split that an absolute line makes in an open area.
SHORT PifSplitFigure(void);

// ---------------------------------------------------------------- drawing

// The current position, truncated to whole units in PIF.
void GocaSetCurPos(double x, double y);
SHORT MetLineAtCP(void);
SHORT MetLine(void);
SHORT MetFilletAtCP(void);
SHORT MetFillet(void);
SHORT MetBezierAtCP(void);
SHORT MetBezier(void);
SHORT MetRelLineAtCP(void);
SHORT MetRelLineAtGiven(void);
SHORT MetBoxAtCP(void);
SHORT MetBox(void);
SHORT MetMarkedAtCP(void);
SHORT MetMarker(void);
SHORT MetCharStrAtCP(void);
SHORT MetCharString(void);
SHORT MetCharStrMoveAtCP(void);
SHORT MetCharStrMove(void);
SHORT MetCharStrExt(void);
SHORT MetBitblt(void);
SHORT MetExtendedEscape(void);
SHORT GetMetVectorAngle(SHORT x, SHORT y);
SHORT GetPifVectorAngle(SHORT x, SHORT y);

// ---------------------------------------------------------------- attributes

SHORT MetSetColor(void);
SHORT MetPSColor(void);
SHORT MetSetIndexedColor(void);
SHORT MetPSIndexedColor(void);
SHORT MetSetExtendedCol(void);
SHORT MetPSExtendedColor(void);
SHORT MetPSBkgnColor(void);
SHORT MetSetBkgnColor(void);
SHORT MetSetIAttribute(void);
SHORT MetPSIAttribute(void);
SHORT MetSetLineWidth(void);
SHORT MetPSLineWidth(void);
SHORT MetSetFracLWid(void);
SHORT MetPSFracLWidth(void);
SHORT MetSetLineType(void);
SHORT MetPSLineType(void);
SHORT MetPSPatSym(void);
SHORT MetSetPatPos(void);
SHORT MetSetBkgnMix(void);
SHORT MetPSBkgnMix(void);
SHORT MetSetCurPos(void);
SHORT MetPSCurPos(void);
SHORT MetSetArcPara(void);
SHORT MetPSArcPara(void);
SHORT MetSetCharCell(void);
SHORT MetPSCharCell(void);
SHORT MetSetCharAngle(void);
SHORT MetPSCharAngle(void);
SHORT MetSetCharShear(void);
SHORT MetPSCharShear(void);
SHORT MetSetTextAlign(void);
SHORT MetSetCharDirection(void);
SHORT MetPSCharDirection(void);
SHORT MetSetCharSet(void);
SHORT MetPSCharSet(void);
SHORT MetPop(void);
SHORT MetSetPatSet(void);
SHORT MetPSPatternSet(void);
SHORT MetSetMix(void);
SHORT MetPSMix(void);
SHORT MetSetStrokeLWid(void);
SHORT MetPSStrokeLWidth(void);
SHORT MetSetLineEnd(void);
SHORT MetPSLineEnd(void);
SHORT MetSetLineJoin(void);
SHORT MetPSLineJoin(void);
SHORT MetSetPickID(void);
SHORT MetPSPickID(void);
SHORT MetSetModelTrans(void);
SHORT MetPSModelTrans(void);
SHORT MetSetViewWindow(void);
SHORT MetPSViewingWindow(void);
SHORT MetSetMarkerSym(void);
SHORT MetPSMarkerSymbol(void);
SHORT MetSetMarkerCell(void);
SHORT MetPSMarkerCell(void);
SHORT MetSetCharPrecision(void);
SHORT MetPSCharPrecision(void);
SHORT MetSetMarkerPrecision(void);
SHORT MetPSMarkerPrecision(void);
SHORT MetSetMarkerSet(void);
SHORT MetPSMarkerSet(void);
SHORT MetSetViewTrans(void);
SHORT MetSetSegmBoundary(void);

// ---------------------------------------------------------------- arcs

SHORT MetArcAtCP(void);
SHORT MetArc(void);
SHORT MetFullArcAtCP(void);
SHORT MetFullArc(void);
SHORT MetPartArcAtCP(void);
SHORT MetPartialArc(void);
void SetArcDirection(FLOAT sx, FLOAT sy, FLOAT mx, FLOAT my, FLOAT ex, FLOAT ey);

#endif  // QVX_GOCA_H
