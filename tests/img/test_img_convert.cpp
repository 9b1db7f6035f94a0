// What the GEM IMG filter makes of valid files. The files are built from the
// format's byte layout and the expected BMP bytes are worked out by hand;
// the real files of the corpus are checked against an independent decoder
// by test_img_corpus.py.
#include <gtest/gtest.h>

#include <cstring>

#include "filterexpect.h"
#include "hookedtest.h"
#include "img_helpers.h"
#include "qvxhooks.h"

using namespace qvxtest;
using namespace imgtest;

namespace {

class QvximgConvert : public HookedTest {};

// Converts with only the row and pattern buffers available, so that the
// image block of memory mode cannot be had and the rows go to the file.
Result ConvertInFileMode(const Bytes &img, uint32_t stride, uint32_t planeRow)
{
    MemoryLimit limit(QvxHookMemoryInUse() + 2 * (stride + 1) + planeRow);
    return ConvertBytes(img);
}

}  // namespace

// One line each: the item kinds and how their bytes land in the BMP row
// (stride bytes, padding included).
TEST_F(QvximgConvert, ItemsOfOneLine)
{
    struct Case {
        const char *what;
        uint16_t width, patternLength;
        Bytes data, row;
    } cases[] = {
        {"solid 0x85 is five black bytes, 0x05 five white ones", 80, 1, Cat({{0x85}, {0x05}}),
         {0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {"a bit string is inverted", 32, 1, Cat({BitString({0xF0, 0x0F, 0x55}), White(1)}), {0x0F, 0xF0, 0xAA, 0xFF}},
        {"a pattern of two bytes three times", 48, 2, Pattern(3, {0xAA, 0x0F}),
         {0x55, 0xF0, 0x55, 0xF0, 0x55, 0xF0, 0x00, 0x00}},
        {"a pattern of three bytes, then a solid run", 40, 3, Cat({Pattern(1, {0x01, 0x02, 0x03}), Black(2)}),
         {0xFE, 0xFD, 0xFC, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"an empty bit string adds nothing", 8, 1, Cat({BitString({}), BitString({0x3C})}), {0xC3, 0x00, 0x00, 0x00}},
        {"a pattern run of an empty pattern adds nothing", 8, 0, Cat({Pattern(9, {}), Black(1)}),
         {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImgHeader h;
        h.width = c.width, h.lines = 1, h.patternLength = c.patternLength;
        // Bytes after the last line are not read: they only make the file
        // long enough to be taken for a GEM IMG file (20 bytes).
        Result r = ConvertBytes(ImgFile(h, Cat({c.data, Bytes(8, 0x01)})));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, c.width, 1, 1));
        EXPECT_EQ(r.bmp.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
        EXPECT_EQ(StrideRow(r, 0), c.row);
    }
}

// A 9-word header: the word after the eighth is skipped. Read as data, its
// bytes 80 01 would be a bit string and change the row.
TEST_F(QvximgConvert, NineWordHeader)
{
    ImgHeader h;
    h.headerWords = 9, h.width = 8, h.lines = 1;
    Result r = ConvertBytes(ImgFile(h, BitString({0xF0}), {0x80, 0x01}));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 8, 1, 1));
    EXPECT_EQ(StrideRow(r, 0), (Bytes{0x0F, 0x00, 0x00, 0x00}));
}

// 100 x 20: 13 bytes a plane row, stride 16, 320 bytes of pixels: memory
// mode. The rows come out bottom-up with three zero bytes after each; the
// same image through file mode is the same file.
TEST_F(QvximgConvert, HundredByTwentyBothModes)
{
    ImgHeader h;
    h.width = 100, h.lines = 20;
    Bytes data;
    for (int y = 0; y < 20; y++) {
        Bytes line;
        for (int k = 0; k < 13; k++) line.push_back(static_cast<uint8_t>(y * 13 + k));
        data = Cat({data, BitString(line)});
    }
    Bytes img = ImgFile(h, data);
    Result mem = ConvertBytes(img);
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(mem, 100, 20, 1));
    for (int y = 0; y < 20; y++) {
        Bytes want;
        for (int k = 0; k < 13; k++) want.push_back(static_cast<uint8_t>(~(y * 13 + k)));
        want.insert(want.end(), 3, 0x00);
        ASSERT_EQ(StrideRow(mem, y), want) << y;
    }
    Result file = ConvertInFileMode(img, 16, 13);
    EXPECT_EQ(file.rc, 0);
    EXPECT_EQ(file.out, mem.out);
}

// 00 00 FF 03 before a line: the BMP holds it three times. A count of 0
// makes no copy and no gap.
TEST_F(QvximgConvert, VerticalReplication)
{
    struct Case {
        const char *what;
        uint16_t lines;
        Bytes data;
        std::vector<Bytes> rows;  // the first two bytes of each line
    } cases[] = {
        {"three times", 4, Cat({Repeat(3), BitString({0xF0, 0x0F}), White(2)}),
         {{0x0F, 0xF0}, {0x0F, 0xF0}, {0x0F, 0xF0}, {0xFF, 0xFF}}},
        {"count 0", 2, Cat({Repeat(0), BitString({0xF0, 0x0F}), Black(2)}), {{0x0F, 0xF0}, {0x00, 0x00}}},
        {"a later count replaces a pending one", 3, Cat({Repeat(5), Repeat(2), Black(2), White(2)}),
         {{0x00, 0x00}, {0x00, 0x00}, {0xFF, 0xFF}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImgHeader h;
        h.width = 16, h.lines = c.lines;
        Bytes img = ImgFile(h, c.data);
        Result mem = ConvertBytes(img);
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(mem, 16, c.lines, 1));
        for (int y = 0; y < c.lines; y++) {
            Bytes want = c.rows[static_cast<size_t>(y)];
            want.insert(want.end(), 2, 0x00);
            EXPECT_EQ(StrideRow(mem, y), want) << y;
        }
        Result file = ConvertInFileMode(img, 4, 2);
        EXPECT_EQ(file.rc, 0);
        EXPECT_EQ(file.out, mem.out);
    }
}

// A replication count larger than the lines left fills the lines that
// remain and nothing more: the image block is not overrun, and in file mode
// the output does not move back over the headers. Data after the last line
// is ignored.
TEST_F(QvximgConvert, ReplicationPastTheLastLine)
{
    ImgHeader h;
    h.width = 16, h.lines = 3;
    Bytes img =
        ImgFile(h, Cat({BitString({0x11, 0x22}), Repeat(200), BitString({0x33, 0x44}), BitString({0x55, 0x66})}));
    for (bool fileMode : {false, true}) {
        SCOPED_TRACE(fileMode ? "file mode" : "memory mode");
        Result r = fileMode ? ConvertInFileMode(img, 4, 2) : ConvertBytes(img);
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 16, 3, 1));
        EXPECT_EQ(StrideRow(r, 0), (Bytes{0xEE, 0xDD, 0, 0}));
        EXPECT_EQ(StrideRow(r, 1), (Bytes{0xCC, 0xBB, 0, 0}));
        EXPECT_EQ(StrideRow(r, 2), (Bytes{0xCC, 0xBB, 0, 0}));
        EXPECT_EQ(r.bmp.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
    }
}

// The same in an image too large for memory mode: 1000 bytes a row, 32
// lines, 32000 bytes of pixels.
TEST_F(QvximgConvert, ReplicationPastTheLastLineLargeImage)
{
    ImgHeader h;
    h.width = 8000, h.lines = 32;
    Bytes data;
    for (int y = 0; y < 30; y++) data = Cat({data, Pattern(125, {static_cast<uint8_t>(y), 0, 0, 0, 0, 0, 0, 0})});
    h.patternLength = 8;
    data = Cat({data, Repeat(9), Pattern(125, {0xAA, 0, 0, 0, 0, 0, 0, 0})});
    Result r = ConvertBytes(ImgFile(h, data));
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, 8000, 32, 1));
    for (int y = 0; y < 32; y++) {
        Bytes row = StrideRow(r, y);
        ASSERT_EQ(row.size(), 1000u);
        uint8_t first = y < 30 ? static_cast<uint8_t>(~y) : 0x55;
        EXPECT_EQ(row[0], first) << y;
        EXPECT_EQ(row[8], first) << y;
        EXPECT_EQ(row[999], 0xFF) << y;
    }
}

// Four planes, 8 pixels: the plane rows of a line, inverted and packed, give
// the pixel values 8 x plane 3 + 4 x plane 0 + 2 x plane 1 + plane 2 in the
// default 16-colour palette. Pixel 0 has only plane 0 set in the file, pixel
// 1 only plane 1, pixel 2 only plane 2, pixel 3 only plane 3: 11, 13, 14, 7;
// the others 15 (white). A black line is pixel value 0.
TEST_F(QvximgConvert, FourPlanes)
{
    ImgHeader h;
    h.planes = 4, h.width = 8, h.lines = 2;
    Bytes line0 = Cat({BitString({0x80}), BitString({0x40}), BitString({0x20}), BitString({0x10})});
    Bytes line1 = Cat({Black(1), Black(1), Black(1), Black(1)});
    Bytes img = ImgFile(h, Cat({line0, line1}));
    Result mem = ConvertBytes(img);
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(mem, 8, 2, 4));
    ASSERT_EQ(mem.bmp.palette.size(), 16u);
    EXPECT_EQ(mem.bmp.palette[0], 0x000000u);
    EXPECT_EQ(mem.bmp.palette[7], 0x808080u);
    EXPECT_EQ(mem.bmp.palette[11], 0xFFFF00u);
    EXPECT_EQ(mem.bmp.palette[15], 0xFFFFFFu);
    EXPECT_EQ(StrideRow(mem, 0), (Bytes{0xBD, 0xE7, 0xFF, 0xFF}));
    EXPECT_EQ(StrideRow(mem, 1), (Bytes{0x00, 0x00, 0x00, 0x00}));
    Result file = ConvertInFileMode(img, 4, 1);
    EXPECT_EQ(file.rc, 0);
    EXPECT_EQ(file.out, mem.out);
}

// Four planes, 20 pixels (3 bytes a plane row, stride 12): replication
// repeats the whole line with all its planes, also when the replication
// item stands between two plane rows of the line.
TEST_F(QvximgConvert, FourPlanesReplication)
{
    // Plane 0 of 00 FF F0 (inverted): pixels 0-7 value 11, 8-19 value 15,
    // and the padding pixels 20-23 value 11.
    const Bytes packed = {0xBB, 0xBB, 0xBB, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBB, 0xBB};
    const Bytes black(12, 0x00);
    ImgHeader h;
    h.planes = 4, h.width = 20, h.lines = 3;
    Bytes planes123 = Cat({White(3), White(3), White(3)});
    Bytes blackLine = Cat({Black(3), Black(3), Black(3), Black(3)});
    struct Case {
        const char *what;
        Bytes data;
    } cases[] = {
        {"before the line", Cat({Repeat(2), BitString({0xFF, 0x00, 0x0F}), planes123, blackLine})},
        {"after its first plane row", Cat({BitString({0xFF, 0x00, 0x0F}), Repeat(2), planes123, blackLine})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes img = ImgFile(h, c.data);
        Result mem = ConvertBytes(img);
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(mem, 20, 3, 4));
        EXPECT_EQ(StrideRow(mem, 0), packed);
        EXPECT_EQ(StrideRow(mem, 1), packed);
        EXPECT_EQ(StrideRow(mem, 2), black);
        Result file = ConvertInFileMode(img, 12, 3);
        EXPECT_EQ(file.rc, 0);
        EXPECT_EQ(file.out, mem.out);
    }
}

// Data that ends early: the lines decoded so far, then zero rows (black)
// for the rest, with result 0; a line cut short is not shown. Both modes
// give the same file.
TEST_F(QvximgConvert, InputEndsEarly)
{
    struct Case {
        const char *what;
        uint16_t width;
        Bytes data;
        uint8_t line0;
    } cases[] = {
        {"after the first line and part of the second", 16, Cat({BitString({0xF0, 0x0F}), White(1)}), 0x0F},
        {"inside the first line", 64, BitString({1, 2, 3}), 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImgHeader h;
        h.width = c.width, h.lines = 3;
        Bytes img = ImgFile(h, c.data);
        uint32_t r = (c.width + 7u) / 8, stride = (r + 3) & ~3u;
        Result mem = ConvertBytes(img);
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(mem, c.width, 3, 1));
        EXPECT_EQ(StrideRow(mem, 0)[0], c.line0);
        EXPECT_EQ(StrideRow(mem, 1), Bytes(stride, 0));
        EXPECT_EQ(StrideRow(mem, 2), Bytes(stride, 0));
        Result file = ConvertInFileMode(img, stride, r);
        EXPECT_EQ(file.rc, 0);
        EXPECT_EQ(file.out, mem.out);
    }
}

// Real files made by pbmtogem and hp2xx convert; the pixels are compared
// with gemtopnm's decoding by test_img_corpus.py.
TEST_F(QvximgConvert, CorpusFilesConvert)
{
    struct Case {
        const char *file;
        int w, h;
    } cases[] = {{"img/pbmtogem_logo.img", 320, 240}, {"img/hp2xx_acad.img", 600, 509}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Result r = ConvertPath(QVXLOADIMG, CorpusPath(c.file));
        ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, c.w, c.h, 1));
    }
}
