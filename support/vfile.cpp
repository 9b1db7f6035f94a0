// The paged virtual file.
//
// A disk file keeps its data in pages of page-size bytes in front of a DOS
// handle. Page i covers the file offsets i x page size up to the next page;
// pages are made on first access, loaded on demand, and only the changed
// range of each page is written back (on eviction and at close). When no
// memory is left for a page, the least recently used page is written back
// and lends its memory.
//
// A memory file is one block of the host's (MEMFILEDESC): it is the file's
// only page, and its capacity is the block's size. It grows by realloc, in
// steps that keep the capacity of the form 32768 x k + 32767, and goes back
// to the host at close (or is freed when the host asks for that). Blocks of
// the host are plain malloc blocks; everything else (records, page arrays,
// path copies, page memory) comes from the support library's working blocks.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "qvxsup.h"

namespace {

// Library state, shared by every virtual file of the library.
DWORD dwMemLimit = 65536000;     // memory files never reach this size
DWORD dwDefaultPageSize = 32767;
DWORD dwMinPageSize = 256;
DWORD dwUseCounter = 0;          // page stamps; never reset
bool fCarryLF = false;           // a CR went at the end of a page; its LF goes first into the next

constexpr DWORD kMaxPageSize = 32767;  // one 16-bit DOS transfer per page
constexpr DWORD kMaxPages = 0xFFFF;    // the page count is a WORD
constexpr DWORD kCapacityGrain = 0x7FFF;  // capacities are 32768 x k + 32767
constexpr DWORD kRefused = 0xFFFFFFFF;    // a memory file that cannot grow
constexpr DWORD kLimitEnhanced = 65536000;
constexpr DWORD kLimitStandard = 1024000;

bool IsMemory(const VFILE *vf) { return (vf->dwMode & VF_MEMORY) != 0; }
bool IsOnHandle(const VFILE *vf) { return (vf->dwMode & VF_HANDLE) != 0; }
bool IsReadOnly(const VFILE *vf) { return (vf->dwMode & 3) == 0; }
bool IsWriteOnly(const VFILE *vf) { return (vf->dwMode & 3) == VF_WRITE; }
bool IsAppend(const VFILE *vf) { return (vf->dwMode & VF_APPEND) != 0; }
SHORT Handle(const VFILE *vf) { return static_cast<SHORT>(vf->wHandle); }
MEMFILEDESC *Desc(const VFILE *vf) { return static_cast<MEMFILEDESC *>(vf->lpName); }
DWORD Min(DWORD a, DWORD b) { return a < b ? a : b; }

}  // namespace

// ---------------------------------------------------------------- text mode

// Counts the LF bytes of data.
static DWORD VFCountNewlines(const BYTE *lpData, DWORD dwLen)
{
    DWORD n = 0;
    for (DWORD i = 0; i < dwLen; i++)
        if (lpData[i] == '\n') n++;
    return n;
}

// Stores src into at most dwRoom bytes of dst with every LF as CR LF.
// Returns the bytes stored; *lpdwTaken gets the bytes taken from src. When
// only the CR of a CR LF fits, the LF is not taken: the carry flag makes the
// next call store it without a second CR.
static DWORD VFExpandNewlines(BYTE *lpDst, DWORD dwRoom, const BYTE *lpSrc, DWORD dwLen, DWORD *lpdwTaken)
{
    DWORD in = 0, out = 0;
    while (in < dwLen && out < dwRoom) {
        BYTE c = lpSrc[in];
        if (c == '\n' && !fCarryLF) {
            lpDst[out++] = '\r';
            if (out == dwRoom) {
                fCarryLF = true;
                break;
            }
        }
        fCarryLF = false;
        lpDst[out++] = c;
        in++;
    }
    *lpdwTaken = in;
    return out;
}

// Copies src into at most dwRoom bytes of dst without its CR bytes. With
// fLine, stops after the first LF and sets *lpfLF. Returns the bytes stored;
// *lpdwConsumed gets the bytes consumed from src, the dropped CRs included.
static DWORD VFStripReturns(BYTE *lpDst, DWORD dwRoom, const BYTE *lpSrc, DWORD dwLen, bool fLine,
                            DWORD *lpdwConsumed, bool *lpfLF)
{
    DWORD in = 0, out = 0;
    while (in < dwLen && out < dwRoom) {
        BYTE c = lpSrc[in++];
        if (c == '\r') continue;
        lpDst[out++] = c;
        if (fLine && c == '\n') {
            *lpfLF = true;
            break;
        }
    }
    *lpdwConsumed = in;
    return out;
}

// Moves up to dwAvail bytes of file data at src to dst (dwRoom bytes free),
// in text mode without CRs, with fLine up to the first LF.
static DWORD CopyOut(const VFILE *vf, BYTE *lpDst, DWORD dwRoom, const BYTE *lpSrc, DWORD dwAvail, bool fLine,
                     DWORD *lpdwConsumed, bool *lpfLF)
{
    if (vf->wText) return VFStripReturns(lpDst, dwRoom, lpSrc, dwAvail, fLine, lpdwConsumed, lpfLF);
    DWORD n = Min(dwRoom, dwAvail);
    if (fLine) {
        const void *lf = std::memchr(lpSrc, '\n', n);
        if (lf != nullptr) {
            n = static_cast<DWORD>(static_cast<const BYTE *>(lf) - lpSrc) + 1;
            *lpfLF = true;
        }
    }
    std::memcpy(lpDst, lpSrc, n);
    *lpdwConsumed = n;
    return n;
}

// ---------------------------------------------------------------- pages

// Reads the page's first dwCount bytes from the file. 0, or -1 on a failed
// or short read.
static short VFReadPage(VFILE *vf, VFPAGE *lpPage, DWORD dwCount)
{
    if (DOSSeek(Handle(vf), static_cast<LONG>(lpPage->dwOffset), 0) != static_cast<LONG>(lpPage->dwOffset)) return -1;
    if (DOSRead(Handle(vf), lpPage->lpMemory, dwCount) != static_cast<LONG>(dwCount)) return -1;
    return 0;
}

// Writes the page's changed range back. 0 (also for a clean page), or -1
// when the seek or the write falls short; the page then stays changed.
static short VFWritePage(VFILE *vf, VFPAGE *lpPage)
{
    if (lpPage->dwChangedLength == 0) return 0;
    LONG start = static_cast<LONG>(lpPage->dwChangedStart);
    if (DOSSeek(Handle(vf), start, 0) != start) return -1;
    const BYTE *src = lpPage->lpMemory + (lpPage->dwChangedStart - lpPage->dwOffset);
    if (DOSWrite(Handle(vf), src, lpPage->dwChangedLength) != static_cast<LONG>(lpPage->dwChangedLength)) return -1;
    DWORD end = lpPage->dwChangedStart + lpPage->dwChangedLength;
    if (vf->dwDiskSize < end) vf->dwDiskSize = end;
    lpPage->dwChangedStart = 0;
    lpPage->dwChangedLength = 0;
    return 0;
}

// The loaded page with the smallest stamp (the first one of equal stamps).
static VFPAGE *VFOldestPage(VFILE *vf)
{
    VFPAGE *oldest = nullptr;
    for (WORD i = 0; i < vf->wPageCount; i++) {
        VFPAGE *p = &vf->lpPages[i];
        if (p->lpMemory != nullptr && (oldest == nullptr || p->dwStamp < oldest->dwStamp)) oldest = p;
    }
    return oldest;
}

// The page of the current position, loaded; null when the page array cannot
// hold it or no memory can be had for it.
static VFPAGE *VFCurrentPage(VFILE *vf)
{
    DWORD ps = vf->dwPageSize;
    DWORD index = vf->dwPosition / ps;
    if (index >= vf->wPageCount) {
        if (index >= kMaxPages) return nullptr;
        DWORD count = index + 1;
        auto *pages = static_cast<VFPAGE *>(SupReAlloc(vf->lpPages, count * static_cast<DWORD>(sizeof(VFPAGE))));
        if (pages == nullptr) return nullptr;
        for (DWORD i = vf->wPageCount; i < count; i++) {
            pages[i].dwOffset = ps * i;
            pages[i].dwChangedStart = 0;
            pages[i].dwChangedLength = 0;
            pages[i].dwStamp = ++dwUseCounter;
            pages[i].lpMemory = nullptr;
        }
        vf->lpPages = pages;
        vf->wPageCount = static_cast<WORD>(count);
    }
    VFPAGE *page = &vf->lpPages[index];
    if (page->lpMemory != nullptr) return page;

    BYTE *mem = dwMemLimit > ps ? static_cast<BYTE *>(SupAlloc(ps)) : nullptr;
    if (mem == nullptr) {
        if (vf->wPageCount < 2) return nullptr;
        VFPAGE *oldest = VFOldestPage(vf);
        if (oldest == nullptr || VFWritePage(vf, oldest) != 0) return nullptr;
        mem = oldest->lpMemory;
        oldest->lpMemory = nullptr;
        std::memset(mem, 0, ps);  // as clean as a new block
    }
    page->lpMemory = mem;

    // Load what the DOS file holds of the page; the part of the file that
    // lies beyond it (later pages not yet written back) reads as zeros, as
    // it will on disk. A write-only file never shows its content, so it
    // loads nothing.
    if (!IsWriteOnly(vf) && page->dwOffset < vf->dwFileSize && page->dwOffset < vf->dwDiskSize) {
        DWORD n = Min(Min(ps, vf->dwFileSize - page->dwOffset), vf->dwDiskSize - page->dwOffset);
        if (VFReadPage(vf, page, n) != 0) {
            page->lpMemory = nullptr;
            SupFree(mem);
            return nullptr;
        }
    }
    return page;
}

// Writes every changed page back (until one write-back fails) and frees the
// pages. The block of a memory file is freed only when its descriptor asks
// for it. 0, or -1 when a write-back failed.
static short VFFreePages(VFILE *vf)
{
    short rc = 0;
    bool memory = IsMemory(vf);
    for (WORD i = 0; i < vf->wPageCount; i++) {
        VFPAGE *p = &vf->lpPages[i];
        if (p->lpMemory == nullptr) continue;
        if (memory) {
            if (Desc(vf)->fFree != 0) std::free(p->lpMemory);
        } else {
            if (rc == 0 && VFWritePage(vf, p) != 0) rc = -1;
            SupFree(p->lpMemory);
        }
        p->lpMemory = nullptr;
    }
    SupFree(vf->lpPages);
    vf->lpPages = nullptr;
    vf->wPageCount = 0;
    return rc;
}

// ---------------------------------------------------------------- data

// Stores dwLen bytes at the position. Returns the bytes taken from data, or
// kRefused for a memory file that cannot grow.
static DWORD VFWriteData(VFILE *vf, const BYTE *lpData, DWORD dwLen)
{
    if (dwLen == 0) return 0;
    if (IsMemory(vf)) {
        VFPAGE *page = &vf->lpPages[0];
        DWORD extra = vf->wText ? VFCountNewlines(lpData, dwLen) : 0;
        uint64_t need = uint64_t{vf->dwPosition} + dwLen + extra;
        uint64_t capacity = vf->dwPageSize;
        if (need > capacity) capacity = need | kCapacityGrain;
        if (page->lpMemory == nullptr) {
            if (capacity >= dwMemLimit) return kRefused;
            auto *block = static_cast<BYTE *>(std::calloc(static_cast<size_t>(capacity), 1));
            if (block == nullptr) return kRefused;
            page->lpMemory = block;
            vf->wPageCount = 1;
        } else if (capacity > vf->dwPageSize) {
            if (capacity >= dwMemLimit) return kRefused;
            auto *block = static_cast<BYTE *>(std::realloc(page->lpMemory, static_cast<size_t>(capacity)));
            if (block == nullptr) return kRefused;  // the old block and its content stay
            std::memset(block + vf->dwPageSize, 0, static_cast<size_t>(capacity - vf->dwPageSize));
            page->lpMemory = block;
        }
        vf->dwPageSize = static_cast<DWORD>(capacity);
        BYTE *dst = page->lpMemory + vf->dwPosition;
        DWORD stored = dwLen;
        if (vf->wText) {
            DWORD taken;
            fCarryLF = false;
            stored = VFExpandNewlines(dst, dwLen + extra, lpData, dwLen, &taken);
        } else {
            std::memcpy(dst, lpData, dwLen);
        }
        vf->dwPosition += stored;
        if (vf->dwFileSize < vf->dwPosition) vf->dwFileSize = vf->dwPosition;
        page->dwStamp = ++dwUseCounter;
        return dwLen;
    }

    // A CR left waiting by an earlier write that stopped belongs to that write.
    fCarryLF = false;
    DWORD left = dwLen;
    const BYTE *src = lpData;
    while (left > 0) {
        VFPAGE *page = VFCurrentPage(vf);
        if (page == nullptr) break;
        DWORD inPage = vf->dwPosition - page->dwOffset;
        DWORD room = vf->dwPageSize - inPage;
        DWORD taken, stored;
        if (vf->wText) {
            stored = VFExpandNewlines(page->lpMemory + inPage, room, src, left, &taken);
        } else {
            taken = stored = Min(room, left);
            std::memcpy(page->lpMemory + inPage, src, stored);
        }
        if (stored == 0) break;
        DWORD start = vf->dwPosition, end = vf->dwPosition + stored;
        if (page->dwChangedLength != 0) {
            DWORD oldEnd = page->dwChangedStart + page->dwChangedLength;
            if (page->dwChangedStart < start) start = page->dwChangedStart;
            if (oldEnd > end) end = oldEnd;
        }
        page->dwChangedStart = start;
        page->dwChangedLength = end - start;
        vf->dwPosition += stored;
        if (vf->dwFileSize < vf->dwPosition) vf->dwFileSize = vf->dwPosition;  // only over stored bytes
        src += taken;
        left -= taken;
        page->dwStamp = ++dwUseCounter;
    }
    return dwLen - left;
}

// Reads up to dwLen bytes from the position into buffer; with fLine, stops
// after the first LF. Returns the bytes stored.
static DWORD VFReadData(VFILE *vf, BYTE *lpBuffer, DWORD dwLen, bool fLine)
{
    DWORD stored = 0;
    bool lf = false;
    if (IsMemory(vf)) {
        const BYTE *block = vf->lpPages[0].lpMemory;
        if (block == nullptr || vf->dwPosition >= vf->dwFileSize || dwLen == 0) return 0;
        DWORD consumed;
        stored = CopyOut(vf, lpBuffer, dwLen, block + vf->dwPosition, vf->dwFileSize - vf->dwPosition, fLine,
                         &consumed, &lf);
        vf->dwPosition += consumed;
        return stored;
    }
    while (stored < dwLen && !lf) {
        if (vf->dwPosition >= vf->dwFileSize) break;
        VFPAGE *page = VFCurrentPage(vf);
        if (page == nullptr) break;
        DWORD inPage = vf->dwPosition - page->dwOffset;
        DWORD avail = Min(vf->dwPageSize - inPage, vf->dwFileSize - vf->dwPosition);
        DWORD consumed;
        stored += CopyOut(vf, lpBuffer + stored, dwLen - stored, page->lpMemory + inPage, avail, fLine, &consumed, &lf);
        vf->dwPosition += consumed;
        page->dwStamp = ++dwUseCounter;
    }
    return stored;
}

// Bytes of count items of size bytes, in 32 bits: a request that would need
// more is cut to the whole items that fit.
static DWORD TransferBytes(WORD wSize, DWORD dwCount)
{
    uint64_t bytes = uint64_t{wSize} * dwCount;
    if (bytes > 0xFFFFFFFFu) bytes = uint64_t{0xFFFFFFFFu / wSize} * wSize;
    return static_cast<DWORD>(bytes);
}

// ---------------------------------------------------------------- interface

LONG VFParseMode(LPSTR lpMode)
{
    if (lpMode == nullptr) return -1;
    size_t len = strnlen(lpMode, 5);
    if (len == 0 || len > 4) return -1;
    for (size_t i = 0; i < len; i++) lpMode[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lpMode[i])));
    if (std::strpbrk(lpMode, "awrtbm+") == nullptr) return -1;
    bool plus = std::strchr(lpMode, '+') != nullptr;
    LONG bits;
    switch (lpMode[0]) {
    case 'r': bits = plus ? 0x0002 : 0x0000; break;
    case 'w': bits = plus ? 0x0302 : 0x0301; break;
    case 'a': bits = plus ? 0x010A : 0x0109; break;
    default: return -1;
    }
    bits |= std::strchr(lpMode, 't') != nullptr ? VF_TEXT : VF_BINARY;
    if (std::strchr(lpMode, 'm') != nullptr) bits |= VF_MEMORY;
    return bits;
}

VFILE *VFOpen(LPCSTR lpName, LPCSTR lpMode)
{
    dwMemLimit = (GetWinFlags() & WF_ENHANCED) ? kLimitEnhanced : kLimitStandard;
    dwDefaultPageSize = 32767;
    dwMinPageSize = 256;
    if (lpName == nullptr) return nullptr;

    DWORD mode = VF_HANDLE | VF_READWRITE;
    if (lpMode != nullptr) {
        // VFParseMode works in place, and the mode may be a literal.
        char buf[6];
        size_t len = strnlen(lpMode, 5);
        if (len > 4) return nullptr;
        std::memcpy(buf, lpMode, len);
        buf[len] = 0;
        LONG bits = VFParseMode(buf);
        if (bits == -1) return nullptr;
        mode = static_cast<DWORD>(bits);
        // A memory file needs both the 'm' and a descriptor; without the 'm'
        // an empty name (a descriptor among them) opens nothing.
        if ((mode & VF_MEMORY) ? !IsMemFileDesc(lpName) : lpName[0] == 0) return nullptr;
    }

    auto *vf = static_cast<VFILE *>(SupAlloc(sizeof(VFILE)));
    if (vf == nullptr) return nullptr;
    vf->dwMode = mode;
    vf->wText = (mode & VF_TEXT) ? 1 : 0;
    vf->dwStart = 0;

    if (mode & VF_MEMORY) {
        auto *desc = reinterpret_cast<MEMFILEDESC *>(const_cast<char *>(lpName));
        auto *pages = static_cast<VFPAGE *>(SupAlloc(sizeof(VFPAGE)));
        if (pages == nullptr) {
            SupFree(vf);
            return nullptr;
        }
        auto *data = static_cast<BYTE *>(desc->data);
        vf->wHandle = VF_MEMHANDLE;
        vf->lpName = desc;
        vf->dwFileSize = desc->size;
        // The host's block holds exactly its size; a block still to be made
        // gets at least 32767 bytes.
        vf->dwPageSize = data != nullptr ? desc->size : (desc->size > 32767 ? desc->size : 32767);
        vf->dwPosition = 0;
        pages[0].dwOffset = 0;
        pages[0].dwChangedStart = 0;
        pages[0].dwChangedLength = 0;
        pages[0].dwStamp = ++dwUseCounter;
        pages[0].lpMemory = data;
        vf->lpPages = pages;
        vf->wPageCount = data != nullptr ? 1 : 0;
        desc->data = nullptr;  // the file owns the block now
        return vf;
    }

    SHORT h;
    if (mode & VF_HANDLE) {
        VFHANDLEREC rec;
        std::memcpy(&rec, lpName, sizeof rec);
        h = static_cast<SHORT>(rec.wHandle);
        if (h <= 0) {
            SupFree(vf);
            return nullptr;
        }
        vf->dwStart = rec.dwStart;
    } else {
        size_t len = std::strlen(lpName);
        auto *path = static_cast<char *>(SupAlloc(static_cast<DWORD>(len + 1)));
        if (path == nullptr) {
            SupFree(vf);
            return nullptr;
        }
        std::memcpy(path, lpName, len + 1);
        vf->lpName = path;
        h = DOSOpen(path, static_cast<WORD>(mode & 0xFF));
        if (h < 0) {
            if (mode & VF_CREATE) h = DOSCreate(path, 0);
        } else if (mode & VF_TRUNCATE) {
            // A write of nothing at 0 cuts the file there.
            if (DOSSeek(h, 0, 0) != 0 || DOSWrite(h, path, 0) != 0) {
                DOSClose(h);
                h = -1;
            }
        }
        if (h < 0) {
            SupFree(path);
            SupFree(vf);
            return nullptr;
        }
    }
    vf->wHandle = static_cast<WORD>(h);

    LONG size = DOSSeek(h, 0, 2);
    if (size < 0) {
        // A file whose size cannot be found cannot be paged.
        if (!(mode & VF_HANDLE)) {
            DOSClose(h);
            SupFree(vf->lpName);
        }
        SupFree(vf);
        return nullptr;
    }
    vf->dwFileSize = static_cast<DWORD>(size);
    vf->dwDiskSize = vf->dwFileSize;
    vf->dwPosition = vf->dwStart;
    DOSSeek(h, static_cast<LONG>(vf->dwStart), 0);
    vf->lpPages = nullptr;
    vf->wPageCount = 0;
    vf->dwPageSize = dwDefaultPageSize;
    return vf;
}

short VFClose(VFILE *vf)
{
    if (vf == nullptr) return -1;
    if (IsMemory(vf)) {
        // The block goes back to the host when it asked for it (free flag 0)
        // and left the data field empty; when the host asked for it to be
        // freed, VFFreePages frees it and nothing is handed back.
        MEMFILEDESC *desc = Desc(vf);
        VFPAGE *page = &vf->lpPages[0];
        if (desc->fFree == 0) {
            if (desc->data == nullptr) {
                desc->data = page->lpMemory;
                desc->size = vf->dwFileSize;
            } else {
                std::free(page->lpMemory);  // nowhere to hand it back
            }
            page->lpMemory = nullptr;
        }
    }
    short rc = VFFreePages(vf);
    if (!IsMemory(vf) && !IsOnHandle(vf)) {
        DOSClose(Handle(vf));
        SupFree(vf->lpName);
    }
    SupFree(vf);
    return rc;
}

DWORD VFRead(void *lpBuffer, WORD wSize, DWORD dwCount, VFILE *vf)
{
    if (vf == nullptr) return kRefused;
    if (wSize == 0) return 0;
    if (IsWriteOnly(vf)) return kRefused;
    if (lpBuffer == nullptr) return 0;
    return VFReadData(vf, static_cast<BYTE *>(lpBuffer), TransferBytes(wSize, dwCount), false) / wSize;
}

DWORD VFWrite(const void *lpBuffer, WORD wSize, DWORD dwCount, VFILE *vf)
{
    if (vf == nullptr) return kRefused;
    if (wSize == 0) return 0;
    if (IsReadOnly(vf)) return kRefused;
    if (lpBuffer == nullptr) return 0;
    if (IsAppend(vf)) vf->dwPosition = vf->dwFileSize;
    DWORD taken = VFWriteData(vf, static_cast<const BYTE *>(lpBuffer), TransferBytes(wSize, dwCount));
    if (taken == kRefused) return kRefused;
    return taken / wSize;
}

short VFSeek(VFILE *vf, LONG lOffset, short nOrigin)
{
    if (vf == nullptr) return -1;
    int64_t base = nOrigin == 1 ? vf->dwPosition : nOrigin == 2 ? vf->dwFileSize : vf->dwStart;
    int64_t pos = base + lOffset;
    if (pos < 0 || pos > INT32_MAX) return -1;
    vf->dwPosition = static_cast<DWORD>(pos);
    if (!IsMemory(vf)) {
        if (!IsReadOnly(vf)) {
            if (DOSSeek(Handle(vf), static_cast<LONG>(vf->dwFileSize), 0) < 0) return -1;
        } else if (vf->dwPosition > vf->dwFileSize) {
            return -1;
        }
    }
    return 0;
}

LONG VFTell(VFILE *vf)
{
    if (vf == nullptr) return -1;
    DWORD start = IsOnHandle(vf) ? vf->dwStart : 0;
    return static_cast<LONG>(vf->dwPosition - start);
}

LPSTR VFGets(LPSTR lpBuffer, short n, VFILE *vf)
{
    if (vf == nullptr || lpBuffer == nullptr || n <= 0) return nullptr;
    if (IsWriteOnly(vf)) return nullptr;
    DWORD got = VFReadData(vf, reinterpret_cast<BYTE *>(lpBuffer), static_cast<DWORD>(n - 1), true);
    lpBuffer[got] = 0;
    return lpBuffer;
}

short VFPuts(LPCSTR lpString, VFILE *vf)
{
    if (vf == nullptr || lpString == nullptr) return -1;
    if (IsReadOnly(vf)) return -1;
    if (IsAppend(vf)) vf->dwPosition = vf->dwFileSize;
    DWORD len = static_cast<DWORD>(std::strlen(lpString));
    return VFWriteData(vf, reinterpret_cast<const BYTE *>(lpString), len) == len ? 0 : -1;
}

short VFGetc(VFILE *vf)
{
    BYTE c;
    return VFRead(&c, 1, 1, vf) == 1 ? c : -1;
}

short VFPutc(short c, VFILE *vf)
{
    BYTE b = static_cast<BYTE>(c);
    return VFWrite(&b, 1, 1, vf) == 1 ? c : -1;
}

short VFSetPageSize(VFILE *vf, DWORD dwSize)
{
    if (vf == nullptr || IsMemory(vf) || vf->lpPages != nullptr) return -1;
    if (dwSize > kMaxPageSize) return -1;
    vf->dwPageSize = dwSize < dwMinPageSize ? dwMinPageSize : dwSize;
    return 0;
}

short VFIsBad(VFILE *vf) { return vf == nullptr ? 1 : 0; }
