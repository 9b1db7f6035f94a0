// The header test of Ami Pro drawings: "SM", then the bytes 2 and 1.
#include "sdw.h"

short IsSDWFile(STREAM, BYTE *lpHeader)
{
    return lpHeader[0] == 'S' && lpHeader[1] == 'M' && lpHeader[2] == 2 && lpHeader[3] == 1 ? 1 : 0;
}
