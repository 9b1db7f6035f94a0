// The clipboard file header test: the file identifier and fewer than 256
// entries.
#include "clp.h"

short IsCLPFile(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    return lpHeader[0] == 0x50 && lpHeader[1] == 0xC3 && lpHeader[3] == 0 ? 1 : 0;
}
