// The recorder's DRAW form (run-time streams, the DRAW filter's default
// objects): its begin frame, and failed writes and seeks, which run-time
// streams report at the call that made them.
#include <cstring>

#include "../recorder/recorder_helpers.h"

using namespace rec;
using qvxtest::Cat;

namespace {

class RecorderDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QvxHookReset();
        std::memset(&mfState, 0, sizeof mfState);
    }
    void TearDown() override { QvxHookReset(); }
};

const MFPOINT kThree[] = {{1, 2}, {3, 4}, {5, 6}};

FILTEROPTION Option(uint32_t dwOption)
{
    FILTEROPTION opt = qvxtest::MakeOption();
    opt.dwOption = dwOption;
    return opt;
}

TEST_F(RecorderDrawTest, BeginFrame)
{
    // Pen width x 1 with width y as the image held it, font 0 x 0 of weight 350.
    mfState.lopnDefault.lopnWidthY = 9;
    Recording r = Record([](STREAM) { return MFBeginMetafile(1); });
    EXPECT_EQ(r.rc, 0);
    Bytes header = Cat({W({1, 9, 0x0300}), D(0), W({6}), D(0), W({0})});
    Bytes frame = BeginRecords(Cat({W({0, 1, 9}), D(0)}), Cat({W({0}), D(0), W({0})}), FontBody(0, 0, 350));
    EXPECT_EQ(r.bytes, Cat({header, frame}));
}

TEST_F(RecorderDrawTest, FailedWritesGive13AndKeepWhatWasWritten)
{
    // Cut inside the Polygon: the head and the count stay in the file.
    Recording r = Record([](STREAM fp) {
        QvxHookFailWritesAfter(8);
        return MFPolygon(fp, 3, kThree);
    });
    EXPECT_EQ(r.rc, 13);
    EXPECT_EQ(r.bytes, Cat({D(10), W({0x0324, 3})}));

    // Every write of a whole file, begin to end: never 0.
    FILTEROPTION opt = Option(1);
    Recording whole = Record([](STREAM) { return static_cast<short>(MFBeginMetafile(1) | MFEndMetafile(1)); }, &opt);
    for (long cut = 0; cut < static_cast<long>(whole.bytes.size()); cut += 2) {
        Recording part = Record(
            [&](STREAM) {
                QvxHookFailWritesAfter(cut);
                short rc = MFBeginMetafile(1);
                short end = MFEndMetafile(1);
                return rc ? rc : end;
            },
            &opt);
        EXPECT_EQ(part.rc, 13) << cut;
    }
    // A failing seek at the end is 11.
    for (long seeks = 0; seeks < 4; seeks++) {
        Recording part = Record(
            [&](STREAM) {
                MFBeginMetafile(1);
                QvxHookFailSeeksAfter(seeks);
                return MFEndMetafile(1);
            },
            &opt);
        EXPECT_EQ(part.rc, 11) << seeks;
    }
}

}  // namespace
