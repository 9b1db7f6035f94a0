// sdw.h - the Ami Pro drawing filter: the in-memory drawing that passes from
// the reader (QVXLOADSDW) to the writer (QVXSAVEWMF), the reader's and the
// writer's state, and the routines of both.
//
// The drawing is a tree of blocks, each a zero-filled global block of its
// own: drawing -> pages -> object nodes with their kind data, and the page's
// attribute table, whose entries objects refer to by index so that equal
// attributes are shared. Counts and indices are 32-bit, so large drawings
// never wrap them.
#ifndef QVX_SDW_H
#define QVX_SDW_H

#include "gen1.h"
#include "qvxsup.h"
#include "wmfrec.h"

// ---------------------------------------------------------------- drawing

// A coordinate with its adjust flag: a non-zero flag moves the value one
// unit away from zero when it is read.
struct SDWCOORD {
    LONG lValue;
    SHORT nFlag;
};

struct SDWPOINT {
    SHORT x;
    SHORT y;
};

struct SDWATTRENTRY {
    WORD wType;
    void *lpData;  // the attribute record; null in a slot that was not used
    LONG lLink;    // next entry of the same type, -1 at the end of the chain
};

struct SDWNODE {
    WORD wKind;    // SDW_ARC .. SDW_COMMENT
    WORD wFormat;  // 0x100
    void *lpData;  // kind data; null in a node that never received an object
    DWORD *lpAttributes;  // attribute-table indices
    DWORD nAttributes;
    SDWNODE *lpNext;
    SDWNODE *lpPrevious;
};

struct SDWPAGE {
    BYTE *lpPageBlock;  // 20 bytes, the word 0x101 at offset 4
    WORD wReserved;
    SDWCOORD bounds[6];
    BYTE reserved[20];
    SHORT nMarker1;  // -1
    SHORT nMarker2;  // 255
    SDWATTRENTRY *lpAttributeTable;
    DWORD nSlots;     // slots handed out, one table entry each
    SDWNODE *lpRoot;  // first node of the top-level list
    DWORD dwRecords;  // the file header's record count
    DWORD nTableCapacity;  // entries the table block holds
};

struct SDWDRAWING {
    WORD wVersion;     // 1
    WORD wSubVersion;  // 0x100
    SDWCOORD bounds[6];
    WORD wReserved;
    WORD nPages;  // 1
    SDWPAGE *lpPages;
};

// Node kinds, the rows of the converter table.
enum : WORD {
    SDW_ARC = 0,
    SDW_CURVE = 1,
    SDW_GROUP = 2,
    SDW_TEXT = 3,
    SDW_LINE = 4,
    SDW_RECTANGLE = 5,
    SDW_BITMAP = 6,
    SDW_POINT = 7,
    SDW_COMMENT = 8,
    SDW_KINDS = 9
};

// Kind data.
struct SDWLINEDATA {
    SHORT x1, y1, x2, y2;
};

struct SDWCURVEDATA {
    WORD wFlags;  // low byte: 0 straight points, 1 Bezier control points; 0x100: closed
    SHORT x1, y1, x2, y2;
    DWORD nPoints;
    SDWPOINT *lpPoints;
};

struct SDWGROUPDATA {
    WORD wFlags;
    SHORT x1, y1, x2, y2;
    DWORD nChildren;
    SDWNODE *lpChild;
};

struct SDWTEXTDATA {
    SDWCOORD x1, y1, x2, y2;
    WORD nLength;
    char *lpText;  // nLength characters and a zero
};

struct SDWBITMAPDATA {
    WORD wSource;  // 2: the BMP image is in memory
    SDWCOORD dst[4];
    SDWCOORD dst2[4];
    BYTE *lpImage;  // file header, info header, colour table, bits
    DWORD cbImage;
};

struct SDWCOMMENTDATA {
    WORD wKind;  // 3
    SHORT x1, y1, x2, y2;
    char *lpFormat;  // "WMF"
    BYTE *lpData;    // 32-bit size including these 4 bytes, then the data
};

// Attribute types and records.
enum : WORD {
    SDWA_FONT = 0,
    SDWA_LINESTYLE = 2,
    SDWA_FILL = 4,
    SDWA_COLOR = 5,
    SDWA_LINEENDS = 6,
    SDWA_BITMAPB = 10,
    SDWA_BITMAPA = 11,
    SDWA_TEXTEXTRA = 17,
    SDWA_TYPES = 18
};

struct SDWFONTATTR {
    WORD wStyle;  // 1 bold, 2 italic, 4 strike-out, 8 underline
    SHORT nHeight, nHeightFlag;
    SHORT nWidth, nWidthFlag;
    SHORT nAngle;
    SHORT nOrientation;
    BYTE bFile;     // the byte kept from the file
    BYTE bCharSet;  // 1 would select the ANSI character set
    BYTE bReserved;
    char szFace[32];  // not always zero-terminated
};

struct SDWLINESTYLEATTR {
    WORD wStyle;
    BYTE color[4];  // red, green, blue, fourth byte, as stored
    SHORT nWidth, nWidthFlag;
    LONG lWidth;
    WORD wReserved;
};

struct SDWPATTERN {
    DWORD dwWidth;  // 8
    DWORD dwHeight; // 8
    BYTE color1[4];
    BYTE color2[4];
    BYTE *lpBits;  // 32 bytes: 8 rows of the file's byte and three zeros
};

struct SDWFILLATTR {
    WORD wFlags;  // 0 hollow, 0x40 solid, 0xC0 + 256 h hatched, 0x10 pattern
    BYTE color[4];
    SDWPATTERN *lpPattern;
};

struct SDWCOLORATTR {
    BYTE bgr0[4];  // blue, green, red, 0
};

struct SDWWORDATTR {
    WORD w[6];  // line ends; bitmap attribute B (w[0]); bitmap attribute A (w[0], w[3])
};

struct SDWTEXTEXTRAATTR {
    WORD wReserved;
    char *lpString;  // the two bytes read and a zero
};

// ---------------------------------------------------------------- reader

constexpr int SDW_MAXDEPTH = 256;  // groups nested deeper are refused

struct SDWREADERSTATE {
    STREAM fp;
    BYTE bType;
    WORD wLength;
    DWORD dwFileSize;
    DWORD nRecords;
    WORD wLastProgress;
    bool fFirstObject;
    bool fChildPending;
    DWORD nAttrPos;
    int nDepth;
    LONG heads[SDWA_TYPES];  // first entry of each type's chain
    LONG tails[SDWA_TYPES];  // last entry of each type's chain
    SDWPAGE *lpPage;
    FILTEROPTION *lpOption;
};
extern SDWREADERSTATE sdwReader;

typedef short (*SDWREADPROC)(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *lpOption);

struct SDWRECORDTYPE {
    LPCSTR lpszName;
    BYTE bType;
    SDWREADPROC lpfnRead;
};
extern const SDWRECORDTYPE SDWRECORDTYPES[16];

short IsSDWFile(STREAM fp, BYTE *lpHeader);
short ReadSDWRecordHeader(STREAM fp);
int FindSDWRecordType(BYTE bType);
short ReadSDWLine(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *lpOption);
short ReadSDWShape(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *lpOption);
short ReadSDWText(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *lpOption);
short ReadSDWGroup(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *lpOption);
short ReadSDWMetafileImage(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *lpOption);
short ReadSDWBitmap(STREAM fp, SDWNODE **pCurrent, FILTEROPTION *lpOption);

// ---------------------------------------------------------------- model

// Places the object being read: fills the current node (first object of
// the file, first child of a group) or appends a new node after it. The
// node gets its kind, kind data of cbData bytes and room for nAttributes
// indices; 0 or 64.
short PlaceSDWObject(SDWNODE **pCurrent, WORD wKind, DWORD cbData, DWORD nAttributes, SDWNODE **ppNode);
// Stores an attribute record of the given type for the object being read
// (the record is taken over: shared records are freed) and records its
// index in the node; 0 or 64.
short StoreSDWAttribute(SDWNODE *node, WORD wType, void *lpRecord);
LONG FindOrAddSDWAttribute(WORD wType, const void *lpRecord);
short CompareSDWAttribute(const void *lpStored, const void *lpNew, WORD wType);
void FreeSDWAttributeRecord(WORD wType, void *lpRecord);
void FreeSDWObjectList(SDWNODE *lpList);
void FreeSDWNodeContents(SDWNODE *node);
void FreeSDWAttributeTable(SDWATTRENTRY *lpTable, DWORD nCount);
short FreeSDWDrawing(SDWDRAWING *lpDrawing);
LONG SDWCoordValue(LONG lValue, SHORT nFlag);

// Drawings handed out and not yet freed; WEP frees what is left.
void SDWRememberDrawing(SDWDRAWING *lpDrawing);
bool SDWForgetDrawing(SDWDRAWING *lpDrawing);
void SDWFreeRememberedDrawings(void);

// ---------------------------------------------------------------- writer

struct SDWWRITERSTATE {
    FILTEROPTION *lpOption;
    SDWATTRENTRY *lpTable;
    DWORD nSlots;
    DWORD nTotal;
    DWORD nCounter;
    WORD wLastProgress;  // kept from one save to the next
    LONG x1, y1, x2, y2;
    // current attributes
    const SDWFONTATTR *lpFont;
    const SDWLINESTYLEATTR *lpLineStyle;
    const SDWFILLATTR *lpFill;
    COLORREF crText;
    COLORREF crBack;
    const SDWWORDATTR *lpLineEnds;
    const SDWTEXTEXTRAATTR *lpTextExtra;
    // selection caches
    struct {
        WORD style;
        SHORT width, widthY;
        COLORREF color;
    } pen;
    struct {
        WORD style;
        COLORREF color;
        WORD hatch;
    } brush;
};
extern SDWWRITERSTATE sdwWriter;

short WriteSDWMetafile(STREAM out, SDWNODE *lpRoot);
DWORD CountSDWObjects(const SDWNODE *lpList, int depth = 0);
short WalkSDWObjects(SDWNODE *lpList, int depth = 0);
short SDWEndMetafile(short flag);
short ResolveSDWAttributes(const DWORD *lpIndices, DWORD nCount);
short SDWWriteTextOut(const SDWPOINT *pt, const char *lpText, WORD nLength);
short SDWWriteCreatePalette(short slot, short count, const RGBQUAD *lpPalette);
short SDWWriteDIBPatternBrush(const SDWPATTERN *lpPattern, short slot);

// ---------------------------------------------------------------- converters

typedef short (*SDWCONVERTPROC)(SDWNODE *node);
struct SDWKINDTYPE {
    LPCSTR lpszName;
    BYTE bKind;
    SDWCONVERTPROC lpfnConvert;
};
extern const SDWKINDTYPE SDWKINDTYPES[SDW_KINDS + 1];

short SelectSDWPen(const SDWLINESTYLEATTR *lpStyle);
short SelectSDWBrush(const SDWFILLATTR *lpFill);
short SelectSDWFont(const SDWFONTATTR *lpFont);
SHORT SDWCoordDivide(const SDWCOORD &c, LONG lDivisor);

// ---------------------------------------------------------------- flattening

short FlattenSDWCurve(SDWCURVEDATA *lpCurve);
short FlattenSDWBezierCurve(SDWCURVEDATA *lpCurve);
short FlattenBezierSegment(const SDWPOINT *lpControl, SDWPOINT *lpOut, short nControl, short n);

// ---------------------------------------------------------------- exports

extern "C" {
QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);
QVXEXPORT short QVXLOADSDW(LPSTR szInFile, SDWDRAWING **ppDrawing, FILTEROPTION *lpOption);
QVXEXPORT short QVXSAVEWMF(LPSTR szOutFile, SDWDRAWING *pDrawing, FILTEROPTION *lpOption);
QVXEXPORT short QVXISMYFILE(LPSTR szInFile);
}

#endif  // QVX_SDW_H
