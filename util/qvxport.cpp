/*
 * Defines the block copy and an empty trace function.
 */
#include "qvxport.h"

#include <cstring>

char *_hmemcpy(void *d, const void *s, DWORD n)
{
    // memcpy must not be given null pointers, even for zero bytes.
    if (n != 0) std::memcpy(d, s, n);
    return static_cast<char *>(d) + n;
}

void DebugOut(LPCSTR, ...) {}
