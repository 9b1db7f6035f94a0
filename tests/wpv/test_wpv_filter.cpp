// The WPG vector filter through its exports, on documents built from the
// format's byte layout: records and their length forms, ellipse flags,
// text attributes and faces, colour maps, limits, progress and state.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "filterexpect.h"
#include "hookedtest.h"
#include "testutil.h"
#include "wmfcheck.h"
#include "wpv.h"

using namespace qvxtest;

namespace {

// Builds a WPG file in memory by chaining Rec calls and closing with End. The constructor writes a
// 16-byte prefix followed by a complete record 15 of six bytes: 1, 0, then the words 9600 and
// 7200.
struct Doc {
    Bytes b;
    explicit Doc(int major = 1)
    {
        static const uint8_t head[24] = {0xFF, 'W', 'P', 'C', 16, 0, 0, 0, 1, 0x16, 1, 0, 0, 0, 0, 0,
                                         0x0F, 6,   1,   0,   0x80, 0x25, 0x20, 0x1C};
        b.assign(head, head + sizeof head);
        // Byte 10 is the major version; LimitsAndCodes expects 350 when it is 2.
        b[10] = static_cast<uint8_t>(major);
    }
    // Appends type, length and content. 0xFF in the length byte announces a 16-bit length, so 255
    // bytes of content already need the long form: FF FF 00. Content must stay below 0x8000 bytes,
    // because the top bit of that word marks the 32-bit form, which is not written here.
    Doc &Rec(int type, const Bytes &c)
    {
        b.push_back(static_cast<uint8_t>(type));
        if (c.size() < 0xFF) {
            b.push_back(static_cast<uint8_t>(c.size()));
        } else {
            b.push_back(0xFF);
            b.push_back(static_cast<uint8_t>(c.size()));
            b.push_back(static_cast<uint8_t>(c.size() >> 8));
        }
        b.insert(b.end(), c.begin(), c.end());
        return *this;
    }
    // Keeps the low 16 bits of each value, low byte first: 40 gives 28 00, and 65535 gives FF FF.
    static Bytes W(std::initializer_list<int> v)
    {
        Bytes out;
        for (int x : v) {
            out.push_back(static_cast<uint8_t>(x));
            out.push_back(static_cast<uint8_t>(x >> 8));
        }
        return out;
    }
    Doc &End() { return Rec(16, {}); }
};

// check is filled only after a conversion returned 0, so tests assert rc before they read it.
struct Out {
    short rc = -1;
    WmfCheck check;
    std::string path;
};

class Wpv : public HookedTest {
protected:
    TempDir dir;
    // Writes d to name.wpg and converts it to name.wmf. Calls with the same name overwrite each
    // other's files, so a test that compares two outputs must name them apart. Pass opt to read
    // back what the filter stores in it.
    Out Convert(const Doc &d, FILTEROPTION *opt = nullptr, const std::string &name = "p")
    {
        Out o;
        std::string in = dir.Path(name + ".wpg");
        WriteFile(in, d.b);
        o.path = dir.Path(name + ".wmf");
        FILTEROPTION local = MakeOption();
        o.rc = Load(QVXIMPORTFILTER, in, o.path, opt != nullptr ? opt : &local);
        if (o.rc == 0) o.check = CheckWmf(ReadFile(o.path));
        return o;
    }
};

TEST_F(Wpv, EllipseFlagsChooseTheRecord)
{
    // With flags 0 only the full turn 0 to 360 gives an ellipse, and 359 already gives an arc.
    // Flags 4 gives an arc even for the full turn.
    struct Case {
        int flags, a1, a2;
        uint16_t record;
    } cases[] = {{0, 0, 360, kWmfEllipse}, {0, 0, 359, kWmfArc}, {3, 30, 120, kWmfChord},
                 {1, 30, 120, kWmfPie},    {4, 0, 360, kWmfArc}};
    for (const Case &c : cases) {
        Doc d;
        d.Rec(9, Cat({Doc::W({1000, 1000, 500, 300, 0, c.a1, c.a2}), Doc::W({c.flags})})).End();
        Out o = Convert(d);
        ASSERT_EQ(o.rc, 0) << c.flags;
        ASSERT_TRUE(o.check.ok) << o.check.error;
        EXPECT_EQ(o.check.Count(c.record), 1u) << c.flags << " " << c.a2;
    }
}

// The face name follows the nine words of LOGFONT numbers, hence 18 bytes in; it is read up to its
// terminating zero.
std::string Face(const WmfRecord *font) { return reinterpret_cast<const char *>(font->params.data()) + 18; }

TEST_F(Wpv, TextAttributesAndFaces)
{
    // Width comes before height here, while the metafile font has height first: 60, 120 is checked
    // below as Short(0) 120 and Short(1) 60.
    auto attrs = [](int font, int h, int v, int angle) {
        Bytes c = Cat({Doc::W({60, 120}), Bytes(10, 0), Doc::W({font}), Bytes{0, static_cast<uint8_t>(h),
                       static_cast<uint8_t>(v), 2}, Doc::W({angle})});
        return c;
    };
    auto text = [](int x, int y, const std::string &s) {
        Bytes c = Doc::W({static_cast<int>(s.size()), x, y});
        c.insert(c.end(), s.begin(), s.end());
        return c;
    };
    Doc d;
    // An attribute record governs the texts after it, so "first" is written with the initial
    // state.
    d.Rec(12, text(10, 10, "first")).Rec(13, attrs(0x1150, 1, 1, 90)).Rec(12, text(100, 100, "helv"));
    d.Rec(13, attrs(0x0D50, 2, 0, 0)).Rec(12, text(200, 200, "cour")).Rec(13, attrs(21, 0, 3, 0)).Rec(12, text(300, 300, "raw"));
    d.Rec(5, Doc::W({0, 0, 2000, 2000})).End();
    Out o = Convert(d);
    ASSERT_EQ(o.rc, 0);
    auto fonts = o.check.Find(kWmfCreateFontIndirect);
    // Two default fonts from the opening sequence plus one for each of the four texts. Text n
    // therefore has fonts[n + 2], but align[n], as the opening sets no alignment.
    ASSERT_EQ(fonts.size(), 6u);
    EXPECT_EQ(fonts[2]->Short(0), 0);  // no attributes yet: height 0, angle 0
    EXPECT_EQ(fonts[2]->Short(2), 0);
    EXPECT_EQ(fonts[3]->Short(0), 120);
    EXPECT_EQ(fonts[3]->Short(1), 60);
    EXPECT_EQ(fonts[3]->Short(2), 2700);  // 3600 - 10 x 90
    EXPECT_EQ(Face(fonts[3]), "Helvetica");
    EXPECT_EQ(Face(fonts[4]), "Courier");
    EXPECT_EQ(Face(fonts[5]), "Helvetica");
    auto align = o.check.Find(kWmfSetTextAlign);
    ASSERT_EQ(align.size(), 4u);
    EXPECT_EQ(align[1]->Word(0), 6);   // centre, middle (case 5)
    EXPECT_EQ(align[2]->Word(0), 10);  // right, bottom (case 10)
}

TEST_F(Wpv, LimitsAndCodes)
{
    struct Case {
        Doc d;
        short rc;
    };
    std::vector<Case> cases;
    // 32000 bytes is the largest record content accepted; one more gives 36.
    cases.push_back({Doc().Rec(5, Doc::W({0, 0, 9, 9})).Rec(3, Bytes(32000, 0)).End(), 0});
    cases.push_back({Doc().Rec(5, Doc::W({0, 0, 9, 9})).Rec(3, Bytes(32001, 0)).End(), 36});
    cases.push_back({Doc().Rec(5, Doc::W({0, 0, 9, 9})), 8});
    cases.push_back({Doc(2).Rec(5, Doc::W({0, 0, 9, 9})).End(), 350});
    cases.push_back({Doc().Rec(11, Bytes(20, 0)).Rec(5, Doc::W({0, 0, 9, 9})).End(), 350});
    // Claims 50 points, which need 200 bytes, but carries two.
    cases.push_back({Doc().Rec(8, Doc::W({50, 0, 0, 10, 10})).End(), 36});
    cases.push_back({Doc().Rec(14, Cat({Doc::W({250, 40}), Bytes(30, 0)})).Rec(5, Doc::W({0, 0, 9, 9})).End(), 19});
    // Entries 250 to 269 run past a 256-entry table, yet the 60 bytes for 20 entries are all
    // there, so the conversion succeeds. The case above fails with 30 bytes where 40 entries need
    // 120.
    cases.push_back({Doc().Rec(14, Cat({Doc::W({250, 20}), Bytes(60, 9)})).Rec(5, Doc::W({0, 0, 9, 9})).End(), 0});
    cases.push_back({Doc().Rec(12, Doc::W({500, 1, 1})).End(), 36});
    cases.push_back({Doc().Rec(6, Doc::W({65535, 1, 2, 3, 4})).End(), 36});  // 65535 points in 10 bytes
    cases.push_back({Doc().Rec(14, Cat({Doc::W({200, 100}), Bytes(300, 7)})).Rec(5, Doc::W({0, 0, 9, 9})).End(), 0});
    // 21846 x 3 is 65538, which would wrap to 2 in 16 bits and seem to fit in the 300 bytes.
    cases.push_back({Doc().Rec(14, Cat({Doc::W({0, 21846}), Bytes(300, 7)})).Rec(5, Doc::W({0, 0, 9, 9})).End(), 19});
    for (size_t i = 0; i < cases.size(); i++) EXPECT_EQ(Convert(cases[i].d).rc, cases[i].rc) << i;
}

// Every conversion starts as the first: the pen width, fill and colour
// table of the previous file do not carry over.
TEST_F(Wpv, ConversionsStartAlike)
{
    Doc a;
    // Changes colour 0, the line width and the fill, the state that must not reach the next file.
    a.Rec(14, Cat({Doc::W({0, 1}), Bytes{9, 9, 9}})).Rec(2, Cat({Bytes{1, 0}, Doc::W({40})})).Rec(1, Bytes{1, 0});
    a.Rec(7, Doc::W({0, 0, 100, 100})).End();
    ASSERT_EQ(Convert(a, nullptr, "a").rc, 0);
    Doc b;
    b.Rec(7, Doc::W({0, 0, 100, 100})).End();
    Out o = Convert(b, nullptr, "b");
    ASSERT_EQ(o.rc, 0);
    auto pens = o.check.Find(kWmfCreatePenIndirect);
    ASSERT_EQ(pens.size(), 3u);
    EXPECT_EQ(pens[2]->Short(1), 0);  // width 0
    auto brushes = o.check.Find(kWmfCreateBrushIndirect);
    ASSERT_EQ(brushes.size(), 3u);
    EXPECT_EQ(brushes[2]->Word(0), 1);  // hollow
    // Converting b again, now after itself instead of after a, must give the same bytes.
    Out again = Convert(b, nullptr, "c");
    EXPECT_EQ(ReadFile(o.path), ReadFile(again.path));
}

TEST_F(Wpv, WhitePolygonsFillSolidAndDpiIs1200)
{
    Doc d;
    // Colour 3 is made white first, then the fill record selects it with a style byte of 0. The
    // brush must still come out solid, style 0 in the metafile.
    d.Rec(14, Cat({Doc::W({3, 1}), Bytes{255, 255, 255}})).Rec(1, Bytes{0, 3});
    d.Rec(8, Doc::W({3, 0, 0, 100, 0, 50, 80})).End();
    FILTEROPTION opt = MakeOption();
    Out o = Convert(d, &opt);
    ASSERT_EQ(o.rc, 0);
    uint16_t dpi = opt.dpi;
    EXPECT_EQ(dpi, 1200);
    EXPECT_EQ(o.check.inch, 1200);
    auto brushes = o.check.Find(kWmfCreateBrushIndirect);
    ASSERT_EQ(brushes.size(), 3u);
    EXPECT_EQ(brushes[2]->Word(0), 0);
    EXPECT_TRUE(WmfIsValid(o.path));
}

TEST_F(Wpv, ProgressNamesAndMemoryFiles)
{
    Doc d;
    for (int i = 0; i < 300; i++) d.Rec(5, Doc::W({i, 0, i, 100}));
    d.End();
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressLog log;
    UseProgressLog(opt, &log);
    Out o = Convert(d, &opt);
    ASSERT_EQ(o.rc, 0);
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values.back(), 100);
    FILTEROPTION stop = MakeOption(0, 100);
    ProgressLog s;
    // The progress callback's stop value, 9, must come back as the conversion's result.
    s.stopAt = 2;
    s.stopValue = 9;
    UseProgressLog(stop, &s);
    EXPECT_EQ(Convert(d, &stop).rc, 9);

    std::string in = dir.Path("ok.wpg");
    WriteFile(in, d.b);
    ExpectNameCodes(QVXIMPORTFILTER, in);
    // A name that starts with a zero byte is not recognised, whatever follows it.
    char memFile[14] = {0, 'm'};
    EXPECT_EQ(QVXISMYFILE(memFile), 0);
    EXPECT_EQ(QVXISMYFILE(in.data()), 1);
}

}  // namespace
