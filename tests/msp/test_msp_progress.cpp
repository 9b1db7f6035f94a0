// The progress convention of the Microsoft Paint filter through the
// exported entry of the shared library. Each test loads its own copy of the
// library, so the kept last values start at 0 as after loading.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "msp_helpers.h"

using namespace qvxtest;
using namespace msptest;

namespace {

// Each value twice: reported before the line and offered again after it.
std::vector<short> Twice(short from, short to)
{
    std::vector<short> v;
    for (short i = from; i <= to; i++) v.insert(v.end(), {i, i});
    return v;
}

// Converts the file with a copy of the library (see ConvertWithProgress).
ProgressRun Convert(const FilterLib &lib, const Bytes &msp, uint16_t end = 100, int stopAt = 0, short stopValue = 0)
{
    TempDir dir;
    WriteFile(dir.Path("in.msp"), msp);
    return ConvertWithProgress(lib, dir.Path("in.msp"), 0, end, stopAt, stopValue);
}

Bytes V1(uint16_t width, uint16_t height) { return MspV1(width, height, Bytes(((width + 7u) / 8) * height, 0xF0)); }
Bytes V2(uint16_t width, uint16_t height) { return MspV2(width, height, std::vector<Bytes>(height, RunItem(1, 0x0F))); }

}  // namespace

// Memory mode, 1000 lines: before line i the value 100 x i / 1000, so 1 to
// 99 (the first 0 equals the kept value), then 100 after the conversion.
// The second conversion starts from the 99 left behind and reports 0.
TEST(QvxmspProgress, MemoryModeFirstAndSecondConversion)
{
    for (bool v2 : {false, true}) {
        SCOPED_TRACE(v2 ? "version 2" : "version 1");
        TempDir dir;
        WriteFile(dir.Path("in.msp"), v2 ? V2(16, 1000) : V1(16, 1000));
        ExpectTwoConversions("qvximsp", dir.Path("in.msp"), Concat(Range(1, 99), {100}), Concat(Range(0, 99), {100}));
    }
}

// File mode (1000 x 1000, stride 128): every value is offered again after
// its line by a second call site with its own kept value.
TEST(QvxmspProgress, FileModeReportsEachValueTwice)
{
    for (bool v2 : {false, true}) {
        SCOPED_TRACE(v2 ? "version 2" : "version 1");
        FreshFilterLib lib("qvximsp");
        ProgressRun r = Convert(*lib, v2 ? V2(1000, 1000) : V1(1000, 1000));
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.values, Concat(Twice(1, 99), {100}));
    }
}

// Which mode a size takes, seen from where a stop at the first report
// leaves the output: memory mode has written nothing behind the palette,
// file mode the top line at the end of the BMP. Memory mode is used below
// 65536 bytes of pixels: 640 x 480 (stride 80) and 800 x 600 (stride 100)
// use it, 1000 x 1000 (stride 128) does not.
TEST(QvxmspProgress, MemoryModeBelow65536Bytes)
{
    struct Case {
        uint16_t width, height;
        bool memoryMode;
    } cases[] = {{640, 480, true}, {800, 600, true}, {1000, 1000, false}, {32, 16383, true}, {32, 16384, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        uint32_t stride = ((c.width + 7u) / 8 + 3) & ~3u;
        for (bool v2 : {false, true}) {
            FreshFilterLib lib("qvximsp");
            ProgressRun r = Convert(*lib, v2 ? V2(c.width, c.height) : V1(c.width, c.height), c.height, 1, 9);
            EXPECT_EQ(r.rc, 9);
            EXPECT_EQ(r.values, (std::vector<short>{1}));
            EXPECT_EQ(r.out.size(), c.memoryMode ? 62 : 62 + stride * c.height) << v2;
        }
    }
}

TEST(QvxmspProgress, NullOptionRecord)
{
    FreshFilterLib lib("qvximsp");
    TempDir dir;
    WriteFile(dir.Path("in.msp"), V2(1000, 1000));
    ProgressRun r = ConvertWithoutOption(*lib, dir.Path("in.msp"));
    EXPECT_EQ(r.rc, 0);
    Bmp b = ParseBmp(r.out);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.height, 1000);
}
