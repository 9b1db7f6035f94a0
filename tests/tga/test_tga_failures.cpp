// The failure codes of the Targa filter, reached through the static form and
// the platform's test hooks. Every failure closes both files and leaves no
// block behind.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "qvxhooks.h"
#include "qvxsup.h"
#include "tga_helpers.h"

using namespace qvxtest;
using namespace tgatest;

namespace {

class QvxitgaFailure : public HookedTest {};

short Load(const std::string &in, const std::string &out) { return qvxtest::Load(QVXLOADTGA, in, out); }

}  // namespace

TEST_F(QvxitgaFailure, NamesAndFiles)
{
    ExpectNameCodes(QVXLOADTGA, Fixture("p_rgb_3x2_bl.tga"));
}

TEST_F(QvxitgaFailure, NotATargaFile)
{
    TempDir dir;
    WriteFile(dir.Path("text.tga"), Bytes(40, 'A'));
    EXPECT_EQ(Load(dir.Path("text.tga"), dir.Path("out.bmp")), 350);
    // A header the test accepts but that ends before its 18th byte.
    Bytes shortHeader = TgaBytes(TgaHeader{});
    shortHeader.resize(17);
    WriteFile(dir.Path("short.tga"), shortHeader);
    EXPECT_EQ(Load(dir.Path("short.tga"), dir.Path("out.bmp")), 21);
}

// Seeks in order: header test, header read, [palette], [top-down output],
// image data, [each later top-down row].
TEST_F(QvxitgaFailure, SeekFailures)
{
    struct Case {
        const char *file;
        long seeksAllowed;
        short want;
    } cases[] = {
        {"p_rgb_3x2_tl.tga", 2, 21},       // the output cannot be placed at the last BMP row
        {"p_rgb_3x2_tl.tga", 3, 21},       // the input cannot be placed at the pixels
        {"p_rgb_3x2_tl.tga", 4, 21},       // the output cannot go back to the next row
        {"p_rgb_3x2_tl.tga", 5, 0},
        {"p_pal256_16x16_bl.tga", 2, 21},  // the colour map cannot be reached
        {"p_pal256_16x16_bl.tga", 3, 21},
        {"p_pal256_16x16_bl.tga", 4, 0},
        {"p_rgba_9x5_tl_rle.tga", 4, 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.seeksAllowed);
        TempDir dir;
        FailSeeksAfter failSeeks(c.seeksAllowed);
        EXPECT_EQ(Load(Fixture(c.file), dir.Path("out.bmp")), c.want);
    }
}

// 14 bytes of file header, 40 of info header, the palette, then the rows.
TEST_F(QvxitgaFailure, WriteFailures)
{
    struct Case {
        const char *file;
        long bytesAllowed;
        short want;
    } cases[] = {
        {"p_pal256_16x16_bl.tga", 0, 13},          {"p_pal256_16x16_bl.tga", 14, 13},
        {"p_pal256_16x16_bl.tga", 54 + 100, 13},   {"p_pal256_16x16_bl.tga", 1078, 13},
        {"p_pal256_16x16_bl.tga", 1078 + 80, 13},  {"p_pal256_16x16_bl.tga", 1078 + 256, 0},
        {"p_pal256_16x16_bl_rle.tga", 1078 + 8, 13}, {"p_rgba_9x5_bl.tga", 54 + 28 * 2, 13},
        {"p_rgb_9x5_bl_rle.tga", 54 + 28 * 4, 13}, {"p_bilevel_13x3_bl.tga", 62 + 4, 13},
        {"p_la_7x5_bl.tga", 1078, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.bytesAllowed);
        TempDir dir;
        FailWritesAfter failWrites(c.bytesAllowed);
        EXPECT_EQ(Load(Fixture(c.file), dir.Path("out.bmp")), c.want);
    }
}

// A close that cannot write out the buffered BMP is a write failure.
TEST_F(QvxitgaFailure, CloseThatLosesData)
{
    EXPECT_EQ(Load(Fixture("p_rgb_9x5_bl.tga"), "/dev/full"), 13);
}

TEST_F(QvxitgaFailure, RowBufferCannotBeAllocated)
{
    for (const char *f : {"p_grey_7x5_bl.tga", "p_rgba_9x5_bl.tga", "p_rgb_9x5_bl_rle.tga", "p_bilevel_13x3_bl.tga"}) {
        SCOPED_TRACE(f);
        TempDir dir;
        MemoryLimit limit(0);
        EXPECT_EQ(Load(Fixture(f), dir.Path("out.bmp")), 64);
    }
    // Room for the BMP row (28 bytes) but not for the 36-byte input row.
    TempDir dir;
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 32);
    EXPECT_EQ(Load(Fixture("p_rgba_9x5_bl.tga"), dir.Path("out.bmp")), 64);
}

// Uncompressed 16-bit rows must be there: the first row that reads nothing
// ends the conversion with 8; the rows before it stay in the BMP.
TEST_F(QvxitgaFailure, SixteenBitRowMissing)
{
    TgaHeader h;
    h.imageType = 2, h.width = 3, h.height = 5, h.depth = 16;
    Result r = ConvertBytes(TgaBytes(h, {Words({0x7FFF, 0x7FFF, 0x7FFF, 0x001F, 0x001F, 0x001F})}));
    EXPECT_EQ(r.rc, 8);
    ASSERT_EQ(r.out.size(), 54u + 2 * 12);
    EXPECT_EQ(r.out[54], 0xFF);
    EXPECT_EQ(r.out[54 + 12], 0xFF);      // blue of the second row
    EXPECT_EQ(r.out[54 + 12 + 2], 0x00);  // and its red
}

// A non-zero answer of Disp stops the conversion with that value.
TEST_F(QvxitgaFailure, StoppedByDisp)
{
    FILTEROPTION opt = MakeOption(0, 100);
    for (const char *f : {"p_grey_2x1000_bl.tga", "p_grey_2x1000_bl_rle.tga"}) {
        ProgressRun r = ConvertWithProgress(QVXLOADTGA, Fixture(f), opt, 1, 7);
        EXPECT_EQ(r.rc, 7) << f;
        EXPECT_EQ(r.values.size(), 1u) << f;
    }
}
