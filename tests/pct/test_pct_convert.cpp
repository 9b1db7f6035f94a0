// What the PICTOR filter makes of valid files. No tool writes PICTOR files,
// so every input is built from the format's byte layout (pct_helpers.h) and
// every expected BMP byte is worked out by hand in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "hookedtest.h"
#include "pct_helpers.h"
#include "qvxsup.h"

extern "C" short QVXISMYFILE(char *szInFile);

using namespace qvxtest;
using namespace pcttest;

namespace {

class QvxipctConvert : public HookedTest {};

Bytes Repeat(size_t n, uint8_t v) { return Bytes(n, v); }

// A row of the BMP as stored: the bytes, then zero padding up to stride.
Bytes PaddedRow(const Bytes &row, size_t stride)
{
    Bytes b = row;
    b.resize(stride, 0);
    return b;
}

}  // namespace

// ---------------------------------------------------------------- header test

TEST_F(QvxipctConvert, HeaderTest)
{
    struct Case {
        const char *what;
        size_t keep;  // bytes of the file kept
        uint16_t magic;
        uint8_t palFlag;
        short want;
    } cases[] = {
        {"PICTOR header", 40, 0x1234, 0xFF, 1},
        {"20 bytes", 20, 0x1234, 0xFF, 1},
        {"19 bytes", 19, 0x1234, 0xFF, 0},
        {"magic bytes swapped", 40, 0x3412, 0xFF, 0},
        {"palette flag 0", 40, 0x1234, 0x00, 0},
        {"palette flag 0xFE", 40, 0x1234, 0xFE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pictor p;
        p.magic = c.magic;
        p.palFlag = c.palFlag;
        p.width = 8, p.height = 1;
        p.blocks = {Literal(Bytes(20, 1))};
        Bytes b = p.Build();
        b.resize(c.keep);
        TempDir dir;
        WriteFile(dir.Path("f.pic"), b);
        std::string name = dir.Path("f.pic");
        EXPECT_EQ(QVXISMYFILE(name.data()), c.want);
    }
    // The mode letter is not part of the test.
    Pictor p;
    p.mode = 'Z';
    p.palette = Bytes(8, 0);
    TempDir dir;
    WriteFile(dir.Path("z.pic"), p.Build());
    std::string name = dir.Path("z.pic");
    EXPECT_EQ(QVXISMYFILE(name.data()), 1);
}

// ---------------------------------------------------------------- modes

// Every mode letter chooses a bit count and a palette; without blocks the
// BMP ends after its palette. The header's size is the BMP's, whatever the
// mode's size.
TEST_F(QvxipctConvert, ModeTable)
{
    // Palette entries as stored (blue, green, red, 0).
    const Bytes black{0, 0, 0, 0}, white{255, 255, 255, 0};
    const Bytes four1{255, 255, 0, 0}, four2{0, 0, 255, 0};
    const Bytes dark_red{0, 0, 128, 0}, silver{192, 192, 192, 0};
    const Bytes vga1{0, 0, 85, 0};  // the 256-colour palette: red in steps 0, 85, 128, 170, 213, 255
    struct Case {
        char mode;
        uint16_t bits;
    } cases[] = {{'A', 4}, {'B', 4}, {'C', 1}, {'D', 4}, {'E', 1}, {'F', 4}, {'G', 4}, {'H', 1}, {'I', 4},
                 {'J', 4}, {'K', 1}, {'L', 8}, {'M', 4}, {'N', 4}, {'O', 1}, {'P', 1}, {'Q', 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Pictor p;
        p.mode = c.mode;
        p.width = 33, p.height = 7;
        p.palette = Bytes(3, 0);  // makes the file 20 bytes long
        Result r = Convert(p);
        ASSERT_EQ(r.rc, 0);
        ASSERT_GE(r.out.size(), 54u);
        EXPECT_EQ(r.Width(), 33);
        EXPECT_EQ(r.Height(), 7);
        EXPECT_EQ(r.BitCount(), c.bits);
        size_t entries = c.bits == 1 ? 2 : c.bits == 4 ? 16 : 256;
        EXPECT_EQ(r.OffBits(), 54 + 4 * entries);
        uint32_t stride = ((33u * c.bits + 7) / 8 + 3) & ~3u;
        // No image data: the rows are all zeros.
        EXPECT_EQ(r.out.size(), 54 + 4 * entries + stride * 7);
        EXPECT_TRUE(std::all_of(r.out.begin() + static_cast<long>(54 + 4 * entries), r.out.end(),
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(r.SizeImage(), stride * 7);
        EXPECT_EQ(r.U32(2), 54 + 4 * entries + stride * 7);
        EXPECT_EQ(r.Quad(0), black);
        if (c.bits == 1) {
            EXPECT_EQ(r.Quad(1), white);
        } else if (c.mode == 'A' || c.mode == 'F') {
            EXPECT_EQ(r.Quad(1), four1);
            EXPECT_EQ(r.Quad(2), four2);
            EXPECT_EQ(r.Quad(3), white);
        } else if (c.bits == 4) {
            EXPECT_EQ(r.Quad(1), dark_red);
            EXPECT_EQ(r.Quad(8), silver);
            EXPECT_EQ(r.Quad(15), white);
        } else {
            EXPECT_EQ(r.Quad(1), vga1);
            EXPECT_EQ(r.Quad(255), white);
        }
    }
}

TEST_F(QvxipctConvert, ModeLetterOutsideTheTable)
{
    for (char mode : {'@', 'R', 'a', '\0'}) {
        SCOPED_TRACE(static_cast<int>(mode));
        Pictor p;
        p.mode = mode;
        p.width = p.height = 1;
        p.blocks = {Literal({0, 0, 0, 0})};
        EXPECT_EQ(Convert(p).rc, 350);
    }
}

// ---------------------------------------------------------------- packed pixels

// Two colours, one bit a pixel: the file's rows are the BMP's rows, padded
// to a multiple of 4 bytes; the first row of the file is the bottom row.
TEST_F(QvxipctConvert, TwoColourRows)
{
    Pictor p;
    p.mode = 'C';
    p.width = 16, p.height = 2;
    p.blocks = {Literal({0xF0, 0x0F, 0x81, 0x18})};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.size(), 62u + 8);
    EXPECT_EQ(r.Pixels(), (Bytes{0xF0, 0x0F, 0, 0, 0x81, 0x18, 0, 0}));
    Bmp b = ParseBmp(r.out);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Pixel(0, 1), 0xFFFFFFu);  // bit 7 of the first byte of the bottom row
    EXPECT_EQ(b.Pixel(4, 1), 0x000000u);
    EXPECT_EQ(b.Pixel(0, 0), 0xFFFFFFu);
    EXPECT_EQ(b.Pixel(1, 0), 0x000000u);
}

// Rows whose size is not a multiple of 4 bytes get the padding of the BMP
// stride (Hercules: 720 pixels, 90 bytes, stride 92), also when a block ends
// inside a row (mode O at 630 pixels: 79 bytes, stride 80).
TEST_F(QvxipctConvert, PackedRowsArePaddedToTheStride)
{
    {
        Pictor p;
        p.mode = 'H';
        p.width = 720, p.height = 3;
        Bytes raw = Cat({Repeat(90, 0x11), Repeat(90, 0x22), Repeat(90, 0x33)});
        p.blocks = RunBlocks(raw, 270, 0xAA);
        Result r = Convert(p);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.out.size(), 62u + 3 * 92);
        EXPECT_EQ(r.Row(0), PaddedRow(Repeat(90, 0x11), 92));
        EXPECT_EQ(r.Row(1), PaddedRow(Repeat(90, 0x22), 92));
        EXPECT_EQ(r.Row(2), PaddedRow(Repeat(90, 0x33), 92));
    }
    {
        Pictor p;
        p.mode = 'O';
        p.width = 630, p.height = 2;
        Bytes row0(79), row1(79);
        for (int i = 0; i < 79; i++) row0[i] = static_cast<uint8_t>(i + 1), row1[i] = static_cast<uint8_t>(200 - i);
        Bytes raw = Cat({row0, row1});
        // Blocks of 100 and 58 bytes: the first ends 21 bytes into row 1.
        p.blocks = {Literal(Bytes(raw.begin(), raw.begin() + 100), 0), Literal(Bytes(raw.begin() + 100, raw.end()), 0)};
        Result r = Convert(p);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.out.size(), 62u + 2 * 80);
        EXPECT_EQ(r.Row(0), PaddedRow(row0, 80));
        EXPECT_EQ(r.Row(1), PaddedRow(row1, 80));
        Bmp b = ParseBmp(r.out);
        ASSERT_TRUE(b.ok) << b.error;
        // Pixel 7 of the bottom row is bit 0 of its first byte, 0x01: white.
        EXPECT_EQ(b.Pixel(7, 1), 0xFFFFFFu);
        EXPECT_EQ(b.Pixel(6, 1), 0x000000u);
    }
}

// Four colours: every byte holds four 2-bit pixels (leftmost in bits 7-6)
// and becomes two bytes of 4-bit pixels.
TEST_F(QvxipctConvert, FourColourPixelsWidened)
{
    {
        Pictor p;
        p.mode = 'A';
        p.width = 4, p.height = 1;
        p.blocks = {Literal({0x1B})};  // pixels 0, 1, 2, 3
        Result r = Convert(p);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.Pixels(), (Bytes{0x01, 0x23, 0, 0}));
        Bmp b = ParseBmp(r.out);
        ASSERT_TRUE(b.ok) << b.error;
        EXPECT_EQ(b.Pixel(0, 0), 0x000000u);
        EXPECT_EQ(b.Pixel(1, 0), 0x00FFFFu);  // (255, 255, 0) as blue, green, red
        EXPECT_EQ(b.Pixel(2, 0), 0xFF0000u);
        EXPECT_EQ(b.Pixel(3, 0), 0xFFFFFFu);
    }
    {
        // 10 pixels: 3 bytes a file row (the last with 2 pixels and 4 bits
        // of padding), 5 bytes a BMP row, stride 8.
        Pictor p;
        p.mode = 'A';
        p.width = 10, p.height = 2;
        p.blocks = {Literal({0xE4, 0x1B, 0xF0, 0x55, 0x00, 0x80})};
        Result r = Convert(p);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.out.size(), 54u + 64 + 16);
        EXPECT_EQ(r.Row(0), (Bytes{0x32, 0x10, 0x01, 0x23, 0x33, 0x00, 0, 0}));
        EXPECT_EQ(r.Row(1), (Bytes{0x11, 0x11, 0x00, 0x00, 0x20, 0x00, 0, 0}));
    }
    {
        // 5 pixels: file rows of 2 bytes widen to 4, of which the BMP row
        // takes 3; the fourth (pixels 6 and 7, padding bits of the file)
        // stays zero in the BMP's padding.
        Pictor p;
        p.mode = 'A';
        p.width = 5, p.height = 1;
        p.blocks = {Literal({0x1B, 0xFF})};
        Result r = Convert(p);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.Pixels(), (Bytes{0x01, 0x23, 0x33, 0x00}));
    }
}

// The entries 4 to 15 of a 4-colour BMP keep what the palette held: the
// built-in 16 colours after a 16-colour conversion, the file's colours after
// a VGA palette.
TEST_F(QvxipctConvert, FourColourModesKeepTheOtherEntries)
{
    Pictor sixteen;
    sixteen.mode = 'G';
    sixteen.palette = Bytes(3, 0);
    sixteen.width = sixteen.height = 1;
    ASSERT_EQ(Convert(sixteen).rc, 0);
    Pictor four;
    four.mode = 'A';
    four.width = 4, four.height = 1;
    four.blocks = {Literal({0x1B})};
    Result r = Convert(four);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Quad(3), (Bytes{255, 255, 255, 0}));
    EXPECT_EQ(r.Quad(4), (Bytes{128, 0, 0, 0}));      // built-in entry 4: dark blue
    EXPECT_EQ(r.Quad(15), (Bytes{255, 255, 255, 0}));

    Pictor vga;
    vga.mode = 'L';
    vga.palType = 4;
    vga.palette = Bytes(768, 0);
    for (int i = 0; i < 768; i++) vga.palette[i] = static_cast<uint8_t>(i % 64);
    vga.width = vga.height = 1;
    ASSERT_EQ(Convert(vga).rc, 0);
    r = Convert(four);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Quad(1), (Bytes{255, 255, 0, 0}));
    // Entry 4 of the VGA palette: R, G, B = bytes 12, 13, 14 = 12, 13, 14 (x 4).
    EXPECT_EQ(r.Quad(4), (Bytes{56, 52, 48, 0}));
    EXPECT_EQ(r.Quad(15), (Bytes{(47 % 64) * 4, (46 % 64) * 4, (45 % 64) * 4, 0}));
}

// 256 colours: two blocks that stop 100 bytes short of 320 x 200; the BMP
// gets 100 zero bytes at its end.
TEST_F(QvxipctConvert, ModeLCompletedWithZeros)
{
    Pictor p;
    p.mode = 'L';
    p.width = 320, p.height = 200;
    Bytes raw(63900);
    for (size_t i = 0; i < raw.size(); i++) raw[i] = static_cast<uint8_t>((i / 7) % 251 + 1);
    p.blocks = RunBlocks(raw, 32000, 0xFE);
    ASSERT_EQ(p.blocks.size(), 2u);
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.out.size(), 1078u + 64000);
    EXPECT_EQ(r.Pixels(), Cat({raw, Repeat(100, 0)}));
}

// 256 colours, 3 pixels a row: each row padded with one zero byte; the rows
// the blocks do not reach are zero rows.
TEST_F(QvxipctConvert, ModeLPaddedAndCompleted)
{
    Pictor p;
    p.mode = 'L';
    p.width = 3, p.height = 3;
    p.blocks = {Literal({1, 2, 3, 4})};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Pixels(), (Bytes{1, 2, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
}

// Other packed modes end where the data ends: a row the data leaves
// unfinished is completed with zeros, and so are the rows after it.
TEST_F(QvxipctConvert, OtherPackedModesEndWithTheData)
{
    Pictor p;
    p.mode = 'C';
    p.width = 16, p.height = 4;
    p.blocks = {Literal({0x12, 0x34, 0x56})};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Pixels(), (Bytes{0x12, 0x34, 0, 0, 0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Bytes past the last row of the image are dropped.
TEST_F(QvxipctConvert, DataPastTheLastRowDropped)
{
    Pictor p;
    p.mode = 'C';
    p.width = 32, p.height = 1;
    p.blocks = {Literal({1, 2, 3, 4, 5, 6, 7, 8}), Literal(Repeat(4000, 9))};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.size(), 62u + 4);
    EXPECT_EQ(r.Pixels(), (Bytes{1, 2, 3, 4}));
}

// ---------------------------------------------------------------- runs

// The run items: marker, count, value; marker, 0, WORD count, value; the
// marker itself as a run of 1. Each block unpacks to its unpacked size and
// no more, and what its data does not fill is zero.
TEST_F(QvxipctConvert, RunItems)
{
    struct Case {
        const char *what;
        Bytes data;
        uint16_t unpacked;
        Bytes want;
    } cases[] = {
        {"short count", {0xAA, 3, 7, 9}, 4, {7, 7, 7, 9}},
        {"marker as a run", {1, 0xAA, 1, 0xAA, 2}, 3, {1, 0xAA, 2}},
        {"WORD count 300", {0xAA, 0, 0x2C, 0x01, 0x55}, 300, Repeat(300, 0x55)},
        {"WORD count 0", {0xAA, 0, 0, 0, 0x55, 6}, 1, {6}},
        {"run cut at the unpacked size", {0xAA, 0, 0x2C, 0x01, 0x55}, 4, {0x55, 0x55, 0x55, 0x55}},
        {"literals cut at the unpacked size", {1, 2, 3, 4, 5, 6}, 2, {1, 2}},
        {"data shorter than the unpacked size", {5, 0xAA, 2, 6}, 6, {5, 6, 6, 0, 0, 0}},
        {"marker at the end", {5, 0xAA}, 3, {5, 0, 0}},
        {"count without value", {5, 0xAA, 9}, 3, {5, 0, 0}},
        {"WORD count cut", {5, 0xAA, 0, 0x10}, 3, {5, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pictor p;
        p.mode = 'L';
        p.width = c.unpacked, p.height = 1;
        Block k;
        k.data = c.data, k.unpacked = c.unpacked, k.marker = 0xAA;
        p.blocks = {k};
        Result r = Convert(p);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.Pixels(), PaddedRow(c.want, (c.unpacked + 3u) & ~3u));
    }
}

// A run longer than its block fills that block only; the next block starts
// the next row.
TEST_F(QvxipctConvert, RunDoesNotSpillIntoTheNextBlock)
{
    Pictor p;
    p.mode = 'C';
    p.width = 32, p.height = 2;
    Block run;
    run.data = {0xAA, 0, 0x2C, 0x01, 0x55}, run.unpacked = 4, run.marker = 0xAA;
    p.blocks = {run, Literal({1, 2, 3, 4})};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Pixels(), (Bytes{0x55, 0x55, 0x55, 0x55, 1, 2, 3, 4}));
}

// A block of only its 5 header bytes stands for its unpacked size in zeros.
TEST_F(QvxipctConvert, BlockWithoutData)
{
    Pictor p;
    p.mode = 'C';
    p.width = 32, p.height = 2;
    Block empty;
    empty.unpacked = 4;
    p.blocks = {empty, Literal({1, 2, 3, 4})};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Pixels(), (Bytes{0, 0, 0, 0, 1, 2, 3, 4}));
}

// An input that ends inside the data of its last block keeps what arrived:
// the block still stands for its unpacked size.
TEST_F(QvxipctConvert, InputEndsInsideTheLastBlock)
{
    Pictor p;
    p.mode = 'C';
    p.width = 32, p.height = 3;
    Block k = Literal({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    p.blocks = {k};
    Bytes b = p.Build();
    b.resize(b.size() - 7);  // 5 of the 12 data bytes arrive
    Result r = ConvertBytes(b);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Pixels(), (Bytes{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0}));
}

// ---------------------------------------------------------------- palette

TEST_F(QvxipctConvert, VgaPalette)
{
    Pictor p;
    p.mode = 'L';
    p.palType = 4;
    p.palette = Bytes(768, 0);
    p.palette[0] = 63, p.palette[1] = 0, p.palette[2] = 32;
    p.palette[765] = 1, p.palette[766] = 2, p.palette[767] = 3;
    p.width = 4, p.height = 1;
    p.blocks = {Literal({0, 255, 0, 0})};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Quad(0), (Bytes{128, 0, 252, 0}));  // red 252, green 0, blue 128
    EXPECT_EQ(r.Quad(255), (Bytes{12, 8, 4, 0}));
    EXPECT_EQ(r.Quad(1), (Bytes{0, 0, 0, 0}));
    Bmp b = ParseBmp(r.out);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.Pixel(0, 0), 0xFC0080u);
    EXPECT_EQ(b.Pixel(1, 0), 0x04080Cu);

    // The VGA palette serves the other bit counts too: a 2-colour BMP takes
    // its first two entries.
    p.mode = 'C';
    p.width = 32;
    r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Quad(0), (Bytes{128, 0, 252, 0}));
    EXPECT_EQ(r.Quad(1), (Bytes{0, 0, 0, 0}));
}

// Palette data of other types is read past and leaves the built-in colours.
TEST_F(QvxipctConvert, OtherPaletteTypesKeepTheBuiltInColours)
{
    Pictor p;
    p.mode = 'G';
    p.palType = 2;
    p.palette = Bytes(16, 0x3F);
    p.width = 8, p.height = 1;
    p.blocks = {Literal(Repeat(4, 0))};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Quad(1), (Bytes{0, 0, 128, 0}));
    EXPECT_EQ(r.out.size(), 54u + 64 + 4);
}

// ---------------------------------------------------------------- planar pixels

// 16 colours: the whole image as four planes one after the other; the pixel
// value is 8 x plane 3 + 4 x plane 0 + 2 x plane 1 + plane 2. Mode F puts
// plane 2 at 4, plane 0 at 2 and plane 1 at 1.
TEST_F(QvxipctConvert, PlanarPixels)
{
    // Planes 0 to 3, each rows 0 and 1 of 8 pixels.
    const Bytes planes = {0xFF, 0x00, 0x00, 0x80, 0x0F, 0x00, 0x01, 0x01};
    struct Case {
        char mode;
        Bytes row0, row1;
    } cases[] = {
        {'D', {0x44, 0x44, 0x55, 0x5D}, {0x20, 0x00, 0x00, 0x08}},
        {'F', {0x22, 0x22, 0x66, 0x6E}, {0x10, 0x00, 0x00, 0x08}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Pictor p;
        p.mode = c.mode;
        p.width = 8, p.height = 2;
        p.blocks = {Literal(planes)};
        Result r = Convert(p);
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.out.size(), 118u + 8);
        EXPECT_EQ(r.Row(0), c.row0);
        EXPECT_EQ(r.Row(1), c.row1);
    }
}

// 12 pixels: plane rows of 2 bytes, BMP rows of 6 bytes in a stride of 8;
// the planes come in two run-length blocks that split plane 1.
TEST_F(QvxipctConvert, PlanarRowsNotAMultipleOfEight)
{
    Pictor p;
    p.mode = 'M';
    p.width = 12, p.height = 1;
    // Plane 0: all 12 pixels; plane 1: pixels 0 and 11; plane 2: none;
    // plane 3: pixels 4 to 7.
    Bytes planes = {0xFF, 0xF0, 0x80, 0x10, 0x00, 0x00, 0x0F, 0x00};
    p.blocks = {Literal(Bytes(planes.begin(), planes.begin() + 3)), Literal(Bytes(planes.begin() + 3, planes.end()))};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.out.size(), 118u + 8);
    EXPECT_EQ(r.Row(0), (Bytes{0x64, 0x44, 0xCC, 0xCC, 0x44, 0x46, 0x00, 0x00}));
}

// A block that unpacks to more than the image holds fills the image and
// stops there.
TEST_F(QvxipctConvert, PlanarDataBoundedByTheImage)
{
    Pictor p;
    p.mode = 'D';
    p.width = 8, p.height = 2;
    Block k;
    k.data = {0xAA, 0, 0x2C, 0x01, 0x55};  // 300 bytes 0x55 for an image of 8
    k.unpacked = 300, k.marker = 0xAA;
    p.blocks = {k, k};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.out.size(), 118u + 8);
    EXPECT_EQ(r.Pixels(), (Bytes{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}));
}

// Every block takes its unpacked size of the planar image, whatever its runs
// filled; what no block reaches is zero.
TEST_F(QvxipctConvert, PlanarBlocksAdvanceByTheirUnpackedSize)
{
    Pictor p;
    p.mode = 'D';
    p.width = 8, p.height = 2;
    Block a;
    a.data = {0xFF};
    a.unpacked = 3, a.marker = 0xAA;  // planes bytes 0..2: FF 00 00
    Block b = Literal({0xFF, 0xFF});  // bytes 3, 4: plane 1 row 1, plane 2 row 0
    p.blocks = {a, b};
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    // Row 0: plane 0 and plane 2 set: 4 + 1; row 1: plane 1: 2.
    EXPECT_EQ(r.Row(0), (Bytes{0x55, 0x55, 0x55, 0x55}));
    EXPECT_EQ(r.Row(1), (Bytes{0x22, 0x22, 0x22, 0x22}));
}

// A planar image whose blocks end early: the rest of the planes is zero and
// every row is written.
TEST_F(QvxipctConvert, PlanarImageWrittenWhole)
{
    Pictor p;
    p.mode = 'Q';
    p.width = 16, p.height = 3;
    p.blocks = {Literal({0x80, 0x01})};  // plane 0, row 0
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.out.size(), 118u + 3 * 8);
    EXPECT_EQ(r.Row(0), (Bytes{0x40, 0, 0, 0, 0, 0, 0, 0x04}));
    EXPECT_EQ(r.Row(1), Bytes(8, 0));
    EXPECT_EQ(r.Row(2), Bytes(8, 0));
}

// A large 16-colour image through run-length blocks, checked against the
// plane bits pixel by pixel.
TEST_F(QvxipctConvert, PlanarVgaImage)
{
    const int w = 640, h = 480, rowBytes = w / 8;
    auto bit = [&](int plane, int x, int y) { return ((x / 3 + y / 5 + plane * 7) % (plane + 2)) == 0 ? 1 : 0; };
    Bytes raw(static_cast<size_t>(4 * rowBytes * h), 0);
    for (int plane = 0; plane < 4; plane++)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (bit(plane, x, y))
                    raw[static_cast<size_t>(plane * rowBytes * h + y * rowBytes + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    Pictor p;
    p.mode = 'M';
    p.width = w, p.height = h;
    p.blocks = RunBlocks(raw, 20000, 0x77);
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.out.size(), 118u + 320 * h);
    for (int y = 0; y < h; y++) {
        Bytes row = r.Row(static_cast<size_t>(y));
        for (int x = 0; x < w; x++) {
            int want = 8 * bit(3, x, y) + 4 * bit(0, x, y) + 2 * bit(1, x, y) + bit(2, x, y);
            int got = (x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4);
            ASSERT_EQ(got, want) << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------- shapes of input

TEST_F(QvxipctConvert, NoBlocks)
{
    Pictor p;
    p.mode = 'M';
    p.width = 640, p.height = 480;
    p.palette = Bytes(3, 0);
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.size(), 54u + 64 + 320 * 480);  // every row zeros
    EXPECT_EQ(r.SizeImage(), 320u * 480);
}

// Width or height 0: headers and palette, no rows, no failure.
TEST_F(QvxipctConvert, EmptyImages)
{
    for (char mode : {'C', 'A', 'L', 'D', 'F'}) {
        for (int zeroWidth = 0; zeroWidth < 2; zeroWidth++) {
            SCOPED_TRACE(testing::Message() << mode << " zero width " << zeroWidth);
            Pictor p;
            p.mode = mode;
            p.width = zeroWidth ? 0 : 5;
            p.height = zeroWidth ? 5 : 0;
            p.blocks = {Literal(Repeat(40, 3))};
            Result r = Convert(p);
            ASSERT_EQ(r.rc, 0);
            size_t entries = mode == 'C' ? 2 : mode == 'L' ? 256 : 16;
            EXPECT_EQ(r.out.size(), 54 + 4 * entries) << r.out.size();
        }
    }
}

// The block count is a 16-bit count: 0x8000 blocks are read as such, and the
// blocks that are not there are a read failure.
TEST_F(QvxipctConvert, BlockCountIsUnsigned)
{
    Pictor p;
    p.mode = 'C';
    p.width = 32, p.height = 1;
    p.nBlocks = 0x8000;
    p.blocks = {Literal({1, 2, 3, 4})};
    EXPECT_EQ(Convert(p).rc, 8);
}
