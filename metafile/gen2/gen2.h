// gen2.h - the second-generation display-list metafile writer.
//
// A front end (HP-GL, WordPerfect graphics, Lotus PIC, Micrografx DRAW)
// builds a list of DRAWOBJECT nodes in output units; WriteMetafile writes it
// as a placeable Windows metafile on a stream the front end opened, and
// FreeObjectList releases it. The writer changes the nodes while it writes
// them (coordinates transformed in place, frame and arc shapes turned into
// point lists, written blocks released), so a list is written once.
//
// Build forms, chosen by definitions like the support library's:
//   (none)           blocks are global blocks (WPG, Lotus PIC, DRAW)
//   QVX_OPTIMEM      blocks come from OPTIMEM (at most 65535 bytes each)
//   QVX_GEN2_HPGL    the HP-GL build: kind 5 drawn by RenderLabelRotated,
//                    kind 25 by RenderText, every top-level node widens the
//                    extents, placeable box normalised and 1440 units per
//                    inch by default, 420 for a full point buffer, text
//                    alignment written as the front end's flags
// Handle fields are pointer-sized in every form: in the OPTIMEM form they
// hold the OPTIMEM block's address. Blocks are made and released with the
// G2 block helpers below, never directly, so one front end serves both.
//
// Source files of this folder:
//   g2list.cpp   blocks, nodes, kind table, CountObjects, FreeObjectList
//   g2write.cpp  WriteMetafile, the walk, begin and end of the file
//   g2shape.cpp  pens, brushes, shape renderers, bitmaps, comments, regions
//   g2text.cpp   labels and face mapping
//   g2trans.cpp  rotation, composites, paths and the coordinate transforms
//   g2flat.cpp   ellipse, arc, Bezier and parabola flattening
#ifndef QVX_GEN2_H
#define QVX_GEN2_H

#include "wmfrec.h"

// ---------------------------------------------------------------- display list

struct G2POINT {
    SHORT x;
    SHORT y;
};

struct G2RECT {
    SHORT left;
    SHORT top;
    SHORT right;
    SHORT bottom;
};

// Object kinds (DRAWKIND): the index into the kind table.
enum : BYTE {
    DK_ARC = 0,
    DK_POLYGON = 1,  // "Polygon (closed)"
    DK_COMPOSITE = 2,
    DK_ELLIPSE = 3,
    DK_LABEL = 5,
    DK_LINE = 6,
    DK_POLYLINE = 8,  // "Polygon (open)"
    DK_PIE = 9,
    DK_RECTANGLE = 10,
    DK_ROUNDRECT = 11,
    DK_CHORD = 13,
    DK_CLOCKWISE_ARC = 14,
    DK_CLOSED_PARABOLA = 15,
    DK_CLOSED_SPLINE = 16,
    DK_CLOSED_PATH = 17,
    DK_OPEN_PARABOLA = 18,
    DK_OPEN_SPLINE = 19,
    DK_OPEN_PATH = 20,
    DK_BITMAP = 22,
    DK_OPEN_BEZIER = 23,
    DK_CLOSED_BEZIER = 24,
    DK_TEXT = 25,
    DK_VBM = 26,
    DK_CLIP_PATH = 27,
    DK_TILED_PATH = 28,
    DK_PAINTRGN = 30,
    DK_SETROP2 = 31,
    DK_COMMENT = 51,
    DK_CLIP = 52,
};
constexpr int DRAW_KINDS = 53;  // rows of the kind table; larger kinds draw nothing

// Fill flags bFill.
constexpr BYTE DF_HOLLOW = 0x00;
constexpr BYTE DF_PATTERN = 0x10;  // DIB pattern brush: hAux, second colour crPattern
constexpr BYTE DF_SOLID = 0x40;
constexpr BYTE DF_OWNCOLOR = 0x80;  // solid in the node's crFill (+ a shade not applied)
constexpr BYTE DF_HATCH = 0xC0;     // + hatch style

// Label alignment bAlign (plain form): low two bits 0 left, 1 centre,
// 2 right; bits 2-3 0 top, 4 middle, 8 bottom. The HP-GL form holds Windows
// SetTextAlign flags instead.

// Kind-specific parts; they share storage, so a node's part is meaningful
// for its current kind only (frame and arc shapes become point lists in
// place). The drawn kinds all begin with bFill and crFill.
struct DRAWPOLY {  // 1, 8, 16, 19, 23, 24, 30; the collected points of 17
    BYTE bFill;
    COLORREF crFill;
    HGLOBAL hPoints;  // G2POINT pairs (PaintRgn: SHORT words)
    SHORT nPoints;
};
struct DRAWPARABOLA {  // 15, 18
    BYTE bFill;
    COLORREF crFill;
    G2POINT pt[3];
};
struct DRAWFRAME {  // 3, 10, 11
    BYTE bFill;
    COLORREF crFill;
    G2RECT rcFrame;
    SHORT nCorner;
};
struct DRAWARC {  // 0, 9, 13, 14
    BYTE bFill;
    COLORREF crFill;
    G2POINT ptStart;
    G2POINT ptEnd;
    G2RECT rcFrame;
};
struct DRAWLINE {  // 6
    G2POINT ptEnd;
    G2POINT ptStart;
};
struct DRAWLABEL {  // 5
    HGLOBAL hText;  // the text, not zero-terminated
    HGLOBAL hFace;  // zero-terminated face name; 0 = none
    SHORT cchText;
    SHORT nHeight;
    SHORT nWidth;
    BYTE bAlign;
};
struct DRAWBITMAP {  // 22, 26
    HGLOBAL hBitmap;  // BMP file image, or (bStyle bit 0) a zero-terminated BMP path
    G2RECT rcSource;
    SHORT nBitCount;
    SHORT cbStride;
    SHORT nHeight;
    SHORT nWidth;
    DWORD dwRop;
};

struct DRAWOBJECT {
    BYTE bKind;
    BYTE bStyle;  // pen style (low 4 bits), label style bits, bitmap source flag, ROP2 mode
    SHORT xOrg;
    SHORT yOrg;
    G2RECT rcBox;
    SHORT nAngle;  // tenths of a degree
    SHORT dxSize;
    SHORT dySize;
    COLORREF crColor;  // pen colour; label colour; a comment's length (low word)
    HGLOBAL hAux;      // DIB of a pattern brush; a comment's text
    DRAWOBJECT *lpNext;
    DRAWOBJECT *lpChild;  // child list of kinds 2, 17, 20; front ends' own link elsewhere
    union {
        DRAWPOLY poly;
        DRAWPARABOLA parab;
        DRAWFRAME frame;
        DRAWARC arc;
        DRAWLINE line;
        DRAWLABEL label;
        DRAWBITMAP bmp;
    };
    COLORREF crPattern;
    SHORT nPenWidth;
    SHORT xCenter;
    SHORT yCenter;
    SHORT nPenWidthY;
};

typedef SHORT (*DRAWRENDERPROC)(DRAWOBJECT *node);

// A row of the kind table {name, kind byte, renderer}.
struct DRAWKINDENTRY {
    LPCSTR lpszName;
    BYTE bKindCode;
    DRAWRENDERPROC lpfnRender;
};
extern const DRAWKINDENTRY DrawObjectKinds[DRAW_KINDS];

// ---------------------------------------------------------------- blocks and nodes
// The memory of the form: global blocks, or OPTIMEM blocks named by address.

HGLOBAL G2AllocBlock(DWORD cb);  // zero-filled; 0 when none (or above 65535 bytes in the OPTIMEM form)
HGLOBAL G2ReAllocBlock(HGLOBAL h, DWORD cb);  // content kept; 0 on failure, the old block kept
void *G2LockBlock(HGLOBAL h);                  // null for 0
void G2UnlockBlock(HGLOBAL h);
DWORD G2BlockSize(HGLOBAL h);
void G2FreeBlock(HGLOBAL h);  // 0 is skipped

// A new zero-filled node; null when there is no memory.
DRAWOBJECT *NewDrawObject(void);
void FreeDrawObject(DRAWOBJECT *node);  // the node alone

// The most points a node holds (65532 bytes).
constexpr SHORT G2_MAXPOINTS = 16383;
// Deepest nesting of open composites, and of open paths.
constexpr SHORT G2_MAXDEPTH = 15;

// ---------------------------------------------------------------- writer state

struct G2STACKENTRY {
    DRAWOBJECT *node;
    FLOAT xScale;
    FLOAT yScale;
};
typedef G2STACKENTRY COMPOSITEENTRY;
typedef G2STACKENTRY PATHENTRY;

struct G2PEN {
    WORD style;
    SHORT width;
    SHORT widthY;
    COLORREF color;
};

struct G2BRUSH {
    WORD style;
    COLORREF color;
    WMFHATCH hatch;
};

// The writer's state (static, one set per library). The output stream, the
// largest record and the object count are in wmfState.
struct G2WRITERSTATE {
    FILTEROPTION *lpOption;  // set by the front end; may be null
    SHORT fYUp;              // set by the front end: y grows upwards
    SHORT fScaleNodes;       // set by the front end: node scaling on

    DWORD dwMetaHeaderPos;  // 22 after a placeable header, else 0
    DWORD dwWindowOrgPos;
    DWORD dwWindowExtPos;

    SHORT minX, minY, maxX, maxY;  // picture extents
    SHORT fExtents;                // set by a node of this conversion

    DWORD nTotal;
    DWORD nCounter;
    WORD wLastProgress;  // from the library's load; carries over

    SHORT nCompositeDepth;  // -1: empty
    SHORT nPathDepth;
    COMPOSITEENTRY composites[G2_MAXDEPTH];
    PATHENTRY paths[G2_MAXDEPTH];
    DRAWOBJECT *lpPending;  // the Closed_path collecting its children
    SHORT fPending;

    G2PEN pen;
    G2BRUSH brush;
    LOGFONT lf;
};
extern G2WRITERSTATE g2State;

// ---------------------------------------------------------------- helpers

// A floating value stored into a 16-bit field: truncated toward zero and
// wrapped to 16 bits as the plotter's integer arithmetic does; NaN gives 0
// and values beyond 32 bits are held at the 32-bit limits first.
inline SHORT G2Short(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) v = 2147483647.0;
    if (v <= -2147483648.0) v = -2147483648.0;
    return static_cast<SHORT>(static_cast<WORD>(static_cast<uint32_t>(static_cast<int32_t>(v))));
}

// Angles brought into 0..3599 tenths of a degree.
inline SHORT G2NormalAngle(SHORT angle)
{
    int a = angle % 3600;
    if (a < 0) a += 3600;
    return static_cast<SHORT>(a);
}

// Sets the extents that a list without nodes gets (front ends set them
// before WriteMetafile: the WPG and Lotus loaders to 0, HP-GL to its P1/P2).
void SetMetafileExtents(SHORT left, SHORT top, SHORT right, SHORT bottom);

// ---------------------------------------------------------------- list and writer

void CountObjects(DRAWOBJECT *list);  // adds to g2State.nTotal
void FreeObjectList(DRAWOBJECT *list);
SHORT WriteMetafile(STREAM fp, DRAWOBJECT *list);
SHORT RenderObjectList(DRAWOBJECT *list);
SHORT BeginMetafile(SHORT fWindow, SHORT nParams);
SHORT WritePlaceableHeader(STREAM fp);
SHORT EndMetafile(SHORT fWindow);

// ---------------------------------------------------------------- renderers

SHORT UsePen(DRAWOBJECT *node);
SHORT UseBrush(COLORREF crFill, BYTE bFill, DRAWOBJECT *node);
SHORT WMFCreatePenIndirect(WORD style, SHORT width, SHORT widthY, COLORREF color, SHORT slot);
SHORT WriteLogPenPaletteRGB(WORD style, SHORT width, SHORT widthY, COLORREF color, STREAM out);

SHORT RenderNothing(DRAWOBJECT *node);
SHORT RenderLine(DRAWOBJECT *node);
SHORT RenderPolyline(DRAWOBJECT *node);
SHORT RenderPolygon(DRAWOBJECT *node);
SHORT RenderRectangle(DRAWOBJECT *node);
SHORT RenderRoundRect(DRAWOBJECT *node);
SHORT RenderEllipse(DRAWOBJECT *node);
SHORT RenderArc(DRAWOBJECT *node);
SHORT RenderPie(DRAWOBJECT *node);
SHORT RenderChord(DRAWOBJECT *node);
SHORT RenderLabel(DRAWOBJECT *node);
SHORT RenderLabelRotated(DRAWOBJECT *node);
SHORT RenderText(DRAWOBJECT *node);
SHORT RenderBitmap(DRAWOBJECT *node);
SHORT RenderComment(DRAWOBJECT *node);
SHORT RenderSetROP2(DRAWOBJECT *node);
SHORT RenderPaintRgn(DRAWOBJECT *node);
SHORT RenderClip(DRAWOBJECT *node);
SHORT EmitTextOut(DRAWOBJECT *node);
// A Polyline or Polygon record of count points.
SHORT WritePointsRecord(WORD wFunction, const G2POINT *points, SHORT count);
void MapFaceName(LPCSTR name, SHORT *pitchAndFamily, LPSTR face, SHORT fTrueType);

// ---------------------------------------------------------------- transforms and paths

SHORT IsRotated(DRAWOBJECT *node);
SHORT RenderComposite(DRAWOBJECT *node);
SHORT RenderPath(DRAWOBJECT *node);
void TransformLine(DRAWOBJECT *node);
void TransformArc(DRAWOBJECT *node);
void TransformRect(G2RECT *rect, DRAWOBJECT *node);
void TransformPoints(G2POINT *points, SHORT count, DRAWOBJECT *node);
void TransformTextPoint(G2POINT *point);
void TransformTextRect(G2RECT *rect);
SHORT AppendPathPoints(HGLOBAL hPoints, SHORT count);
SHORT FlushClosedPath(DRAWOBJECT *node);
// The outermost Closed_path on the path stack, or null.
DRAWOBJECT *OutermostClosedPath(void);

// ---------------------------------------------------------------- flattening

// The code of a full point buffer: 850, or 420 in the HP-GL form.
#ifdef QVX_GEN2_HPGL
constexpr SHORT G2_FULLBUFFER = 420;
#else
constexpr SHORT G2_FULLBUFFER = 850;
#endif

SHORT FlattenEllipse(DRAWOBJECT *node);
SHORT FlattenArc(DRAWOBJECT *node);
SHORT FlattenClockwiseArc(DRAWOBJECT *node);
SHORT FlattenParabola(DRAWOBJECT *node);
SHORT FlattenBezier(DRAWOBJECT *node);
SHORT GetEllipseOrdinate(SHORT y, SHORT rx, SHORT ry, SHORT cy);
void GetBezierPoints(const G2POINT *ctrl, G2POINT *out, SHORT m, SHORT n);
void GetParabolaPoints(const G2POINT *p3, G2POINT *out, SHORT mode, SHORT n);
SHORT RenderParabola(DRAWOBJECT *node);
SHORT RenderSpline(DRAWOBJECT *node);
SHORT RenderBezier(DRAWOBJECT *node);

#endif  // QVX_GEN2_H
