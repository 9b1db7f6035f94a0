// The GEM IMG header test: version 1, a header of 8 or 9 words, at most 8
// planes. The stream is not needed: the first bytes decide.
#include "img.h"

short IsIMGFile(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    const BYTE *h = lpHeader;
    return h[0] == 0 && h[1] == 1 && h[2] == 0 && (h[3] == 8 || h[3] == 9) && h[4] == 0 && h[5] <= 8 ? 1 : 0;
}
