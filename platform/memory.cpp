// Global, local and heap blocks of the platform layer.
//
// Every block carries a small header in front of its bytes, so that a handle
// is the header's address and GlobalHandle can find it from the bytes. All
// three kinds count against one memory limit that tests can lower.
#include <cstdlib>
#include <cstring>

#include "platform_state.h"
#include "qvxplat.h"

// Gives out global, local and heap blocks that share one layout and one set of totals. Allocating
// goes through NewBlock, resizing through ResizeBlock and freeing through DropBlock, and these
// three keep the byte and block counts in the platform state correct. Global and local callers
// hold the header's address and lock it to reach the bytes, while heap callers hold the bytes'
// address directly. The kind in the header keeps the families apart, so a local handle is refused
// by the global calls. Header bytes are not charged to the limit.
struct MEMBLOCK {
    uint32_t magic;
    uint32_t kind;
    size_t size;
    int lock;
    WORD flags;
};

namespace {

constexpr uint32_t kMagic = 0x51564d42;  // "QVMB"
constexpr uint32_t kGlobal = 1, kLocal = 2, kHeap = 3;
constexpr size_t kHeader = 32;
static_assert(sizeof(MEMBLOCK) <= kHeader, "block header");

char *Bytes(MEMBLOCK *b) { return reinterpret_cast<char *>(b) + kHeader; }

MEMBLOCK *FromBytes(const void *p, uint32_t kind)
{
    if (p == nullptr) return nullptr;
    // Steps back over the header and reads it, so p must be the start of a block's bytes and not a
    // pointer into the middle.
    auto *b = reinterpret_cast<MEMBLOCK *>(const_cast<char *>(static_cast<const char *>(p)) - kHeader);
    if (b->magic != kMagic || b->kind != kind) return nullptr;
    return b;
}

bool Valid(MEMBLOCK *b, uint32_t kind) { return b != nullptr && b->magic == kMagic && b->kind == kind; }

bool Fits(size_t cbOld, size_t cbNew)
{
    PlatformState &st = Plat();
    size_t used = st.cbInUse - cbOld;
    // The first test keeps the subtraction from wrapping, and no sum is formed that could
    // overflow. With a limit of 100, 70 in use and an old size of 20, a new size of 50 fits and 51
    // does not.
    return cbNew <= st.cbLimit && used <= st.cbLimit - cbNew;
}

MEMBLOCK *NewBlock(uint32_t kind, size_t n, bool fZero, WORD flags)
{
    if (!Fits(0, n) || n > SIZE_MAX - kHeader) return nullptr;
    void *raw = fZero ? std::calloc(1, kHeader + n) : std::malloc(kHeader + n);
    if (raw == nullptr) return nullptr;
    auto *b = static_cast<MEMBLOCK *>(raw);
    b->magic = kMagic;
    b->kind = kind;
    b->size = n;
    b->lock = 0;
    b->flags = flags;
    Plat().cbInUse += n;
    Plat().nBlocks++;
    return b;
}

// On failure the old block and the totals stay as they were. On success the block may have moved,
// so callers must go on with the returned address; lock count, kind and flags move along with the
// header.
MEMBLOCK *ResizeBlock(MEMBLOCK *b, size_t n, bool fZero)
{
    if (!Fits(b->size, n) || n > SIZE_MAX - kHeader) return nullptr;
    size_t old = b->size;
    void *raw = std::realloc(b, kHeader + n);
    if (raw == nullptr) return nullptr;
    b = static_cast<MEMBLOCK *>(raw);
    // realloc leaves the added bytes undefined, so just the part beyond the old size is cleared.
    if (fZero && n > old) std::memset(Bytes(b) + old, 0, n - old);
    Plat().cbInUse = Plat().cbInUse - old + n;
    b->size = n;
    return b;
}

void DropBlock(MEMBLOCK *b)
{
    Plat().cbInUse -= b->size;
    Plat().nBlocks--;
    b->magic = 0;
    std::free(b);
}

}  // namespace

HGLOBAL GlobalAlloc(WORD wFlags, DWORD dwBytes)
{
    return NewBlock(kGlobal, dwBytes, (wFlags & GMEM_ZEROINIT) != 0, wFlags);
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, WORD wFlags)
{
    if (!Valid(hMem, kGlobal) || hMem->lock > 0) return nullptr;  // a locked block cannot move
    return ResizeBlock(hMem, dwBytes, (wFlags & GMEM_ZEROINIT) != 0);
}

void *GlobalLock(HGLOBAL hMem)
{
    if (!Valid(hMem, kGlobal)) return nullptr;
    hMem->lock++;
    return Bytes(hMem);
}

BOOL GlobalUnlock(HGLOBAL hMem)
{
    if (!Valid(hMem, kGlobal)) return 0;
    if (hMem->lock > 0) hMem->lock--;
    // Nonzero means locks remain: after two locks the first unlock returns 1 and the second 0. An
    // invalid handle also gives 0.
    return hMem->lock > 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    if (hMem == nullptr) return nullptr;
    // Handing the handle back signals failure, while null signals success. The lock count is not
    // checked, so a locked block is freed too.
    if (!Valid(hMem, kGlobal)) return hMem;
    DropBlock(hMem);
    return nullptr;
}

DWORD GlobalSize(HGLOBAL hMem) { return Valid(hMem, kGlobal) ? static_cast<DWORD>(hMem->size) : 0; }

HGLOBAL GlobalHandle(const void *lpMem) { return FromBytes(lpMem, kGlobal); }

HLOCAL LocalAlloc(WORD wFlags, WORD wBytes)
{
    return NewBlock(kLocal, wBytes, (wFlags & LMEM_ZEROINIT) != 0, wFlags);
}

HLOCAL LocalReAlloc(HLOCAL hMem, WORD wBytes, WORD wFlags)
{
    if (!Valid(hMem, kLocal) || hMem->lock > 0) return nullptr;
    return ResizeBlock(hMem, wBytes, (wFlags & LMEM_ZEROINIT) != 0);
}

void *LocalLock(HLOCAL hMem)
{
    if (!Valid(hMem, kLocal)) return nullptr;
    hMem->lock++;
    return Bytes(hMem);
}

BOOL LocalUnlock(HLOCAL hMem)
{
    if (!Valid(hMem, kLocal)) return 0;
    if (hMem->lock > 0) hMem->lock--;
    return hMem->lock > 0;
}

HLOCAL LocalFree(HLOCAL hMem)
{
    if (hMem == nullptr) return nullptr;
    if (!Valid(hMem, kLocal)) return hMem;
    DropBlock(hMem);
    return nullptr;
}

WORD LocalSize(HLOCAL hMem) { return Valid(hMem, kLocal) ? static_cast<WORD>(hMem->size) : 0; }

HLOCAL LocalHandle(const void *lpMem) { return FromBytes(lpMem, kLocal); }

void *PlatHeapAlloc(size_t n, bool fZero)
{
    MEMBLOCK *b = NewBlock(kHeap, n, fZero, 0);
    return b ? Bytes(b) : nullptr;
}

// A null p acts as a plain allocation. If resizing fails, the result is null and p still belongs
// to the caller; added bytes are not cleared.
void *PlatHeapReAlloc(void *p, size_t n)
{
    if (p == nullptr) return PlatHeapAlloc(n, false);
    MEMBLOCK *b = FromBytes(p, kHeap);
    if (b == nullptr) return nullptr;
    b = ResizeBlock(b, n, false);
    return b ? Bytes(b) : nullptr;
}

void PlatHeapFree(void *p)
{
    MEMBLOCK *b = FromBytes(p, kHeap);
    if (b != nullptr) DropBlock(b);
}

size_t PlatHeapSize(const void *p)
{
    MEMBLOCK *b = FromBytes(p, kHeap);
    // This is the size asked for, without the header. An empty block gives 0 as well, just like a
    // pointer that is refused.
    return b ? b->size : 0;
}
