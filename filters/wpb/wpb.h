// wpb.h - the parts of the WordPerfect bitmap filter and the state they
// share.
//
// wpb.cpp       the loader: records before the bitmap, BMP headers, palette
// wpbtest.cpp   the header test and the record reader both use
// wpbdecode.cpp the run-length rows of the bitmap record
#ifndef QVX_WPB_H
#define QVX_WPB_H

#include "qvxsup.h"

constexpr size_t WPB_HEADER_SIZE = 16;  // 0xFF "WPC", data offset, product, file type, version ...
constexpr size_t WPB_START_SIZE = 8;    // the start record
constexpr DWORD WPB_FIRST_RECORD = WPB_HEADER_SIZE + WPB_START_SIZE;
constexpr BYTE WPB_FILE_TYPE = 22;      // byte 9
constexpr BYTE WPB_VERSION = 1;         // byte 10: records as read here

// Record types.
constexpr BYTE WPB_COLORMAP = 14;
constexpr BYTE WPB_BITMAP = 11;
constexpr BYTE WPB_BITMAP2 = 20;  // rotation and frame before the bitmap fields

constexpr DWORD WPB_WINDOW = 32000;  // bytes of record data read at a time

// A record: its type, where its data start and how many bytes they hold.
struct WPBRECORD {
    BYTE bType;
    DWORD dwData;
    DWORD dwLength;
};

// The state of one conversion; the loader clears it.
struct WPBSTATE {
    FILTEROPTION *lpOption;  // the host's record (may be null)
    BYTE header[WPB_HEADER_SIZE];
    bool fColorMap;          // a colour map came before the bitmap
    WORD wWidth, wHeight, wDepth, wBits;
    WORD wRotation;
    DWORD dwSrcRowBytes;     // bytes of a coded row
    DWORD dwBitsStart;       // the coded rows in the file
    DWORD dwBitsLength;
    WORD wLastProgress;
};
extern WPBSTATE wpbState;

// Reads the record at `at` (type and length) of a file of dwSize bytes;
// false when it does not fit in the file.
bool ReadWPBRecord(STREAM fp, DWORD at, DWORD dwSize, WPBRECORD *lpRec);
// The size of the file, or -1.
long WPBFileSize(STREAM fp);

short IsWPGBitmapFile(STREAM fp, BYTE *lpHeader);

// Decodes the coded rows into the BMP rows behind the palette: 0 or a code.
short DecodeWPBBitmap(void);

#endif  // QVX_WPB_H
