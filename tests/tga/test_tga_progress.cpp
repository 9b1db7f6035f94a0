// The progress convention through the exported entry of the shared library,
// as a host sees it. Each test loads its own copy of the library, so the
// kept last values start at 0 as after loading.
#include <gtest/gtest.h>

#include <numeric>

#include "tga_helpers.h"

using namespace qvxtest;
using namespace tgatest;

namespace {

std::vector<short> Range(short from, short to)
{
    std::vector<short> v(static_cast<size_t>(to - from + 1));
    std::iota(v.begin(), v.end(), from);
    return v;
}

std::vector<short> Concat(std::vector<short> a, const std::vector<short> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Outcome {
    short rc;
    std::vector<short> values;
};

Outcome Convert(const FilterLib &lib, const std::string &in, int stopAt = 0, short stopValue = 0)
{
    TempDir dir;
    ProgressLog log;
    log.stopAt = stopAt;
    log.stopValue = stopValue;
    FILTEROPTION opt = MakeOption(0, 100);
    UseProgressLog(opt, &log);
    Outcome r{lib.Import(in, dir.Path("out.bmp"), &opt), log.values};
    UseProgressLog(opt, nullptr);
    return r;
}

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
    FreshTgaLib lib;
    ASSERT_TRUE(lib->Ok());
    std::string in = Fixture("p_grey_2x1000_bl.tga");
    Outcome first = Convert(*lib, in);
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.values, Concat(Range(1, 99), {100}));
    Outcome second = Convert(*lib, in);
    EXPECT_EQ(second.rc, 0);
    EXPECT_EQ(second.values, Concat(Range(0, 99), {100}));
}

TEST(QvxitgaProgress, StopOnThirdCall)
{
    FreshTgaLib lib;
    Outcome r = Convert(*lib, Fixture("p_grey_2x1000_bl.tga"), 3, 5);
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(r.values, (std::vector<short>{1, 2, 3}));
}

TEST(QvxitgaProgress, NullOptionRecord)
{
    FreshTgaLib lib;
    TempDir dir;
    ProgressLog log;
    FILTEROPTION unused = MakeOption(0, 100);
    UseProgressLog(unused, &log);
    EXPECT_EQ(lib->Import(Fixture("p_grey_2x1000_bl.tga"), dir.Path("out.bmp"), nullptr), 0);
    EXPECT_TRUE(log.values.empty());
    Bmp b = ParseBmp(ReadFile(dir.Path("out.bmp")));
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.height, 1000);
    UseProgressLog(unused, nullptr);
}

// Outcome-length rows report the rows done after each row but the last; 16-bit
// rows report the row just written, 100 included. Each converter keeps its
// own last value: the run-length decoder is not affected by the 99 that the
// uncompressed converter left.
TEST(QvxitgaProgress, EachConverterItsOwnConvention)
{
    FreshTgaLib lib;
    TempDir dir;
    EXPECT_EQ(Convert(*lib, Fixture("p_grey_2x1000_bl.tga")).rc, 0);
    Outcome rle = Convert(*lib, Fixture("p_grey_2x1000_bl_rle.tga"));
    EXPECT_EQ(rle.rc, 0);
    EXPECT_EQ(rle.values, Concat(Range(1, 99), {100}));
    Outcome rgb16 = Convert(*lib, Write16BitFile(dir));
    EXPECT_EQ(rgb16.rc, 0);
    EXPECT_EQ(rgb16.values, Concat(Range(1, 100), {100}));
}
