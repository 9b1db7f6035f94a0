// The progress convention through the exported entry of the shared library,
// as a host sees it. Each test loads its own copy of the library, so the
// kept last values start at 0 as after loading.
#include <gtest/gtest.h>

#include <numeric>

#include "pcx_helpers.h"

using namespace qvxtest;
using namespace pcxtest;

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

Outcome Convert(const FilterLib &lib, const std::string &in, uint16_t start = 0, uint16_t end = 100, int stopAt = 0)
{
    TempDir dir;
    ProgressLog log;
    log.stopAt = stopAt;
    log.stopValue = 3;
    FILTEROPTION opt = MakeOption(start, end);
    UseProgressLog(opt, &log);
    Outcome r{lib.Import(in, dir.Path("out.bmp"), &opt), log.values};
    UseProgressLog(opt, nullptr);
    return r;
}

// 1000 scan lines of the given planes of 8 bits.
std::string WriteRows(const TempDir &dir, const char *name, uint8_t planes)
{
    PcxHeader h;
    h.Size(3, 1000).bytesPerLine = 4;
    h.planes = planes;
    std::string path = dir.Path(name);
    WriteFile(path, PcxFile(h, [](int x, int y) { return static_cast<uint32_t>(x + y); }));
    return path;
}

}  // namespace

// After each row: start + (end - start) x rows / height when it changes,
// then end once more. The kept value starts at 0, so the first conversion
// does not report 0; the second one starts from the 100 left behind.
TEST(QvxipcxProgress, FirstAndSecondConversion)
{
    FreshPcxLib lib;
    ASSERT_TRUE(lib->Ok());
    TempDir dir;
    std::string in = WriteRows(dir, "p8.pcx", 1);
    Outcome first = Convert(*lib, in);
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.values, Concat(Range(1, 100), {100}));
    Outcome second = Convert(*lib, in);
    EXPECT_EQ(second.rc, 0);
    EXPECT_EQ(second.values, Concat(Range(0, 100), {100}));
}

// The 24-bit decoder keeps its own last value: it starts from 0, not from
// the 100 that the 8-bit decoder left, so its first row reports nothing.
TEST(QvxipcxProgress, EachDecoderItsOwnLastValue)
{
    FreshPcxLib lib;
    TempDir dir;
    EXPECT_EQ(Convert(*lib, WriteRows(dir, "p8.pcx", 1)).rc, 0);
    Outcome rgb = Convert(*lib, WriteRows(dir, "p24.pcx", 3));
    EXPECT_EQ(rgb.rc, 0);
    EXPECT_EQ(rgb.values, Concat(Range(1, 100), {100}));
}

TEST(QvxipcxProgress, RangeOfTheOptionRecord)
{
    FreshPcxLib lib;
    TempDir dir;
    Outcome r = Convert(*lib, WriteRows(dir, "p8.pcx", 1), 40, 50);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.values, Concat(Range(40, 50), {50}));
}

// A non-zero answer stops the conversion with 998, whatever Disp answered.
TEST(QvxipcxProgress, StopOnThirdCall)
{
    FreshPcxLib lib;
    TempDir dir;
    Outcome r = Convert(*lib, WriteRows(dir, "p24.pcx", 3), 0, 100, 3);
    EXPECT_EQ(r.rc, 998);
    EXPECT_EQ(r.values, (std::vector<short>{1, 2, 3}));
}

TEST(QvxipcxProgress, NullOptionRecord)
{
    FreshPcxLib lib;
    TempDir dir;
    ProgressLog log;
    FILTEROPTION unused = MakeOption(0, 100);
    UseProgressLog(unused, &log);
    EXPECT_EQ(lib->Import(WriteRows(dir, "p8.pcx", 1), dir.Path("out.bmp"), nullptr), 0);
    EXPECT_TRUE(log.values.empty());
    Bmp b = ParseBmp(ReadFile(dir.Path("out.bmp")));
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.height, 1000);
    UseProgressLog(unused, nullptr);
}
