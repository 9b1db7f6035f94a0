// qvxplat.h - the small platform layer the filters run on.
//
// The filters were written for a 16-bit windowing platform: global and local
// memory blocks with handles, DOS file handles, buffered run-time streams, a
// profile file, version and mode flags, temporary file names and a display
// palette. This layer gives them exactly that, on POSIX, with fixed-width
// types so that 16-bit arithmetic stays 16-bit. Far and huge pointers are
// flat pointers here.
#ifndef QVXPLAT_H
#define QVXPLAT_H

#include <cstddef>
#include <cstdint>

#include "qvxfilter.h"

#define FAR
#define NEAR
#define HUGE_PTR

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef int32_t LONG;
typedef uint16_t UINT;
typedef int16_t BOOL;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef BYTE *LPBYTE;
typedef void *LPVOID;

// Longest path a name buffer of the support library holds (terminator included).
constexpr size_t QVX_PATHMAX = 4096;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// ---------------------------------------------------------------- memory
// Global and local blocks. A handle names a block; lock gives its address.
struct MEMBLOCK;
typedef MEMBLOCK *HGLOBAL;
typedef MEMBLOCK *HLOCAL;

constexpr WORD GMEM_FIXED = 0x0000;
constexpr WORD GMEM_MOVEABLE = 0x0002;
constexpr WORD GMEM_ZEROINIT = 0x0040;
constexpr WORD GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr WORD LMEM_FIXED = 0x0000;
constexpr WORD LMEM_MOVEABLE = 0x0002;
constexpr WORD LMEM_ZEROINIT = 0x0040;

HGLOBAL GlobalAlloc(WORD wFlags, DWORD dwBytes);
HGLOBAL GlobalReAlloc(HGLOBAL hMem, DWORD dwBytes, WORD wFlags);
void *GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);  // 0 on success
DWORD GlobalSize(HGLOBAL hMem);
HGLOBAL GlobalHandle(const void *lpMem);

HLOCAL LocalAlloc(WORD wFlags, WORD wBytes);
HLOCAL LocalReAlloc(HLOCAL hMem, WORD wBytes, WORD wFlags);
void *LocalLock(HLOCAL hMem);
BOOL LocalUnlock(HLOCAL hMem);
HLOCAL LocalFree(HLOCAL hMem);  // 0 on success
WORD LocalSize(HLOCAL hMem);
HLOCAL LocalHandle(const void *lpMem);

// Plain heap blocks under the same memory limit (for an outside memory
// manager built on this layer).
void *PlatHeapAlloc(size_t n, bool fZero);
void *PlatHeapReAlloc(void *p, size_t n);
void PlatHeapFree(void *p);
size_t PlatHeapSize(const void *p);

// ---------------------------------------------------------------- DOS files
// The DOS file-handle calls. Handles are small non-negative numbers; -1
// reports a failure. Reads and writes move at most 65535 bytes.
SHORT DOS3Open(LPCSTR szPath, WORD wMode);        // access in the low two bits: 0 read, 1 write, 2 both
SHORT DOS3Create(LPCSTR szPath, WORD wAttributes);  // creates or truncates, read and write
LONG DOS3Seek(SHORT hFile, LONG lOffset, SHORT nOrigin);
LONG DOS3Read(SHORT hFile, void *lpBuf, WORD wCount);
LONG DOS3Write(SHORT hFile, const void *lpBuf, WORD wCount);  // a count of 0 sets the size to the position
SHORT DOS3Close(SHORT hFile);

// ---------------------------------------------------------------- streams
// The run-time library's buffered streams, on DOS handles: large read
// blocks, and a write-behind window of a few MiB, so that rows written and
// sought one at a time reach the file in large writes.
struct RTFILE;
RTFILE *rt_fopen(LPCSTR szPath, LPCSTR szMode);  // "rb", "wb", "wb+", "rb+"
int rt_fclose(RTFILE *fp);                      // 0, or -1 (a write to the file failed)
size_t rt_fread(void *lpBuf, size_t size, size_t count, RTFILE *fp);
size_t rt_fwrite(const void *lpBuf, size_t size, size_t count, RTFILE *fp);
int rt_fseek(RTFILE *fp, long lOffset, int nOrigin);  // 0 or -1
long rt_ftell(RTFILE *fp);
int rt_fgetc(RTFILE *fp);                      // -1 at the end
// A line of at most n - 1 characters, with its newline when it fits, NUL
// terminated; null when nothing is left. On a stream opened in text mode
// ("rt") a CR before the LF is dropped; positions stay file offsets.
char *rt_fgets(char *lpBuf, int n, RTFILE *fp);
// Decimal conversions that no locale changes: rt_atof reads a decimal real
// (correctly rounded; "nan", "inf" and hex forms give their leading decimal
// part, or 0; beyond a double, +-1e300); rt_atoi reads leading blanks, a
// sign and digits like atoi, wrapping in 16 bits.
double rt_atof(LPCSTR s);
SHORT rt_atoi(LPCSTR s);
int rt_fputc(int c, RTFILE *fp);               // c, or -1
int rt_fflush(RTFILE *fp);                     // 0, or -1 (a write to the file failed)
// Makes the file at least lLength bytes long, the new bytes zero, without
// moving the stream (the write hook counts the bytes added); 0 or -1. A
// device or pipe is left as it is.
int rt_fextend(RTFILE *fp, long lLength);
// The stream's handle, at the stream's position with every byte written;
// the stream goes on from where the caller leaves the handle.
SHORT rt_fileno(RTFILE *fp);
int rt_remove(LPCSTR szPath);
int rt_rename(LPCSTR szFrom, LPCSTR szTo);

// ---------------------------------------------------------------- kernel
constexpr DWORD WF_PMODE = 0x0001;
constexpr DWORD WF_STANDARD = 0x0010;
constexpr DWORD WF_ENHANCED = 0x0020;

DWORD GetWinFlags(void);
DWORD GetVersion(void);  // low byte major, next byte minor
// Bytes that blocks may still take under the memory limit, at most 4 GiB - 1.
DWORD GetFreeSpace(WORD wFlags);
int GetProfileInt(LPCSTR szApp, LPCSTR szKey, int nDefault);
// Makes a new, empty file named <tmpdir>/<prefix>XXXXXX and writes its name
// (at most QVX_PATHMAX bytes) to szTempFile. Returns a non-zero number, or 0
// when no file could be made.
WORD GetTempFileName(BYTE cDrive, LPCSTR szPrefix, WORD wUnique, LPSTR szTempFile);
int LockSegment(int nSegment);
int UnlockSegment(int nSegment);

// ---------------------------------------------------------------- display
struct GDIOBJECT;
typedef GDIOBJECT *HDC;
typedef GDIOBJECT *HBITMAP;

struct BITMAP {
    SHORT bmType;
    SHORT bmWidth;
    SHORT bmHeight;
    SHORT bmWidthBytes;
    BYTE bmPlanes;
    BYTE bmBitsPixel;
    void *bmBits;
};

HDC GetDC(void *hwnd);
int ReleaseDC(void *hwnd, HDC hdc);
HBITMAP CreateCompatibleBitmap(HDC hdc, int nWidth, int nHeight);
int GetObject(HBITMAP hObject, int cbBuffer, void *lpObject);  // bytes stored; BITMAP as its 14 bytes
WORD GetSystemPaletteEntries(HDC hdc, WORD wStart, WORD wEntries, PALETTEENTRY *lpEntries);
BOOL DeleteObject(HBITMAP hObject);

#endif  // QVXPLAT_H
