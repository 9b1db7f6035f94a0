// The DXF filter through its static form: corpus metafiles are valid and
// render; the forms and line ends give the same bytes; malformed and
// hostile inputs end quickly with a code from the table; failures are never
// success; the export's progress and option rules.
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dxf.h"
#include "filterexpect.h"
#include "hookedtest.h"
#include "qvxhooks.h"
#include "testutil.h"
#include "wmfcheck.h"

extern "C" short QVXLOADDXF(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);
extern "C" short QVXIMPORTFILTER(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);
extern "C" short QVXISMYFILE(LPSTR szInFile);

using namespace qvxtest;

namespace {

class DxfFilter : public HookedTest {};

const std::set<short> kCodes = {0, 8, 11, 13, 64, 350};

using Pairs = std::vector<std::pair<int, std::string>>;

// A text DXF from (code, value) pairs.
Bytes Text(const Pairs &pairs, const char *eol = "\n")
{
    std::string s;
    for (const auto &[code, value] : pairs) s += std::to_string(code) + eol + value + eol;
    return Bytes(s.begin(), s.end());
}

// The binary form of the same pairs: strings end with NUL, integers are 2
// bytes, reals 8.
Bytes Binary(const Pairs &pairs)
{
    const char sentinel[] = "AutoCAD Binary DXF\r\n\x1a";
    Bytes b(sentinel, sentinel + 22);  // the final NUL included
    b.reserve(64 * pairs.size() + 64);
    for (const auto &[code, value] : pairs) {
        b.push_back(static_cast<uint8_t>(code));
        if (code >= 10 && code <= 59) {
            double d = std::stod(value);
            uint8_t raw[8];
            std::memcpy(raw, &d, 8);
            b.insert(b.end(), raw, raw + 8);
        } else if (code >= 60 && code <= 79) {
            int v = std::stoi(value);
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        } else {
            b.insert(b.end(), value.begin(), value.end());
            b.push_back(0);
        }
    }
    return b;
}

Pairs Drawing(const Pairs &entities, const Pairs &blocks = {}, const Pairs &header = {})
{
    Pairs p = {{0, "SECTION"}, {2, "HEADER"}, {9, "$EXTMIN"}, {10, "0"}, {20, "0"}, {9, "$EXTMAX"}, {10, "100"},
               {20, "100"}};
    p.insert(p.end(), header.begin(), header.end());
    p.insert(p.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "TABLES"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"}});
    p.insert(p.end(), blocks.begin(), blocks.end());
    p.insert(p.end(), {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}});
    p.insert(p.end(), entities.begin(), entities.end());
    p.insert(p.end(), {{0, "ENDSEC"}, {0, "EOF"}});
    return p;
}

const Pairs kSome = {{0, "LINE"}, {8, "0"}, {10, "1"}, {20, "2"}, {11, "50"}, {21, "60"},
                     {0, "CIRCLE"}, {10, "50"}, {20, "50"}, {40, "20"},
                     {0, "ARC"}, {10, "30"}, {20, "30"}, {40, "10"}, {50, "0"}, {51, "180"},
                     {0, "TEXT"}, {10, "5"}, {20, "80"}, {40, "5"}, {1, "hello"},
                     {0, "POLYLINE"}, {66, "1"}, {70, "1"},
                     {0, "VERTEX"}, {10, "0"}, {20, "0"}, {42, "1"},
                     {0, "VERTEX"}, {10, "20"}, {20, "0"},
                     {0, "VERTEX"}, {10, "20"}, {20, "20"}, {0, "SEQEND"}};

struct Out {
    short rc = -1;
    Bytes wmf;
    WmfCheck check;
};

Out Convert(const Bytes &in, FILTEROPTION *opt = nullptr, bool withOption = true)
{
    FILTEROPTION o = MakeOption();
    Conversion c = ConvertBytes(QVXLOADDXF, in, "in.dxf", withOption ? (opt ? opt : &o) : nullptr);
    Out r;
    r.rc = c.rc;
    r.wmf = c.out;
    WmfCheckOptions wo;
    wo.requirePlaceable = withOption;
    r.check = CheckWmf(c.out, wo);
    return r;
}

TEST_F(DxfFilter, CorpusMetafilesAreValid)
{
    for (const char *name : {"ezdxf_r12.dxf", "ezdxf_r12_binary.dxf", "gnuplot.dxf", "hp2xx_acad.dxf",
                             "pstoedit_r9.dxf", "pstoedit_lines.dxf"}) {
        SCOPED_TRACE(name);
        Out r = Convert(ReadFile(CorpusPath(std::string("dxf/") + name)));
        ASSERT_EQ(r.rc, 0);
        EXPECT_TRUE(r.check.ok) << r.check.error;
        // A copy with Ellipse and Arc frames top above bottom renders.
        Bytes norm = r.wmf;
        for (const auto &rec : r.check.records) {
            if (rec.function != kWmfEllipse && rec.function != kWmfArc) continue;
            size_t n = rec.WordCount();
            int16_t bottom = rec.Short(n - 4), top = rec.Short(n - 2);
            if (top >= bottom) continue;
            size_t at = rec.offset + 6 + 2 * (n - 4);
            std::swap(norm[at], norm[at + 4]);
            std::swap(norm[at + 1], norm[at + 5]);
        }
        TempDir dir;
        WriteFile(dir.Path("n.wmf"), norm);
        EXPECT_TRUE(WmfIsValid(dir.Path("n.wmf")));
    }
}

TEST_F(DxfFilter, FormsAndLineEndsGiveTheSameBytes)
{
    Pairs p = Drawing(kSome);
    Out text = Convert(Text(p)), crlf = Convert(Text(p, "\r\n")), bin = Convert(Binary(p));
    ASSERT_EQ(text.rc, 0);
    EXPECT_TRUE(text.check.ok) << text.check.error;
    EXPECT_EQ(crlf.wmf, text.wmf);
    EXPECT_EQ(bin.wmf, text.wmf);
    // A second conversion in the same library writes the same bytes.
    EXPECT_EQ(Convert(Text(p)).wmf, text.wmf);
}

TEST_F(DxfFilter, MendedReadings)
{
    Pairs drawing = Drawing(kSome);
    Out plain = Convert(Text(drawing));
    ASSERT_EQ(plain.rc, 0);
    struct {
        const char *name;
        Bytes in;
    } same[] = {
        // Comments before the first group.
        {"999 comment", Cat({Text({{999, "made by hand"}}), Text(drawing)})},
        // A 150-character value: 119 kept, the rest of the line dropped.
        {"long value", Text(Drawing(kSome, {}, {{9, "$ACADVER"}, {1, std::string(150, 'v')}}))},
        // An extended code and empty strings in the binary form.
        {"binary empty strings", Binary(Drawing(kSome, {}, {{9, "$DIMSTYLE"}, {2, ""}}))},
    };
    for (const auto &c : same) {
        SCOPED_TRACE(c.name);
        Out r = Convert(c.in);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.wmf, plain.wmf);
    }
}

TEST_F(DxfFilter, ScaleAndExtents)
{
    // Without TABLES the scale still comes from the header: 100 units give
    // the scale 100, so the circle's radius 20 becomes 2000.
    Pairs noTables = {{0, "SECTION"}, {2, "HEADER"}, {9, "$EXTMIN"}, {10, "0"}, {20, "0"}, {9, "$EXTMAX"},
                      {10, "100"}, {20, "100"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"},
                      {0, "CIRCLE"}, {10, "50"}, {20, "50"}, {40, "20"}, {0, "ENDSEC"}, {0, "EOF"}};
    Out r = Convert(Text(noTables));
    ASSERT_EQ(r.rc, 0);
    auto e = r.check.Find(kWmfEllipse);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]->Short(1) - e[0]->Short(3), 4000);
    // Inverted extents (as ezdxf writes without extents): the limits.
    Pairs inverted = Drawing({{0, "CIRCLE"}, {10, "50"}, {20, "50"}, {40, "20"}}, {},
                             {{9, "$LIMMIN"}, {10, "0"}, {20, "0"}, {9, "$LIMMAX"}, {10, "200"}, {20, "200"}});
    inverted[3].second = "1e20", inverted[4].second = "1e20", inverted[6].second = "-1e20",
    inverted[7].second = "-1e20";
    Out inv = Convert(Text(inverted));
    ASSERT_EQ(inv.rc, 0);
    e = inv.check.Find(kWmfEllipse);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0]->Short(1) - e[0]->Short(3), 2000);  // scale 10000 / 200
    // Everything on one horizontal line: the window gets a span of one.
    Out flat = Convert(Text(Drawing({{0, "LINE"}, {10, "0"}, {20, "5"}, {11, "50"}, {21, "5"}})));
    ASSERT_EQ(flat.rc, 0);
    auto ext = flat.check.Find(kWmfSetWindowExt);
    ASSERT_EQ(ext.size(), 1u);
    EXPECT_NE(ext[0]->Short(0), 0);
    // An ARC from 180 to 270 degrees reaches y 10: the extents see it.
    Out arc = Convert(Text(Drawing({{0, "ARC"}, {10, "50"}, {20, "50"}, {40, "40"}, {50, "180"}, {51, "270"}})));
    ASSERT_EQ(arc.rc, 0);
    EXPECT_LE(arc.check.top, 1000);
}

TEST_F(DxfFilter, BadInputs)
{
    Pairs bad = Drawing(kSome);
    Bytes text = Text(bad), binary = Binary(bad);
    struct {
        const char *name;
        Bytes in;
        short rc;
    } cases[] = {
        {"not DXF", Bytes(300, 'x'), 350},
        {"R2000 keyword", Text(Drawing({{0, "LWPOLYLINE"}, {10, "0"}, {20, "0"}})), 350},
        {"unknown header variable", Text(Drawing({}, {}, {{9, "$extmin"}, {10, "0"}})), 350},
        {"ends before EOF", Bytes(text.begin(), text.end() - 6), 8},
        {"binary ends before EOF", Bytes(binary.begin(), binary.end() - 6), 8},
        {"no ENTITIES", Text({{0, "SECTION"}, {2, "HEADER"}, {0, "ENDSEC"}, {0, "EOF"}}), 0},
        {"layer with a missing line type",
         Text({{0, "SECTION"}, {2, "TABLES"}, {0, "LTYPE"}, {2, "DASHED"}, {0, "LAYER"}, {2, "L"}, {6, "DOTS"},
               {0, "ENDSEC"}, {0, "EOF"}}),
         350},
        {"entities before BLOCKS and ENTITIES",
         Text({{0, "SECTION"}, {2, "TABLES"}, {0, "LINE"}, {10, "1"}, {20, "1"}, {0, "TEXT"}, {1, "x"},
               {0, "POLYLINE"}, {66, "1"}, {0, "VERTEX"}, {10, "1"}, {0, "VERTEX"}, {10, "2"}, {0, "SEQEND"},
               {0, "ENDSEC"}, {0, "EOF"}}),
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Out r = Convert(c.in);
        EXPECT_EQ(r.rc, c.rc);
        if (r.rc == 0) {
            EXPECT_TRUE(r.check.ok) << r.check.error;
        }
    }
    TempDir dir;
    WriteFile(dir.Path("a.dxf"), Text(bad));
    EXPECT_EQ(QVXISMYFILE(dir.Path("a.dxf").data()), 1);
    WriteFile(dir.Path("b.dxf"), Binary(bad));
    EXPECT_EQ(QVXISMYFILE(dir.Path("b.dxf").data()), 1);
    WriteFile(dir.Path("c.dxf"), Text({{999, "comment"}, {0, "SECTION"}}));
    EXPECT_EQ(QVXISMYFILE(dir.Path("c.dxf").data()), 1);
    WriteFile(dir.Path("d.dxf"), Bytes(300, 'x'));
    EXPECT_EQ(QVXISMYFILE(dir.Path("d.dxf").data()), 0);
}

Pairs Cat2(Pairs a, const Pairs &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Pairs Block(const std::string &name, const Pairs &body)
{
    Pairs p = {{0, "BLOCK"}, {2, name}, {10, "0"}, {20, "0"}};
    p.insert(p.end(), body.begin(), body.end());
    p.push_back({0, "ENDBLK"});
    return p;
}

Pairs Insert(const std::string &name, const char *x = "0", const char *rot = "0")
{
    return {{0, "INSERT"}, {2, name}, {10, x}, {20, "0"}, {50, rot}};
}

TEST_F(DxfFilter, HostileDrawingsAreBounded)
{
    Pairs line = {{0, "LINE"}, {10, "0"}, {20, "0"}, {11, "5"}, {21, "5"}};
    Pairs nested, fan, many, self = Block("SELF", Cat2(line, Insert("SELF")));
    (void)self;
    for (int i = 0; i < 25; i++) {
        Pairs body = i == 0 ? line : Insert("N" + std::to_string(i - 1), "1", "7");
        Pairs b = Block("N" + std::to_string(i), body);
        nested.insert(nested.end(), b.begin(), b.end());
    }
    for (int i = 0; i < 12; i++) {
        Pairs body;
        for (int k = 0; k < 10; k++) {
            Pairs ins = i == 0 ? line : Insert("F" + std::to_string(i - 1));
            body.insert(body.end(), ins.begin(), ins.end());
        }
        Pairs b = Block("F" + std::to_string(i), body);
        fan.insert(fan.end(), b.begin(), b.end());
    }
    Pairs manyInserts;
    for (int i = 0; i < 5000; i++) {
        Pairs b = Block("M" + std::to_string(i), line);
        many.insert(many.end(), b.begin(), b.end());
        Pairs ins = Insert("M" + std::to_string(i));
        manyInserts.insert(manyInserts.end(), ins.begin(), ins.end());
    }
    Pairs poly = {{0, "POLYLINE"}, {66, "1"}};
    for (int i = 0; i < 1000000; i++) {
        poly.push_back({0, "VERTEX"});
        poly.push_back({10, std::to_string(i % 100)});
        poly.push_back({20, std::to_string(i / 10000)});
    }
    poly.push_back({0, "SEQEND"});
    Bytes noNul = Binary(Drawing(kSome));
    noNul.resize(noNul.size() - 10);
    noNul.insert(noNul.end(), 1, 1);
    noNul.insert(noNul.end(), 100000, 'a');
    struct {
        const char *name;
        Bytes in;
    } cases[] = {
        {"self-inserting block", Text(Drawing(Insert("SELF"), self))},
        {"25 nested levels", Text(Drawing(Insert("N24"), nested))},
        {"tenfold fan-out over 12 levels", Text(Drawing(Insert("F11"), fan))},
        {"5000 blocks", Text(Drawing(manyInserts, many))},
        {"a polyline of 10^6 vertices", Text(Drawing(poly))},
        {"a 100 KB line", Text(Drawing(kSome, {}, {{9, "$ACADVER"}, {1, std::string(100000, 'l')}}))},
        {"a binary string without a NUL", noNul},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto t0 = std::chrono::steady_clock::now();
        Out r = Convert(c.in);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(kCodes.count(r.rc), 1u) << r.rc;
        EXPECT_LT(s, 20.0);
        if (r.rc == 0) {
            EXPECT_TRUE(r.check.ok) << r.check.error;
        }
    }
}

TEST_F(DxfFilter, CutsAtEveryByte)
{
    Pairs small = Drawing({{0, "LINE"}, {10, "1"}, {20, "2"}, {11, "3"}, {21, "4"}, {0, "TEXT"}, {1, "t"}});
    for (const Bytes &whole : {Text(small), Binary(small)}) {
        for (size_t cut = 0; cut < whole.size(); cut++) {
            Out r = Convert(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
            EXPECT_EQ(kCodes.count(r.rc), 1u) << cut << " " << r.rc;
            if (r.rc == 0) {
                EXPECT_TRUE(r.check.ok) << cut << " " << r.check.error;
            }
        }
    }
}

TEST_F(DxfFilter, FailuresAreNeverSuccess)
{
    Bytes in = Text(Drawing(kSome));
    Out whole = Convert(in);
    ASSERT_EQ(whole.rc, 0);
    for (long cut = 0; cut < static_cast<long>(whole.wmf.size()); cut += 7) {
        QvxHookFailWritesAfter(cut);
        short rc = Convert(in).rc;
        QvxHookFailWritesAfter(-1);
        EXPECT_NE(rc, 0) << cut;
        EXPECT_EQ(kCodes.count(rc), 1u) << cut << " " << rc;
    }
}

TEST_F(DxfFilter, ExportRules)
{
    TempDir dir;
    std::string in = dir.Path("in.dxf"), out = dir.Path("out.wmf");
    WriteFile(in, Text(Drawing(kSome)));
    // dwOption 9 still gets the placeable header.
    FILTEROPTION opt = MakeOption();
    opt.dwOption = 9;
    EXPECT_EQ(Load(QVXIMPORTFILTER, in, out, &opt), 0);
    EXPECT_EQ(ReadFile(out)[0], 0xD7);
    uint32_t dwOption = opt.dwOption;
    EXPECT_EQ(dwOption, 1u);
    // Progress: pass 1 to the midpoint, pass 2 on, Disp(100) last; the host
    // sees start at the midpoint.
    FILTEROPTION p = MakeOption(0, 100);
    ProgressRun run = ConvertWithProgress(QVXIMPORTFILTER, in, p);
    EXPECT_EQ(run.rc, 0);
    ASSERT_FALSE(run.values.empty());
    EXPECT_EQ(run.values.back(), 100);
    for (short v : run.values) EXPECT_LE(v, 100);
    uint16_t start = p.start, end = p.end;
    EXPECT_EQ(start, 50);
    EXPECT_EQ(end, 100);
    // Memory-file descriptors are not opened.
    MEMFILEDESC d{};
    d.kind = 'm';
    EXPECT_EQ(QVXIMPORTFILTER(reinterpret_cast<LPSTR>(&d), out.data(), nullptr), 10);
    EXPECT_EQ(QVXIMPORTFILTER(in.data(), reinterpret_cast<LPSTR>(&d), nullptr), 14);
}

}  // namespace

namespace {

// The pen colour (COLORREF) of the last pen created before the first record
// of function f.
uint32_t PenBefore(const WmfCheck &c, uint16_t f)
{
    uint32_t colour = 0xFFFFFFFF;
    for (const auto &r : c.records) {
        if (r.function == kWmfCreatePenIndirect) colour = r.Dword(3);
        if (r.function == f) return colour;
    }
    return 0xFFFFFFFF;
}

TEST_F(DxfFilter, EntityEdgeCases)
{
    // Keywords ignore case, section names and header variables do not.
    Pairs upper = Drawing({{0, "line"}, {10, "1"}, {20, "1"}, {11, "9"}, {21, "9"}});
    upper[0].second = "section";
    Out kw = Convert(Text(upper));
    EXPECT_EQ(kw.rc, 0);
    EXPECT_EQ(kw.check.Count(kWmfLineTo), 1u);

    // Scales: 15000 units 1.0, 40000 units 0.5, 100 units 100 (radius 1
    // becomes 1, 0.5 x 2 = 1, 100).
    struct {
        const char *extmax;
        const char *radius;
        int diameter;
    } scales[] = {{"15000", "10", 20}, {"40000", "10", 10}, {"100", "1", 200}};
    for (const auto &c : scales) {
        Pairs p = Drawing({{0, "CIRCLE"}, {10, "5"}, {20, "5"}, {40, c.radius}});
        p[6].second = c.extmax, p[7].second = c.extmax;
        Out r = Convert(Text(p));
        ASSERT_EQ(r.rc, 0) << c.extmax;
        auto e = r.check.Find(kWmfEllipse);
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0]->Short(1) - e[0]->Short(3), c.diameter) << c.extmax;
    }

    // A closed polyline of three vertices: three segments, the last back to
    // the first; an open one two.
    for (const char *flags : {"1", "0"}) {
        Out r = Convert(Text(Drawing({{0, "POLYLINE"}, {66, "1"}, {70, flags}, {0, "VERTEX"}, {10, "0"}, {20, "0"},
                                      {0, "VERTEX"}, {10, "10"}, {20, "0"}, {0, "VERTEX"}, {10, "10"}, {20, "10"},
                                      {0, "SEQEND"}})));
        EXPECT_EQ(r.check.Count(kWmfLineTo), flags[0] == '1' ? 3u : 2u) << flags;
    }

    // An ARC of radius 20000 becomes a MoveTo / LineTo pair.
    Pairs big = Drawing({{0, "ARC"}, {10, "0"}, {20, "0"}, {40, "20000"}, {50, "0"}, {51, "90"}});
    big[6].second = "15000", big[7].second = "15000";
    Out arc = Convert(Text(big));
    EXPECT_EQ(arc.check.Count(kWmfArc), 0u);
    EXPECT_EQ(arc.check.Count(kWmfLineTo), 1u);

    // Text: "%%u" before and after a word of four letters leaves the word.
    Out u = Convert(Text(Drawing({{0, "TEXT"}, {10, "1"}, {20, "1"}, {40, "2"}, {1, "%%uword%%U"}})));
    auto t = u.check.Find(kWmfTextOut);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]->Word(0), 4);
    EXPECT_EQ(std::string(t[0]->params.begin() + 2, t[0]->params.begin() + 6), "word");

    // Colour 0 (by block) inside an INSERT of colour 3 is green; 256 keeps
    // the node's colour (0 here, so also the insert's); 300 draws colour 7.
    Pairs block = Block("B", {{0, "LINE"}, {62, "0"}, {10, "0"}, {20, "0"}, {11, "5"}, {21, "5"}});
    Out g = Convert(Text(Drawing({{0, "INSERT"}, {2, "B"}, {10, "10"}, {20, "10"}, {62, "3"}}, block)));
    // An INSERT ignores its own group 62: the insert colour is the node's, 0.
    EXPECT_EQ(PenBefore(g.check, kWmfLineTo), 0u);
    Pairs layered = {{0, "SECTION"}, {2, "TABLES"}, {0, "LAYER"}, {2, "B"}, {62, "3"}, {0, "ENDSEC"},
                     {0, "SECTION"}, {2, "BLOCKS"}};
    layered.insert(layered.end(), block.begin(), block.end());
    Pairs rest = {{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}, {0, "INSERT"}, {2, "B"}, {10, "1"}, {20, "1"},
                  {0, "ENDSEC"}, {0, "EOF"}};
    layered.insert(layered.end(), rest.begin(), rest.end());
    // The insert takes the colour of the layer named like its block: green.
    EXPECT_EQ(PenBefore(Convert(Text(layered)).check, kWmfLineTo), 0x00FF00u);
    Out seven = Convert(Text(Drawing({{0, "LINE"}, {62, "300"}, {10, "0"}, {20, "0"}, {11, "5"}, {21, "5"}})));
    EXPECT_EQ(PenBefore(seven.check, kWmfLineTo), 0u);  // colour 7 is black on white
    Out red = Convert(Text(Drawing({{0, "LINE"}, {62, "-1"}, {10, "0"}, {20, "0"}, {11, "5"}, {21, "5"}})));
    EXPECT_EQ(red.check.Count(kWmfLineTo), 0u);  // a negative colour hides a line

    // $PDMODE 34: a circle of a quarter size and a plus of half size.
    Out pt = Convert(Text(Drawing({{0, "POINT"}, {10, "50"}, {20, "50"}}, {},
                                  {{9, "$PDMODE"}, {70, "34"}, {9, "$PDSIZE"}, {40, "8"}})));
    EXPECT_EQ(pt.check.Count(kWmfEllipse), 1u);
    EXPECT_EQ(pt.check.Count(kWmfLineTo), 2u);
}

TEST_F(DxfFilter, MirroredInsertsSwapArcEnds)
{
    Pairs block = Block("A", {{0, "ARC"}, {10, "0"}, {20, "0"}, {40, "10"}, {50, "0"}, {51, "90"}});
    auto arcOf = [&](const char *xs, const char *ys) {
        Out r = Convert(Text(Drawing({{0, "INSERT"}, {2, "A"}, {10, "50"}, {20, "50"}, {41, xs}, {42, ys}}, block)));
        auto a = r.check.Find(kWmfArc);
        return a.size() == 1 ? std::vector<int>{a[0]->Short(3), a[0]->Short(2), a[0]->Short(1), a[0]->Short(0)}
                             : std::vector<int>{};
    };
    // Start (x, y) then end (x, y), as written (y, x pairs reversed).
    std::vector<int> plain = arcOf("1", "1"), mirrored = arcOf("-1", "1"), both = arcOf("-1", "-1");
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(mirrored.size(), 4u);
    ASSERT_EQ(both.size(), 4u);
    // Plain: from (60, 50) to (50, 60) at scale 100 (extents 0-100); the
    // end point is turned with 2 pi as 6.283185 and truncated, so 5999.
    EXPECT_EQ(plain, (std::vector<int>{6000, 5000, 5000, 5999}));
    // x mirrored: the ends are exchanged, so the arc still runs
    // counter-clockwise: from (50, 60) to (40, 50).
    EXPECT_EQ(mirrored, (std::vector<int>{5000, 5999, 4000, 5000}));
    // Both mirrored: a half turn, not exchanged: from (40, 50) to (50, 40).
    EXPECT_EQ(both, (std::vector<int>{4000, 5000, 5000, 4001}));
}

}  // namespace
