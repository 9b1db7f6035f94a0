// gx.h - the parts of the GX2 and GX1 filters and the state they share.
// One source builds both libraries; QVX_GX1 selects the GX1 loader.
//
// gx.cpp       the loaders: headers, BMP headers and palettes
// gxtest.cpp   the header tests
// gxdecode.cpp the run-length stream, difference rows and the BMP rows
#ifndef QVX_GX_H
#define QVX_GX_H

#include "qvxsup.h"

constexpr DWORD GX2_HEADER_SIZE = 16;  // "GX2", version, header length, bits, width, height
constexpr DWORD GX1_HEADER_SIZE = 3;   // 0xFA, mode, one byte not used
constexpr BYTE GX1_KEY = 0xFA;
constexpr BYTE GX_KIND_PLANAR = 0x80;  // bit 7 of the kind byte
constexpr BYTE GX_KIND_PICTURE = 2;    // the only picture kind converted

// Reads the input handle through a window.
struct GXREADER {
    BYTE *lpWindow;
    DWORD cbWindow, iWindow;
    bool fEnd;
};

// The state of one conversion; the loader clears it but for the two
// progress values, which carry over to the next conversion.
struct GXSTATE {
    FILTEROPTION *lpOption;  // the host's record (may be null)
    GXREADER in;
    BYTE bKind;             // kind byte: low nibble the picture kind, bit 7 planar
    BYTE bMode;             // GX1 mode
    WORD wWidth, wHeight;
    WORD wBits;             // bits per pixel, or planes of a planar picture
    WORD wColours;          // palette entries of the BMP
    DWORD dwRowBytes;       // R: bytes of a BMP row's pixels
    DWORD dwCodedBytes;     // K: bytes of a coded row
    WORD wPasses;           // planes of a planar picture, else 1
    bool fPlanesApart;      // GX1: each plane is a sequence of its own
    WORD wEndKept;          // GX2: the end of the range while decoding uses its lower half
    // The run-length stream and its current run.
    bool fStreamEnd;
    BYTE bRunCount;
    bool fRunRepeat;
    BYTE bRunValue;
};
extern GXSTATE gxState;
extern WORD wGXLastDecodeProgress;
extern WORD wGXLastWriteProgress;

short IsGX2File(STREAM fp, BYTE *lpHeader);
short IsGX1File(STREAM fp, BYTE *lpHeader);

// n bytes of the input, fewer at its end: the count.
DWORD ReadGXBytes(BYTE *lpDst, DWORD n);

// The next n bytes the run-length stream stands for; zeros past its end.
void ExpandGXBytes(BYTE *lpDst, DWORD n);

// Decodes the rows that follow the palette into the BMP rows behind it.
// 0 or a result code.
short DecodeGXImage(void);

#endif  // QVX_GX_H
