// BMP headers and palettes: the writers, the readers on streams and
// handles, palette sizes, the display palette and the built-in palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvxhooks.h"
#include "qvxsup.h"
#include "testutil.h"

using namespace qvxtest;

namespace {

std::string Fixture(const char *name) { return std::string(QVX_SOURCE_DIR) + "/tests/support_plain/data/" + name; }

// Writes the headers of a width x height image of the given bit count to a
// new file and returns its bytes.
Bytes WriteHeaderFile(const TempDir &dir, LONG width, LONG height, WORD bits)
{
    std::string path = dir.Path("hdr.bmp");
    // bmpState is global and serves as both input and output of the writers, so it is cleared to
    // keep sizes of an earlier case out of this one.
    std::memset(&bmpState, 0, sizeof bmpState);
    bmpState.fpOut = StmOpen(path.c_str(), "wb+");
    bmpState.bmih.biWidth = width;
    bmpState.bmih.biHeight = height;
    bmpState.bmih.biBitCount = bits;
    EXPECT_EQ(WriteBMPHeader(), 0);
    StmClose(bmpState.fpOut);
    // Only the stream pointer is cleared. The computed fields stay, because RowSizesAndOffsets
    // reads wRowBytes and wStride after this function has returned.
    bmpState.fpOut = nullptr;
    return ReadFile(path);
}

// Returns the result code of the stream reader; the header itself is left in bmpState, where the
// caller can check it. The file must exist, since a failed EXPECT_NE does not stop the function.
short ReadHeaderOf(const std::string &path)
{
    STREAM fp = StmOpen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr);
    short rc = ReadBMPHeader(fp);
    StmClose(fp);
    return rc;
}

// The counterpart of ReadHeaderOf for the handle reader, so that one file can be put through both
// and their codes compared. A negative handle means that the open failed.
short ReadHeaderHandleOf(const std::string &path)
{
    SHORT h = DOSOpen(path.c_str(), 0);
    EXPECT_GE(h, 0);
    short rc = ReadBMPHeaderHandle(h);
    DOSClose(h);
    return rc;
}

}  // namespace

TEST(WriteBMPHeader, RowSizesAndOffsets)
{
    struct Case {
        LONG width;
        WORD bits;
        // rowBytes is what the pixels need, stride is that rounded up to a multiple of 4, and
        // offBits is 54 plus 4 bytes for each palette entry. For 33 pixels of 1 bit: 5 bytes,
        // stride 8, and 54 + 2 x 4 = 62.
        DWORD rowBytes, stride, offBits;
    } cases[] = {
        {33, 1, 5, 8, 62}, {3, 24, 9, 12, 54}, {3, 16, 6, 8, 54}, {5, 8, 5, 8, 1078}, {5, 4, 3, 4, 118},
        {70000, 24, 210000, 210000, 54},  // wider than 16-bit row sums allow
    };
    TempDir dir;
    for (const Case &c : cases) {
        Bytes b = WriteHeaderFile(dir, c.width, 2, c.bits);
        EXPECT_EQ(bmpState.wRowBytes, c.rowBytes) << c.width << "x" << c.bits;
        EXPECT_EQ(bmpState.wStride, c.stride) << c.width << "x" << c.bits;
        // The file ends where the pixels would begin, as only headers and palette are written.
        // This must be an ASSERT because the lines below index into b.
        ASSERT_EQ(b.size(), c.offBits);
        EXPECT_EQ(GetINTELDWORD(&b[10]), c.offBits);
        EXPECT_EQ(GetINTELDWORD(&b[34]), 2 * c.stride);
        // The size fields already count the pixel rows that are still to come: for the 33 pixel
        // case 62 + 2 x 8 = 78, though the file has 62 bytes.
        EXPECT_EQ(GetINTELDWORD(&b[2]), c.offBits + 2 * c.stride);
        EXPECT_EQ(GetINTELDWORD(&b[14]), 40u);
        EXPECT_EQ(GetINTELWORD(&b[26]), 1);
        EXPECT_EQ(GetINTELWORD(&b[28]), c.bits);
    }
}

// With 2 bits the row and palette sizes are not worked out but taken from the caller: 3 row bytes
// round up to a stride of 4, and 4 palette entries put the pixels at 54 + 16 = 70.
TEST(WriteBMPHeader, OtherBitCountsKeepTheCallersSizes)
{
    TempDir dir;
    std::string path = dir.Path("b.bmp");
    std::memset(&bmpState, 0, sizeof bmpState);
    bmpState.fpOut = StmOpen(path.c_str(), "wb+");
    bmpState.bmih.biWidth = 10;
    bmpState.bmih.biHeight = 1;
    bmpState.bmih.biBitCount = 2;
    bmpState.wRowBytes = 3;
    bmpState.wPaletteSize = 4;
    EXPECT_EQ(WriteBMPHeader(), 0);
    StmClose(bmpState.fpOut);
    EXPECT_EQ(bmpState.wStride, 4u);
    EXPECT_EQ(bmpState.bmfh.bfOffBits, 70u);
    EXPECT_EQ(ReadFile(path).size(), 70u);
}

TEST(WriteBMPHeader, FailedWriteIs13)
{
    TempDir dir;
    // Each limit stops the output in another part: 0 in the 14-byte file header, 20 in the info
    // header that ends at 54, 60 in the palette that ends at 1078.
    for (long allowed : {0L, 20L, 60L}) {
        std::memset(&bmpState, 0, sizeof bmpState);
        bmpState.fpOut = StmOpen(dir.Path("w.bmp").c_str(), "wb+");
        bmpState.bmih.biWidth = 4;
        bmpState.bmih.biHeight = 4;
        bmpState.bmih.biBitCount = 8;
        QvxHookFailWritesAfter(allowed);
        EXPECT_EQ(WriteBMPHeader(), 13) << allowed;
        // The hook is reset before the stream is closed, so that the failure stays confined to the
        // header write and does not reach the next round.
        QvxHookReset();
        StmClose(bmpState.fpOut);
    }
}

TEST(WriteBMPHeaderHandle, RewriteLeavesPixelsAlone)
{
    TempDir dir;
    std::string path = dir.Path("h.bmp");
    // Two rows of 3 pixels at 24 bits: 9 bytes each, padded to a stride of 12. The values from
    // 0xA0 up are all different, so a shifted or overwritten byte would show.
    Bytes pixels(12 * 2);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(0xA0 + i);
    Bytes file(54 + pixels.size(), 0);
    std::copy(pixels.begin(), pixels.end(), file.begin() + 54);
    WriteFile(path, file);
    std::memset(&bmpState, 0, sizeof bmpState);
    bmpState.hOut = DOSOpen(path.c_str(), 2);
    bmpState.bmih.biWidth = 3;
    bmpState.bmih.biHeight = 2;
    bmpState.bmih.biBitCount = 24;
    EXPECT_EQ(WriteBMPHeaderHandle(), 0);
    DOSClose(bmpState.hOut);
    Bytes out = ReadFile(path);
    ASSERT_EQ(out.size(), 78u);
    EXPECT_EQ(Bytes(out.begin() + 54, out.end()), pixels);
    EXPECT_EQ(out[0], 'B');
    // The header counts the pixels that were already in the file: 54 + 24 = 78.
    EXPECT_EQ(GetINTELDWORD(&out[2]), 78u);
    // The same with a palette: one transfer behind the headers.
    bmpState.hOut = DOSCreate(path.c_str(), 0);
    bmpState.bmih.biBitCount = 4;
    // Blue, green and red get different multiples of i, so a swapped channel shows. Entry 5 has
    // red 15, which is the third byte of its quad in the file, at 54 + 4 x 5 + 2.
    for (int i = 0; i < 16; i++) bmpState.rgbPalette[i] = RGBQUAD{BYTE(i), BYTE(2 * i), BYTE(3 * i), 0};
    EXPECT_EQ(WriteBMPHeaderHandle(), 0);
    DOSClose(bmpState.hOut);
    out = ReadFile(path);
    ASSERT_EQ(out.size(), 118u);
    EXPECT_EQ(out[54 + 4 * 5 + 2], 15);
}

TEST(ReadBMPHeader, ReadsFilesOfAnotherEncoder)
{
    struct Case {
        const char *file;
        LONG width, height;
        WORD bits, entries;
        DWORD stride;
    } cases[] = {
        {"rgb24.bmp", 5, 3, 24, 0, 16},
        {"pal4.bmp", 7, 4, 4, 16, 4},
        {"pal8.bmp", 20, 15, 8, 256, 20},
        {"mono.bmp", 33, 2, 1, 2, 8},
        {"core16.bmp", 5, 3, 4, 16, 4},
    };
    for (const Case &c : cases) {
        std::string path = Fixture(c.file);
        Bytes raw = ReadFile(path);
        STREAM fp = StmOpen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(ReadBMPHeader(fp), 0) << c.file;
        EXPECT_EQ(bmpState.bmih.biWidth, c.width);
        EXPECT_EQ(bmpState.bmih.biHeight, c.height);
        EXPECT_EQ(bmpState.bmih.biBitCount, c.bits);
        EXPECT_EQ(bmpState.wPaletteSize, c.entries);
        EXPECT_EQ(bmpState.wStride, c.stride) << c.file;
        // After a successful read the stream stands at the first pixel byte, so a caller can go on
        // reading rows without a seek.
        EXPECT_EQ(StmTell(fp), static_cast<long>(bmpState.bmfh.bfOffBits)) << c.file;
        // The image size has to match the padded rows: 8 x 2 = 16 for mono.bmp, whose 33 pixels
        // need only 5 bytes a row.
        EXPECT_EQ(bmpState.bmih.biSizeImage, c.stride * c.height);
        StmClose(fp);
        bool core = std::strcmp(c.file, "core16.bmp") == 0;
        for (int i = 0; i < c.entries; i++) {
            // A core header has 12 bytes and 3-byte palette entries, so the palette starts at 14 +
            // 12 = 26; with a 40-byte header it starts at 54 and has 4 bytes an entry.
            size_t o = core ? 26 + 3 * i : 54 + 4 * i;
            EXPECT_EQ(bmpState.rgbPalette[i].rgbBlue, raw[o]);
            EXPECT_EQ(bmpState.rgbPalette[i].rgbRed, raw[o + 2]);
            // The fourth byte must be zero for core palettes too, although the file holds no such
            // byte for them.
            EXPECT_EQ(bmpState.rgbPalette[i].rgbReserved, 0);
        }
        if (!core) {
            EXPECT_EQ(ReadHeaderHandleOf(path), 0) << c.file;
        }
    }
    EXPECT_EQ(ReadHeaderHandleOf(Fixture("core16.bmp")), 350);  // the handle reader takes 40-byte headers only
}

// Three codes are told apart: 350 for a signature or header size that is not accepted, 300 for
// fields that contradict each other, and 8 for a file that ends inside its headers or palette.
TEST(ReadBMPHeader, RejectsInconsistentHeaders)
{
    TempDir dir;
    Bytes good = ReadFile(Fixture("pal8.bmp"));
    // Returns a copy of the good file with width bytes at off replaced by v, low byte first. The
    // good file stays as it is, so each case has a single changed field.
    auto patched = [&](size_t off, DWORD v, int width = 4) {
        Bytes b = good;
        for (int i = 0; i < width; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    struct Case {
        const char *what;
        Bytes data;
        // The codes expected from the stream reader and from the handle reader; they are kept
        // apart so that a case could differ between the two.
        short stream, handle;
    } cases[] = {
        {"no signature", patched(0, 'X', 1), 350, 350},
        {"zero width", patched(18, 0), 300, 300},
        {"zero height", patched(22, 0), 300, 300},
        {"offset off the palette", patched(10, 1000), 300, 300},
        {"more colours than the table", patched(46, 257), 300, 300},
        {"more colours than the bits", patched(28, 4, 2), 300, 300},  // 4 bits, 256 colours used
        {"header size 64", patched(14, 64), 350, 350},
        {"no pixel data", Bytes(good.begin(), good.begin() + 1078), 300, 300},
        {"file header cut", Bytes(good.begin(), good.begin() + 10), 8, 8},
        {"info header cut", Bytes(good.begin(), good.begin() + 30), 8, 8},
        {"palette cut", Bytes(good.begin(), good.begin() + 300), 8, 8},
    };
    // "no pixel data" is told by bfSize: make it the end of the palette.
    for (auto &c : cases)
        if (std::string(c.what) == "no pixel data") SetINTELDWORD(&c.data[2], 1078);
    // Both readers get the same file, which is written anew for each case under one name.
    for (const auto &c : cases) {
        std::string path = dir.Path("bad.bmp");
        WriteFile(path, c.data);
        EXPECT_EQ(ReadHeaderOf(path), c.stream) << c.what;
        EXPECT_EQ(ReadHeaderHandleOf(path), c.handle) << c.what;
    }
}

TEST(ReadBMPHeader, CoreHeaderWithoutPixelsAndTinyCoreFiles)
{
    TempDir dir;
    Bytes core = ReadFile(Fixture("core16.bmp"));
    // 74 bytes are the headers and the palette alone: 14 + 12 + 16 x 3. With bfSize set to the
    // same value no room is left for pixels, hence 300.
    Bytes cut(core.begin(), core.begin() + 74);
    SetINTELDWORD(&cut[2], 74);
    WriteFile(dir.Path("c.bmp"), cut);
    EXPECT_EQ(ReadHeaderOf(dir.Path("c.bmp")), 300);
    // A core file shorter than a 40-byte info header still reads.
    Bytes tiny = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,      // file header, bits at 32
                  12, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0,                 // 1x1, 1 bit
                  0, 0, 0, 255, 255, 255, 0x80, 0, 0, 0};              // palette, one row
    // The whole file has 14 + 12 + 6 + 4 = 36 bytes, fewer than the 54 of a file header with a
    // 40-byte info header. A reader that insisted on 40 bytes would run into the end of the file.
    SetINTELDWORD(&tiny[2], static_cast<DWORD>(tiny.size()));
    WriteFile(dir.Path("t.bmp"), tiny);
    EXPECT_EQ(ReadHeaderOf(dir.Path("t.bmp")), 0);
    EXPECT_EQ(bmpState.rgbPalette[1].rgbRed, 255);
}

TEST(ReadBMPFileHeaders, OpensReadsAndCloses)
{
    BITMAPINFOHEADER bi{};
    BITMAPFILEHEADER bf{};
    std::string path = Fixture("rgb24.bmp");
    size_t before = QvxHookBlocksInUse();
    EXPECT_EQ(ReadBMPFileHeaders(path.data(), &bi, &bf), 0);
    EXPECT_EQ(bf.bfOffBits, 54u);
    EXPECT_EQ(bi.biWidth, 5);
    // An unchanged block count shows that whatever the call took was given back.
    EXPECT_EQ(QvxHookBlocksInUse(), before);
    char missing[] = "/nonexistent.bmp";
    EXPECT_EQ(ReadBMPFileHeaders(missing, &bi, &bf), 10);
    TempDir dir;
    // 20 bytes hold the file header but only 6 bytes of the info header. The result is 8 for the
    // short file, although the first two bytes are not "BM" either.
    WriteFile(dir.Path("s.bmp"), Bytes(20, 'B'));
    EXPECT_EQ(ReadBMPFileHeaders(dir.Path("s.bmp").data(), &bi, &bf), 8);
}

// A nonzero biClrUsed wins over the bit count: 24 bits with 12 used gives 12, 8 bits with 5 used
// gives 5. With zero, 1, 4 and 8 bits give 2, 16 and 256 entries, while 2 and 24 bits give none.
TEST(PaletteSize, FromBitCountOrColoursUsed)
{
    struct Case {
        WORD bits;
        DWORD used;
        short want;
    } cases[] = {{1, 0, 2}, {2, 0, 0}, {4, 0, 16}, {8, 0, 256}, {24, 0, 0}, {24, 12, 12}, {8, 5, 5}};
    for (const Case &c : cases) {
        bmpState.bmih.biBitCount = c.bits;
        bmpState.bmih.biClrUsed = c.used;
        EXPECT_EQ(GetBMPPaletteSize(), c.want);
        EXPECT_EQ(GetDIBPaletteSize(&bmpState.bmih), c.want);
    }
    // A core header has no field for colours used, so its 4 bits alone decide. The function has to
    // tell the two kinds of header apart by itself, as it gets just a pointer.
    BITMAPCOREHEADER bc{12, 1, 1, 1, 4};
    EXPECT_EQ(GetDIBPaletteSize(&bc), 16);
}

TEST(DefaultPalettes, KnownEntries)
{
    EXPECT_EQ(DefaultPalette2[1].rgbRed, 255);
    // Entries 9 and 12 are checked for red and blue because a palette with these two channels
    // swapped would fail here.
    EXPECT_EQ(DefaultPalette16[9].rgbRed, 255);
    EXPECT_EQ(DefaultPalette16[9].rgbBlue, 0);
    EXPECT_EQ(DefaultPalette16[12].rgbBlue, 255);
    EXPECT_EQ(DefaultPalette16[8].rgbGreen, 192);
    // Cube: red L6[i % 6], green L7[(i / 6) % 7], blue L6[i / 42].
    const RGBQUAD &e = DefaultPalette256[187];  // L6[1], L7[3], L6[4]
    // The indices follow from 187: 187 % 6 = 1, 187 / 6 = 31 and 31 % 7 = 3, 187 / 42 = 4.
    EXPECT_EQ(e.rgbRed, 85);
    EXPECT_EQ(e.rgbGreen, 128);
    EXPECT_EQ(e.rgbBlue, 213);
    EXPECT_EQ(DefaultPalette256[248].rgbRed, 128);  // the cube's last entry
    EXPECT_EQ(DefaultPalette256[248].rgbGreen, 255);
    EXPECT_EQ(DefaultPalette256[248].rgbBlue, 255);
    const RGBQUAD &yellow = DefaultPalette256[251];
    EXPECT_EQ(yellow.rgbRed + yellow.rgbGreen + yellow.rgbBlue, 510);
    EXPECT_EQ(DefaultPalette256[255].rgbBlue, 255);
}

TEST(GetDisplayPalette, FollowsTheDisplay)
{
    RGBQUAD pal[256];
    short n = -1;
    struct Case {
        int bits;
        bool hasPalette;
        short want;
    } cases[] = {{8, true, 256}, {8, false, 256}, {4, false, 16}, {1, false, 2}, {24, true, 0}};
    for (const Case &c : cases) {
        QvxHookSetDisplay(c.bits, c.hasPalette);
        // The fill value makes bytes that the call leaves alone recognisable, which the check of
        // rgbReserved below depends on.
        std::memset(pal, 0x77, sizeof pal);
        size_t before = QvxHookBlocksInUse();
        GetDisplayPalette(pal, &n);
        EXPECT_EQ(n, c.want) << c.bits;
        EXPECT_EQ(QvxHookBlocksInUse(), before);
        if (c.want == 16) {
            EXPECT_EQ(0, std::memcmp(pal, DefaultPalette16, sizeof(RGBQUAD) * 16));
        }
        // Without a palette of its own, an 8-bit display must get the built-in 256 colours, byte
        // for byte.
        if (c.want == 256 && !c.hasPalette) {
            EXPECT_EQ(0, std::memcmp(pal, DefaultPalette256, sizeof(RGBQUAD) * 256));
        }
        if (c.want == 256 && c.hasPalette) {
            EXPECT_EQ(pal[255].rgbRed, 255);
            EXPECT_EQ(pal[255].rgbReserved, 0x77);  // left as it was
        }
    }
    // The simulated display outlives the test unless it is reset.
    QvxHookReset();
}

TEST(IsGreyPalette, AllGreyOnly)
{
    // The fourth byte of the middle entry is 9 and must not count: just red, green and blue are
    // compared. An empty palette is not grey, and one channel off by one is enough to fail.
    RGBQUAD grey[3] = {{0, 0, 0, 0}, {7, 7, 7, 9}, {255, 255, 255, 0}};
    EXPECT_EQ(IsGreyPalette(3, grey), 1);
    EXPECT_EQ(IsGreyPalette(0, grey), 0);
    grey[1].rgbGreen = 8;
    EXPECT_EQ(IsGreyPalette(3, grey), 0);
}

// The result tells the kind or the error: 6 for a 40-byte header, 7 for a core header, 9 for
// header size 64, 5 for the bare record below, 0 for none of these, 8 for an empty file, 3 for a
// null name, 10 for a missing file.
TEST(IdentifyBitmapFile, Kinds)
{
    TempDir dir;
    EXPECT_EQ(IdentifyBitmapFile(const_cast<char *>(Fixture("rgb24.bmp").c_str())), 6);
    EXPECT_EQ(IdentifyBitmapFile(const_cast<char *>(Fixture("core16.bmp").c_str())), 7);
    Bytes v4 = ReadFile(Fixture("rgb24.bmp"));
    SetINTELDWORD(&v4[14], 64);
    WriteFile(dir.Path("v.bmp"), v4);
    EXPECT_EQ(IdentifyBitmapFile(dir.Path("v.bmp").data()), 9);
    Bytes ddb(40, 0);
    // Byte 11 decides here: with 4 the otherwise zero record is accepted as kind 5, with 3 it is
    // not recognised.
    ddb[11] = 4;
    WriteFile(dir.Path("d.bin"), ddb);
    EXPECT_EQ(IdentifyBitmapFile(dir.Path("d.bin").data()), 5);
    ddb[11] = 3;
    WriteFile(dir.Path("d.bin"), ddb);
    EXPECT_EQ(IdentifyBitmapFile(dir.Path("d.bin").data()), 0);
    WriteFile(dir.Path("e.bin"), Bytes());
    EXPECT_EQ(IdentifyBitmapFile(dir.Path("e.bin").data()), 8);
    EXPECT_EQ(IdentifyBitmapFile(nullptr), 3);
    char missing[] = "/nonexistent.bmp";
    EXPECT_EQ(IdentifyBitmapFile(missing), 10);
}

TEST(Converters, HeaderRecordsRoundTrip)
{
    BYTE buf[40];
    // Negative values in the signed fields show that the sign survives the way through bytes.
    BITMAPINFOHEADER bi{40, -5, 7, 1, 24, 0, 123, 2835, -1, 3, 4}, back{};
    EXPECT_EQ(PutBMPInfoHeader(&bi, buf), buf + 40);
    // Both directions return the position just behind the record, so calls can be chained along a
    // buffer.
    EXPECT_EQ(GetBMPInfoHeader(&back, buf), buf + 40);
    EXPECT_EQ(0, std::memcmp(&bi, &back, sizeof bi));
    BITMAP bm{0, 10, 20, 4, 1, 8, nullptr}, bm2{};
    PutBITMAP(&bm, buf);
    EXPECT_EQ(GetBITMAP(&bm2, buf), buf + 10);
    EXPECT_EQ(bm2.bmWidthBytes, 4);
    EXPECT_EQ(bm2.bmBitsPixel, 8);
    // The pointer is not carried over from bm, where it is null: it is set to the bytes that
    // follow the 10-byte record.
    EXPECT_EQ(bm2.bmBits, buf + 10);
    RGBQUAD q[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}}, q2[2];
    PutRGBQuads(q, buf, 2);
    // Byte 6 is the third byte of the second quad, so the entries lie 4 bytes apart with red
    // behind blue and green.
    EXPECT_EQ(buf[6], 7);
    GetRGBQuads(q2, buf, 2);
    EXPECT_EQ(0, std::memcmp(q, q2, sizeof q));
}
