// The PCX header test: the manufacturer byte, the run-length encoding and a
// version the filter knows. The stream is not used.
#include "pcx.h"

short IsPCXFile(STREAM, BYTE *lpHeader)
{
    if (lpHeader == nullptr) return 0;
    if (lpHeader[PCX_MANUFACTURER] != 0x0A || lpHeader[PCX_ENCODING] != 1) return 0;
    switch (lpHeader[PCX_VERSION]) {
    case 0: case 2: case 3: case 4: case 5: return 1;
    default: return 0;
    }
}
