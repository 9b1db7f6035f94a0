// DOS file handles and the run-time library's buffered streams.
//
// DOS handles are POSIX descriptors. A stream keeps one buffer that is
// either being read or being written; while it is empty the stream's
// position is the handle's, so that code which moves the handle directly
// (the huge block transfers) and then seeks the stream by 0 from its current
// position finds the stream where the handle left it.
#include <charconv>
#include <fcntl.h>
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

struct RTFILE {
    SHORT h;
    bool fRead, fWrite;
    bool fText;  // opened with "t": line reads drop the CR before an LF
    bool fError;
    enum { IDLE, READING, WRITING } state;
    off_t base;   // file offset of buf[0]
    size_t len;   // bytes in buf
    size_t idx;   // next byte to read (READING)
    unsigned char buf[32768];
};

namespace {

// Writes out pending bytes; the stream becomes idle.
bool Flush(RTFILE *fp)
{
    if (fp->state == RTFILE::WRITING && fp->len > 0) {
        if (RawSeek(fp->h, fp->base, SEEK_SET) < 0) {
            fp->fError = true;
        } else if (RawWrite(fp->h, fp->buf, fp->len) != static_cast<long>(fp->len)) {
            fp->fError = true;
        }
    } else if (fp->state == RTFILE::READING) {
        // Put the handle back at the stream's position.
        RawSeek(fp->h, fp->base + static_cast<off_t>(fp->idx), SEEK_SET);
    }
    bool ok = !(fp->state == RTFILE::WRITING && fp->fError);
    fp->state = RTFILE::IDLE;
    fp->len = fp->idx = 0;
    return ok;
}

off_t Position(RTFILE *fp)
{
    switch (fp->state) {
    case RTFILE::READING: return fp->base + static_cast<off_t>(fp->idx);
    case RTFILE::WRITING: return fp->base + static_cast<off_t>(fp->len);
    default: return lseek(fp->h, 0, SEEK_CUR);
    }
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
    auto *fp = static_cast<RTFILE *>(std::malloc(sizeof(RTFILE)));
    if (fp == nullptr) {
        close(h);
        return nullptr;
    }
    fp->h = h;
    fp->fText = std::strchr(szMode, 't') != nullptr;
    fp->fRead = fRead;
    fp->fWrite = fWrite;
    fp->fError = false;
    fp->state = RTFILE::IDLE;
    fp->base = 0;
    fp->len = fp->idx = 0;
    return fp;
}

int rt_fclose(RTFILE *fp)
{
    if (fp == nullptr) return -1;
    bool ok = Flush(fp);
    if (close(fp->h) != 0) ok = false;
    std::free(fp);
    return ok ? 0 : -1;
}

int rt_fflush(RTFILE *fp)
{
    if (fp == nullptr) return -1;
    return Flush(fp) ? 0 : -1;
}

size_t rt_fread(void *lpBuf, size_t size, size_t count, RTFILE *fp)
{
    if (fp == nullptr || !fp->fRead || size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) return 0;
    size_t want = size * count, got = 0;
    auto *dst = static_cast<unsigned char *>(lpBuf);
    if (fp->state == RTFILE::WRITING) Flush(fp);
    while (got < want) {
        if (fp->state == RTFILE::READING && fp->idx < fp->len) {
            size_t n = fp->len - fp->idx;
            if (n > want - got) n = want - got;
            std::memcpy(dst + got, fp->buf + fp->idx, n);
            fp->idx += n;
            got += n;
            continue;
        }
        // Buffer used up: refill it from the handle's position.
        off_t pos = Position(fp);
        if (fp->state == RTFILE::READING) {
            fp->state = RTFILE::IDLE;
            fp->len = fp->idx = 0;
        }
        if (pos < 0) break;
        if (want - got >= sizeof(fp->buf)) {
            long r = RawRead(fp->h, dst + got, want - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
            continue;
        }
        long r = RawRead(fp->h, fp->buf, sizeof(fp->buf));
        if (r <= 0) break;
        fp->state = RTFILE::READING;
        fp->base = pos;
        fp->len = static_cast<size_t>(r);
        fp->idx = 0;
    }
    return got / size;
}

size_t rt_fwrite(const void *lpBuf, size_t size, size_t count, RTFILE *fp)
{
    if (fp == nullptr || !fp->fWrite || size == 0 || count == 0) return 0;
    if (count > SIZE_MAX / size) return 0;
    size_t want = PlatAllowWrite(size * count);
    const auto *src = static_cast<const unsigned char *>(lpBuf);
    if (fp->state == RTFILE::READING) Flush(fp);
    if (fp->state == RTFILE::IDLE) {
        off_t pos = Position(fp);
        if (pos < 0) return 0;
        fp->state = RTFILE::WRITING;
        fp->base = pos;
        fp->len = 0;
    }
    size_t done = 0;
    while (done < want) {
        size_t room = sizeof(fp->buf) - fp->len;
        if (room == 0) {
            off_t next = fp->base + static_cast<off_t>(fp->len);
            if (!Flush(fp)) break;
            fp->state = RTFILE::WRITING;
            fp->base = next;
            fp->len = 0;
            continue;
        }
        size_t n = want - done < room ? want - done : room;
        std::memcpy(fp->buf + fp->len, src + done, n);
        fp->len += n;
        done += n;
    }
    return done / size;
}

int rt_fgetc(RTFILE *fp)
{
    if (fp != nullptr && fp->state == RTFILE::READING && fp->idx < fp->len) return fp->buf[fp->idx++];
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
    if (fp != nullptr && fp->state == RTFILE::WRITING && fp->len < sizeof(fp->buf) && Plat().cbWritesLeft < 0) {
        fp->buf[fp->len++] = static_cast<unsigned char>(c);
        return c & 0xFF;
    }
    unsigned char b = static_cast<unsigned char>(c);
    return rt_fwrite(&b, 1, 1, fp) == 1 ? (c & 0xFF) : -1;
}

int rt_fseek(RTFILE *fp, long lOffset, int nOrigin)
{
    if (fp == nullptr) return -1;
    if (!PlatAllowSeek()) return -1;
    off_t target;
    if (nOrigin == SEEK_SET) {
        target = lOffset;
    } else if (nOrigin == SEEK_CUR) {
        off_t pos = Position(fp);
        if (pos < 0) return -1;
        target = pos + lOffset;
    } else if (nOrigin == SEEK_END) {
        if (!Flush(fp)) return -1;
        off_t end = lseek(fp->h, 0, SEEK_END);
        if (end < 0) return -1;
        target = end + lOffset;
    } else {
        return -1;
    }
    if (target < 0 || target > INT32_MAX) return -1;
    if (!Flush(fp)) return -1;
    return lseek(fp->h, target, SEEK_SET) < 0 ? -1 : 0;
}

long rt_ftell(RTFILE *fp)
{
    if (fp == nullptr) return -1;
    off_t pos = Position(fp);
    return pos < 0 || pos > INT32_MAX ? -1 : static_cast<long>(pos);
}

SHORT rt_fileno(RTFILE *fp) { return fp ? fp->h : static_cast<SHORT>(-1); }

int rt_remove(LPCSTR szPath) { return szPath && std::remove(szPath) == 0 ? 0 : -1; }

int rt_rename(LPCSTR szFrom, LPCSTR szTo) { return szFrom && szTo && std::rename(szFrom, szTo) == 0 ? 0 : -1; }
