// The header tests: "GX2"; or 0xFA and one of the two GX1 modes converted.
#include "gx.h"

short IsGX2File(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    return lpHeader[0] == 'G' && lpHeader[1] == 'X' && lpHeader[2] == '2' ? 1 : 0;
}

short IsGX1File(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    return lpHeader[0] == GX1_KEY && (lpHeader[1] == 14 || lpHeader[1] == 15) ? 1 : 0;
}
