// ras.h - the parts of the Sun raster filter and the state they share.
//
// ras.cpp       the loader: header, BMP headers and palette
// rastest.cpp   the header test
// rasdecode.cpp the rows: raw or byte-encoded, converted into BMP rows
#ifndef QVX_RAS_H
#define QVX_RAS_H

#include "qvxsup.h"

// The 32-byte header: eight big-endian 32-bit values.
constexpr size_t RAS_HEADER_SIZE = 32;
constexpr DWORD RAS_MAGIC = 0x59A66A95;

// Types of raster data.
constexpr DWORD RT_OLD = 0;           // raw rows
constexpr DWORD RT_STANDARD = 1;      // raw rows
constexpr DWORD RT_BYTE_ENCODED = 2;  // one run-length stream over all rows
constexpr DWORD RT_FORMAT_RGB = 3;    // raw rows, 24-bit pixels red first

// A run: 0x80 n v stands for n + 1 bytes v; 0x80 0 for one 0x80.
constexpr BYTE RAS_ESCAPE = 0x80;

// The eight header values in host order.
struct RASHEADER {
    DWORD ras_magic;
    DWORD ras_width;
    DWORD ras_height;
    DWORD ras_depth;
    DWORD ras_length;
    DWORD ras_type;
    DWORD ras_maptype;
    DWORD ras_maplength;
};

// The state of one conversion; the loader resets it, all but the last
// progress value, which carries over to the next conversion.
struct RASSTATE {
    FILTEROPTION *lpOption;  // the host's record (may be null)
    RASHEADER header;
    WORD wDepth;        // 1, 4 (8 with a 16-entry map), 8 or 24
    DWORD dwInRowBytes;  // bytes of a file row, padded to 16 bits
    DWORD dwDataStart;   // offset of the first row: header and map
};
extern RASSTATE rasState;
extern WORD wRasLastProgress;

short IsSunRasterFile(STREAM fp, BYTE *lpHeader);

// Converts the rows, top row first, into the BMP rows behind the palette.
// 0 or a result code.
short ConvertRASRows(void);

#endif  // QVX_RAS_H
