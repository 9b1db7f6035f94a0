// The progress convention through the exported entry of the shared library,
// as a host sees it. Each test loads its own copy of the library, so the
// kept last values start at 0 as after loading.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "pcx_helpers.h"

using namespace qvxtest;
using namespace pcxtest;

namespace {

// A stop answer that is not the code the filter returns.
constexpr short kStop = 3;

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
    TempDir dir;
    ExpectTwoConversions("qvxipcx", WriteRows(dir, "p8.pcx", 1), Concat(Range(1, 100), {100}),
                         Concat(Range(0, 100), {100}));
}

// The 24-bit decoder keeps its own last value: it starts from 0, not from
// the 100 that the 8-bit decoder left, so its first row reports nothing.
TEST(QvxipcxProgress, EachDecoderItsOwnLastValue)
{
    FreshFilterLib lib("qvxipcx");
    TempDir dir;
    EXPECT_EQ(ConvertWithProgress(*lib, WriteRows(dir, "p8.pcx", 1)).rc, 0);
    ProgressRun rgb = ConvertWithProgress(*lib, WriteRows(dir, "p24.pcx", 3));
    EXPECT_EQ(rgb.rc, 0);
    EXPECT_EQ(rgb.values, Concat(Range(1, 100), {100}));
}

TEST(QvxipcxProgress, RangeOfTheOptionRecord)
{
    FreshFilterLib lib("qvxipcx");
    TempDir dir;
    ProgressRun r = ConvertWithProgress(*lib, WriteRows(dir, "p8.pcx", 1), 40, 50);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.values, Concat(Range(40, 50), {50}));
}

// A non-zero answer stops the conversion with 998, whatever Disp answered.
TEST(QvxipcxProgress, StopOnThirdCall)
{
    FreshFilterLib lib("qvxipcx");
    TempDir dir;
    ProgressRun r = ConvertWithProgress(*lib, WriteRows(dir, "p24.pcx", 3), 0, 100, 3, kStop);
    EXPECT_EQ(r.rc, 998);
    EXPECT_EQ(r.values, (std::vector<short>{1, 2, 3}));
}

TEST(QvxipcxProgress, NullOptionRecord)
{
    FreshFilterLib lib("qvxipcx");
    TempDir dir;
    ProgressRun r = ConvertWithoutOption(*lib, WriteRows(dir, "p8.pcx", 1));
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.values.empty());
    Bmp b = ParseBmp(r.out);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.height, 1000);
}
