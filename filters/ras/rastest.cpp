// The Sun raster header test: the magic number.
#include "ras.h"

short IsSunRasterFile(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    return GetMOTORDWORD(lpHeader) == RAS_MAGIC ? 1 : 0;
}
