// Progress, stop and the writes to the option record, through the exported
// entry of the shared library as a host sees them. Each test loads its own
// copy of the library, so the kept last values start at 0 as after loading.
#include <gtest/gtest.h>

#include "pct_helpers.h"

using namespace qvxtest;
using namespace pcttest;

namespace {

using Values = std::vector<short>;

// Four blocks of 8 bytes: mode L, 8 x 4.
std::string PackedFile(const TempDir &dir)
{
    Pictor p;
    p.mode = 'L';
    p.width = 8, p.height = 4;
    p.blocks = RunBlocks(Bytes(32, 3), 8, 0xAA);
    std::string path = dir.Path("packed.pic");
    WriteFile(path, p.Build());
    return path;
}

// Four blocks of 8 bytes: mode G, 16 x 4 (four planes of 8 bytes).
std::string PlanarFile(const TempDir &dir)
{
    Pictor p;
    p.mode = 'G';
    p.width = 16, p.height = 4;
    p.blocks = RunBlocks(Bytes(32, 0xC3), 8, 0xAA);
    std::string path = dir.Path("planar.pic");
    WriteFile(path, p.Build());
    return path;
}

}  // namespace

// Packed blocks: the value after each block i of n, then end after the
// close. The kept value starts at 0, so the first conversion does not report
// 0; the second one starts from the 75 left behind. The record is untouched.
TEST(QvxipctProgress, PackedBlocks)
{
    FreshFilterLib lib("qvxipct");
    ASSERT_TRUE(lib->Ok());
    TempDir dir;
    std::string in = PackedFile(dir);
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun first = ConvertWithProgress(*lib, in, opt);
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.values, (Values{25, 50, 75, 100}));
    ProgressRun second = ConvertWithProgress(*lib, in, opt);
    EXPECT_EQ(second.rc, 0);
    EXPECT_EQ(second.values, (Values{0, 25, 50, 75, 100}));
    EXPECT_EQ(static_cast<int>(opt.start), 0);
    EXPECT_EQ(static_cast<int>(opt.end), 100);
}

// Planar: the blocks report before each block on the first half of the
// range, the rows after each row on the second half; the record keeps the
// second half. Each place keeps its own last value: the packed blocks'
// 75 does not hide the planar blocks' first value.
TEST(QvxipctProgress, PlanarHalvesAndRecord)
{
    FreshFilterLib lib("qvxipct");
    TempDir dir;
    FILTEROPTION packed = MakeOption(0, 100);
    EXPECT_EQ(ConvertWithProgress(*lib, PackedFile(dir), packed).rc, 0);

    std::string in = PlanarFile(dir);
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun first = ConvertWithProgress(*lib, in, opt);
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.values, (Values{12, 25, 37, 50, 62, 75, 87, 100}));
    EXPECT_EQ(static_cast<int>(opt.start), 50);
    EXPECT_EQ(static_cast<int>(opt.end), 100);

    // The same record again: the range is now 50..100, split at 75.
    ProgressRun again = ConvertWithProgress(*lib, in, opt);
    EXPECT_EQ(again.rc, 0);
    EXPECT_EQ(again.values, (Values{50, 56, 62, 68, 75, 81, 87, 93, 100}));
    EXPECT_EQ(static_cast<int>(opt.start), 75);
    EXPECT_EQ(static_cast<int>(opt.end), 100);
}

// A non-zero answer stops the conversion with that value. A planar
// conversion stopped in its blocks leaves the lowered end in the record; one
// stopped in its rows leaves the second half.
TEST(QvxipctProgress, Stop)
{
    FreshFilterLib lib("qvxipct");
    TempDir dir;
    {
        FILTEROPTION opt = MakeOption(0, 100);
        ProgressRun r = ConvertWithProgress(*lib, PackedFile(dir), opt, 2, 9);
        EXPECT_EQ(r.rc, 9);
        EXPECT_EQ(r.values, (Values{25, 50}));
    }
    {
        FreshFilterLib fresh("qvxipct");
        FILTEROPTION opt = MakeOption(0, 100);
        ProgressRun r = ConvertWithProgress(*fresh, PlanarFile(dir), opt, 2, -3);
        EXPECT_EQ(r.rc, -3);
        EXPECT_EQ(r.values, (Values{12, 25}));
        EXPECT_EQ(static_cast<int>(opt.start), 0);
        EXPECT_EQ(static_cast<int>(opt.end), 50);
    }
    {
        FreshFilterLib fresh("qvxipct");
        FILTEROPTION opt = MakeOption(0, 100);
        ProgressRun r = ConvertWithProgress(*fresh, PlanarFile(dir), opt, 5, 998);
        EXPECT_EQ(r.rc, 998);
        EXPECT_EQ(r.values, (Values{12, 25, 37, 50, 62}));
        EXPECT_EQ(static_cast<int>(opt.start), 50);
        EXPECT_EQ(static_cast<int>(opt.end), 100);
    }
}

// Without a callback nothing is reported and the record keeps its range;
// without a record the conversion runs the same.
TEST(QvxipctProgress, NoCallbackNoRecord)
{
    FreshFilterLib lib("qvxipct");
    TempDir dir;
    std::string in = PlanarFile(dir);
    FILTEROPTION opt = MakeOption(10, 90);
    EXPECT_EQ(lib->Import(in, dir.Path("a.bmp"), &opt), 0);
    EXPECT_EQ(static_cast<int>(opt.start), 10);
    EXPECT_EQ(static_cast<int>(opt.end), 90);
    EXPECT_EQ(lib->Import(in, dir.Path("b.bmp"), nullptr), 0);
    EXPECT_EQ(ReadFile(dir.Path("a.bmp")), ReadFile(dir.Path("b.bmp")));
}

// A failure after some progress: no final end call.
TEST(QvxipctProgress, NoEndCallOnFailure)
{
    FreshFilterLib lib("qvxipct");
    TempDir dir;
    Pictor p;
    p.mode = 'L';
    p.width = 8, p.height = 4;
    p.blocks = RunBlocks(Bytes(32, 3), 8, 0xAA);
    p.nBlocks = 5;  // one more than there are
    std::string in = dir.Path("short.pic");
    WriteFile(in, p.Build());
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun r = ConvertWithProgress(*lib, in, opt);
    EXPECT_EQ(r.rc, 8);
    EXPECT_EQ(r.values, (Values{20, 40, 60}));
}
