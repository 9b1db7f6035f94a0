// pcdlib.h - our stand-in for the Photo CD library: the six operations the
// Photo CD filter calls, as a table, so that a test can put a scripted
// library in its place.
//
// The stand-in reads the three base images of an image pack (192 x 128,
// 384 x 256 and 768 x 512 pixels of luma and chroma) and writes the chosen
// one as a 24-bit BMP; resolution code 4 is the 768 x 512 image enlarged
// to 1536 x 1024. It reads no higher-resolution residuals.
#ifndef QVX_PCDLIB_H
#define QVX_PCDLIB_H

#include "qvxplat.h"

// Progress: the library reports the fraction nNum / nDenom and hands back
// the value given at registration; a non-zero answer fails the write.
typedef short (*PCDPROGRESSPROC)(short nNum, short nDenom, LONG lData);
// Abort: asked before each row of the write; 1 stops it.
typedef short (*PCDABORTPROC)(LONG lData);

struct PCDLIBPROCS {
    // Opens an image pack; 0 and a non-zero handle, or non-zero on failure.
    short (*lpfnOpen)(LPCSTR szFile, WORD *lphPCD);
    // Closes a handle; 0 and unknown handles are accepted.
    void (*lpfnClose)(WORD hPCD);
    // Resolution 1 (192 x 128), 2 (384 x 256), 3 (768 x 512) or 4 (1536 x 1024).
    void (*lpfnSetResolution)(WORD hPCD, WORD wResolution);
    void (*lpfnSetProgress)(WORD hPCD, PCDPROGRESSPROC lpfnProgress, LONG lData);
    void (*lpfnSetAbort)(WORD hPCD, PCDABORTPROC lpfnAbort, LONG lData);
    // Writes the image in a file format ("BMP" only); 0 when it was
    // written whole, non-zero otherwise (the output is then removed).
    short (*lpfnWrite)(WORD hPCD, WORD w1, WORD w2, LPCSTR szFormat, LPCSTR szOutFile);
};

extern const PCDLIBPROCS PcdLibStandIn;

#endif  // QVX_PCDLIB_H
