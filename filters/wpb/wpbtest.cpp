// The WordPerfect bitmap header test and the record reader: a version 1
// graphics file whose records, walked by their lengths, hold a bitmap.
#include <cstdint>

#include "wpb.h"

long WPBFileSize(STREAM fp)
{
    if (StmSeek(fp, 0, 2) != 0) return -1;
    return StmTell(fp);
}

bool ReadWPBRecord(STREAM fp, DWORD at, DWORD dwSize, WPBRECORD *lpRec)
{
    // Type, then the length: a byte below 0xFF; else 0xFF and a word; a
    // word with bit 15 set takes a second word as its low half.
    BYTE b[7] = {};
    if (at >= dwSize || StmSeek(fp, static_cast<long>(at), 0) != 0) return false;
    size_t got = StmRead(b, 1, sizeof b, fp);
    if (got < 2) return false;
    DWORD length, head;
    if (b[1] != 0xFF) {
        length = b[1];
        head = 2;
    } else {
        if (got < 4) return false;
        WORD w = GetINTELWORD(b + 2);
        if (w & 0x8000) {
            if (got < 6) return false;
            length = (static_cast<DWORD>(w & 0x7FFF) << 16) | GetINTELWORD(b + 4);
            head = 6;
        } else {
            length = w;
            head = 4;
        }
    }
    if (static_cast<uint64_t>(at) + head + length > dwSize) return false;
    lpRec->bType = b[0];
    lpRec->dwData = at + head;
    lpRec->dwLength = length;
    return true;
}

short IsWPGBitmapFile(STREAM fp, BYTE *lpHeader)
{
    if (fp == nullptr || lpHeader == nullptr) return 0;
    if (lpHeader[0] != 0xFF || lpHeader[1] != 'W' || lpHeader[2] != 'P' || lpHeader[3] != 'C') return 0;
    if (lpHeader[9] != WPB_FILE_TYPE || lpHeader[10] != WPB_VERSION) return 0;
    long size = WPBFileSize(fp);
    if (size < 0 || size > 0x7FFFFFFF) return 0;
    DWORD at = WPB_FIRST_RECORD;
    WPBRECORD rec;
    while (ReadWPBRecord(fp, at, static_cast<DWORD>(size), &rec)) {
        if (rec.bType == WPB_BITMAP || rec.bType == WPB_BITMAP2) return 1;
        at = rec.dwData + rec.dwLength;
    }
    return 0;
}
