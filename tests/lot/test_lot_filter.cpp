// The Lotus PIC filter through its exports, on documents built from the
// format's byte layout: opcodes, polygons, lines, texts with their modes,
// fonts and colours, the buffer's edge, progress, names and state.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "filterexpect.h"
#include "hookedtest.h"
#include "lot.h"
#include "testutil.h"
#include "wmfcheck.h"

using namespace qvxtest;

namespace {

// A PIC document: the 17-byte header, then the opcodes given.
struct Doc {
    Bytes b;
    Doc()
    {
        // Only the first eight bytes are spelled out; the initializer leaves the other nine at
        // zero.
        static const uint8_t header[17] = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00};
        b.assign(header, header + sizeof header);
    }
    // Operands come as int and only the low byte is kept, so a value above 0xFF needs Word.
    // Returning the document lets calls chain in file order.
    Doc &Op(std::initializer_list<int> bytes)
    {
        for (int v : bytes) b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    // High byte first: 400 is appended as 01 90, and -2 would come out as FF FE.
    Doc &Word(int v) { return Op({(v >> 8) & 0xFF, v & 0xFF}); }
    Doc &Move(int x, int y) { return Op({0xA0}).Word(x).Word(y); }
    Doc &Line(int x, int y) { return Op({0xA2}).Word(x).Word(y); }
    Doc &Size(int w, int h) { return Op({0xAC}).Word(w).Word(h); }
    // The closing zero is always added, so a test that needs an unterminated string writes 0xA8
    // and the mode through Op instead.
    Doc &Text(int mode, const std::string &s)
    {
        Op({0xA8, mode});
        for (char c : s) b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
        return *this;
    }
    // The count byte holds the number of points less one: one point gives 0, three give 2. The
    // list must hold 1 to 256 points, since an empty one would wrap to 0xFF.
    Doc &Polygon(int op, const std::vector<std::pair<int, int>> &pts)
    {
        Op({op, static_cast<int>(pts.size()) - 1});
        for (auto [x, y] : pts) Word(x).Word(y);
        return *this;
    }
    Doc &End() { return Op({0x60}); }
};

// check is filled only when rc is 0, so tests assert rc before they look at any record.
struct Out {
    short rc = -1;
    WmfCheck check;
    std::string path;
};

class Lot : public HookedTest {
protected:
    TempDir dir;
    // Input and output are named after name, so a second call with the same name overwrites the
    // first result. Tests that compare two outputs pass different names.
    Out Convert(const Doc &d, FILTEROPTION *opt = nullptr, const std::string &name = "p")
    {
        Out o;
        std::string in = dir.Path(name + ".pic");
        WriteFile(in, d.b);
        o.path = dir.Path(name + ".wmf");
        FILTEROPTION local = MakeOption();
        o.rc = Load(QVXIMPORTFILTER, in, o.path, opt != nullptr ? opt : &local);
        if (o.rc == 0) o.check = CheckWmf(ReadFile(o.path));
        return o;
    }
};

// The face name follows the fixed part of the font record: five 16-bit fields and eight single
// bytes, 18 bytes in all.
std::string Face(const WmfRecord *font) { return reinterpret_cast<const char *>(font->params.data()) + 18; }

TEST_F(Lot, PolygonsLinesAndTextsBecomeRecords)
{
    Doc d;
    d.Op({0xB4}).Polygon(0x30, {{100, 100}}).Polygon(0xD0, {{0, 0}, {400, 0}, {200, 300}});
    d.Op({0xB3}).Move(0, 0).Line(500, 500).Size(20, 40).Op({0xA7, 1}).Move(50, 60).Text(0x11, "Tilt").End();
    Out o = Convert(d);
    ASSERT_EQ(o.rc, 0);
    ASSERT_TRUE(o.check.ok) << o.check.error;
    auto polys = o.check.Find(kWmfPolygon);
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0]->Word(0), 1);
    EXPECT_EQ(polys[1]->Word(0), 3);
    auto pens = o.check.Find(kWmfCreatePenIndirect);
    ASSERT_GE(pens.size(), 4u);
    // Pen style 5 is PS_NULL and 0 is PS_SOLID.
    EXPECT_EQ(pens[2]->Word(0), 5);                    // 0x30: no outline
    EXPECT_EQ(pens[3]->Word(0), 0);                    // 0xD0: outlined
    // The colour follows the style word and the two width words, hence index 3. 0xB4 comes before
    // both polygons and 0xB3 after them, so red belongs to 0xB4.
    EXPECT_EQ(pens[3]->Dword(3) & 0xFFFFFF, 0x0000FFu);  // in the current colour, red
    EXPECT_EQ(o.check.Count(kWmfLineTo), 1u);
    auto fonts = o.check.Find(kWmfCreateFontIndirect);
    ASSERT_EQ(fonts.size(), 3u);
    EXPECT_EQ(fonts[2]->Short(0), 40);    // turned text: the positive height
    // Angles are in tenths of a degree, so 2700 is 270 degrees.
    EXPECT_EQ(fonts[2]->Short(2), 2700);  // mode 0x11
    EXPECT_EQ(Face(fonts[2]), "Helv");
    EXPECT_EQ(o.check.Find(kWmfSetTextAlign)[0]->Word(0), 0);  // left, middle
    EXPECT_TRUE(WmfIsValid(o.path));
}

// In these cases the high digit of the mode goes with the angle and the low digit with the
// alignment: 0x27 gives 1800 and 8 (TA_BOTTOM). Upright text expects the negative height, turned
// text the positive one.
TEST_F(Lot, TextModes)
{
    struct Case {
        int mode;
        int16_t height, angle;
        uint16_t align;
    } cases[] = {{0x48, -30, 0, 10}, {0x0C, -30, 0, 0}, {0x00, -30, 0, 6}, {0x27, 30, 1800, 8}, {0x33, 30, 900, 2}};
    for (const Case &c : cases) {
        Doc d;
        d.Size(10, 30).Move(100, 100).Text(c.mode, "ab").Line(200, 200).End();
        Out o = Convert(d);
        ASSERT_EQ(o.rc, 0) << c.mode;
        auto f = o.check.Find(kWmfCreateFontIndirect);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[2]->Short(0), c.height) << c.mode;
        EXPECT_EQ(f[2]->Short(2), c.angle) << c.mode;
        EXPECT_EQ(o.check.Find(kWmfSetTextAlign)[0]->Word(0), c.align) << c.mode;
    }
}

TEST_F(Lot, EmptyStringsAndNegativeOperands)
{
    Doc d;
    // The line's operands are FF FE twice, which must be read as signed. The document closes with
    // 0x00 instead of 0x60 and still has to convert.
    d.Move(0, 0).Text(0, "").Op({0xA2, 0xFF, 0xFE, 0xFF, 0xFE}).Op({0x00});
    Out o = Convert(d);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.check.Count(kWmfTextOut), 0u);
    auto moves = o.check.Find(kWmfLineTo);
    ASSERT_EQ(moves.size(), 1u);
    // A LineTo record stores y before x; both are -2 here, so the order does not matter.
    EXPECT_EQ(moves[0]->Short(0), -2);
    EXPECT_EQ(moves[0]->Short(1), -2);
}

// Every conversion starts as the first: "Roman" and black, whatever the
// previous one left.
TEST_F(Lot, ConversionsStartAlike)
{
    Doc a;
    // Leaves another font and colour selected at the end, which the next conversion must not
    // inherit.
    a.Op({0xA7, 1, 0xBF}).Move(0, 0).Text(0, "x").Line(10, 10).End();
    ASSERT_EQ(Convert(a, nullptr, "a").rc, 0);
    Doc b;
    b.Move(0, 0).Text(0, "y").Line(10, 10).End();
    Out o = Convert(b, nullptr, "b");
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(Face(o.check.Find(kWmfCreateFontIndirect)[2]), "Roman");
    EXPECT_EQ(o.check.Find(kWmfSetTextColor)[0]->Dword(0), 0u);
    Out again = Convert(b, nullptr, "c");
    EXPECT_EQ(ReadFile(o.path), ReadFile(again.path));
}

// A string must end within the buffer.
TEST_F(Lot, StringsPastTheBufferGiveEight)
{
    Doc longText;
    longText.Move(0, 0).Op({0xA8, 0});
    longText.b.insert(longText.b.end(), 40000, 'a');
    // The string does have its closing zero, so the 8 comes from its length alone.
    longText.Op({0, 0x60});
    EXPECT_EQ(Convert(longText).rc, 8);
    Doc cut;
    cut.Move(0, 0).Op({0xA8, 0, 'a', 'b'});
    EXPECT_EQ(Convert(cut).rc, 8);
    Doc edge;  // a string across the first buffer's edge ends in the refill
    edge.Move(0, 0);
    while (edge.b.size() < 31990) edge.Line(1, 1);
    edge.Text(0, "across the edge").End();
    Out o = Convert(edge);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.check.Count(kWmfTextOut), 1u);
}

TEST_F(Lot, CodesOfShortAndForeignFiles)
{
    struct Case {
        Bytes data;
        short rc;
    } cases[] = {
        {{}, 16},
        {{1, 0, 0, 0, 1, 0, 8, 0, 0, 0}, 350},
        {Bytes(40, 0x41), 350},
        {Doc().Op({0xA0, 0x00, 0x00, 0x00}).b, 8},
        {Doc().Op({0xD0, 2}).Word(0).Word(0).b, 8},
    };
    // The last two cases end inside an opcode's operands: a move with three of its four bytes, and
    // a polygon that announces three points but holds one.
    for (const Case &c : cases) {
        std::string in = dir.Path("x.pic"), out = dir.Path("x.wmf");
        WriteFile(in, c.data);
        EXPECT_EQ(Load(QVXIMPORTFILTER, in, out, nullptr), c.rc) << c.data.size();
    }
    Doc ok;
    ok.Move(0, 0).Line(1, 1).End();
    std::string in = dir.Path("ok.pic");
    WriteFile(in, ok.b);
    ExpectNameCodes(QVXIMPORTFILTER, in);
    char memFile[14] = {0, 'm'};
    EXPECT_EQ(QVXISMYFILE(memFile), 0);
    EXPECT_EQ(QVXISMYFILE(in.data()), 1);
}

TEST_F(Lot, ProgressCoversBothHalves)
{
    Doc d;
    for (int i = 0; i < 200; i++) d.Move(i, i).Line(i + 10, i);
    d.End();
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressLog log;
    UseProgressLog(opt, &log);
    Out o = Convert(d, &opt);
    ASSERT_EQ(o.rc, 0);
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values.back(), 100);
    bool lower = false, upper = false;
    for (short v : log.values) {
        // Zero is left out, so a first report of 0 does not count as progress in the lower half.
        lower |= v > 0 && v <= 50;
        upper |= v > 50;
    }
    EXPECT_TRUE(lower && upper);
    FILTEROPTION stop = MakeOption(0, 100);
    ProgressLog s;
    s.stopAt = 2;
    // The callback's non-zero answer must come back unchanged as the result of the conversion.
    s.stopValue = 9;
    UseProgressLog(stop, &s);
    EXPECT_EQ(Convert(d, &stop).rc, 9);
}

}  // namespace
