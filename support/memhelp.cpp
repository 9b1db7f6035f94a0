// Resizing global blocks and handing out local blocks by address.
#include <cstring>

#include "qvxsup.h"

// Resizes and hands out memory blocks that callers know by address. Functions taking an address
// look up its handle, drop the caller's lock, work on the handle and, when resizing, return a
// newly locked address. A resize may move the block, so callers must go on with the returned
// address.
HGLOBAL GlobalReAllocCopy(HGLOBAL hMem, DWORD dwBytes, WORD wFlags)
{
    if (hMem == nullptr) return GlobalAlloc(wFlags, dwBytes);
    HGLOBAL hNew = GlobalAlloc(wFlags, dwBytes);
    if (hNew == nullptr) return nullptr;
    void *dst = GlobalLock(hNew);
    void *src = GlobalLock(hMem);
    DWORD old = GlobalSize(hMem);
    // The smaller size bounds the copy: 100 bytes grown to 300, or 300 cut to 100, moves 100.
    _hmemcpy(dst, src, old < dwBytes ? old : dwBytes);
    GlobalUnlock(hMem);
    GlobalFree(hMem);
    GlobalUnlock(hNew);
    return hNew;
}

void *HugeReAlloc(void *lpMem, DWORD dwBytes)
{
    if (lpMem == nullptr) {
        HGLOBAL h = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, dwBytes);
        return h ? GlobalLock(h) : nullptr;
    }
    HGLOBAL hOld = GlobalHandle(lpMem);
    if (hOld == nullptr) return nullptr;
    // Drops the caller's lock, so none is left when the copying function frees the old block.
    GlobalUnlock(hOld);
    HGLOBAL hNew = GlobalReAllocCopy(hOld, dwBytes, GMEM_ZEROINIT);
    if (hNew == nullptr) {
        GlobalLock(hOld);  // the caller keeps the old block, locked as before
        return nullptr;
    }
    return GlobalLock(hNew);
}

void *FarLocalReAlloc(void *lpMem, WORD wBytes)
{
    if (lpMem == nullptr) {
        HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, wBytes);
        return h ? LocalLock(h) : nullptr;
    }
    HLOCAL h = LocalHandle(lpMem);
    if (h == nullptr) return lpMem;
    LocalUnlock(h);
    HLOCAL hNew = LocalReAlloc(h, wBytes, LMEM_ZEROINIT);
    // When resizing fails, the old block is locked again and returned at its old size, so a
    // non-null result does not prove growth.
    return LocalLock(hNew ? hNew : h);
}

void *FarLocalAlloc(WORD wBytes)
{
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, wBytes);
    return h ? LocalLock(h) : nullptr;
}

void *FarLocalCalloc(WORD n, WORD wSize) { return FarLocalAlloc(static_cast<WORD>(n * wSize)); }

void FarLocalFree(void *lpMem)
{
    HLOCAL h = LocalHandle(lpMem);
    if (h == nullptr) return;
    LocalUnlock(h);
    LocalFree(h);
}
