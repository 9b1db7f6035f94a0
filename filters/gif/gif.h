// gif.h - the parts of the GIF filter and the state they share.
//
// gif.cpp       the loader: header, screen descriptor, colour tables, the
//               block loop
// giftest.cpp   the header test
// gifdecode.cpp the image: descriptor, BMP header, LZW decoder, rows
#ifndef QVX_GIF_H
#define QVX_GIF_H

#include "qvxsup.h"

constexpr size_t GIF_SCREEN_SIZE = 7;      // width, height, packed byte, background, aspect
constexpr size_t GIF_DESCRIPTOR_SIZE = 9;  // left, top, width, height, packed byte
constexpr BYTE GIF_TABLE = 0x80;           // packed byte: a colour table follows
constexpr BYTE GIF_INTERLACED = 0x40;      // image descriptor: rows in four passes
constexpr BYTE GIF_TABLESIZE = 0x07;       // packed byte: table of 2^(n+1) entries

// The state of one conversion; the loader sets it up.
struct GIFSTATE {
    FILTEROPTION *lpOption;  // the host's record (may be null)
    WORD wGlobalColors;      // entries of the global table; 0 without one
    WORD wLastProgress;      // the last value passed to Disp
};
extern GIFSTATE gifState;

extern "C" short QVXLOADGIF(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);

// Header test: non-zero when the buffer starts with "GIF8".
short IsGIFFile(STREAM fp, BYTE *lpHeader);

// Reads count colour-table entries into the palette and clears the rest;
// 0 or 8.
short ReadGIFColorTable(WORD count);

// The first image, from its descriptor on; 0 or a result code.
short DecodeGIFImage(void);

#endif  // QVX_GIF_H
