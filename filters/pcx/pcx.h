// pcx.h - the parts of the PCX filter and the state they share.
//
// pcx.cpp       the loader: header, output kind, BMP header and palette
// pcxtest.cpp   the header test
// pcxdecode.cpp the run-length decoder, the row converters and the blocks
//               of rows written backwards through the output
#ifndef QVX_PCX_H
#define QVX_PCX_H

#include "qvxsup.h"

// The 128-byte PCX header; words are little-endian.
constexpr size_t PCX_HEADER_SIZE = 128;
constexpr size_t PCX_MANUFACTURER = 0;   // 0x0A
constexpr size_t PCX_VERSION = 1;        // 0, 2, 3, 4, 5
constexpr size_t PCX_ENCODING = 2;       // 1: run-length
constexpr size_t PCX_BITSPERPIXEL = 3;   // bits of one pixel in one plane
constexpr size_t PCX_XMIN = 4;
constexpr size_t PCX_YMIN = 6;
constexpr size_t PCX_XMAX = 8;
constexpr size_t PCX_YMAX = 10;
constexpr size_t PCX_PALETTE = 16;       // 16 colours of red, green, blue
constexpr size_t PCX_PALETTE_SIZE = 48;
constexpr size_t PCX_PLANES = 65;
constexpr size_t PCX_BYTESPERLINE = 66;  // bytes of one plane of one scan line

constexpr BYTE PCX_VERSION_NOPALETTE = 3;  // the header holds no palette

// The trailing 256-colour palette: a marker byte and 256 red, green, blue
// triples, the last 769 bytes of the file.
constexpr BYTE PCX_TRAILER_MARKER = 12;
constexpr long PCX_TRAILER_SIZE = 769;

// What the planes and bits of a file become.
enum PCXKIND {
    PCX_MONO,      // 1 plane, 1 bit: 1-bit BMP
    PCX_CGA,       // 1 plane, 2 bits: 4-bit BMP through ExpandPCX2BitRow
    PCX_PACKED16,  // 1 plane, 4 bits: 4-bit BMP
    PCX_PLANAR,    // 2 to 4 planes of 1 bit: 4-bit BMP through MergePCXPlanes
    PCX_256,       // 1 plane, 8 bits: 8-bit BMP
    PCX_RGB,       // 3 planes of 8 bits: 24-bit BMP
    PCX_RGBI,      // 4 planes of 8 bits, the fourth weighting the other three: 24-bit BMP
};

// The state of one conversion; each conversion overwrites it.
struct PCXSTATE {
    BYTE header[PCX_HEADER_SIZE];
    FILTEROPTION *lpOption;  // the host's record of this conversion (may be null)
    PCXKIND nKind;
    DWORD dwWidth, dwHeight;
    WORD wPlanes;
    WORD wBytesPerLine;      // the header's bytes of one plane line in the file
    DWORD wPCXPlaneBytes;    // the slot of one plane in the scan-line buffer: the
                             // bytes of pixels in a plane line; the file's bytes
                             // behind them are dropped
    bool fTrailerPalette;    // 8 bits: the 256 colours were found at the end of the file
};
extern PCXSTATE pcxState;

inline BYTE PcxHeaderByte(size_t nOffset) { return pcxState.header[nOffset]; }
inline WORD PcxHeaderWord(size_t nOffset) { return GetINTELWORD(pcxState.header + nOffset); }

// 256 red, green, blue triples as palette entries.
void PCXPaletteFromTriples(RGBQUAD *lpPalette, const BYTE *lpRGB);

// Header test: 1 when the first bytes of a file are a PCX header.
short IsPCXFile(STREAM fp, BYTE *lpHeader);

// Takes the input buffer and fills it from the input's place (the first
// byte of the image data): 64 without a buffer, 8 when nothing is read.
short StartPCXInput(void);
// Frees the buffers of a conversion, on every path.
void FreePCXBuffers(void);

// Decoders. The BMP headers and palette are written and the input stands
// at the first byte of the image data. Each returns 0 or a result code.
short DecodePCXIndexed(void);    // 1-, 4- and 8-bit output
short DecodePCXTrueColor(void);  // 24-bit output

#endif  // QVX_PCX_H
