// The Microsoft Paint header test: the key of version 1 or 2.
#include <cstring>

#include "msp.h"

short IsMSPFile(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    return std::memcmp(lpHeader, MSP_KEY_V2, MSP_KEY_SIZE) == 0 || std::memcmp(lpHeader, MSP_KEY_V1, MSP_KEY_SIZE) == 0
               ? 1
               : 0;
}
