// Progress and stop through the exported entry of the shared library, as a
// host sees them. Each test loads its own copy of the library, so the kept
// last value starts at 0 as after loading.
#include <gtest/gtest.h>

#include "mac_helpers.h"

using namespace qvxtest;
using namespace mactest;

namespace {

// start + (end - start) x lines / 720 after each of the lines 1 to 719,
// when it differs from the last value offered.
std::vector<short> Expected(uint16_t start, uint16_t end, short last)
{
    std::vector<short> v;
    for (int lines = 1; lines < 720; lines++) {
        short value = static_cast<short>(start + (end - start) * lines / 720);
        if (value != last) v.push_back(last = value);
    }
    return v;
}

class QvximacProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(dir_.Path("pic.mac"), Cat({MacHeader(2), PatternItems()}));
        in_ = dir_.Path("pic.mac");
    }
    TempDir dir_;
    std::string in_;
};

}  // namespace

// One value per line while it changes, none after the last line and no
// final Disp(end): 0..100 gives 1 to 99. The last value is kept from one
// conversion to the next, so the second one reports 0 first.
TEST_F(QvximacProgress, ValuesPerLineAndKeptValue)
{
    FreshFilterLib lib("qvximac");
    ASSERT_TRUE(lib->Ok());
    ProgressRun first = ConvertWithProgress(*lib, in_, 0, 100);
    EXPECT_EQ(first.rc, 0);
    EXPECT_EQ(first.values, Expected(0, 100, 0));
    EXPECT_EQ(first.values.front(), 1);
    EXPECT_EQ(first.values.back(), 99);
    ProgressRun second = ConvertWithProgress(*lib, in_, 0, 100);
    EXPECT_EQ(second.rc, 0);
    EXPECT_EQ(second.values, Expected(0, 100, 99));
    EXPECT_EQ(second.values.front(), 0);
    ProgressRun wide = ConvertWithProgress(*lib, in_, 1000, 8200);
    EXPECT_EQ(wide.values, Expected(1000, 8200, 99));
    EXPECT_EQ(wide.values.size(), 719u);
}

// A non-zero answer stops the conversion at once and is the result: every
// value, -1 included (the value the decoder once also used for "picture
// done", which made a stop look like success).
TEST_F(QvximacProgress, StopAnswers)
{
    for (short stop : {short(5), short(-1), short(1), short(998), short(-32768)}) {
        SCOPED_TRACE(stop);
        FreshFilterLib lib("qvximac");
        ProgressRun r = ConvertWithProgress(*lib, in_, 0, 720, 3, stop);
        EXPECT_EQ(r.rc, stop);
        EXPECT_EQ(r.values, (std::vector<short>{1, 2, 3}));
        // Three lines written, the fourth not.
        ASSERT_EQ(r.out.size(), kBmpSize);
        Bmp b = ParseBmp(r.out);
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(b.rows[2], InvertedLine(PatternLine(2)));
        EXPECT_EQ(b.rows[3], Bytes(kLineBytes, 0));
    }
}

TEST_F(QvximacProgress, NoOptionRecordOrNoDisp)
{
    FreshFilterLib lib("qvximac");
    TempDir dir;
    ProgressLog log;
    FILTEROPTION unused = MakeOption(0, 100);
    UseProgressLog(unused, &log);
    EXPECT_EQ(lib->Import(in_, dir.Path("a.bmp"), nullptr), 0);
    FILTEROPTION noDisp = MakeOption(0, 100);
    EXPECT_EQ(lib->Import(in_, dir.Path("b.bmp"), &noDisp), 0);
    EXPECT_TRUE(log.values.empty());
    EXPECT_EQ(ReadFile(dir.Path("a.bmp")), ReadFile(dir.Path("b.bmp")));
    UseProgressLog(unused, nullptr);
}
