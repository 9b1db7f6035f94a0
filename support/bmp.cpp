// BMP headers and palettes: the file as written and as read, the header
// record converters, and the built-in palettes.
#include <cstring>

#include "qvxsup.h"

// Turns BMP headers and palettes into bytes and back, with bmpState as the one shared record: the
// header and palette readers fill it from a stream or handle, and the header writers send it out.
// On the way out a filter sets width, height, bit count and palette first, and the writer derives
// the remaining sizes. On the way in the palette count is checked before any entry is stored, then
// offsets and row sizes are checked and recomputed. Since there is a single record, reading one
// header overwrites what an earlier read or write left there. The palette helpers at the end
// mostly work on the caller's own data.
BMPSTATE bmpState;

namespace {

// Arguments come in red, green, blue order, while RGBQUAD stores blue first, hence the reversed
// initializer.
constexpr RGBQUAD Rgb(BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; }

// Builds the 256 colours at compile time: a 6 x 7 x 6 colour cube, with its last places given over
// to pure colours and white.
struct Palette256 {
    RGBQUAD e[256];
    constexpr Palette256() : e{}
    {
        constexpr BYTE L6[6] = {0, 85, 128, 170, 213, 255};
        constexpr BYTE L7[7] = {0, 43, 85, 128, 170, 213, 255};
        // Red changes fastest, then green every 6 entries, then blue every 42. Entry 100 has red
        // index 100 % 6 = 4, green index 16 % 7 = 2 and blue index 2, giving (213, 85, 128). The
        // full cube would need 252 entries, so it stops at 249 to leave room for the seven fixed
        // colours below.
        for (int i = 0; i < 249; i++) e[i] = Rgb(L6[i % 6], L7[(i / 6) % 7], L6[i / 42]);
        e[249] = Rgb(255, 0, 0);
        e[250] = Rgb(0, 255, 0);
        e[251] = Rgb(255, 255, 0);
        e[252] = Rgb(0, 0, 255);
        e[253] = Rgb(255, 0, 255);
        e[254] = Rgb(0, 255, 255);
        e[255] = Rgb(255, 255, 255);
    }
};
constexpr Palette256 kPalette256;

// Row bytes of a row of width pixels at bits a pixel, and that rounded up to
// a multiple of 4; false when the sizes do not fit 32 bits.
bool RowSizes(uint64_t width, uint64_t bits, uint64_t planes, DWORD &rowBytes, DWORD &stride)
{
    // Each plane's row is rounded up to whole bytes before multiplying by the planes. A row of 10
    // pixels at 1 bit takes 2 bytes and a stride of 4; 5 pixels at 24 bits take 15 and 16. The
    // arithmetic is 64-bit so that a 32-bit width cannot wrap before the range check.
    uint64_t row = (width * bits + 7) / 8 * planes;
    uint64_t padded = (row + 3) & ~uint64_t{3};
    // Testing the padded size covers both results, as it is never the smaller one. The outputs are
    // left untouched on failure.
    if (padded > 0xFFFFFFFFu) return false;
    rowBytes = static_cast<DWORD>(row);
    stride = static_cast<DWORD>(padded);
    return true;
}

// Fills in the fixed fields and sizes of the headers in bmpState.
void CompleteHeaders()
{
    BMPSTATE &bs = bmpState;
    bs.bmfh.bfType = 0x4D42;
    bs.bmfh.bfReserved1 = bs.bmfh.bfReserved2 = 0;
    bs.bmih.biSize = 40;
    bs.bmih.biPlanes = 1;
    bs.bmih.biCompression = 0;
    bs.bmih.biXPelsPerMeter = bs.bmih.biYPelsPerMeter = 0;
    bs.bmih.biClrUsed = bs.bmih.biClrImportant = 0;
    DWORD width = static_cast<DWORD>(bs.bmih.biWidth);
    switch (bs.bmih.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: {
        WORD bits = bs.bmih.biBitCount;
        // Depths 16 and 24 get no palette, so their pixels start right after the 54 header bytes.
        bs.wPaletteSize = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
        DWORD stride;
        // The local stride is dropped because wStride is derived from wRowBytes below, which also
        // serves the depths whose row bytes the filter supplied.
        if (!RowSizes(width, bits, 1, bs.wRowBytes, stride)) bs.wRowBytes = 0;
        break;
    }
    default:
        break;  // the filter set the row bytes and palette size itself
    }
    bs.wStride = (bs.wRowBytes + 3) & ~DWORD{3};
    bs.bmih.biSizeImage = bs.wStride * static_cast<DWORD>(bs.bmih.biHeight);
    // 54 is the 14-byte file header plus the 40-byte info header, and each palette entry takes 4
    // bytes: 256 entries put the pixels at 1078. A 5 x 3 image at 24 bits has offset 54, image
    // size 16 * 3 = 48 and file size 102.
    bs.bmfh.bfOffBits = 54 + 4 * static_cast<DWORD>(bs.wPaletteSize);
    bs.bmfh.bfSize = bs.bmih.biSizeImage + bs.bmfh.bfOffBits;
}

}  // namespace

const RGBQUAD DefaultPalette2[2] = {Rgb(0, 0, 0), Rgb(255, 255, 255)};
const RGBQUAD DefaultPalette16[16] = {
    Rgb(0, 0, 0),       Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(128, 128, 0), Rgb(0, 0, 128),   Rgb(128, 0, 128),
    Rgb(0, 128, 128),   Rgb(128, 128, 128), Rgb(192, 192, 192), Rgb(255, 0, 0), Rgb(0, 255, 0),   Rgb(255, 255, 0),
    Rgb(0, 0, 255),     Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255)};
// A plain array cannot be initialized from another array, so the macros spell out all 256
// elements. They are constant expressions, so the table does not depend on start-up order.
const RGBQUAD DefaultPalette256[256] = {
#define E(i) kPalette256.e[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192)
#undef E64
#undef E8
#undef E
};

// ---------------------------------------------------------------- converters

BYTE *PutBMPFileHeader(const BITMAPFILEHEADER *lpbf, BYTE *p)
{
    // Fields go to explicit file offsets instead of being copied as a struct, so compiler padding
    // cannot shift them. The returned pointer is just past the record, which lets calls be chained
    // as WriteBMPHeader does.
    SetINTELWORD(p, lpbf->bfType);
    SetINTELDWORD(p + 2, lpbf->bfSize);
    SetINTELWORD(p + 6, lpbf->bfReserved1);
    SetINTELWORD(p + 8, lpbf->bfReserved2);
    SetINTELDWORD(p + 10, lpbf->bfOffBits);
    return p + BMP_FILEHEADER_SIZE;
}

const BYTE *GetBMPFileHeader(BITMAPFILEHEADER *lpbf, const BYTE *p)
{
    // Nothing is validated here; the caller must supply a whole record and test bfType itself.
    lpbf->bfType = GetINTELWORD(p);
    lpbf->bfSize = GetINTELDWORD(p + 2);
    lpbf->bfReserved1 = GetINTELWORD(p + 6);
    lpbf->bfReserved2 = GetINTELWORD(p + 8);
    lpbf->bfOffBits = GetINTELDWORD(p + 10);
    return p + BMP_FILEHEADER_SIZE;
}

BYTE *PutBMPInfoHeader(const BITMAPINFOHEADER *lpbi, BYTE *p)
{
    SetINTELDWORD(p, lpbi->biSize);
    // Signed fields pass through DWORD with their bits unchanged, so a negative value survives the
    // trip back through GetBMPInfoHeader.
    SetINTELDWORD(p + 4, static_cast<DWORD>(lpbi->biWidth));
    SetINTELDWORD(p + 8, static_cast<DWORD>(lpbi->biHeight));
    SetINTELWORD(p + 12, lpbi->biPlanes);
    SetINTELWORD(p + 14, lpbi->biBitCount);
    SetINTELDWORD(p + 16, lpbi->biCompression);
    SetINTELDWORD(p + 20, lpbi->biSizeImage);
    SetINTELDWORD(p + 24, static_cast<DWORD>(lpbi->biXPelsPerMeter));
    SetINTELDWORD(p + 28, static_cast<DWORD>(lpbi->biYPelsPerMeter));
    SetINTELDWORD(p + 32, lpbi->biClrUsed);
    SetINTELDWORD(p + 36, lpbi->biClrImportant);
    return p + BMP_INFOHEADER_SIZE;
}

const BYTE *GetBMPInfoHeader(BITMAPINFOHEADER *lpbi, const BYTE *p)
{
    lpbi->biSize = GetINTELDWORD(p);
    lpbi->biWidth = static_cast<LONG>(GetINTELDWORD(p + 4));
    lpbi->biHeight = static_cast<LONG>(GetINTELDWORD(p + 8));
    lpbi->biPlanes = GetINTELWORD(p + 12);
    lpbi->biBitCount = GetINTELWORD(p + 14);
    lpbi->biCompression = GetINTELDWORD(p + 16);
    lpbi->biSizeImage = GetINTELDWORD(p + 20);
    lpbi->biXPelsPerMeter = static_cast<LONG>(GetINTELDWORD(p + 24));
    lpbi->biYPelsPerMeter = static_cast<LONG>(GetINTELDWORD(p + 28));
    lpbi->biClrUsed = GetINTELDWORD(p + 32);
    lpbi->biClrImportant = GetINTELDWORD(p + 36);
    return p + BMP_INFOHEADER_SIZE;
}

const BYTE *GetBMPCoreHeader(BITMAPCOREHEADER *lpbc, const BYTE *p)
{
    lpbc->bcSize = GetINTELDWORD(p);
    // Width and height are unsigned 16-bit values in this older header, so they cannot be negative
    // once widened.
    lpbc->bcWidth = GetINTELWORD(p + 4);
    lpbc->bcHeight = GetINTELWORD(p + 6);
    lpbc->bcPlanes = GetINTELWORD(p + 8);
    lpbc->bcBitCount = GetINTELWORD(p + 10);
    return p + BMP_COREHEADER_SIZE;
}

BYTE *PutBITMAP(const BITMAP *lpbm, BYTE *p)
{
    // The record is 10 bytes; the bmBits pointer is not stored because it has no meaning outside
    // memory.
    SetINTELWORD(p, static_cast<WORD>(lpbm->bmType));
    SetINTELWORD(p + 2, static_cast<WORD>(lpbm->bmWidth));
    SetINTELWORD(p + 4, static_cast<WORD>(lpbm->bmHeight));
    SetINTELWORD(p + 6, static_cast<WORD>(lpbm->bmWidthBytes));
    p[8] = lpbm->bmPlanes;
    p[9] = lpbm->bmBitsPixel;
    return p + 10;
}

const BYTE *GetBITMAP(BITMAP *lpbm, const BYTE *p)
{
    lpbm->bmType = static_cast<SHORT>(GetINTELWORD(p));
    lpbm->bmWidth = static_cast<SHORT>(GetINTELWORD(p + 2));
    lpbm->bmHeight = static_cast<SHORT>(GetINTELWORD(p + 4));
    lpbm->bmWidthBytes = static_cast<SHORT>(GetINTELWORD(p + 6));
    lpbm->bmPlanes = p[8];
    lpbm->bmBitsPixel = p[9];
    // Points at the bytes after the record inside the caller's buffer. Nothing is copied, so the
    // pointer is good only while that buffer lives.
    lpbm->bmBits = const_cast<BYTE *>(p + 10);
    return p + 10;
}

BYTE *PutRGBQuads(const RGBQUAD *lpPalette, BYTE *p, int n)
{
    // Bytes are placed one by one in the file's blue, green, red, reserved order. With n of 0
    // nothing is written and p comes back unchanged.
    for (int i = 0; i < n; i++, p += 4) {
        p[0] = lpPalette[i].rgbBlue;
        p[1] = lpPalette[i].rgbGreen;
        p[2] = lpPalette[i].rgbRed;
        p[3] = lpPalette[i].rgbReserved;
    }
    return p;
}

const BYTE *GetRGBQuads(RGBQUAD *lpPalette, const BYTE *p, int n)
{
    for (int i = 0; i < n; i++, p += 4) lpPalette[i] = RGBQUAD{p[0], p[1], p[2], p[3]};
    return p;
}

// ---------------------------------------------------------------- writers

short WriteBMPHeader(void)
{
    BMPSTATE &bs = bmpState;
    // Must come before the headers are encoded, as it computes the sizes and offsets they carry.
    CompleteHeaders();
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE];
    PutBMPInfoHeader(&bs.bmih, PutBMPFileHeader(&bs.bmfh, buf));
    // Starts at the beginning of the file whatever the current position, so the header can be
    // rewritten after pixels. Afterwards the stream stands just past the palette. Failures here
    // return 13.
    if (StmSeek(bs.fpOut, 0, 0) != 0) return 13;
    if (StmWrite(buf, BMP_FILEHEADER_SIZE, 1, bs.fpOut) == 0) return 13;
    if (StmWrite(buf + BMP_FILEHEADER_SIZE, BMP_INFOHEADER_SIZE, 1, bs.fpOut) == 0) return 13;
    // The limit of 256 keeps the loop inside the palette table.
    for (int i = 0; i < bs.wPaletteSize && i < 256; i++) {
        BYTE q[4];
        PutRGBQuads(&bs.rgbPalette[i], q, 1);
        if (StmWrite(q, 4, 1, bs.fpOut) == 0) return 13;
    }
    return 0;
}

short WriteBMPHeaderHandle(void)
{
    BMPSTATE &bs = bmpState;
    CompleteHeaders();
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE];
    PutBMPInfoHeader(&bs.bmih, PutBMPFileHeader(&bs.bmfh, buf));
    DOSSeek(bs.hOut, 0, 0);
    if (DOSWrite(bs.hOut, buf, BMP_FILEHEADER_SIZE) < 1) return 13;
    if (DOSWrite(bs.hOut, buf + BMP_FILEHEADER_SIZE, BMP_INFOHEADER_SIZE) < 1) return 13;
    WORD n = bs.wPaletteSize > 256 ? 256 : bs.wPaletteSize;
    if (n != 0) {
        // The palette goes out as one block instead of one small write per entry, since this path
        // writes straight to a handle.
        auto *block = static_cast<BYTE *>(SupAlloc(4u * n));
        if (block == nullptr) return 13;
        PutRGBQuads(bs.rgbPalette, block, n);
        LONG r = DOSWrite(bs.hOut, block, 4u * n);
        // Freed before the result is tested, so that the error return does not leak the block.
        SupFree(block);
        if (r < 1) return 13;
    }
    return 0;
}

// ---------------------------------------------------------------- readers

namespace {

// Checks the palette size against the header, then the pixel offset and the
// row sizes. A palette larger than the 256-entry table (or than the bit
// count can index) is inconsistent and is refused before anything is read.
short CheckPaletteSize(WORD &entries)
{
    BMPSTATE &bs = bmpState;
    // A colour count of 0 in the header means the full palette for the depth, which
    // GetBMPPaletteSize works out from the same bmpState header.
    DWORD n = bs.bmih.biClrUsed ? bs.bmih.biClrUsed : static_cast<DWORD>(GetBMPPaletteSize());
    if (n > 256) return 300;
    WORD bits = bs.bmih.biBitCount;
    // A 4-bit image claiming 17 colours is refused, since 1 << 4 is 16. Testing the depth first
    // also keeps the shift small.
    if (bits <= 8 && n > (DWORD{1} << bits)) return 300;
    entries = static_cast<WORD>(n);
    return 0;
}

short FinishRead(long pos, DWORD expectedOffset)
{
    BMPSTATE &bs = bmpState;
    // The pixels must follow the palette directly; a file with a gap between them is refused. A
    // full 8-bit palette with a 40-byte header requires offset 1078.
    if (bs.bmfh.bfOffBits != expectedOffset) return 300;
    // Needed before the cast below, which would turn a negative width into a huge one.
    if (bs.bmih.biWidth < 0) return 300;
    if (!RowSizes(static_cast<DWORD>(bs.bmih.biWidth), bs.bmih.biBitCount, bs.bmih.biPlanes, bs.wRowBytes,
                  bs.wStride))
        return 300;
    if (pos < 0) return 8;
    // This compares with the size stored in the file, so it has to run before bfSize is replaced
    // below.
    if (static_cast<DWORD>(pos) == bs.bmfh.bfSize) return 300;  // no pixel data
    // The file's own size fields are replaced by values computed from the dimensions, so later
    // code sees consistent numbers.
    bs.bmih.biSizeImage = bs.wStride * static_cast<DWORD>(bs.bmih.biHeight);
    bs.bmfh.bfSize = bs.bmih.biSizeImage + bs.bmfh.bfOffBits;
    return 0;
}

}  // namespace

short ReadBMPHeader(STREAM fp)
{
    BMPSTATE &bs = bmpState;
    BYTE buf[BMP_INFOHEADER_SIZE];
    // Returns 8 for a failed or short read, 350 for a signature or header kind that is not
    // accepted, and 300 for inconsistent values. bmpState may be partly overwritten when any of
    // these is returned.
    if (StmRead(buf, 1, BMP_FILEHEADER_SIZE, fp) != BMP_FILEHEADER_SIZE) return 8;
    GetBMPFileHeader(&bs.bmfh, buf);
    if (bs.bmfh.bfType != 0x4D42) return 350;

    // Asks for single bytes so that the count shows how much arrived: a small file with a core
    // header may hold fewer than 40 more bytes.
    size_t got = StmRead(buf, 1, BMP_INFOHEADER_SIZE, fp);
    if (got == 0) return 8;
    bool core;
    if (buf[0] == 40) {
        if (got != BMP_INFOHEADER_SIZE) return 8;
        GetBMPInfoHeader(&bs.bmih, buf);
        core = false;
    } else if (buf[0] == 12) {
        // A core header: go back to its end, where the palette starts.
        if (got < BMP_COREHEADER_SIZE) return 8;
        // With all 40 bytes read this steps back 28, to file offset 26. The conversion to long
        // comes before the minus sign because negating an unsigned size would give a huge positive
        // number.
        if (StmSeek(fp, -static_cast<long>(got - BMP_COREHEADER_SIZE), 1) != 0) return 8;
        GetBMPCoreHeader(&bs.bmch, buf);
        // The core header is widened into bmih so the rest of the code handles one form. Clearing
        // it leaves biClrUsed at 0, so the palette size follows from the bit count.
        std::memset(&bs.bmih, 0, sizeof bs.bmih);
        bs.bmih.biSize = 40;
        bs.bmih.biWidth = bs.bmch.bcWidth;
        bs.bmih.biHeight = bs.bmch.bcHeight;
        bs.bmih.biPlanes = bs.bmch.bcPlanes;
        bs.bmih.biBitCount = bs.bmch.bcBitCount;
        core = true;
    } else {
        return 350;
    }
    if (bs.bmih.biWidth == 0 || bs.bmih.biHeight == 0) return 300;

    WORD entries;
    if (short rc = CheckPaletteSize(entries)) return rc;
    bs.wPaletteSize = entries;
    // Palette entries after a core header have three bytes, without the reserved one.
    size_t entrySize = core ? 3 : 4;
    for (WORD i = 0; i < entries; i++) {
        BYTE q[4] = {0, 0, 0, 0};
        if (StmRead(q, entrySize, 1, fp) != 1) return 8;
        bs.rgbPalette[i] = RGBQUAD{q[0], q[1], q[2], core ? BYTE{0} : q[3]};
    }
    // 26 is the 14-byte file header plus the 12-byte core header. A 16-colour core file must have
    // its pixels at 26 + 48 = 74.
    DWORD expected = core ? 26 + 3 * static_cast<DWORD>(entries) : 54 + 4 * static_cast<DWORD>(entries);
    return FinishRead(StmTell(fp), expected);
}

short ReadBMPHeaderHandle(SHORT hFile)
{
    BMPSTATE &bs = bmpState;
    BYTE buf[BMP_INFOHEADER_SIZE];
    if (DOSRead(hFile, buf, BMP_FILEHEADER_SIZE) != static_cast<LONG>(BMP_FILEHEADER_SIZE)) return 8;
    GetBMPFileHeader(&bs.bmfh, buf);
    if (bs.bmfh.bfType != 0x4D42) return 350;
    if (DOSRead(hFile, buf, BMP_INFOHEADER_SIZE) != static_cast<LONG>(BMP_INFOHEADER_SIZE)) return 8;
    // Unlike the stream reader, this one accepts only the 40-byte header; a core header gives 350.
    if (GetINTELDWORD(buf) != 40) return 350;
    GetBMPInfoHeader(&bs.bmih, buf);
    if (bs.bmih.biWidth == 0 || bs.bmih.biHeight == 0) return 300;

    WORD entries;
    if (short rc = CheckPaletteSize(entries)) return rc;
    bs.wPaletteSize = entries;
    if (entries != 0) {
        auto *block = static_cast<BYTE *>(SupAlloc(4u * entries));
        if (block == nullptr) return 8;
        LONG r = DOSRead(hFile, block, 4u * entries);
        // Entries are stored only when the whole palette arrived, so a short read leaves the old
        // table as it was.
        if (r == static_cast<LONG>(4u * entries)) GetRGBQuads(bs.rgbPalette, block, entries);
        SupFree(block);
        if (r != static_cast<LONG>(4u * entries)) return 8;
    }
    // A seek of 0 from the current position just reports where the palette ended.
    return FinishRead(DOSSeek(hFile, 0, 1), 54 + 4 * static_cast<DWORD>(entries));
}

// Decodes the two headers into the caller's structs and leaves bmpState alone. Neither the
// signature nor the header size is checked, so the caller has to do that before relying on the
// fields.
short ReadBMPFileHeaders(LPSTR szFile, BITMAPINFOHEADER *lpbi, BITMAPFILEHEADER *lpbf)
{
    STREAM fp = StmOpen(szFile, "rb");
    if (fp == nullptr) return 10;
    BYTE buf[BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE];
    size_t got = StmRead(buf, 1, sizeof buf, fp);
    // Closed before the count is tested, so both outcomes release the stream.
    StmClose(fp);
    if (got != sizeof buf) return 8;
    GetBMPInfoHeader(lpbi, GetBMPFileHeader(lpbf, buf));
    return 0;
}

// ---------------------------------------------------------------- palettes

namespace {
short PaletteEntriesFor(WORD bits) { return bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0; }
}  // namespace

short GetBMPPaletteSize(void)
{
    const BITMAPINFOHEADER &bi = bmpState.bmih;
    // An explicit colour count wins over the depth. It is capped at 32767 so that it stays
    // positive in a short.
    if (bi.biClrUsed != 0) return static_cast<short>(bi.biClrUsed > 0x7FFF ? 0x7FFF : bi.biClrUsed);
    return PaletteEntriesFor(bi.biBitCount);
}

// Same rule as GetBMPPaletteSize, but for a header the caller holds.
short GetDIBPaletteSize(const BITMAPINFOHEADER *lpbi)
{
    if (lpbi->biClrUsed != 0) return static_cast<short>(lpbi->biClrUsed > 0x7FFF ? 0x7FFF : lpbi->biClrUsed);
    return PaletteEntriesFor(lpbi->biBitCount);
}

// This header has no colour count field, so the depth alone decides.
short GetDIBPaletteSize(const BITMAPCOREHEADER *lpbc) { return PaletteEntriesFor(lpbc->bcBitCount); }

// Finds the display's depth from a small compatible bitmap, then copies the system palette or a
// built-in one of the same size. The count goes out through lpnEntries, while the return value is
// just the result of DeleteObject. The caller's table needs room for up to 256 entries.
short GetDisplayPalette(RGBQUAD *lpPalette, short *lpnEntries)
{
    HDC hdc = GetDC(nullptr);
    HBITMAP hbm = CreateCompatibleBitmap(hdc, 1, 1);
    BITMAP bm{};
    GetObject(hbm, sizeof bm, &bm);
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    // Planes and bits multiply: 4 planes of 1 bit make depth 4, hence 16 entries. The rest of the
    // header is zero, so the depth decides the count.
    bi.biBitCount = static_cast<WORD>(bm.bmPlanes * bm.bmBitsPixel);
    short count = GetDIBPaletteSize(&bi);
    *lpnEntries = count;
    // A display depth without a palette leaves the caller's table untouched.
    if (count == 0) {
        ReleaseDC(nullptr, hdc);
        return DeleteObject(hbm);
    }
    auto *entries = static_cast<PALETTEENTRY *>(SupAlloc(4u * static_cast<DWORD>(count)));
    // A failed allocation counts as no entries, so it falls back to the built-in palette just like
    // a display that reports none.
    WORD got = entries ? GetSystemPaletteEntries(hdc, 0, static_cast<WORD>(count), entries) : 0;
    if (got != 0) {
        // When the system gives fewer entries than asked for, the remaining ones keep what the
        // caller had. The reserved byte is not set on this path.
        for (WORD i = 0; i < got && i < count; i++) {
            lpPalette[i].rgbBlue = entries[i].peBlue;
            lpPalette[i].rgbGreen = entries[i].peGreen;
            lpPalette[i].rgbRed = entries[i].peRed;
        }
    } else {
        const RGBQUAD *builtin = count == 2 ? DefaultPalette2 : count == 16 ? DefaultPalette16 : DefaultPalette256;
        std::memcpy(lpPalette, builtin, sizeof(RGBQUAD) * static_cast<size_t>(count));
    }
    ReleaseDC(nullptr, hdc);
    SupFree(entries);
    return DeleteObject(hbm);
}

short IsGreyPalette(short nEntries, const RGBQUAD *lpPalette)
{
    // An empty palette is reported as not grey, which the loop alone would not do.
    if (nEntries <= 0) return 0;
    for (short i = 0; i < nEntries; i++)
        if (lpPalette[i].rgbBlue != lpPalette[i].rgbGreen || lpPalette[i].rgbGreen != lpPalette[i].rgbRed) return 0;
    return 1;
}

// Classifies a file by its first 40 bytes and returns a type code, or an error code when it cannot
// be opened or read. It opens the file through bmpState, so it replaces the input stream held
// there.
short IdentifyBitmapFile(LPSTR szFile)
{
    short rc = OpenInFile(szFile);
    if (rc != 0) return rc;
    // Zero filled so that bytes beyond the end of a short file read as 0 and match none of the
    // tests below.
    BYTE buf[40] = {};
    size_t got = StmRead(buf, 1, sizeof buf, bmpState.fpIn);
    if (got == 0) {
        CloseInOutFiles();
        return 8;
    }
    short result = 0;
    if (buf[0] == 'B' && buf[1] == 'M') {
        DWORD size = GetINTELDWORD(buf + 14);
        // Offset 14 holds the size field of the header after the file header. Exact sizes 40 and
        // 12 are tested first; other sizes from 16 to 64 give 9, and the rest stay unrecognised.
        result = size == 40 ? 6 : size == 12 ? 7 : (size >= 16 && size <= 64) ? 9 : 0;
    } else if (buf[11] == 1 || buf[11] == 4 || buf[11] == 8) {
        result = 5;
    }
    short closed = CloseInOutFiles();
    // A recognised type is returned even if closing failed; the close result shows only when
    // nothing matched.
    return result != 0 ? result : closed;
}
