// Conversions of small WordPerfect bitmaps whose BMP rows are worked out by
// hand, and the result codes reached with built files and the platform's
// test hooks.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "qvxhooks.h"
#include "qvxsup.h"
#include "wpb_helpers.h"

using namespace qvxtest;
using namespace wpbtest;

namespace {

class QvxwpbTest : public HookedTest {};

std::vector<Bytes> Rows(const Conversion &r)
{
    std::vector<Bytes> rows;
    for (int y = 0; y < r.bmp.height; y++) rows.push_back(StrideRow(r, y));
    return rows;
}

Bytes Map16()
{
    Bytes m;
    for (int i = 0; i < 16; i++) m.insert(m.end(), {static_cast<uint8_t>(i), 0, 0});
    return m;
}

}  // namespace

TEST_F(QvxwpbTest, HandWorkedRows)
{
    // 4 bits, width 5: coded rows of 3 bytes, BMP rows of 4.
    struct Case {
        const char *what;
        Bytes file;
        std::vector<Bytes> rows;
    } cases[] = {
        {"a run across the row end, a literal", Cat({Header(), ColorMap(Map16()), Bitmap(5, 2, 4, {0x84, 0x12, 2, 0x34, 0x56})}),
         {{0x12, 0x12, 0x12, 0}, {0x12, 0x34, 0x56, 0}}},
        {"fill and repeat", Cat({Header(), ColorMap(Map16()), Bitmap(5, 3, 4, {0x80, 3, 0x00, 2})}),
         {{0xFF, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0}, {0xFF, 0xFF, 0xFF, 0}}},
        // Without a map the bytes are stored inverted and fills are zero.
        {"no map: inverted", Cat({Header(), Bitmap(5, 2, 4, {0x83, 0x12, 0x80, 3})}),
         {{0xED, 0xED, 0xED, 0}, {0, 0, 0, 0}}},
        {"repeat before any row: a zero row", Cat({Header(), ColorMap(Map16()), Bitmap(5, 2, 4, {0x00, 1, 0x83, 7})}),
         {{0, 0, 0, 0}, {7, 7, 7, 0}}},
        // The record ends inside the first row: the rest is zeros.
        {"record ends early", Cat({Header(), ColorMap(Map16()), Bitmap(5, 2, 4, {1, 0x99}), End()}),
         {{0x99, 0, 0, 0}, {0, 0, 0, 0}}},
        // Rotation 180: rows in file order, the first row at the bottom.
        {"rotation 180", Cat({Header(), ColorMap(Map16()), Bitmap2(180, 5, 2, 4, {0x83, 1, 0x83, 2})}),
         {{2, 2, 2, 0}, {1, 1, 1, 0}}},
        {"rotation 0", Cat({Header(), ColorMap(Map16()), Bitmap2(0x8000, 5, 2, 4, {0x83, 1, 0x83, 2})}),
         {{1, 1, 1, 0}, {2, 2, 2, 0}}},
        // 2 bits, width 5: one coded byte pair a row, 4-bit BMP rows.
        {"2 bits", Cat({Header(), ColorMap(Map16()), Bitmap(5, 1, 2, {2, 0x1B, 0xC0})}), {{0x01, 0x23, 0x30, 0}}},
        // Longer records: a colour map of 300 entries (16-bit length)
        // before a bitmap with a 32-bit length.
        {"long records", Cat({Header(), ColorMap(Bytes(900, 1)), Bitmap(5, 1, 4, {0x83, 5}, 32)}), {{5, 5, 5, 0}}},
        // Bytes after the last row (even in another record) are not read.
        {"items past the last row", Cat({Header(), ColorMap(Map16()), Bitmap(5, 1, 4, {0x83, 5, 0x83, 6}), End()}),
         {{5, 5, 5, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = ConvertBytes(c.file);
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
        EXPECT_EQ(r.bmp.bitCount, 4);
        EXPECT_EQ(r.out.size(), 54 + 64 + 4 * c.rows.size());
        EXPECT_EQ(Rows(r), c.rows);
    }
}

TEST_F(QvxwpbTest, Palettes)
{
    struct Case {
        const char *what;
        Bytes file;
        std::vector<uint32_t> first;
    } cases[] = {
        {"1 bit with a map: black and white", Cat({Header(), ColorMap({9, 9, 9, 8, 8, 8}), Bitmap(8, 1, 1, {0x81, 0xF0})}),
         {0x000000, 0xFFFFFF}},
        {"2 bits without a map", Cat({Header(), Bitmap(4, 1, 2, {0x81, 0})}), {0xFFFFFF, 0xFF0000, 0x0000FF, 0x000000, 0x000080}},
        {"4 bits with a map", Cat({Header(), ColorMap({1, 2, 3, 4, 5, 6}), Bitmap(2, 1, 4, {0x81, 0})}),
         {0x010203, 0x040506, 0x000000}},
        {"8 bits without a map", Cat({Header(), Bitmap(2, 1, 8, {0x82, 0})}), {0x000000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = ConvertBytes(c.file);
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
        ASSERT_GE(r.bmp.palette.size(), c.first.size());
        for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(r.bmp.palette[i], c.first[i]) << i;
    }
}

// A row wider than the fixed buffers of old: 40000 pixels of 8 bits.
TEST_F(QvxwpbTest, WideRow)
{
    Bytes items;
    for (int i = 0; i < 40000 * 2 / 127 + 1; i++) items.insert(items.end(), {0xFF, static_cast<uint8_t>(i)});
    Conversion r = ConvertBytes(Cat({Header(), Bitmap(40000, 2, 8, items)}));
    ExpectBmpLayout(r, 40000, 2, 8);
    EXPECT_EQ(r.bmp.rows[1][0], static_cast<uint8_t>(~(40000 / 127)));
}

TEST_F(QvxwpbTest, Codes)
{
    const Bytes ok = Cat({Header(), ColorMap(Map16()), Bitmap(5, 2, 4, {0x86, 1})});
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"empty", {}, 350},
        {"version 2", Cat({Header(2), ColorMap(Map16()), Bitmap(5, 2, 4, {0x86, 1})}), 350},
        {"no bitmap", Cat({Header(), ColorMap(Map16()), End()}), 350},
        {"record type 0 before the bitmap", Cat({Header(), Record(0, {1, 2}), Bitmap(5, 2, 4, {0x86, 1})}), 0},
        {"bitmap record past the end of the file", Bytes(ok.begin(), ok.end() - 1), 350},
        {"depth 3", Cat({Header(), ColorMap(Map16()), Bitmap(5, 2, 3, {0x86, 1})}), 350},
        {"depth 16", Cat({Header(), Bitmap(5, 2, 16, {0x86, 1})}), 350},
        {"width 0", Cat({Header(), Bitmap(0, 2, 4, {0x86, 1})}), 350},
        {"height 0", Cat({Header(), Bitmap(5, 0, 4, {0x86, 1})}), 350},
        {"bitmap fields cut", Cat({Header(), Record(11, Words({5, 2}))}), 350},
        {"65535 x 65535", Cat({Header(), Bitmap(65535, 65535, 8, {0x00, 0xFF})}), 350},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConvertBytes(c.file).rc, c.want);
    }
    ExpectNameCodes(QVXLOADWPB, ok);

    // Writes: headers and palette in one block of 118 bytes, then rows of 4.
    for (long allowed : {0L, 117L, 118L, 121L}) {
        FailWritesAfter failWrites(allowed);
        EXPECT_EQ(ConvertBytes(ok).rc, 13) << allowed;
    }
    {
        MemoryLimit limit(QvxHookMemoryInUse() + 1000);
        EXPECT_EQ(ConvertBytes(ok).rc, 64);
    }
    TempDir dir;
    WriteFile(dir.Path("in.wpg"), ok);
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun r = ConvertWithProgress(QVXLOADWPB, dir.Path("in.wpg"), opt);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.values, (std::vector<short>{50, 100, 100}));
    r = ConvertWithProgress(QVXLOADWPB, dir.Path("in.wpg"), opt, 1, 9);
    EXPECT_EQ(r.rc, 9);

    FilterLib lib("qvxiwpb");
    ASSERT_TRUE(lib.Ok());
    EXPECT_EQ(lib.IsMyFile(dir.Path("in.wpg")), 1);
    EXPECT_EQ(lib.IsMyFile(CorpusPath("wpb/im_input.wpg")), 0);
    WriteFile(dir.Path("v2.wpg"), Cat({Header(2), ColorMap(Map16()), Bitmap(5, 2, 4, {0x86, 1})}));
    EXPECT_EQ(lib.IsMyFile(dir.Path("v2.wpg")), 0);
}
