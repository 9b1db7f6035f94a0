// pictor.h - the parts of the PICTOR (PC-Paint) filter and the state they share.
//
// pictor.cpp        the loader: header, video-mode table, palette, BMP header
// pictortest.cpp    the header test
// pictordecode.cpp  the block reader, the run-length expander, the packed and
//                   the planar pixel paths
#ifndef QVX_PICTOR_H
#define QVX_PICTOR_H

#include "qvxsup.h"

// The 17-byte PICTOR header; multi-byte fields are little-endian. The
// palette data (palette size bytes) follows it, then the WORD number of
// blocks, then the blocks.
constexpr size_t PCT_HEADER_SIZE = 17;
constexpr size_t PCT_MAGIC = 0;        // 0x1234
constexpr size_t PCT_WIDTH = 2;
constexpr size_t PCT_HEIGHT = 4;
constexpr size_t PCT_XOFFSET = 6;      // not used
constexpr size_t PCT_YOFFSET = 8;      // not used
constexpr size_t PCT_PLANEINFO = 10;   // not used
constexpr size_t PCT_PALFLAG = 11;     // 0xFF
constexpr size_t PCT_VIDEOMODE = 12;   // mode letter 'A' .. 'Q'
constexpr size_t PCT_PALTYPE = 13;     // 4: VGA palette in the file
constexpr size_t PCT_PALSIZE = 15;     // bytes of palette data

constexpr WORD PCT_MAGICVALUE = 0x1234;
constexpr BYTE PCT_PALFLAGVALUE = 0xFF;
constexpr WORD PCT_PALTYPE_VGA = 4;
constexpr DWORD PCT_VGAPALETTE_SIZE = 768;  // 256 triplets R, G, B of 6-bit values

// The 5-byte block header: WORD packed size (header included), WORD
// unpacked size, BYTE run marker.
constexpr size_t PCT_BLOCKHEADER_SIZE = 5;

// The state of one conversion; each conversion overwrites it.
struct PCTSTATE {
    BYTE header[PCT_HEADER_SIZE];
    BYTE bMode;                // the video-mode letter
    WORD wColours;             // 2, 4, 16 or 256
    bool fPlanar;              // pixels stored as four bit planes
    DWORD dwInRowBytes;        // packed path: bytes of one row as the file stores it
    FILTEROPTION *lpOption;    // the host's record of this conversion (may be null)
};
extern PCTSTATE pctState;

inline WORD PctHeaderWord(size_t nOffset) { return GetINTELWORD(pctState.header + nOffset); }

// Header test: 1 when the first bytes are the PICTOR magic and the palette
// flag. lpHeader holds the first bytes of the file (at least 20); when it is
// null the test reads them from fp.
short IsPICTORFile(STREAM fp, BYTE *lpHeader);

// Expands cbSrc bytes of block data into at most cbDst bytes at lpDst: bytes
// other than the run marker are copied; the marker is followed by a count k
// and a value (k copies), or by 0, a WORD count and the value. Returns the
// bytes stored.
DWORD ExpandPictorRuns(const BYTE *lpSrc, DWORD cbSrc, BYTE bMarker, BYTE *lpDst, DWORD cbDst);

// Writes 2-bit pixels (four a byte, leftmost in bits 7-6) as 4-bit pixels:
// n input bytes become 2n bytes at lpDst.
void WidenPictor2Bit(const BYTE *lpSrc, BYTE *lpDst, DWORD n);

// The two pixel paths; each reads nBlocks blocks from the input's position
// and writes the BMP rows at the output's position. 0 or a result code.
short DecodePictorBlocks(WORD nBlocks);
short DecodePictorPlanar(WORD nBlocks);

#endif  // QVX_PICTOR_H
