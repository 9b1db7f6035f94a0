// halo.h - the parts of the Dr. Halo filter and the state they share.
//
// halo.cpp       the two-phase import through a temporary planar file, and
//                the first phase QVXHALO2BMP: header, card and mode, planar
//                file layout
// halotest.cpp   the header test
// halodecode.cpp the run-length items in their 512-byte blocks and the byte
//                writer of the planar file
// haloplanar.cpp the second phase: planar file to BMP
#ifndef QVX_HALO_H
#define QVX_HALO_H

#include "qvxsup.h"

// The picture: a 12-byte header at offset 0, then the data in 512-byte
// blocks; the first block holds the header and 500 data bytes.
constexpr size_t HALO_HEADER_SIZE = 12;
constexpr size_t HALO_CARD = 7;   // BYTE: the graphics card
constexpr size_t HALO_MODE = 10;  // WORD, little-endian: the card's graphics mode
constexpr WORD HALO_BLOCK_SIZE = 512;
constexpr WORD HALO_FIRST_BLOCK_DATA = HALO_BLOCK_SIZE - HALO_HEADER_SIZE;
constexpr WORD HALO_PLANES = 4;

// The intermediate planar file: a 16-byte PLANARHEADER (little-endian), then
// the planes, each height x bytes-per-plane-line bytes.
constexpr size_t PLANARHEADER_SIZE = 16;
constexpr size_t PLANAR_WIDTH = 4;      // WORD
constexpr size_t PLANAR_HEIGHT = 6;     // WORD
constexpr size_t PLANAR_LINEBYTES = 8;  // WORD: ((width + 15) / 16) x 2
constexpr size_t PLANAR_PLANES = 10;    // BYTE: 4, or 1
constexpr size_t PLANAR_BITS = 11;      // BYTE: bits per pixel, 1

// The planar file holds the picture's planes 0, 1, 2, 3 as its planes 2, 1,
// 0, 3; the second phase puts file planes 0, 1, 2 in quarters 2, 1, 0 of the
// row it packs, so picture plane j ends in quarter j. The packed pixel is
// then 8 x plane 3 + 4 x plane 0 + 2 x plane 1 + plane 2: the card's
// intensity, blue, green, red bits in the order of the default palette.
constexpr WORD HaloFilePlane[HALO_PLANES] = {2, 1, 0, 3};

// The state of the first phase; QVXHALO2BMP resets it.
struct HALOSTATE {
    FILTEROPTION *lpOption;  // the host's record of this conversion (may be null)
    WORD wWidth, wHeight;
    WORD wRowBytes;          // picture bytes a row: width / 8
    WORD wLineBytes;         // bytes per plane line of the planar file
    DWORD dwPlaneSize;       // bytes of one plane of the planar file
    WORD wColumn, wRow, wPlane;  // where the next picture byte goes
    WORD wBlockLeft;         // bytes left in the current input block
    WORD wItemLeft;          // output bytes of the current item after the one being written
    bool fItemDropped;       // a plane end dropped the rest of the current item
    bool fPlanesDone;        // all four planes are written
};
extern HALOSTATE haloState;

// Last progress values offered to Disp, one per place that reports; kept
// from one conversion to the next.
extern WORD wHaloLastProgress;
extern WORD wPlanarLastProgress1;
extern WORD wPlanarLastProgress4;

// Header test: "AH" and a third byte of 0xE0 to 0xE3.
short IsHaloFile(STREAM fp, BYTE *lpHeader);

// Decodes the items from the input's current position (just behind the
// header) into the planar file. Returns 0, 13, 21, 35 or the answer of Disp.
short DecodeHaloPlanes(void);
short PutHaloByte(BYTE b);
short SkipHaloBlock(void);

// The second phase: the planar file to a BMP file.
short ConvertPlanarFileToDIB(LPSTR szPlanarFile, LPSTR szOutFile, FILTEROPTION *lpOption);

#endif  // QVX_HALO_H
