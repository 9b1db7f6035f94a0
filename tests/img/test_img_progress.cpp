// The progress convention of the GEM IMG filter through the exported entry
// of the shared library, as a host sees it. Each test loads its own copy of
// the library, so the kept last values start at 0 as after loading.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "img_helpers.h"

using namespace qvxtest;
using namespace imgtest;

namespace {

// A file of `lines` lines of `width` pixels, each line one white solid run.
std::string WriteFile(const TempDir &dir, uint16_t width, uint16_t lines)
{
    ImgHeader h;
    h.width = width, h.lines = lines;
    Bytes data(lines, static_cast<uint8_t>((width + 7) / 8));
    std::string path = dir.Path("in.img");
    qvxtest::WriteFile(path, ImgFile(h, data));
    return path;
}

}  // namespace

// 1000 lines in memory mode (32 pixels: 4000 bytes of pixels): the rows are
// reported as they are written at the end, 1 to 100, then 100 after the
// conversion. The kept value starts at 0, so the first conversion does not
// report 0; the second starts from the 100 left behind.
TEST(QvximgProgress, MemoryModeFirstAndSecondConversion)
{
    TempDir dir;
    ExpectTwoConversions("qvxiimg", WriteFile(dir, 32, 1000), Concat(Range(1, 100), {100}),
                         Concat(Range(0, 100), {100}));
}

// File mode keeps its own last value: after a memory-mode conversion left
// 100, a file-mode one still starts at 1.
TEST(QvximgProgress, FileModeHasItsOwnLastValue)
{
    FreshFilterLib lib("qvxiimg");
    TempDir dir, dir2;
    EXPECT_EQ(ConvertWithProgress(*lib, WriteFile(dir, 32, 1000)).rc, 0);
    ProgressRun file = ConvertWithProgress(*lib, WriteFile(dir2, 640, 1000));
    EXPECT_EQ(file.rc, 0);
    EXPECT_EQ(file.values, Concat(Range(1, 100), {100}));
}

// Which mode a size takes, seen from where a stop at the first report
// leaves the output: memory mode has written the bottom row behind the
// headers, file mode the top line at the end of the BMP. 640 x 400 is 32000
// bytes of pixels, which is not below the memory-mode limit.
TEST(QvximgProgress, MemoryModeBelow32000Bytes)
{
    struct Case {
        uint16_t width, lines;
        bool memoryMode;
    } cases[] = {{100, 20, true}, {32, 7999, true}, {32, 8000, false}, {640, 400, false}, {640, 399, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.lines);
        FreshFilterLib lib("qvxiimg");
        TempDir dir;
        uint32_t stride = ((c.width + 7u) / 8 + 3) & ~3u;
        ProgressRun r = ConvertWithProgress(*lib, WriteFile(dir, c.width, c.lines), 0, c.lines, 1, 9);
        EXPECT_EQ(r.rc, 9);
        EXPECT_EQ(r.values.size(), 1u);
        EXPECT_EQ(r.out.size(), c.memoryMode ? 62 + stride : 62 + stride * c.lines);
    }
}

TEST(QvximgProgress, StopOnThirdCall)
{
    FreshFilterLib lib("qvxiimg");
    TempDir dir;
    ProgressRun r = ConvertWithProgress(*lib, WriteFile(dir, 640, 1000), 0, 100, 3, 5);
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(r.values, (std::vector<short>{1, 2, 3}));
}

TEST(QvximgProgress, NullOptionRecord)
{
    FreshFilterLib lib("qvxiimg");
    TempDir dir;
    ProgressRun r = ConvertWithoutOption(*lib, WriteFile(dir, 640, 1000));
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.values.empty());
    Bmp b = ParseBmp(r.out);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.height, 1000);
}
