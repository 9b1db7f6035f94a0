// The PICTOR header test: the magic word 0x1234 and the palette flag 0xFF.
#include "pictor.h"

short IsPICTORFile(STREAM fp, BYTE *lpHeader)
{
    BYTE header[PCT_HEADER_SIZE] = {};
    if (lpHeader == nullptr) {
        if (fp == nullptr || StmSeek(fp, 0, 0) != 0) return 0;
        if (StmRead(header, 1, sizeof header, fp) != sizeof header) return 0;
        lpHeader = header;
    }
    return lpHeader[0] == 0x34 && lpHeader[1] == 0x12 && lpHeader[PCT_PALFLAG] == PCT_PALFLAGVALUE ? 1 : 0;
}
