// msp.h - the parts of the Microsoft Paint filter and the state they share.
//
// msp.cpp       the loader: header, BMP header and palette, working buffers
// msptest.cpp   the header test
// mspdecode.cpp the decoders of the two versions
#ifndef QVX_MSP_H
#define QVX_MSP_H

#include "qvxsup.h"

// The 32-byte MSP header; words are little-endian. The aspect ratios,
// printer sizes and checksum behind the size are not used.
constexpr size_t MSP_HEADER_SIZE = 32;
constexpr size_t MSP_KEY = 0;     // "DanM" (version 1) or "LinS" (version 2)
constexpr size_t MSP_WIDTH = 4;
constexpr size_t MSP_HEIGHT = 6;
constexpr size_t MSP_KEY_SIZE = 4;

inline constexpr char MSP_KEY_V1[] = "DanM";  // raw rows
inline constexpr char MSP_KEY_V2[] = "LinS";  // line-length map and run-length lines

// A BMP image smaller than this is assembled in memory and written at the
// end; larger ones go to the output a row at a time, from its end backwards.
constexpr DWORD MSP_MEMORYMODELIMIT = 65536;

constexpr DWORD MSP_BMPOFFBITS = 62;  // 54 header bytes and two palette entries

// The state of one conversion; the loader resets it.
struct MSPSTATE {
    FILTEROPTION *lpOption;  // the host's record (may be null)
    BYTE header[MSP_HEADER_SIZE];
    WORD wWidth;
    WORD wHeight;
    BYTE *lpRow;    // row buffer, stride + 1 bytes
    BYTE *lpImage;  // memory mode: the whole BMP image, bottom row first
    bool fMemoryMode;
};
extern MSPSTATE mspState;

// Header test: 1 when the buffer starts with "LinS" or "DanM".
short IsMSPFile(STREAM fp, BYTE *lpHeader);

// Decode the rows behind the header (version 1) or the line-length map
// (version 2) into the output, which stands behind the palette. Return 0 or
// a result code.
short DecodeMSPv1(void);
short DecodeMSPv2(void);

// Writes the black and white palette: 0 or 9.
short WriteMSPPalette(void);

#endif  // QVX_MSP_H
