// The Photo CD filter through its static form: the resolution codes, the
// names, the callbacks with a scripted library in place of the Photo CD
// library, and conversions by our stand-in library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filterexpect.h"
#include "hookedtest.h"
#include "pcd.h"
#include "qvxhooks.h"

using namespace qvxtest;

namespace {

std::string Pack(const std::string &name) { return CorpusPath("pcd/" + name); }

// ---------------------------------------------------------------- scripted library

// What the scripted library was asked, and how its write behaves: it
// reports (n, 2 x rows) for the decoding without asking abort, then asks
// abort before each row and reports (rows + n, 2 x rows) after it, as the
// stand-in does; with abortEarly it asks abort after each report of the
// decoding as well.
struct Script {
    std::vector<std::string> calls;
    WORD resolution = 0;
    int rows = 60;
    bool abortEarly = false;
    short writeResult = 0;
    PCDPROGRESSPROC progress = nullptr;
    PCDABORTPROC abort = nullptr;
    LONG progressData = 0, abortData = 0;
} script;

short ScriptOpen(LPCSTR szFile, WORD *lph)
{
    script.calls.push_back(std::string("open ") + szFile);
    *lph = 7;
    return std::string(szFile).find("bad") != std::string::npos ? 1 : 0;
}
void ScriptClose(WORD h) { script.calls.push_back("close " + std::to_string(h)); }
void ScriptResolution(WORD, WORD r) { script.resolution = r; }
void ScriptProgress(WORD, PCDPROGRESSPROC p, LONG d)
{
    script.progress = p;
    script.progressData = d;
}
void ScriptAbort(WORD, PCDABORTPROC a, LONG d)
{
    script.abort = a;
    script.abortData = d;
}
short ScriptWrite(WORD, WORD, WORD, LPCSTR format, LPCSTR)
{
    script.calls.push_back(std::string("write ") + format);
    int rows = script.rows;
    for (int n = 0; n <= rows; n++) {
        if (script.progress(static_cast<short>(n), static_cast<short>(2 * rows), script.progressData) != 0) return 1;
        if (script.abortEarly && script.abort(script.abortData) != 0) return 1;
    }
    for (int n = 1; n <= rows; n++) {
        if (script.abort(script.abortData) != 0) return 1;
        if (script.progress(static_cast<short>(rows + n), static_cast<short>(2 * rows), script.progressData) != 0)
            return 1;
    }
    return script.writeResult;
}
const PCDLIBPROCS ScriptLib = {ScriptOpen, ScriptClose, ScriptResolution, ScriptProgress, ScriptAbort, ScriptWrite};

class QvxipcdScripted : public HookedTest {
protected:
    void SetUp() override
    {
        HookedTest::SetUp();
        script = Script();
        PCDUseLibrary(&ScriptLib);
    }
    void TearDown() override
    {
        PCDUseLibrary(nullptr);
        HookedTest::TearDown();
    }
    short Load(FILTEROPTION *opt, const char *in = "in.pcd")
    {
        return qvxtest::Load(QVXLoadpcd, in, "out.bmp", opt);
    }
};

}  // namespace

TEST(QvxipcdCodes, ResolutionFromOption)
{
    struct Case {
        DWORD option;
        WORD code;
    } cases[] = {{0, 3}, {1, 1}, {2, 2}, {3, 4}, {4, 3}, {7, 4}, {8, 3}, {0x10001, 1}, {0xFFFF, 3}, {0xFFFD, 3}};
    for (const Case &c : cases) EXPECT_EQ(PCDResolutionCode(c.option), c.code) << c.option;
}

TEST_F(QvxipcdScripted, CallsAndProgress)
{
    FILTEROPTION opt = MakeOption(0, 100);
    opt.dwOption = 7;
    ProgressLog log;
    UseProgressLog(opt, &log);
    EXPECT_EQ(Load(&opt), 0);
    EXPECT_EQ(script.resolution, 4);
    EXPECT_EQ(script.progressData, 100);
    EXPECT_EQ(script.abortData, 100);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"open in.pcd", "write BMP", "close 7"}));
    // No Disp below 50 percent; each value from 50 once, raw percentages,
    // and no Disp(end).
    EXPECT_EQ(log.values, Range(50, 100));

    // Outside a conversion the callbacks answer 0 and call nothing.
    log.values.clear();
    EXPECT_EQ(QVXPCDPROGRESS(90, 100, 100), 0);
    EXPECT_EQ(QVXPCDABORT(100), 0);
    EXPECT_TRUE(log.values.empty());
}

// A Disp answer is kept and returned; the progress callback then answers
// non-zero and the library stops its write.
TEST_F(QvxipcdScripted, StopKeepsTheAnswer)
{
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressLog log;
    log.stopAt = 3;
    log.stopValue = 9;
    UseProgressLog(opt, &log);
    EXPECT_EQ(Load(&opt), 9);
    EXPECT_EQ(log.values, Range(50, 52));
    // Abort's 1 stops the write: a library that asks abort while the
    // percentage moved (below 50) gets Disp's answer through it.
    script = Script();
    script.abortEarly = true;
    log = ProgressLog();
    log.stopAt = 1;
    log.stopValue = 4;
    EXPECT_EQ(Load(&opt), 4);
    EXPECT_EQ(log.values, (std::vector<short>{0}));
}

TEST_F(QvxipcdScripted, FailuresAndNames)
{
    FILTEROPTION opt = MakeOption(0, 100);
    script.writeResult = 2;
    EXPECT_EQ(Load(&opt), 1);  // the library's write failed
    EXPECT_EQ(Load(&opt, "bad.pcd"), 1);
    EXPECT_EQ(script.calls.back(), "close 7");  // closed after a failed open too
    char empty[] = "";
    char mem[16] = {0, 'm'};
    std::string out = "out.bmp", in = "in.pcd";
    EXPECT_EQ(QVXLoadpcd(nullptr, out.data(), &opt), 3);
    EXPECT_EQ(QVXLoadpcd(empty, out.data(), &opt), 3);
    EXPECT_EQ(QVXLoadpcd(mem, out.data(), &opt), 3);
    EXPECT_EQ(QVXLoadpcd(in.data(), nullptr, &opt), 4);
    EXPECT_EQ(QVXLoadpcd(in.data(), mem, &opt), 4);
    // No option record: option 0 and no progress.
    script.writeResult = 0;
    EXPECT_EQ(QVXLoadpcd(in.data(), out.data(), nullptr), 0);
    EXPECT_EQ(script.resolution, 3);
    // A denominator of 0 or less changes nothing.
    ProgressLog log;
    UseProgressLog(opt, &log);
    script = Script();
    script.rows = 0;
    EXPECT_EQ(Load(&opt), 0);
    EXPECT_TRUE(log.values.empty());
}

// ---------------------------------------------------------------- stand-in library

class QvxipcdStandIn : public HookedTest {
protected:
    Conversion Convert(const std::string &in, long option)
    {
        FILTEROPTION opt = MakeOption(0, 100);
        opt.dwOption = static_cast<uint32_t>(option);
        return ConvertPath(QVXLoadpcd, in, &opt);
    }
    TempDir dir_;
};

TEST_F(QvxipcdStandIn, Resolutions)
{
    struct Case {
        long option;
        int w, h;
    } cases[] = {{0, 768, 512}, {1, 192, 128}, {2, 384, 256}, {3, 1536, 1024}, {7, 1536, 1024}, {4, 768, 512},
                 {8, 768, 512}, {-1, 768, 512}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        ExpectBmpLayout(Convert(Pack("im_rose.pcd"), c.option), c.w, c.h, 24);
    }
    std::string rose = Pack("im_rose.pcd"), ref = Pack("im_rose.pcd.ref.png");
    EXPECT_EQ(QVXISMYFILE(rose.data()), 1);
    EXPECT_EQ(QVXISMYFILE(ref.data()), 0);
    EXPECT_EQ(Convert(ref, 0).rc, 1);
    char mem[16] = {0, 'm'};
    EXPECT_EQ(QVXISMYFILE(mem), 0);
}

// Progress of the stand-in: 50 to 100 once each; a stop removes the output.
TEST_F(QvxipcdStandIn, ProgressAndStop)
{
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun run = ConvertWithProgress(QVXLoadpcd, Pack("pil_hopper.pcd"), opt);
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.values, Range(50, 100));
    ProgressRun stop = ConvertWithProgress(QVXLoadpcd, Pack("pil_hopper.pcd"), opt, 2, 6);
    EXPECT_EQ(stop.rc, 6);
    EXPECT_EQ(stop.values, Range(50, 51));
    EXPECT_TRUE(stop.out.empty());
}

// A pack the library cannot read whole, and a write that fails: 1, and no
// output is left.
TEST_F(QvxipcdStandIn, Failures)
{
    Bytes pack = ReadFile(Pack("im_logo.pcd"));
    Bytes cut(pack.begin(), pack.begin() + 0xC0000 - 1);
    WriteFile(dir_.Path("cut.pcd"), cut);
    EXPECT_EQ(Convert(dir_.Path("cut.pcd"), 0).rc, 1);
    pack[0x800] = 'X';
    WriteFile(dir_.Path("nosig.pcd"), pack);
    EXPECT_EQ(Convert(dir_.Path("nosig.pcd"), 0).rc, 1);
    FailWritesAfter fail(100000);
    Conversion r = Convert(Pack("im_logo.pcd"), 0);
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.empty());
}

// Orientation 3 turns the stored picture a quarter clockwise.
TEST_F(QvxipcdStandIn, Orientation)
{
    Bytes pack = ReadFile(Pack("im_logo.pcd"));
    Conversion plain = Convert(Pack("im_logo.pcd"), 1);
    ASSERT_EQ(plain.rc, 0);
    pack[0xE02] = 3;
    WriteFile(dir_.Path("cw.pcd"), pack);
    Conversion cw = Convert(dir_.Path("cw.pcd"), 1);
    ExpectBmpLayout(cw, 128, 192, 24);
    for (int y = 0; y < 192; y += 37)
        for (int x = 0; x < 128; x += 29) EXPECT_EQ(cw.bmp.Pixel(x, y), plain.bmp.Pixel(y, 127 - x)) << x << " " << y;
}
