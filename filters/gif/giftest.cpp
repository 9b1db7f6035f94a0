// The GIF header test: the signature's first four bytes.
#include <cstring>

#include "gif.h"

short IsGIFFile(STREAM, BYTE *lpHeader) { return lpHeader != nullptr && std::memcmp(lpHeader, "GIF8", 4) == 0; }
