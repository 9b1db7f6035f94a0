// Dr. Halo filter: converts a Dr. Halo screen picture of a 16-colour mode
// into a 4-bit BMP file, in two phases joined by a temporary planar file.
//
// QVXHALO2BMP (exported, so that a host can ask for the planar file alone)
// decodes the picture into the planar file; ConvertPlanarFileToDIB
// (haloplanar.cpp) merges its planes into the BMP. QVXIMPORTFILTER runs both
// on a temporary file, splitting the progress range between them, and
// removes the file whatever the outcome.
#include <cstring>

#include "halo.h"

HALOSTATE haloState;

namespace {

struct HALOMODE {
    BYTE bCard;
    WORD wMode;
    WORD wWidth, wHeight;
};

constexpr HALOMODE HaloModes[] = {
    {21, 2, 320, 200}, {21, 3, 640, 200}, {21, 4, 640, 350}, {21, 10, 640, 350},
    {71, 4, 320, 200}, {71, 5, 640, 200}, {71, 6, 640, 350}, {71, 7, 640, 480},
};

const HALOMODE *FindHaloMode(BYTE bCard, WORD wMode)
{
    for (const HALOMODE &m : HaloModes)
        if (m.bCard == bCard && m.wMode == wMode) return &m;
    return nullptr;
}

// The first phase between the opened files.
short ConvertHaloFile()
{
    BMPSTATE &bs = bmpState;
    HALOSTATE &hs = haloState;
    BYTE first[32] = {};
    size_t got = StmRead(first, 1, sizeof first, bs.fpIn);
    if (got == 0) return 16;
    if (got < 20 || !IsHaloFile(bs.fpIn, first)) return 35;
    BYTE header[HALO_HEADER_SIZE];
    if (StmSeek(bs.fpIn, 0, 0) != 0) return 21;
    if (StmRead(header, sizeof header, 1, bs.fpIn) != 1) return 35;
    if (header[0] != 'A' || header[1] != 'H') return 35;

    const HALOMODE *lpMode = FindHaloMode(header[HALO_CARD], GetINTELWORD(header + HALO_MODE));
    if (lpMode == nullptr) return 350;
    hs.wWidth = lpMode->wWidth;
    hs.wHeight = lpMode->wHeight;
    hs.wRowBytes = static_cast<WORD>(hs.wWidth / 8);
    hs.wLineBytes = static_cast<WORD>((hs.wWidth + 15) / 16 * 2);
    hs.dwPlaneSize = static_cast<DWORD>(hs.wHeight) * hs.wLineBytes;

    BYTE planar[PLANARHEADER_SIZE] = {};
    SetINTELWORD(planar + PLANAR_WIDTH, hs.wWidth);
    SetINTELWORD(planar + PLANAR_HEIGHT, hs.wHeight);
    SetINTELWORD(planar + PLANAR_LINEBYTES, hs.wLineBytes);
    planar[PLANAR_PLANES] = HALO_PLANES;
    planar[PLANAR_BITS] = 1;
    if (StmWrite(planar, sizeof planar, 1, bs.fpOut) != 1) return 13;

    // The phase's working buffer: four plane lines, at least a block, set to
    // 0xFF. Only its allocation bears on the outcome (64 without memory).
    DWORD cbBuffer = static_cast<DWORD>(hs.wLineBytes) * HALO_PLANES;
    SupBlock buffer(cbBuffer > HALO_BLOCK_SIZE ? cbBuffer : HALO_BLOCK_SIZE);
    if (buffer.get() == nullptr) return 64;
    std::memset(buffer.get(), 0xFF, cbBuffer > HALO_BLOCK_SIZE ? cbBuffer : HALO_BLOCK_SIZE);

    if (StmSeek(bs.fpOut, static_cast<long>(hs.dwPlaneSize * HALO_PLANES), 1) != 0) return 21;
    if (StmSeek(bs.fpOut, static_cast<long>(PLANARHEADER_SIZE + HaloFilePlane[0] * hs.dwPlaneSize), 0) != 0)
        return 21;
    hs.wBlockLeft = HALO_FIRST_BLOCK_DATA;
    return DecodeHaloPlanes();
}

}  // namespace

extern "C" QVXEXPORT short QVXHALO2BMP(LPSTR szInFile, LPSTR szPlanarFile, FILTEROPTION *lpOption)
{
    std::memset(&haloState, 0, sizeof haloState);
    haloState.lpOption = lpOption;
    return ConvertInOutFiles(szInFile, szPlanarFile, lpOption, ConvertHaloFile);
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsHaloFile); }

// Both phases on a temporary file with a name no one can guess in advance;
// the file is removed on every path, a stop through Disp included.
extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    char szTempFile[QVX_PATHMAX];
    if (GetTempFileName(0, "QVX", 0, szTempFile) == 0) return 14;

    bool fDisp = lpOption != nullptr && lpOption->Disp != nullptr;
    WORD wEnd = 0;
    if (fDisp) {
        // The first phase reports over the first half of the range.
        wEnd = lpOption->end;
        lpOption->end = static_cast<WORD>(lpOption->start + static_cast<WORD>(wEnd - lpOption->start) / 2);
    }
    short rc = QVXHALO2BMP(szInFile, szTempFile, lpOption);
    if (rc == 0) {
        if (fDisp) {
            lpOption->start = lpOption->end;
            lpOption->end = wEnd;
        }
        rc = ConvertPlanarFileToDIB(szTempFile, szOutFile, lpOption);
    }
    RemoveFile(szTempFile);
    return rc;
}
