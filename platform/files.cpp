// DOS file handles and the run-time library's buffered streams.
//
// DOS handles are POSIX descriptors. A stream keeps a large buffer that is
// either a read block or a write-behind window (see below). Code that takes
// a stream's handle (rt_fileno) and moves it directly finds the stream's
// bytes in the file and the handle at the stream's position; the stream goes
// on from wherever the handle is left.
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform_state.h"
#include "qvxplat.h"

namespace {

LONG RawSeek(SHORT h, off_t off, int whence)
{
    off_t r = lseek(h, off, whence);
    if (r < 0 || r > INT32_MAX) return -1;
    return static_cast<LONG>(r);
}

long RawRead(SHORT h, void *buf, size_t n)
{
    for (;;) {
        ssize_t r = read(h, buf, n);
        if (r >= 0) return static_cast<long>(r);
        if (errno != EINTR) return -1;
    }
}

// Writes all of n bytes unless the system refuses; returns the bytes stored.
long RawWrite(SHORT h, const void *buf, size_t n)
{
    size_t done = 0;
    const char *p = static_cast<const char *>(buf);
    while (done < n) {
        ssize_t r = write(h, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<long>(done) : -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
}

SHORT KeepHandle(int fd)
{
    if (fd < 0) return -1;
    if (fd > INT16_MAX) {
        close(fd);
        return -1;
    }
    return static_cast<SHORT>(fd);
}

}  // namespace

SHORT DOS3Open(LPCSTR szPath, WORD wMode)
{
    if (szPath == nullptr || szPath[0] == 0) return -1;
    int flags;
    switch (wMode & 3) {
    case 0: flags = O_RDONLY; break;
    case 1: flags = O_WRONLY; break;
    case 2: flags = O_RDWR; break;
    default: return -1;
    }
    return KeepHandle(open(szPath, flags | O_CLOEXEC));
}

SHORT DOS3Create(LPCSTR szPath, WORD wAttributes)
{
    (void)wAttributes;
    if (szPath == nullptr || szPath[0] == 0) return -1;
    return KeepHandle(open(szPath, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

LONG DOS3Seek(SHORT hFile, LONG lOffset, SHORT nOrigin)
{
    int whence = nOrigin == 0 ? SEEK_SET : nOrigin == 1 ? SEEK_CUR : nOrigin == 2 ? SEEK_END : -1;
    if (whence < 0 || hFile < 0) return -1;
    if (!PlatAllowSeek()) return -1;
    return RawSeek(hFile, lOffset, whence);
}

LONG DOS3Read(SHORT hFile, void *lpBuf, WORD wCount)
{
    if (hFile < 0) return -1;
    return RawRead(hFile, lpBuf, wCount);
}

LONG DOS3Write(SHORT hFile, const void *lpBuf, WORD wCount)
{
    if (hFile < 0) return -1;
    if (wCount == 0) {
        // A write of nothing sets the file's size to the current position.
        off_t pos = lseek(hFile, 0, SEEK_CUR);
        if (pos < 0 || ftruncate(hFile, pos) != 0) return -1;
        return 0;
    }
    size_t n = PlatAllowWrite(wCount);
    if (n == 0) return 0;
    return RawWrite(hFile, lpBuf, n);
}

SHORT DOS3Close(SHORT hFile)
{
    if (hFile < 0) return -1;
    return close(hFile) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- streams
//
// A stream keeps one buffer that is either a read block or a write-behind
// window.
//
// Reading fills the block with large reads (64 KiB at first, doubling while
// the reads go on in order, up to 1 MiB); a request at least as large as a
// block goes straight to the caller's buffer. The buffer grows with the
// reads and the writes, so small files never pay for a large one.
//
// Writing keeps a window of a few MiB over the file: writes and seeks that
// stay inside it only change memory, and the window reaches the file as one
// write (one seek and one write call) per range of changed bytes when a
// write falls outside it, when the stream is read, when the end of the file
// is asked for, and at the flush and the close. The window follows writers
// that move forwards or backwards through the file (the bottom-up rows of a
// BMP written from its end), and keeps up to 16 separate ranges of changes
// (a header, then rows far behind it).
//
// Seeks only move the stream's position: the file is touched at the next
// read or write. The test hooks count every seek and cut every write at the
// call, so that the bytes a hook refuses never reach the file; a failed
// write to the file makes the next write short, a read find nothing, and the
// close (and every flush after it) report the failure.

constexpr size_t RT_WINDOW = size_t{4} << 20;     // write-behind window
constexpr size_t RT_READMAX = size_t{1} << 20;    // largest read block
constexpr size_t RT_READFIRST = size_t{64} << 10; // first read block
constexpr int RT_RANGES = 16;                     // changed ranges the window tracks

struct RTRANGE {
    size_t lo, hi;  // changed bytes buf[lo..hi)
};

struct RTFILE {
    SHORT h;
    bool fRead, fWrite, fAppend;
    bool fText;         // opened with "t": line reads drop the CR before an LF
    bool fError;        // a write to the file failed
    bool fHandleMoved;  // the handle was given out: its position is the stream's
    enum { IDLE, READING, WRITING } state;
    off_t pos;          // the stream's position
    off_t hpos;         // the handle's position; -1 unknown
    unsigned char *buf;
    size_t cap;         // bytes buf holds
    off_t base;         // file offset of buf[0]
    size_t len;         // READING: bytes in buf
    size_t cbNextRead;  // READING: size of the next fill
    int nRanges;        // WRITING: changed ranges, in order, none touching
    int lastRange;      // WRITING: the range the last write joined
    RTRANGE ranges[RT_RANGES];
};

namespace {

// The buffer starts small and grows (four times at a step) up to the window,
// or for a stream that only reads up to the largest read block, so that
// small files never pay for a large one.
bool GrowBuffer(RTFILE *fp, size_t cbWanted)
{
    size_t cbMax = fp->fWrite ? RT_WINDOW : RT_READMAX;
    if (fp->cap >= cbWanted || fp->cap >= cbMax) return fp->cap >= cbWanted;
    size_t n = fp->cap != 0 ? fp->cap : RT_READFIRST;
    while (n < cbWanted && n < cbMax) n *= 4;
    if (n > cbMax) n = cbMax;
    auto *p = static_cast<unsigned char *>(std::realloc(fp->buf, n));
    if (p == nullptr) return false;
    fp->buf = p;
    fp->cap = n;
    return n >= cbWanted;
}

bool EnsureBuffer(RTFILE *fp)
{
    if (fp->buf != nullptr) return true;
    GrowBuffer(fp, RT_READFIRST);
    return fp->buf != nullptr;
}

// Puts the handle at off.
bool PlaceHandle(RTFILE *fp, off_t off)
{
    if (fp->hpos == off) return true;
    fp->hpos = RawSeek(fp->h, off, SEEK_SET) < 0 ? -1 : off;
    return fp->hpos == off;
}

// Writes n bytes at off to the file.
bool WriteAt(RTFILE *fp, off_t off, const unsigned char *p, size_t n)
{
    if (!fp->fAppend && !PlaceHandle(fp, off)) {
        fp->fError = true;
        return false;
    }
    long r = RawWrite(fp->h, p, n);
    if (r != static_cast<long>(n)) {
        fp->fError = true;
        fp->hpos = -1;
        return false;
    }
    fp->hpos = fp->fAppend ? -1 : off + static_cast<off_t>(n);
    return true;
}

// Writes the window's changed ranges to the file; the stream becomes idle.
bool Flush(RTFILE *fp)
{
    bool ok = true;
    if (fp->state == RTFILE::WRITING) {
        for (int i = 0; i < fp->nRanges && ok; i++) {
            const RTRANGE &r = fp->ranges[i];
            ok = WriteAt(fp, fp->base + static_cast<off_t>(r.lo), fp->buf + r.lo, r.hi - r.lo);
        }
    }
    fp->state = RTFILE::IDLE;
    fp->len = 0;
    fp->nRanges = 0;
    return ok;
}

// After the handle was given out, the stream goes on from where the handle
// stands.
bool TakeBackHandle(RTFILE *fp)
{
    if (!fp->fHandleMoved) return true;
    fp->fHandleMoved = false;
    off_t at = lseek(fp->h, 0, SEEK_CUR);
    fp->hpos = at;
    if (at < 0) return false;
    fp->pos = at;
    return true;
}

// The window's end on the file: its last changed byte, past which nothing
// of the window is valid.
off_t WindowEnd(const RTFILE *fp)
{
    return fp->base + static_cast<off_t>(fp->ranges[fp->nRanges - 1].hi);
}

// Marks buf[lo..hi) changed, joining the ranges it touches; false when the
// window would track too many ranges.
bool AddRange(RTFILE *fp, size_t lo, size_t hi)
{
    int i = 0;
    while (i < fp->nRanges && fp->ranges[i].hi < lo) i++;
    int j = i;
    while (j < fp->nRanges && fp->ranges[j].lo <= hi) {
        if (fp->ranges[j].lo < lo) lo = fp->ranges[j].lo;
        if (fp->ranges[j].hi > hi) hi = fp->ranges[j].hi;
        j++;
    }
    // ranges[i..j) join into one.
    int after = fp->nRanges - j;
    if (i == j && fp->nRanges == RT_RANGES) return false;
    std::memmove(fp->ranges + i + 1, fp->ranges + j, sizeof(RTRANGE) * static_cast<size_t>(after));
    fp->ranges[i] = RTRANGE{lo, hi};
    fp->nRanges = i + 1 + after;
    fp->lastRange = i;
    return true;
}

// Makes the file bytes [p, p + n) a place in the window, moving the window
// (with what it holds) when the changed bytes and the new ones fit in it
// together; false when they do not.
bool PlaceInWindow(RTFILE *fp, off_t p, size_t n, size_t &at)
{
    off_t e = p + static_cast<off_t>(n);
    off_t lo = fp->base + static_cast<off_t>(fp->ranges[0].lo), hi = WindowEnd(fp);
    off_t nlo = p < lo ? p : lo, nhi = e > hi ? e : hi;
    if (nhi - nlo > static_cast<off_t>(fp->cap)) return false;
    if (nlo < fp->base || nhi > fp->base + static_cast<off_t>(fp->cap)) {
        // Growing downwards the window ends at the changes' end; upwards it
        // starts at their start.
        off_t nbase = p < lo ? nhi - static_cast<off_t>(fp->cap) : nlo;
        if (nbase < 0) nbase = 0;
        size_t from = fp->ranges[0].lo;
        size_t to = static_cast<size_t>(lo - nbase);
        std::memmove(fp->buf + to, fp->buf + from, static_cast<size_t>(hi - lo));
        for (int i = 0; i < fp->nRanges; i++) {
            fp->ranges[i].lo = fp->ranges[i].lo - from + to;
            fp->ranges[i].hi = fp->ranges[i].hi - from + to;
        }
        fp->base = nbase;
    }
    at = static_cast<size_t>(p - fp->base);
    return true;
}

// Starts an empty window for a write of n bytes at p. A writer that moves
// backwards (its write ends where the last window's changes started) gets a
// window that ends with this write.
void StartWindow(RTFILE *fp, off_t p, size_t n, bool fDown)
{
    off_t base = p;
    if (fDown) {
        base = p + static_cast<off_t>(n) - static_cast<off_t>(fp->cap);
        if (base < 0) base = 0;
    }
    fp->state = RTFILE::WRITING;
    fp->base = base;
    fp->nRanges = 0;
}

// Stores n bytes at the stream's position; the bytes stored.
size_t WriteBytes(RTFILE *fp, const unsigned char *src, size_t n)
{
    if (fp->fAppend) {
        // Every write goes to the end of the file.
        Flush(fp);
        if (!WriteAt(fp, 0, src, n)) return 0;
        off_t end = lseek(fp->h, 0, SEEK_CUR);
        if (end >= 0) fp->pos = end;
        return n;
    }
    if (!EnsureBuffer(fp) || (n >= fp->cap && !GrowBuffer(fp, n + 1))) {
        // Larger than the window: straight to the file.
        if (!Flush(fp)) return 0;
        if (!WriteAt(fp, fp->pos, src, n)) return 0;
        fp->pos += static_cast<off_t>(n);
        return n;
    }
    size_t at = 0;
    bool placed = false;
    if (fp->state == RTFILE::WRITING && fp->nRanges > 0) {
        // A window too small for the changes and the write grows first.
        placed = PlaceInWindow(fp, fp->pos, n, at);
        while (!placed && fp->cap < RT_WINDOW && GrowBuffer(fp, fp->cap + 1))
            placed = PlaceInWindow(fp, fp->pos, n, at);
    }
    if (placed && !AddRange(fp, at, at + n)) placed = false;
    if (!placed) {
        bool fDown = fp->state == RTFILE::WRITING && fp->nRanges > 0 &&
                     fp->pos + static_cast<off_t>(n) <= fp->base + static_cast<off_t>(fp->ranges[0].lo);
        if (!Flush(fp)) return 0;
        StartWindow(fp, fp->pos, n, fDown);
        at = static_cast<size_t>(fp->pos - fp->base);
        AddRange(fp, at, at + n);
    }
    std::memcpy(fp->buf + at, src, n);
    fp->pos += static_cast<off_t>(n);
    return n;
}

}  // namespace

RTFILE *rt_fopen(LPCSTR szPath, LPCSTR szMode)
{
    if (szPath == nullptr || szPath[0] == 0 || szMode == nullptr) return nullptr;
    bool plus = std::strchr(szMode, '+') != nullptr;
    int flags;
    bool fRead = false, fWrite = false;
    switch (szMode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; fRead = true; fWrite = plus; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; fWrite = true; fRead = plus; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; fWrite = true; fRead = plus; break;
    default: return nullptr;
    }
    SHORT h = KeepHandle(open(szPath, flags | O_CLOEXEC, 0666));
    if (h < 0) return nullptr;
    auto *fp = static_cast<RTFILE *>(std::calloc(1, sizeof(RTFILE)));
    if (fp == nullptr) {
        close(h);
        return nullptr;
    }
    fp->h = h;
    fp->fText = std::strchr(szMode, 't') != nullptr;
    fp->fRead = fRead;
    fp->fWrite = fWrite;
    fp->fAppend = szMode[0] == 'a';
    fp->state = RTFILE::IDLE;
    fp->hpos = fp->fAppend ? -1 : 0;
    return fp;
}

int rt_fclose(RTFILE *fp)
{
    if (fp == nullptr) return -1;
    Flush(fp);
    bool ok = !fp->fError;
    if (close(fp->h) != 0) ok = false;
    std::free(fp->buf);
    std::free(fp);
    return ok ? 0 : -1;
}

int rt_fflush(RTFILE *fp)
{
    if (fp == nullptr) return -1;
    TakeBackHandle(fp);
    bool ok = Flush(fp) && !fp->fError;
    // The handle stands where the stream does.
    if (!fp->fAppend && !PlaceHandle(fp, fp->pos)) ok = false;
    return ok ? 0 : -1;
}

size_t rt_fread(void *lpBuf, size_t size, size_t count, RTFILE *fp)
{
    if (fp == nullptr || !fp->fRead || size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) return 0;
    if (!TakeBackHandle(fp)) return 0;
    if (fp->state == RTFILE::WRITING && !Flush(fp)) return 0;
    size_t want = size * count, got = 0;
    auto *dst = static_cast<unsigned char *>(lpBuf);
    while (got < want) {
        if (fp->state == RTFILE::READING && fp->pos >= fp->base && fp->pos < fp->base + static_cast<off_t>(fp->len)) {
            size_t at = static_cast<size_t>(fp->pos - fp->base);
            size_t n = fp->len - at;
            if (n > want - got) n = want - got;
            std::memcpy(dst + got, fp->buf + at, n);
            fp->pos += static_cast<off_t>(n);
            got += n;
            continue;
        }
        // Reads in order let the blocks grow; a jump starts small again.
        bool inOrder = fp->state == RTFILE::READING && fp->pos == fp->base + static_cast<off_t>(fp->len);
        size_t block = inOrder ? fp->cbNextRead : RT_READFIRST;
        if (!EnsureBuffer(fp)) return got / size;
        if (block > fp->cap) GrowBuffer(fp, block);
        if (block > fp->cap) block = fp->cap;
        if (!PlaceHandle(fp, fp->pos)) break;
        if (want - got >= block) {
            // Large requests go straight to their buffer.
            long r = RawRead(fp->h, dst + got, want - got);
            if (r <= 0) {
                fp->hpos = r < 0 ? -1 : fp->hpos;
                break;
            }
            fp->hpos += r;
            fp->pos += r;
            got += static_cast<size_t>(r);
            fp->state = RTFILE::IDLE;
            continue;
        }
        long r = RawRead(fp->h, fp->buf, block);
        if (r <= 0) {
            fp->hpos = r < 0 ? -1 : fp->hpos;
            fp->state = RTFILE::IDLE;
            break;
        }
        fp->hpos += r;
        fp->state = RTFILE::READING;
        fp->base = fp->pos;
        fp->len = static_cast<size_t>(r);
        fp->cbNextRead = block * 2 > RT_READMAX ? RT_READMAX : block * 2;
    }
    return got / size;
}

size_t rt_fwrite(const void *lpBuf, size_t size, size_t count, RTFILE *fp)
{
    if (fp == nullptr || !fp->fWrite || size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) return 0;
    size_t want = PlatAllowWrite(size * count);
    if (!TakeBackHandle(fp)) return 0;
    if (fp->state == RTFILE::READING) Flush(fp);
    if (want == 0) return 0;
    return WriteBytes(fp, static_cast<const unsigned char *>(lpBuf), want) / size;
}

int rt_fgetc(RTFILE *fp)
{
    if (fp != nullptr && fp->state == RTFILE::READING && fp->pos >= fp->base &&
        fp->pos < fp->base + static_cast<off_t>(fp->len))
        return fp->buf[fp->pos++ - fp->base];
    unsigned char c;
    return rt_fread(&c, 1, 1, fp) == 1 ? c : -1;
}

char *rt_fgets(char *lpBuf, int n, RTFILE *fp)
{
    if (fp == nullptr || lpBuf == nullptr || n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
        int c = rt_fgetc(fp);
        if (c < 0) break;
        lpBuf[i++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (i == 0) return nullptr;
    if (fp->fText && i >= 2 && lpBuf[i - 1] == '\n' && lpBuf[i - 2] == '\r') {
        lpBuf[i - 2] = '\n';
        i--;
    }
    lpBuf[i] = 0;
    return lpBuf;
}

double rt_atof(LPCSTR s)
{
    if (s == nullptr) return 0;
    while (*s == ' ' || *s == '\t') s++;
    const char *p = *s == '+' ? s + 1 : s;
    const char *digits = *p == '-' ? p + 1 : p;
    if (!((*digits >= '0' && *digits <= '9') || *digits == '.')) return 0;
    double v = 0;
    auto r = std::from_chars(p, p + std::strlen(p), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return *p == '-' ? -1e300 : 1e300;
    return r.ec == std::errc() ? v : 0;
}

SHORT rt_atoi(LPCSTR s)
{
    if (s == nullptr) return 0;
    while (*s == ' ' || *s == '\t') s++;
    bool neg = false;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    WORD v = 0;
    while (*s >= '0' && *s <= '9') v = static_cast<WORD>(v * 10 + (*s++ - '0'));
    return static_cast<SHORT>(neg ? static_cast<WORD>(-v) : v);
}

int rt_fputc(int c, RTFILE *fp)
{
    // A byte right behind a range of changes that it does not join to the
    // next one, inside the window.
    if (fp != nullptr && fp->state == RTFILE::WRITING && fp->nRanges > 0 && Plat().cbWritesLeft < 0 &&
        fp->pos >= fp->base) {
        int i = fp->lastRange;
        size_t at = static_cast<size_t>(fp->pos - fp->base);
        if (i < fp->nRanges && fp->ranges[i].hi == at && at < fp->cap &&
            (i + 1 == fp->nRanges || fp->ranges[i + 1].lo > at + 1)) {
            fp->buf[at] = static_cast<unsigned char>(c);
            fp->ranges[i].hi++;
            fp->pos++;
            return c & 0xFF;
        }
    }
    unsigned char b = static_cast<unsigned char>(c);
    return rt_fwrite(&b, 1, 1, fp) == 1 ? (c & 0xFF) : -1;
}

int rt_fseek(RTFILE *fp, long lOffset, int nOrigin)
{
    if (fp == nullptr) return -1;
    if (!PlatAllowSeek()) return -1;
    if (!TakeBackHandle(fp)) return -1;
    off_t target;
    if (nOrigin == SEEK_SET) {
        target = lOffset;
    } else if (nOrigin == SEEK_CUR) {
        target = fp->pos + lOffset;
    } else if (nOrigin == SEEK_END) {
        // The end of the file: what the window holds goes there first.
        if (!Flush(fp)) return -1;
        off_t end = lseek(fp->h, 0, SEEK_END);
        fp->hpos = end;
        if (end < 0) return -1;
        target = end + lOffset;
    } else {
        return -1;
    }
    if (target < 0 || target > INT32_MAX) return -1;
    fp->pos = target;
    return 0;
}

long rt_ftell(RTFILE *fp)
{
    if (fp == nullptr || !TakeBackHandle(fp)) return -1;
    return fp->pos > INT32_MAX ? -1 : static_cast<long>(fp->pos);
}

int rt_fextend(RTFILE *fp, long lLength)
{
    if (fp == nullptr || !fp->fWrite || lLength < 0) return -1;
    if (!TakeBackHandle(fp) || !Flush(fp)) return -1;
    struct stat st;
    if (fstat(fp->h, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode) || st.st_size >= lLength) return 0;  // a device or pipe has no length to complete
    size_t cb = static_cast<size_t>(lLength - st.st_size);
    if (PlatAllowWrite(cb) != cb) return -1;
    if (ftruncate(fp->h, lLength) != 0) {
        fp->fError = true;
        return -1;
    }
    return 0;
}

SHORT rt_fileno(RTFILE *fp)
{
    if (fp == nullptr) return static_cast<SHORT>(-1);
    // The caller moves the handle itself: the window goes to the file, the
    // handle to the stream's position, and the stream takes its position
    // back from the handle at its next call.
    if (!fp->fHandleMoved) {
        Flush(fp);
        if (!fp->fAppend) PlaceHandle(fp, fp->pos);
        fp->fHandleMoved = true;
    }
    return fp->h;
}

int rt_remove(LPCSTR szPath) { return szPath && std::remove(szPath) == 0 ? 0 : -1; }

int rt_rename(LPCSTR szFrom, LPCSTR szTo) { return szFrom && szTo && std::rename(szFrom, szTo) == 0 ? 0 : -1; }
