// Photo CD filter: converts a Kodak Photo CD image pack into a BMP file
// through the Photo CD library. The filter decodes nothing itself: it opens
// the image through the library, chooses the resolution from the option,
// hands it a progress and an abort callback, lets it write the BMP under
// the output name, and closes it.
//
// The callbacks pass progress from 50 percent on to the host's Disp (the
// library's second half, its write), as raw percentages. A non-zero answer
// of Disp is kept as the result; from then on the progress callback answers
// non-zero, so that the library stops its write. Outside a conversion the
// callbacks answer 0 and call nothing.
#include <cstdint>

#include "pcd.h"

namespace {

const PCDLIBPROCS *lpPcdLib = &PcdLibStandIn;

WORD hPCD;               // image handle of the conversion (0 before the open)
WORD lclhPCD;            // handle of QVXISMYFILE
short err;               // the conversion's result
short PrevPercent;       // last value passed to Disp (-1 at the start)
short CurrentPercent;    // last value the progress callback computed
FILTEROPTION *lcllpOption;
bool fConverting;        // between the start and the end of QVXLoadpcd

// The host's progress callback of the conversion, or null.
QVXDISPPROC Disp() { return fConverting && lcllpOption != nullptr ? lcllpOption->Disp : nullptr; }

}  // namespace

void PCDUseLibrary(const PCDLIBPROCS *lpProcs) { lpPcdLib = lpProcs != nullptr ? lpProcs : &PcdLibStandIn; }

WORD PCDResolutionCode(DWORD dwOption)
{
    short r = static_cast<short>(static_cast<SHORT>(static_cast<WORD>(dwOption)) % 4);
    switch (r) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    default: return 3;
    }
}

extern "C" QVXEXPORT short QVXPCDPROGRESS(short nNum, short nDenom, LONG lData)
{
    if (!fConverting) return 0;
    if (nDenom <= 0) return err != 0;
    int64_t q = static_cast<int64_t>(nNum) * lData / nDenom;
    CurrentPercent = static_cast<short>(static_cast<int32_t>(q));
    QVXDISPPROC lpfnDisp = Disp();
    if (CurrentPercent >= 50 && lpfnDisp != nullptr && CurrentPercent != PrevPercent) {
        short answer = lpfnDisp(CurrentPercent);
        if (err == 0 && answer != 0) err = answer;
        PrevPercent = CurrentPercent;
    }
    return err != 0;
}

extern "C" QVXEXPORT short QVXPCDABORT(LONG)
{
    QVXDISPPROC lpfnDisp = Disp();
    if (lpfnDisp == nullptr || CurrentPercent == PrevPercent) return 0;
    short answer = lpfnDisp(CurrentPercent);
    // The first answer that asked to stop stays the result.
    if (err == 0) err = answer;
    if (answer != 0) return 1;
    PrevPercent = CurrentPercent;
    return 0;
}

short QVXLoadpcd(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    // No option record reads as option 0 without progress.
    WORD wResolution = PCDResolutionCode(lpOption != nullptr ? lpOption->dwOption : 0);
    hPCD = 0;
    err = 0;
    PrevPercent = -1;
    CurrentPercent = 0;
    lcllpOption = lpOption;
    fConverting = true;

    // A memory-file descriptor starts with 0: an empty name.
    if (szInFile == nullptr || szInFile[0] == 0) {
        err = 3;
    } else if (szOutFile == nullptr || szOutFile[0] == 0) {
        err = 4;
    } else if (lpPcdLib->lpfnOpen(szInFile, &hPCD) != 0) {
        err = 1;
    } else {
        lpPcdLib->lpfnSetResolution(hPCD, wResolution);
        lpPcdLib->lpfnSetProgress(hPCD, QVXPCDPROGRESS, 100);
        lpPcdLib->lpfnSetAbort(hPCD, QVXPCDABORT, 100);
        if (lpPcdLib->lpfnWrite(hPCD, 0, 0, "BMP", szOutFile) != 0 && err == 0) err = 1;
    }
    lpPcdLib->lpfnClose(hPCD);
    hPCD = 0;
    fConverting = false;
    lcllpOption = nullptr;
    return err;
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile)
{
    lclhPCD = 0;
    if (lpPcdLib->lpfnOpen(szInFile, &lclhPCD) != 0) return 0;
    lpPcdLib->lpfnClose(lclhPCD);
    lclhPCD = 0;
    return 1;
}

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLoadpcd(szInFile, szOutFile, lpOption);
}
