// The HP-GL filter through its exports: the corpus plots through the
// metafile checker and the independent readers, the parse rules, labels,
// arcs and wedges from their records, the plotting state's mends, progress,
// names and hostile plots.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "filterexpect.h"
#include "hgl.h"
#include "hookedtest.h"
#include "testutil.h"
#include "wmfcheck.h"

using namespace qvxtest;

namespace {

const std::set<std::string> kHpgl2 = {"hp2xx_bz.hp", "hp2xx_ci.hp", "hp2xx_dv.hpg", "hp2xx_mycolors.hp",
                                      "hp2xx_spectrum.plt", "plotutils_graph.hpgl", "plotutils_tek_usmap.hpgl",
                                      "pstoedit_plothpgl.hpgl"};

struct Plot {
    short rc = -1;
    WmfCheck check;
    std::string path;
};

class Hgl : public HookedTest {
protected:
    TempDir dir;

    Plot Convert(const std::string &text, FILTEROPTION *opt = nullptr, const std::string &name = "p")
    {
        std::string in = dir.Path(name + ".hgl");
        WriteFile(in, Bytes(text.begin(), text.end()));
        return ConvertFile(in, opt, name);
    }

    Plot ConvertFile(const std::string &in, FILTEROPTION *opt = nullptr, const std::string &name = "p")
    {
        Plot p;
        p.path = dir.Path(name + ".wmf");
        FILTEROPTION local = MakeOption();
        p.rc = Load(QVXIMPORTFILTER, in, p.path, opt != nullptr ? opt : &local);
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

std::string TextOf(const WmfRecord *r) { return std::string(reinterpret_cast<const char *>(r->params.data()) + 2, r->Word(0)); }

// Every plot of the corpus: the eight HP-GL/2 plots stop with 350, the
// others make a metafile that the checker, wmf2gd and ImageMagick accept.
TEST_F(Hgl, CorpusPlotsConvertIntoValidMetafiles)
{
    std::string folder = CorpusPath("hgl");
    DIR *d = opendir(folder.c_str());
    ASSERT_NE(d, nullptr) << folder;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n[0] != '.' && n.find(".png") == std::string::npos) names.push_back(n);
    }
    closedir(d);
    EXPECT_EQ(names.size(), 29u);
    for (const std::string &n : names) {
        Plot p = ConvertFile(folder + "/" + n, nullptr, n);
        if (kHpgl2.count(n)) {
            EXPECT_EQ(p.rc, 350) << n;
            continue;
        }
        ASSERT_EQ(p.rc, 0) << n;
        EXPECT_TRUE(p.check.ok) << n << ": " << p.check.error;
        EXPECT_TRUE(WmfIsValid(p.path)) << n;
    }
}

TEST_F(Hgl, FileTestAndParseRules)
{
    struct Case {
        const char *text;
        short rc;
    } cases[] = {
        {"IN", 350},                            // the byte after the pair is the end
        {"IN;", 0},
        {"in;sp1;pa10,10;pd20,20;", 0},
        {"xyz 123\nIN;PA0,0;PD10,10;", 0},
        {"IN;PA0,0;PE;", 350},
        {"IN;XT;YT;PA0,0;", 0},
        {"nothing to see", 350},
        {"IN;SM abc", 8},
        {"IN;BLtext without end", 8},
        {"IN;BLSTOP EM\x03PA0,0;PD10,10;", 0},  // BL's text is skipped, not read as commands
    };
    for (const Case &c : cases) EXPECT_EQ(Convert(c.text).rc, c.rc) << c.text;
    std::string blanks(200, ' ');
    EXPECT_EQ(Convert(blanks + "IN;").rc, 0);
    EXPECT_EQ(Convert("IN;LB" + std::string(150, 'x')).rc, 8);
}

// Labels from their records: text, anchor, escapement and orientation of
// 10 x the direction, height of 400 units per centimetre, alignment flags.
TEST_F(Hgl, LabelRecords)
{
    struct Case {
        const char *plot;
        const char *text;
        int16_t x, y, height, angle;
        uint16_t align;
    } cases[] = {
        {"IN;SI0.2,0.3;PA1000,1000;LBHELLO\x03", "HELLO", 1000, 1000, -120, 0, 0},
        {"IN;SI0.2,0.3;DI0,1;LO4;PA500,600;LBUP\x03", "UP", 500, 600, -120, 900, 14},
        {"IN;SI0.1,0.1;DI1,1;LO16;PA0,0;LBd\x03", "d", 0, 0, -40, 450, 6},
        {"IN;SR1,2;LO11;PA10,20;LBrel\x03", "rel", 10, 20, -143, 0, 8},
        {"IN;DT,;LO9;PA5,5;LBcomma,", "comma", 5, 5, 0, 0, 2},
    };
    for (const Case &c : cases) {
        Plot p = Convert(std::string(c.plot) + "PA0,0;PD20000,20000;");
        ASSERT_EQ(p.rc, 0) << c.plot;
        auto t = p.check.Find(kWmfTextOut);
        ASSERT_EQ(t.size(), 1u) << c.plot;
        EXPECT_EQ(TextOf(t[0]), c.text);
        size_t at = (t[0]->Word(0) + 1) / 2 + 1;
        EXPECT_EQ(t[0]->Short(at), c.y) << c.plot;
        EXPECT_EQ(t[0]->Short(at + 1), c.x) << c.plot;
        auto f = p.check.Find(kWmfCreateFontIndirect);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[2]->Short(0), c.height) << c.plot;
        EXPECT_EQ(f[2]->Short(2), c.angle) << c.plot;
        EXPECT_EQ(f[2]->Short(3), c.angle) << c.plot;
        EXPECT_EQ(p.check.Find(kWmfSetTextAlign)[0]->Word(0), c.align) << c.plot;
    }
}

// LO 1-9 and 11-19 write the SetTextAlign flags of the table; 0 and 10
// change nothing.
TEST_F(Hgl, LabelOriginsGiveTheirFlags)
{
    const uint16_t flags[9] = {8, 24, 0, 14, 30, 6, 10, 26, 2};
    for (int n = 0; n <= 20; n++) {
        std::string plot = "IN;LO5;LO" + std::to_string(n) + ";PA0,0;LBa\x03PA0,0;PD100,100;";
        Plot p = Convert(plot);
        ASSERT_EQ(p.rc, 0) << n;
        uint16_t want = (n >= 1 && n <= 9) ? flags[n - 1] : (n >= 11 && n <= 19) ? flags[n - 11] : 30;
        EXPECT_EQ(p.check.Find(kWmfSetTextAlign)[0]->Word(0), want) << n;
    }
}

// The first arc of hp2xx_arcs.hp, worked out by hand: SC 0,500,0,500 on the
// default P1/P2 scales by (20, 14.4) from (80, 320); PU100,0 PD PR200,0
// ends at (6080, 320); AA300,100,90 turns it about (6080, 1760) by a
// quarter: radius 1440, end (7520, 1759.9999) in single precision.
TEST_F(Hgl, CorpusArcWorkedOutByHand)
{
    Plot p = ConvertFile(CorpusPath("hgl/hp2xx_arcs.hp"));
    ASSERT_EQ(p.rc, 0);
    auto arcs = p.check.Find(kWmfArc);
    ASSERT_EQ(arcs.size(), 3u);
    EXPECT_EQ(Params(arcs[0]), (std::vector<int16_t>{1759, 7520, 320, 6080, 3200, 7520, 320, 4640}));
}

// AR about a relative centre: frame, start and end as worked out by hand;
// wedges sweep from their start angle counter-clockwise; EW is hollow.
TEST_F(Hgl, ArcAndWedgeRecords)
{
    Plot p = Convert("IN;PA0,0;AR100,0,90;AR100,0,-90;");
    ASSERT_EQ(p.rc, 0);
    auto arcs = p.check.Find(kWmfArc);
    ASSERT_EQ(arcs.size(), 2u);
    // end y, end x, start y, start x, bottom, right, top, left
    EXPECT_EQ(Params(arcs[0]), (std::vector<int16_t>{-100, 99, 0, 0, 100, 200, -100, 0}));

    Plot w = Convert("IN;FT1;PA0,0;EW100,0,90;WG100,90,45;");
    ASSERT_EQ(w.rc, 0);
    auto pies = w.check.Find(kWmfPie);
    ASSERT_EQ(pies.size(), 2u);
    // EW from (100,0) to (0,100), counter-clockwise in the y-up picture.
    EXPECT_EQ(Params(pies[0]), (std::vector<int16_t>{100, 0, 0, 100, 100, 100, -100, -100}));
    // EW is hollow (style 1), WG filled (style 0).
    auto brushes = w.check.Find(kWmfCreateBrushIndirect);
    ASSERT_GE(brushes.size(), 4u);
    EXPECT_EQ(brushes[2]->Word(0), 1);
    EXPECT_EQ(brushes[3]->Word(0), 0);

    // With IP y2 below y1 the picture is y-down: start and end exchange.
    Plot f = Convert("IN;IP0,1000,1000,0;PA0,0;EW100,0,90;");
    ASSERT_EQ(f.rc, 0);
    EXPECT_EQ(Params(f.check.Find(kWmfPie)[0]), (std::vector<int16_t>{0, 100, 100, 0, 100, 100, -100, -100}));
}

// The plotting commands after an SP draw in its pen, PU/PD/PR included;
// lines in another pen do not merge.
TEST_F(Hgl, EveryPlottingCommandTakesTheSelectedPen)
{
    Plot p = Convert("IN;SP2;PU0,0;PD100,0;SP4;PD100,100;SP3;PR0,100;");
    ASSERT_EQ(p.rc, 0);
    auto lines = p.check.Find(kWmfPolyline);
    ASSERT_EQ(lines.size(), 3u);
    std::vector<uint32_t> colours;
    for (auto *r : p.check.Find(kWmfCreatePenIndirect)) colours.push_back(r->Dword(3) & 0xFFFFFF);
    EXPECT_EQ(colours, (std::vector<uint32_t>{0, 0, 0xFF0000, 0x0000FF, 0x00FF00}));
}

// Every conversion starts like the first: the pen is up, the sizes and the
// extents are the load state's, and the same plot gives the same bytes.
TEST_F(Hgl, ConversionsDoNotCarryState)
{
    Plot a = Convert("IN;SI1,1;LO5;SP2;IP0,0,500,500;PA0,0;PD100,100;PA300,300;", nullptr, "a");
    ASSERT_EQ(a.rc, 0);
    Plot b = Convert("PA100,100;PD200,200;", nullptr, "b");
    ASSERT_EQ(b.rc, 0);
    auto l = b.check.Find(kWmfPolyline);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(Params(l[0]), (std::vector<int16_t>{2, 100, 100, 200, 200}));
    Plot c = Convert("PA100,100;PD200,200;", nullptr, "c");
    EXPECT_EQ(ReadFile(b.path), ReadFile(c.path));

    Plot e = Convert("IN;", nullptr, "e");
    ASSERT_EQ(e.rc, 0);
    EXPECT_EQ(e.check.left, 80);
    EXPECT_EQ(e.check.top, 320);
    EXPECT_EQ(e.check.right, 10080);
    EXPECT_EQ(e.check.bottom, 7520);
    Plot i = Convert("IN;IP0,0,1000,2000;", nullptr, "i");
    EXPECT_EQ(i.check.right, 1000);
    EXPECT_EQ(i.check.bottom, 2000);
}

// Polygon mode: one PD per vertex still makes one sub-polygon; FP fills it
// and a following EP outlines the filled polygon with the pen.
TEST_F(Hgl, PolygonModeCollectsPenDownRuns)
{
    Plot p = Convert("IN;PA0,0;PM0;PD100,0;PD100,100;PD0,100;PD0,0;PM2;FP;SP2;EP;");
    ASSERT_EQ(p.rc, 0);
    auto polys = p.check.Find(kWmfPolygon);
    ASSERT_EQ(polys.size(), 1u);
    EXPECT_EQ(polys[0]->Word(0), 5);
    EXPECT_EQ(p.check.Count(kWmfPolyline), 0u);

    Plot q = Convert("IN;PA0,0;PM0;PD100,0,100,100;PU0,500;PD100,500;PM2;EP;PA0,0;PM1;");
    ASSERT_EQ(q.rc, 0);
    EXPECT_EQ(q.check.Count(kWmfPolyline), 2u);
}

// A polyline longer than a node holds continues in the next node from its
// last point.
TEST_F(Hgl, LongPolylinesSplitIntoNodes)
{
    std::string plot = "IN;PA0,0;PD";
    for (int i = 1; i <= 20001; i++) plot += std::to_string(i % 7000) + "," + std::to_string(i / 3) + (i < 20001 ? "," : ";");
    Plot p = Convert(plot);
    ASSERT_EQ(p.rc, 0);
    ASSERT_TRUE(p.check.ok) << p.check.error;
    auto l = p.check.Find(kWmfPolyline);
    ASSERT_EQ(l.size(), 2u);
    size_t n0 = l[0]->Word(0), n1 = l[1]->Word(0);
    EXPECT_EQ(n0 + n1, 20002u + 1u);
    EXPECT_EQ(l[1]->Short(1), l[0]->Short(1 + 2 * (n0 - 1)));
    EXPECT_EQ(l[1]->Short(2), l[0]->Short(2 + 2 * (n0 - 1)));
}

TEST_F(Hgl, ProgressCoversBothHalves)
{
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressLog log;
    UseProgressLog(opt, &log);
    Plot p = Convert("IN;PA0,0;PD100,100;PA200,200;PD300,300;CI50;", &opt);
    ASSERT_EQ(p.rc, 0);
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values.back(), 100);
    uint16_t start = opt.start, end = opt.end;  // the record is packed
    EXPECT_EQ(start, 50);
    EXPECT_EQ(end, 100);
    for (short v : log.values) EXPECT_LE(v, 100);

    FILTEROPTION stop = MakeOption(0, 100);
    ProgressLog stopLog;
    stopLog.stopAt = 1;
    stopLog.stopValue = 5;
    UseProgressLog(stop, &stopLog);
    EXPECT_EQ(Convert("IN;PA0,0;PD100,100;PD200,200;", &stop).rc, 5);
}

TEST_F(Hgl, NamesAndMemoryFiles)
{
    std::string in = dir.Path("ok.hgl");
    WriteFile(in, Bytes{'I', 'N', ';', 'P', 'D', ';'});
    ExpectNameCodes(QVXIMPORTFILTER, in);
}

TEST_F(Hgl, HostilePlotsEndWithACode)
{
    std::string digits(1000, '9');
    std::string many = "IN;PA";
    for (int i = 0; i < 100000; i++) many += (i ? "," : "") + std::to_string(i % 9000) + ",5";
    many += ";";
    const std::set<short> codes = {0, 8, 11, 13, 64, 350, 420};
    for (const std::string &plot : {
             "IN;PA" + digits + "," + digits + ";PD-" + digits + ",1;",
             "IN;PD;" + many,
             std::string("IN;PM1;PD10,10,20,20;FP;EP;"),
             std::string("IN;SC0,0,0,0;PA1,1;PD2,2;"),
             std::string("IN;SP99;LT-9;FT3,10,-45;RA100,100;"),
             "IN;LB" + std::string(150, 'a') + "\x03",
             std::string("IN;PA0,0;EW1e9,0,90;EW1000000000,10,350;WG1000000000,0,90;"),
         }) {
        Plot p = Convert(plot);
        EXPECT_TRUE(codes.count(p.rc)) << p.rc << " " << plot.substr(0, 40);
        if (p.rc == 0) {
            EXPECT_TRUE(p.check.ok) << p.check.error;
        }
    }
}

}  // namespace
