// The TIFF filter through its static form on small files written here: the
// tag model, the colour models and palettes, the strip layout and the codecs,
// each with the faults of the original design that it mends.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "tif_helpers.h"

namespace {

using namespace tiftest;
using qvxtest::Bytes;
using qvxtest::ConvertBytes;
using qvxtest::Conversion;

class TifConvert : public qvxtest::HookedTest {};

Conversion Convert(const Bytes &file, FILTEROPTION *opt = nullptr) { return ConvertBytes(QVXLOADTIF, file, "in.tif", opt); }

constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0;

uint32_t GetLE32(const Bytes &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Values that fit the entry are read from it in file order: two SHORT byte
// counts, and a BYTE in a big-endian file.
TEST_F(TifConvert, ValuesThatFitTheEntryAreReadFromIt)
{
    for (bool be : {false, true}) {
        TiffWriter t(be);
        uint32_t a = t.Data({0xF0}), b = t.Data({0x0F});
        t.Tag(256, SHORT_, {8}).Tag(257, SHORT_, {2}).Tag(258, BYTE_, {1}).Tag(262, SHORT_, {0});
        t.Tag(273, SHORT_, {a, b}).Tag(278, SHORT_, {1}).Tag(279, SHORT_, {1, 1});
        Conversion r = Convert(t.Build());
        qvxtest::ExpectBmpLayout(r, 8, 2, 1);
        EXPECT_EQ(r.bmp.Pixel(0, 0), BLACK) << be;
        EXPECT_EQ(r.bmp.Pixel(7, 0), WHITE);
        EXPECT_EQ(r.bmp.Pixel(0, 1), WHITE);
        EXPECT_EQ(r.bmp.Pixel(7, 1), BLACK);
    }
}

struct CodeCase {
    const char *name;
    Bytes file;
    short rc;
};

Bytes Grey8(std::vector<std::pair<uint16_t, std::vector<uint32_t>>> extra, bool strips = true)
{
    TiffWriter t;
    uint32_t off = t.Data(Bytes(4, 0x80));
    t.Tag(256, SHORT_, {2}).Tag(257, SHORT_, {2});
    for (auto &[tag, v] : extra) t.Tag(tag, tag == 258 ? SHORT_ : LONG_, v);
    if (strips) t.Tag(273, LONG_, {off}).Tag(279, LONG_, {4});
    return t.Build();
}

TEST_F(TifConvert, ResultCodesOfTheTagModel)
{
    Bytes wrongVersion = Grey8({{262, {1}}});
    wrongVersion[2] = 43;
    Bytes noEntries = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    const std::vector<CodeCase> cases = {
        {"8-bit grey", Grey8({{258, {8}}, {262, {1}}}), 0},
        {"BitsPerSample 16", Grey8({{258, {16}}, {262, {1}}}), 350},
        {"BitsPerSample 9", Grey8({{258, {9}}, {262, {1}}}), 350},
        {"12 BitsPerSample values, the first 8", Grey8({{258, std::vector<uint32_t>(12, 8)}, {262, {1}}}), 0},
        {"12 BitsPerSample values, the first 12", Grey8({{258, std::vector<uint32_t>(12, 12)}, {262, {1}}}), 350},
        {"three samples of 8 bits for a grey picture", Grey8({{258, {8, 8, 8}}, {262, {1}}}), 0},
        {"no StripOffsets (a tiled file)", Grey8({{258, {8}}, {262, {1}}}, false), 350},
        {"FillOrder 3", Grey8({{258, {8}}, {262, {1}}, {266, {3}}}), 350},
        {"one bilevel sample as RGB, planar", Grey8({{258, {1}}, {262, {2}}, {284, {2}}}), 0},
        {"one grey sample as RGB, planar", Grey8({{258, {8}}, {262, {2}}, {284, {2}}}), 0},
        {"two samples", Grey8({{258, {8, 8}}, {262, {1}}, {277, {2}}}), 350},
        {"three samples as YCbCr", Grey8({{258, {8, 8, 8}}, {262, {6}}, {277, {3}}}), 350},
        {"three samples as CIE L*a*b*", Grey8({{258, {8, 8, 8}}, {262, {8}}, {277, {3}}}), 350},
        {"Deflate", Grey8({{258, {8}}, {259, {8}}, {262, {1}}}), 350},
        {"LZW of a bilevel picture", Grey8({{258, {1}}, {259, {5}}, {262, {0}}}), 350},
        {"Group 4 of a grey picture", Grey8({{258, {8}}, {259, {4}}, {262, {1}}}), 350},
        {"two-dimensional Group 3", Grey8({{258, {1}}, {259, {3}}, {262, {0}}, {292, {1}}}), 350},
        {"width 0", Grey8({{256, {0}}, {258, {8}}, {262, {1}}}), 350},
        {"a BMP past 2 GB", Grey8({{256, {70000}}, {257, {70000}}, {258, {8}}, {262, {1}}}), 350},
        {"version 43", wrongVersion, 350},
        {"no entries", noEntries, 350},
        {"empty file", {}, 8},
        {"not a TIFF", Bytes(40, 'x'), 350},
    };
    for (const CodeCase &c : cases) EXPECT_EQ(Convert(c.file).rc, c.rc) << c.name;
}

// Strips past the image's rows get none; the last strip only what is left.
TEST_F(TifConvert, StripsHoldOnlyTheImagesRows)
{
    TiffWriter t;
    t.Image(8, 5, 8, 1).Strips({Bytes(16, 10), Bytes(16, 20), Bytes(16, 30), Bytes(16, 40)}, 2);
    Conversion r = Convert(t.Build());
    qvxtest::ExpectBmpLayout(r, 8, 5, 8);
    const uint32_t expect[] = {10, 10, 20, 20, 30};
    for (int y = 0; y < 5; y++) EXPECT_EQ(r.bmp.Pixel(3, y), expect[y] * 0x010101u) << y;
    for (uint32_t i = 0; i < 256; i++) EXPECT_EQ(r.bmp.palette[i], i * 0x010101u);
}

// Codes packed most significant bit first at 9 bits and wider.
Bytes PackCodes(const std::vector<int> &codes)
{
    Bytes out;
    uint64_t acc = 0;
    int bits = 0, width = 9, counter = 258;
    for (int c : codes) {
        acc = (acc << width) | static_cast<uint64_t>(c);
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
            bits -= 8;
        }
        if (c == 256) {
            width = 9, counter = 258;
        } else if (++counter == (1 << width)) {
            width++;
        }
    }
    if (bits) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
}

// A strip that ends early leaves the rest of the picture blank; a BMP that
// says 0 is whole.
TEST_F(TifConvert, RowsPastTheDataAreBlank)
{
    // LZW: Clear, 7, 7, 7 (nine bits each), no EndOfInformation: 3 of 16 bytes.
    TiffWriter t;
    t.Image(4, 4, 8, 1, 5).Strips({PackCodes({256, 7, 7, 7})}, 4);
    Conversion r = Convert(t.Build());
    qvxtest::ExpectBmpLayout(r, 4, 4, 8);
    EXPECT_EQ(r.bmp.Pixel(0, 0), 0x070707u);
    EXPECT_EQ(r.bmp.Pixel(2, 0), 0x070707u);
    EXPECT_EQ(r.bmp.Pixel(3, 0), 0u);
    EXPECT_EQ(r.bmp.Pixel(0, 3), 0u);
}

TEST_F(TifConvert, LzwStringsKwKwKAndCodeWidths)
{
    // Clear, 'a', 'b', 258 ("ab"), 260 (the next free code: "ab" + 'a'),
    // EndOfInformation.
    TiffWriter t;
    Bytes data = PackCodes({256, 'a', 'b', 258, 260, 257});
    t.Image(9, 1, 8, 1, 5).Strips({data}, 1);
    Conversion r = Convert(t.Build());
    qvxtest::ExpectBmpLayout(r, 9, 1, 8);
    for (int x = 0; x < 7; x++) EXPECT_EQ(r.bmp.Pixel(x, 0), static_cast<uint32_t>("abababa"[x]) * 0x010101u) << x;
    EXPECT_EQ(r.bmp.Pixel(7, 0), 0u);

    // A code stream that passes 12 bits without a Clear.
    std::vector<int> codes = {256};
    for (int i = 0; i < 3900; i++) codes.push_back(i % 200);
    TiffWriter u;
    u.Image(64, 64, 8, 1, 5).Strips({PackCodes(codes)}, 64);
    EXPECT_EQ(Convert(u.Build()).rc, 36);

    // An odd byte count: the last code stands in the pad bits.
    TiffWriter v;
    Bytes odd = PackCodes({256, 'x', 'y', 257});  // 36 bits: 5 bytes
    ASSERT_EQ(odd.size() % 2, 1u);
    v.Image(2, 1, 8, 1, 5).Strips({odd}, 1);
    Conversion rv = Convert(v.Build());
    ASSERT_EQ(rv.rc, 0);
    EXPECT_EQ(rv.bmp.Pixel(1, 0), static_cast<uint32_t>('y') * 0x010101u);
}

TEST_F(TifConvert, PackBitsRows)
{
    struct Case {
        const char *name;
        Bytes strip;
        short rc;
    } cases[] = {
        {"literal and run", {0x01, 5, 6, 0xFE, 7, 0x80}, 0},
        {"a run past the row", {0xFB, 1}, 13},
        {"a literal past the row", {0x05, 1, 2, 3, 4, 5, 6}, 13},
        {"codes cut short", {0x03, 1, 2}, 36},
    };
    for (const Case &c : cases) {
        TiffWriter t;
        t.Image(5, 1, 8, 1, 32773).Strips({c.strip}, 1);
        Conversion r = Convert(t.Build());
        EXPECT_EQ(r.rc, c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(r.bmp.Pixel(0, 0), 0x050505u);
            EXPECT_EQ(r.bmp.Pixel(4, 0), 0x070707u);
        }
    }
}

// Samples of 2 to 7 bits become pixels of their own with their value; a
// b-bit grey palette shows level k as round(255 k / (2^b - 1)).
TEST_F(TifConvert, NarrowSamplesAreWidened)
{
    // 3-bit samples 0..7 then 7..0: 48 bits.
    Bytes strip = {0x05, 0x39, 0x77, 0xFA, 0xC6, 0x88};
    for (uint16_t pi : {0, 1}) {
        TiffWriter t;
        t.Image(16, 1, 3, pi).Strips({strip}, 1);
        Conversion r = Convert(t.Build());
        qvxtest::ExpectBmpLayout(r, 16, 1, 4);
        for (int x = 0; x < 16; x++) {
            uint32_t k = x < 8 ? x : 15 - x;
            uint32_t level = (255 * (pi == 1 ? k : 7 - k) + 3) / 7;
            EXPECT_EQ(r.bmp.Pixel(x, 0), level * 0x010101u) << x;
            EXPECT_EQ(r.bmp.rows[0][x / 2] >> (x % 2 ? 0 : 4) & 15, k);
        }
    }
    // 4 bits: the ramp 17 k; 6 bits: 8-bit pixels.
    TiffWriter f;
    f.Image(2, 1, 4, 1).Strips({{0x7F}}, 1);
    Conversion r4 = Convert(f.Build());
    EXPECT_EQ(r4.bmp.Pixel(0, 0), 119 * 0x010101u);
    TiffWriter s;
    s.Image(4, 1, 6, 1).Strips({{0x04, 0x10, 0xFF}}, 1);  // 1, 1, 3, 63
    Conversion r6 = Convert(s.Build());
    qvxtest::ExpectBmpLayout(r6, 4, 1, 8);
    EXPECT_EQ(r6.bmp.rows[0][2], 3);
    EXPECT_EQ(r6.bmp.Pixel(2, 0), 12 * 0x010101u);
    EXPECT_EQ(r6.bmp.Pixel(3, 0), WHITE);
}

// Colour maps: 1- and 2-bit palettes keep their colours; the divisor follows
// the largest red value.
TEST_F(TifConvert, ColourMapsOfEveryDepth)
{
    struct Case {
        uint16_t bits;
        uint32_t scale;  // values as stored: colour x scale
        Bytes strip;
    } cases[] = {{1, 257, {0x40}}, {2, 256, {0x1B}}, {4, 16, {0x01, 0x23}}, {8, 1, {0, 1, 2, 3}}};
    const uint32_t colours[4] = {0x102030, 0xC08040, 0x00FF00, 0xFFFFFF};
    for (const Case &c : cases) {
        uint32_t n = 1u << c.bits;
        std::vector<uint32_t> map(3 * n, 0);
        for (uint32_t i = 0; i < 4 && i < n; i++) {
            map[i] = (colours[i] >> 16 & 255) * c.scale;
            map[n + i] = (colours[i] >> 8 & 255) * c.scale;
            map[2 * n + i] = (colours[i] & 255) * c.scale;
        }
        TiffWriter t;
        t.Image(c.bits == 1 ? 2 : 4, 1, c.bits, 3).Strips({c.strip}, 1).Tag(320, SHORT_, map);
        Conversion r = Convert(t.Build());
        ASSERT_EQ(r.rc, 0) << c.bits;
        for (int x = 0; x < (c.bits == 1 ? 2 : 4); x++) EXPECT_EQ(r.bmp.Pixel(x, 0), colours[x]) << c.bits << " " << x;
    }
}

// 1-bit RGB: chunky and planar pixels are 8 + 4R + 2G + B with a palette of
// those colours.
TEST_F(TifConvert, OneBitRgbShowsItsColours)
{
    // Pixels red, green, blue, white, black: R G B bits 100 010 001 111 000.
    TiffWriter c;
    c.Image(5, 1, 1, 2, 1, 3).Strips({{0x88, 0xF0}}, 1);
    Conversion rc = Convert(c.Build());
    qvxtest::ExpectBmpLayout(rc, 5, 1, 4);
    const uint32_t want[] = {0xFF0000, 0x00FF00, 0x0000FF, WHITE, BLACK};
    for (int x = 0; x < 5; x++) EXPECT_EQ(rc.bmp.Pixel(x, 0), want[x]) << x;
    TiffWriter p;
    p.Image(5, 1, 1, 2, 1, 3).Tag(284, SHORT_, {2}).Strips({{0x90}, {0x50}, {0x30}}, 1);
    Conversion rp = Convert(p.Build());
    qvxtest::ExpectBmpLayout(rp, 5, 1, 4);
    for (int x = 0; x < 5; x++) EXPECT_EQ(rp.bmp.Pixel(x, 0), want[x]) << x;
    EXPECT_EQ(rp.bmp.rows, rc.bmp.rows);
}

// Planar strips go to their own rows of their plane; PackBits planes are
// decoded.
TEST_F(TifConvert, PlanarStripsLandInTheirRows)
{
    TiffWriter t;
    // 2 x 3 pixels, 2-row strips: per plane a strip of 2 rows and one of 1.
    std::vector<Bytes> strips;
    for (uint8_t v : {10, 20, 30}) {
        uint8_t w = static_cast<uint8_t>(v + 1);
        strips.push_back({0xFF, v, 0xFF, v});  // two rows, each a run of 2
        strips.push_back({0x01, w, w});        // one row, a literal of 2
    }
    t.Image(2, 3, 8, 2, 32773, 3).Tag(284, SHORT_, {2}).Strips(strips, 2);
    Conversion r = Convert(t.Build());
    qvxtest::ExpectBmpLayout(r, 2, 3, 24);
    EXPECT_EQ(r.bmp.Pixel(1, 0), 0x0A141Eu);
    EXPECT_EQ(r.bmp.Pixel(1, 1), 0x0A141Eu);
    EXPECT_EQ(r.bmp.Pixel(0, 2), 0x0B151Fu);
}

// FillOrder 2 reverses every stored byte, whatever the compression.
TEST_F(TifConvert, FillOrderTwoForEveryCompression)
{
    for (uint16_t comp : {1, 32773}) {
        Bytes row = comp == 1 ? Bytes{0x0F} : Bytes{0x00, 0x0F};  // 0xF0 as stored bit-reversed
        TiffWriter t;
        t.Image(8, 1, 1, 1, comp).Tag(266, SHORT_, {2}).Strips({row}, 1);
        Conversion r = Convert(t.Build());
        ASSERT_EQ(r.rc, 0) << comp;
        EXPECT_EQ(r.bmp.Pixel(0, 0), WHITE) << comp;  // 0xF0, BlackIsZero
        EXPECT_EQ(r.bmp.Pixel(7, 0), BLACK) << comp;
    }
}

// BlackIsZero CCITT data code white pixels as black runs; Group 3 strips
// start at their first bit after a leading EOL.
TEST_F(TifConvert, CcittPalettesFollowPhotometric)
{
    // Each strip: EOL, white 3 (1000), black 5 (0011), EOL, padded.
    Bytes strip = {0x00, 0x18, 0x30, 0x01};
    for (uint16_t pi : {0, 1}) {
        TiffWriter t;
        t.Image(8, 2, 1, pi, 3).Strips({strip, strip}, 1);
        Conversion r = Convert(t.Build());
        qvxtest::ExpectBmpLayout(r, 8, 2, 1);
        for (int y = 0; y < 2; y++) {
            EXPECT_EQ(r.bmp.Pixel(0, y), pi == 0 ? WHITE : BLACK) << pi;
            EXPECT_EQ(r.bmp.Pixel(7, y), pi == 0 ? BLACK : WHITE) << pi;
        }
    }
}

TEST_F(TifConvert, ResolutionInPixelsPerMetre)
{
    struct Case {
        uint32_t unit, x, y;
        int32_t mx, my;
    } cases[] = {{2, 72, 300, 2834, 11811}, {3, 40, 0, 4000, 0}, {1, 72, 72, 0, 0}};
    for (const Case &c : cases) {
        TiffWriter t;
        t.Image(1, 1, 8, 1).Strips({{0}}, 1).Tag(282, RATIONAL_, {c.x}).Tag(296, SHORT_, {c.unit});
        if (c.y) t.Tag(283, RATIONAL_, {c.y});
        Conversion r = Convert(t.Build());
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(static_cast<int32_t>(GetLE32(r.out, 38)), c.mx);
        if (c.y != 0) {
            EXPECT_EQ(static_cast<int32_t>(GetLE32(r.out, 42)), c.my);
        }
    }
}

// RowsPerStrip keeps its low 16 bits: 65536 is not given, one strip.
TEST_F(TifConvert, RowsPerStripOf65536IsOneStrip)
{
    TiffWriter t;
    t.Image(1, 3, 8, 1).Strips({{1, 2, 3}}, 65536);
    Conversion r = Convert(t.Build());
    qvxtest::ExpectBmpLayout(r, 1, 3, 8);
    EXPECT_EQ(r.bmp.Pixel(0, 2), 0x030303u);
}

TEST_F(TifConvert, HeaderTestAndEntries)
{
    qvxtest::TempDir dir;
    std::string path = dir.Path("a.tif");
    TiffWriter t;
    t.Image(1, 1, 8, 1).Strips({{1}}, 1);
    qvxtest::WriteFile(path, t.Build());
    qvxtest::ExpectNameCodes(QVXIMPORTFILTER, path);
    qvxtest::FilterLib lib("qvxitif");
    ASSERT_TRUE(lib.Ok());
    EXPECT_EQ(lib.IsMyFile(path), 1);
    EXPECT_EQ(lib.IsMyFile(qvxtest::CorpusPath("tif/tiffcp_rgb_lzw_bigendian.tif")), 1);
    std::string other = dir.Path("b.tif");
    qvxtest::WriteFile(other, Bytes(40, 'x'));
    EXPECT_EQ(lib.IsMyFile(other), 0);
    EXPECT_EQ(lib.Import(qvxtest::CorpusPath("tif/tiffcp_rgb_lzw_bigendian.tif"), dir.Path("o.bmp"), nullptr), 0);
}

}  // namespace
