// WPG vector filter: converts the drawing records of a WordPerfect
// graphics (version 1) file into a placeable Windows metafile through the
// second-generation writer.
#ifndef QVX_WPV_H
#define QVX_WPV_H

#include "gen2.h"

constexpr DWORD WPG_MAXRECORD = 32000;

struct WPGSTATE {
    FILTEROPTION *lpOption;
    // The data: the file from offset 24, then 24 zero bytes (the record
    // accounting covers the file's size from there).
    STREAM fpIn;
    DWORD dwSize;    // file size S
    DWORD dwPos;     // read position in the data
    DWORD dwBudget;  // bytes the records may still claim
    BYTE *lpWindow;  // bytes of the data from dwWinStart
    DWORD dwWinStart;
    DWORD dwWinLen;
    // attributes
    WORD wPenStyle;
    COLORREF crPen;
    SHORT nPenWidth;
    BYTE bFill;
    COLORREF crFill;
    SHORT nCharWidth, nCharHeight;
    WORD wFont;
    BYTE bHorizontal, bVertical, bTextColor;
    SHORT nTextAngle;
    COLORREF palette[256];
    DRAWOBJECT *lpHead, *lpTail;
    SHORT fExtents;
    G2RECT rcExtents;
    WORD wLastProgress;  // from the library's load; carries over
};
extern WPGSTATE wpgState;

short IsWPGDrawingFile(STREAM fp, BYTE *lpHeader);
short ReadWPGRecords(STREAM fp, DRAWOBJECT **plist);
extern "C" short QVXLOADWPV(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);

#endif  // QVX_WPV_H
