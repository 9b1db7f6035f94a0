// qvxsup.h - the filter support library: entry template, switches and
// progress, DOS handle I/O, memory helpers, BMP headers and palettes, the
// raster file helpers, the planar converter and the byte-order helpers.
//
// The same sources build in three forms, chosen by a definition:
//   (none)              streams are the run-time library's buffered streams
//   QVX_VFILE_STREAMS   streams are virtual files, so memory files open
//   QVX_OPTIMEM         working blocks come from the OPTIMEM manager
#ifndef QVXSUP_H
#define QVXSUP_H

#include <cstring>

#include "qvxfilter.h"
#include "qvxplat.h"
#include "qvxport.h"
#include "vfile.h"

#define QVXEXPORT __attribute__((visibility("default")))

// ---------------------------------------------------------------- streams

#ifdef QVX_VFILE_STREAMS
typedef VFILE *STREAM;
#else
typedef RTFILE *STREAM;
#endif

// A memory-file descriptor stands where a name is expected: first byte 0,
// second byte 'm'.
inline bool IsMemFileDesc(LPCSTR szName) { return szName != nullptr && szName[0] == 0 && szName[1] == 'm'; }

// Opens a name (or, in the virtual-file build, a descriptor) with a mode such
// as "rb", "wb+", "rbm". In the stream build a descriptor never opens.
STREAM StmOpen(LPCSTR szName, LPCSTR szMode);
int StmClose(STREAM fp);  // 0 or -1
size_t StmRead(void *lpBuf, size_t size, size_t count, STREAM fp);
size_t StmWrite(const void *lpBuf, size_t size, size_t count, STREAM fp);
int StmSeek(STREAM fp, long lOffset, int nOrigin);  // 0 or -1
long StmTell(STREAM fp);
int StmGetc(STREAM fp);  // -1 at the end
int StmPutc(int c, STREAM fp);
// Makes the file at least lLength bytes long, the new bytes zero; the
// position stays. 0 or -1.
int StmExtend(STREAM fp, long lLength);

// A stream read through a buffer of its own, so that a decoder can take a
// byte or an item at a time cheaply. Start() makes it read on from where
// the stream stands; nothing else may read the stream until the decoder is
// done.
class StmReader {
public:
    void Start(STREAM fp)
    {
        fp_ = fp;
        pos_ = len_ = 0;
        fEnd_ = false;
    }

    // The next byte, or -1 at the end of the input.
    int Getc()
    {
        if (pos_ == len_ && !Fill()) return -1;
        return buf_[pos_++];
    }

    // Up to cb bytes into lpDst; fewer only at the end of the input.
    DWORD Read(BYTE *lpDst, DWORD cb)
    {
        DWORD got = 0;
        while (got < cb) {
            if (pos_ == len_) {
                if (fEnd_) break;
                if (cb - got >= sizeof buf_) {
                    // Large blocks go straight to their buffer.
                    size_t n = StmRead(lpDst + got, 1, cb - got, fp_);
                    if (n == 0) {
                        fEnd_ = true;
                        break;
                    }
                    got += static_cast<DWORD>(n);
                    continue;
                }
                if (!Fill()) break;
            }
            size_t n = len_ - pos_ < cb - got ? len_ - pos_ : cb - got;
            std::memcpy(lpDst + got, buf_ + pos_, n);
            pos_ += n;
            got += static_cast<DWORD>(n);
        }
        return got;
    }

private:
    bool Fill()
    {
        if (fEnd_) return false;
        pos_ = 0;
        len_ = StmRead(buf_, 1, sizeof buf_, fp_);
        if (len_ == 0) fEnd_ = true;
        return len_ != 0;
    }

    STREAM fp_ = nullptr;
    BYTE buf_[32768];
    size_t pos_ = 0, len_ = 0;
    bool fEnd_ = false;
};

// ---------------------------------------------------------------- library

extern WORD hInst;
short LibMain(WORD hModule, WORD wDataSeg, WORD cbHeapSize, LPSTR lpszCmdLine);
// Called by WEP before the library is unloaded; a library that keeps blocks
// for its host past a conversion defines it to release them.
void QvxLibraryExit(void);

// The header test of a filter: the open input and the first 32 bytes.
typedef short (*ISFILEPROC)(STREAM fp, BYTE *lpHeader);

// QVXISMYFILE of the entry template, bound to the filter's header test.
short IsMyFileTemplate(LPSTR szInFile, ISFILEPROC lpfnTest);

short ParseCmdLineOptions(FILTEROPTION *lpOption);

// Progress: reports unit i of n as start + (end - start) * i / n (16-bit
// range, 32-bit product and quotient), only when the value differs from
// *lpwLast. Returns the answer of Disp (0 = go on); 0 without a callback.
short ReportProgress(FILTEROPTION *lpOption, WORD *lpwLast, DWORD i, DWORD n);
// The last call of a successful conversion: Disp(end); its answer is ignored.
void ReportProgressEnd(FILTEROPTION *lpOption);

// ---------------------------------------------------------------- OPTIMEM

void OptiMemStart(void);                        // ordinal 5
void OptiMemEnd(void);                          // ordinal 6
void *OptiMemAlloc(WORD wSize);                 // ordinal 70
void *OptiMemCalloc(WORD wCount, WORD wSize);   // ordinal 72
void *OptiMemReAlloc(void *lpMem, WORD wSize);  // ordinal 74
void OptiMemFree(void *lpMem);                  // ordinal 76

// Working blocks of the support library: zeroed; from OPTIMEM in its builds
// (at most 65535 bytes), else locked global blocks.
void *SupAlloc(DWORD dwBytes);
void *SupReAlloc(void *lpMem, DWORD dwBytes);  // keeps the content; null on failure, old block kept
void SupFree(void *lpMem);

// A working block freed when the scope ends; null when the allocation failed
// or no bytes were asked for.
class SupBlock {
public:
    explicit SupBlock(DWORD cb) : p_(cb != 0 ? static_cast<BYTE *>(SupAlloc(cb)) : nullptr) {}
    ~SupBlock() { SupFree(p_); }
    SupBlock(const SupBlock &) = delete;
    SupBlock &operator=(const SupBlock &) = delete;
    BYTE *get() const { return p_; }

private:
    BYTE *p_;
};

// ---------------------------------------------------------------- DOS handles

SHORT DOSOpen(LPCSTR szPath, WORD wMode);
SHORT DOSCreate(LPCSTR szPath, WORD wAttributes);
LONG DOSSeek(SHORT hFile, LONG lOffset, SHORT nOrigin);
LONG DOSRead(SHORT hFile, void *lpBuf, DWORD dwCount);   // bytes read, or -1
LONG DOSWrite(SHORT hFile, const void *lpBuf, DWORD dwCount);  // bytes written, or -1
SHORT DOSClose(SHORT hFile);
DWORD HugeHandleRead(SHORT hFile, void *lpBuf, DWORD dwCount);
DWORD HugeHandleWrite(SHORT hFile, const void *lpBuf, DWORD dwCount);

// ---------------------------------------------------------------- memory helpers

HGLOBAL GlobalReAllocCopy(HGLOBAL hMem, DWORD dwBytes, WORD wFlags);
void *HugeReAlloc(void *lpMem, DWORD dwBytes);
void *FarLocalReAlloc(void *lpMem, WORD wBytes);
void *FarLocalAlloc(WORD wBytes);
void *FarLocalCalloc(WORD n, WORD wSize);
void FarLocalFree(void *lpMem);

// ---------------------------------------------------------------- BMP

struct BITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct BITMAPCOREHEADER {
    DWORD bcSize;
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
};

constexpr size_t BMP_FILEHEADER_SIZE = 14;
constexpr size_t BMP_INFOHEADER_SIZE = 40;
constexpr size_t BMP_COREHEADER_SIZE = 12;

// The raster support library's state, shared with the raster filter.
// Row sizes are 32-bit so that wide images never wrap them.
struct BMPSTATE {
    STREAM fpOut;
    STREAM fpIn;
    SHORT hOut;  // DOS handles of the handle functions; 0 when closed
    SHORT hIn;
    BITMAPCOREHEADER bmch;
    BITMAPFILEHEADER bmfh;
    BITMAPINFOHEADER bmih;
    DWORD wStride;
    DWORD wRowBytes;
    WORD wPaletteSize;
    RGBQUAD rgbPalette[256];
};

extern BMPSTATE bmpState;

extern const RGBQUAD DefaultPalette2[2];
extern const RGBQUAD DefaultPalette16[16];
extern const RGBQUAD DefaultPalette256[256];

BYTE *PutBMPFileHeader(const BITMAPFILEHEADER *lpbf, BYTE *lpBuf);
const BYTE *GetBMPFileHeader(BITMAPFILEHEADER *lpbf, const BYTE *lpBuf);
BYTE *PutBMPInfoHeader(const BITMAPINFOHEADER *lpbi, BYTE *lpBuf);
const BYTE *GetBMPInfoHeader(BITMAPINFOHEADER *lpbi, const BYTE *lpBuf);
const BYTE *GetBMPCoreHeader(BITMAPCOREHEADER *lpbc, const BYTE *lpBuf);
BYTE *PutBITMAP(const BITMAP *lpbm, BYTE *lpBuf);
const BYTE *GetBITMAP(BITMAP *lpbm, const BYTE *lpBuf);
BYTE *PutRGBQuads(const RGBQUAD *lpPalette, BYTE *lpBuf, int n);
const BYTE *GetRGBQuads(RGBQUAD *lpPalette, const BYTE *lpBuf, int n);

// The largest BMP the raster filters write: its offsets are signed 32-bit
// values for the streams that write it and for most readers.
constexpr DWORD BMP_MAXFILESIZE = 0x7FFFFFFF;
// Sizes the BMP of bmpState from biWidth, biHeight, biBitCount, biPlanes and
// wPaletteSize: wRowBytes, wStride, biSizeImage, bfOffBits (the two headers
// and the palette) and bfSize. The sizes are reckoned in 64 bits first: a BMP
// larger than BMP_MAXFILESIZE gives false and sets nothing.
bool SetBMPSizes(void);
short WriteBMPHeader(void);
short WriteBMPHeaderHandle(void);
short ReadBMPHeader(STREAM fp);
short ReadBMPHeaderHandle(SHORT hFile);
short ReadBMPFileHeaders(LPSTR szFile, BITMAPINFOHEADER *lpbi, BITMAPFILEHEADER *lpbf);
short GetBMPPaletteSize(void);
short GetDIBPaletteSize(const BITMAPINFOHEADER *lpbi);
short GetDIBPaletteSize(const BITMAPCOREHEADER *lpbc);
short GetDisplayPalette(RGBQUAD *lpPalette, short *lpnEntries);
short IsGreyPalette(short nEntries, const RGBQUAD *lpPalette);
short IdentifyBitmapFile(LPSTR szFile);

// ---------------------------------------------------------------- raster files

short OpenInOutFiles(LPSTR szInFile, LPSTR szOutFile);
short OpenInFile(LPSTR szInFile);
short OpenOutFile(LPSTR szOutFile);
short CloseInOutFiles(void);
// The conversion between the files OpenInOutFiles opened (bmpState.fpIn and
// fpOut): 0 or a result code.
typedef short (*CONVERTPROC)(void);
// A result of 0 promises a complete BMP: when bmpState's file header is that
// of a BMP (bfType "BM"), the output is made bfSize bytes long, the rows the
// conversion did not write being zeros (an input that ended early). 0, or 13
// when the output cannot be made that long. Nothing for any other output.
short CompleteBMPFile(void);
// The run of a raster import: clears the BMP headers of bmpState, opens the
// input and the output, converts, and after a successful conversion
// completes the BMP (CompleteBMPFile), then closes both. Returns the code of
// the open or the conversion when it failed; else 13 when the BMP could not
// be completed or the close failed (it writes what the output still
// buffers); else, after Disp(end) (nothing for a null lpOption, for a
// conversion that reports its own end), 0.
short ConvertInOutFiles(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption, CONVERTPROC lpfnConvert);
short OpenInOutHandles(LPSTR szInFile, LPSTR szOutFile);
// The codes the stream functions give for names the handle functions take
// as paths: no name, or a first byte 0 that is no memory-file descriptor,
// 3 or 4; a descriptor, which no handle opens, 10 or 14. 0 for two names.
short CheckInOutNames(LPCSTR szInFile, LPCSTR szOutFile);
short CreateOutHandle(LPSTR szOutFile);
short OpenInHandle(LPSTR szInFile);
short CloseInOutHandles(void);
#ifndef QVX_VFILE_STREAMS
DWORD HugeStreamRead(void *lpBuf, WORD wSize, DWORD dwCount, STREAM fp);
DWORD HugeStreamWrite(const void *lpBuf, WORD wSize, DWORD dwCount, STREAM fp);
#endif
DWORD HugeMemCopy(void *lpDst, const void *lpSrc, DWORD dwCount);
void *AllocLargestBuffer(DWORD *lpdwSize);  // free with SupFree
HGLOBAL AllocLargestHandle(DWORD *lpdwSize);
short CopyInToOut(LPSTR szInFile, LPSTR szOutFile);
short NullDispProc(short nValue);
short RemoveFile(LPSTR szFile);
short RenameFile(LPSTR szFrom, LPSTR szTo);
short ReverseBytes(BYTE *lpBuf, short n);
LPSTR FindFileExtension(LPSTR szName);
void ThresholdRowToMono(const BYTE *lpSrc, BYTE *lpDst, short nSpare, short cbDst, short nBits,
                        const RGBQUAD *lpPalette, short wFlags, WORD wLumRed, WORD wGreenBlue);

// ---------------------------------------------------------------- planes and byte order

extern WORD wIntelOrder;
void PackFourPlanes(WORD n, BYTE *lpDst, const BYTE *lpSrc);
WORD SwapFileWord(WORD w);
DWORD SwapFileDWord(DWORD dw);
void HugeSwab(const void *lpSrc, void *lpDst, DWORD cb);

#endif  // QVXSUP_H
