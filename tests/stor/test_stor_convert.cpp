// StoryBoard pictures whose BMP rows are worked out by hand, and the result
// codes reached with built files and the platform's test hooks.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "qvxhooks.h"

using namespace qvxtest;

extern "C" short QVXLOADSTORY(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace {

class QvxstorTest : public HookedTest {};

// Header, palette (kinds 0xC185 and 0xC186; red i = i / 4, green 1, blue 2),
// the skipped block, the data.
Bytes Story(uint16_t kind, uint16_t mode, uint16_t w, uint16_t h, const Bytes &data, uint8_t selector = 0)
{
    Bytes b(128, 0);
    b[1] = static_cast<uint8_t>(kind), b[2] = static_cast<uint8_t>(kind >> 8);
    b[3] = static_cast<uint8_t>(mode), b[4] = static_cast<uint8_t>(mode >> 8);
    b[5] = static_cast<uint8_t>(w), b[6] = static_cast<uint8_t>(w >> 8);
    b[7] = static_cast<uint8_t>(h), b[8] = static_cast<uint8_t>(h >> 8);
    b[13] = selector;
    if (kind != 0xC184) {
        Bytes pal(768);
        for (int i = 0; i < 256; i++) pal[i] = static_cast<uint8_t>(i / 4), pal[256 + i] = 1, pal[512 + i] = 2;
        b = Cat({b, pal});
    }
    return Cat({b, Bytes(kind == 0xC185 ? 960 : 1920, 0xEE), data});
}

Conversion Convert(const Bytes &f) { return ConvertBytes(QVXLOADSTORY, f, "in.cap"); }

// Mode 11 rows: 640 bytes of v as 0xFF 640 v.
Bytes Mode11Rows(int rows, uint8_t v)
{
    Bytes b;
    for (int i = 0; i < rows; i++) b.insert(b.end(), {0xFF, 0x80, 0x02, v});
    return b;
}

}  // namespace

TEST_F(QvxstorTest, PlanarItems)
{
    // Mode 8, 64 x 2: planes of 8 columns of 2 bytes. A literal of three
    // bytes crosses the bottom of column 0; a run of 0xFF crosses from
    // plane 0 into plane 1.
    struct Case {
        const char *what;
        Bytes data;
        std::vector<Bytes> rows;  // first 8 bytes of each BMP row, top first
    } cases[] = {
        {"across a column bottom", {3, 0x80, 0x40, 0xC0}, {{0x10, 0, 0, 0, 0x11, 0, 0, 0}, {0x01, 0, 0, 0, 0, 0, 0, 0}}},
        {"across a plane end", {0x80 | 18, 0xFF},
         {{0x33, 0x33, 0x33, 0x33, 0x11, 0x11, 0x11, 0x11}, {0x33, 0x33, 0x33, 0x33, 0x11, 0x11, 0x11, 0x11}}},
        // A repeat of count 0 keeps its byte; the data end between items.
        {"count 0, early end", {0x80, 0x55, 1, 0x80}, {{0x10, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = Convert(Story(0xC186, 8, 64, 2, c.data));
        ExpectBmpLayout(r, 64, 2, 4);
        for (int y = 0; y < 2; y++) EXPECT_EQ(Bytes(r.bmp.rows[y].begin(), r.bmp.rows[y].begin() + 8), c.rows[y]) << y;
    }
    // Table 1: entry 11 carries 0xC0 in its fourth byte.
    Conversion r = Convert(Story(0xC184, 8, 64, 2, {}));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(Bytes(r.out.begin() + 54 + 44, r.out.begin() + 54 + 48), (Bytes{192, 192, 192, 0xC0}));
    EXPECT_EQ(r.bmp.palette[0], 0xFFFFFFu);
    r = Convert(Story(0xC185, 1, 64, 2, {}, '?'));
    EXPECT_EQ(r.bmp.palette[0], 0xFCFCFCu);
    r = Convert(Story(0xC185, 1, 64, 2, {}));
    EXPECT_EQ(r.bmp.palette[1], 0x800000u);
}

TEST_F(QvxstorTest, Mode10)
{
    struct Case {
        const char *what;
        Bytes data;
        Bytes row0, row1;  // first 4 bytes
    } cases[] = {
        {"run across the row end and past the picture", {0x80 | 100, 7, 0x80 | 100, 9}, {7, 7, 7, 7}, {7, 7, 7, 7}},
        {"literal with a 16-bit count", Cat({{127, 66, 0}, Bytes(64, 3), {2, 5}}), {3, 3, 3, 3}, {2, 5, 0, 0}},
        {"data end: the rest zero", {2, 4, 5}, {4, 5, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = Convert(Story(0xC185, 10, 64, 2, c.data));
        ExpectBmpLayout(r, 64, 2, 8);
        EXPECT_EQ(Bytes(r.bmp.rows[0].begin(), r.bmp.rows[0].begin() + 4), c.row0);
        EXPECT_EQ(Bytes(r.bmp.rows[1].begin(), r.bmp.rows[1].begin() + 4), c.row1);
        // Entry 5: red 4 x 1 + 3, green 4 x 1 + 3, blue 4 x 2 + 3.
        EXPECT_EQ(r.bmp.palette[5], 0x07070Bu);
    }
    // Every kind reads its data after its own skipped block.
    for (uint16_t kind : {0xC184, 0xC186}) {
        Conversion r = Convert(Story(kind, 10, 64, 1, {0x80 | 64, 8}));
        ASSERT_EQ(r.rc, 0) << kind;
        EXPECT_EQ(r.bmp.rows[0][63], 8) << kind;
    }
}

TEST_F(QvxstorTest, Mode11)
{
    // Row 0: 640 x 5; row 1: 0xFE 200 from above, 0x80|40 of 6, 127 400
    // literal 9s; row 2: 0xFD 640 from above; the rest runs of 1.
    Bytes data = Cat({Mode11Rows(1, 5), {0xFE, 200, 0x80 | 40, 6, 127, 0x90, 0x01}, Bytes(400, 9),
                      {0xFD, 0x80, 0x02}, Mode11Rows(477, 1)});
    Conversion r = Convert(Story(0xC186, 11, 640, 480, data));
    ExpectBmpLayout(r, 640, 480, 8);
    EXPECT_EQ(r.bmp.rows[0][639], 5);
    EXPECT_EQ(r.bmp.rows[1][199], 5);
    EXPECT_EQ(r.bmp.rows[1][200], 6);
    EXPECT_EQ(r.bmp.rows[1][239], 6);
    EXPECT_EQ(r.bmp.rows[1][240], 9);
    EXPECT_EQ(r.bmp.rows[2], r.bmp.rows[1]);
    EXPECT_EQ(r.bmp.rows[479][0], 1);

    // The row above the first one is zero, whatever a conversion before
    // left behind.
    r = Convert(Story(0xC186, 11, 640, 480, Cat({{0xFD, 0x80, 0x02}, Mode11Rows(479, 1)})));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.bmp.rows[0], Bytes(640, 0));

    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"another size", Story(0xC186, 11, 320, 200, Mode11Rows(480, 1)), 350},
        {"an item past 640", Story(0xC186, 11, 640, 480, {0xFF, 0x81, 0x02, 1}), 36},
        {"a literal past 640", Story(0xC186, 11, 640, 480, Cat({{0x80 | 100, 1}, {127, 0x30, 0x02}})), 36},
        {"data end", Story(0xC186, 11, 640, 480, Mode11Rows(479, 1)), 8},
        {"data end inside a literal", Story(0xC186, 11, 640, 480, {100, 1, 2}), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.file).rc, c.want);
    }
}

TEST_F(QvxstorTest, Codes)
{
    const Bytes ok = Story(0xC186, 10, 64, 2, {0x80 | 100, 7});
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"empty", {}, 16},
        {"19 bytes", Bytes(ok.begin(), ok.begin() + 19), 350},
        {"mode 5", Story(0xC186, 5, 64, 2, {}), 350},
        {"width 0x41", Story(0xC186, 10, 0x41, 2, {}), 350},
        {"height 0", Story(0xC186, 10, 64, 0, {}), 350},
        {"palette cut", Bytes(ok.begin(), ok.begin() + 500), 8},
        {"planar literal cut", Story(0xC186, 1, 64, 2, {5, 1, 2}), 8},
        {"planar run cut", Story(0xC186, 1, 64, 2, {0x85}), 8},
        {"mode 10 literal cut", Story(0xC186, 10, 64, 2, {5, 1, 2}), 8},
        {"mode 10 count cut", Story(0xC186, 10, 64, 2, {127, 1}), 8},
        {"65535 x 65535 x 8", Story(0xC186, 10, 0xFF40, 0xFFFF, {}), 350},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.file).rc, c.want);
    }
    ExpectNameCodes(QVXLOADSTORY, ok);
    ExpectClaimFrom20Bytes("qvxistor", ok, CorpusPath("img/pbmtogem_logo.img"));
    for (long allowed : {0L, 1077L, 1078L + 63}) {
        FailWritesAfter fail(allowed);
        EXPECT_EQ(Convert(ok).rc, 13) << allowed;
    }
    {
        MemoryLimit limit(QvxHookMemoryInUse() + 100);
        EXPECT_EQ(Convert(Story(0xC186, 1, 640, 350, {})).rc, 64);
    }
}

// Modes 10 and 11 count 0 to 100 whatever the range; the planar modes use
// the range; no final call is made.
TEST_F(QvxstorTest, Progress)
{
    TempDir dir;
    WriteFile(dir.Path("m10.cap"), Story(0xC186, 10, 64, 2, {0x80 | 64, 1, 0x80 | 64, 2}));
    WriteFile(dir.Path("m8.cap"), Story(0xC186, 8, 64, 2, {0x80 | 16, 1, 0x80 | 16, 2}));
    FreshFilterLib lib("qvxistor");
    ProgressRun r = ConvertWithProgress(*lib, dir.Path("m10.cap"), 1000, 2000);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.values, (std::vector<short>{50, 100}));
    r = ConvertWithProgress(*lib, dir.Path("m8.cap"), 1000, 2000);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.values, (std::vector<short>{1250, 1500, 1750, 2000}));
    r = ConvertWithProgress(*lib, dir.Path("m8.cap"), 1000, 2000, 1, 3);
    EXPECT_EQ(r.rc, 3);
}
