// What the Targa filter makes of valid files: fixtures written by Pillow and
// netpbm where they write the case, hand-built bytes where no encoder does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "filterexpect.h"
#include "qvxhooks.h"
#include "qvxsup.h"
#include "tga_helpers.h"

using namespace qvxtest;
using namespace tgatest;

namespace {

uint32_t Grey(uint8_t v) { return (v << 16) | (v << 8) | v; }

void ExpectGreyRamp(const Bmp &b)
{
    ASSERT_EQ(b.palette.size(), 256u);
    for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(b.palette[i], Grey(static_cast<uint8_t>(i))) << i;
}

}  // namespace

TEST(QvxitgaConvert, TrueColourFixtures)
{
    const char *files[] = {"p_rgb_3x2_bl.tga",  "p_rgb_3x2_tl.tga",      "p_rgb_9x5_bl.tga",
                           "p_rgb_9x5_bl_rle.tga", "p_rgba_9x5_bl.tga", "p_rgba_9x5_tl_rle.tga"};
    for (const char *f : files) {
        SCOPED_TRACE(f);
        Result r = ConvertPath(Fixture(f));
        int w = r.bmp.width, h = r.bmp.height;
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, w, h, 24));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) ASSERT_EQ(r.bmp.Pixel(x, y), RgbFixturePixel(x, y)) << x << "," << y;
    }
}

// A 3 x 2 24-bit image: 54 + 2 x 12 bytes, 3 zero padding bytes a row; the
// top-down file gives the same BMP. Pillow's 26-byte footer behind the
// pixels adds no row.
TEST(QvxitgaConvert, ThreeByTwoBottomUpAndTopDown)
{
    Result bl = ConvertPath(Fixture("p_rgb_3x2_bl.tga"));
    Result tl = ConvertPath(Fixture("p_rgb_3x2_tl.tga"));
    ASSERT_EQ(bl.rc, 0);
    ASSERT_EQ(tl.rc, 0);
    ASSERT_EQ(bl.out.size(), 54u + 2 * 12);
    for (int row = 0; row < 2; row++)
        for (int k = 9; k < 12; k++) EXPECT_EQ(bl.out[54 + 12 * row + k], 0) << row;
    EXPECT_EQ(tl.out, bl.out);
}

TEST(QvxitgaConvert, TrailingBytesAddNoRows)
{
    Bytes tga = ReadFile(Fixture("p_rgb_9x5_bl.tga"));
    Bytes plain = ConvertBytes(tga).out;
    tga.insert(tga.end(), 700, 0xAB);  // an extension area and more
    Result r = ConvertBytes(tga);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, plain);
}

TEST(QvxitgaConvert, GreyFixtures)
{
    const char *files[] = {"p_grey_7x5_bl.tga", "p_grey_7x5_bl_rle.tga", "p_la_7x5_bl.tga", "p_la_7x5_bl_rle.tga"};
    for (const char *f : files) {
        SCOPED_TRACE(f);
        Result r = ConvertPath(Fixture(f));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 7, 5, 8));
        ASSERT_NO_FATAL_FAILURE(ExpectGreyRamp(r.bmp));
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 7; x++) ASSERT_EQ(r.bmp.rows[y][x], GreyFixturePixel(x, y)) << x << "," << y;
    }
}

TEST(QvxitgaConvert, OneBitGreyBecomesOneBitBmp)
{
    Result r = ConvertPath(Fixture("p_bilevel_13x3_bl.tga"));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 13, 3, 1));
    EXPECT_EQ(r.bmp.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 13; x++)
            ASSERT_EQ(r.bmp.Pixel(x, y), (x + y) % 3 == 0 ? 0xFFFFFFu : 0u) << x << "," << y;
}

// A 256-entry map of 24-bit entries is the BMP palette.
TEST(QvxitgaConvert, ColourMapOf256Entries)
{
    for (const char *f : {"p_pal256_16x16_bl.tga", "p_pal256_16x16_bl_rle.tga"}) {
        SCOPED_TRACE(f);
        Result r = ConvertPath(Fixture(f));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 16, 16, 8));
        for (uint32_t i = 0; i < 256; i++)
            ASSERT_EQ(r.bmp.palette[i], (i << 16) | ((255 - i) << 8) | ((i * 7) & 255)) << i;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) ASSERT_EQ(r.bmp.rows[y][x], y * 16 + x);
    }
}

// netpbm writes a map of the 16 colours used: the palette is that map and
// 240 zero entries, and the pixels start where bfOffBits says.
TEST(QvxitgaConvert, ShortColourMapFillsThePalette)
{
    for (const char *f : {"n_cmap16_20x6_bl.tga", "n_cmap16_20x6_bl_rle.tga"}) {
        SCOPED_TRACE(f);
        Result r = ConvertPath(Fixture(f));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 20, 6, 8));
        for (int i = 16; i < 256; i++) ASSERT_EQ(r.bmp.palette[i], 0u) << i;
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 20; x++) {
                ASSERT_LT(r.bmp.rows[y][x], 16);
                ASSERT_EQ(r.bmp.Pixel(x, y), Cmap16FixturePixel(x, y)) << x << "," << y;
            }
    }
}

TEST(QvxitgaConvert, ColourMapLongerThanThePalette)
{
    TgaHeader h;
    h.mapType = 1, h.imageType = 1, h.mapLength = 300, h.mapEntrySize = 24, h.width = 2, h.depth = 8;
    Bytes map;
    for (int i = 0; i < 300; i++) map.insert(map.end(), {static_cast<uint8_t>(i), 7, static_cast<uint8_t>(i >> 8)});
    Result r = ConvertBytes(TgaBytes(h, {map, {255, 3}}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 2, 1, 8));
    EXPECT_EQ(r.bmp.Pixel(0, 0), 0x0007FFu);
    EXPECT_EQ(r.bmp.Pixel(1, 0), 0x000703u);
}

// Map entries of 15 and 16 bits are 5-5-5 words, 32-bit entries blue,
// green, red, alpha; other sizes take the built-in colours.
TEST(QvxitgaConvert, ColourMapEntrySizes)
{
    struct Case {
        uint8_t entrySize;
        Bytes map;
        uint32_t want0, want1;
    } cases[] = {
        {15, Words({0x7FFF, 0x001F}), 0xF8F8F8, 0x0000F8},
        {16, Words({0x7C00, 0x03E0}), 0xF80000, 0x00F800},
        {24, {1, 2, 3, 4, 5, 6}, 0x030201, 0x060504},
        {32, {1, 2, 3, 99, 4, 5, 6, 99}, 0x030201, 0x060504},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.entrySize));
        TgaHeader h;
        h.mapType = 1, h.imageType = 1, h.mapLength = 2, h.mapEntrySize = c.entrySize, h.width = 2, h.depth = 8;
        Result r = ConvertBytes(TgaBytes(h, {c.map, {0, 1}}));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 2, 1, 8));
        EXPECT_EQ(r.bmp.Pixel(0, 0), c.want0);
        EXPECT_EQ(r.bmp.Pixel(1, 0), c.want1);
        for (int i = 2; i < 256; i++) ASSERT_EQ(r.bmp.palette[i], 0u);
    }
    TgaHeader h;
    h.mapType = 1, h.imageType = 1, h.mapLength = 2, h.mapEntrySize = 8, h.width = 2, h.depth = 8;
    Result r = ConvertBytes(TgaBytes(h, {{9, 9}, {0, 1}}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 2, 1, 8));
    for (int i = 0; i < 2; i++) {
        const RGBQUAD &q = DefaultPalette256[i];
        EXPECT_EQ(r.bmp.palette[i], uint32_t(q.rgbRed << 16 | q.rgbGreen << 8 | q.rgbBlue));
    }
    EXPECT_EQ(r.bmp.rows[0], (Bytes{0, 1}));
}

// The map's first entry belongs to the pixel value the header names; lower
// values are black (as Pillow, netpbm and ImageMagick show such files).
TEST(QvxitgaConvert, ColourMapFirstEntry)
{
    struct Case {
        uint16_t first, length;
        std::vector<uint32_t> want;  // pixels 0, 1, 2, 3
    } cases[] = {
        {2, 2, {0x000000, 0x000000, 0xFF0000, 0x00FF00}},
        {255, 2, {0x000000, 0x000000, 0x000000, 0x000000}},  // only the first entry fits the palette
        {300, 2, {0x000000, 0x000000, 0x000000, 0x000000}},  // past the palette: nothing to place
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        TgaHeader h;
        h.mapType = 1, h.imageType = 1, h.mapFirst = c.first, h.mapLength = c.length, h.mapEntrySize = 24;
        h.width = 4, h.depth = 8;
        Result r = ConvertBytes(TgaBytes(h, {{0, 0, 255, 0, 255, 0}, {0, 1, 2, 3}}));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 4, 1, 8));
        for (int x = 0; x < 4; x++) EXPECT_EQ(r.bmp.Pixel(x, 0), c.want[x]) << x;
        if (c.first == 255) {
            EXPECT_EQ(r.bmp.palette[255], 0xFF0000u);
        }
    }
}

// A map length without the colour-map type describes nothing in the file:
// the pixels follow the header and the palette is the grey ramp.
TEST(QvxitgaConvert, MapLengthWithoutMapType)
{
    TgaHeader h;
    h.imageType = 1, h.mapLength = 256, h.mapEntrySize = 24, h.width = 3, h.depth = 8;
    Result r = ConvertBytes(TgaBytes(h, {{10, 20, 30}}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 3, 1, 8));
    ASSERT_NO_FATAL_FAILURE(ExpectGreyRamp(r.bmp));
    EXPECT_EQ(r.bmp.rows[0], (Bytes{10, 20, 30}));
}

// A true-colour file may carry a colour map; its pixels follow it.
TEST(QvxitgaConvert, ColourMapOfTrueColourIsSkipped)
{
    TgaHeader h;
    h.mapType = 1, h.imageType = 2, h.mapLength = 3, h.mapEntrySize = 24, h.width = 1, h.depth = 24;
    Result r = ConvertBytes(TgaBytes(h, {Bytes(9, 0xEE), {1, 2, 3}}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 1, 1, 24));
    EXPECT_EQ(r.bmp.Pixel(0, 0), 0x030201u);
}

// 16-bit pixels: uncompressed rows make a full field 255, run-length pixels
// eight times the field (248). The attribute bit is not a colour.
TEST(QvxitgaConvert, SixteenBitPixels)
{
    struct Case {
        uint16_t w;
        uint32_t wantRaw, wantRle;
    } cases[] = {
        {0x7FFF, 0xFFFFFF, 0xF8F8F8}, {0x001F, 0x0000FF, 0x0000F8}, {0x03E0, 0x00FF00, 0x00F800},
        {0x7C00, 0xFF0000, 0xF80000}, {0x8000, 0x000000, 0x000000}, {0x4210, 0x808080, 0x808080},
    };
    for (uint8_t depth : {15, 16}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << int(depth) << " " << std::hex << c.w);
            TgaHeader h;
            h.imageType = 2, h.width = 2, h.depth = depth;
            Result raw = ConvertBytes(TgaBytes(h, {Words({0, c.w})}));
            ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(raw, 2, 1, 24));
            EXPECT_EQ(raw.bmp.Pixel(0, 0), 0u);
            EXPECT_EQ(raw.bmp.Pixel(1, 0), c.wantRaw);
            h.imageType = 10;
            Result rle = ConvertBytes(TgaBytes(h, {{0x00}, Words({0}), {0x80}, Words({c.w})}));
            ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(rle, 2, 1, 24));
            EXPECT_EQ(rle.bmp.Pixel(0, 0), 0u);
            EXPECT_EQ(rle.bmp.Pixel(1, 0), c.wantRle);
        }
    }
}

// A run packet 0x83 writes its pixel four times and runs on into the next row.
TEST(QvxitgaConvert, RunPacketCrossesRowEnd)
{
    TgaHeader h;
    h.imageType = 11, h.width = 3, h.height = 2, h.depth = 8;
    Result grey = ConvertBytes(TgaBytes(h, {{0x83, 0x50, 0x01, 0x60, 0x70}}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(grey, 3, 2, 8));
    EXPECT_EQ(grey.bmp.rows[1], (Bytes{0x50, 0x50, 0x50}));  // first row of a bottom-up file
    EXPECT_EQ(grey.bmp.rows[0], (Bytes{0x50, 0x60, 0x70}));

    h.imageType = 10, h.depth = 24, h.descriptor = 0x20;
    Result rgb = ConvertBytes(TgaBytes(h, {{0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9}}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(rgb, 3, 2, 24));
    for (int x = 0; x < 3; x++) EXPECT_EQ(rgb.bmp.Pixel(x, 0), 0x030201u);
    EXPECT_EQ(rgb.bmp.Pixel(0, 1), 0x030201u);
    EXPECT_EQ(rgb.bmp.Pixel(1, 1), 0x060504u);
    EXPECT_EQ(rgb.bmp.Pixel(2, 1), 0x090807u);
}

// Descriptor bits 5 (top-down) and 4 (right to left) place the pixels.
TEST(QvxitgaConvert, RowOrderAndPixelOrder)
{
    struct Case {
        uint8_t descriptor;
        Bytes top, bottom;
    } cases[] = {
        {0x00, {4, 5, 6}, {1, 2, 3}},
        {0x20, {1, 2, 3}, {4, 5, 6}},
        {0x10, {6, 5, 4}, {3, 2, 1}},
        {0x30, {3, 2, 1}, {6, 5, 4}},
    };
    for (const Case &c : cases) {
        for (uint8_t type : {3, 11}) {
            SCOPED_TRACE(testing::Message() << int(c.descriptor) << " type " << int(type));
            TgaHeader h;
            h.imageType = type, h.width = 3, h.height = 2, h.depth = 8, h.descriptor = c.descriptor;
            Bytes data = type == 3 ? Bytes{1, 2, 3, 4, 5, 6} : Bytes{0x02, 1, 2, 3, 0x02, 4, 5, 6};
            Result r = ConvertBytes(TgaBytes(h, {data}));
            ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 3, 2, 8));
            EXPECT_EQ(r.bmp.rows[0], c.top);
            EXPECT_EQ(r.bmp.rows[1], c.bottom);
        }
    }
    // One-bit rows mirror bit by bit.
    TgaHeader h;
    h.imageType = 3, h.width = 10, h.depth = 1, h.descriptor = 0x10;
    Result r = ConvertBytes(TgaBytes(h, {{0xC8, 0x40}}));  // 1100100001
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 10, 1, 1));
    EXPECT_EQ(r.bmp.rows[0], (Bytes{0x84, 0xC0}));  // 1000010011
}

// Pillow's reader rotates this copy of pil_rgb32rle.tga (descriptor 0x30)
// by half a turn; so does the filter.
TEST(QvxitgaConvert, RightToLeftCorpusFile)
{
    Result plain = ConvertPath(CorpusPath("tga/pil_rgb32rle.tga"));
    Result turned = ConvertPath(CorpusPath("tga/pil_rgb32rle_top_right.tga"));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(plain, 199, 199, 24));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(turned, 199, 199, 24));
    for (int y = 0; y < 199; y += 7)
        for (int x = 0; x < 199; x += 3) ASSERT_EQ(turned.bmp.Pixel(198 - x, 198 - y), plain.bmp.Pixel(x, y));
}

// Row sizes beyond 16 bits are computed in 32 bits.
TEST(QvxitgaConvert, WideRows)
{
    TgaHeader h;
    h.imageType = 2, h.width = 40000, h.height = 2, h.depth = 24;
    Bytes data;
    for (int i = 0; i < 2 * 40000; i++) data.insert(data.end(), {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)});
    Result r = ConvertBytes(TgaBytes(h, {data}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 40000, 2, 24));
    EXPECT_EQ(r.bmp.Pixel(39999, 1), 39999u);  // the first row of the file is the bottom one
    EXPECT_EQ(r.bmp.Pixel(39999, 0), 79999u);

    h.imageType = 3, h.width = 65535, h.height = 1, h.depth = 8;
    Bytes grey(65535);
    grey[65534] = 0x77;
    Result g = ConvertBytes(TgaBytes(h, {grey}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(g, 65535, 1, 8));
    EXPECT_EQ(g.bmp.rows[0][65534], 0x77);
}

// The largest BMP is 2^31 - 1 bytes; headers beyond it are refused before
// anything is written, also when the file is tiny.
TEST(QvxitgaConvert, SizeLimit)
{
    TgaHeader h;
    h.imageType = 3, h.width = 65532, h.depth = 8;
    h.height = 32769;  // 1078 + 65532 x 32769 fits
    {
        // The file has no rows: the BMP gets all of them, zeros (a sparse
        // file, not read back here).
        TempDir dir;
        WriteFile(dir.Path("in.tga"), TgaBytes(h));
        std::string in = dir.Path("in.tga"), out = dir.Path("out.bmp");
        EXPECT_EQ(QVXLOADTGA(in.data(), out.data(), nullptr), 0);
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), 1078u + 65532ull * 32769u);
    }
    h.height = 32770;
    Result over = ConvertBytes(TgaBytes(h));
    EXPECT_EQ(over.rc, 350);
    EXPECT_TRUE(over.out.empty());

    Result bomb = ConvertPath(CorpusPath("tga/oiio_crash-bomb-65535.tga"));
    EXPECT_EQ(bomb.rc, 350);
    EXPECT_TRUE(bomb.out.empty());
}

// A file that ends early keeps the rows that arrived; the row it ends in is
// completed with zeros, and so are the rows that did not arrive.
TEST(QvxitgaConvert, TruncatedFilesKeepTheirRows)
{
    struct Case {
        const char *file;
        size_t cutFromEnd;  // bytes removed behind the footer
    } cases[] = {
        {"p_rgb_9x5_bl.tga", 2 * 27},       {"p_rgb_9x5_bl.tga", 2 * 27 + 13}, {"p_rgba_9x5_bl.tga", 3 * 36 + 5},
        {"p_grey_7x5_bl.tga", 3 * 7},       {"p_la_7x5_bl.tga", 2 * 14 + 1},  {"p_bilevel_13x3_bl.tga", 2},
        {"p_pal256_16x16_bl.tga", 16 * 9},  {"p_rgb_9x5_bl_rle.tga", 40},     {"p_rgba_9x5_tl_rle.tga", 77},
        {"p_grey_7x5_bl_rle.tga", 20},      {"p_la_7x5_bl_rle.tga", 33},      {"n_cmap16_20x6_bl_rle.tga", 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " cut " << c.cutFromEnd);
        Bytes tga = ReadFile(Fixture(c.file));
        Result full = ConvertBytes(tga);
        ASSERT_EQ(full.rc, 0);
        // Pillow ends its files with a 26-byte footer, netpbm with nothing.
        size_t footer = c.file[0] == 'p' ? 26 : 0;
        tga.resize(tga.size() - footer - c.cutFromEnd);
        Result cut = ConvertBytes(tga);
        ASSERT_EQ(cut.rc, 0);
        uint32_t stride = full.bmp.sizeImage / full.bmp.height;
        bool topDown = (tga[17] & 0x20) != 0;
        size_t offBits = full.bmp.offBits;
        // The BMP is complete; bottom-up, its last rows are zeros.
        ASSERT_EQ(cut.out.size(), full.out.size());
        if (!topDown) {
            ASSERT_TRUE(std::all_of(cut.out.end() - stride, cut.out.end(), [](uint8_t b) { return b == 0; }));
        }
        // Every byte is the full conversion's or a zero of the unfinished part.
        size_t same = 0;
        for (size_t i = 0; i < cut.out.size(); i++) {
            if (i < 54) continue;  // identical headers are checked below
            if (cut.out[i] == full.out[i]) same++;
            else ASSERT_EQ(cut.out[i], 0) << i;
        }
        EXPECT_TRUE(std::equal(cut.out.begin(), cut.out.begin() + 54, full.out.begin()));
        EXPECT_GT(same, offBits - 54);
    }
}

// An uncompressed 24-bit file that ends after half its rows converts those;
// the other rows are zeros.
TEST(QvxitgaConvert, HalfTheRows)
{
    TgaHeader h;
    h.imageType = 2, h.width = 2, h.height = 4, h.depth = 24;
    Result r = ConvertBytes(TgaBytes(h, {{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}}));
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.out.size(), 54u + 4 * 8);
    EXPECT_EQ(Bytes(r.out.begin() + 54, r.out.end()),
              (Bytes{1, 1, 1, 2, 2, 2, 0, 0, 3, 3, 3, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// An input that ends inside a packet keeps the pixels that arrived and
// zeros the rest of the row and the rows after it.
TEST(QvxitgaConvert, InputEndsInsideAPacket)
{
    TgaHeader h;
    h.imageType = 10, h.width = 4, h.height = 2, h.depth = 24;
    struct Case {
        Bytes data;
        Bytes wantRows;  // the BMP rows, first file row first
    } cases[] = {
        {{0x83, 9, 8, 7, 0x02, 1, 2, 3, 4},  // raw packet of 3 ends after one pixel and a byte
         {9, 8, 7, 9, 8, 7, 9, 8, 7, 9, 8, 7, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0x01, 5, 5, 5, 6, 6, 6, 0x81, 7},  // run packet without its whole pixel
         {5, 5, 5, 6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0x83, 1, 1, 1},  // ends at a row end
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        Result r = ConvertBytes(TgaBytes(h, {c.data}));
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(Bytes(r.out.begin() + 54, r.out.end()), c.wantRows);
    }
}

// Image types and depths that do not belong together, types without image
// data or converter, empty images: 350 before anything is written.
TEST(QvxitgaConvert, UnsupportedVariants)
{
    struct Case {
        uint8_t mapType, type, depth;
        uint16_t width, height;
    } cases[] = {
        {0, 1, 16, 2, 2}, {0, 1, 24, 2, 2}, {0, 1, 32, 2, 2}, {0, 1, 1, 2, 2},  {0, 2, 8, 2, 2},
        {0, 2, 1, 2, 2},  {0, 3, 24, 2, 2}, {0, 3, 32, 2, 2}, {0, 3, 15, 2, 2}, {0, 9, 16, 2, 2},
        {0, 9, 24, 2, 2}, {0, 10, 8, 2, 2}, {0, 11, 1, 2, 2}, {0, 11, 24, 2, 2}, {0, 0, 8, 2, 2},
        {0, 0, 24, 2, 2}, {0, 32, 24, 2, 2}, {0, 33, 8, 2, 2}, {0, 2, 4, 2, 2},  {0, 2, 2, 2, 2},
        {2, 2, 24, 2, 2}, {0, 4, 8, 2, 2},  {0, 2, 24, 0, 2}, {0, 2, 24, 2, 0}, {0, 11, 8, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mapType) << "/" << int(c.type) << "/" << int(c.depth) << " "
                                        << c.width << "x" << c.height);
        TgaHeader h;
        h.mapType = c.mapType, h.imageType = c.type, h.depth = c.depth, h.width = c.width, h.height = c.height;
        Result r = ConvertBytes(TgaBytes(h, {Bytes(64, 0x11)}));
        EXPECT_EQ(r.rc, 350);
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(QvxitgaIsMyFile, HeaderTest)
{
    TgaHeader ok;
    struct Case {
        Bytes file;
        short want;
    } cases[] = {
        {TgaBytes(ok, {Bytes(2, 0)}), 1},
        {TgaBytes(ok, {Bytes(1, 0)}), 0},  // 19 bytes: too short for the template
        {TgaBytes([] { TgaHeader h; h.imageType = 32; return h; }(), {Bytes(8)}), 0},
        {TgaBytes([] { TgaHeader h; h.imageType = 0; return h; }(), {Bytes(8)}), 1},
        {TgaBytes([] { TgaHeader h; h.depth = 15; return h; }(), {Bytes(8)}), 1},
        {TgaBytes([] { TgaHeader h; h.depth = 12; return h; }(), {Bytes(8)}), 0},
        {TgaBytes([] { TgaHeader h; h.mapType = 2; return h; }(), {Bytes(8)}), 0},
    };
    TempDir dir;
    int n = 0;
    for (const Case &c : cases) {
        std::string path = dir.Path("f" + std::to_string(n++) + ".tga");
        WriteFile(path, c.file);
        EXPECT_EQ(QVXISMYFILE(path.data()), c.want) << n;
    }
    std::string missing = dir.Path("missing.tga");
    EXPECT_EQ(QVXISMYFILE(missing.data()), 0);
    char desc[14] = {0, 'm'};
    EXPECT_EQ(QVXISMYFILE(desc), 0);
    for (const char *f : {"p_rgb_3x2_bl.tga", "p_pal256_16x16_bl_rle.tga", "n_cmap16_20x6_bl.tga"}) {
        std::string p = Fixture(f);
        EXPECT_EQ(QVXISMYFILE(p.data()), 1) << f;
    }
}
