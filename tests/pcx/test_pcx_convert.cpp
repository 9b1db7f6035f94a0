// What the PCX filter makes of valid files, built from the header layout
// and pixel values (the files real writers make are checked against netpbm
// by test_pcx_corpus.py): every output kind, its palette, and the layouts of
// plane lines that writers use.
#include <gtest/gtest.h>

#include <cstring>

#include "filterexpect.h"
#include "pcx.h"
#include "pcx_helpers.h"
#include "qvxsup.h"

using namespace qvxtest;
using namespace pcxtest;

namespace {

// The BMP's pixel value (palette index) at (x, y), top row 0.
uint32_t Index(const Bmp &b, int x, int y)
{
    const Bytes &r = b.rows.at(y);
    switch (b.bitCount) {
    case 8: return r[x];
    case 4: return (x & 1) ? r[x / 2] & 15 : r[x / 2] >> 4;
    case 1: return (r[x / 8] >> (7 - x % 8)) & 1;
    default: return 0;
    }
}

void ExpectColours(const Bmp &b, const std::function<uint32_t(int, int)> &colour)
{
    for (int y = 0; y < b.height; y++)
        for (int x = 0; x < b.width; x++) ASSERT_EQ(b.Pixel(x, y), colour(x, y)) << x << "," << y;
}

PcxHeader Header(int w, int h, uint8_t bits, uint8_t planes, uint16_t bpl)
{
    PcxHeader hd;
    hd.Size(w, h);
    hd.bits = bits, hd.planes = planes, hd.bytesPerLine = bpl;
    return hd;
}

// Sixteen distinct header colours.
void SetSixteenColours(PcxHeader &h)
{
    for (int i = 0; i < 16; i++) h.Colour(i, 0x102030u * static_cast<uint32_t>(i + 1) ^ 0x0000F0u * (i & 1));
}

uint32_t Vga16(int i)
{
    const RGBQUAD &q = DefaultPalette16[i];
    return (q.rgbRed << 16) | (q.rgbGreen << 8) | q.rgbBlue;
}

}  // namespace

// ---------------------------------------------------------------- header test

TEST(QvxipcxHeaderTest, ManufacturerEncodingAndVersion)
{
    struct Case {
        uint8_t b0, b1, b2;
        short want;
    } cases[] = {
        {0x0A, 5, 1, 1}, {0x0A, 0, 1, 1}, {0x0A, 2, 1, 1}, {0x0A, 3, 1, 1}, {0x0A, 4, 1, 1},
        {0x0A, 1, 1, 0}, {0x0A, 6, 1, 0}, {0x0A, 5, 0, 0}, {0x0A, 5, 2, 0}, {0x0B, 5, 1, 0},
        {0x00, 5, 1, 0},
    };
    for (const Case &c : cases) {
        BYTE header[32] = {c.b0, c.b1, c.b2, 8};
        EXPECT_EQ(IsPCXFile(nullptr, header), c.want) << int(c.b0) << " " << int(c.b1) << " " << int(c.b2);
    }
}

// ---------------------------------------------------------------- 1 bit

// 640 x 480, 80 bytes a plane line: a 1-bit BMP of stride 80 whose first row
// in the file is the last scan line.
TEST(QvxipcxConvert, Mono640x480)
{
    PcxHeader h = Header(640, 480, 1, 1, 80);
    h.Colour(0, 0x000000).Colour(1, 0xFFFFFF);
    auto value = [](int x, int y) { return static_cast<uint32_t>(((x / 8) + y) % 3 == 0); };
    Result r = ConvertBytes(PcxFile(h, value));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 640, 480, 1));
    EXPECT_EQ(r.bmp.sizeImage, 80u * 480);
    EXPECT_EQ(r.bmp.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    // Scan line 479 (value 1 where (x / 8 + 479) % 3 == 0) opens the pixel data.
    const uint8_t *first = r.out.data() + r.bmp.offBits;
    for (int k = 0; k < 80; k++) ASSERT_EQ(first[k], (k + 479) % 3 == 0 ? 0xFF : 0x00) << k;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x += 7) ASSERT_EQ(Index(r.bmp, x, y), value(x, y)) << x << "," << y;
}

// The header's first two colours; where both are black (writers that leave
// the field zero, or Pillow's eight black and eight white entries), black
// and white.
TEST(QvxipcxConvert, MonoPalette)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, uint32_t>> colours;
        std::vector<uint32_t> want;
    } cases[] = {
        {"header colours", {{0, 0xFF0000}, {1, 0x00FF00}}, {0xFF0000, 0x00FF00}},
        {"white on black", {{0, 0xFFFFFF}}, {0xFFFFFF, 0x000000}},
        {"all zero", {}, {0x000000, 0xFFFFFF}},
        {"black and black, then white",
         {{8, 0xFFFFFF}, {9, 0xFFFFFF}, {15, 0xFFFFFF}}, {0x000000, 0xFFFFFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PcxHeader h = Header(13, 3, 1, 1, 2);
        h.version = 2;
        for (auto [i, rgb] : c.colours) h.Colour(i, rgb);
        auto value = [](int x, int y) { return static_cast<uint32_t>((x + y) % 2); };
        Result r = ConvertBytes(PcxFile(h, value, 0x5A));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 13, 3, 1));
        EXPECT_EQ(r.bmp.palette, c.want);
        ExpectColours(r.bmp, [&](int x, int y) { return c.want[value(x, y)]; });
    }
}

// ---------------------------------------------------------------- planes of 1 bit

// Four planes: each pixel's nibble is 8 x plane 3 + 4 x plane 2 + 2 x plane 1
// + plane 0, whose colour is the header's; with no header colours, or with
// version 3, the built-in 16 colours.
TEST(QvxipcxConvert, SixteenColourPlanes)
{
    struct Case {
        uint8_t version;
        bool headerColours;
        bool builtIn;
    } cases[] = {{5, true, false}, {5, false, true}, {3, true, true}, {2, true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " colours " << c.headerColours);
        PcxHeader h = Header(37, 5, 1, 4, 6);
        h.version = c.version;
        if (c.headerColours) SetSixteenColours(h);
        auto value = [](int x, int y) { return static_cast<uint32_t>((x * 5 + y * 3) % 16); };
        Result r = ConvertBytes(PcxFile(h, value, 0xC3));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 37, 5, 4));
        for (int i = 0; i < 16; i++) EXPECT_EQ(r.bmp.palette[i], c.builtIn ? Vga16(i) : h.HeaderColour(i)) << i;
        for (int y = 0; y < 5; y++)
            for (int x = 0; x < 37; x++) ASSERT_EQ(Index(r.bmp, x, y), value(x, y)) << x << "," << y;
    }
}

// Three planes (what netpbm writes for 5 to 8 colours): the header's first
// eight colours, the rest 0; with none in the header, black, blue, green,
// cyan, red, magenta, yellow, white.
TEST(QvxipcxConvert, EightColourPlanes)
{
    const uint32_t fixed[8] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (bool headerColours : {true, false}) {
        SCOPED_TRACE(headerColours);
        PcxHeader h = Header(21, 4, 1, 3, 4);
        if (headerColours) SetSixteenColours(h);
        auto value = [](int x, int y) { return static_cast<uint32_t>((x + 2 * y) % 8); };
        Result r = ConvertBytes(PcxFile(h, value));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 21, 4, 4));
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(r.bmp.palette[i], i >= 8 ? 0u : headerColours ? h.HeaderColour(i) : fixed[i]) << i;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 21; x++) ASSERT_EQ(Index(r.bmp, x, y), value(x, y)) << x << "," << y;
    }
}

// Two planes (netpbm's 4 colours with -planes 2): the header's first four
// colours, and no bit of the row above in the values: every pixel is 0 to 3.
TEST(QvxipcxConvert, FourColourPlanes)
{
    PcxHeader h = Header(19, 6, 1, 2, 4);
    SetSixteenColours(h);
    // Plane 0 changes from row to row, so a leftover of the row above would
    // show in bit 2.
    auto value = [](int x, int y) { return static_cast<uint32_t>((x + y) % 4); };
    Result r = ConvertBytes(PcxFile(h, value));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 19, 6, 4));
    for (int i = 0; i < 16; i++) EXPECT_EQ(r.bmp.palette[i], i < 4 ? h.HeaderColour(i) : 0u) << i;
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 19; x++) ASSERT_EQ(Index(r.bmp, x, y), value(x, y)) << x << "," << y;
}

// ---------------------------------------------------------------- packed pixels

// 2 bits a pixel: each becomes a nibble with the values 1 and 2 exchanged,
// and so are palette entries 1 and 2; the colours come out right.
TEST(QvxipcxConvert, TwoBitPixels)
{
    PcxHeader h = Header(11, 3, 2, 1, 4);
    h.Colour(0, 0x111111).Colour(1, 0x0000AA).Colour(2, 0xAA0000).Colour(3, 0xFFFFFF).Colour(4, 0x123456);
    auto value = [](int x, int y) { return static_cast<uint32_t>((x + y) % 4); };
    Result r = ConvertBytes(PcxFile(h, value, 0xFF));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 11, 3, 4));
    EXPECT_EQ(r.bmp.palette[0], 0x111111u);
    EXPECT_EQ(r.bmp.palette[1], 0xAA0000u);
    EXPECT_EQ(r.bmp.palette[2], 0x0000AAu);
    EXPECT_EQ(r.bmp.palette[3], 0xFFFFFFu);
    for (int i = 4; i < 16; i++) EXPECT_EQ(r.bmp.palette[i], 0u) << i;
    // Row 0: values 0 1 2 3 0 1 2 3 0 1 2 as nibbles 0 2 1 3 ...
    EXPECT_EQ(r.bmp.rows[0][0], 0x02);
    EXPECT_EQ(r.bmp.rows[0][1], 0x13);
    ExpectColours(r.bmp, [&](int x, int y) { return h.HeaderColour(value(x, y)); });
}

TEST(QvxipcxConvert, FourBitPixels)
{
    PcxHeader h = Header(9, 4, 4, 1, 6);
    SetSixteenColours(h);
    auto value = [](int x, int y) { return static_cast<uint32_t>((x * 7 + y) % 16); };
    Result r = ConvertBytes(PcxFile(h, value, 0xEE));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 9, 4, 4));
    for (int i = 0; i < 16; i++) EXPECT_EQ(r.bmp.palette[i], h.HeaderColour(i)) << i;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 9; x++) ASSERT_EQ(Index(r.bmp, x, y), value(x, y)) << x << "," << y;
    // The padding of the rows is zero, not the file's bytes behind the pixels.
    for (int y = 0; y < 4; y++)
        for (size_t k = 5; k < 8; k++) EXPECT_EQ(r.out[r.bmp.offBits + 8 * y + k], 0) << y;
}

// ---------------------------------------------------------------- 8 bits

// The 256 colours at the end of the file when the marker is there, whatever
// the version says, or else right behind the image data (a file padded
// behind them); grey levels when the file has none (also when it is too
// short to hold them).
TEST(QvxipcxConvert, TwoFiftySixColours)
{
    auto colour = [](int i) { return static_cast<uint32_t>((i << 16) | ((255 - i) << 8) | ((i * 7) & 255)); };
    auto grey = [](int i) { return static_cast<uint32_t>(i * 0x010101); };
    struct Case {
        const char *what;
        uint8_t version;
        bool trailer;
        uint8_t marker;
        size_t padding;  // bytes behind the palette
        bool fromFile;
    } cases[] = {
        {"version 5", 5, true, 12, 0, true},
        {"version 3 with the palette", 3, true, 12, 0, true},
        {"padded behind the palette", 5, true, 12, 300, true},
        {"no palette", 5, false, 12, 0, false},
        {"no palette, a long file", 5, false, 12, 1000, false},
        {"another marker", 5, true, 11, 0, false},
        {"another marker, padded", 5, true, 11, 50, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PcxHeader h = Header(7, 9, 8, 1, 8);
        h.version = c.version;
        auto value = [](int x, int y) { return static_cast<uint32_t>((x * 31 + y * 17) & 255); };
        Bytes file = PcxFile(h, value, 0x77);
        if (c.trailer) {
            Bytes t = Trailer(colour);
            t[0] = c.marker;
            file = Cat({file, t});
        }
        file.resize(file.size() + c.padding, 0x1A);
        Result r = ConvertBytes(file);
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 7, 9, 8));
        for (int i = 0; i < 256; i++) ASSERT_EQ(r.bmp.palette[i], c.fromFile ? colour(i) : grey(i)) << i;
        for (int y = 0; y < 9; y++)
            for (int x = 0; x < 7; x++) ASSERT_EQ(Index(r.bmp, x, y), value(x, y)) << x << "," << y;
        EXPECT_EQ(r.out[r.bmp.offBits + 7], 0);  // padding
    }
}

// ---------------------------------------------------------------- 24 bits

// Red, green and blue plane lines into blue, green, red pixels. Writers
// give even bytes-per-line, so a width of 1 mod 4 has a plane byte behind
// the last pixel: it is dropped, the padding stays zero.
TEST(QvxipcxConvert, TrueColourOddWidths)
{
    for (int w : {1, 2, 3, 4, 5, 9, 13}) {
        SCOPED_TRACE(w);
        PcxHeader h = Header(w, 3, 8, 3, static_cast<uint16_t>((w + 1) & ~1));
        auto rgb = [](int x, int y) { return static_cast<uint32_t>((((19 * x + 1) & 255) << 16) | ((60 * y + 2) << 8) | (x + y + 3)); };
        Result r = ConvertBytes(PcxFile(h, rgb, 0xDD));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, w, 3, 24));
        ExpectColours(r.bmp, rgb);
        uint32_t stride = (3 * w + 3) & ~3;
        for (int y = 0; y < 3; y++)
            for (uint32_t k = 3 * w; k < stride; k++) EXPECT_EQ(r.out[r.bmp.offBits + stride * y + k], 0);
    }
}

// A fourth plane of 8 bits weights the colour: v x i / 256.
TEST(QvxipcxConvert, TrueColourWithFourthPlane)
{
    PcxHeader h = Header(4, 2, 8, 4, 4);
    const uint32_t px[2][4] = {{0xFFFFFFFF, 0x00FFFFFF, 0x80FF8040, 0x40102030},
                               {0xFF000000, 0x01FFFFFF, 0xC0C0C0C0, 0x7F7F7F7F}};
    Result r = ConvertBytes(PcxFile(h, [&](int x, int y) { return px[y][x]; }));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 4, 2, 24));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) {
            uint32_t v = px[y][x], i = v >> 24, want = 0;
            for (int s = 0; s < 24; s += 8) want |= (((v >> s) & 255) * i / 256) << s;
            EXPECT_EQ(r.bmp.Pixel(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(r.bmp.Pixel(0, 0), 0xFEFEFEu);
}

// ---------------------------------------------------------------- plane lines

// Bytes per line far larger than the pixels of a line: the bytes behind the
// pixels are read and dropped, in every kind.
TEST(QvxipcxConvert, BytesPerLineLargerThanThePixels)
{
    struct Case {
        uint8_t bits, planes;
        int w;
        uint16_t bpl;
    } cases[] = {{1, 1, 8, 40}, {1, 4, 8, 300}, {1, 2, 16, 9}, {2, 1, 4, 77}, {4, 1, 3, 50},
                 {8, 1, 3, 500}, {8, 3, 2, 300}, {8, 4, 1, 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bits) << "x" << int(c.planes) << " bpl " << c.bpl);
        PcxHeader h = Header(c.w, 5, c.bits, c.planes, c.bpl);
        SetSixteenColours(h);
        uint32_t mask = c.bits == 8 ? 0xFFFFFFFF : (1u << (c.bits * c.planes)) - 1;
        auto value = [&](int x, int y) { return (static_cast<uint32_t>(x) * 0x9E3779B9u + y * 0x7F4A7C15u) & mask; };
        auto colour = [&](int x, int y) -> uint32_t {
            uint32_t v = value(x, y);
            if (c.bits != 8) return h.HeaderColour(static_cast<int>(v));
            if (c.planes == 1) return (v & 255) * 0x010101u;  // no palette behind the image: grey
            if (c.planes == 3) return v & 0xFFFFFF;
            uint32_t want = 0;
            for (int s = 0; s < 24; s += 8) want |= (((v >> s) & 255) * (v >> 24) / 256) << s;
            return want;
        };
        Result r = ConvertBytes(PcxFile(h, value, 0xFF));
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
        ExpectColours(r.bmp, colour);
        // The same BMP as with zero bytes behind the pixels.
        EXPECT_EQ(r.out, ConvertBytes(PcxFile(h, value, 0x00)).out);
    }
}

// Fewer bytes per line than the pixels need: the pixels behind them are 0.
TEST(QvxipcxConvert, BytesPerLineShorterThanThePixels)
{
    PcxHeader h = Header(8, 2, 8, 1, 3);
    Bytes file = Cat({HeaderBytes(h), Bytes{1, 2, 3, 4, 5, 6}});
    Result r = ConvertBytes(file);
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 8, 2, 8));
    EXPECT_EQ(r.bmp.rows[0], (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.bmp.rows[1], (Bytes{4, 5, 6, 0, 0, 0, 0, 0}));
}

// ---------------------------------------------------------------- run-length items

// 0xC0 repeats nothing; a run goes on into the next plane and the next scan
// line; a byte with the top bits set needs a run of 1.
TEST(QvxipcxConvert, RunLengthItems)
{
    PcxHeader h = Header(3, 3, 8, 3, 4);
    // Row 0: red 9 9 9 (+1 dropped), green and blue from one run of 8 x 0x20;
    // a count of 0 in between; row 1 and row 2 from one run of 24 x 0xC5.
    Bytes data = {0xC4, 9, 0xC0, 0x77, 0xC8, 0x20, 0xD8, 0xC5};
    Result r = ConvertBytes(Cat({HeaderBytes(h), data}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 3, 3, 24));
    for (int x = 0; x < 3; x++) {
        EXPECT_EQ(r.bmp.Pixel(x, 0), 0x092020u) << x;
        EXPECT_EQ(r.bmp.Pixel(x, 1), 0xC5C5C5u) << x;
        EXPECT_EQ(r.bmp.Pixel(x, 2), 0xC5C5C5u) << x;
    }
}

// ---------------------------------------------------------------- input that ends early

// The complete rows decoded so far, the rest of the BMP zero; a file that
// holds less than one row still gives a BMP of all its rows.
TEST(QvxipcxConvert, InputEndsEarly)
{
    PcxHeader h = Header(5, 6, 8, 1, 6);
    Bytes raw = PlaneLines(h, [](int x, int y) { return static_cast<uint32_t>(10 * y + x + 1); });
    for (size_t rows : {size_t{4}, size_t{1}, size_t{0}}) {
        SCOPED_TRACE(rows);
        Bytes cut(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(6 * rows + 3));  // and half a row
        Result r = ConvertBytes(Cat({HeaderBytes(h), cut}));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 5, 6, 8));
        for (size_t y = 0; y < 6; y++)
            for (int x = 0; x < 5; x++)
                ASSERT_EQ(Index(r.bmp, x, static_cast<int>(y)), y < rows ? 10 * y + x + 1 : 0) << x << "," << y;
    }
}

// ---------------------------------------------------------------- blocks of rows

// Rows are collected into blocks of the largest buffer and written from the
// end of the BMP backwards: many blocks, and rows longer than any block
// (written one by one), land where they belong.
TEST(QvxipcxConvert, ManyBlocksAndRowsLongerThanABlock)
{
    struct Case {
        int w, hgt;
        uint8_t bits, planes;
    } cases[] = {{1000, 150, 8, 1}, {11000, 3, 8, 3}, {32767, 2, 8, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        PcxHeader h = Header(c.w, c.hgt, c.bits, c.planes, static_cast<uint16_t>(c.w));
        auto value = [](int x, int y) { return static_cast<uint32_t>((x / 3 + y * 11) * 0x010203u & 0xFFFFFF); };
        Bytes file = PcxFile(h, value);
        if (c.planes == 1) file = Cat({file, Trailer([](int i) { return static_cast<uint32_t>(i * 0x010101); })});
        Result r = ConvertBytes(file);
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, c.w, c.hgt, c.planes == 1 ? 8 : 24));
        for (int y = 0; y < c.hgt; y++)
            for (int x = 0; x < c.w; x += 13) {
                uint32_t v = value(x, y);
                ASSERT_EQ(r.bmp.Pixel(x, y), c.planes == 1 ? (v & 255) * 0x010101u : v) << x << "," << y;
            }
    }
}

// ---------------------------------------------------------------- files refused

TEST(QvxipcxConvert, HeadersRefused)
{
    struct Case {
        const char *what;
        std::function<void(PcxHeader &)> change;
        short want;
    } cases[] = {
        {"no planes", [](PcxHeader &h) { h.planes = 0; }, 350},
        {"five planes", [](PcxHeader &h) { h.planes = 5; }, 350},
        {"3 bits", [](PcxHeader &h) { h.bits = 3; }, 350},
        {"0 bits", [](PcxHeader &h) { h.bits = 0; }, 350},
        {"2 planes of 8 bits", [](PcxHeader &h) { h.planes = 2; }, 350},
        {"2 planes of 2 bits", [](PcxHeader &h) { h.planes = 2, h.bits = 2; }, 350},
        {"3 planes of 4 bits", [](PcxHeader &h) { h.planes = 3, h.bits = 4; }, 350},
        {"no bytes per line", [](PcxHeader &h) { h.bytesPerLine = 0; }, 350},
        {"xmax before xmin", [](PcxHeader &h) { h.xmin = 10, h.xmax = 8; }, 350},
        {"ymax before ymin", [](PcxHeader &h) { h.ymin = 1, h.ymax = 0; }, 350},
        {"width 65536", [](PcxHeader &h) { h.xmin = 0, h.xmax = 65535; }, 350},
        {"xmin past xmax by wrapping", [](PcxHeader &h) { h.xmin = 65535, h.xmax = 3; }, 350},
        {"width 40000", [](PcxHeader &h) { h.xmax = 39999; }, 350},
        {"BMP over 2 GB", [](PcxHeader &h) { h.planes = 3, h.Size(32767, 32767); }, 350},
        {"encoding 0", [](PcxHeader &h) { h.encoding = 0; }, 350},
        {"version 1", [](PcxHeader &h) { h.version = 1; }, 350},
        {"manufacturer", [](PcxHeader &h) { h.manufacturer = 0x0B; }, 350},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PcxHeader h = Header(4, 2, 8, 1, 4);
        c.change(h);
        Bytes file = Cat({HeaderBytes(h), Bytes(64, 0x11)});
        Result r = ConvertBytes(file);
        EXPECT_EQ(r.rc, c.want);
        EXPECT_TRUE(r.out.empty());
    }
}

// An empty file, a file shorter than a header test needs, a header test that
// passes on a file shorter than the header, a header without image data.
TEST(QvxipcxConvert, ShortFiles)
{
    Bytes header = HeaderBytes(Header(4, 2, 8, 1, 4));
    struct Case {
        size_t size;
        short want;
    } cases[] = {{0, 16}, {1, 350}, {10, 350}, {19, 350}, {20, 8}, {127, 8}, {128, 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        Bytes file(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(c.size));
        EXPECT_EQ(ConvertBytes(file).rc, c.want);
    }
    EXPECT_EQ(ConvertBytes(Bytes(10, 0x0A)).rc, 350);
}

// The image's position does not matter, only its extent.
TEST(QvxipcxConvert, ExtentFromAnyOrigin)
{
    PcxHeader h;
    h.xmin = 1000, h.ymin = 7;
    h.Size(3, 2);
    h.bits = 8, h.bytesPerLine = 4;
    Result r = ConvertBytes(PcxFile(h, [](int x, int y) { return static_cast<uint32_t>(x + 3 * y); }));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 3, 2, 8));
    EXPECT_EQ(r.bmp.rows[1], (Bytes{3, 4, 5}));
}
