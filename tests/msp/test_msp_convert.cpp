// What the Microsoft Paint filter makes of valid files: files built from the
// format's byte layout with the BMP bytes worked out by hand. The real files
// of the corpus and Pillow's files are checked against Pillow's decoding by
// test_msp_corpus.py.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "msp_helpers.h"
#include "qvxhooks.h"

using namespace qvxtest;
using namespace msptest;

namespace {

class QvxmspConvert : public HookedTest {};

// Converts with room for the working buffers but not for the image block,
// so that the rows go to the file from its end.
Result ConvertInFileMode(const Bytes &msp, uint32_t stride, uint32_t height, bool v2)
{
    size_t room = stride + 1 + (v2 ? 2 * height + stride : 0);
    // The image block must not fit in what the other buffers leave.
    EXPECT_GT(stride * height, room - (stride + 1));
    MemoryLimit limit(QvxHookMemoryInUse() + room);
    return ConvertBytes(msp);
}

void ExpectHeader(const Result &r, int w, int h)
{
    ASSERT_NO_FATAL_FAILURE(ExpectBmpLayout(r, w, h, 1));
    EXPECT_EQ(r.bmp.palette, (std::vector<uint32_t>{0x000000, 0xFFFFFF}));
}

}  // namespace

// "DanM" 100 x 10: 13 row bytes, stride 16, memory mode. The BMP rows are
// the file rows in reverse order, bits as they are, with three zero bytes of
// padding each; file mode gives the same file.
TEST_F(QvxmspConvert, VersionOneHundredByTen)
{
    Bytes rows;
    for (int y = 0; y < 10; y++)
        for (int k = 0; k < 13; k++) rows.push_back(static_cast<uint8_t>(y * 13 + k));
    Bytes msp = MspV1(100, 10, rows);
    Result mem = ConvertBytes(msp);
    ASSERT_NO_FATAL_FAILURE(ExpectHeader(mem, 100, 10));
    for (int y = 0; y < 10; y++) {
        Bytes want(rows.begin() + 13 * y, rows.begin() + 13 * y + 13);
        want.insert(want.end(), 3, 0x00);
        EXPECT_EQ(StrideRow(mem, y), want) << y;
    }
    Result file = ConvertInFileMode(msp, 16, 10, false);
    EXPECT_EQ(file.rc, 0);
    EXPECT_EQ(file.out, mem.out);
}

// A last row cut short ends in zero bytes in both modes.
TEST_F(QvxmspConvert, VersionOneLastRowCutShort)
{
    Bytes msp = MspV1(24, 2, {0x11, 0x22, 0x33, 0x44});
    Result mem = ConvertBytes(msp);
    ASSERT_NO_FATAL_FAILURE(ExpectHeader(mem, 24, 2));
    EXPECT_EQ(StrideRow(mem, 0), (Bytes{0x11, 0x22, 0x33, 0x00}));
    EXPECT_EQ(StrideRow(mem, 1), (Bytes{0x44, 0x00, 0x00, 0x00}));
    Result file = ConvertInFileMode(msp, 4, 2, false);
    EXPECT_EQ(file.rc, 0);
    EXPECT_EQ(file.out, mem.out);
}

// "LinS" lines, each case in memory and in file mode.
TEST_F(QvxmspConvert, VersionTwoLines)
{
    const Bytes white(8, 0xFF);
    struct Case {
        const char *what;
        uint16_t width;
        std::vector<Bytes> lines;
        std::vector<int> lengths;  // map entries; -1: the line's size
        std::vector<Bytes> rows;   // stride bytes of each line
    } cases[] = {
        {"every map entry 0: all white, padding too", 16, {{}, {}, {}}, {},
         {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}}},
        {"02 AA 55 00 03 0F, 64 pixels", 64, {Cat({Literal({0xAA, 0x55}), RunItem(3, 0x0F)}), {}}, {},
         {{0xAA, 0x55, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0xFF}, white}},
        {"a short line is completed with white", 64, {RunItem(2, 0x00), Literal({0x81})}, {},
         {{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
        {"items may fill the padding up to the stride", 16, {Literal({1, 2, 3, 4}), RunItem(4, 0x5A), {}}, {},
         {{1, 2, 3, 4}, {0x5A, 0x5A, 0x5A, 0x5A}, {0xFF, 0xFF, 0xFF, 0xFF}}},
        {"a run of 0 bytes", 16, {Cat({RunItem(0, 0x00), Literal({0x42})}), {}, {}}, {},
         {{0x42, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}}},
        // The map says where a line ends; the items are read one after the
        // other, so a map entry that stops inside an item lets the item end.
        {"map entry inside an item", 64, {Cat({Literal({1, 2, 3})}), Literal({4})}, {2, -1},
         {{1, 2, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t height = static_cast<uint16_t>(c.rows.size());
        uint32_t stride = ((c.width + 7u) / 8 + 3) & ~3u;
        Bytes msp = MspV2(c.width, height, c.lines, c.lengths);
        Result mem = ConvertBytes(msp);
        ASSERT_NO_FATAL_FAILURE(ExpectHeader(mem, c.width, height));
        for (int y = 0; y < height; y++) EXPECT_EQ(StrideRow(mem, y), c.rows[static_cast<size_t>(y)]) << y;
        Result file = ConvertInFileMode(msp, stride, height, true);
        EXPECT_EQ(file.rc, 0);
        EXPECT_EQ(file.out, mem.out);
    }
}

// A "LinS" file that ends between two items of a line: that line and all
// later ones are completed with white, with result 0.
TEST_F(QvxmspConvert, VersionTwoEndsBetweenItems)
{
    Bytes msp = MspV2(64, 3,
                      {Cat({Literal({0xAA, 0x55}), RunItem(3, 0x0F)}), Cat({Literal({0x11, 0x22}), RunItem(2, 0)}),
                       Literal({9})});
    msp.resize(32 + 6 + 6 + 3);  // header, map, line 0, the literal item of line 1
    for (bool fileMode : {false, true}) {
        SCOPED_TRACE(fileMode ? "file mode" : "memory mode");
        Result r = fileMode ? ConvertInFileMode(msp, 8, 3, true) : ConvertBytes(msp);
        ASSERT_NO_FATAL_FAILURE(ExpectHeader(r, 64, 3));
        EXPECT_EQ(StrideRow(r, 0), (Bytes{0xAA, 0x55, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(StrideRow(r, 1), (Bytes{0x11, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(StrideRow(r, 2), Bytes(8, 0xFF));
    }
}

// Real files written by Pillow (and Pillow's own test image) convert.
TEST_F(QvxmspConvert, CorpusFilesConvert)
{
    struct Case {
        const char *file;
        int w, h;
    } cases[] = {{"msp/pil_hopper.msp", 128, 128}, {"msp/pilsave_mac576.msp", 576, 720}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_NO_FATAL_FAILURE(ExpectHeader(ConvertPath(QVXLOADMSP, CorpusPath(c.file)), c.w, c.h));
    }
}
