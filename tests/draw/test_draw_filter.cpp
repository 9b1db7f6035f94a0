// The DRAW filter on the documents of drawgen.py: every document's result
// code and a valid metafile for each that converts; records worked out by
// hand (framing, kinds, the tree, transforms, text, pens and brushes);
// the mends for records without their object and counts past their blocks;
// progress, stop, files, memory and write failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "draw.h"
#include "filterexpect.h"
#include "hookedtest.h"
#include "testutil.h"
#include "wmfcheck.h"

using namespace qvxtest;

namespace {

// The generator's documents, written once for the whole program.
class Documents {
public:
    static const Documents &Get()
    {
        static Documents docs;
        return docs;
    }
    std::string Path(const std::string &name) const { return dir_.Path(name + ".drw"); }
    const std::map<std::string, int> &Expected() const { return expected_; }

private:
    Documents()
    {
        std::string gen = std::string(QVX_SOURCE_DIR) + "/tests/draw/drawgen.py";
        std::string cmd = "/usr/bin/python3 " + gen + " " + dir_.Dir();
        ok_ = std::system(cmd.c_str()) == 0;
        std::string list = "/usr/bin/python3 -c \"import sys; sys.path.insert(0, '" + std::string(QVX_SOURCE_DIR) +
                           "/tests/draw'); import drawgen; [print(n, c) for n, c in sorted(drawgen.EXPECTED.items())]\"";
        FILE *p = popen(list.c_str(), "r");
        char name[128];
        int code;
        while (p != nullptr && std::fscanf(p, "%127s %d", name, &code) == 2) expected_[name] = code;
        if (p != nullptr) pclose(p);
    }
    TempDir dir_;
    bool ok_ = false;
    std::map<std::string, int> expected_;
};

struct Picture {
    short rc = -1;
    WmfCheck check;
    std::string path;
};

class Draw : public HookedTest {
protected:
    TempDir dir;

    Picture Convert(const std::string &name, FILTEROPTION *opt = nullptr, bool useOption = true)
    {
        Picture p;
        p.path = dir.Path(name + ".wmf");
        FILTEROPTION local = MakeOption();
        p.rc = Load(QVXIMPORTFILTER, Documents::Get().Path(name), p.path,
                    useOption ? (opt != nullptr ? opt : &local) : nullptr);
        if (p.rc == 0) p.check = CheckWmf(ReadFile(p.path));
        return p;
    }
};

std::vector<int16_t> Params(const WmfRecord *r)
{
    std::vector<int16_t> v;
    for (size_t i = 0; i < r->WordCount(); i++) v.push_back(r->Short(i));
    return v;
}

std::string TextOf(const WmfRecord *r)
{
    size_t n = r->Word(0);
    if (r->params.size() < 2 + n) return "<short>";
    return std::string(r->params.begin() + 2, r->params.begin() + 2 + static_cast<long>(n));
}

// The records drawn after the frame's 17 opening records.
const WmfRecord *Last(const WmfCheck &c, uint16_t function)
{
    auto all = c.Find(function);
    return all.empty() ? nullptr : all.back();
}

// ---------------------------------------------------------------- documents

TEST_F(Draw, EveryDocumentGivesItsCodeAndValidMetafiles)
{
    const auto &expected = Documents::Get().Expected();
    ASSERT_GE(expected.size(), 30u) << "drawgen.py did not run";
    for (const auto &[name, code] : expected) {
        Picture p = Convert(name);
        EXPECT_EQ(p.rc, code) << name;
        EXPECT_EQ(QVXISMYFILE(Documents::Get().Path(name).data()), 1) << name;
        if (p.rc == 0) {
            EXPECT_TRUE(WmfIsValid(p.path)) << name;
        }
    }
}

TEST_F(Draw, HeaderTestTakesTheFiveBytes)
{
    BYTE good[32] = {0x01, 0xFF, 0x01, 0x04, 0x03};
    BYTE bad[32] = {0x01, 0xFF, 0x01, 0x04, 0x04};
    EXPECT_EQ(IsDRAWFile(nullptr, good), 1);
    EXPECT_EQ(IsDRAWFile(nullptr, bad), 0);
    TempDir d;
    std::string small = d.Path("small.drw"), empty = d.Path("empty.drw"), out = d.Path("o.wmf");
    WriteFile(small, Bytes{0x01, 0xFF, 0x01, 0x04, 0x03, 0, 0, 0, 0, 0});
    WriteFile(empty, Bytes{});
    EXPECT_EQ(Load(QVXIMPORTFILTER, small, out), 350);
    EXPECT_EQ(Load(QVXIMPORTFILTER, empty, out), 16);
    Bytes notdraw(40, 0);
    WriteFile(small, notdraw);
    EXPECT_EQ(Load(QVXIMPORTFILTER, small, out), 350);
    EXPECT_EQ(QVXISMYFILE(small.data()), 0);
}

TEST_F(Draw, NamesAndMemoryFiles)
{
    ExpectNameCodes(QVXIMPORTFILTER, Documents::Get().Path("ellipse"));
    char memFile[14] = {0, 'm'};
    EXPECT_EQ(QVXISMYFILE(memFile), 0);
}

// ---------------------------------------------------------------- records worked by hand

TEST_F(Draw, TopLevelEllipseWritesItsFrameAndExtents)
{
    Picture p = Convert("edge_ellipse");
    ASSERT_EQ(p.rc, 0);
    ASSERT_TRUE(p.check.ok) << p.check.error;
    const WmfRecord *e = Last(p.check, kWmfEllipse);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Params(e), (std::vector<int16_t>{70, 110, 20, 10}));
    EXPECT_EQ(p.check.left, 10);
    EXPECT_EQ(p.check.top, 20);
    EXPECT_EQ(p.check.right, 110);
    EXPECT_EQ(p.check.bottom, 70);
    EXPECT_EQ(p.check.inch, 1440);
    EXPECT_EQ(Params(Last(p.check, kWmfSetWindowOrg)), (std::vector<int16_t>{20, 10}));
    EXPECT_EQ(Params(Last(p.check, kWmfSetWindowExt)), (std::vector<int16_t>{50, 100}));
    // Solid black brush, pen style 0 of width 0 (width y 1).
    EXPECT_EQ(Params(Last(p.check, kWmfCreatePenIndirect)), (std::vector<int16_t>{0, 0, 1, 0, 0}));
}

TEST_F(Draw, CompositeScalesAndOffsetsItsMembers)
{
    // Frame 200 x 100 over members 0..100 x 0..100: x doubled, y kept, and
    // the Composite's origin (5, 7) added.
    Picture p = Convert("edge_composite");
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(Params(Last(p.check, kWmfRectangle)), (std::vector<int16_t>{107, 205, 7, 5}));
    // The line after the Composite is at top level: from (50, 0) + (0, 10)
    // to (0, 0) + (0, 10), its span mapped onto the frame (factor 2).
    EXPECT_EQ(Params(Last(p.check, kWmfMoveTo)), (std::vector<int16_t>{10, 100}));
    EXPECT_EQ(Params(Last(p.check, kWmfLineTo)), (std::vector<int16_t>{10, 0}));
}

TEST_F(Draw, LabelInsideHalvingCompositeGetsHalfItsHeight)
{
    Picture p = Convert("edge_label_half");
    ASSERT_EQ(p.rc, 0);
    auto fonts = p.check.Find(kWmfCreateFontIndirect);
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts.back()->Short(0), 20);
    const WmfRecord *t = Last(p.check, kWmfTextOut);
    ASSERT_NE(t, nullptr);
    // Origin (10, 20) mapped: x scale 1, y scale 0.5, Composite origin 0.
    EXPECT_EQ(TextOf(t), "ab");
    EXPECT_EQ(t->Short(2), 10);
    EXPECT_EQ(t->Short(3), 10);
}

TEST_F(Draw, FiveCharacterLabelWritesNineWordsWithPad)
{
    Picture p = Convert("edge_label5");
    ASSERT_EQ(p.rc, 0);
    const WmfRecord *t = Last(p.check, kWmfTextOut);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, 9u);
    EXPECT_EQ(TextOf(t), "Hello");
    EXPECT_EQ(t->params[7], 0xFF);
    EXPECT_EQ(t->Short(4), 40);
    EXPECT_EQ(t->Short(5), 30);
    // No face named: "system" with TrueType off (the default WIN.INI).
    const WmfRecord *f = Last(p.check, kWmfCreateFontIndirect);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f->params.data() + 18)), "system");
    EXPECT_EQ(f->Short(0), 12);
    EXPECT_EQ(f->params[13], 255);  // charset
    EXPECT_EQ(f->params[17], 48);   // pitch and family
}

TEST_F(Draw, LabelWithoutFaceIsArialWithTrueType)
{
    std::string ini = dir.Path("win.ini");
    WriteFile(ini, Bytes{'[', 'T', 'r', 'u', 'e', 'T', 'y', 'p', 'e', ']', '\n', 'T', 'T', 'E', 'n', 'a', 'b', 'l',
                         'e', '=', '1', '\n'});
    setenv("QVX_WININI", ini.c_str(), 1);
    Picture p = Convert("edge_label5");
    unsetenv("QVX_WININI");
    ASSERT_EQ(p.rc, 0);
    const WmfRecord *f = Last(p.check, kWmfCreateFontIndirect);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f->params.data() + 18)), "Arial");
    EXPECT_EQ(f->params[13], 0);
    EXPECT_EQ(f->params[14], 4);
    EXPECT_EQ(f->params[17], 48 | 4);
}

TEST_F(Draw, LabelFacesStylesAndEscapement)
{
    Picture p = Convert("labels");
    ASSERT_EQ(p.rc, 0);
    auto fonts = p.check.Find(kWmfCreateFontIndirect);
    auto texts = p.check.Find(kWmfTextOut);
    // Begin's two default fonts, then one per label drawn.
    ASSERT_EQ(fonts.size(), 2u + 5u);
    ASSERT_EQ(texts.size(), 5u);
    const WmfRecord *roman = fonts[2];
    EXPECT_EQ(roman->Short(0), 200);
    EXPECT_EQ(roman->Short(1), 80);
    EXPECT_EQ(roman->Short(2), 900);
    EXPECT_EQ(roman->Short(3), 900);
    EXPECT_EQ(roman->Short(4), 700);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(roman->params.data() + 18)), "Roman");
    EXPECT_EQ(roman->params[17], 16);
    EXPECT_EQ(TextOf(texts[0]), "Hello");
    // Index 9 names no face; style bits 0x0E: italic, strike-out, underline.
    const WmfRecord *plain = fonts[3];
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(plain->params.data() + 18)), "system");
    EXPECT_EQ(plain->Short(4), 400);
    EXPECT_EQ(plain->params[10], 1);
    EXPECT_EQ(plain->params[11], 1);
    EXPECT_EQ(plain->params[12], 1);
    // A 32-character face keeps 31 characters; the Symbol's length 10 is cut
    // to the Text record's 5.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(fonts[4]->params.data() + 18)), std::string(31, 'X'));
    EXPECT_EQ(TextOf(texts[2]), "short");
    // An empty text still gets its record.
    EXPECT_EQ(texts[3]->Word(0), 0);
    EXPECT_EQ(texts[3]->size, 6u);
    // Inside the Composite of y scale 0.5 (frame 100 high over members 200).
    EXPECT_EQ(fonts[6]->Short(0), 150);
}

TEST_F(Draw, RectangleWhiteRuleAndCorners)
{
    Picture p = Convert("edge_rect_white");
    ASSERT_EQ(p.rc, 0);
    auto brushes = p.check.Find(kWmfCreateBrushIndirect);
    ASSERT_EQ(brushes.size(), 2u + 2u);
    EXPECT_EQ(brushes[2]->Word(0), 0);
    EXPECT_EQ(brushes[2]->Dword(1), 0xBFBFBFu);
    EXPECT_EQ(brushes[3]->Dword(1), 0xFFFFFFu);
    // The pen is unchanged from the default (style 0, black): not written.
    EXPECT_EQ(p.check.Count(kWmfCreatePenIndirect), 2u);

    Picture c = Convert("edge_corners");
    ASSERT_EQ(c.rc, 0);
    auto rr = c.check.Find(kWmfRoundRect);
    ASSERT_EQ(rr.size(), 2u);
    EXPECT_EQ(Params(rr[0]), (std::vector<int16_t>{10, 10, 100, 100, 0, 0}));
    EXPECT_EQ(Params(rr[1]), (std::vector<int16_t>{50, 50, 100, 100, 0, 0}));
}

TEST_F(Draw, FillFlagsAndPenStyles)
{
    Picture p = Convert("fills_pens");
    ASSERT_EQ(p.rc, 0);
    auto brushes = p.check.Find(kWmfCreateBrushIndirect);
    auto pens = p.check.Find(kWmfCreatePenIndirect);
    // The first ellipse: flags 0 hollow; the fourth 0x41 solid; the fifth
    // 0xC0 hatch 0; the seventh 0xC5 hatch 5.
    ASSERT_GT(brushes.size(), 30u);
    EXPECT_EQ(brushes[2]->Word(0), 1);
    std::vector<const WmfRecord *> ellipseBrushes;
    for (size_t i = 2; i < brushes.size(); i += 4) ellipseBrushes.push_back(brushes[i]);
    EXPECT_EQ(ellipseBrushes[3]->Word(0), 0);
    EXPECT_EQ(ellipseBrushes[4]->Word(0), 2);
    EXPECT_EQ(ellipseBrushes[4]->Word(3), 0);
    EXPECT_EQ(ellipseBrushes[6]->Word(3), 5);
    // Pen style bytes: 0..6 as they are (width 0); 7 + 8 i above 6: inside
    // frame with the inset width (15: bit 0x08, 3; 23: 0x10, 6; 31: 0x18, 10;
    // 39: 0x20, 12).
    EXPECT_EQ(Params(pens[2]), (std::vector<int16_t>{0, 0, 1, 0, 0}));
    // Ellipse i has pen style byte i: the dashes 1 to 5 as they are.
    for (int i = 1; i < 5; i++) EXPECT_EQ(pens[2 + 4 * i]->Word(0), i) << i;
    int16_t widths[] = {0, 3, 6, 10, 12};
    for (int i = 0; i < 5; i++) {
        const WmfRecord *pen = pens[2 + 4 * i + 1];  // each rectangle's pen follows its ellipse's
        EXPECT_EQ(pen->Word(0), 6) << i;
        EXPECT_EQ(pen->Short(1), widths[i]) << i;
    }
}

TEST_F(Draw, LinesPolygonsAndTheRecordLeftOver)
{
    Picture v = Convert("edge_vertical_line");
    ASSERT_EQ(v.rc, 0);
    // x1 = x2 = 5: factor 1, plus frame left 0; y factor 200 / 100 = 2.
    EXPECT_EQ(Params(Last(v.check, kWmfMoveTo)), (std::vector<int16_t>{200, 5}));
    EXPECT_EQ(Params(Last(v.check, kWmfLineTo)), (std::vector<int16_t>{0, 5}));

    Picture p = Convert("edge_polygon10");
    ASSERT_EQ(p.rc, 0);
    const WmfRecord *pl = Last(p.check, kWmfPolyline);
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(Params(pl), (std::vector<int16_t>{2, 1, 2, 3, 4}));

    Picture q = Convert("polys");
    ASSERT_EQ(q.rc, 0);
    auto polygons = q.check.Find(kWmfPolygon);
    ASSERT_EQ(polygons.size(), 1u);
    // Delta x 100 over a frame 100 wide: x halved.
    EXPECT_EQ(Params(polygons[0]), (std::vector<int16_t>{3, 0, 0, 100, 0, 100, 100}));
    auto lines = q.check.Find(kWmfPolyline);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Params(lines[0]), (std::vector<int16_t>{4, 300, 0, 350, 100, 400, 0, 400, 100}));
}

TEST_F(Draw, TreeLinking)
{
    // Two nested Composites of one member each, a Line, then an Ellipse at
    // top level after the outer Composite: the Ellipse is not scaled.
    Picture p = Convert("edge_nested_link");
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(Params(Last(p.check, kWmfEllipse)), (std::vector<int16_t>{10, 10, 0, 0}));

    // 2 members, then three lines: the third at top level; a Composite of
    // no members takes the next object.
    Picture c = Convert("composites");
    ASSERT_EQ(c.rc, 0);
    auto moves = c.check.Find(kWmfMoveTo);
    ASSERT_EQ(moves.size(), 4u);
    // Composite frame 0..200 over members 0..100: the members' x doubled.
    EXPECT_EQ(moves[0]->Short(1), 200);
    EXPECT_EQ(moves[1]->Short(1), 200);
    EXPECT_EQ(moves[2]->Short(1), 100);
    EXPECT_EQ(moves[2]->Short(0), 0);  // a line is placed by its origin
}

TEST_F(Draw, ArcsAddTheOriginAndScaleByTheirDeltas)
{
    Picture p = Convert("fills_pens");
    ASSERT_EQ(p.rc, 0);
    auto arcs = p.check.Find(kWmfArc);
    ASSERT_FALSE(arcs.empty());
    // The first arc: origin (0, 1200), delta 0: end (0, 150), start (300,
    // 150), box 0, 0, 300, 300, all moved by the origin.
    EXPECT_EQ(Params(arcs[0]), (std::vector<int16_t>{1350, 0, 1350, 300, 1500, 300, 1200, 0}));
    auto pies = p.check.Find(kWmfPie);
    ASSERT_FALSE(pies.empty());
    // The second shape (i = 1) is a Pie with delta x 10: fx = 300 / 310.
    int16_t sx = static_cast<int16_t>(300.0f * (300.0f / 310.0f));
    EXPECT_EQ(Params(pies[0])[3], 400 + sx);
    // The third (i = 2) is a Chord with delta x 20: fx = 300 / 320, so the
    // start x and the box's right are 281 from x = 800.
    auto chords = p.check.Find(kWmfChord);
    ASSERT_FALSE(chords.empty());
    EXPECT_EQ(Params(chords[0]), (std::vector<int16_t>{1350, 800, 1350, 1081, 1500, 1081, 1200, 800}));
}

// ---------------------------------------------------------------- mends

TEST_F(Draw, RecordsWithoutTheirObjectAreDropped)
{
    Picture p = Convert("orphans");
    ASSERT_EQ(p.rc, 0);
    EXPECT_TRUE(p.check.ok) << p.check.error;
    // The Rectangle keeps its frame; the Label takes its second Text; the
    // first polygon, never given points, draws nothing; the Rich Text's
    // paragraph before its header is dropped.
    EXPECT_EQ(Params(Last(p.check, kWmfRectangle)), (std::vector<int16_t>{100, 100, 0, 0}));
    auto texts = p.check.Find(kWmfTextOut);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(TextOf(texts[0]), "two!");
    auto polygons = p.check.Find(kWmfPolygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0]->Word(0), 3);
}

TEST_F(Draw, ParagraphsStayWithinCountsAndBlocks)
{
    Picture p = Convert("fault_paragraphs");
    ASSERT_EQ(p.rc, 0);
    auto texts = p.check.Find(kWmfTextOut);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(TextOf(texts[0]), "one");
    EXPECT_EQ(TextOf(texts[1]), "two");  // a count of 100 cut to the block
    EXPECT_EQ(TextOf(texts[2]), "four");  // "five"'s point lies past its header
    EXPECT_EQ(texts[1]->Short(3), 50);

    Picture n = Convert("paragraph_count_65535");
    ASSERT_EQ(n.rc, 0);
    EXPECT_EQ(n.check.Count(kWmfTextOut), 0u);
    Picture t = Convert("paragraphs_1000");
    ASSERT_EQ(t.rc, 0);
    EXPECT_EQ(t.check.Count(kWmfTextOut), 0u);
}

TEST_F(Draw, DeltaCancellingTheFrameKeepsTheScale)
{
    Picture p = Convert("fault_scale");
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(Params(Last(p.check, kWmfPolygon)), (std::vector<int16_t>{3, 10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(Params(Last(p.check, kWmfArc)), (std::vector<int16_t>{40, 30, 20, 10, 100, 100, 0, 0}));
}

TEST_F(Draw, KindsWithoutReaderAndDeepNesting)
{
    EXPECT_EQ(Convert("kinds_29_52").rc, 0);
    EXPECT_EQ(Convert("kind_53").rc, 35);
    EXPECT_EQ(Convert("kind_255").rc, 35);
    EXPECT_EQ(Convert("nested_9").rc, 0);
    EXPECT_EQ(Convert("nested_10").rc, 35);
    EXPECT_EQ(Convert("payloads_short").rc, 8);
}

TEST_F(Draw, CloseFailureIsAWriteFailure)
{
    FILTEROPTION opt = MakeOption();
    std::string in = Documents::Get().Path("ellipse");
    // The recorder's end seeks, which writes out the stream's buffer first:
    // on a full device that seek is what fails.
    short rc = Load(QVXIMPORTFILTER, in, "/dev/full", &opt);
    EXPECT_TRUE(rc == 13 || rc == 11) << rc;
}

TEST_F(Draw, WriteFailuresGiveThirteen)
{
    for (long allowed : {0L, 30L, 200L, 400L, 600L}) {
        QvxHookFailWritesAfter(allowed);
        Picture p = Convert("labels");
        QvxHookFailWritesAfter(-1);
        EXPECT_EQ(p.rc, 13) << allowed;
    }
}

TEST_F(Draw, NoMemoryGivesSixtyFourAndLeaksNothing)
{
    bool seen = false;
    for (size_t cap : {0ul, 100ul, 300ul, 600ul, 2000ul}) {
        QvxHookSetMemoryLimit(QvxHookMemoryInUse() + cap);
        Picture p = Convert("richtext");
        QvxHookSetMemoryLimit(SIZE_MAX);
        EXPECT_TRUE(p.rc == 64 || p.rc == 0) << cap << " " << p.rc;
        seen = seen || p.rc == 64;
    }
    EXPECT_TRUE(seen);
}

TEST_F(Draw, DamagedCopiesGiveTableCodesAndFreeEveryBlock)
{
    // Cuts through the header and every record kind, and flipped bits; the
    // fixture checks that no platform block is left when the test ends.
    const std::vector<short> codes = {0, 8, 13, 16, 35, 64, 350};
    uint32_t seed = 20261227;
    for (const char *name : {"labels", "richtext", "composites", "orphans", "polys", "fills_pens"}) {
        Bytes data = ReadFile(Documents::Get().Path(name));
        std::string in = dir.Path("damaged.drw"), out = dir.Path("damaged.wmf");
        std::vector<Bytes> copies;
        for (size_t n = 0; n < data.size(); n += n < 48 ? 1 : 13) {
            copies.emplace_back(data.begin(), data.begin() + static_cast<long>(n));
        }
        for (int k = 0; k < 40; k++) {
            Bytes b = data;
            for (int f = 0; f < 1 + k % 3; f++) {
                seed = seed * 1103515245u + 12345u;
                b[(seed >> 8) % b.size()] ^= static_cast<uint8_t>(1u << ((seed >> 4) % 8));
            }
            copies.push_back(b);
        }
        for (size_t i = 0; i < copies.size(); i++) {
            WriteFile(in, copies[i]);
            FILTEROPTION opt = MakeOption();
            short rc = Load(QVXIMPORTFILTER, in, out, &opt);
            EXPECT_NE(std::find(codes.begin(), codes.end(), rc), codes.end()) << name << " copy " << i << ": " << rc;
        }
    }
}

// ---------------------------------------------------------------- progress

TEST_F(Draw, ProgressRunsThroughBothHalvesAndEndsWithEnd)
{
    FILTEROPTION opt = MakeOption(20, 100);
    ProgressLog log;
    UseProgressLog(opt, &log);
    Picture p = Convert("composites", &opt);
    ASSERT_EQ(p.rc, 0);
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values.back(), 100);
    bool mid = false;
    for (size_t i = 0; i < log.values.size(); i++) {
        EXPECT_GE(log.values[i], 20);
        EXPECT_LE(log.values[i], 100);
        if (i > 0) {
            EXPECT_GE(log.values[i], log.values[i - 1]);
        }
        mid = mid || log.values[i] == 60;
    }
    EXPECT_TRUE(mid);
    short start = opt.start;
    uint32_t option = opt.dwOption;
    EXPECT_EQ(start, 60);
    EXPECT_EQ(option, 1u);
}

TEST_F(Draw, DispAnswerStopsTheConversion)
{
    for (int at : {1, 3, 12}) {
        FILTEROPTION opt = MakeOption(0, 100);
        ProgressLog log;
        log.stopAt = at;
        log.stopValue = 7;
        UseProgressLog(opt, &log);
        EXPECT_EQ(Convert("composites", &opt).rc, 7) << at;
    }
}

TEST_F(Draw, TwoConversionsGiveTheSameBytes)
{
    Picture a = Convert("fills_pens");
    Bytes first = ReadFile(a.path);
    Picture b = Convert("fills_pens");
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(first, ReadFile(b.path));
}

TEST_F(Draw, WithoutOptionRecordNoPlaceableHeader)
{
    Picture p = Convert("ellipse", nullptr, false);
    ASSERT_EQ(p.rc, 0);
    Bytes out = ReadFile(p.path);
    ASSERT_GE(out.size(), 18u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 9);
}

}  // namespace
