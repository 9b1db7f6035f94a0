// What the Dr. Halo filter makes of valid pictures, built from the byte
// layout of the format (no tool writes it), with expected values worked out
// by hand.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "halo_helpers.h"
#include "qvxsup.h"

using namespace qvxtest;
using namespace halotest;

namespace {

Bytes FourPlanePicture(const Mode &m, const uint8_t (&values)[4])
{
    HaloWriter w(m.card, m.mode);
    for (uint8_t v : values) w.Plane(FilledPlane(m.width, m.height, v));
    return w.bytes;
}

// The BMP header, palette and size of a 4-bit picture.
void ExpectFourBitBmp(const Result &r, int width, int height)
{
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, width, height, 4));
    for (int i = 0; i < 16; i++) {
        const RGBQUAD &q = DefaultPalette16[i];
        EXPECT_EQ(r.bmp.palette[static_cast<size_t>(i)], static_cast<uint32_t>(q.rgbRed << 16 | q.rgbGreen << 8 | q.rgbBlue));
    }
}

}  // namespace

// Every card and mode of the table, with planes F0, CC, AA, 0F: the eight
// pixels of a byte have the bits (p0 p1 p2 p3) 1110, 1100, 1010, 1000,
// 0111, 0101, 0011, 0001, so the indices 8 p3 + 4 p0 + 2 p1 + p2 are
// 7, 6, 5, 4, 11, 10, 9, 8: the bytes 76 54 BA 98.
TEST(QvxihaloConvert, EveryModeAndThePlaneOrder)
{
    const uint8_t planes[4] = {0xF0, 0xCC, 0xAA, 0x0F};
    const Bytes row = {0x76, 0x54, 0xBA, 0x98};
    for (const Mode &m : kModes) {
        SCOPED_TRACE(testing::Message() << int(m.card) << "/" << m.mode);
        Result r = ConvertBytes(FourPlanePicture(m, planes));
        ASSERT_NO_FATAL_FAILURE(ExpectFourBitBmp(r, m.width, m.height));
        EXPECT_TRUE(r.tmpLeft.empty());
        for (int y = 0; y < m.height; y++)
            for (int x = 0; x < m.width / 2; x++) ASSERT_EQ(r.bmp.rows[static_cast<size_t>(y)][static_cast<size_t>(x)], row[x % 4]) << x << "," << y;
    }
}

// One plane alone gives index 4 (plane 0), 2 (plane 1), 1 (plane 2) or 8
// (plane 3): the card's blue, green, red and intensity bits land on the
// default palette's dark blue, dark green, dark red and light grey.
TEST(QvxihaloConvert, EachPlaneAlone)
{
    const Mode &m = kModes[0];
    const uint8_t want[4] = {0x44, 0x22, 0x11, 0x88};
    const uint32_t colour[4] = {0x000080, 0x008000, 0x800000, 0xC0C0C0};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        uint8_t planes[4] = {0, 0, 0, 0};
        planes[k] = 0xFF;
        Result r = ConvertBytes(FourPlanePicture(m, planes));
        ASSERT_NO_FATAL_FAILURE(ExpectFourBitBmp(r, m.width, m.height));
        EXPECT_EQ(r.bmp.rows[0][0], want[k]);
        EXPECT_EQ(r.bmp.rows[199][159], want[k]);
        EXPECT_EQ(r.bmp.Pixel(5, 7), colour[k]);
    }
}

// Rows are stored top-down: a picture whose plane 0 has row y set to y
// shows row y at the top - y place of the BMP.
TEST(QvxihaloConvert, RowOrder)
{
    const Mode &m = kModes[1];  // 640 x 200, 80 bytes a row
    Bytes plane0;
    for (int y = 0; y < m.height; y++) plane0.insert(plane0.end(), 80, static_cast<uint8_t>(y));
    HaloWriter w(m.card, m.mode);
    w.Plane(plane0);
    for (int k = 1; k < 4; k++) w.Plane(FilledPlane(m.width, m.height, 0));
    Result r = ConvertBytes(w.bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectFourBitBmp(r, m.width, m.height));
    for (int y = 0; y < m.height; y++) {
        // Plane 0 bit -> index 4: byte b gives the nibbles of its bits times 4.
        uint8_t b = static_cast<uint8_t>(y);
        uint8_t first = static_cast<uint8_t>(((b >> 7) & 1) * 0x40 | ((b >> 6) & 1) * 0x04);
        ASSERT_EQ(r.bmp.rows[static_cast<size_t>(y)][0], first) << y;
    }
}

// Card 71, mode 7: the planar file has 80 bytes a plane line and planes of
// 80 x 480 bytes; picture planes 0, 1, 2, 3 are its planes 2, 1, 0, 3.
TEST(QvxihaloConvert, PlanarFileOf640x480)
{
    const Mode m = kModes[7];
    const uint8_t planes[4] = {0x01, 0x02, 0x03, 0x04};
    Bytes planar;
    ASSERT_EQ(ToPlanar(FourPlanePicture(m, planes), planar), 0);
    const Bytes header = {0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 80, 0, 4, 1, 0, 0, 0, 0};
    ASSERT_EQ(planar.size(), 16u + 4 * 80 * 480);
    EXPECT_EQ(Bytes(planar.begin(), planar.begin() + 16), header);
    const uint8_t filePlane[4] = {0x03, 0x02, 0x01, 0x04};
    for (size_t k = 0; k < 4; k++)
        for (size_t i = 0; i < 80 * 480; i++) ASSERT_EQ(planar[16 + k * 38400 + i], filePlane[k]) << k << " " << i;
}

// Items inside a block: 0x83 0x0F writes three bytes 0x0F; a literal of n
// bytes; an end mark 0 or 0x80 in the middle of a plane: the plane goes on
// in the next block.
TEST(QvxihaloConvert, ItemsAndBlockEnds)
{
    const Mode &m = kModes[0];  // 320 x 200: 40 bytes a row, planes of 8000 bytes
    HaloWriter w(m.card, m.mode);
    w.Raw({0x83, 0x0F, 0x03, 0x11, 0x22, 0x33}).EndBlock(0x80);
    w.Raw({0x02, 0x44, 0x55}).EndBlock(0x00);
    // The rest of plane 0: 8000 - 8 bytes of 0x66.
    size_t left = 8000 - 8;
    while (left > 0) {
        size_t n = std::min<size_t>(127, left);
        w.Item({static_cast<uint8_t>(0x80 | n), 0x66});
        left -= n;
    }
    w.EndBlock();
    Bytes planar;
    ASSERT_EQ(ToPlanar(w.bytes, planar), 0);
    // Picture plane 0 is file plane 2; the other planes are never written.
    ASSERT_EQ(planar.size(), 16u + 3 * 8000);
    const Bytes start(planar.begin() + 16 + 16000, planar.begin() + 16 + 16000 + 9);
    EXPECT_EQ(start, (Bytes{0x0F, 0x0F, 0x0F, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(planar.back(), 0x66);
}

// The end of a plane ends its block; the rest of an item that the plane end
// interrupts is dropped (here 126 bytes of a run), and the next plane starts
// in the next block.
TEST(QvxihaloConvert, PlaneEndInsideAnItem)
{
    const Mode &m = kModes[0];
    HaloWriter w(m.card, m.mode);
    // 62 runs of 127 and one more of 127: 8001 bytes for a plane of 8000.
    for (int i = 0; i < 63; i++) w.Item({0xFF, static_cast<uint8_t>(i == 62 ? 0x99 : 0x10)});
    w.Item({0x05, 1, 2, 3, 4, 5});  // in the same block, after the plane: never read as data
    w.EndBlock();
    w.Plane(FilledPlane(m.width, m.height, 0x20));
    // A literal that the plane end interrupts.
    Bytes literal100{100};
    literal100.insert(literal100.end(), 100, 0x30);
    for (int i = 0; i < 79; i++) w.Item(literal100);
    Bytes literal127{0x7F};
    literal127.insert(literal127.end(), 127, 0x31);
    w.Item(literal127).EndBlock();  // 127 bytes, of which 100 belong to the plane
    w.Plane(FilledPlane(m.width, m.height, 0x40));
    Bytes planar;
    ASSERT_EQ(ToPlanar(w.bytes, planar), 0);
    ASSERT_EQ(planar.size(), 16u + 4 * 8000);
    auto at = [&](size_t filePlane, size_t i) { return planar[16 + filePlane * 8000 + i]; };
    EXPECT_EQ(at(2, 0), 0x10);
    EXPECT_EQ(at(2, 7873), 0x10);
    EXPECT_EQ(at(2, 7874), 0x99);
    EXPECT_EQ(at(2, 7999), 0x99);
    EXPECT_EQ(at(1, 0), 0x20);
    EXPECT_EQ(at(1, 7999), 0x20);
    EXPECT_EQ(at(0, 0), 0x30);
    EXPECT_EQ(at(0, 7899), 0x30);
    EXPECT_EQ(at(0, 7900), 0x31);
    EXPECT_EQ(at(0, 7999), 0x31);
    EXPECT_EQ(at(3, 0), 0x40);
    EXPECT_EQ(at(3, 7999), 0x40);
}

// A picture whose data end after two planes converts: the last two planes
// are never written, their lines read nothing, and the BMP has their bits
// clear (index 4 p0 + 2 p1 only).
TEST(QvxihaloConvert, DataEndAfterTwoPlanes)
{
    const Mode &m = kModes[4];  // card 71 mode 4: 320 x 200
    HaloWriter w(m.card, m.mode);
    w.Plane(FilledPlane(m.width, m.height, 0xF0)).Plane(FilledPlane(m.width, m.height, 0xCC));
    Bytes planar;
    ASSERT_EQ(ToPlanar(w.bytes, planar), 0);
    // File planes 2 and 1 are written; file plane 0 lies in a hole, 3 past the end.
    EXPECT_EQ(planar.size(), 16u + 3 * 8000);
    Result r = ConvertBytes(w.bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectFourBitBmp(r, m.width, m.height));
    // p0 p1 = 11, 11, 10, 10, 01, 01, 00, 00 -> 6 6 4 4 2 2 0 0.
    const Bytes row = {0x66, 0x44, 0x22, 0x00};
    for (int y = 0; y < m.height; y++)
        for (int x = 0; x < m.width / 2; x++) ASSERT_EQ(r.bmp.rows[static_cast<size_t>(y)][static_cast<size_t>(x)], row[x % 4]);
}

// A picture that ends inside its first plane keeps the rows it has.
TEST(QvxihaloConvert, DataEndInsideTheFirstPlane)
{
    const Mode &m = kModes[0];
    HaloWriter w(m.card, m.mode);
    w.Item({0xA8, 0xFF});  // 40 bytes: the first row
    w.Item({0x94, 0x0F});  // 20 bytes of the second row
    w.EndBlock();
    Result r = ConvertBytes(w.bytes);
    ASSERT_NO_FATAL_FAILURE(ExpectFourBitBmp(r, m.width, m.height));
    EXPECT_EQ(r.bmp.rows[0], Bytes(160, 0x44));
    EXPECT_EQ(r.bmp.rows[1][0], 0x00);
    EXPECT_EQ(r.bmp.rows[1][79], 0x44);
    EXPECT_EQ(r.bmp.rows[1][80], 0x00);
    EXPECT_EQ(r.bmp.rows[2], Bytes(160, 0x00));
}

// Data behind the fourth plane are not part of the picture: the planar file
// stays at its size.
TEST(QvxihaloConvert, DataBehindTheLastPlane)
{
    const Mode &m = kModes[0];
    const uint8_t values[4] = {1, 2, 3, 4};
    HaloWriter w(m.card, m.mode);
    for (uint8_t v : values) w.Plane(FilledPlane(m.width, m.height, v));
    w.Plane(FilledPlane(m.width, m.height, 0x77));
    Bytes planar;
    ASSERT_EQ(ToPlanar(w.bytes, planar), 0);
    EXPECT_EQ(planar.size(), 16u + 4 * 8000);
    EXPECT_EQ(planar.back(), 4);
}

// The second phase on planar files of other shapes: one plane of 1, 4 or 8
// bits a pixel, copied row by row with the default palette of its depth;
// two or three planes merged like four.
TEST(QvxihaloConvert, OtherPlanarFiles)
{
    // 8 bits, 5 x 3: 5 bytes a line, stride 8.
    Bytes data = {1, 2, 3, 4, 5, 10, 20, 30, 40, 50, 200, 201, 202, 203, 204};
    Result r8 = FromPlanar(PlanarFile(5, 3, 5, 1, 8, data));
    ASSERT_EQ(r8.rc, 0);
    ASSERT_TRUE(r8.bmp.ok) << r8.bmp.error;
    EXPECT_EQ(r8.bmp.bitCount, 8);
    EXPECT_EQ(r8.bmp.offBits, 54u + 1024);
    EXPECT_EQ(r8.bmp.sizeImage, 24u);
    ASSERT_EQ(r8.bmp.palette.size(), 256u);
    for (size_t i = 0; i < 256; i++) {
        const RGBQUAD &q = DefaultPalette256[i];
        ASSERT_EQ(r8.bmp.palette[i], static_cast<uint32_t>(q.rgbRed << 16 | q.rgbGreen << 8 | q.rgbBlue)) << i;
    }
    EXPECT_EQ(r8.bmp.rows[0], (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(r8.bmp.rows[2], (Bytes{200, 201, 202, 203, 204}));
    // The padding of each row is 0.
    EXPECT_EQ(r8.out[54 + 1024 + 5], 0);

    // 1 bit, 12 x 2: black and white.
    Result r1 = FromPlanar(PlanarFile(12, 2, 2, 1, 1, {0xAB, 0xC0, 0x12, 0x30}));
    ASSERT_EQ(r1.rc, 0);
    EXPECT_EQ(r1.bmp.bitCount, 1);
    EXPECT_EQ(r1.bmp.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    EXPECT_EQ(r1.bmp.rows[0], (Bytes{0xAB, 0xC0}));
    EXPECT_EQ(r1.bmp.rows[1], (Bytes{0x12, 0x30}));

    // 1 plane of 4 bits with fewer rows than the header says: the rows
    // there are, at the top.
    Result r4 = FromPlanar(PlanarFile(8, 3, 4, 1, 4, {0x12, 0x34, 0x56, 0x78}));
    ASSERT_EQ(r4.rc, 0);
    EXPECT_EQ(r4.bmp.bitCount, 4);
    EXPECT_EQ(r4.bmp.palette.size(), 16u);
    EXPECT_EQ(r4.bmp.rows[0], (Bytes{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(r4.bmp.rows[1], (Bytes{0, 0, 0, 0}));

    // 2 planes, 16 x 1 (stride 8, quarters of 2 bytes): file plane 0 in
    // quarter 2 (index value 1), file plane 1 in quarter 1 (index value 2):
    // pixels 0-3 have both (3), 4-7 plane 0 (1), 8-11 none, 12-15 plane 1 (2).
    Result r2 = FromPlanar(PlanarFile(16, 1, 2, 2, 1, {0xFF, 0x00, 0xF0, 0x0F}));
    ASSERT_EQ(r2.rc, 0);
    EXPECT_EQ(r2.bmp.bitCount, 4);
    EXPECT_EQ(r2.bmp.rows[0], (Bytes{0x33, 0x33, 0x11, 0x11, 0x00, 0x00, 0x22, 0x22}));
    // 3 planes: file plane 2 in quarter 0 (index value 4).
    Result r3 = FromPlanar(PlanarFile(16, 1, 2, 3, 1, {0x00, 0x00, 0x00, 0x00, 0x80, 0x01}));
    ASSERT_EQ(r3.rc, 0);
    EXPECT_EQ(r3.bmp.rows[0], (Bytes{0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}));
}

TEST(QvxihaloConvert, HeaderTest)
{
    TempDir dir;
    auto ask = [&](const Bytes &b) {
        WriteFile(dir.Path("x.cut"), b);
        std::string p = dir.Path("x.cut");
        return QVXISMYFILE(p.data());
    };
    for (int format = 0xDF; format <= 0xE4; format++) {
        HaloWriter w(71, 7, static_cast<uint8_t>(format));
        w.EndBlock();
        EXPECT_EQ(ask(w.bytes), format >= 0xE0 && format <= 0xE3 ? 1 : 0) << format;
    }
    Bytes ah = {'A', 'H', 0xE0};
    ah.resize(19);
    EXPECT_EQ(ask(ah), 0);  // fewer than 20 bytes
    ah.resize(20);
    EXPECT_EQ(ask(ah), 1);
    EXPECT_EQ(ask(Bytes{'H', 'A', 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
}
