// HP-GL filter: converts HP-GL plotter commands into a placeable Windows
// metafile through the HP-GL build of the second-generation writer.
//
// The conversion parses the whole input into DRAWOBJECT nodes (hglparse.cpp
// reads the commands and their parameters; hglstate.cpp keeps pens, scaling
// and modes; hgldraw.cpp builds nodes and the polygon buffer; hgllabel.cpp
// the labels), then writes the list with WriteMetafile and frees it.
#ifndef QVX_HGL_H
#define QVX_HGL_H

#include "gen2.h"

// ---------------------------------------------------------------- input

// The input, read through a buffer of our own: the parameter readers put
// back one byte at a time, which moves within the buffer instead of seeking.
struct HGLREADER {
    STREAM fp;
    BYTE buf[65536 + 2];
    size_t pos;   // next byte in buf
    size_t len;   // bytes held in buf
    DWORD dwBase; // file position of buf[0]
    bool fEof;
};

int HglGet(void);     // next byte, -1 at the end
void HglUnget(void);  // the byte read last is read again (at most two in a row)
DWORD HglTell(void);

// ---------------------------------------------------------------- parser

constexpr int HGL_COMMANDS = 90;

struct HPGLCOMMAND {
    LPCSTR lpszMnemonic;
    SHORT (*lpfnHandler)(void);
    WORD wRelative;
};
extern const HPGLCOMMAND HPGLCommands[HGL_COMMANDS + 1];

struct HGLPARSER {
    SHORT nResult;
    SHORT nCommand;
    DWORD dwFileSize;
    WORD wLastProgress;  // from the library's load; carries over
    WORD fEndOfList;
    WORD fEmpty;
    char chTerminator;
    char szLabel[151];
    WORD cchLabel;
};
extern HGLPARSER hglParser;

SHORT ParseHPGL(STREAM in, DRAWOBJECT **plist);
void BuildMnemonicIndex(void);
SHORT FindMnemonic(const char *mnemonic, SHORT *err);
SHORT FindSniffMnemonic(char *pair);
float ReadHPGLNumber(SHORT *err);
float ReadHPGLReal(SHORT *err);
SHORT ReadHPGLLabel(SHORT *err);
SHORT SkipHPGLCommand(void);
SHORT SkipHPGLText(void);  // BL, WD: their text up to the label terminator

// ---------------------------------------------------------------- plotting state

struct HGLPOINTF {
    float x;
    float y;
};

struct HPGLPOLYREC {
    BYTE kind;  // 0 empty, 1 point list, 2 circle, 3 arc
    SHORT geom[8];
    WORD count;
    HGLOBAL points;
    HPGLPOLYREC *next;
};

struct HPGLSTATE {
    COLORREF pens[8];
    COLORREF crSelected;
    COLORREF crPen;
    WORD wPenStyle;
    WORD wPenWidth;
    COLORREF crFill;
    WORD wFillType;
    WORD wHatch;
    HGLPOINTF P1, P2;
    WORD fScaling;
    HGLPOINTF userMin;
    HGLPOINTF scale;
    HGLPOINTF offset;
    WORD fRelative;
    WORD fPenUp;
    HGLPOINTF current;
    HGLPOINTF start;
    WORD wPolygonMode;
    // labels
    SHORT nCharWidth;
    SHORT nCharHeight;
    SHORT nDirection;
    WORD fSlant;
    BYTE bAlign;
    // the display list
    DRAWOBJECT *lpHead;
    DRAWOBJECT *lpTail;
    // the polygon buffer: a chain whose last record is the empty one
    HPGLPOLYREC *lpPolyHead;
    HPGLPOLYREC *lpPolyTail;
    HPGLPOLYREC *lpPolyOpen;  // the point list that pen-down plotting continues
    // the polygons the last FP made, while they are the list's last nodes
    DRAWOBJECT *lpFillFirst;
    DRAWOBJECT *lpFillLast;
    // the picture extents that IP set in this conversion
    WORD fExtents;
};
extern HPGLSTATE hglState;

SHORT InitHPGLState(void);
void WidenHPGLExtents(SHORT x1, SHORT y1, SHORT x2, SHORT y2);
HGLPOINTF ScaleAbsolute(float x, float y);
HGLPOINTF ScaleRelative(float dx, float dy);

SHORT HPGLCmdIN(void);
SHORT HPGLCmdDF(void);
SHORT HPGLCmdIP(void);
SHORT HPGLCmdSC(void);
SHORT HPGLCmdSP(void);
SHORT HPGLCmdLT(void);
SHORT HPGLCmdPW(void);
SHORT HPGLCmdFT(void);
SHORT HPGLCmdPA(void);
SHORT HPGLCmdPR(void);
SHORT HPGLCmdPU(void);
SHORT HPGLCmdPD(void);

// ---------------------------------------------------------------- drawing

SHORT NewHPGLNode(void);
SHORT AddHPGLArc(SHORT l, SHORT t, SHORT r, SHORT b, SHORT xs, SHORT ys, SHORT xe, SHORT ye);
SHORT AddHPGLPie(SHORT l, SHORT t, SHORT r, SHORT b, SHORT xs, SHORT ys, SHORT xe, SHORT ye);
SHORT AddHPGLRectangle(SHORT l, SHORT t, SHORT r, SHORT b);
SHORT AddHPGLEllipse(SHORT l, SHORT t, SHORT r, SHORT b);
SHORT AddHPGLPolyline(DWORD count, const G2POINT *points);
SHORT AddHPGLPolygon(WORD count, HGLOBAL points);
SHORT PlotHPGLPoints(void);
SHORT RotateHPGLPoint(float cx, float cy, float px, float py, float angle, float *out);
SHORT EdgeHPGLPolygon(void);
void FreeHPGLPolygonBuffer(void);

SHORT HPGLCmdAA(void);
SHORT HPGLCmdAR(void);
SHORT HPGLCmdCI(void);
SHORT HPGLCmdRA(void);
SHORT HPGLCmdRR(void);
SHORT HPGLCmdEA(void);
SHORT HPGLCmdER(void);
SHORT HPGLCmdEW(void);
SHORT HPGLCmdWG(void);
SHORT HPGLCmdPM(void);
SHORT HPGLCmdEP(void);
SHORT HPGLCmdFP(void);

// ---------------------------------------------------------------- labels

SHORT AddHPGLLabel(WORD length, const char *text, SHORT x, SHORT y);
SHORT HPGLCmdLB(void);
SHORT HPGLCmdDT(void);
SHORT HPGLCmdSI(void);
SHORT HPGLCmdSR(void);
SHORT HPGLCmdDI(void);
SHORT HPGLCmdSL(void);
SHORT HPGLCmdLO(void);
SHORT HPGLCmdCP(void);

// ---------------------------------------------------------------- loader

short IsHPGLFile(STREAM fp, BYTE *lpBuf);
extern "C" short QVXLOADHPGL(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);

#endif  // QVX_HGL_H
