// Conversions of small clipboard files built from the format's byte layout,
// with BMP rows worked out by hand, and the result codes reached with built
// files and the platform's test hooks.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "qvxhooks.h"
#include "qvxsup.h"

using namespace qvxtest;

extern "C" short QVXLOADCLP(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace {

class QvxclpTest : public HookedTest {};

void Put16(Bytes &b, uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
void Put32(Bytes &b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A clipboard file of the given (format, data) entries.
Bytes Clp(const std::vector<std::pair<uint16_t, Bytes>> &entries)
{
    Bytes dir, data;
    Put16(dir, 0xC350);
    Put16(dir, static_cast<uint32_t>(entries.size()));
    uint32_t offset = 4 + 89 * static_cast<uint32_t>(entries.size());
    for (const auto &[format, payload] : entries) {
        Put16(dir, format);
        Put32(dir, static_cast<uint32_t>(payload.size()));
        Put32(dir, offset + static_cast<uint32_t>(data.size()));
        dir.resize(dir.size() + 79, 0);
        data.insert(data.end(), payload.begin(), payload.end());
    }
    return Cat({dir, data});
}

// A packed DIB: info header, colour table, pixels.
Bytes Dib(int32_t w, int32_t h, uint16_t bits, uint32_t clrUsed, const Bytes &table, const Bytes &pixels,
          uint32_t sizeImage = 0)
{
    Bytes b;
    for (uint32_t v : {40u, static_cast<uint32_t>(w), static_cast<uint32_t>(h)}) Put32(b, v);
    Put16(b, 1);
    Put16(b, bits);
    for (uint32_t v : {0u, sizeImage, 0u, 0u, clrUsed, 0u}) Put32(b, v);
    return Cat({b, table, pixels});
}

// A GDI BITMAP record and its rows.
Bytes Bitmap(int16_t w, int16_t h, int16_t widthBytes, uint8_t planes, uint8_t bits, const Bytes &rows)
{
    Bytes b;
    Put16(b, 0);
    Put16(b, static_cast<uint16_t>(w));
    Put16(b, static_cast<uint16_t>(h));
    Put16(b, static_cast<uint16_t>(widthBytes));
    b.insert(b.end(), {planes, bits});
    Put32(b, 0);
    return Cat({b, rows});
}

Bytes Palette(std::initializer_list<uint32_t> rgb)
{
    Bytes b;
    Put16(b, 0x300);
    Put16(b, static_cast<uint32_t>(rgb.size()));
    for (uint32_t c : rgb) b.insert(b.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 0});
    return b;
}

Conversion Convert(const Bytes &clp) { return ConvertBytes(QVXLOADCLP, clp, "in.clp"); }

std::vector<Bytes> Rows(const Conversion &r)
{
    std::vector<Bytes> rows;
    for (int y = 0; y < r.bmp.height; y++) rows.push_back(StrideRow(r, y));
    return rows;
}

// 2 x 2, 1 bit, black and white table; rows bottom-up.
const Bytes kTable2 = {0, 0, 0, 0, 255, 255, 255, 0};
Bytes SmallDib() { return Dib(2, 2, 1, 0, kTable2, {0x80, 0, 0, 0, 0x40, 0, 0, 0}); }

}  // namespace

TEST_F(QvxclpTest, DibBehindAFileHeader)
{
    Conversion r = Convert(Clp({{8, SmallDib()}}));
    ASSERT_EQ(r.rc, 0);
    Bytes want = Cat({{'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0}, SmallDib()});
    want[14 + 20] = 8;  // the image size the filter fills in
    EXPECT_EQ(r.out, want);

    // Pixels that end early: the rest of the BMP is zeros.
    Bytes cut = SmallDib();
    cut.resize(cut.size() - 5);
    r = Convert(Clp({{8, cut}}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.size(), 70u);
    EXPECT_EQ(Rows(r), (std::vector<Bytes>{{0, 0, 0, 0}, {0x80, 0, 0, 0}}));

    // An uncompressed DIB whose image size field is wrong: the rows the
    // header describes are copied, and the field says their size.
    r = Convert(Clp({{8, Dib(2, 2, 1, 0, kTable2, {0x80, 0, 0, 0, 0x40, 0, 0, 0}, 5)}}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, want);

    // A core header: 3-byte colours widened, a 40-byte header written.
    Bytes core;
    Put32(core, 12);
    Put16(core, 2);
    Put16(core, 1);
    Put16(core, 1);
    Put16(core, 1);
    core = Cat({core, {1, 2, 3, 4, 5, 6}, {0xC0, 0, 0, 0}});
    r = Convert(Clp({{8, core}}));
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
    EXPECT_EQ(r.bmp.offBits, 62u);
    EXPECT_EQ(r.bmp.palette, (std::vector<uint32_t>{0x030201, 0x060504}));
    EXPECT_EQ(Rows(r), (std::vector<Bytes>{{0xC0, 0, 0, 0}}));
}

TEST_F(QvxclpTest, WhichEntryIsConverted)
{
    const Bytes bm = Bitmap(8, 1, 2, 1, 1, {0xF0, 0});
    struct Case {
        const char *what;
        Bytes file;
        short want;
        uint32_t size;  // of the output
    } cases[] = {
        // Two entries: the DIB wins although the bitmap comes first.
        {"bitmap then DIB", Clp({{2, bm}, {8, SmallDib()}}), 0, 70},
        {"DIB then bitmap", Clp({{8, SmallDib()}, {2, bm}}), 0, 70},
        {"two DIBs: the first", Clp({{8, SmallDib()}, {8, SmallDib()}}), 0, 70},
        {"bitmap alone", Clp({{2, bm}}), 0, 66},
        {"no entries", Cat({Clp({}), Bytes(20, 0)}), 350, 0},
        {"only a palette", Clp({{9, Palette({0xFF0000})}}), 350, 0},
        {"text, then a palette", Clp({{1, {'a', 0}}, {9, Palette({0xFF0000})}}), 350, 0},
        {"only text", Clp({{1, {'a', 0}}}), 350, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = Convert(c.file);
        EXPECT_EQ(r.rc, c.want);
        if (c.want == 0) {
            EXPECT_EQ(r.out.size(), c.size);
        }
    }
}

TEST_F(QvxclpTest, PaletteEntries)
{
    // After the DIB, a palette of its count replaces the BMP palette.
    Conversion r = Convert(Clp({{8, SmallDib()}, {9, Palette({0x112233, 0x445566})}}));
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.bmp.ok);
    EXPECT_EQ(r.bmp.palette, (std::vector<uint32_t>{0x112233, 0x445566}));
    // Another count, or a palette before the bitmap, leaves it.
    for (const Bytes &f : {Clp({{8, SmallDib()}, {9, Palette({0x112233})}}),
                           Clp({{9, Palette({0x112233, 0x445566})}, {8, SmallDib()}})}) {
        r = Convert(f);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.bmp.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    }
}

TEST_F(QvxclpTest, Bitmaps)
{
    struct Case {
        const char *what;
        Bytes bitmap;
        int bits;
        std::vector<Bytes> rows;  // top row first
    } cases[] = {
        {"1 bit", Bitmap(9, 2, 2, 1, 1, {0xAA, 0x80, 0x55, 0x00}), 1, {{0xAA, 0x80, 0, 0}, {0x55, 0, 0, 0}}},
        // One plane of 4 bits: the rows as they stand.
        {"one plane of 4 bits", Bitmap(3, 1, 2, 1, 4, {0x12, 0x30}), 4, {{0x12, 0x30, 0, 0}}},
        // Four planes: pixel bit k from plane k. Pixels 0..3 of width 4:
        // plane 0 = 1010, plane 1 = 0110, plane 2 = 0001, plane 3 = 1000: 9, 2, 3, 4.
        {"four planes", Bitmap(4, 1, 2, 4, 1, {0xA0, 0, 0x60, 0, 0x10, 0, 0x80, 0}), 4, {{0x92, 0x34, 0, 0}}},
        // Two planes: the planes above are zero; 1, 2, 3, 0.
        {"two planes", Bitmap(4, 1, 2, 2, 1, {0xA0, 0, 0x60, 0}), 4, {{0x12, 0x30, 0, 0}}},
        // Eight planes, width 2: pixel 0 has bits 0 and 7, pixel 1 bit 3.
        {"eight planes", Bitmap(2, 1, 2, 8, 1, {0x80, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0x80, 0}), 8,
         {{0x81, 0x08, 0, 0}}},
        {"24 bits", Bitmap(1, 1, 4, 1, 24, {1, 2, 3, 0}), 24, {{1, 2, 3, 0}}},
        {"32 bits", Bitmap(1, 1, 4, 1, 32, {1, 2, 3, 4}), 32, {{1, 2, 3, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = Convert(Clp({{2, c.bitmap}}));
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
        EXPECT_EQ(r.bmp.bitCount, c.bits);
        EXPECT_EQ(Rows(r), c.rows);
        EXPECT_EQ(r.out.size(), r.bmp.fileSize);
    }
    // 1 bit: black and white; planes: the built-in 16 colours, which a
    // palette entry of 16 after the bitmap replaces.
    Conversion m = Convert(Clp({{2, Bitmap(8, 1, 2, 1, 1, {0xF0, 0})}}));
    EXPECT_EQ(m.bmp.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    const Bytes planes4 = Bitmap(4, 1, 2, 4, 1, {0xA0, 0, 0x60, 0, 0x10, 0, 0x80, 0});
    m = Convert(Clp({{2, planes4}}));
    ASSERT_EQ(m.bmp.palette.size(), 16u);
    EXPECT_EQ(m.bmp.palette[1], 0x800000u);
    EXPECT_EQ(m.bmp.palette[15], 0xFFFFFFu);
    m = Convert(Clp({{2, planes4}, {9, Palette({0x010203, 0x040506, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})}}));
    ASSERT_EQ(m.rc, 0);
    EXPECT_EQ(m.bmp.palette[1], 0x040506u);
    EXPECT_EQ(m.bmp.palette[15], 20u);
    // 8 bits take the display palette.
    Conversion r = Convert(Clp({{2, Bitmap(1, 1, 2, 1, 8, {5, 0})}}));
    ASSERT_EQ(r.rc, 0);
    RGBQUAD display[256];
    short n = 0;
    GetDisplayPalette(display, &n);
    ASSERT_EQ(r.bmp.palette.size(), 256u);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(r.bmp.palette[i], static_cast<uint32_t>(display[i].rgbRed << 16 | display[i].rgbGreen << 8 | display[i].rgbBlue));
}

TEST_F(QvxclpTest, Codes)
{
    Bytes big(300 * 4, 0);
    const Bytes whole = Clp({{8, SmallDib()}});
    Bytes rle = Dib(2, 2, 8, 1, Bytes(4, 0), Bytes(8, 0), 0x7FFFFFF0);
    rle[16] = 1;  // run-length coded: as long as the image size says
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"empty", {}, 8},
        {"19 bytes", Bytes(19, 0), 35},
        {"another identifier", Cat({{0x51, 0xC3, 1, 0}, Bytes(30, 0)}), 35},
        {"256 entries or more", Cat({{0x50, 0xC3, 0, 1}, Bytes(30, 0)}), 35},
        {"entry cut short", Bytes(whole.begin(), whole.begin() + 50), 8},
        {"DIB of 300 colours", Clp({{8, Dib(2, 2, 8, 300, big, Bytes(8, 0))}}), 300},
        {"DIB of 3 colours at 1 bit", Clp({{8, Dib(2, 2, 1, 3, Bytes(12, 0), Bytes(8, 0))}}), 300},
        {"DIB header of 108 bytes", Clp({{8, Cat({{108, 0, 0, 0}, Bytes(120, 0)})}}), 300},
        {"DIB of width 0", Clp({{8, Dib(0, 2, 1, 0, kTable2, Bytes(8, 0))}}), 350},
        {"DIB over 2 GB", Clp({{8, Dib(0x40000000, 1, 24, 0, {}, Bytes(8, 0))}}), 350},
        {"compressed DIB over 2 GB", Clp({{8, rle}}), 350},
        {"DIB colours cut", Clp({{8, Dib(2, 2, 8, 0, Bytes(10, 0), {})}}), 8},
        {"bitmap of 9 bits", Clp({{2, Bitmap(1, 1, 2, 1, 9, {0, 0})}}), 350},
        {"bitmap of 15 bits", Clp({{2, Bitmap(1, 1, 2, 1, 15, {0, 0})}}), 350},
        {"bitmap of 5 planes", Clp({{2, Bitmap(1, 1, 2, 5, 1, Bytes(10, 0))}}), 350},
        {"bitmap of height 0", Clp({{2, Bitmap(1, 0, 2, 1, 1, {0, 0})}}), 350},
        {"bitmap without rows", Clp({{2, Bitmap(8, 2, 2, 1, 1, {})}}), 8},
        {"bitmap record cut", Clp({{2, Bytes(8, 1)}}), 8},
        {"palette cut", Clp({{8, SmallDib()}, {9, {0, 3, 2}}}), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.file).rc, c.want);
    }
    ExpectNameCodes(QVXLOADCLP, Clp({{8, SmallDib()}}));
    ExpectClaimFrom20Bytes("qvxiclp", Clp({{8, SmallDib()}}), CorpusPath("img/pbmtogem_logo.img"));

    // Writes that store part of their bytes fail: the headers of the DIB
    // (62 bytes), its pixels, a bitmap row, the rewritten palette.
    struct W {
        Bytes file;
        long allowed;
    } writes[] = {{Clp({{8, SmallDib()}}), 0}, {Clp({{8, SmallDib()}}), 61}, {Clp({{8, SmallDib()}}), 65},
                  {Clp({{2, Bitmap(8, 2, 2, 1, 1, {1, 0, 2, 0})}}), 63},
                  {Clp({{8, SmallDib()}, {9, Palette({1, 2})}}), 69}};
    for (const W &w : writes) {
        FailWritesAfter fail(w.allowed);
        EXPECT_EQ(Convert(w.file).rc, 13) << w.allowed;
    }
    {
        MemoryLimit limit(QvxHookMemoryInUse() + 1000);
        EXPECT_EQ(Convert(Clp({{8, SmallDib()}})).rc, 64);
    }
    TempDir dir;
    WriteFile(dir.Path("in.clp"), Clp({{2, Bitmap(8, 4, 2, 1, 1, Bytes(8, 1))}}));
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun p = ConvertWithProgress(QVXLOADCLP, dir.Path("in.clp"), opt, 2, 5);
    EXPECT_EQ(p.rc, 5);
}
