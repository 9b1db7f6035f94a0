// The CGM filter's frame: the output file's layout and sizes, the header
// test, elements the filter does not know, the long form, memory files and
// the failure codes of the end routines.
#include <cstdlib>
#include <cstring>
#include <set>

#include "cgm_helpers.h"

using namespace cgmtest;
using qvxtest::ReadFile;
using qvxtest::TempDir;
using qvxtest::WriteFile;

namespace {

class CgmFrame : public qvxtest::HookedTest {};

const Bytes kLine = Cat({El(4, 1, I16({0, 0, 100, 50, 200, 0}))});

TEST_F(CgmFrame, FiveElementFile)
{
    CgmRun r = Convert(Metafile({}), 0);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out.size(), 388u);
    EXPECT_TRUE(r.check.ok) << r.check.error;
    EXPECT_TRUE(r.check.placeable);
    EXPECT_EQ(r.check.fileSize, (388u - 22u) / 2);
    // The background placeholders became the background rectangle, filled
    // with a null pen and a hollow brush.
    ASSERT_EQ(r.Find(qvxtest::kWmfRectangle).size(), 1u);
    EXPECT_EQ(r.Find(qvxtest::kWmfSetBkColor)[0]->Dword(0), 0xFFFFFFu);
    EXPECT_EQ(r.Find(qvxtest::kWmfCreatePenIndirect)[0]->Word(0), 5);
    EXPECT_EQ(r.Find(qvxtest::kWmfCreateBrushIndirect)[0]->Word(0), 1);
}

TEST_F(CgmFrame, PlaceableHeaderOption)
{
    struct {
        uint32_t dwOption;
        bool withOption, placeable;
    } cases[] = {{0, true, true}, {1, true, true}, {4, true, false}, {0, false, false}};
    for (const auto &c : cases) {
        CgmRun r = Convert(Metafile(kLine), c.dwOption, c.withOption);
        SCOPED_TRACE(c.dwOption);
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.check.ok) << r.check.error;
        EXPECT_EQ(r.check.placeable, c.placeable);
    }
}

TEST_F(CgmFrame, PlaceableBoxAndWindow)
{
    struct {
        Bytes body;
        int right, bottom;
        int orgX, orgY, extX, extY;
    } cases[] = {
        // 40000 x 10000: the box is scaled by 3; the span overflows 16 bits,
        // so the margin is what is left up to 0x7FFE, halved (29151).
        {Cat({El(3, 1, I16({32})), El(4, 1, I32({-20000, 0, 20000, 10000}))}), 13333, 3333, 16385, 10042, 16382,
         -10083},
        // y grows upward: the window is flipped, the margins a 250th + 1.
        {El(4, 1, I16({0, 0, 1000, 500})), 1000, 500, -5, 504, 1011, -507},
    };
    for (const auto &c : cases) {
        CgmRun r = Convert(Metafile(c.body), 1);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.check.right, c.right);
        EXPECT_EQ(r.check.bottom, c.bottom);
        EXPECT_EQ(r.check.inch, 1440);
        auto org = r.Find(qvxtest::kWmfSetWindowOrg), ext = r.Find(qvxtest::kWmfSetWindowExt);
        ASSERT_EQ(org.size(), 1u);
        EXPECT_EQ(org[0]->Short(1), static_cast<int16_t>(c.orgX));
        EXPECT_EQ(org[0]->Short(0), static_cast<int16_t>(c.orgY));
        EXPECT_EQ(ext[0]->Short(1), static_cast<int16_t>(c.extX));
        EXPECT_EQ(ext[0]->Short(0), static_cast<int16_t>(c.extY));
    }
}

TEST_F(CgmFrame, UnknownElementsAreSkipped)
{
    // A class 9 element, and class 1 id 21 of later versions, between two
    // lines: both lines are drawn.
    Bytes body = Cat({kLine, El(9, 3, U8({1, 2, 3})), El(1, 21, I16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})),
                      El(4, 1, I16({10, 10, 20, 20}))});
    CgmRun r = Convert(Metafile(body));
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.check.ok) << r.check.error;
    EXPECT_EQ(r.Find(qvxtest::kWmfPolyline).size(), 2u);
}

TEST_F(CgmFrame, HeaderTest)
{
    TempDir dir;
    struct {
        const char *name;
        Bytes data;
        short mine;
        short rc;
    } cases[] = {
        {"five bytes", Bytes{0x00, 0x22, 0x01, 0x02, 0x03}, 0, 350},
        {"text", Bytes(40, 'x'), 0, 350},
        {"metafile", Metafile(kLine), 1, 0},
        {"first element unknown", Cat({El(9, 1), Metafile(kLine)}), 0, 350},
        {"1000 parameter bytes before the third", Cat({El(0, 1, Bytes(500, 'a'), true), El(7, 2, Bytes(500, 'b'), true),
                                                      El(0, 3), El(0, 2)}),
         0, 350},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = dir.Path("in.cgm");
        WriteFile(in, c.data);
        EXPECT_EQ(QVXISMYFILE(in.data()), c.mine);
        EXPECT_EQ(Convert(c.data).rc, c.rc);
    }
}

TEST_F(CgmFrame, LongFormGrowsTheParameterBuffer)
{
    // A 40000-byte APPLICATION DATA, then a POLYLINE of 20000 points in
    // partitions of 1000 bytes.
    Bytes pts;
    for (int i = 0; i < 20000; i++) {
        Bytes p = I16({i % 300, i / 300});
        pts.insert(pts.end(), p.begin(), p.end());
    }
    Bytes body = Cat({El(7, 2, Bytes(40000, 7), true), El(4, 1, pts, true, 1000)});
    CgmRun r = Convert(Metafile(body));
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.check.ok) << r.check.error;
    auto lines = r.Find(qvxtest::kWmfPolyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->Word(0), 20000);
    EXPECT_EQ(lines[0]->Short(2 * 19999 + 1), 19999 % 300);
}

TEST_F(CgmFrame, MissingParameterBytes)
{
    Bytes whole = Metafile(El(4, 1, I16({0, 0, 100, 50, 200, 0, 1, 1, 2, 2, 3, 3, 4, 4})));
    // Cut inside the POLYLINE's parameters, inside a partition, and before a
    // later partition word: 8.
    Bytes cut(whole.begin(), whole.begin() + 40);
    EXPECT_EQ(Convert(cut).rc, 8);
    Bytes lf = Cat({El(0, 1, Str("t")), El(0, 3, Str("p")), El(0, 4), El(4, 1, Bytes(60, 1), true, 20)});
    EXPECT_EQ(Convert(Bytes(lf.begin(), lf.end() - 5)).rc, 8);
    EXPECT_EQ(Convert(Bytes(lf.begin(), lf.end() - 21)).rc, 8);
    // A file that ends between elements is ended normally.
    EXPECT_EQ(Convert(Bytes(whole.begin(), whole.end() - 4)).rc, 0);
}

MEMFILEDESC Desc(const Bytes *data, uint16_t fFree)
{
    MEMFILEDESC d;
    std::memset(&d, 0, sizeof d);
    d.kind = 'm';
    d.fFree = fFree;
    if (data != nullptr) {
        d.data = std::malloc(data->size());
        std::memcpy(d.data, data->data(), data->size());
        d.size = static_cast<uint32_t>(data->size());
    }
    return d;
}

LPSTR Arg(MEMFILEDESC &d) { return reinterpret_cast<LPSTR>(&d); }

TEST_F(CgmFrame, MemoryFiles)
{
    Bytes cgm = ReadFile(qvxtest::CorpusPath("cgm/plotutils_graph.cgm"));
    ASSERT_FALSE(cgm.empty());
    CgmRun file = Convert(cgm);
    ASSERT_EQ(file.rc, 0);
    FILTEROPTION opt = qvxtest::MakeOption();

    // Memory in, memory out: the same bytes; the output descriptor gets
    // the block and its size.
    MEMFILEDESC in = Desc(&cgm, 1), out = Desc(nullptr, 0);
    EXPECT_EQ(QVXLOADCGM(Arg(in), Arg(out), &opt), 0);
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(Bytes(static_cast<BYTE *>(out.data), static_cast<BYTE *>(out.data) + out.size), file.out);
    std::free(out.data);

    // File in, memory out; memory in, file out.
    TempDir dir;
    std::string path = dir.Path("in.cgm"), wmf = dir.Path("out.wmf");
    WriteFile(path, cgm);
    out = Desc(nullptr, 0);
    EXPECT_EQ(QVXLOADCGM(path.data(), Arg(out), &opt), 0);
    EXPECT_EQ(Bytes(static_cast<BYTE *>(out.data), static_cast<BYTE *>(out.data) + out.size), file.out);
    std::free(out.data);
    in = Desc(&cgm, 1);
    EXPECT_EQ(QVXLOADCGM(Arg(in), wmf.data(), &opt), 0);
    EXPECT_EQ(ReadFile(wmf), file.out);

    // With the free flag the descriptor gets nothing back.
    in = Desc(&cgm, 1);
    out = Desc(nullptr, 1);
    EXPECT_EQ(QVXLOADCGM(Arg(in), Arg(out), &opt), 0);
    EXPECT_EQ(out.data, nullptr);

    // A memory cap on the output (a memory file grows to 1 MB in standard
    // mode): 13, and no block handed back or left behind.
    Bytes pts;
    for (int i = 0; i < 300000; i++) {
        Bytes p = I16({i % 1000, i / 1000});
        pts.insert(pts.end(), p.begin(), p.end());
    }
    Bytes big = Metafile(El(4, 1, pts, true));
    size_t base = QvxHookMemoryInUse();
    QvxHookSetWinFlags(WF_STANDARD);
    in = Desc(&big, 1);
    out = Desc(nullptr, 0);
    EXPECT_EQ(QVXLOADCGM(Arg(in), Arg(out), &opt), 13);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.fFree, 0);
    EXPECT_EQ(QvxHookMemoryInUse(), base);
}

TEST_F(CgmFrame, FailuresAreNeverSuccess)
{
    Bytes cgm = Metafile(Cat({kLine, El(4, 12, I16({50, 50, 20}))}));
    CgmRun whole = Convert(cgm);
    ASSERT_EQ(whole.rc, 0);
    // The output is written when it is closed: a write that fails anywhere
    // is a failed close.
    for (long cut : {0L, 21L, 100L, static_cast<long>(whole.out.size()) - 2}) {
        QvxHookFailWritesAfter(cut);
        EXPECT_EQ(Convert(cgm).rc, 13) << cut;
        QvxHookFailWritesAfter(-1);
    }
    // Seeks: the opens, the header test, the input's size, then the end
    // routines'; each failing one gives its code, the end routines' 11.
    std::set<short> codes;
    bool done = false;
    for (long seeks = 0; seeks < 16; seeks++) {
        QvxHookFailSeeksAfter(seeks);
        short rc = Convert(cgm).rc;
        QvxHookFailSeeksAfter(-1);
        // 13: the close could not write the pages back.
        EXPECT_TRUE(rc == 0 || rc == 7 || rc == 10 || rc == 11 || rc == 13 || rc == 14 || rc == 350) << seeks << " " << rc;
        if (done) {
            EXPECT_EQ(rc, 0) << seeks;
        }
        done = done || rc == 0;
        codes.insert(rc);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(codes.count(11), 1u);
}

TEST_F(CgmFrame, ProgressAndStop)
{
    Bytes cgm = ReadFile(qvxtest::CorpusPath("cgm/plotutils_tek_usmap.cgm"));
    TempDir dir;
    std::string in = dir.Path("in.cgm");
    WriteFile(in, cgm);
    FILTEROPTION opt = qvxtest::MakeOption(0, 100);
    qvxtest::ProgressRun run = qvxtest::ConvertWithProgress(QVXLOADCGM, in, opt);
    EXPECT_EQ(run.rc, 0);
    ASSERT_GT(run.values.size(), 10u);
    EXPECT_EQ(run.values.back(), 100);
    for (size_t i = 1; i < run.values.size(); i++) EXPECT_LE(run.values[i - 1], run.values[i]);
    FILTEROPTION stop = qvxtest::MakeOption(0, 100);
    EXPECT_EQ(qvxtest::ConvertWithProgress(QVXLOADCGM, in, stop, 3, 77).rc, 77);
}

}  // namespace
