// The StoryBoard header test: the file kind and a width whose low byte is
// 0x80 or 0x40.
#include "stor.h"

short IsStoryBoardFile(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    const BYTE *h = lpHeader;
    bool kind = h[1] == 0x84 || h[1] == 0x85 || h[1] == 0x86;
    return h[0] == 0 && kind && h[2] == 0xC1 && h[4] == 0 && (h[5] == 0x80 || h[5] == 0x40) ? 1 : 0;
}
