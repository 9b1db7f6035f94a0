// The Targa header test. A Targa file has no signature: the test accepts a
// header whose colour-map type, image type and pixel depth are values the
// filter knows.
#include "tga.h"

short IsTGAFile(STREAM fp, BYTE *)
{
    // The test reads the header itself; a short file leaves zeros behind
    // the bytes it holds.
    BYTE header[TGA_HEADER_SIZE] = {};
    if (StmSeek(fp, 0, 0) != 0) return 0;
    if (StmRead(header, 1, sizeof header, fp) == 0) return 0;

    BYTE bMapType = header[TGA_CMAPTYPE];
    if (bMapType != 0 && bMapType != 1) return 0;
    switch (header[TGA_IMAGETYPE]) {
    case 0: case 1: case 2: case 3: case 9: case 10: case 11: break;
    default: return 0;
    }
    switch (header[TGA_DEPTH]) {
    case 1: case 8: case 15: case 16: case 24: case 32: return 1;
    default: return 0;
    }
}
