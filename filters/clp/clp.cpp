// Clipboard file filter: converts the bitmap of a Windows clipboard file
// into a BMP file.
//
// A clipboard file is a directory of format entries. A device-independent
// bitmap (CF_DIB) is preferred wherever it stands; else the first
// device-dependent bitmap (CF_BITMAP) is rebuilt from its planes. A palette
// entry (CF_PALETTE) after the bitmap replaces the BMP's palette when its
// entry count matches. One bitmap is converted; a directory without one
// is no picture of ours (350). The filter works on DOS handles.
#include <cstring>

#include "clp.h"

CLPSTATE clpState;
WORD wClpLastDIBProgress;     // kept from one conversion to the next
WORD wClpLastBitmapProgress;  // likewise

namespace {

constexpr size_t CLP_PROBE_MIN = 20;

// Reads a CF_PALETTE entry: its entries replace the BMP palette when their
// count equals the BMP's palette count; a mismatch makes every later
// palette entry unusable too.
short ReadCLPPalette()
{
    CLPSTATE &s = clpState;
    BMPSTATE &bs = bmpState;
    BYTE head[4];
    if (!ReadCLPBytes(head, sizeof head)) return 8;
    WORD count = GetINTELWORD(head + 2);
    if (count != bs.wPaletteSize) s.fPaletteUsable = false;
    for (DWORD i = 0; i < count; i++) {
        BYTE e[4];
        if (!ReadCLPBytes(e, sizeof e)) return 8;
        if (s.fPaletteUsable && i < 256) bs.rgbPalette[i] = {e[2], e[1], e[0], 0};
    }
    return 0;
}

short RewriteCLPPalette()
{
    BMPSTATE &bs = bmpState;
    BYTE quads[4 * 256];
    WORD n = bs.wPaletteSize > 256 ? 256 : bs.wPaletteSize;
    if (n == 0) return 0;
    PutRGBQuads(bs.rgbPalette, quads, n);
    if (DOSSeek(bs.hOut, static_cast<LONG>(BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE), 0) < 0) return 11;
    return WriteCLPBytes(quads, 4u * n) ? 0 : 13;
}

short ReadCLPDirectory()
{
    CLPSTATE &s = clpState;
    BMPSTATE &bs = bmpState;
    BYTE head[CLP_HEADER_SIZE];
    if (DOSSeek(bs.hIn, 0, 0) != 0) return 7;
    if (!ReadCLPBytes(head, sizeof head)) return 8;
    WORD entries = GetINTELWORD(head + 2);

    // A CF_DIB anywhere in the directory is the one converted.
    for (WORD i = 0; i < entries && !s.fDIBPresent; i++) {
        BYTE f[2];
        if (DOSSeek(bs.hIn, static_cast<LONG>(CLP_HEADER_SIZE + CLP_ENTRY_SIZE * i), 0) < 0) return 7;
        if (!ReadCLPBytes(f, sizeof f)) return 8;
        if (GetINTELWORD(f) == CF_DIB) s.fDIBPresent = true;
    }

    short rc = 350;  // until a bitmap is converted
    for (WORD i = 0; i < entries; i++) {
        BYTE e[CLP_ENTRY_SIZE];
        if (DOSSeek(bs.hIn, static_cast<LONG>(CLP_HEADER_SIZE + CLP_ENTRY_SIZE * i), 0) < 0) return 7;
        if (!ReadCLPBytes(e, sizeof e)) return 8;
        WORD format = GetINTELWORD(e);
        DWORD offset = GetINTELDWORD(e + 6);
        bool bitmap = format == CF_DIB || (format == CF_BITMAP && !s.fDIBPresent);
        if (bitmap && s.fBitmapDone) continue;  // one bitmap a conversion
        if (!bitmap && format != CF_PALETTE) continue;
        if (offset > 0x7FFFFFFF || DOSSeek(bs.hIn, static_cast<LONG>(offset), 0) < 0) return 7;
        short r;
        if (bitmap) {
            r = format == CF_DIB ? ConvertCLPDIB() : ConvertCLPBitmap();
            if (r != 0) return r;
            s.fBitmapDone = true;
            rc = 0;
        } else {
            if ((r = ReadCLPPalette()) != 0) return r;
            if (s.fPaletteUsable && s.fBitmapDone && (r = RewriteCLPPalette()) != 0) return r;
        }
        s.wLastFormat = format;
    }
    return rc;
}

short ConvertCLPFile()
{
    CLPSTATE &s = clpState;
    BMPSTATE &bs = bmpState;
    BYTE probe[40] = {};
    LONG got = DOSRead(bs.hIn, probe, 32);
    if (got <= 0) return 8;
    if (static_cast<size_t>(got) < CLP_PROBE_MIN || !IsCLPFile(nullptr, probe)) return 35;
    LONG size = DOSSeek(bs.hIn, 0, 2);
    if (size < 0) return 7;
    s.dwFileSize = static_cast<DWORD>(size);
    std::memcpy(s.rgbDisplay, DefaultPalette256, sizeof s.rgbDisplay);
    GetDisplayPalette(s.rgbDisplay, &s.nDisplayEntries);
    return ReadCLPDirectory();
}

}  // namespace

bool ReadCLPBytes(void *lpBuf, DWORD n) { return n == 0 || HugeHandleRead(bmpState.hIn, lpBuf, n) == n; }

bool WriteCLPBytes(const void *lpBuf, DWORD n) { return n == 0 || HugeHandleWrite(bmpState.hOut, lpBuf, n) == n; }

extern "C" QVXEXPORT short QVXLOADCLP(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    CLPSTATE &s = clpState;
    BMPSTATE &bs = bmpState;
    std::memset(&s, 0, sizeof s);
    s.lpOption = lpOption;
    s.fPaletteUsable = true;
    std::memset(&bs.bmfh, 0, sizeof bs.bmfh);
    std::memset(&bs.bmih, 0, sizeof bs.bmih);
    bs.wPaletteSize = 0;
    short rc = CheckInOutNames(szInFile, szOutFile);
    if (rc == 0) rc = OpenInOutHandles(szInFile, szOutFile);
    if (rc != 0) return rc;
    rc = ConvertCLPFile();
    short rcClose = CloseInOutHandles();
    if (rc != 0) return rc;
    if (rcClose != 0) return 13;
    ReportProgressEnd(lpOption);
    return 0;
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsCLPFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADCLP(szInFile, szOutFile, lpOption);
}
