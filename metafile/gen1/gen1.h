// gen1.h - the first-generation display-list metafile writer.
//
// A front end (the PostScript interpreter, the OS/2 metafile and PIF
// readers) builds a display list of PICOBJECT nodes under one PICTURE of a
// PICTURELIST; WritePicture turns it into a placeable Windows metafile and
// FreePictureList releases it. The writer changes the nodes while it writes
// them (coordinates into metafile units, some kinds into point lists, some
// blocks released early), so a list is written once.
//
// Build forms, chosen by a definition like the support library's:
//   (none)        nodes and the PICTURELIST are global blocks
//   QVX_OPTIMEM   nodes, the PICTURELIST and the binomial table of the
//                 Bezier flattener come from OPTIMEM (the EPS filter)
// Handles are the platform's block handles (pointer-sized) in both forms, so
// the EPS form's wider handle fields need no layout of their own here.
//
// Source files of this folder:
// The record layer (record writers, FACEMAP tables, IsTrueTypeEnabled, the
// default objects' deletion) lives in metafile/wmf, shared with the second
// generation.
//   piclist.cpp   kind table, counting and releasing lists
//   picfile.cpp   placeable header, begin and end of the metafile
//   picwrite.cpp  WritePicture, the walk and the picture transform
//   picshape.cpp  shape renderers, pens and brushes
//   picpath.cpp   paths, composites, point lists and clipping
//   pictrans.cpp  coordinate transforms
//   picplace.cpp  placement helpers
//   pictext.cpp   labels, text nodes, face mapping
//   picbitmap.cpp bitmaps and comments
//   picflat.cpp   Bezier, fillet and parabola flattening
//   picellip.cpp  ellipse and arc flattening
#ifndef QVX_GEN1_H
#define QVX_GEN1_H

#include "wmfrec.h"

// ---------------------------------------------------------------- display list

struct PICPOINTF {
    FLOAT x;
    FLOAT y;
};

struct PICRECTF {
    FLOAT left;
    FLOAT top;
    FLOAT right;
    FLOAT bottom;
};

// Object kinds: the index into the kind table.
enum : BYTE {
    PIC_ARC = 0,
    PIC_POLYGON = 1,  // "Polygon (closed)"
    PIC_COMPOSITE = 2,
    PIC_ELLIPSE = 3,
    PIC_LABEL = 5,
    PIC_LINE = 6,
    PIC_POLYLINE = 8,  // "Polygon (open)"
    PIC_PIE = 9,
    PIC_RECTANGLE = 10,
    PIC_ROUNDRECT = 11,
    PIC_CHORD = 13,
    PIC_CLOCKWISE_ARC = 14,
    PIC_CLOSED_PARABOLA = 15,
    PIC_CLOSED_SPLINE = 16,
    PIC_CLOSED_PATH = 17,
    PIC_OPEN_PARABOLA = 18,
    PIC_OPEN_SPLINE = 19,
    PIC_OPEN_PATH = 20,
    PIC_BITMAP = 22,
    PIC_OPEN_BEZIER = 23,
    PIC_CLOSED_BEZIER = 24,
    PIC_TEXT = 25,
    PIC_VBM = 26,
    PIC_CLIP_PATH = 27,
    PIC_TILED_PATH = 28,
    PIC_PAINTRGN = 30,
    PIC_SETROP2 = 31,
    PIC_COMMENT = 51,
    PIC_CLIP = 52,
};
constexpr int PIC_KINDS = 53;  // rows of the kind table
constexpr BYTE PIC_NOPATH = 0xFF;  // path kind when no open or closed path is recorded

// Fill flags of the drawn shapes.
constexpr BYTE PIC_FILL_HOLLOW = 0x00;
constexpr BYTE PIC_FILL_PATTERN = 0x10;  // DIB pattern in hData
constexpr BYTE PIC_FILL_SOLID = 0x40;
constexpr BYTE PIC_FILL_SHADE = 0x80;  // + shade level 0-15
constexpr BYTE PIC_FILL_HATCH = 0xC0;  // + hatch style

struct PICOBJECT;

// Kind-dependent parts. The drawn shapes all begin with the fill fields, so
// `shape.fillFlags` and `shape.fillColor` read them for any drawn kind.
struct PICSHAPEPART {
    BYTE fillFlags;
    COLORREF fillColor;
};
// Point lists 1, 8, 16, 19, 23, 24 and every flattened shape: a block of
// PICPOINTF. PaintRgn 30: a block of SHORT values, nPoints of them.
struct PICPOLYPART {
    BYTE fillFlags;
    COLORREF fillColor;
    HGLOBAL hPoints;
    SHORT nPoints;
};
// Rectangle 10, Round Rect 11, Ellipse 3.
struct PICBOXPART {
    BYTE fillFlags;
    COLORREF fillColor;
    PICRECTF rcFrame;
    SHORT cornerSize;  // Round Rect: corner radius in metafile units
};
// Arc 0, Clockwise_arc 14, Pie 9, Chord 13.
struct PICARCPART {
    BYTE fillFlags;
    COLORREF fillColor;
    PICPOINTF ptStart;
    PICPOINTF ptEnd;
    PICRECTF rcFrame;  // of the ellipse
};
// Closed_parabola 15, Open_parabola 18: the three points.
struct PICPARABOLAPART {
    BYTE fillFlags;
    COLORREF fillColor;
    PICPOINTF pt[3];
};
// Closed_path 17, Open_path 20, Clip_path 27, TILED_PATH 28.
struct PICPATHPART {
    BYTE fillFlags;
    COLORREF fillColor;
    PICOBJECT *lpChild;
};
// Composite 2: its child pointer is a field of its own.
struct PICCOMPOSITEPART {
    BYTE fillFlags;
    COLORREF fillColor;
    HGLOBAL hPoints;  // not used by a composite
    SHORT nPoints;
    BYTE reserve[32];
    PICOBJECT *lpChild;
};
// Line 6: drawn from ptStart to ptEnd.
struct PICLINEPART {
    PICPOINTF ptEnd;
    PICPOINTF ptStart;
};
// Label 5.
struct PICLABELPART {
    HGLOBAL hText;  // the text, not zero-terminated
    HGLOBAL hFace;  // zero-terminated face name; 0 = default face
    SHORT cchText;
    SHORT fontHeight;
    SHORT fontWidth;
    SHORT reserved1;
    SHORT xText;  // 0: trunc(xOrg)
    SHORT yText;  // 0: trunc(yOrg)
    SHORT reserved2;
    BYTE textAlign;  // alignment case 0-10
};
// Text 25.
struct PICTEXTPART {
    HGLOBAL hText;  // the rich-text block
};
// Bitmap 22, Vbm 26.
struct PICBITMAPPART {
    HGLOBAL hBitmap;  // a BMP file image, or (style bit 0) a zero-terminated BMP file name
    PICRECTF rcSource;  // in pixels
    SHORT bitCount;
    SHORT bytesPerRow;
    SHORT reserved1;
    SHORT height;
    SHORT width;
    SHORT reserved2;
    DWORD dwRop;
};

// One drawing object: a zero-filled block per node (scales 0.0 mean 1.0).
struct PICOBJECT {
    BYTE kind;   // index into the kind table
    BYTE style;  // pen style (low 4 bits), text style bits, ROP2, or bitmap flags
    FLOAT xOrg;
    FLOAT yOrg;
    PICRECTF rcBox;
    SHORT angle;  // tenths of a degree about (xCentre, yCentre)
    FLOAT xScale;
    FLOAT yScale;
    COLORREF penColor;  // also a Label's text colour; a Comment's length (low word)
    HGLOBAL hData;      // DIB pattern of a pattern fill, or a Comment's text
    PICOBJECT *lpNext;
    DWORD dwReserved;
    union {
        PICSHAPEPART shape;
        PICPOLYPART poly;
        PICBOXPART box;
        PICARCPART arc;
        PICPARABOLAPART parab;
        PICPATHPART path;
        PICCOMPOSITEPART comp;
        PICLINEPART line;
        PICLABELPART label;
        PICTEXTPART text;
        PICBITMAPPART bmp;
    };
    COLORREF patternColor;  // text colour written with a pattern brush
    SHORT penWidth;
    FLOAT xCentre;
    FLOAT yCentre;
    SHORT penWidthY;
    WORD mixMode;  // not read by the writer
};

// One page; the writer uses only the first.
struct PICTURE {
    WORD wReserved[3];  // 0, 0, 1
    PICRECTF rcBounds;  // picture units, Y up: top is the largest y
    BYTE reserve[16];
    WORD nObjects;
    PICOBJECT *lpObjects;  // null: empty picture
};

struct PICTURELIST {
    WORD wReserved;
    WORD nPictures;
    HGLOBAL hPictures;  // global block of nPictures PICTURE records
};

typedef SHORT (*PICRENDERPROC)(PICOBJECT *node);

// A row of the kind table {name, kind code, renderer}.
struct OBJECTKIND {
    LPCSTR lpszName;
    BYTE bKindCode;
    PICRENDERPROC lpfnRender;
};
extern const OBJECTKIND PicObjectKinds[PIC_KINDS];

// ---------------------------------------------------------------- writer state

// One level of the transform stack (composites and paths).
struct PICTRANSFORM {
    PICOBJECT *node;
    WORD wReserved;
    HGLOBAL hCollected;  // PICPOINTF collected at this level inside a path; 0 = none
    SHORT nCollected;
    FLOAT xScale;  // the node's scale, 1.0 for 0.0
    FLOAT yScale;
};
constexpr SHORT PIC_MAXTRANSFORMS = 32;

struct PICPEN {
    WORD style;
    SHORT width;
    SHORT widthY;
    COLORREF color;
};

struct PICBRUSH {
    WORD style;
    COLORREF color;
    WMFHATCH hatch;
};

// The writer's state for one conversion (static, one set per library).
// The output stream, the largest record and the object count are in wmfState.
struct PICWRITERSTATE {
    FILTEROPTION *lpOption;  // may be null

    // file layout
    DWORD dwMetaHeaderPos;  // 22
    DWORD dwWindowOrgPos;
    DWORD dwWindowExtPos;

    // current objects
    PICPEN pen;
    PICBRUSH brush;
    LOGFONT lf;

    // picture
    SHORT left, top, right, bottom;  // picture box in metafile units
    WORD wDivisor;                   // at least 1
    SHORT nOrientation;              // 0-3; kept from the previous conversion when undecided

    // progress
    DWORD nTotal;    // nodes of the list, counted in 32 bits: a list may hold more than 65535
    DWORD nVisited;
    WORD wLastProgress;  // from the library's load; carries over between conversions

    // paths
    SHORT nPathDepth;  // -1: no path open
    BYTE bPathKind;    // outermost path's kind, or PIC_NOPATH
    HGLOBAL hFigurePoints;
    SHORT nFigurePoints;
    HGLOBAL hFigureCounts;  // SHORT point count of each figure
    SHORT nFigures;
    SHORT nPathLevel;  // transform-stack index of the outermost path

    // transform stack
    SHORT nTransformDepth;  // -1: empty; the highest index is the innermost level
    PICTRANSFORM transforms[PIC_MAXTRANSFORMS];

    // text nodes
    COLORREF crText;
    BYTE bTextAlign;
};
extern PICWRITERSTATE picState;

// ---------------------------------------------------------------- helpers

// Angles in tenths of a degree brought into 0..3599.
inline SHORT PicNormalAngle(SHORT angle)
{
    int a = angle % 3600;
    if (a < 0) a += 3600;
    return static_cast<SHORT>(a);
}

// A FLOAT stored into a 16-bit field: truncated toward zero; values beyond
// the 16-bit range saturate and NaN gives 0 (a plain conversion of those is
// undefined in C++).
inline SHORT PicFloatToShort(FLOAT v)
{
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<SHORT>(v);
}

// The same for a double that the flatteners work with (truncated as it is,
// not rounded to a FLOAT first).
inline SHORT TruncShort(double v)
{
    if (!(v == v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<SHORT>(v);
}

// Truncation toward zero into 32 bits; values beyond +-2147483647 are held
// there, NaN gives 0.
inline long TruncLong(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647L;
    if (v <= -2147483647.0) return -2147483647L;
    return static_cast<long>(v);
}

// The most points a node's nPoints can count.
constexpr SHORT PIC_MAXPOINTS = 0x7FFF;

// A new zero-filled node of the given kind (global block, or OPTIMEM in the
// EPS form); null when there is no memory. Released by PicFreeObjectList.
PICOBJECT *PicNewObject(BYTE kind);
// A new zero-filled fixed global block of n points (n > 0); 0 when none.
HGLOBAL PicNewPoints(SHORT n);
// Locks a point block that must hold at least n points; null (and the block
// left unlocked) when it is missing or shorter.
PICPOINTF *PicLockPoints(HGLOBAL h, SHORT n);
// A new PICTURELIST of one PICTURE with the given bounds and object list
// (taken over); null when there is no memory (the list is then not freed).
PICTURELIST *PicNewPictureList(const PICRECTF *rcBounds, PICOBJECT *lpObjects);
// True when the level stack is inside an open or closed path.
inline bool PicInsidePath(void)
{
    return picState.bPathKind == PIC_OPEN_PATH || picState.bPathKind == PIC_CLOSED_PATH;
}
// Pushes a transform level for a composite or path node: 0, or 64 when the
// stack already holds PIC_MAXTRANSFORMS levels.
SHORT PicPushTransform(PICOBJECT *node);
// Pops the innermost level (its collected points are not touched).
void PicPopTransform(void);

// ---------------------------------------------------------------- display list

DWORD PicCountObjects(PICOBJECT *list);
void PicFreeObjectList(PICOBJECT *list);
void FreeGlobalBlock(HGLOBAL handle);
void FreePictureList(PICTURELIST *list);

// ---------------------------------------------------------------- file layout

SHORT PicBeginMetafile(SHORT withWindow);
SHORT PicWritePlaceableHeader(STREAM out);
SHORT PicEndMetafile(SHORT withWindow);

// ---------------------------------------------------------------- writer

SHORT WritePicture(LPSTR szOutFile, PICTURELIST *lpPictures, FILTEROPTION *lpOption);
SHORT PicWriteMetafile(STREAM out, PICOBJECT *list);
SHORT PicRenderObjectList(PICOBJECT *list);
void SetPictureTransform(FLOAT left, FLOAT top, FLOAT right, FLOAT bottom);

// ---------------------------------------------------------------- shapes, pens, brushes

SHORT PicIsAxisAligned(PICOBJECT *node);
// Make the node's pen or brush current, writing objects only when it changed:
// 0, or the failure of those records (13, 64).
SHORT PicUsePen(PICOBJECT *node);
SHORT PicUseBrush(COLORREF fillColor, BYTE fillFlags, PICOBJECT *node);
SHORT PicRenderLine(PICOBJECT *node);
SHORT PicRenderArc(PICOBJECT *node);
SHORT PicRenderPie(PICOBJECT *node);
SHORT PicRenderChord(PICOBJECT *node);
SHORT PicRenderRectangle(PICOBJECT *node);
SHORT PicRenderRoundRect(PICOBJECT *node);
SHORT PicRenderEllipse(PICOBJECT *node);
SHORT PicRenderParabola(PICOBJECT *node);
SHORT PicRenderSpline(PICOBJECT *node);
SHORT PicRenderBezier(PICOBJECT *node);
SHORT PicRenderPaintRgn(PICOBJECT *node);
SHORT PicRenderSetROP2(PICOBJECT *node);
SHORT PicRenderNothing(PICOBJECT *node);

// ---------------------------------------------------------------- paths, composites, clipping

SHORT PicRenderComposite(PICOBJECT *node);
SHORT PicRenderPath(PICOBJECT *node);
SHORT PicRenderPolyline(PICOBJECT *node);
SHORT PicRenderPolygon(PICOBJECT *node);
SHORT PicRenderClip(PICOBJECT *node);
SHORT PicAppendPathPoints(HGLOBAL hPoints, SHORT count);
SHORT PicAppendPathFigure(HGLOBAL hPoints, SHORT count);
SHORT PicWritePathPolyline(HGLOBAL hPoints, SHORT count);
SHORT PicWritePathPolyPolygon(PICOBJECT *path);
// Closing steps that the walk runs after a container's children.
SHORT PicClosePath(void);
SHORT PicCloseComposite(void);

// ---------------------------------------------------------------- text

SHORT PicRenderLabel(PICOBJECT *node);
SHORT PicRenderText(PICOBJECT *node);
SHORT PicEmitTextOut(PICOBJECT *node);
SHORT CopyLabelText(LPSTR src, LPSTR dst, SHORT *count);
SHORT PicSetTextFont(BYTE *block, PICOBJECT *node);
void PicTransformTextPoint(SHORT *point);  // point[0] x, point[1] y
void PicMapFaceName(LPSTR face, SHORT *pitchAndFamily, LPSTR windowsFace, SHORT trueType);
// A Text node's block names its face-name blocks (in single bytes) and the
// run data of its lines (in words) by number. PicTextHandle gives a block its
// number (the lowest free one; the same number again for a block already
// entered; 0 when all are taken), PicTextBlock finds the block of a number
// (0 when none), PicFreeTextHandle frees a block and its number. The writer
// frees each line's run data once written; face blocks stay with the caller.
WORD PicTextHandle(HGLOBAL h);
HGLOBAL PicTextBlock(WORD n);
void PicFreeTextHandle(WORD n);
// Frees a Text node's block with the run data of its lines.
void PicFreeTextBlock(HGLOBAL hText);

// ---------------------------------------------------------------- bitmaps, comments

SHORT PicRenderBitmap(PICOBJECT *node);
SHORT PicRenderComment(PICOBJECT *node);

// ---------------------------------------------------------------- placement

void PicPlaceLine(PICOBJECT *node);
void PicPlaceArc(PICOBJECT *node);
void PicPlaceFrame(PICOBJECT *node);
void PicPlacePoints(PICPOINTF *points, SHORT count, PICOBJECT *node);
void PicPlacePoint(PICPOINTF *point);

// ---------------------------------------------------------------- coordinate transforms
// level: the lowest transform-stack index applied (the writer passes 0).

void PicTransformPoint(PICPOINTF *point, PICOBJECT *node, SHORT level);
void PicTransformLine(PICOBJECT *node, SHORT level);
void PicTransformArc(PICOBJECT *node, SHORT level);
void PicTransformRect(PICRECTF *rect, PICOBJECT *node, SHORT level);
void PicTransformPoints(PICPOINTF *points, SHORT count, PICOBJECT *node, SHORT level);
void PicRotatePoint(PICPOINTF *point, PICOBJECT *node);
void PicRotateLine(PICOBJECT *line, PICOBJECT *angleNode);
void PicRotateArc(PICOBJECT *arc, PICOBJECT *angleNode);
void PicRotateRect(PICRECTF *rect, PICOBJECT *node);
void PicRotatePoints(PICPOINTF *points, SHORT count, PICOBJECT *node);

// ---------------------------------------------------------------- flattening
// Every flattener works in the node's own units and shares one result word
// (0 on entry, 64 after an allocation failure).

extern SHORT nFlattenResult;
SHORT PicFlattenBezier(PICOBJECT *node);
SHORT PicFlattenFillet(PICOBJECT *node);
SHORT PicFlattenQuadratics(PICOBJECT *node);
SHORT PicFlattenParabola(PICOBJECT *node);
void PicGetBezierPoints(PICPOINTF *controls, PICPOINTF *out, SHORT m, SHORT n);
void PicGetParabolaPoints(PICPOINTF *points, PICPOINTF *out, SHORT mode, SHORT n);
FLOAT *GetFloatAbs(FLOAT v);
// A new point block of n points for a flattened curve, locked, in *lph; null
// (and *lph null, no block left) when n is more than PIC_MAXPOINTS, not
// positive, or there is no memory.
PICPOINTF *PicNewCurvePoints(long n, HGLOBAL *lph);
SHORT PicFlattenEllipse(PICOBJECT *node);
SHORT PicFlattenArc(PICOBJECT *node);
SHORT PicFlattenClockwiseArc(PICOBJECT *node);
SHORT PicGetEllipseOrdinate(SHORT v, SHORT p, SHORT q, SHORT m);

#endif  // QVX_GEN1_H
