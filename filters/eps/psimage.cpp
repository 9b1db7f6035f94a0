// Image operators: colorimage, imagemask, currentfile, readhexstring, and
// the BMP that readhexstring writes of the image data it read.
//
// No image reaches the display list. The image parameters (width, height,
// bits) stay 0, as no operator here sets them, so readhexstring reads no
// digits and writes a BMP of headers only. That BMP goes to a temporary
// file, which is removed as soon as it is written: nothing reads it.
#include <cstring>

#include "eps.h"

namespace {

WORD g_width = 0, g_height = 0, g_bits = 0;
bool g_currentFile = false;

short WriteImageBMP(const char *digits)
{
    char name[QVX_PATHMAX];
    if (GetTempFileName(0, "QVX", 0, name) == 0) return 10;
    SHORT h = DOSCreate(name, 0);
    if (h <= 0) {
        if (h == 0) DOSClose(h);
        RemoveFile(name);
        return 10;
    }
    BITMAPFILEHEADER bf{};
    BITMAPINFOHEADER bi{};
    DWORD rowBytes = (static_cast<DWORD>(g_width) * g_bits + 7) >> 3;
    DWORD stride = (rowBytes + 3) & ~3u;
    bi.biSize = 40;
    bi.biWidth = g_width;
    bi.biHeight = g_height;
    bi.biPlanes = 1;
    bi.biBitCount = g_bits;
    int entries = g_bits == 1 ? 2 : g_bits == 4 ? 16 : g_bits == 8 ? 256 : 0;
    bi.biSizeImage = stride * g_height;
    bf.bfType = 0x4D42;
    bf.bfOffBits = 54 + 4 * static_cast<DWORD>(entries);
    bf.bfSize = bf.bfOffBits + bi.biSizeImage;
    BYTE head[54];
    PutBMPFileHeader(&bf, head);
    PutBMPInfoHeader(&bi, head + 14);
    short rc = 0;
    if (DOSWrite(h, head, sizeof head) <= 0) rc = 13;
    if (rc == 0 && entries > 0) {
        BYTE pal[1024];
        PutRGBQuads(bmpState.rgbPalette, pal, entries);
        if (DOSWrite(h, pal, 4 * static_cast<DWORD>(entries)) <= 0) rc = 13;
    }
    if (rc == 0 && rowBytes > 0) {
        PSBUF row;
        if (!row.Reserve(stride + 1)) rc = 64;
        for (const char *p = digits; rc == 0 && p[0] != 0 && p[1] != 0;) {
            std::memset(row.p, 0, stride + 1);
            for (DWORD i = 0; i < rowBytes && p[0] != 0 && p[1] != 0; i++, p += 2) {
                char pair[3] = {p[0], p[1], 0};
                row.p[i] = static_cast<char>(HexTextToInteger(pair));
            }
            if (DOSWrite(h, row.p, stride) <= 0) rc = 9;
        }
    }
    DOSClose(h);
    RemoveFile(name);
    return rc;
}

}  // namespace

void ResetImageState(void) { g_currentFile = false; }

short op_colorimage() { return 350; }

short op_imagemask()
{
    if (CheckOperands(5)) return PSE_UNDERFLOW;
    PsPop(5);  // only operands that hold blocks release one
    return 0;
}

short op_currentfile()
{
    g_currentFile = true;
    return 0;
}

short op_readhexstring()
{
    if (!g_currentFile) return 350;
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type != PS_STRING && o.type != PS_HEXDATA) return PSE_TYPE;
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    DWORD count = ((static_cast<DWORD>(static_cast<WORD>(g_width * g_bits)) + 7) / 8) * g_height * 2;
    PSBUF digits;
    if (!digits.Reserve(count + 1)) return 64;
    while (digits.len < count) {
        int c = PsGet();
        if (c < 0) break;
        if (c == '\r' || c == '\n') continue;
        digits.Add(static_cast<char>(c));
    }
    if (psReader.err != 0) return psReader.err;
    PSBLOCK *b = PsNewText(digits.Str(), digits.len);
    if (b == nullptr) return 64;
    PsReleaseObject(o);
    o.type = PS_HEXDATA;
    o.attribute = 1;
    o.h = b;
    bool whole = digits.len == count;
    short rc = PsPush(PS_BOOLEAN, 1, whole ? 1 : 0);
    if (rc == 0 && whole) rc = WriteImageBMP(digits.Str());
    return rc;
}
