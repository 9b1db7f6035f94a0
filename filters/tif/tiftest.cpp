// The TIFF header test: the byte-order mark. The stream is not used.
#include "tif.h"

short IsTIFFFile(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    return (lpHeader[0] == 'I' && lpHeader[1] == 'I') || (lpHeader[0] == 'M' && lpHeader[1] == 'M') ? 1 : 0;
}
