// JPEG filter: converts a JPEG file into a BMP file through the system's
// JPEG library (baseline and extended sequential Huffman coding).
//
// Input and output are virtual files, so memory files work for both. The
// library exports only QVXIMPORTFILTER and WEP; the entry template's
// QVXISMYFILE with the header test stays inside it.
#include <cstring>

#include "jpg.h"

JPGSTATE jpgState;

namespace {

short ConvertJPEGFile()
{
    FILTEROPTION *lpOption = jpgState.lpOption;
    if (lpOption != nullptr && lpOption->Disp != nullptr) lpOption->Disp(static_cast<short>(lpOption->start));
    return DecompressJPEG(bmpState.fpIn, bmpState.fpOut);
}

}  // namespace

short QVXLoadjpg(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    jpgState.lpOption = lpOption;
    jpgState.dwRowsWritten = 0;
    // A close that fails (the rest of the output could not be written) is a
    // failed write.
    return ConvertInOutFiles(szInFile, szOutFile, lpOption, ConvertJPEGFile);
}

// Not exported: the host finds JPEG files by their extension.
short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsJPEGFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLoadjpg(szInFile, szOutFile, lpOption);
}
