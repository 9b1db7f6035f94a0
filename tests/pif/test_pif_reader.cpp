// The PIF reader: framing of the order stream, segments, areas and
// figures, labels, the end of the file, progress.
#include "../met/met_helpers.h"
#include "wmfcheck.h"

extern "C" short QVXLOADPIF(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
extern "C" short QVXIMPORTFILTER(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

using namespace mettest;
using namespace qvxtest;

namespace {

// A Begin Segment order for s bytes of segment data.
Bytes Segment(const Bytes &data)
{
    return Cat({{0x70, 12, 'S', 'E', 'G', '1', 0, 0}, BE2(static_cast<int>(data.size())), {0, 0, 0, 0}, data});
}

Bytes Line(int x1, int y1, int x2, int y2) { return Order(0xC1, Coords(true, {x1, y1, x2, y2})); }

SHORT Convert(const Bytes &file, Bytes *wmf = nullptr)
{
    TempDir dir;
    std::string in = dir.Path("in.pif"), out = dir.Path("out.wmf");
    WriteFile(in, file);
    SHORT rc = Load(QVXIMPORTFILTER, in, out, nullptr);
    if (wmf != nullptr) *wmf = FileExists(out) ? ReadFile(out) : Bytes{};
    return rc;
}

TEST(PifReader, Results)
{
    struct Case {
        Bytes file;
        SHORT rc;
    } cases[] = {
        {{}, 350},                                        // empty: nothing drawn
        {{0xC1}, 350},                                    // one code only
        {Cat({Line(0, 0, 10, 10), {0xFF}}), 0},
        {Cat({Line(0, 0, 10, 10), {0x71}}), 0},           // the last byte is not interpreted
        {Cat({Line(0, 0, 10, 10), {0x20}, {0x99}}), 0},   // an end byte ends the stream
        {Cat({{0xC1, 0}, {0xFF}}), 350},                  // zero length on a drawing order
        {Cat({Line(0, 0, 10, 10), {0x60, 0}, {0xFF}}), 0},  // zero length on End Area
        {Cat({{0xFE, 2, 0, 0}, {0xFF}}), 350},            // extended orders are unknown
        {Cat({{0x36, 0, 0}, {0xFF}}), 350},
        {{0xC1, 40, 0, 0}, 350},                          // length past the end
        {Cat({{0x70, 4, 0, 0, 0, 0}, {0xFF}}), 350},      // Begin Segment under 8 bytes
        // One segment reaching the end of the file is interpreted (fault 14).
        {Segment(Line(0, 0, 10, 10)), 0},
        // A segment cut short by the end is not: nothing was drawn.
        {Cat({{0x70, 12, 'S', 'E', 'G', '1', 0, 0}, BE2(40), {0, 0, 0, 0}, Line(0, 0, 10, 10)}), 350},
        // Inside a segment an order past its end is 350.
        {Cat({Segment(Cat({Line(0, 0, 10, 10), {0xC1, 9}})), {0xFF}}), 350},
        {Cat({Segment(Cat({Line(0, 0, 10, 10), {0x0A}})), {0xFF}}), 350},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Convert(c.file), c.rc) << ::testing::PrintToString(c.file);
    }
}

// A NOP inside a segment is not segment data: the segment takes one more
// byte from the file.
TEST(PifReader, SegmentNopTakesAByteFromTheFile)
{
    Bytes line = Line(0, 0, 10, 10);
    Bytes seg = Cat({{0x70, 12, 'S', 'E', 'G', '1', 0, 0}, BE2(static_cast<int>(line.size())), {0, 0, 0, 0}});
    Bytes file = Cat({seg, {0x00}, line, {0xFF}});
    Bytes wmf;
    ASSERT_EQ(Convert(file, &wmf), 0);
    EXPECT_FALSE(wmf.empty());
}

TEST_F(GocaRun, PifAreasSplitIntoFigures)
{
    // BeginArea, two absolute lines, EndArea: one figure per line.
    ASSERT_EQ(Run(GOCA_PIF, Cat({{0x0A, 2}, {0x68, 0}, Line(0, 0, 10, 10), Line(10, 10, 20, 0), Order(0x60, {})})), 0);
    PICOBJECT *area = metState.lpFirstObject;
    ASSERT_EQ(area->kind, PIC_CLOSED_PATH);
    EXPECT_EQ(area->style, 5);
    EXPECT_EQ(area->path.fillFlags, PIC_FILL_SOLID);
    EXPECT_EQ(area->path.fillColor, 0x0000FFu);
    auto figures = Objects(area->path.lpChild);
    ASSERT_EQ(figures.size(), 2u);
    for (PICOBJECT *f : figures) {
        EXPECT_EQ(f->kind, PIC_CLOSED_PATH);
        ASSERT_NE(f->path.lpChild, nullptr);
        EXPECT_EQ(f->path.lpChild->kind, PIC_POLYLINE);
        EXPECT_EQ(f->path.lpChild->lpNext, nullptr);
    }
    EXPECT_EQ(area->lpNext, nullptr);

    // Nested areas close through their own entries (no null figure).
    ASSERT_EQ(Run(GOCA_PIF, Cat({{0x68, 0}, Line(0, 0, 10, 10), {0x68, 0}, Line(1, 1, 5, 5), Line(5, 5, 9, 1),
                                 Order(0x60, {}), Line(10, 10, 20, 0), Order(0x60, {}), Line(0, 0, 1, 1)})),
              0);
    auto top = Objects();
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->kind, PIC_CLOSED_PATH);
    EXPECT_EQ(top[1]->kind, PIC_POLYLINE);
}

TEST_F(GocaRun, PifBoxesAndColours)
{
    ASSERT_EQ(Run(GOCA_PIF, Cat({{0x0A, 2}, Order(0xC0, Cat({{0x40, 0}, Coords(true, {0, 0, 10, 10, 10, 0})})),
                                 Order(0xC0, Cat({{0x02, 0}, Coords(true, {0, 0, 10, 10, 0, 0})}))})),
              0);
    auto v = Objects();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->kind, PIC_RECTANGLE);
    EXPECT_EQ(v[0]->style, 0);
    EXPECT_EQ(v[0]->box.fillColor, 0x0000FFu);
    EXPECT_EQ(v[1]->style, 5);
    EXPECT_EQ(v[1]->box.fillColor, 0u);
    // SetIndexedColor: flags 0 give black, flags 2 keep the line colour.
    ASSERT_EQ(Run(GOCA_PIF, Cat({{0x0A, 2}, Order(0xA6, {2, 0, 5, 0})})), 0);
    EXPECT_EQ(metState.dwLineColor, 0x0000FFu);
    ASSERT_EQ(Run(GOCA_PIF, Cat({{0x0A, 2}, Order(0xA6, {0, 0, 5, 0})})), 0);
    EXPECT_EQ(metState.dwLineColor, 0u);
}

TEST(PifImport, ProgressEndsAtEndAndDashedTextIsPlain)
{
    TempDir dir;
    std::string in = dir.Path("in.pif");
    Bytes body = Cat({{0x18, 2}, Order(0xC3, Cat({Coords(true, {0, 0}), {0xC8, 0x89}})), Line(0, 0, 100, 100)});
    WriteFile(in, Cat({Segment(body), {0xFF}}));
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun run = ConvertWithProgress(QVXIMPORTFILTER, in, opt);
    ASSERT_EQ(run.rc, 0);  // the final Disp(end) is no stop (fault 15)
    ASSERT_FALSE(run.values.empty());
    EXPECT_EQ(run.values.back(), 100);
    bool sawHalf = false;
    for (short v : run.values) {
        EXPECT_LE(v, 100);
        sawHalf = sawHalf || v == 50;
    }
    EXPECT_TRUE(sawHalf);  // loading reports up to the midpoint, the writer the rest
    std::string wmf = dir.Path("o.wmf");
    WriteFile(wmf, run.out);
    EXPECT_TRUE(WmfIsValid(wmf));
    WmfCheck check = CheckWmf(run.out);
    // The label's font is not italic: the dashed line style does not reach it.
    bool sawFont = false;
    for (const WmfRecord &r : check.records) {
        if (r.function == kWmfCreateFontIndirect && r.params.size() >= 11) {
            sawFont = true;
            EXPECT_EQ(r.params[10], 0) << "italic";
        }
    }
    EXPECT_TRUE(sawFont);
    // A stopping answer is returned; no output is left.
    FILTEROPTION stop = MakeOption(0, 100);
    ProgressRun s = ConvertWithProgress(QVXIMPORTFILTER, in, stop, 1, 5);
    EXPECT_EQ(s.rc, 5);
    EXPECT_TRUE(s.out.empty());
    // Memory-file descriptors: 10 as input, 4 as output.
    char desc[16] = {0, 'm'};
    std::string out = dir.Path("d.wmf");
    EXPECT_EQ(QVXIMPORTFILTER(desc, out.data(), nullptr), 10);
    EXPECT_EQ(QVXIMPORTFILTER(in.data(), desc, nullptr), 4);
}

}  // namespace
