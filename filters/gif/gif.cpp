// GIF filter: converts the first image of a GIF file ("GIF87a", "GIF89a")
// into a BMP file of 1, 4 or 8 bits a pixel.
//
// Input and output are virtual files, so memory files work for both. The
// loader reads the header and the logical screen descriptor with its global
// colour table, then walks the blocks: extensions are skipped, the first
// image is converted (gifdecode.cpp) and ends the walk, other bytes are
// passed over. The screen's size and the image's position are not used: the
// image comes out at its own size.
#include <cstring>

#include "gif.h"

GIFSTATE gifState;

short ReadGIFColorTable(WORD count)
{
    BMPSTATE &bs = bmpState;
    std::memset(bs.rgbPalette, 0, sizeof bs.rgbPalette);
    BYTE rgb[256 * 3];
    if (count > 256) count = 256;
    if (count != 0 && StmRead(rgb, 3, count, bs.fpIn) != count) return 8;
    for (WORD i = 0; i < count; i++) bs.rgbPalette[i] = RGBQUAD{rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 0};
    return 0;
}

namespace {

// Skips an extension: its label and its data sub-blocks up to the empty
// one. 0, 8 when a sub-block ends early, 2 when the input ends where a size
// byte is expected.
short SkipGIFExtension()
{
    STREAM fp = bmpState.fpIn;
    if (StmGetc(fp) < 0) return 2;
    for (;;) {
        int size = StmGetc(fp);
        if (size < 0) return 2;
        if (size == 0) return 0;
        BYTE block[255];
        if (StmRead(block, 1, static_cast<size_t>(size), fp) != static_cast<size_t>(size)) return 8;
    }
}

short ConvertGIFFile()
{
    BMPSTATE &bs = bmpState;
    BYTE header[32] = {};
    size_t got = StmRead(header, 1, sizeof header, bs.fpIn);
    if (got == 0) return 16;
    if (got < 20 || !IsGIFFile(bs.fpIn, header)) return 350;
    if (StmSeek(bs.fpIn, 0, 0) != 0) return 8;

    BYTE sig[6];
    if (StmRead(sig, 1, sizeof sig, bs.fpIn) != sizeof sig) return 8;
    if (std::memcmp(sig, "GIF87a", 6) != 0 && std::memcmp(sig, "GIF89a", 6) != 0) return 307;

    BYTE screen[GIF_SCREEN_SIZE];
    if (StmRead(screen, 1, sizeof screen, bs.fpIn) != sizeof screen) return 8;
    // A file without a global table has none: no bytes are read for it.
    gifState.wGlobalColors = (screen[4] & GIF_TABLE) ? static_cast<WORD>(2u << (screen[4] & GIF_TABLESIZE)) : 0;
    short rc = ReadGIFColorTable(gifState.wGlobalColors);
    if (rc != 0) return rc;

    for (;;) {
        int c = StmGetc(bs.fpIn);
        if (c < 0) break;
        if (c == '!') {
            if (SkipGIFExtension() != 0) break;
        } else if (c == ',') {
            return DecodeGIFImage();
        }
        // The trailer ';' and any other byte: reading goes on.
    }
    // A file without an image has no picture.
    return 8;
}

}  // namespace

extern "C" QVXEXPORT short QVXLOADGIF(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    std::memset(&gifState, 0, sizeof gifState);
    gifState.lpOption = lpOption;
    BMPSTATE &bs = bmpState;
    std::memset(&bs.bmfh, 0, sizeof bs.bmfh);
    std::memset(&bs.bmih, 0, sizeof bs.bmih);

    short rc = OpenInOutFiles(szInFile, szOutFile);
    if (rc != 0) return rc;
    rc = ConvertGIFFile();
    short rcClose = CloseInOutFiles();
    if (rc == 0 && rcClose != 0) rc = 21;
    if (rc == 0) ReportProgressEnd(lpOption);
    return rc;
}

extern "C" QVXEXPORT short QVXISMYFILE(LPSTR szInFile) { return IsMyFileTemplate(szInFile, IsGIFFile); }

extern "C" QVXEXPORT short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption)
{
    return QVXLOADGIF(szInFile, szOutFile, lpOption);
}
