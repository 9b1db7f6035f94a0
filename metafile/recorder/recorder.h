// recorder.h - the direct metafile recorder: one call per GDI operation,
// each appending its WMF record to the output stream at once.
//
// The recorder sits on the shared record layer (wmfrec.h): its output
// stream, largest record and object count are the layer's wmfState fields,
// and where a call writes the same bytes as a layer writer it is that writer.
// Every call answers 0 or a result code (13 when a write failed; what was
// written stays in the file).
//
// Three builds of the same sources, one per filter family:
//   QVX_VFILE_STREAMS   streams are virtual files (the CGM filter)
//   QVX_OPTIMEM         run-time streams, working blocks from OPTIMEM (DXF)
//   QVX_RECORDER_DRAW   run-time streams, the DRAW filter's default objects
#ifndef QVX_RECORDER_H
#define QVX_RECORDER_H

#include "wmfrec.h"

struct LOGPEN {
    WORD lopnStyle;
    SHORT lopnWidthX;
    SHORT lopnWidthY;
    COLORREF lopnColor;
};

struct LOGBRUSH {
    WORD lbStyle;
    COLORREF lbColor;
    WMFHATCH lbHatch;  // hatch style, or the packed DIB of a pattern brush
};

struct MFPOINT {
    SHORT x;
    SHORT y;
};

// The recorder's state besides wmfState (fpOut, dwMaxRecord, nObjects).
struct MFSTATE {
    FILTEROPTION *lpOption;   // read for dwOption (begin) and dpi (end)
    DWORD dwMetaHeaderPos;    // 22 after a placeable header
    DWORD dwWindowOrgPos;     // placeholders, when begin was asked for them
    DWORD dwWindowExtPos;
    DWORD dwSaveDCPos;
    SHORT xMin, yMin, xMax, yMax;  // extents the calling filter keeps
    BYTE *lpPlaceable;        // the placeable header image
    BYTE metaHeader[18];
    LOGPEN lopnDefault;
    LOGBRUSH lbDefault;
    LOGFONT lfDefault;
};
extern MFSTATE mfState;

constexpr DWORD MF_PLACEABLE_SIZE = 22;
constexpr DWORD MF_METAHEADER_SIZE = 18;

// ---------------------------------------------------------------- frame

// The recorder's record table: the layer's table with Escape of size 0 and
// PolyPolygon of size 4.
const WMFRECORDKIND *MFRecordTable(void);
// Case-insensitive lookup of the first row with that name: 1 and the row's
// function and size (raising the largest record), or 0 with the outputs
// untouched.
SHORT MFLookupRecord(LPCSTR lpszName, WORD *lpwFunction, DWORD *lpdwSize);

SHORT MFBeginMetafile(SHORT flag);
SHORT MFEndMetafile(SHORT flag);
SHORT MFWritePlaceableHeader(STREAM fp);
SHORT MFDeleteDefaultObjects(void);
SHORT MFDeleteDefaultObject(SHORT index);

// ---------------------------------------------------------------- drawing, text, state

SHORT MFArc(STREAM fp, SHORT left, SHORT top, SHORT right, SHORT bottom, SHORT xStart, SHORT yStart, SHORT xEnd,
            SHORT yEnd);
SHORT MFChord(STREAM fp, SHORT left, SHORT top, SHORT right, SHORT bottom, SHORT xStart, SHORT yStart, SHORT xEnd,
              SHORT yEnd);
SHORT MFPie(STREAM fp, SHORT left, SHORT top, SHORT right, SHORT bottom, SHORT xStart, SHORT yStart, SHORT xEnd,
            SHORT yEnd);
SHORT MFEllipse(STREAM fp, SHORT left, SHORT top, SHORT right, SHORT bottom);
SHORT MFRectangle(STREAM fp, SHORT left, SHORT top, SHORT right, SHORT bottom);
SHORT MFRoundRect(STREAM fp, SHORT left, SHORT top, SHORT right, SHORT bottom, SHORT width, SHORT height);
SHORT MFLineTo(STREAM fp, SHORT x, SHORT y);
SHORT MFMoveTo(STREAM fp, SHORT x, SHORT y);
// More than 32767 points are written as several records, each starting at
// the last point of the one before.
SHORT MFPolyline(STREAM fp, LONG count, const MFPOINT *points);
// More than 32767 points give 350: a polygon cannot be split.
SHORT MFPolygon(STREAM fp, LONG count, const MFPOINT *points);
SHORT MFSetPixel(STREAM fp, SHORT x, SHORT y, COLORREF color);
SHORT MFSetBkColor(STREAM fp, COLORREF color);
SHORT MFSetTextColor(STREAM fp, COLORREF color);
SHORT MFSetBkMode(STREAM fp, SHORT mode);
SHORT MFSetTextAlign(STREAM fp, WORD flags);  // the flags as given
SHORT MFSetROP2(STREAM fp, SHORT mode);
SHORT MFSetViewportOrg(STREAM fp, SHORT x, SHORT y);
SHORT MFSetWindowOrg(SHORT x, SHORT y);
SHORT MFSetWindowExt(SHORT x, SHORT y);
SHORT MFTextOut(STREAM fp, SHORT count, LPCSTR text, SHORT x, SHORT y);  // count 0: nothing
SHORT MFDrawText(STREAM fp, LPCSTR text, SHORT count, SHORT left, SHORT top, SHORT right, SHORT bottom,
                 WORD format);
SHORT MFExtTextOut(STREAM fp, SHORT x, SHORT y, WORD options, SHORT left, SHORT top, SHORT right, SHORT bottom,
                   LPCSTR text, SHORT count, const SHORT *spacing);
SHORT MFSaveDC(void);
SHORT MFRestoreDC(SHORT index);

// ---------------------------------------------------------------- objects, palettes, bitmaps

SHORT MFCreatePenIndirect(LOGPEN pen, SHORT slot);
SHORT MFCreateBrushIndirect(LOGBRUSH brush, SHORT slot);
SHORT MFCreateFontIndirect(LOGFONT font, SHORT slot);
SHORT MFSelectObject(SHORT index);
SHORT MFDeleteObject(SHORT index);
SHORT MFFreeObjectSlot(SHORT slot, SHORT spare);
// The palette of bmpState; raises the object count to 7; SelectPalette(slot).
SHORT MFCreatePalette(SHORT slot);
SHORT MFSelectPalette(SHORT slot);
SHORT MFRealizePalette(void);
SHORT MFSetStretchBltMode(void);
SHORT MFCreatePatternBrush(const WORD *lpWords40, SHORT slot);
// The brush's hatch carries the packed DIB (header, colour table, bits).
SHORT MFCreateDIBPatternBrush(LOGBRUSH brush, SHORT slot);

struct MFBITMAPDESC {
    BYTE bFlags;  // bit 0: hBitmap holds a BMP file name; else a packed DIB
    SHORT left, top, right, bottom;  // destination, inclusive
    DWORD dwRop;
    HGLOBAL hBitmap;
    WORD wBitCount;  // packed DIB only, as the next four
    WORD wStride;
    WORD wHeight;
    WORD wWidth;
    DWORD dwColors;
};
// 0, 8 (bits missing), 13, 18 (the BMP does not open), 64, 300 (a block
// shorter than its bits or a colour table of more than 256 entries) or a code
// of ReadBMPHeader.
SHORT MFStretchDIBits(const MFBITMAPDESC *desc);

#endif  // QVX_RECORDER_H
