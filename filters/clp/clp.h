// clp.h - the parts of the clipboard file filter and the state they share.
//
// clp.cpp       the loader and the directory walk, the palette entries
// clptest.cpp   the header test
// clpdib.cpp    device-independent bitmaps: copied behind a file header
// clpbitmap.cpp device-dependent bitmaps: rebuilt from their planes
#ifndef QVX_CLP_H
#define QVX_CLP_H

#include "qvxsup.h"

constexpr WORD CLP_FILEID = 0xC350;
constexpr DWORD CLP_HEADER_SIZE = 4;   // identifier and entry count
constexpr DWORD CLP_ENTRY_SIZE = 89;   // format, length, offset, name[79]
constexpr DWORD CLP_NAME_SIZE = 79;

// Clipboard formats handled.
constexpr WORD CF_BITMAP = 2;
constexpr WORD CF_DIB = 8;
constexpr WORD CF_PALETTE = 9;

constexpr DWORD CLP_BITMAP_SIZE = 14;  // the GDI BITMAP record before the rows

// The state of one conversion. The two progress values carry over from one
// conversion to the next.
struct CLPSTATE {
    FILTEROPTION *lpOption;  // the host's record (may be null)
    WORD wLastFormat;        // format of the last entry handled, 0 none
    bool fDIBPresent;        // the directory holds a CF_DIB
    bool fBitmapDone;        // a bitmap has been converted
    bool fEightPlanes;
    bool fPaletteUsable;
    DWORD dwFileSize;
    BITMAP bm;
    RGBQUAD rgbDisplay[256];  // the display palette over the built-in one
    short nDisplayEntries;
};
extern CLPSTATE clpState;
extern WORD wClpLastDIBProgress;
extern WORD wClpLastBitmapProgress;

short IsCLPFile(STREAM fp, BYTE *lpHeader);

// Each converts the entry whose data start at the input's position into the
// output: 0 or a result code.
short ConvertCLPDIB(void);
short ConvertCLPBitmap(void);

// Reads exactly n bytes of the input: false when fewer arrive.
bool ReadCLPBytes(void *lpBuf, DWORD n);
// Writes exactly n bytes to the output: false when fewer go.
bool WriteCLPBytes(const void *lpBuf, DWORD n);

#endif  // QVX_CLP_H
