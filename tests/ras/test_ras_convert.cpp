// Conversions of small Sun rasters whose BMP rows are worked out by hand:
// the three depths, the 4-bit case, palettes, both raw types and the RGB
// type, and the byte-encoded stream.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "ras_helpers.h"

using namespace qvxtest;
using namespace rastest;

namespace {

class QvxrasConvert : public HookedTest {};

// The BMP's rows as stored, top picture row first, padding included.
std::vector<Bytes> Rows(const Conversion &r)
{
    std::vector<Bytes> rows;
    for (int y = 0; y < r.bmp.height; y++) rows.push_back(StrideRow(r, y));
    return rows;
}

}  // namespace

TEST_F(QvxrasConvert, HandWorkedRows)
{
    // A 768-byte map of three ramps; a 48-byte one of 16 entries.
    Bytes map256, map16;
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 256; i++) map256.push_back(static_cast<uint8_t>(k == 0 ? i : k == 1 ? 255 - i : i / 2));
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 16; i++) map16.push_back(static_cast<uint8_t>(16 * i + k));
    struct Case {
        const char *what;
        Bytes file;
        int bits;
        std::vector<Bytes> rows;
    } cases[] = {
        // Width 3, 8 bits: file rows of 4 bytes. 0x80 4 7 is five 7s across
        // the row end, 0x80 0 one 0x80.
        {"byte-encoded across the row end", Ras(3, 2, 8, 2, map256, {0x80, 4, 7, 0x80, 0, 1, 2}), 8,
         {{7, 7, 7, 0}, {7, 0x80, 1, 0}}},
        {"raw, type 1", Ras(3, 2, 8, 1, map256, {1, 2, 3, 9, 4, 5, 6, 9}), 8, {{1, 2, 3, 0}, {4, 5, 6, 0}}},
        {"raw, type 0", Ras(3, 2, 8, 0, map256, {1, 2, 3, 9, 4, 5, 6, 9}), 8, {{1, 2, 3, 0}, {4, 5, 6, 0}}},
        // Bytes after the rows do not move them.
        {"trailing bytes", Ras(3, 2, 8, 1, map256, {1, 2, 3, 9, 4, 5, 6, 9, 0xEE, 0xEE, 0xEE}), 8,
         {{1, 2, 3, 0}, {4, 5, 6, 0}}},
        // Width 20, 1 bit: rows of 4 bytes; the 6-byte map is no data.
        {"1 bit with a map, byte-encoded", Ras(20, 2, 1, 2, {1, 2, 3, 4, 5, 6}, {0x80, 7, 0xA5}), 1,
         {{0xA5, 0xA5, 0xA5, 0}, {0xA5, 0xA5, 0xA5, 0}}},
        // 24 bits, width 1: file rows of 4 bytes (3 and a pad).
        {"24 bits, blue first", Ras(1, 2, 24, 1, {}, {1, 2, 3, 0, 4, 5, 6, 0}), 24, {{1, 2, 3, 0}, {4, 5, 6, 0}}},
        {"24 bits, red first", Ras(1, 2, 24, 3, {}, {1, 2, 3, 0, 4, 5, 6, 0}), 24, {{3, 2, 1, 0}, {6, 5, 4, 0}}},
        {"24 bits, byte-encoded", Ras(1, 2, 24, 2, {}, {0x80, 2, 9, 0, 0x80, 3, 8}), 24, {{9, 9, 9, 0}, {8, 8, 8, 0}}},
        // 16 entries: pixels packed two to a byte; width 3 leaves the pad.
        {"16-entry map", Ras(3, 1, 8, 1, map16, {1, 2, 15, 0}), 4, {{0x12, 0xF0, 0, 0}}},
        {"byte-encoded run past the picture", Ras(3, 1, 8, 2, map256, {0x80, 0xFF, 5}), 8, {{5, 5, 5, 0}}},
        // The data end inside the last row: the rest of it is zero.
        {"data end in the last row", Ras(3, 2, 8, 1, map256, {1, 2, 3, 9, 4}), 8, {{1, 2, 3, 0}, {4, 0, 0, 0}}},
        {"encoded data end in the last row", Ras(3, 2, 8, 2, map256, {1, 2, 3, 4, 5, 0x80, 1}), 8,
         {{1, 2, 3, 0}, {5, 0, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = ConvertBytes(c.file);
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
        EXPECT_EQ(r.bmp.bitCount, c.bits);
        EXPECT_EQ(r.out.size(), r.bmp.offBits + 4 * c.rows.size());
        EXPECT_EQ(r.bmp.fileSize, r.out.size());
        EXPECT_EQ(Rows(r), c.rows);
    }
}

TEST_F(QvxrasConvert, Palettes)
{
    auto map = [](int entries, int parts) {
        Bytes m;
        for (int k = 0; k < parts; k++)
            for (int i = 0; i < entries; i++) m.push_back(static_cast<uint8_t>(i * (k + 1)));
        return m;
    };
    struct Case {
        const char *what;
        Bytes map;
        uint32_t depth;
        size_t entries;
        uint32_t colorsUsed;
        std::vector<uint32_t> first;  // 0xRRGGBB of the first entries
    } cases[] = {
        {"1 bit: white then black whatever the map", {9, 9, 9, 9, 9, 9}, 1, 2, 0, {0xFFFFFF, 0x000000}},
        {"8 bits without a map: grey ramp", {}, 8, 256, 0, {0x000000, 0x010101, 0x020202}},
        {"256 entries", map(256, 3), 8, 256, 0, {0x000000, 0x010203, 0x020406}},
        {"100 entries", map(100, 3), 8, 100, 100, {0x000000, 0x010203}},
        {"2 entries", map(2, 3), 8, 2, 2, {0x000000, 0x010203}},
        {"16 entries: 4 bits", map(16, 3), 8, 16, 0, {0x000000, 0x010203}},
        // 512 entries: the first 256 of each part.
        {"512 entries", map(512, 3), 8, 256, 0, {0x000000, 0x010203, 0x020406}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = ConvertBytes(Ras(2, 1, c.depth, 1, c.map, {1, 1}));
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
        EXPECT_EQ(r.bmp.offBits, 54 + 4 * c.entries);
        EXPECT_EQ(r.out.size(), r.bmp.offBits + 4);
        ASSERT_GE(r.out.size(), 50u);
        uint32_t used = r.out[46] | r.out[47] << 8 | r.out[48] << 16 | static_cast<uint32_t>(r.out[49]) << 24;
        EXPECT_EQ(used, c.colorsUsed);
        ASSERT_GE(r.bmp.palette.size(), c.first.size());
        for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(r.bmp.palette[i], c.first[i]) << i;
    }
}

// Wide rows go in pieces: a 24-bit RGB raster of 20000 pixels a row, and an
// encoded 8-bit one whose single run fills both rows.
TEST_F(QvxrasConvert, WideRows)
{
    Bytes rgb;
    for (int i = 0; i < 20000 * 2; i++) rgb.insert(rgb.end(), {static_cast<uint8_t>(i), 0x55, 0xAA});
    Conversion r = ConvertBytes(Ras(20000, 2, 24, 3, {}, rgb));
    ExpectBmpLayout(r, 20000, 2, 24);
    // Red from the first byte of each file pixel.
    EXPECT_EQ(r.bmp.Pixel(0, 0), 0x0055AAu);
    EXPECT_EQ(r.bmp.Pixel(19999, 1), static_cast<uint32_t>((20000 + 19999) & 0xFF) << 16 | 0x55AAu);

    Bytes runs;
    for (int i = 0; i < 60000 / 256; i++) runs.insert(runs.end(), {0x80, 0xFF, 0x42});
    runs.insert(runs.end(), {0x80, 60000 % 256 - 1, 0x42});
    r = ConvertBytes(Ras(29999, 2, 8, 2, {}, runs));
    ExpectBmpLayout(r, 29999, 2, 8);
    EXPECT_EQ(r.bmp.Pixel(29998, 1), 0x424242u);
}

TEST_F(QvxrasConvert, CorpusFileThroughTheExport)
{
    FilterLib lib("qvxiras");
    ASSERT_TRUE(lib.Ok());
    TempDir dir;
    EXPECT_EQ(lib.Import(CorpusPath("ras/pnmtorast_cmap_rle.ras"), dir.Path("a.bmp"), nullptr), 0);
    Conversion r = ConvertPath(QVXLOADRAS, CorpusPath("ras/pnmtorast_cmap_rle.ras"));
    ExpectBmpLayout(r, 70, 46, 8);
    EXPECT_EQ(ReadFile(dir.Path("a.bmp")), r.out);
}
