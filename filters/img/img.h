// img.h - the parts of the GEM IMG filter and the state they share.
//
// img.cpp       the loader: header, BMP header and palette, working buffers
// imgtest.cpp   the header test
// imgdecode.cpp the item decoders and the scan-line assembly
#ifndef QVX_IMG_H
#define QVX_IMG_H

#include "qvxsup.h"

// The GEM IMG header: eight big-endian words at offset 0.
constexpr size_t IMG_HEADER_SIZE = 16;
constexpr size_t IMG_VERSION = 0;        // 1
constexpr size_t IMG_HEADERLENGTH = 2;   // in words: 8, or more with words to skip
constexpr size_t IMG_PLANES = 4;
constexpr size_t IMG_PATTERNLENGTH = 6;  // bytes of the pattern of a pattern run
constexpr size_t IMG_PIXELWIDTH = 8;     // microns; not used
constexpr size_t IMG_PIXELHEIGHT = 10;   // microns; not used
constexpr size_t IMG_LINEWIDTH = 12;     // pixels
constexpr size_t IMG_LINES = 14;

constexpr WORD IMG_MINHEADERWORDS = 8;

// A BMP image smaller than this is assembled in memory and written at the
// end; larger ones go to the output a line at a time.
constexpr DWORD IMG_MEMORYMODELIMIT = 32000;

// The state of one conversion; the loader resets it.
struct IMGSTATE {
    FILTEROPTION *lpOption;  // the host's record (may be null)
    WORD wHeaderLength;      // header words
    WORD wPlanes;            // 1 or 4
    WORD wPatternLength;
    WORD wLineWidth;
    WORD wLines;
    DWORD cbPlaneRow;        // bytes of one plane row: (width + 7) / 8
    BYTE *lpPlaneRow;        // the plane row being decoded (stride + 1 bytes)
    BYTE *lpLineBuf;         // the line being gathered in file mode (stride + 1 bytes)
    BYTE *lpPattern;         // the pattern of a pattern run (cbPattern bytes)
    DWORD cbPattern;
    BYTE *lpImage;           // memory mode: the whole BMP image, top line first
    bool fMemoryMode;
    DWORD dwPos;             // bytes decoded into the plane row
    WORD wPlane;             // plane rows of the current line complete
    DWORD dwLine;            // lines complete
    WORD wRepeat;            // pending vertical replication count (0: none)
};
extern IMGSTATE imgState;

// Header test on the first bytes of the file: 1 for a GEM IMG header.
short IsIMGFile(STREAM fp, BYTE *lpHeader);

// Decodes the compressed data from the input's position into the output,
// which stands behind the palette. Returns 0 or a result code.
short DecodeIMGScanLines(void);

// The item decoders, adding bytes to the plane row at its position.
short ExpandIMGPattern(WORD wCount);  // pattern run: the pattern wCount times
short ExpandIMGSolidRun(BYTE b);      // solid run of b & 0x7F bytes
short CopyIMGBitString(void);         // bit string: a count, then the bytes

#endif  // QVX_IMG_H
