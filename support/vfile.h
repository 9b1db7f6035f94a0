// vfile.h - the paged virtual file: a buffered file layer with the shape of
// the run-time streams, keeping file data in pages of memory in front of a
// DOS handle, presenting a memory block as a file (MEMFILEDESC), or wrapping
// a handle the caller already holds.
#ifndef QVX_VFILE_H
#define QVX_VFILE_H

#include "qvxplat.h"

struct VFPAGE {
    DWORD dwOffset;        // file offset of the page's first byte
    DWORD dwChangedStart;  // file offset of the first changed byte
    DWORD dwChangedLength; // bytes in the changed range; 0 = clean
    DWORD dwStamp;         // use stamp from the library's counter
    BYTE *lpMemory;        // the page's memory; null when not loaded
};

struct VFILE {
    WORD wHandle;       // DOS handle; 4096 for a memory file
    DWORD dwMode;       // mode bits (VFParseMode)
    WORD wText;         // non-zero for text mode
    DWORD dwPageSize;   // bytes per page (disk); capacity of the block (memory file)
    DWORD dwFileSize;   // current size of the file
    void *lpName;       // copy of the path (disk files), or the MEMFILEDESC
    VFPAGE *lpPages;    // page records
    WORD wPageCount;
    DWORD dwPosition;
    DWORD dwStart;      // start offset of an object opened on a handle
    DWORD dwDiskSize;   // bytes the DOS file holds (disk files): pages that
                        // still wait to be written back lie beyond it
};

// Record given as the name when VFOpen is called with a null mode.
struct VFHANDLEREC {
    WORD wHandle;
    DWORD dwStart;
};

constexpr DWORD VF_WRITE = 0x0001;
constexpr DWORD VF_READWRITE = 0x0002;
constexpr DWORD VF_APPEND = 0x0008;
constexpr DWORD VF_CREATE = 0x0100;
constexpr DWORD VF_TRUNCATE = 0x0200;
constexpr DWORD VF_MEMORY = 0x1000;
constexpr DWORD VF_HANDLE = 0x2000;
constexpr DWORD VF_TEXT = 0x4000;
constexpr DWORD VF_BINARY = 0x8000;
constexpr WORD VF_MEMHANDLE = 4096;

// Opens a path (or a MEMFILEDESC with a mode holding 'm') with mode letters
// "r", "w", "a", "+", "b", "t", "m"; with a null mode, lpName points to a
// VFHANDLEREC. The mode may be a literal: it is copied before parsing.
VFILE *VFOpen(LPCSTR lpName, LPCSTR lpMode);
short VFClose(VFILE *vf);
DWORD VFRead(void *lpBuffer, WORD wSize, DWORD dwCount, VFILE *vf);
DWORD VFWrite(const void *lpBuffer, WORD wSize, DWORD dwCount, VFILE *vf);
short VFSeek(VFILE *vf, LONG lOffset, short nOrigin);
LONG VFTell(VFILE *vf);
LPSTR VFGets(LPSTR lpBuffer, short n, VFILE *vf);
short VFPuts(LPCSTR lpString, VFILE *vf);
short VFGetc(VFILE *vf);  // -1 at the end of the data
short VFPutc(short c, VFILE *vf);  // c, or -1 when the byte could not be written
short VFSetPageSize(VFILE *vf, DWORD dwSize);
short VFIsBad(VFILE *vf);
LONG VFParseMode(LPSTR lpMode);  // mode bits, or -1; lower-cases the string in place

#endif
