// tga.h - the parts of the Targa filter and the state they share.
//
// tga.cpp       the loader: header, image-type table, BMP header and palette
// tgatest.cpp   the header test
// tgadecode.cpp the row converters and the run-length decoders
#ifndef QVX_TGA_H
#define QVX_TGA_H

#include "qvxsup.h"

// The 18-byte Targa file header; multi-byte fields are little-endian.
constexpr size_t TGA_HEADER_SIZE = 18;
constexpr size_t TGA_IDLENGTH = 0;       // bytes of image ID behind the header
constexpr size_t TGA_CMAPTYPE = 1;       // 0 none, 1 present
constexpr size_t TGA_IMAGETYPE = 2;      // 1, 2, 3 and their run-length forms 9, 10, 11
constexpr size_t TGA_CMAPFIRST = 3;      // pixel value of the first colour-map entry
constexpr size_t TGA_CMAPLENGTH = 5;     // entries in the colour map
constexpr size_t TGA_CMAPENTRYSIZE = 7;  // bits per colour-map entry
constexpr size_t TGA_WIDTH = 12;
constexpr size_t TGA_HEIGHT = 14;
constexpr size_t TGA_DEPTH = 16;         // bits per pixel
constexpr size_t TGA_DESCRIPTOR = 17;

constexpr BYTE TGA_RIGHTTOLEFT = 0x10;   // descriptor: pixels of a row stored right to left
constexpr BYTE TGA_TOPDOWN = 0x20;       // descriptor: rows stored top to bottom

constexpr WORD TGA_IMAGETYPES = 34;      // entries of the image-type table

// The state of one conversion; each conversion overwrites it.
struct TGASTATE {
    BYTE header[TGA_HEADER_SIZE];
    WORD wTGAMapLength;          // colour-map entries that become the BMP palette
    bool fTopDown;
    bool fRightToLeft;
    DWORD dwDataOffset;          // where the pixel data starts in the input
    FILTEROPTION *lpOption;      // the host's record of this conversion (may be null)
};
extern TGASTATE tgaState;

inline BYTE TgaHeaderByte(size_t nOffset) { return tgaState.header[nOffset]; }
inline WORD TgaHeaderWord(size_t nOffset) { return GetINTELWORD(tgaState.header + nOffset); }

// Header test: 1 when the stream holds a Targa header this filter accepts.
short IsTGAFile(STREAM fp, BYTE *lpHeader);

// Row converters of the uncompressed types, one per pixel layout, and the
// run-length decoders. Each converts the rows from the image data offset into
// bmpState.fpOut, which stands at the place of the first row; each returns 0
// or a result code.
short ConvertTGARows1(void);          // grey, 1 bit a pixel
short ConvertTGARows8(void);          // colour-mapped or grey, 8 bits
short ConvertTGARowsGreyAlpha(void);  // grey with alpha, 16 bits
short ConvertTGARows16(void);         // true colour 5-5-5, 15 or 16 bits
short ConvertTGARows24(void);
short ConvertTGARows32(void);
short DecodeTGARuns8(short nDepth);   // types 9 and 11
short DecodeTGARuns24(short nDepth);  // type 10

#endif  // QVX_TGA_H
