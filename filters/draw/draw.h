// draw.h - the Micrografx DRAW filter: a DRAW drawing read into a tree of
// DRAWOBJECT nodes, then written as a placeable metafile between the
// recorder's frame.
//
// Source files of this folder, in the order of a conversion:
//   draw.cpp      the exports, the loader and the header test
//   drawread.cpp  record framing, the record table and the record handlers
//   drawobj.cpp   Symbol records, the kind readers, tree linking and freeing
//   drawemit.cpp  the emitters, the text and font, the composite transforms
#ifndef QVX_DRAW_H
#define QVX_DRAW_H

#include "gen2.h"
#include "recorder.h"

// ---------------------------------------------------------------- nodes

// Kinds of the DRAW kind table (the node's bKind); 53 and above are refused.
enum : BYTE {
    DRK_ARC = 0,
    DRK_POLYGON = 1,
    DRK_COMPOSITE = 2,
    DRK_ELLIPSE = 3,
    DRK_LABEL = 5,
    DRK_LINE = 6,
    DRK_POLYLINE = 8,
    DRK_PIE = 9,
    DRK_RECTANGLE = 10,
    DRK_ROUNDRECT = 11,
    DRK_TEXT = 12,
    DRK_CHORD = 13,
    DRK_RICHTEXT = 25,
};
constexpr int DRAW_KIND_ROWS = 29;  // kinds with a row of the kind table
constexpr int DRAW_KIND_LIMIT = 53;  // a Symbol of this kind or more gives 35

// A node: the gen2 DRAWOBJECT with what the DRAW filter keeps beside it.
// The DRAWOBJECT comes first, so a node is reached from its DRAWOBJECT and
// CountObjects walks the tree through lpNext and lpChild.
struct DRAWNODE {
    DRAWOBJECT obj;
    // Label and Text: font index and the text length of the Symbol; the
    // text block of a Text record and the length of that record.
    BYTE bFontIndex;
    WORD wTextLength;
    HGLOBAL hText;
    DWORD cbText;
    // Composite: declared number of members and the members' box.
    WORD wMembers;
    SHORT xMinMembers, yMinMembers, xMaxMembers, yMaxMembers;
    // Rich Text: the TxtRecHdr block and the TxtParaBlock blocks in arrival
    // order (a block of HGLOBALs), with their sizes.
    HGLOBAL hHeader;
    DWORD cbHeader;
    HGLOBAL hParagraphs;
    WORD nParagraphs;
};

inline DRAWNODE *AsDRAWNode(DRAWOBJECT *obj) { return reinterpret_cast<DRAWNODE *>(obj); }

// One level of the group stack: the open Composite, members linked so far,
// and its scales while its members are written.
struct DRAWGROUP {
    DRAWNODE *node;
    WORD wLinked;
    FLOAT xScale;
    FLOAT yScale;
};
constexpr SHORT DRAW_GROUP_LEVELS = 9;  // levels 0 to 8

constexpr int DRAW_MAX_FONTNAMES = 151;
constexpr int DRAW_FACE_BYTES = 32;

// The conversion's state (static, one set per library).
struct DRAWSTATE {
    FILTEROPTION *lpOption;
    STREAM fpIn;
    DWORD dwFileSize;
    WORD wLastDRAWProgress1;  // read phase; kept from one conversion to the next
    WORD wLastDRAWProgress2;  // emit phase; kept as well
    WORD wMid;                // the midpoint of the incoming range
    WORD wEnd;                // the incoming end

    // Tree.
    DRAWNODE *lpRoot;
    DRAWNODE *lpAnchor;   // the node linked last; null: the root's place
    DRAWNODE *lpCurrent;  // the node the last Symbol record made
    DWORD dwObjects;
    SHORT nDepth;  // -1: no open group
    DRAWGROUP groups[DRAW_GROUP_LEVELS];

    // Font names of FontName records.
    char *lpFaces[DRAW_MAX_FONTNAMES];
    SHORT nFaces;

    // Emit phase.
    DWORD dwEmitted;
    DWORD dwDRAWMaxRecord;
};
extern DRAWSTATE drawState;

// ---------------------------------------------------------------- loader and records

short IsDRAWFile(STREAM fp, BYTE *lpHeader);
void InitDRAWState(void);
SHORT ReadDRAWRecords(void);
SHORT SkipDRAWRecord(WORD length);
// Reads cb bytes of the input: 0, or 8 when fewer arrive.
SHORT ReadDRAWBytes(void *lpBuf, DWORD cb);
void FreeDRAWFaces(void);

// ---------------------------------------------------------------- tree

SHORT ReadDRAWSymbol(WORD length);
SHORT ReadDRAWPolygon(WORD length);
void AttachDRAWText(HGLOBAL hText, DWORD cb);
void AttachDRAWTextHeader(HGLOBAL hHeader, DWORD cb);
SHORT AttachDRAWTextParagraph(HGLOBAL hParagraph, DWORD cb);  // 64 when the list cannot grow
void ScaleDRAWPoints(const G2RECT &frame, SHORT dx, SHORT dy, MFPOINT *points, WORD count);
void InsetDRAWFrame(G2RECT &frame, BYTE s);
void DecodeDRAWPen(BYTE s, WORD *style, SHORT *width);
SHORT LinkDRAWObject(DRAWNODE *node);  // 35 for a tenth open Composite
void LinkDRAWIntoGroup(DRAWNODE *node);
void FreeDRAWObjects(DRAWNODE *list);
void FreeDRAWNodeBlocks(DRAWNODE *node);
// The member list and next node of a node.
inline DRAWNODE *DRAWChild(DRAWNODE *n) { return AsDRAWNode(n->obj.lpChild); }
inline DRAWNODE *DRAWNext(DRAWNODE *n) { return AsDRAWNode(n->obj.lpNext); }

// A real stored into a 16-bit value: truncated toward zero, held at the
// 16-bit limits, NaN gives 0.
inline SHORT DRAWShort(double v)
{
    if (!(v == v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return static_cast<SHORT>(v);
}

// ---------------------------------------------------------------- emit phase

SHORT EmitDRAWObjects(DRAWNODE *list);
SHORT DRAWSetBkColor(COLORREF color);
SHORT DRAWTextOut(STREAM fp, WORD count, const char *text, SHORT x, SHORT y);
void TransformDRAWPoint(SHORT *x, SHORT *y);
void TransformDRAWRect(G2RECT *rect);
SHORT FamilyFromDRAWFace(const char *face);

#endif  // QVX_DRAW_H
