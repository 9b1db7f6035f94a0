// wmfrec.h - the Windows metafile record layer shared by the display-list
// writers of both generations: the record table WMFRECORDINFO, the small
// writers that append one record each to the output stream, the LOGFONT,
// LOGPEN and LOGBRUSH bodies, the face-name tables and the TrueType test.
//
// Records are framed as DWORD size in words (the 6-byte header included),
// WORD function number, then the parameters in metafile order (for a
// coordinate pair: y before x). Every writer raises the largest record size
// that the METAHEADER reports, and answers 0 or the first failure: 13 when a
// write to the output stored less than it was given (the body writers too),
// 64 when a block is missing.
#ifndef QVX_WMFREC_H
#define QVX_WMFREC_H

#include <cstdint>

#include "qvxsup.h"

typedef DWORD COLORREF;
typedef float FLOAT;

// A hatch value of a brush: a hatch style, or for a DIB pattern brush
// (style 5) the handle of the packed DIB, stored as an integer.
typedef uintptr_t WMFHATCH;

inline WMFHATCH WMFHatchFromHandle(HGLOBAL h) { return reinterpret_cast<WMFHATCH>(h); }
inline HGLOBAL WMFHandleFromHatch(WMFHATCH w) { return reinterpret_cast<HGLOBAL>(w); }

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// The LOGFONT as Windows lays it out: 50 bytes, no padding. The font-mapping
// callback of the host receives a pointer to this record.
struct LOGFONT {
    SHORT lfHeight;
    SHORT lfWidth;
    SHORT lfEscapement;
    SHORT lfOrientation;
    SHORT lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[32];
};
static_assert(sizeof(LOGFONT) == 50, "LOGFONT is the 50-byte Windows record");

constexpr DWORD WMF_LOGFONT_SIZE = 50;
constexpr DWORD WMF_LOGPEN_SIZE = 10;
constexpr DWORD WMF_LOGBRUSH_SIZE = 8;

// ---------------------------------------------------------------- record table

// One row of the record table: name, function number, size in words with the
// 6-byte header (0: variable, or not written with a fixed size).
struct WMFRECORDKIND {
    LPCSTR lpszName;
    WORD wFunction;
    WORD wSize;
};

// 65 rows and an empty-name terminator row, exactly as the writers carry it
// (ScaleWindowExt 0x0400, SetViewportExt size 2, two rows for 0x0142, ...).
constexpr int WMF_RECORDKINDS = 65;
extern const WMFRECORDKIND WMFRECORDINFO[WMF_RECORDKINDS + 1];

// Function numbers the writers use.
constexpr WORD META_EOF = 0x0000;
constexpr WORD META_SAVEDC = 0x001E;
constexpr WORD META_REALIZEPALETTE = 0x0035;
constexpr WORD META_CREATEPALETTE = 0x00F7;
constexpr WORD META_SETBKMODE = 0x0102;
constexpr WORD META_SETPOLYFILLMODE = 0x0106;
constexpr WORD META_SETROP2 = 0x0104;
constexpr WORD META_SETSTRETCHBLTMODE = 0x0107;
constexpr WORD META_RESTOREDC = 0x0127;
constexpr WORD META_SELECTOBJECT = 0x012D;
constexpr WORD META_SETTEXTALIGN = 0x012E;
constexpr WORD META_DIBCREATEPATTERNBRUSH = 0x0142;
constexpr WORD META_DELETEOBJECT = 0x01F0;
constexpr WORD META_SETBKCOLOR = 0x0201;
constexpr WORD META_SETTEXTCOLOR = 0x0209;
constexpr WORD META_SETWINDOWORG = 0x020B;
constexpr WORD META_SETWINDOWEXT = 0x020C;
constexpr WORD META_SETVIEWPORTORG = 0x020D;
constexpr WORD META_SETVIEWPORTEXT = 0x020E;
constexpr WORD META_LINETO = 0x0213;
constexpr WORD META_MOVETO = 0x0214;
constexpr WORD META_SELECTPALETTE = 0x0234;
constexpr WORD META_CREATEPENINDIRECT = 0x02FA;
constexpr WORD META_CREATEFONTINDIRECT = 0x02FB;
constexpr WORD META_CREATEBRUSHINDIRECT = 0x02FC;
constexpr WORD META_POLYGON = 0x0324;
constexpr WORD META_POLYLINE = 0x0325;
constexpr WORD META_ELLIPSE = 0x0418;
constexpr WORD META_RECTANGLE = 0x041B;
constexpr WORD META_SETPIXEL = 0x041F;
constexpr WORD META_TEXTOUT = 0x0521;
constexpr WORD META_POLYPOLYGON = 0x0538;
constexpr WORD META_ROUNDRECT = 0x061C;
constexpr WORD META_ESCAPE = 0x0626;
constexpr WORD META_ARC = 0x0817;
constexpr WORD META_PIE = 0x081A;
constexpr WORD META_CHORD = 0x0830;
constexpr WORD META_STRETCHDIB = 0x0F43;

constexpr WORD MFCOMMENT = 15;  // escape number of a comment

// ---------------------------------------------------------------- state

// What the record writers share with the writer that drives them (static,
// one set per library): the output stream, the largest record in words and
// the object count of the METAHEADER (6, or 7 once a palette exists).
struct WMFSTATE {
    STREAM fpOut;
    DWORD dwMaxRecord;
    WORD nObjects;
};
extern WMFSTATE wmfState;

// ---------------------------------------------------------------- framing helpers
// Used by the writers below and by the renderers that write variable records.
// Each answers 0, or 13 when the output took fewer bytes than given.

// Raises the largest record to dwSize, then writes the size and the function.
SHORT WMFWriteRecordHead(DWORD dwSize, WORD wFunction);
// Raises the largest record to dwSize (unsigned 32-bit comparison).
void WMFNoteRecordSize(DWORD dwSize);
SHORT WMFPutWord(WORD w);
SHORT WMFPutDWord(DWORD dw);
SHORT WMFPutBytes(const void *lpData, DWORD cb);  // any size, in pieces of at most 32767 bytes
// The same on a stream of the caller's (the recorder's drawing calls take
// their stream as an argument).
SHORT WMFWriteRecordHead(STREAM fp, DWORD dwSize, WORD wFunction);
SHORT WMFPutWord(STREAM fp, WORD w);
SHORT WMFPutDWord(STREAM fp, DWORD dw);
SHORT WMFPutBytes(STREAM fp, const void *lpData, DWORD cb);

// ---------------------------------------------------------------- writers

DWORD WMFGetRecordSize(WORD wFunction);  // first row with that function; 0 at the terminator

SHORT WMFSelectObject(SHORT index);
SHORT WMFFreeObjectSlot(SHORT slot, SHORT spare);  // SelectObject(slot + spare), DeleteObject(slot)
SHORT WMFDeleteObject(SHORT index);
SHORT WMFSaveDC(void);
SHORT WMFRestoreDC(SHORT index);  // -1: the last saved state
SHORT WMFSetBkColor(COLORREF color);
SHORT WMFSetBkMode(SHORT mode);
SHORT WMFSetPolyFillMode(SHORT mode);
SHORT WMFSetROP2(SHORT mode);
SHORT WMFSetTextColor(COLORREF color);
SHORT WMFSetTextAlign(SHORT alignCase);  // writes the alignment mapped from the label's case 0-10
SHORT WMFSetTextAlignFlags(WORD flags);  // writes the SetTextAlign flags as given
// Mode 1 when the bitmap being written (bmpState.bmih.biBitCount) has 1 bit
// per pixel, else 3.
SHORT WMFSetStretchBltMode(void);
SHORT WMFMoveTo(SHORT x, SHORT y);
SHORT WMFLineTo(SHORT x, SHORT y);
SHORT WMFSetPixel(SHORT x, SHORT y, COLORREF color);
SHORT WMFSetWindowOrg(SHORT x, SHORT y);
SHORT WMFSetWindowExt(SHORT x, SHORT y);
SHORT WMFSetViewportOrg(SHORT x, SHORT y);
SHORT WMFSetViewportExt(SHORT x, SHORT y);

// Object creators: the Create record, then SelectObject(slot). Colours whose
// high word is above 0x00FF are written as 0 (in the QVX_SDW form only the
// top byte is cleared).
SHORT PicWMFCreatePenIndirect(WORD style, SHORT width, SHORT widthY, COLORREF color, SHORT slot);
SHORT WMFCreateBrushIndirect(WORD style, COLORREF color, WMFHATCH hatch, SHORT slot);  // style 5: DIB pattern
SHORT WMFCreateFontIndirect(LOGFONT lf, SHORT slot);
// hDib names a packed DIB: BITMAPINFOHEADER (40 bytes), colour table, bits.
SHORT WMFCreateDIBPatternBrush(WORD style, COLORREF color, HGLOBAL hDib, SHORT slot);
// The palette staged by the bitmap writer: bmpState.rgbPalette, with
// bmpState.wPaletteSize entries. Raises the object count to at least 7, then
// SelectPalette(slot).
SHORT WMFCreatePalette(SHORT slot);
SHORT WMFSelectPalette(SHORT slot);
SHORT WMFRealizePalette(void);

// The bodies, each in one write; 13 when the output took less.
SHORT WriteLogFont(const LOGFONT *lf, STREAM out);
SHORT WriteLogPen(WORD style, SHORT width, SHORT widthY, COLORREF color, STREAM out);
SHORT WriteLogBrush(WORD style, COLORREF color, WORD hatch, STREAM out);

// ---------------------------------------------------------------- faces

// A face-name mapping row; a table ends with a row whose name is null.
struct FACEMAP {
    LPCSTR lpszName;
    WORD wPitchAndFamily;
    LPCSTR lpszWindowsFace;
};
extern const FACEMAP PicPlainFaceMap[];  // the first generation's table, TrueType off
extern const FACEMAP PlainFaceMap[];     // the second generation's table, TrueType off
extern const FACEMAP TrueTypeFaceMap[];  // every writer's table, TrueType on

constexpr size_t LF_FACESIZE = 32;  // bytes of a LOGFONT face name

// Looks face up in TrueTypeFaceMap (trueType not 0) or in lpPlain, rows in
// order: a row matches when the shorter of the two names is a prefix of the
// other, ignoring ASCII case (so an empty face takes the first row); with
// wholeName, only when the two names are equal, ignoring ASCII case. A match
// gives the row's pitch and family and Windows face; no match gives 0x30 and
// "Arial" with TrueType, else the face itself. windowsFace receives
// LF_FACESIZE bytes, zero-padded (it may be face's own buffer).
void MapFaceNameIn(const FACEMAP *lpPlain, LPCSTR face, SHORT *pitchAndFamily, LPSTR windowsFace, SHORT trueType,
                   SHORT wholeName = 0);

// 0 when the low word of GetVersion() is not above 0x0A02; else
// GetProfileInt("TrueType", "TTEnable", 0).
SHORT IsTrueTypeEnabled(void);

// ---------------------------------------------------------------- closing

// The closing records every writer shares: RestoreDC(-1), then DeleteObject
// of slots 3, 4, 5, 0, 1, 2; 0 or the first failure.
// The start of a metafile that both display-list writers share: the
// METAHEADER placeholder (size 0, 6 objects, largest record 0, the given
// parameter count; the object count is set to 6), then, with fWindow, the
// SetWindowOrg(0, 0) and SetWindowExt(0x7FFF, 0x7FFF) placeholders, whose
// positions are kept for the end routine. 0, 11 or 13.
SHORT WMFWriteMetaHeaderPlaceholder(WORD nParams);
SHORT WMFWriteWindowPlaceholders(DWORD *lpdwOrgPos, DWORD *lpdwExtPos);

SHORT DeleteDefaultObjects(void);
SHORT DeleteDefaultObject(SHORT slot);

#endif  // QVX_WMFREC_H
