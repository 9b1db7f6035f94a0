// The JPEG header test: a JPEG file starts with the start-of-image marker.
#include "jpg.h"

short IsJPEGFile(STREAM fp, BYTE *)
{
    BYTE soi[2];
    if (StmSeek(fp, 0, 0) != 0 || StmRead(soi, 1, 2, fp) != 2) return 0;
    return soi[0] == 0xFF && soi[1] == 0xD8;
}
