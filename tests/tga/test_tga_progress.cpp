// The progress convention through the exported entry of the shared library,
// as a host sees it. Each test loads its own copy of the library, so the
// kept last values start at 0 as after loading.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "tga_helpers.h"

using namespace qvxtest;
using namespace tgatest;

namespace {

// 1000 rows of uncompressed 16-bit pixels, made by hand: no encoder here
// writes them.
std::string Write16BitFile(const TempDir &dir)
{
    TgaHeader h;
    h.imageType = 2, h.width = 1, h.height = 1000, h.depth = 16;
    std::string path = dir.Path("rgb16.tga");
    WriteFile(path, TgaBytes(h, {Bytes(2000, 0x42)}));
    return path;
}

}  // namespace

// 1000 uncompressed 8-bit rows, 0..100: 1 to 99 once each and in order, then
// 100 after the close. The kept value starts at 0, so the first conversion
// does not report 0; the second one starts from the 99 left behind.
TEST(QvxitgaProgress, UncompressedRowsFirstAndSecondConversion)
{
    ExpectTwoConversions("qvxitga", Fixture("p_grey_2x1000_bl.tga"), Concat(Range(1, 99), {100}),
                         Concat(Range(0, 99), {100}));
}

TEST(QvxitgaProgress, StopOnThirdCall)
{
    FreshFilterLib lib("qvxitga");
    ProgressRun r = ConvertWithProgress(*lib, Fixture("p_grey_2x1000_bl.tga"), 0, 100, 3, 5);
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(r.values, (std::vector<short>{1, 2, 3}));
}

TEST(QvxitgaProgress, NullOptionRecord)
{
    FreshFilterLib lib("qvxitga");
    ProgressRun r = ConvertWithoutOption(*lib, Fixture("p_grey_2x1000_bl.tga"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.values.empty());
    Bmp b = ParseBmp(r.out);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.height, 1000);
}

// Run-length rows report the rows done after each row but the last; 16-bit
// rows report the row just written, 100 included. Each converter keeps its
// own last value: the run-length decoder is not affected by the 99 that the
// uncompressed converter left.
TEST(QvxitgaProgress, EachConverterItsOwnConvention)
{
    FreshFilterLib lib("qvxitga");
    TempDir dir;
    EXPECT_EQ(ConvertWithProgress(*lib, Fixture("p_grey_2x1000_bl.tga")).rc, 0);
    ProgressRun rle = ConvertWithProgress(*lib, Fixture("p_grey_2x1000_bl_rle.tga"));
    EXPECT_EQ(rle.rc, 0);
    EXPECT_EQ(rle.values, Concat(Range(1, 99), {100}));
    ProgressRun rgb16 = ConvertWithProgress(*lib, Write16BitFile(dir));
    EXPECT_EQ(rgb16.rc, 0);
    EXPECT_EQ(rgb16.values, Concat(Range(1, 100), {100}));
}
