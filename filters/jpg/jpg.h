// jpg.h - the parts of the JPEG filter and the state they share.
//
// jpg.cpp       the loader
// jpgtest.cpp   the header test
// jpgdecode.cpp the drive of the JPEG library: its error and input hooks,
//               the choice of the output colours and the BMP rows
#ifndef QVX_JPG_H
#define QVX_JPG_H

#include "qvxsup.h"

// The state of one conversion; each conversion overwrites it. (The highest
// progress value reported lasts as long as the library is loaded: it lives
// beside the decoder.)
struct JPGSTATE {
    FILTEROPTION *lpOption;  // the host's record of this conversion (may be null)
    DWORD dwRowsWritten;
};
extern JPGSTATE jpgState;

// The loader behind QVXIMPORTFILTER, and the entry template's QVXISMYFILE;
// neither is exported.
short QVXLoadjpg(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);
short QVXISMYFILE(LPSTR szInFile);

// Header test: non-zero when the stream starts with a start-of-image marker.
short IsJPEGFile(STREAM fp, BYTE *lpHeader);

// Decodes the JPEG of the input stream into a BMP on the output stream;
// 0 or a result code.
short DecompressJPEG(STREAM fpIn, STREAM fpOut);

#endif  // QVX_JPG_H
