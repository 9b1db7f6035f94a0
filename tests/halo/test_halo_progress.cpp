// Progress, stop and the temporary planar file, through the exported entry
// of the shared library as a host sees them. Each test loads its own copy
// of the library, so the kept last values start at 0 as after loading.
#include <gtest/gtest.h>

#include "halo_helpers.h"

using namespace qvxtest;
using namespace halotest;

namespace {

// 320 x 200, four planes of patterns.
Bytes Picture()
{
    const Mode &m = kModes[0];
    HaloWriter w(m.card, m.mode);
    for (uint8_t v : {0x01, 0x23, 0x45, 0x67}) w.Plane(FilledPlane(m.width, m.height, v));
    return w.bytes;
}

// The values offered for units 0 or 1 .. n - 1 or n of a range, each when it
// differs from the last one offered.
void AddValues(std::vector<short> &v, short &last, uint16_t start, uint16_t end, uint32_t from, uint32_t to,
               uint32_t n)
{
    for (uint32_t i = from; i <= to; i++) {
        short value = static_cast<short>(start + (end - start) * i / n);
        if (value != last) v.push_back(last = value);
    }
}

struct Outcome {
    short rc;
    std::vector<short> values;
    FILTEROPTION opt;
    std::vector<std::string> tmpLeft;
    std::vector<std::vector<std::string>> tmpDuring;  // $TMPDIR at each Disp call
};

// Disp records the values and what the temporary directory holds.
Outcome *g_outcome = nullptr;
std::string g_tmp;
int g_stopAt = 0;
short g_stopValue = 0;

short RecordDisp(short v)
{
    g_outcome->values.push_back(v);
    g_outcome->tmpDuring.push_back(ListDir(g_tmp));
    return static_cast<int>(g_outcome->values.size()) == g_stopAt ? g_stopValue : 0;
}

Outcome Convert(const FilterLib &lib, const Bytes &picture, uint16_t start, uint16_t end, int stopAt = 0,
                short stopValue = 0, const char *outName = "out.bmp")
{
    TempDir work;
    WriteFile(work.Path("in.cut"), picture);
    Outcome r{};
    r.opt = MakeOption(start, end);
    r.opt.Disp = RecordDisp;
    g_outcome = &r;
    g_stopAt = stopAt;
    g_stopValue = stopValue;
    {
        PrivateTmpDir tmp;
        g_tmp = tmp.Dir();
        r.rc = lib.Import(work.Path("in.cut"), outName ? work.Path(outName) : std::string(), &r.opt);
        r.tmpLeft = tmp.Files();
    }
    g_outcome = nullptr;
    return r;
}

}  // namespace

// start 20, end 80: the first phase reports 20 to 50 (one value per row of
// the four planes, then Disp(50)), the second 50 to 80 (per BMP row from row
// 0, then Disp(80)); the record holds start 50, end 80 afterwards. Each
// place that reports keeps its own last value from the call before.
TEST(QvxihaloProgress, TwoPhasesSplitTheRange)
{
    FreshFilterLib lib("qvxihalo");
    ASSERT_TRUE(lib->Ok());
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        Outcome r = Convert(*lib, Picture(), 20, 80);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(static_cast<int>(r.opt.start), 50);
        EXPECT_EQ(static_cast<int>(r.opt.end), 80);
        std::vector<short> want;
        short last1 = run == 0 ? 0 : 50, last2 = run == 0 ? 0 : 79;
        AddValues(want, last1, 20, 50, 1, 800, 800);
        want.push_back(50);
        AddValues(want, last2, 50, 80, 0, 199, 200);
        want.push_back(80);
        EXPECT_EQ(r.values, want);
        EXPECT_TRUE(r.tmpLeft.empty());
    }
}

// While the conversion runs, the temporary directory holds exactly one file,
// named QVX and six characters that mkstemp chose; afterwards nothing.
TEST(QvxihaloProgress, TheTemporaryFile)
{
    FreshFilterLib lib("qvxihalo");
    Outcome r = Convert(*lib, Picture(), 0, 100);
    ASSERT_EQ(r.rc, 0);
    ASSERT_FALSE(r.tmpDuring.empty());
    std::string name;
    for (const auto &files : r.tmpDuring) {
        ASSERT_EQ(files.size(), 1u);
        if (name.empty()) name = files[0];
        EXPECT_EQ(files[0], name);
    }
    EXPECT_EQ(name.size(), 9u);
    EXPECT_EQ(name.substr(0, 3), "QVX");
    EXPECT_TRUE(r.tmpLeft.empty());
    // Another conversion takes another name.
    Outcome again = Convert(*lib, Picture(), 0, 100);
    ASSERT_FALSE(again.tmpDuring.empty());
    EXPECT_NE(again.tmpDuring[0].at(0), name);
}

// A non-zero answer stops either phase with that value; the temporary file
// is removed. After a stop in the first phase the record keeps the lowered
// end.
TEST(QvxihaloProgress, StopInEitherPhase)
{
    for (short stop : {short(7), short(-1), short(998)}) {
        SCOPED_TRACE(stop);
        FreshFilterLib lib("qvxihalo");
        Outcome first = Convert(*lib, Picture(), 20, 80, 2, stop);
        EXPECT_EQ(first.rc, stop);
        EXPECT_EQ(first.values.size(), 2u);
        EXPECT_EQ(static_cast<int>(first.opt.start), 20);
        EXPECT_EQ(static_cast<int>(first.opt.end), 50);
        EXPECT_TRUE(first.tmpLeft.empty());

        FreshFilterLib lib2("qvxihalo");
        // 31 values in the first phase (20 to 50), Disp(50), then the
        // first value of the second phase.
        Outcome second = Convert(*lib2, Picture(), 20, 80, 33, stop);
        EXPECT_EQ(second.rc, stop);
        ASSERT_EQ(second.values.size(), 33u);
        EXPECT_EQ(second.values[30], 50);
        EXPECT_EQ(second.values[31], 50);
        EXPECT_EQ(static_cast<int>(second.opt.start), 50);
        EXPECT_TRUE(second.tmpLeft.empty());
    }
}

// Failures of either phase leave nothing behind either.
TEST(QvxihaloProgress, FailuresLeaveNoTemporaryFile)
{
    FreshFilterLib lib("qvxihalo");
    HaloWriter unknown(21, 5);
    unknown.EndBlock();
    Bytes notHalo(600, 'x');
    struct Case {
        const char *what;
        Bytes picture;
        const char *out;
        short want;
    } cases[] = {
        {"unknown mode", unknown.bytes, "out.bmp", 350},
        {"not a picture", notHalo, "out.bmp", 35},
        {"empty", Bytes{}, "out.bmp", 16},
        {"empty output name", Picture(), nullptr, 14},
        {"output cannot be created", Picture(), "no/such/dir.bmp", 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = Convert(*lib, c.picture, 0, 100, 0, 0, c.out);
        EXPECT_EQ(r.rc, c.want);
        EXPECT_TRUE(r.tmpLeft.empty());
    }
}
