// The OPTIMEM memory manager, and the working-block allocator of the support
// library that chooses between it and global memory by build.
#include <cstring>

#include "qvxsup.h"

// Blocks are plain heap blocks of the platform; start and end keep no state.
void OptiMemStart(void) {}
void OptiMemEnd(void) {}

void *OptiMemAlloc(WORD wSize) { return PlatHeapAlloc(wSize, false); }

void *OptiMemCalloc(WORD wCount, WORD wSize)
{
    DWORD n = static_cast<DWORD>(wCount) * wSize;
    if (n > 0xFFFF) return nullptr;
    return PlatHeapAlloc(n, true);
}

void *OptiMemReAlloc(void *lpMem, WORD wSize) { return PlatHeapReAlloc(lpMem, wSize); }

void OptiMemFree(void *lpMem) { PlatHeapFree(lpMem); }

#ifdef QVX_OPTIMEM

void *SupAlloc(DWORD dwBytes)
{
    if (dwBytes > 0xFFFF) return nullptr;
    return OptiMemCalloc(1, static_cast<WORD>(dwBytes));
}

void *SupReAlloc(void *lpMem, DWORD dwBytes)
{
    if (dwBytes > 0xFFFF) return nullptr;
    if (lpMem == nullptr) return SupAlloc(dwBytes);
    size_t old = PlatHeapSize(lpMem);
    void *p = OptiMemReAlloc(lpMem, static_cast<WORD>(dwBytes));
    if (p != nullptr && dwBytes > old) std::memset(static_cast<BYTE *>(p) + old, 0, dwBytes - old);
    return p;
}

void SupFree(void *lpMem)
{
    if (lpMem != nullptr) OptiMemFree(lpMem);
}

#else

void *SupAlloc(DWORD dwBytes)
{
    HGLOBAL h = GlobalAlloc(GHND, dwBytes);
    if (h == nullptr) return nullptr;
    return GlobalLock(h);
}

void *SupReAlloc(void *lpMem, DWORD dwBytes) { return HugeReAlloc(lpMem, dwBytes); }

void SupFree(void *lpMem)
{
    if (lpMem == nullptr) return;
    HGLOBAL h = GlobalHandle(lpMem);
    GlobalUnlock(h);
    GlobalFree(h);
}

#endif
