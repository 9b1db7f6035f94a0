// The CGM elements, fixture by fixture: decoders and precisions, colours,
// primitives and their records, attribute selection, tables, producers and
// fonts, and the faults these handlers mend.
#include "cgm_helpers.h"

using namespace cgmtest;
using qvxtest::kWmfArc;
using qvxtest::kWmfChord;
using qvxtest::kWmfCreateBrushIndirect;
using qvxtest::kWmfCreateFontIndirect;
using qvxtest::kWmfCreatePenIndirect;
using qvxtest::kWmfDIBCreatePatternBrush;
using qvxtest::kWmfEllipse;
using qvxtest::kWmfPie;
using qvxtest::kWmfPolygon;
using qvxtest::kWmfPolyline;
using qvxtest::kWmfRectangle;
using qvxtest::kWmfSetBkColor;
using qvxtest::kWmfSetBkMode;
using qvxtest::kWmfSetPixel;
using qvxtest::kWmfSetTextAlign;
using qvxtest::kWmfSetTextColor;
using qvxtest::kWmfSetWindowExt;
using qvxtest::kWmfTextOut;

namespace {

// Writes tiny CGM files holding one or a few elements, converts them and compares the resulting
// WMF records word by word. Most tests are tables of cases run through Convert and Metafile. Drawn
// picks out the picture's own records, while PenBefore and BrushBefore find the object last
// created ahead of a given drawing record. Expected words follow WMF order, where most records
// store their arguments last to first, so y comes before x.
class CgmElements : public qvxtest::HookedTest {};

// Records the picture drew: those after the background placeholders.
std::vector<const qvxtest::WmfRecord *> Drawn(const CgmRun &r, uint16_t f)
{
    std::vector<const qvxtest::WmfRecord *> out;
    bool after = false;
    for (const auto &rec : r.check.records) {
        // The first SetBkColor ends the frame's part and is not returned itself; a later one
        // counts as drawn. Without a SetBkColor the result is empty.
        if (rec.function == kWmfSetBkColor && !after) {
            after = true;
            continue;
        }
        if (after && rec.function == f) out.push_back(&rec);
    }
    return out;
}

std::vector<int> Words(const qvxtest::WmfRecord *r)
{
    std::vector<int> w;
    for (size_t i = 0; i < r->WordCount(); i++) w.push_back(r->Short(i));
    return w;
}

// A pen record holds the style in word 0, the width as a point in words 1 and 2, and then the
// colour as 0x00BBGGRR, so red is the lowest byte.
COLORREF PenColour(const qvxtest::WmfRecord *r) { return r->Dword(3); }

// The last pen created before the n-th record of function f.
const qvxtest::WmfRecord *PenBefore(const CgmRun &r, uint16_t f, size_t n = 0)
{
    // Goes by creation order, not by SelectObject, so it relies on a new pen being selected before
    // the next drawing. n counts from 0. The result is null when there are too few records of f or
    // no pen came before.
    const qvxtest::WmfRecord *pen = nullptr;
    size_t seen = 0;
    for (const auto &rec : r.check.records) {
        if (rec.function == kWmfCreatePenIndirect) pen = &rec;
        if (rec.function == f && seen++ == n) return pen;
    }
    return nullptr;
}

const qvxtest::WmfRecord *BrushBefore(const CgmRun &r, uint16_t f, size_t n = 0)
{
    const qvxtest::WmfRecord *brush = nullptr;
    size_t seen = 0;
    for (const auto &rec : r.check.records) {
        // Pattern brushes come from a different record with another layout, yet they must count
        // here, or an older plain brush would be returned for a patterned fill. Only a
        // CreateBrushIndirect result has its style in word 0 and its colour in words 1 and 2.
        if (rec.function == kWmfCreateBrushIndirect || rec.function == kWmfDIBCreatePatternBrush) brush = &rec;
        if (rec.function == f && seen++ == n) return brush;
    }
    return nullptr;
}

// Coordinates must end up as 16-bit words. 70000 is 0x11170, so its low word 0x1170 gives 4464.
// For fixed-point reals the high word is taken: 0x00018000 (1.5) gives 1 and 0xFFFE8000 (-1.5)
// gives -2, rounding down and not toward zero. With 8 bits, 240 stays 240 and does not become -16.
TEST_F(CgmElements, Precisions)
{
    struct {
        const char *name;
        Bytes descriptor;
        Bytes line;
        std::vector<int> points;  // count, x, y, ...
    } cases[] = {
        {"16-bit", {}, El(4, 1, I16({0, 0, 100, 50, 200, 0})), {3, 0, 0, 100, 50, 200, 0}},
        {"8-bit is unsigned", El(3, 1, I16({8})), El(4, 1, U8({0, 0, 240, 50, 200, 0})), {3, 0, 0, 240, 50, 200, 0}},
        {"32-bit, low word", El(3, 1, I16({32})), El(4, 1, I32({1000, -2, 70000, 3})), {2, 1000, -2, 4464, 3}},
        {"real VDC, whole part", Cat({El(1, 3, I16({1}))}), El(4, 1, I32({0x00018000, (long long)0xFFFE8000, 0x00640000, 0})),
         {2, 1, -2, 100, 0}},
        {"odd precision has no points", El(3, 1, I16({12})), El(4, 1, U8({1, 2, 3, 4, 5, 6})), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CgmRun r = Convert(Metafile(c.line, c.descriptor));
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.check.ok) << r.check.error;
        auto lines = r.Find(kWmfPolyline);
        // An unsupported precision is not an error: the conversion still returns 0 and simply
        // writes no polyline.
        if (c.points.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(Words(lines[0]), c.points);
        }
    }
}

TEST_F(CgmElements, Colours)
{
    // LINE COLOUR then a POLYLINE: the pen's colour.
    Bytes line = El(4, 1, I16({0, 0, 10, 10}));
    // Wanted values are COLORREFs, so the file's 255, 128, 0 reads 0x0080FF. With an extent of 0
    // to 1000, 500 scales to 127.5 and is cut to 0x7F. When minimum and maximum are both 5, the
    // components 9, 8, 7 pass through as they are.
    struct {
        const char *name;
        Bytes descriptor;
        Bytes colour;
        COLORREF want;
    } cases[] = {
        {"index 12 folds to entry 4", {}, U8({12}), 0xFF0000},
        {"index 12 after a COLOUR TABLE", El(5, 34, Cat({U8({12}), U8({1, 2, 3})})), U8({12}), 0x030201},
        {"direct 8-bit", El(2, 2, I16({1})), U8({255, 128, 0}), 0x0080FF},
        {"direct 16-bit with extent", Cat({El(1, 7, I16({16})), El(1, 10, I16({0, 0, 0, 1000, 1000, 1000})),
                                           El(2, 2, I16({1}))}),
         I16({1000, 500, 0}), 0x007FFF},
        {"extent of zero counts as 1", Cat({El(1, 10, U8({5, 5, 5, 5, 5, 5})), El(2, 2, I16({1}))}), U8({9, 8, 7}),
         0x070809},
        {"selection mode 2 keeps the colour", El(2, 2, I16({2})), U8({255, 255, 255}), 0x000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The descriptor comes before the picture, so precision, extent, selection mode and table
        // are already in force when LINE COLOUR is decoded.
        CgmRun r = Convert(Metafile(Cat({El(5, 4, c.colour), line}), c.descriptor));
        EXPECT_EQ(r.rc, 0);
        const auto *pen = PenBefore(r, kWmfPolyline);
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(PenColour(pen), c.want);
    }
}

TEST_F(CgmElements, DefaultLinesGetAPen)
{
    // Without any attribute the first line still gets a solid black pen of
    // its own, not the spare (a null pen once the background is written).
    CgmRun r = Convert(Metafile(El(4, 1, I16({0, 0, 10, 10}))));
    const auto *pen = PenBefore(r, kWmfPolyline);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->Word(0), 0);
    EXPECT_EQ(PenColour(pen), 0u);
    // Find's first rectangle is the background, as the picture draws none. A pen at a later offset
    // must therefore have been made for the line itself.
    EXPECT_GT(pen->offset, r.Find(kWmfRectangle)[0]->offset);
    // A fill of 0x00FF00FF (the start image) gets its brush too.
    CgmRun f = Convert(Metafile(Cat({El(2, 2, I16({1})), El(5, 22, I16({1})), El(5, 23, U8({255, 0, 255})),
                                     El(4, 11, I16({0, 0, 5, 5}))})));
    // Rectangle 0 is the background, so the picture's own fill is number 1. The other tests that
    // look up a filled rectangle count the same way.
    const auto *brush = BrushBefore(f, kWmfRectangle, 1);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->Dword(1), 0x00FF00FFu);
    EXPECT_EQ(brush->Word(0), 0);
}

TEST_F(CgmElements, PensAreCreatedOnlyWhenTheyChange)
{
    Bytes line = El(4, 1, I16({0, 0, 10, 10}));
    CgmRun same = Convert(Metafile(Cat({line, line})));
    // The second, identical line reuses the selected pen; a colour change in between costs exactly
    // one more.
    EXPECT_EQ(Drawn(same, kWmfCreatePenIndirect).size(), 1u);
    CgmRun changed = Convert(Metafile(Cat({line, El(5, 4, U8({2})), line})));
    ASSERT_EQ(Drawn(changed, kWmfCreatePenIndirect).size(), 2u);
    // SelectObject(3), DeleteObject(0), CreatePenIndirect, SelectObject(0).
    std::vector<uint16_t> f = changed.Functions();
    // This pointer leads into changed.check.records, which is why the loop below can find its
    // index by comparing addresses.
    auto second = Drawn(changed, kWmfCreatePenIndirect)[1];
    size_t i = 0;
    while (&changed.check.records[i] != second) i++;
    // The order matters: GDI does not delete an object that is still selected, so handle 3 is
    // selected first. Deleting 0 frees that slot, and a metafile gives a new object the lowest
    // free handle, so the new pen becomes 0 again and the table does not grow.
    EXPECT_EQ(changed.check.records[i - 2].function, qvxtest::kWmfSelectObject);
    EXPECT_EQ(changed.check.records[i - 2].Word(0), 3);
    EXPECT_EQ(changed.check.records[i - 1].function, qvxtest::kWmfDeleteObject);
    EXPECT_EQ(changed.check.records[i - 1].Word(0), 0);
    EXPECT_EQ(changed.check.records[i + 1].Word(0), 0);
}

TEST_F(CgmElements, Primitives)
{
    // Boxes read bottom, right, top, left: centre (50, 60) with radius 10 gives 70, 60, 50, 40.
    // Arcs put end y, end x, start y, start x ahead of the box. With centre (100, 100), the start
    // vector (50, 0) becomes the point (150, 100) and the end vector (0, 30) becomes (100, 130),
    // hence 130, 100, 100, 150. The last parameter of the closed arc picks pie (0) or chord (1). A
    // polygon is not reversed: its count comes first, then x, y pairs.
    struct {
        const char *name;
        Bytes body;
        uint16_t function;
        std::vector<int> words;
    } cases[] = {
        {"RECTANGLE", El(4, 11, I16({1, 2, 30, 40})), kWmfRectangle, {40, 30, 2, 1}},
        {"CIRCLE", El(4, 12, I16({50, 60, 10})), kWmfEllipse, {70, 60, 50, 40}},
        {"ELLIPSE", El(4, 17, I16({100, 100, 150, 100, 100, 130})), kWmfEllipse, {130, 150, 70, 50}},
        {"ELLIPTICAL ARC", El(4, 18, I16({100, 100, 150, 100, 100, 130, 50, 0, 0, 30})), kWmfArc,
         {130, 100, 100, 150, 130, 150, 70, 50}},
        {"ELLIPTICAL ARC CLOSE pie", El(4, 19, I16({100, 100, 150, 100, 100, 130, 50, 0, 0, 30, 0})), kWmfPie,
         {130, 100, 100, 150, 130, 150, 70, 50}},
        {"ELLIPTICAL ARC CLOSE chord", El(4, 19, I16({100, 100, 150, 100, 100, 130, 50, 0, 0, 30, 1})), kWmfChord,
         {130, 100, 100, 150, 130, 150, 70, 50}},
        // The vertical conjugate point first: still the ellipse's box.
        {"ELLIPTICAL ARC CLOSE vertical first", El(4, 19, I16({100, 100, 100, 130, 150, 100, 0, 30, 50, 0, 1})),
         kWmfChord, {100, 150, 130, 100, 130, 150, 70, 50}},
        {"POLYGON", El(4, 7, I16({0, 0, 10, 0, 5, 8})), kWmfPolygon, {3, 0, 0, 10, 0, 5, 8}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CgmRun r = Convert(Metafile(c.body));
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.check.ok) << r.check.error;
        // Drawn leaves out the background rectangle, so the RECTANGLE case also finds exactly one
        // record.
        auto recs = Drawn(r, c.function);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(Words(recs[0]), c.words);
    }
}

TEST_F(CgmElements, Markers)
{
    // Counts are for two markers. Types 2 and 5 take two strokes each, giving 4 LineTo records,
    // and type 3 takes three, giving 6. Type 0 must leave no ellipse.
    struct {
        int type;
        uint16_t function;
        size_t count;
    } cases[] = {{1, kWmfEllipse, 2}, {4, kWmfEllipse, 2}, {7, kWmfEllipse, 2}, {2, qvxtest::kWmfLineTo, 4},
                 {3, qvxtest::kWmfLineTo, 6}, {5, qvxtest::kWmfLineTo, 4}, {0, kWmfEllipse, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        CgmRun r = Convert(Metafile(Cat({El(5, 6, I16({c.type})), El(5, 7, I16({20})), El(4, 3, I16({100, 100, 200, 300}))})));
        EXPECT_EQ(r.rc, 0);
        auto recs = Drawn(r, c.function);
        EXPECT_EQ(recs.size(), c.count);
        if (c.function == kWmfEllipse && c.count != 0) {
            // The marker size is the full diameter: 20 around (100, 100) spans 90 to 110 both
            // ways.
            EXPECT_EQ(Words(recs[0]), (std::vector<int>{110, 110, 90, 90}));
            const auto *brush = BrushBefore(r, kWmfEllipse, 1);
            ASSERT_NE(brush, nullptr);
            // Type 4 is an open circle, so its brush is hollow (1); the other round types are
            // filled with a solid one (0).
            EXPECT_EQ(brush->Word(0), c.type == 4 ? 1 : 0);
        }
    }
}

TEST_F(CgmElements, Text)
{
    // The parameters are x, y, a final flag of 1, and then the counted string. Strings over 20
    // characters are forced into the long form.
    auto text = [](int x, int y, const std::string &s) { return El(4, 4, Cat({I16({x, y, 1}), Str(s)}), s.size() > 20); };
    // With the y axis pointing down, a height of 20 moves y from 200 to 190. In the last case the
    // length byte claims 9 characters but only two follow, and just those two may be written.
    struct {
        const char *name;
        Bytes body;
        Bytes descriptor;
        std::vector<std::string> strings;
        int x, y;
    } cases[] = {
        {"y up", text(100, 200, "hello"), {}, {"hello"}, 100, 200},
        {"y down shifts by half the height", Cat({El(5, 15, I16({20})), text(100, 200, "hello")}),
         El(2, 6, I16({0, 1000, 1000, 0})), {"hello"}, 100, 190},
        {"150 characters give 100", text(1, 2, std::string(150, 'q')), {}, {std::string(100, 'q')}, 1, 2},
        {"empty writes nothing", text(1, 2, ""), {}, {}, 0, 0},
        {"a string past the parameters", El(4, 4, Cat({I16({1, 2, 1}), U8({9, 'a', 'b'})})), {}, {"ab"}, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CgmRun r = Convert(Metafile(c.body, c.descriptor));
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.check.ok) << r.check.error;
        auto recs = r.Find(kWmfTextOut);
        ASSERT_EQ(recs.size(), c.strings.size());
        for (size_t i = 0; i < recs.size(); i++) {
            size_t n = recs[i]->Word(0);
            std::string s(recs[i]->params.begin() + 2, recs[i]->params.begin() + 2 + static_cast<long>(n));
            // The string as copied: up to its first zero byte.
            EXPECT_EQ(std::string(s.c_str()), c.strings[i]);
            // TextOut holds the byte count, the string padded to a whole word, then y and x. For a
            // count of 5 the string fills 3 words, so y is word 4 and x is word 5.
            size_t words = (n + 1) / 2;
            EXPECT_EQ(recs[i]->Short(1 + words), c.y);
            EXPECT_EQ(recs[i]->Short(2 + words), c.x);
        }
    }
}

TEST_F(CgmElements, FontsAndAlignment)
{
    // Font indexes 0, 1 and 2 pick these names in turn. Bold in the name gives weight 700, Italic
    // sets the italic byte, and the 30-character name is cut to 24.
    Bytes fonts = El(1, 13, Cat({Str("Helvetica-Bold"), Str("Times-Italic"), Str(std::string(30, 'z'))}));
    // Height and orientation stay set until changed, so "c" keeps the height of 24 and the level
    // baseline chosen for "b".
    Bytes body = Cat({El(5, 10, I16({0})), El(5, 15, I16({24})), El(5, 16, I16({-1, 0, 0, 1})),
                      El(4, 4, Cat({I16({0, 0, 1}), Str("a")})), El(5, 10, I16({1})),
                      El(5, 16, I16({0, 1, 1, 0})), El(4, 4, Cat({I16({0, 0, 1}), Str("b")})), El(5, 10, I16({2})),
                      El(4, 4, Cat({I16({0, 0, 1}), Str("c")})), El(5, 18, I16({2, 4})), El(5, 18, I16({9, 9}))});
    CgmRun r = Convert(Metafile(body, fonts));
    EXPECT_EQ(r.rc, 0);
    auto lf = Drawn(r, kWmfCreateFontIndirect);
    ASSERT_EQ(lf.size(), 3u);
    struct {
        int height, width, esc, weight, italic, charset, family;
        std::string face;
    } want[] = {{24, 12, -900, 700, 0, 255, 0x30, "Helvetica-Bold"},
                {24, 12, 0, 400, 1, 0, 0x30, "Times-Italic"},
                {24, 12, 0, 400, 0, 0, 0x30, std::string(24, 'z')}};
    for (size_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // Five words (height, width, escapement, orientation, weight) come first, then single
        // bytes: italic at 10, character set at 13, clip precision at 15, pitch and family at 17.
        // The face name starts at 18 and must end with a zero byte, as it is read here as a C
        // string.
        const auto &p = lf[i]->params;
        EXPECT_EQ(lf[i]->Short(0), want[i].height);
        EXPECT_EQ(lf[i]->Short(1), want[i].width);
        EXPECT_EQ(lf[i]->Short(2), want[i].esc);
        EXPECT_EQ(lf[i]->Short(4), want[i].weight);
        EXPECT_EQ(p[10], want[i].italic);
        EXPECT_EQ(p[13], want[i].charset);
        EXPECT_EQ(p[15], 16);
        EXPECT_EQ(p[17], want[i].family);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&p[18])), want[i].face);
    }
    auto align = r.Find(kWmfSetTextAlign);
    ASSERT_EQ(align.size(), 2u);
    // Centre (6) and baseline (24) come from the pair 2, 4. The pair 9, 9 is out of range and
    // falls back to 0, which is left and top.
    EXPECT_EQ(align[0]->Word(0), 6 | 24);
    EXPECT_EQ(align[1]->Word(0), 0);
}

TEST_F(CgmElements, OrientationAngles)
{
    // Each set holds the up vector and then the base vector. The escapement is the base vector's
    // angle in tenths of a degree, negated and measured over the full circle: (5, -5) points to
    // 315 degrees and gives -3150, not 450. The length of the vector does not matter, as (-10, 0)
    // shows.
    struct {
        std::vector<int> vectors;
        int height;
        int escapement;
    } cases[] = {{{0, 1, 1, 0}, 1, 0}, {{-1, 0, 0, 1}, 1, -900}, {{0, 1, -10, 0}, 1, -1800}, {{0, 1, 5, -5}, 1, -3150}};
    for (const auto &c : cases) {
        Bytes o = El(5, 16, I16({c.vectors[0], c.vectors[1], c.vectors[2], c.vectors[3]}));
        CgmRun r = Convert(Metafile(Cat({El(5, 15, I16({c.height})), o, El(4, 4, Cat({I16({0, 0, 1}), Str("x")}))})));
        auto lf = Drawn(r, kWmfCreateFontIndirect);
        ASSERT_EQ(lf.size(), 1u);
        EXPECT_EQ(lf[0]->Short(2), c.escapement);
    }
}

TEST_F(CgmElements, FillsHatchesAndEdges)
{
    Bytes rect = El(4, 11, I16({0, 0, 10, 10}));
    // Brush styles are 0 solid, 1 hollow and 2 hatched; pen styles are 0 solid, 1 dashed and 5
    // null. An interior style or hatch index outside the known range still yields a usable brush,
    // hollow or with hatch 0, rather than a failed conversion.
    struct {
        const char *name;
        Bytes attrs;
        int brushStyle, hatch;
        int penStyle;
    } cases[] = {
        {"hollow", {}, 1, 0, 0},
        {"solid", El(5, 22, I16({1})), 0, 0, 0},
        {"hatch 4", Cat({El(5, 22, I16({3})), El(5, 24, I16({4}))}), 2, 2, 0},
        {"hatch -12", Cat({El(5, 22, I16({3})), El(5, 24, I16({-12}))}), 2, 1, 0},
        {"hatch 9", Cat({El(5, 22, I16({3})), El(5, 24, I16({9}))}), 2, 0, 0},
        {"solid without edge", Cat({El(5, 22, I16({1})), El(5, 30, I16({0}))}), 0, 0, 5},
        {"edge width 0, mode 1", Cat({El(5, 22, I16({1})), El(5, 28, I16({0}))}), 0, 0, 5},
        {"dashed edge", Cat({El(5, 22, I16({1})), El(5, 27, I16({2}))}), 0, 0, 1},
        {"interior out of table", El(5, 22, I16({40})), 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CgmRun r = Convert(Metafile(Cat({c.attrs, rect})));
        EXPECT_EQ(r.rc, 0);
        const auto *brush = BrushBefore(r, kWmfRectangle, 1);
        const auto *pen = PenBefore(r, kWmfRectangle, 1);
        ASSERT_NE(brush, nullptr);
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(brush->Word(0), c.brushStyle);
        // The hatch word means something only for a hatched brush, so it is left unchecked for the
        // others.
        if (c.brushStyle == 2) {
            EXPECT_EQ(brush->Word(3), c.hatch);
        }
        EXPECT_EQ(pen->Word(0), c.penStyle);
    }
}

TEST_F(CgmElements, Patterns)
{
    Bytes rect = El(4, 11, I16({0, 0, 10, 10}));
    // The four words are the table index, the columns, the rows and the bits per cell. Each byte
    // that follows is then one row of eight cells.
    Bytes table = El(5, 32, Cat({I16({1, 8, 8, 1}), U8({0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81})}));
    // A table whose dimensions ask for more bits than it holds, with a
    // product past 16 bits: only what it holds, zeros after.
    Bytes huge = El(5, 32, Cat({I16({2, 32767, 32767, 1}), U8({0xF0, 0x0F})}));
    struct {
        const char *name;
        Bytes body;
        std::vector<int> rows;
    } cases[] = {
        {"pattern 1", Cat({table, El(5, 25, I16({1})), rect}), {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}},
        {"short table", Cat({huge, El(5, 25, I16({2})), rect}), {0xF0, 0x0F, 0, 0, 0, 0, 0, 0}},
        {"unknown index takes the first", Cat({table, El(5, 25, I16({7})), rect}),
         {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CgmRun r = Convert(Metafile(c.body));
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.check.ok) << r.check.error;
        auto dib = r.Find(kWmfDIBCreatePatternBrush);
        ASSERT_EQ(dib.size(), 1u);
        // The size is in words: 6 bytes of record header, 4 of style and usage, 48 of bitmap
        // header with two palette entries, and 8 rows of 4 bytes make 90 bytes, or 45 words. Rows
        // are padded to 4 bytes, hence the step of 4 below.
        EXPECT_EQ(dib[0]->size, 45u);
        for (size_t i = 0; i < 8; i++) EXPECT_EQ(dib[0]->params[4 + 48 + 4 * i], c.rows[i]) << i;
    }
    // PATTERN INDEX without a table leaves the interior hollow.
    CgmRun none = Convert(Metafile(Cat({El(5, 25, I16({1})), rect})));
    EXPECT_TRUE(none.Find(kWmfDIBCreatePatternBrush).empty());
}

TEST_F(CgmElements, ColourTableLimits)
{
    // Three bytes make an entry, so 30 bytes from index 250 would reach 260 and are refused with
    // 350, while 18 bytes end exactly at 256 and fit. A negative start and unsupported precisions
    // fail the whole conversion too, instead of being skipped.
    struct {
        const char *name;
        Bytes descriptor;
        Bytes table;
        short rc;
    } cases[] = {
        {"250 + 10 entries", {}, El(5, 34, Cat({U8({250}), Bytes(30, 1)})), 350},
        {"250 + 6 entries", {}, El(5, 34, Cat({U8({250}), Bytes(18, 1)})), 0},
        {"colour precision 2", El(1, 7, I16({2})), El(5, 34, Cat({U8({0}), Bytes(6, 1)})), 350},
        {"negative start", El(1, 8, I16({16})), El(5, 34, Cat({I16({-3}), Bytes(6, 1)})), 350},
        {"index precision 32", El(1, 8, I16({32})), El(5, 34, Cat({I32({0}), Bytes(6, 1)})), 350},
        {"96 entries", {}, El(5, 34, Cat({U8({0}), Bytes(288, 7)})), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(Metafile(c.table, c.descriptor)).rc, c.rc);
    }
}

TEST_F(CgmElements, DirectionAndExtents)
{
    // x grows leftward: the window's x extent comes out negative (mirrored).
    CgmRun r = Convert(Metafile(El(4, 1, I16({0, 0, 1000, 500})), El(2, 6, I16({1000, 0, 0, 500}))));
    EXPECT_EQ(r.rc, 0);
    auto ext = r.Find(kWmfSetWindowExt);
    ASSERT_EQ(ext.size(), 1u);
    // The margin is a 250th of the span plus 1 on each side: 1000 + 2 * 5 + 1 = 1011 and 500 + 2 *
    // 3 + 1 = 507. Word 1 is the x extent, word 0 the y extent, negative here because y grows
    // upward.
    EXPECT_EQ(ext[0]->Short(1), -1011);
    EXPECT_EQ(ext[0]->Short(0), -507);
    // A second picture's VDC EXTENT changes nothing.
    Bytes two = Cat({El(0, 1, Str("t")), El(2, 6, I16({0, 0, 1000, 500})), El(0, 3, Str("a")), El(0, 4),
                     El(4, 1, I16({0, 0, 1000, 500})), El(0, 5), El(0, 3, Str("b")), El(2, 6, I16({1000, 500, 0, 0})),
                     El(0, 4), El(0, 5), El(0, 2)});
    CgmRun second = Convert(two);
    // The second picture's extent runs from 1000 down to 0, so taking it over would have turned
    // this value negative.
    EXPECT_EQ(second.Find(kWmfSetWindowExt)[0]->Short(1), 1011);
}

TEST_F(CgmElements, DefaultsReplacement)
{
    Bytes line = El(4, 1, I16({0, 0, 10, 10}));
    Bytes rect = Cat({El(5, 22, I16({1})), El(4, 11, I16({0, 0, 5, 5}))});
    // The unknown class 9 element sits between the two colours to show that the block is read on
    // past it: line entry 2 is red and fill entry 3 is green.
    Bytes inner = Cat({El(5, 4, U8({2})), El(9, 9, U8({1, 2})), El(5, 23, U8({3}))});
    CgmRun r = Convert(Metafile(Cat({El(1, 12, inner), line, rect})));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(PenColour(PenBefore(r, kWmfPolyline)), 0x0000FFu);
    EXPECT_EQ(BrushBefore(r, kWmfRectangle, 1)->Dword(1), 0x00FF00u);
    // An MDR inside an MDR is skipped; what follows it still applies.
    Bytes nested = inner;
    // Each round wraps the block once more and adds LINE COLOUR 4 behind it, so the outermost
    // block ends with entry 4, which is blue. Forty levels also show that depth does no harm.
    for (int i = 0; i < 40; i++) nested = Cat({El(1, 12, nested, true), El(5, 4, U8({4}))});
    CgmRun n = Convert(Metafile(Cat({El(1, 12, nested, true), line})));
    EXPECT_EQ(n.rc, 0);
    EXPECT_EQ(PenColour(PenBefore(n, kWmfPolyline)), 0xFF0000u);
    // An element that runs past the block ends it.
    Bytes past = Cat({El(5, 4, U8({2})), I16({(5 << 12) | (4 << 5) | 20}), U8({3})});
    CgmRun p = Convert(Metafile(Cat({El(1, 12, past), line})));
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(PenColour(PenBefore(p, kWmfPolyline)), 0x0000FFu);
}

TEST_F(CgmElements, TransparencyAndControl)
{
    Bytes rect = Cat({El(5, 22, I16({1})), El(4, 11, I16({0, 0, 5, 5}))});
    CgmRun on = Convert(Metafile(rect));
    // Transparency on: the fill is bracketed by SetBkMode(2) and (1).
    auto modes = Drawn(on, kWmfSetBkMode);
    // SetBkMode 2 is opaque and 1 is transparent, so the mode is put back after the fill.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0]->Word(0), 2);
    EXPECT_EQ(modes[1]->Word(0), 1);
    // AUXILIARY COLOUR 2 appears as a background colour of red. The two TRANSPARENCY elements, 0
    // and then 2, leave a single SetBkMode between them, the opaque one.
    CgmRun off = Convert(Metafile(Cat({El(3, 3, U8({2})), El(3, 4, I16({0})), El(3, 4, I16({2}))})));
    auto colour = Drawn(off, kWmfSetBkColor);
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0]->Dword(0), 0x0000FFu);
    auto m = Drawn(off, kWmfSetBkMode);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->Word(0), 2);
    // The body is empty in these three, so the 350 can only come from the descriptor: a VDC type
    // other than 0 or 1, and two real formats with widths that are not supported.
    EXPECT_EQ(Convert(Metafile({}, El(1, 3, I16({2})))).rc, 350);
    EXPECT_EQ(Convert(Metafile({}, El(1, 5, I16({0, 40, 23})))).rc, 350);
    EXPECT_EQ(Convert(Metafile({}, El(3, 2, I16({1, 0, 16})))).rc, 350);
}

TEST_F(CgmElements, CellArray)
{
    Bytes corners = I16({0, 0, 2, 2, 2, 0, 2, 2});  // P, Q, R, nx, ny
    // Each cell list opens with the colour precision and the packed representation 1. At 24 bits a
    // cell takes three bytes, so three bytes colour only the first of the four cells, and the rest
    // get no pixel. At 8 bits the bytes are indexes into the colour table.
    struct {
        const char *name;
        Bytes cells;
        std::vector<COLORREF> colours;
    } cases[] = {
        {"24 bits", Cat({I16({24, 1}), U8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}),
         {0x030201, 0x060504, 0x090807, 0x0C0B0A}},
        {"8 bits", Cat({I16({8, 1}), U8({1, 2, 3, 4})}), {0x000000, 0x0000FF, 0x00FF00, 0xFF0000}},
        {"colours run out", Cat({I16({24, 1}), U8({1, 2, 3})}), {0x030201}},
        {"precision 4 draws nothing", Cat({I16({4, 1}), U8({1, 2, 3, 4})}), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CgmRun r = Convert(Metafile(El(4, 9, Cat({corners, c.cells}))));
        EXPECT_EQ(r.rc, 0);
        auto px = r.Find(kWmfSetPixel);
        ASSERT_EQ(px.size(), c.colours.size());
        for (size_t i = 0; i < px.size(); i++) {
            // SetPixel stores the colour, then y, then x. Cells run along x first, so cell 3 of
            // this 2 by 2 array is at x 1, y 1.
            EXPECT_EQ(px[i]->Dword(0), c.colours[i]);
            EXPECT_EQ(px[i]->Short(3), static_cast<int>(i % 2));
            EXPECT_EQ(px[i]->Short(2), static_cast<int>(i / 2));
        }
    }
}

TEST_F(CgmElements, Producers)
{
    Bytes line = El(4, 1, I16({0, 0, 10, 10}));
    // A producer is recognised by the metafile description or by the name in BEGIN METAFILE, and
    // changes the default line colour or the background. The mixed-case Micrografx name must still
    // match.
    struct {
        const char *name;
        Bytes descriptor;
        std::string metafileName;
        COLORREF lineColour;
        bool background;
    } cases[] = {
        {"GSS*CGM", El(1, 2, Str("GSS*CGM by someone")), "t", 0x000000, true},
        {"gss*cgm is kind 0", El(1, 2, Str("gss*cgm")), "t", 0x000000, true},
        {"CDI*CGM draws white", El(1, 2, Str("CDI*CGM")), "t", 0xFFFFFF, true},
        // BEGIN PICTURE resets the line colour of these two.
        {"Micrografx writes no background", {}, "MICROgrafx Designer", 0x000000, false},
        {"APGS by name", {}, "APGS file", 0x000000, true},
        {"apgs in other case is not", {}, "apgs file", 0x000000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CgmRun r = Convert(Metafile(line, c.descriptor, c.metafileName));
        EXPECT_EQ(r.rc, 0);
        EXPECT_TRUE(r.check.ok) << r.check.error;
        EXPECT_EQ(PenColour(PenBefore(r, kWmfPolyline)), c.lineColour);
        // Find and not Drawn, because the body is one line, so a rectangle anywhere can only be
        // the background.
        EXPECT_EQ(r.Find(kWmfRectangle).size(), c.background ? 1u : 0u);
    }
    // Freelance's table: entry 2 is 0xFF4A00.
    CgmRun f = Convert(Metafile(Cat({El(5, 4, U8({2})), line}), El(1, 2, Str("Freelance Graphics"))));
    // Entry 2 is red in the usual table, so this value shows that the description swapped the
    // whole table before LINE COLOUR was looked up.
    EXPECT_EQ(PenColour(PenBefore(f, kWmfPolyline)), 0xFF4A00u);
    EXPECT_EQ(f.Find(kWmfSetTextColor).size() >= 1, true);
}

}  // namespace
