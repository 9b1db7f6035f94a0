// dxf.h - the DXF filter: AutoCAD DXF drawings (text and binary, R12 and
// older) read into memory in a first pass and drawn through the direct
// metafile recorder in a second.
#ifndef QVX_DXF_H
#define QVX_DXF_H

#include "recorder.h"

constexpr int DXF_VALUE = 120;  // the value buffer: 119 characters and a NUL
constexpr int DXF_MAXDEPTH = 19;

// Entity kinds (node kinds).
constexpr BYTE DXF_ARC = 0, DXF_TEXT = 5, DXF_LINE = 6, DXF_DIMENSION = 35, DXF_POINT = 41, DXF_TRACE = 42,
               DXF_SOLID = 43, DXF_POLYLINE = 44, DXF_VERTEX = 45, DXF_SEQEND = 46, DXF_BLOCK = 47,
               DXF_INSERT = 48, DXF_3DFACE = 49, DXF_CIRCLE = 50;

struct DXFNODE {
    BYTE bKind;
    BYTE bSubKind;
    SHORT x, y;        // point 0
    SHORT nRadius;     // ARC, CIRCLE radius; INSERT rotation
    SHORT nStart, nEnd;
    FLOAT fXScale, fYScale;
    LONG lColour;
    HGLOBAL hName;
    DXFNODE *lpNext;
    // LINE: end (x1, y1), start (x2, y2); DIMENSION: group 12 (x1, y1), group 11 (x2, y2)
    SHORT x1, y1, x2, y2;
    // TEXT
    HGLOBAL hText;
    BYTE bFont;
    WORD wTextLength;
    SHORT nHeight;
    SHORT nRotation;
    BYTE bJustify;
    // TRACE, SOLID, 3DFACE
    BYTE bFill;
    HGLOBAL hCorners;
    SHORT nCorners;
    // ARC from a bulge: start, end, box
    SHORT ax1, ay1, ax2, ay2;
    SHORT left, top, right, bottom;
    SHORT nPenWidth;
};

struct DXFLTYPE {
    char *lpName;
    WORD wStyle;
    DXFLTYPE *lpNext;
};

struct DXFLAYER {
    char *lpName;
    WORD wColour;
    WORD wStyle;
    DXFLAYER *lpNext;
};

struct DXFSTATE {
    FILTEROPTION *lpOption;
    // reader
    WORD bBinary;
    STREAM fpIn;
    char szValue[DXF_VALUE];
    FLOAT fValue;
    LONG nGroup;      // the full group code; -99 ends pass 1
    bool fEnd;        // a reader met the end of the input
    DWORD dwFileSize;
    // header settings
    double dExtMinX, dExtMinY, dExtMaxX, dExtMaxY;
    double dLimMinX, dLimMinY, dLimMaxX, dLimMaxY;
    WORD bExtMinSeen, bExtMaxSeen, bLimMinSeen, bLimMaxSeen, bExtentsRead, bHeaderSeen;
    bool fScaleDone;
    FLOAT fScale;
    WORD wColourMode, wLineTypeMode, wFillMode, wPointMode;
    SHORT nPointSize;
    WORD bPointSizeSeen;
    // tables and lists
    DXFLTYPE *lpLineTypes;
    DXFLAYER *lpLayers;
    DXFNODE *lpRoot;      // the ENTITIES list root
    DXFNODE *lpCurrent;   // where the next node is linked
    DXFNODE *lpEntity;    // the node the groups of the current entity fill
    DXFNODE *lpOrphan;    // an entity read outside BLOCKS and ENTITIES
    DXFNODE **lpBlocks;
    DWORD dwBlocks, dwBlockCap;
    DWORD dwEntities;     // nodes made in pass 1
    // polyline state
    WORD wClosed;
    SHORT nVertices;
    SHORT xFirst, yFirst, xPrev, yPrev, xCur, yCur;
    FLOAT fBulge, fPrevBulge;
    bool fBulgeSeen, fPrevBulgeSeen;
    LONG lPolyColour;
    SHORT nPolyWidth;
};
extern DXFSTATE dxfState;

// ---------------------------------------------------------------- readers (dxf.cpp)
short IsDXFFile(STREAM fp, BYTE *lpHeader);
LONG ReadDXFGroupCode(void);
SHORT ReadDXFInt(void);
FLOAT *ReadDXFDouble(void);
void ReadDXFString(void);
WORD GetDXFValueType(LONG code);
short SkipDXFValue(LONG code);
short ReadDXFGroups(void);
// Reads the next group code into nGroup: 0 with it, or 8 at the end.
short NextDXFGroup(void);
bool IsDXFTopLevel(LONG code);

// ---------------------------------------------------------------- pass 1 (dxftables.cpp)
short DispatchDXFKeyword(void);
short DispatchDXFHeaderVariable(void);
SHORT ScaleDXFX(double v);
SHORT ScaleDXFY(double v);
SHORT ScaleDXFLength(double v);
SHORT DXFShort(double v);
void ComputeDXFScale(void);
void AdjustDXFPointSize(void);
DXFLAYER *FindDXFLayer(LPCSTR name);
void FreeDXFNodes(DXFNODE *list);
void FreeDXFBlocks(void);
void FreeDXFLineTypes(void);
void FreeDXFLayers(void);
void FreeDXFAll(void);
extern const char *const DXFFontNames[25];

// ---------------------------------------------------------------- pass 2 (dxfdraw.cpp)
short InitDXFColours(void);
short DrawDXFPicture(void);
void FinishDXFExtents(void);
void ResetDXFBlockIndex(void);

#endif  // QVX_DXF_H
