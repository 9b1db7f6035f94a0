// pcd.h - the Photo CD filter: it drives the Photo CD library, which opens
// the image, decodes it and writes the BMP, and passes its progress on to
// the host.
#ifndef QVX_PCD_H
#define QVX_PCD_H

#include "pcdlib.h"
#include "qvxsup.h"

// The loader behind QVXIMPORTFILTER (not exported).
short QVXLoadpcd(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);

extern "C" short QVXPCDPROGRESS(short nNum, short nDenom, LONG lData);
extern "C" short QVXPCDABORT(LONG lData);
extern "C" short QVXISMYFILE(LPSTR szInFile);

// The library the filter calls: the stand-in, or (for tests) another table
// of the six operations; null puts the stand-in back.
void PCDUseLibrary(const PCDLIBPROCS *lpProcs);

// The resolution code for an option: r = low word mod 4 (signed): 1, 2,
// 4 for r 1, 2, 3; 3 for 0 and negative r.
WORD PCDResolutionCode(DWORD dwOption);

#endif  // QVX_PCD_H
