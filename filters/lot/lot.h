// Lotus PIC filter: converts a Lotus 1-2-3 chart picture into a placeable
// Windows metafile through the second-generation writer.
//
// A PIC file is a 17-byte header and a stream of one-byte opcodes with
// big-endian operands; polygons, lines and texts become DRAWOBJECT nodes.
#ifndef QVX_LOT_H
#define QVX_LOT_H

#include "gen2.h"

constexpr DWORD LOT_BUFSIZE = 32000;
constexpr DWORD LOT_HEADERSIZE = 17;

struct LOTUSSTATE {
    FILTEROPTION *lpOption;
    BYTE *lpBuffer;   // LOT_BUFSIZE bytes
    DWORD dwCursor;   // next byte in the buffer
    DWORD dwCounted;  // bytes counted from the cursor on
    DWORD dwLeft;     // bytes left in the file
    DWORD dwSize;     // file size
    DWORD dwTaken;    // bytes taken so far: the progress count
    STREAM fpIn;
    SHORT xCurrent, yCurrent;
    SHORT nTextWidth, nTextHeight;
    BYTE bFont;  // nonzero: "helv"
    COLORREF crColor;
    DRAWOBJECT *lpHead;
    DRAWOBJECT *lpTail;
    WORD wLastProgress;  // from the library's load; carries over
};
extern LOTUSSTATE lotState;

short IsLotusPICFile(const BYTE *lpBuf);
short ParseLotusPIC(STREAM fp, DRAWOBJECT **plist);
extern "C" short QVXLOADLOTUS(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);

#endif  // QVX_LOT_H
