// mac.h - the parts of the MacPaint filter and the state they share.
//
// mac.cpp       the loader: where the picture starts, the BMP header
// mactest.cpp   the header test and the probe of the packed lines
// macdecode.cpp the PackBits items and the byte writer
#ifndef QVX_MAC_H
#define QVX_MAC_H

#include "qvxsup.h"

// A MacPaint picture is always 576 x 720 pixels, 72 bytes a line, stored
// top-down, set bits black.
constexpr WORD MAC_WIDTH = 576;
constexpr WORD MAC_LINES = 720;
constexpr WORD MAC_LINEBYTES = 72;

// An optional 128-byte MacBinary header, then the 512-byte MacPaint header
// (a big-endian version number in its first four bytes), then the lines.
constexpr DWORD MAC_MACBINARY_SIZE = 128;
constexpr DWORD MAC_HEADER_SIZE = 512;
constexpr size_t MAC_MB_NAMELENGTH = 1;  // MacBinary: length of the file name, 1 to 63
constexpr size_t MAC_MB_TYPE = 65;       // MacBinary: file type, "PNTG" for MacPaint
constexpr size_t MAC_MB_CREATOR = 69;    // MacBinary: creator, "MPNT" for MacPaint

// The BMP: 1 bit, black and white, 72 bytes a row without padding.
constexpr DWORD MAC_BMP_OFFBITS = 62;
constexpr DWORD MAC_BMP_IMAGESIZE = static_cast<DWORD>(MAC_LINEBYTES) * MAC_LINES;
constexpr DWORD MAC_BMP_FILESIZE = MAC_BMP_OFFBITS + MAC_BMP_IMAGESIZE;

// The state of one conversion; the loader resets it.
struct MACSTATE {
    FILTEROPTION *lpOption;  // the host's record of this conversion (may be null)
    WORD wColumn;            // bytes gathered of the current line
    WORD wLines;             // lines completed
    bool fPictureDone;       // all 720 lines are written
};
extern MACSTATE macState;

// The last progress value offered to Disp; kept from one conversion to the
// next.
extern WORD wMacLastProgress;

// 1 when the first 128 bytes hold a MacBinary header of a MacPaint document:
// a name length of 1 to 63 and the type "PNTG" or the creator "MPNT". A bare
// MacPaint file starts with a version number of 0 to 3, whose second byte is
// 0, so the two never meet.
bool IsMacBinaryHeader(const BYTE *lpHeader, size_t cbHeader);

// Header test: 1 for a MacBinary header with the MacPaint type or creator,
// otherwise the answer of the probe.
short IsMacPaintFile(STREAM fp, BYTE *lpHeader);
// 1 when the data behind the headers read as MacPaint lines.
short ProbeMacPaintLines(STREAM fp);

// Adds one BMP byte to the current line of the top-down picture; a complete
// line is written at its place. Returns 0, 13 (write), 7 (the output cannot
// go back to the next line) or the non-zero answer of Disp; sets
// fPictureDone after line 720.
short PutMacByte(BYTE b);
// Decodes the items from the input's current position into the output.
short DecodeMacPaintLines(void);

#endif  // QVX_MAC_H
