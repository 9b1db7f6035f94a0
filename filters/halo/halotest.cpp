// The Dr. Halo header test: the signature "AH" and a format byte of 0xE0 to
// 0xE3.
#include "halo.h"

short IsHaloFile(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr || lpHeader[0] != 'A' || lpHeader[1] != 'H') return 0;
    return lpHeader[2] >= 0xE0 && lpHeader[2] <= 0xE3 ? 1 : 0;
}
