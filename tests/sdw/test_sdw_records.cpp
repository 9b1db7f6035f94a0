// The records that Ami Pro drawings become, worked out by hand from the
// byte layouts: the file frame, pens, brushes, curve points, text and
// bitmaps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hookedtest.h"
#include "sdw_helpers.h"

using namespace sdwtest;
using qvxtest::WmfRecord;

namespace {

// Adds no state of its own. Each test builds a drawing, runs it through Convert and examines the
// result code, the bytes and the parsed records in the returned Output.
class SdwRecords : public qvxtest::HookedTest {};

// The fourth colour byte is deliberately not zero: it must not reach the output, where the pen's
// colour is expected as 0x000000FF.
const LineStyle kRed{0, {0xFF, 0, 0, 0x80}};
const Box kBounds{0, 0, 2000, 1000};

std::vector<const WmfRecord *> Find(const Output &o, uint16_t f) { return o.check.Find(f); }

// A BMP made by an independent encoder: the shell command's output.
Bytes Command(const std::string &cmd)
{
    Bytes out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

// A metafile image writes no drawing records, which leaves just the setup and closing records
// around an empty body. The numbers here are the base on which the other tests' object and default
// pen counts rest.
TEST_F(SdwRecords, MetafileImageAloneGivesTheBareFrame)
{
    Output o = Convert(Drawing(kBounds, {MetafileImage({0, 0, 10, 10}, 16)}));
    ASSERT_EQ(o.rc, 0);
    ASSERT_TRUE(o.check.ok) << o.check.error;
    EXPECT_EQ(o.wmf.size(), 364u);
    EXPECT_EQ(o.check.left, 0);
    EXPECT_EQ(o.check.top, 0);
    EXPECT_EQ(o.check.right, 2000);
    EXPECT_EQ(o.check.bottom, 1000);
    EXPECT_EQ(o.check.inch, 1440);
    EXPECT_EQ(o.check.checksum, 0x5689);
    // The size field is in words and covers the whole output, placeable header included: 182 words
    // are the 364 bytes above.
    EXPECT_EQ(o.check.fileSize, 182u);
    EXPECT_EQ(o.check.objects, 6);
    // 28 words are a font record: 3 for the record header and 25 for a LOGFONT of 50 bytes.
    EXPECT_EQ(o.check.largestRecord, 28u);
    auto org = Find(o, qvxtest::kWmfSetWindowOrg), ext = Find(o, qvxtest::kWmfSetWindowExt);
    ASSERT_EQ(org.size(), 1u);
    ASSERT_EQ(ext.size(), 1u);
    EXPECT_EQ(org[0]->Short(0), 0);
    EXPECT_EQ(org[0]->Short(1), 0);
    // Window records carry y before x, so the height 1000 comes first and the width 2000 second.
    EXPECT_EQ(ext[0]->Short(0), 1000);
    EXPECT_EQ(ext[0]->Short(1), 2000);
    EXPECT_TRUE(Body(o.check).empty());
    // The close: RestoreDC(-1), then the slots deleted in their order.
    const auto &r = o.check.records;
    // Counted from the end: the last record closes the metafile, the six before it delete slots 0
    // to 5, and the one before those restores the device context.
    ASSERT_GE(r.size(), 8u);
    EXPECT_EQ(r[r.size() - 8].function, qvxtest::kWmfRestoreDC);
    EXPECT_EQ(r[r.size() - 8].Short(0), -1);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(r[r.size() - 7 + i].function, qvxtest::kWmfDeleteObject);
        EXPECT_EQ(r[r.size() - 7 + i].Short(0), i);
    }
}

TEST_F(SdwRecords, UnitsPerInch)
{
    // A requested dpi wins whatever the bounds are. Without one, a drawing with both sides up to
    // 1440 gets 72, and a single unit more on either side, as in 1000 by 1441, gives 1440.
    struct Case {
        Box bounds;
        uint16_t dpi;
        uint16_t inch;
    } cases[] = {
        {{0, 0, 2000, 1000}, 0, 1440},
        {{0, 0, 1440, 1440}, 0, 72},
        {{0, 0, 1000, 1441}, 0, 1440},
        {{0, 0, 2000, 1000}, 600, 600},
        {{0, 0, 100, 100}, 300, 300},
    };
    for (const Case &c : cases) {
        FILTEROPTION opt = qvxtest::MakeOption();
        opt.dpi = c.dpi;
        Output o = Convert(Drawing(c.bounds, {Line({0, 0, 10, 10})}), &opt);
        ASSERT_EQ(o.rc, 0);
        EXPECT_TRUE(o.check.ok) << o.check.error;
        EXPECT_EQ(o.check.inch, c.inch) << c.bounds.x2 << "x" << c.bounds.y2 << " dpi " << c.dpi;
        EXPECT_EQ(opt.dwOption & 1, 1u);
    }
}

// The placeable box needs left below right, so it is sorted, while the window keeps the direction
// of the file: origin x 2000 and extent 0 - 2000 = -2000, which preserves the mirroring.
TEST_F(SdwRecords, ReversedBoundsGiveAnOrderedBoxAndANegativeExtent)
{
    Output o = Convert(Drawing({2000, 0, 0, 1000}, {Line({0, 0, 10, 10})}));
    ASSERT_EQ(o.rc, 0);
    EXPECT_TRUE(o.check.ok) << o.check.error;
    EXPECT_EQ(o.check.left, 0);
    EXPECT_EQ(o.check.right, 2000);
    auto ext = Find(o, qvxtest::kWmfSetWindowExt);
    ASSERT_EQ(ext.size(), 1u);
    EXPECT_EQ(ext[0]->Short(1), -2000);
    EXPECT_EQ(Find(o, qvxtest::kWmfSetWindowOrg)[0]->Short(1), 2000);
}

TEST_F(SdwRecords, PensAreWrittenWhenTheStyleChanges)
{
    LineStyle blue{2, {0, 0, 0xFF, 0}};
    Output o = Convert(Drawing(kBounds, {Line({0, 0, 100, 100}, kRed), Line({10, 10, 200, 200}, kRed),
                                         Line({20, 20, 300, 300}, blue, 3)}));
    ASSERT_EQ(o.rc, 0);
    ASSERT_TRUE(o.check.ok) << o.check.error;
    // A pen change takes four records: select a spare pen, delete the old one, create the new one,
    // select it. The spare comes first because an object should not be deleted while it is
    // selected. The second line has the same pen as the first and adds just MoveTo and LineTo.
    std::vector<uint16_t> expect = {
        qvxtest::kWmfSelectObject, qvxtest::kWmfDeleteObject, qvxtest::kWmfCreatePenIndirect,
        qvxtest::kWmfSelectObject, qvxtest::kWmfMoveTo,       qvxtest::kWmfLineTo,
        qvxtest::kWmfMoveTo,       qvxtest::kWmfLineTo,       qvxtest::kWmfSelectObject,
        qvxtest::kWmfDeleteObject, qvxtest::kWmfCreatePenIndirect, qvxtest::kWmfSelectObject,
        qvxtest::kWmfMoveTo,       qvxtest::kWmfLineTo};
    auto body = Body(o.check);
    EXPECT_EQ(Functions(body), expect);
    auto pens = Find(o, qvxtest::kWmfCreatePenIndirect);
    ASSERT_EQ(pens.size(), 4u);  // the two defaults and two of the drawing
    EXPECT_EQ(pens[2]->Word(0), 0);
    EXPECT_EQ(pens[2]->Word(1), 1);
    // Within the pen record word 0 is the style, words 1 and 2 hold the width and words 3 and 4
    // the colour, with red in the lowest byte.
    EXPECT_EQ(pens[2]->Dword(3), 0x000000FFu);
    EXPECT_EQ(pens[3]->Word(0), 2);
    EXPECT_EQ(pens[3]->Word(1), 3);
    EXPECT_EQ(pens[3]->Dword(3), 0x00FF0000u);
    // The first pen goes into slot 0 after the spare of slot 3 is selected.
    EXPECT_EQ(body[0].Short(0), 3);
    EXPECT_EQ(body[1].Short(0), 0);
    EXPECT_EQ(body[3].Short(0), 0);
    // MoveTo and LineTo carry y, then x.
    EXPECT_EQ(body[4].Short(0), 0);
    EXPECT_EQ(body[5].Short(0), 100);
    EXPECT_EQ(body[5].Short(1), 100);
}

// Style 0, black and width 0 equal the pen already selected by the frame, so no pen records are
// expected at all.
TEST_F(SdwRecords, SolidBlackHairlineKeepsTheDefaultPen)
{
    Output o = Convert(Drawing(kBounds, {Line({0, 0, 100, 100}, {}, 0)}));
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(Functions(Body(o.check)), (std::vector<uint16_t>{qvxtest::kWmfMoveTo, qvxtest::kWmfLineTo}));
}

TEST_F(SdwRecords, Brushes)
{
    const std::vector<Pt> tri{{0, 0}, {100, 0}, {50, 80}};
    // Styles 6 to 11 become hatches numbered style minus 6, so 8 gives hatch 2. Style 5 is solid,
    // and values outside the known range fall back to hollow. Style 12 is left out because it
    // writes a different record, tested further down.
    struct Case {
        int fillStyle;
        uint16_t brushStyle;
        uint16_t hatch;
        uint32_t color;
    } cases[] = {
        {5, 0, 0, 0x00332211u},   // solid
        {6, 2, 0, 0x00332211u},   // hatched 0
        {8, 2, 2, 0x00332211u},   // hatched 2
        {11, 2, 5, 0x00332211u},  // hatched 5
        {0, 1, 0, 0x00332211u},   // hollow, carrying the colour
        {13, 1, 0, 0x00332211u},  // out of range: hollow
    };
    for (const Case &c : cases) {
        Fill f;
        f.style = c.fillStyle;
        // The fourth byte 0x44 is dropped: 0x11, 0x22, 0x33 become the colour value 0x00332211.
        f.color1 = {0x11, 0x22, 0x33, 0x44};
        Output o = Convert(Drawing(kBounds, {Polygon({0, 0, 100, 80}, tri, kRed, f)}));
        ASSERT_EQ(o.rc, 0);
        ASSERT_TRUE(o.check.ok) << o.check.error;
        auto brushes = Find(o, qvxtest::kWmfCreateBrushIndirect);
        // The frame creates two brushes, so the drawing's own is the third, at index 2.
        ASSERT_EQ(brushes.size(), 3u) << "fill style " << c.fillStyle;
        EXPECT_EQ(brushes[2]->Word(0), c.brushStyle) << "fill style " << c.fillStyle;
        EXPECT_EQ(brushes[2]->Dword(1), c.color) << "fill style " << c.fillStyle;
        EXPECT_EQ(brushes[2]->Word(3), c.hatch) << "fill style " << c.fillStyle;
        auto poly = Find(o, qvxtest::kWmfPolygon);
        ASSERT_EQ(poly.size(), 1u);
        EXPECT_EQ(poly[0]->Word(0), 3);
    }
}

// A polyline has no fill attribute. It still gets a brush record, hollow and white, so that a
// brush left over from an earlier object does not stay selected.
TEST_F(SdwRecords, ObjectWithoutFillTakesAHollowWhiteBrush)
{
    Output o = Convert(Drawing(kBounds, {Polyline({0, 0, 100, 100}, {{0, 0}, {100, 100}, {100, 0}}, kRed)}));
    ASSERT_EQ(o.rc, 0);
    auto brushes = Find(o, qvxtest::kWmfCreateBrushIndirect);
    ASSERT_EQ(brushes.size(), 3u);
    EXPECT_EQ(brushes[2]->Word(0), 1);
    EXPECT_EQ(brushes[2]->Dword(1), 0x00FFFFFFu);
    EXPECT_EQ(Find(o, qvxtest::kWmfPolyline).size(), 1u);
}

// The pattern's two colours are stored red, green, blue as every colour of
// the file, and go into the DIB's colour table as blue, green, red, 0.
TEST_F(SdwRecords, PatternFillsWriteAFreshDibBrushEachTime)
{
    Fill f;
    f.style = 12;
    f.color1 = {0xFF, 0x10, 0x00, 0x00};
    f.color2 = {0x00, 0x20, 0xFF, 0x00};
    f.rows = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    const std::vector<Pt> sq{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    Output o = Convert(Drawing(kBounds, {Shape(6, {0, 0, 100, 100}, sq, kRed, f), Shape(6, {0, 0, 100, 100}, sq, kRed, f)}));
    ASSERT_EQ(o.rc, 0);
    ASSERT_TRUE(o.check.ok) << o.check.error;
    auto dib = Find(o, qvxtest::kWmfDIBCreatePatternBrush);
    // Both squares have the same fill, and each still gets a brush record, in contrast to the
    // pens, which are written only on a change.
    ASSERT_EQ(dib.size(), 2u);
    for (const WmfRecord *r : dib) {
        // 45 words: 3 of record header, 2 of style and usage, 20 of bitmap header, 4 for two
        // colours and 16 for eight rows padded to 4 bytes.
        EXPECT_EQ(r->size, 45u);
        EXPECT_EQ(r->Word(0), 3);
        EXPECT_EQ(r->Word(1), 0);
        const auto &p = r->params;
        // 4 bytes of words, 40 of header, then the colour table.
        ASSERT_GE(p.size(), 52u);
        EXPECT_EQ((std::vector<uint8_t>(p.begin() + 44, p.begin() + 52)),
                  (std::vector<uint8_t>{0x00, 0x10, 0xFF, 0, 0xFF, 0x20, 0x00, 0}));
        // The bits begin after the colour table at byte 52. Rows are 4 bytes apart because of the
        // padding, so the second row's pattern byte is at 56.
        EXPECT_EQ(p[52], 0x81);
        EXPECT_EQ(p[56], 0x42);
    }
    auto bk = Find(o, qvxtest::kWmfSetBkColor);
    auto tx = Find(o, qvxtest::kWmfSetTextColor);
    ASSERT_EQ(bk.size(), 2u);
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(bk[0]->Dword(0), 0u);
    EXPECT_EQ(tx[0]->Dword(0), 0u);
}

// Point counts of the flattened curves.
TEST_F(SdwRecords, CurvePoints)
{
    // The last step takes up the rounding: for m = 1000 the offsets are 333, 666 and 1000, so the
    // steps are 333, 333 and 334.
    auto corners = [](int m) {
        // Four corners of four control points each; the first corner's x
        // steps add up to m.
        std::vector<Pt> p;
        for (int k = 0; k < 4; k++) {
            int x0 = k * 10;
            p.push_back({x0, 0});
            p.push_back({x0 + m / 3, 0});
            p.push_back({x0 + 2 * m / 3, 0});
            p.push_back({x0 + m, 5});
        }
        return p;
    };
    // The number of points follows the size of the curve. The four equal corners give 80 points at
    // m = 1000, 20 a corner, but 16 at m = 100, 4 a corner. The rectangle's corners pass through
    // without flattening.
    struct Case {
        std::string name;
        Bytes record;
        uint16_t function;
        uint16_t points;
    } cases[] = {
        {"rounded rectangle m=1000", Shape(8, {0, 0, 1000, 1000}, corners(1000), kRed), qvxtest::kWmfPolygon, 80},
        {"rounded square m=100", Shape(9, {0, 0, 100, 100}, corners(100), kRed), qvxtest::kWmfPolygon, 16},
        {"oval 1000x1000", Shape(10, {0, 0, 1000, 1000}, EllipsePoints({0, 0, 1000, 1000}), kRed), qvxtest::kWmfPolygon,
         77},
        {"small circle", Shape(11, {0, 0, 60, 60}, EllipsePoints({0, 0, 60, 60}), kRed), qvxtest::kWmfPolygon, 13},
        {"arc sx 300 sy 60", Arc({0, 0, 300, 60}, {{0, 0}, {100, 20}, {200, 40}, {300, 60}}, kRed),
         qvxtest::kWmfPolyline, 6},
        {"rectangle", Shape(6, {0, 0, 10, 10}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, kRed), qvxtest::kWmfPolygon, 4},
    };
    for (const Case &c : cases) {
        Output o = Convert(Drawing(kBounds, {c.record}));
        ASSERT_EQ(o.rc, 0) << c.name;
        ASSERT_TRUE(o.check.ok) << c.name << ": " << o.check.error;
        auto recs = Find(o, c.function);
        ASSERT_EQ(recs.size(), 1u) << c.name;
        EXPECT_EQ(recs[0]->Word(0), c.points) << c.name;
        // Three words of header, one for the count and two for each point: 80 points make 164
        // words.
        EXPECT_EQ(recs[0]->size, 4u + 2u * c.points) << c.name;
    }
    // The arc runs from its first control point to (nearly) its last.
    Output o = Convert(Drawing(kBounds, {Arc({0, 0, 300, 60}, {{-10, -7}, {100, 20}, {200, 40}, {300, 60}}, kRed)}));
    // The start lies at negative coordinates to show that points are written as signed values, x
    // before y, and that the first control point is kept exactly.
    auto pl = Find(o, qvxtest::kWmfPolyline);
    ASSERT_EQ(pl.size(), 1u);
    EXPECT_EQ(pl[0]->Short(1), -10);
    EXPECT_EQ(pl[0]->Short(2), -7);
    // The x of the last point is at word 2n - 1, so at word 11 for 6 points. Flattening may miss
    // the end point by one unit.
    EXPECT_NEAR(pl[0]->Short(2 * pl[0]->Word(0) - 1), 300, 1);
}

TEST_F(SdwRecords, TextOutIsPaddedToAWord)
{
    // Record sizes are 3 words of header, 1 for the length, the padded text and 2 for the
    // position: "Hi!" takes 3 + 1 + 2 + 2 = 8. Carriage return and line feed each turn into a
    // blank, so the length does not change.
    struct Case {
        std::string text;
        uint32_t size;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"Hi!", 8, {'H', 'i', '!', 0xFF}},
        {"Hi", 7, {'H', 'i'}},
        {"a\r\nb", 8, {'a', ' ', ' ', 'b'}},
    };
    for (const Case &c : cases) {
        Output o = Convert(Drawing(kBounds, {Text({100, 200, 500, 400}, c.text)}));
        ASSERT_EQ(o.rc, 0);
        ASSERT_TRUE(o.check.ok) << o.check.error;
        auto t = Find(o, qvxtest::kWmfTextOut);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0]->size, c.size) << c.text;
        // The length is the text's own, without the padding byte: 3 for "Hi!" although 4 bytes are
        // stored.
        EXPECT_EQ(t[0]->Word(0), c.text.size());
        EXPECT_EQ(std::vector<uint8_t>(t[0]->params.begin() + 2, t[0]->params.begin() + 2 + c.bytes.size()), c.bytes);
        // The position follows the padded text: for 4 bytes it starts at word 1 + 4 / 2 = 3, y
        // first and then x, taken from the top left corner of the text's box.
        size_t w = 1 + c.bytes.size() / 2;
        EXPECT_EQ(t[0]->Short(w), 200);
        EXPECT_EQ(t[0]->Short(w + 1), 100);
    }
    // An empty text writes nothing.
    Output o = Convert(Drawing(kBounds, {Text({100, 200, 500, 400}, "")}));
    ASSERT_EQ(o.rc, 0);
    EXPECT_TRUE(Body(o.check).empty());
}

// The LOGFONT of a text's font record, as written.
struct WrittenFont {
    int16_t height, escapement, weight;
    uint8_t italic, underline, strike, charset, outPrecision, pitch;
    std::string face;
};
// Reads the last font record, which is the one made for the text. When there is none, or it is too
// short for a full LOGFONT, the zeroed struct comes back and the caller's expectations fail
// instead of a read past the end.
WrittenFont LastFont(const Output &o)
{
    auto fonts = o.check.Find(qvxtest::kWmfCreateFontIndirect);
    WrittenFont f{};
    if (fonts.empty()) return f;
    const auto &p = fonts.back()->params;
    if (p.size() < 50) return f;
    f.height = fonts.back()->Short(0);
    f.escapement = fonts.back()->Short(2);
    f.weight = fonts.back()->Short(4);
    // Five 16-bit fields take bytes 0 to 9, so the single-byte fields begin at 10; the face name
    // starts at 18.
    f.italic = p[10], f.underline = p[11], f.strike = p[12], f.charset = p[13], f.outPrecision = p[14];
    f.pitch = p[17];
    // strnlen is bounded because the name may fill its 32 bytes without a zero; the size check
    // above guarantees that those bytes exist.
    f.face.assign(reinterpret_cast<const char *>(p.data() + 18), strnlen(reinterpret_cast<const char *>(p.data() + 18), 32));
    return f;
}

class SdwFonts : public SdwRecords {
protected:
    void TearDown() override
    {
        // The variable belongs to the whole process, so it is removed here or the tests that run
        // later would also see TrueType enabled.
        unsetenv("QVX_WININI");
        SdwRecords::TearDown();
    }
    // Writes a win.ini that enables TrueType and points QVX_WININI at it. The caller owns the
    // directory and must keep it alive until the conversions are done.
    void TrueType(qvxtest::TempDir &dir)
    {
        qvxtest::Bytes ini;
        std::string text = "[TrueType]\nTTEnable=1\n";
        ini.assign(text.begin(), text.end());
        qvxtest::WriteFile(dir.Path("win.ini"), ini);
        setenv("QVX_WININI", dir.Path("win.ini").c_str(), 1);
    }
};

TEST_F(SdwFonts, StyleBitsHeightAndAngle)
{
    Font f;
    f.face = "Times New Roman";
    f.height = 300;
    f.styleBits = 0x87;  // bold, italic, underline, strike-out
    f.angle = 450;
    Output o = Convert(Drawing(kBounds, {Text({0, 0, 100, 100}, "x", f)}));
    ASSERT_EQ(o.rc, 0);
    WrittenFont w = LastFont(o);
    EXPECT_EQ(w.height, 300);
    // The angle changes sign on the way out: 450 in the drawing is written as -450.
    EXPECT_EQ(w.escapement, -450);
    EXPECT_EQ(w.weight, 700);
    EXPECT_EQ(w.italic, 1);
    EXPECT_EQ(w.underline, 1);
    EXPECT_EQ(w.strike, 1);
    EXPECT_EQ(w.charset, 255);
    EXPECT_EQ(w.outPrecision, 0);
    // The same font with its style bits cleared shows that weight 700 and the three flags came
    // from the bits and not from the face.
    f.styleBits = 0;
    o = Convert(Drawing(kBounds, {Text({0, 0, 100, 100}, "x", f)}));
    w = LastFont(o);
    EXPECT_EQ(w.weight, 400);
    EXPECT_EQ(w.italic + w.underline + w.strike, 0);
}

// The order matters: the first conversion runs before win.ini is set up and gives the fallback
// "system", the second afterwards and gives Arial. With TrueType on, the pitch byte also gains bit
// 0x04 and the output precision becomes 4.
TEST_F(SdwFonts, EmptyFaceWithAndWithoutTrueType)
{
    Output o = Convert(Drawing(kBounds, {Text({0, 0, 100, 100}, "x")}));
    ASSERT_EQ(o.rc, 0);
    WrittenFont w = LastFont(o);
    EXPECT_EQ(w.face, "system");
    EXPECT_EQ(w.charset, 255);
    EXPECT_EQ(w.pitch, 0x30);

    qvxtest::TempDir dir;
    TrueType(dir);
    o = Convert(Drawing(kBounds, {Text({0, 0, 100, 100}, "x")}));
    ASSERT_EQ(o.rc, 0);
    w = LastFont(o);
    EXPECT_EQ(w.face, "Arial");
    EXPECT_EQ(w.charset, 0);
    EXPECT_EQ(w.pitch, 0x34);
    EXPECT_EQ(w.outPrecision, 4);
}

// A face of 32 characters without a zero is cut to the LOGFONT's 31.
TEST_F(SdwFonts, FaceOfThirtyTwoBytes)
{
    Font f;
    f.face = std::string(32, 'Q');
    Output o = Convert(Drawing(kBounds, {Text({0, 0, 100, 100}, "x", f)}));
    ASSERT_EQ(o.rc, 0);
    ASSERT_TRUE(o.check.ok) << o.check.error;
    EXPECT_EQ(LastFont(o).face, std::string(31, 'Q'));
}

// A font mapping callback that overwrites the face name at offset 18 of the LOGFONT. "Renamed" and
// its zero need 8 bytes, well within the field's 32.
short RenameFace(uint16_t, uint16_t, char *lf)
{
    std::strcpy(lf + 18, "Renamed");
    return 0;
}

TEST_F(SdwFonts, FontMapCallbackShowsInTheRecord)
{
    FILTEROPTION opt = qvxtest::MakeOption();
    // The new name can only appear in the output if the callback is called before the font record
    // is written and works on the bytes that are written.
    opt.cbFontMap = RenameFace;
    Output o = Convert(Drawing(kBounds, {Text({0, 0, 100, 100}, "x")}), &opt);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(LastFont(o).face, "Renamed");
}

TEST_F(SdwFonts, TextColourFromTheFontBlock)
{
    Font f;
    f.color = {0x10, 0x20, 0x30, 0};
    Output o = Convert(Drawing(kBounds, {Text({0, 0, 100, 100}, "x", f)}));
    ASSERT_EQ(o.rc, 0);
    auto tc = Find(o, qvxtest::kWmfSetTextColor);
    ASSERT_EQ(tc.size(), 1u);
    EXPECT_EQ(tc[0]->Dword(0), 0x00302010u);
}

// One encoder command and what its bitmap must turn into. The palette flag is separate from the
// number of entries because the 32-bit case expects a palette record with no entries.
struct BitmapCase {
    std::string name;
    std::string command;
    uint16_t bits;
    bool palette;
    uint32_t entries;
    uint32_t bytes;  // bits written
};

TEST_F(SdwRecords, Bitmaps)
{
    // A width of 13 forces row padding at 1, 4, 8 and 24 bits: 13 bytes become 16, times 7 rows
    // 112, and 39 bytes become 40.
    const std::string ppm = "ppmmake rgb:ff/80/00 13 7 2>/dev/null";
    BitmapCase cases[] = {
        {"ppmtobmp 8", ppm + " | ppmtobmp -bpp 8 2>/dev/null", 8, true, 256, 112},
        {"ppmtobmp 24", ppm + " | ppmtobmp -bpp 24 2>/dev/null", 24, false, 0, 7 * 40},
        {"ppmtobmp 1", "pbmmake -g 13 7 2>/dev/null | ppmtobmp -bpp 1 2>/dev/null", 1, true, 2, 28},
        {"ppmtobmp 4", ppm + " | ppmtobmp -bpp 4 2>/dev/null", 4, true, 16, 56},
        // 32-bit rows are 4 bytes a pixel, and the empty colour table still
        // gets its (empty) palette.
        {"convert 32", ppm + " | pnmtopng | /usr/bin/convert png:- -alpha on -define bmp3:alpha=true BMP3:-", 32, true, 0,
         7 * 52},
    };
    for (const BitmapCase &c : cases) {
        Bytes bmp = Command(c.command);
        ASSERT_GT(bmp.size(), 54u) << c.name;
        Output o = Convert(Drawing(kBounds, {Bitmap({10, 20, 139, 89}, bmp)}));
        ASSERT_EQ(o.rc, 0) << c.name;
        ASSERT_TRUE(o.check.ok) << c.name << ": " << o.check.error;
        auto pal = Find(o, qvxtest::kWmfCreatePalette);
        auto st = Find(o, qvxtest::kWmfStretchDIBits);
        ASSERT_EQ(st.size(), 1u) << c.name;
        EXPECT_EQ(pal.size(), c.palette ? 1u : 0u) << c.name;
        EXPECT_EQ(Find(o, qvxtest::kWmfRealizePalette).size(), c.palette ? 1u : 0u) << c.name;
        // The palette occupies a slot of its own, which raises the object count from 6 to 7.
        EXPECT_EQ(o.check.objects, c.palette ? 7 : 6) << c.name;
        if (c.palette) {
            // Three words of header, one each for the start and the count, and two for each entry:
            // 256 entries make 517 words.
            EXPECT_EQ(pal[0]->size, 5 + 2 * c.entries) << c.name;
        }
        const WmfRecord &r = *st[0];
        // The constant 34 is 3 words of record header, 11 of parameters and 20 of bitmap header.
        // The 8-bit case adds 56 words of bits and 512 of colours, 602 in all.
        EXPECT_EQ(r.size, c.bytes / 2 + 2 * c.entries + 34) << c.name;
        EXPECT_EQ(r.Dword(0), 0x00CC0020u);
        EXPECT_EQ(r.Word(2), c.bits == 24 ? 1 : 0) << c.name;
        EXPECT_EQ(r.Short(3), 7);
        EXPECT_EQ(r.Short(4), 13);
        // The box includes both of its edges, hence the + 1: 20 to 89 is 70 high and 10 to 139 is
        // 130 wide, while the source stays 7 by 13.
        EXPECT_EQ(r.Short(7), 89 - 20 + 1);
        EXPECT_EQ(r.Short(8), 139 - 10 + 1);
        EXPECT_EQ(r.Short(9), 20);
        EXPECT_EQ(r.Short(10), 10);
        // The written header's biSizeImage is the byte count written.
        EXPECT_EQ(r.Dword(11 + 10), c.bytes) << c.name;
        auto mode = Find(o, qvxtest::kWmfSetStretchBltMode);
        ASSERT_EQ(mode.size(), 1u);
        // Monochrome bitmaps are stretched with mode 1, which combines dropped rows in favour of
        // black; the others use mode 3, which just drops them.
        EXPECT_EQ(mode[0]->Word(0), c.bits == 1 ? 1 : 3) << c.name;
    }
}

// Embedded BMPs whose headers announce more than the record holds.
TEST_F(SdwRecords, BitmapsThatDoNotFitTheirBlockGive300)
{
    Bytes bmp = Command("ppmmake rgb:ff/80/00 13 7 2>/dev/null | ppmtobmp -bpp 8 2>/dev/null");
    // 54 bytes of headers, 256 colours of 4 bytes and 7 rows of 16 bytes make 1190. The patches
    // below rely on this layout.
    ASSERT_EQ(bmp.size(), 1190u);
    // Returns a copy with four bytes replaced, low byte first, so that the good bitmap stays
    // intact for the other cases.
    auto patched = [&](size_t at, uint32_t v) {
        Bytes b = bmp;
        for (int i = 0; i < 4; i++) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    Bytes cut(bmp.begin(), bmp.end() - 1);
    // Width and height of 65535 at 24 bits need 196,608 bytes a row and 12,884,705,280 in all,
    // which does not fit in 32 bits, so the size has to be checked without wrapping.
    Bytes big = patched(18, 65535);
    for (int i = 0; i < 4; i++) big.at(22 + i) = i < 2 ? 0xFF : 0;
    big.at(28) = 24;
    // Offset 46 holds the number of colours used: 300 entries would need 1200 bytes, more than the
    // whole file, and 0xFFFFFFFF overflows 32 bits when multiplied by 4. The remaining cases lack
    // the last byte of the bits, or end inside the headers.
    const Bytes cases[] = {patched(46, 300), patched(46, 0xFFFFFFFF), cut, big, Bytes(bmp.begin(), bmp.begin() + 40)};
    for (const Bytes &b : cases) {
        Output o = Convert(Drawing(kBounds, {Bitmap({0, 0, 10, 10}, b)}));
        EXPECT_EQ(o.rc, 300);
    }
}

}  // namespace
