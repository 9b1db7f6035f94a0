// Labels and rich-text nodes: the records they write, where their text is
// placed (transform levels and the picture divisor), the font-mapping
// callback, failures, and where the text lands in a rendering.
#include <cstdlib>

#include "test_core_helpers.h"

namespace {

using namespace g1;
using qvxtest::WmfCheck;
using qvxtest::WmfRecord;

// Tests run with TrueType off (no WIN.INI), whatever the environment says.
class TextTest : public IniWriterTest {
protected:
    TextTest() : IniWriterTest(true) {}
};

HGLOBAL Block(const void *data, size_t n)
{
    HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(n));
    std::memcpy(GlobalLock(h), data, n);
    GlobalUnlock(h);
    return h;
}

HGLOBAL StringBlock(const std::string &s) { return Block(s.c_str(), s.size() + 1); }

PICOBJECT *Label(const std::string &text, FLOAT x, FLOAT y, SHORT height = 40, const char *face = nullptr)
{
    PICOBJECT *n = PicNewObject(PIC_LABEL);
    n->label.cchText = static_cast<SHORT>(text.size());
    n->label.hText = text.empty() ? nullptr : Block(text.data(), text.size());
    if (face != nullptr) n->label.hFace = StringBlock(face);
    n->label.fontHeight = height;
    n->xOrg = x;
    n->yOrg = y;
    return n;
}

std::string TextOf(const WmfRecord &r)
{
    size_t n = r.Word(0);
    return std::string(reinterpret_cast<const char *>(r.params.data()) + 2, n);
}

// (x, y) of a TextOut record: the two words after the padded text.
std::pair<int, int> TextPos(const WmfRecord &r)
{
    size_t at = 1 + (r.Word(0) + 1) / 2;
    return {r.Short(at + 1), r.Short(at)};
}

std::vector<std::pair<int, int>> TextPositions(const WmfCheck &c)
{
    std::vector<std::pair<int, int>> v;
    for (const WmfRecord *r : c.Find(qvxtest::kWmfTextOut)) v.push_back(TextPos(*r));
    return v;
}

std::string FaceOf(const WmfRecord &font)
{
    const char *p = reinterpret_cast<const char *>(font.params.data()) + 18;
    return std::string(p, strnlen(p, 32));
}

// Fonts written for the picture (the first two are the default slots).
std::vector<const WmfRecord *> PictureFonts(const WmfCheck &c)
{
    auto f = c.Find(qvxtest::kWmfCreateFontIndirect);
    f.erase(f.begin(), f.begin() + 2);
    return f;
}

TEST_F(TextTest, LabelRecords)
{
    PICOBJECT *n = Label("ab\r\nc", 120, 640);
    n->style = 0x0B;  // bold, italic, underline
    n->angle = 0;
    n->penColor = RGB(0x12, 0x34, 0x56);
    n->label.fontWidth = 17;
    n->label.textAlign = 9;
    WmfCheck c = WriteAndCheck(n);
    auto recs = PictureRecords(c);
    EXPECT_EQ(Functions(recs),
              (std::vector<uint16_t>{qvxtest::kWmfSelectObject, qvxtest::kWmfDeleteObject,
                                     qvxtest::kWmfCreateFontIndirect, qvxtest::kWmfSelectObject,
                                     qvxtest::kWmfSetTextColor, qvxtest::kWmfSetTextAlign, qvxtest::kWmfTextOut}));
    ASSERT_EQ(recs.size(), 7u);
    EXPECT_EQ(recs[0].Short(0), 5);  // the spare font
    EXPECT_EQ(recs[1].Short(0), 2);
    EXPECT_EQ(recs[3].Short(0), 2);

    const WmfRecord &font = recs[2];
    EXPECT_EQ(font.Short(0), 40);
    EXPECT_EQ(font.Short(1), 17);
    EXPECT_EQ(font.Short(4), 700);
    EXPECT_EQ(font.params[10], 1);  // italic
    EXPECT_EQ(font.params[11], 1);  // underline
    EXPECT_EQ(font.params[12], 0);  // strike-out
    EXPECT_EQ(FaceOf(font), "system");

    EXPECT_EQ(recs[4].Dword(0), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(recs[5].Short(0), 14);  // case 9: centre, bottom

    // Line breaks become blanks; an odd count gets a pad byte 0xFF.
    const WmfRecord &t = recs[6];
    EXPECT_EQ(t.size, 9u);
    EXPECT_EQ(TextOf(t), "ab  c");
    EXPECT_EQ(t.params[2 + 5], 0xFF);
    EXPECT_EQ(TextPos(t), std::make_pair(120, 640));
}

TEST_F(TextTest, EmptyLabelWritesNothing)
{
    WmfCheck empty = WriteAndCheck(nullptr, Page(), "empty.wmf");
    PICOBJECT *n = Label("", 10, 10);
    n->label.hFace = StringBlock("Helvetica");
    WmfCheck c = WriteAndCheck(n);
    EXPECT_EQ(c.fileBytes, empty.fileBytes);
    EXPECT_TRUE(PictureRecords(c).empty());
}

// The text position: xText/yText, else the origin; an unturned label moves
// with the innermost composite, a turned one stays where it is.
TEST_F(TextTest, LabelPositionInComposite)
{
    struct Case {
        SHORT angle;
        std::pair<int, int> want;
    } cases[] = {{0, {20, 34}}, {900, {5, 7}}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.angle);
        PICOBJECT *n = Label("xy", 300, 300);
        n->label.xText = 5;
        n->label.yText = 7;
        n->angle = k.angle;
        WmfCheck c = WriteAndCheck(CompositeNode(n, 10, 20, 2, 2));
        EXPECT_EQ(TextPositions(c), (std::vector<std::pair<int, int>>{k.want}));
        auto fonts = PictureFonts(c);
        ASSERT_EQ(fonts.size(), 1u);
        EXPECT_EQ(fonts[0]->Short(2), k.angle);  // escapement
        EXPECT_EQ(fonts[0]->Short(3), k.angle);  // orientation
    }
    // Without xText/yText the origin is truncated toward zero.
    WmfCheck c = WriteAndCheck(Label("o", -12.75f, 33.9f), Page(), "origin.wmf");
    EXPECT_EQ(TextPositions(c), (std::vector<std::pair<int, int>>{{-12, 33}}));
}

// A picture taller than 16 bits is divided down to fit; text positions are
// divided with it, so the text stays beside the shapes it belongs to.
TEST_F(TextTest, TextPositionsTakeTheDivisor)
{
    PICRECTF bounds{0, 90000, 90000, 0};  // divisor 3
    PICOBJECT *turned = Label("B", 30000, 60000);
    turned->angle = 450;
    PICOBJECT *inComposite = Label("C", 0, 0);
    inComposite->label.xText = 1500;
    inComposite->label.yText = 3000;
    PICOBJECT *list = Chain({Label("A", 30000, 60000), turned, CompositeNode(inComposite, 60000, 3000, 2, 2),
                             BoxNode(PIC_RECTANGLE, 30000, 60000, 33000, 57000)});
    WmfCheck c = WriteAndCheck(list, bounds);
    EXPECT_EQ(c.right, 30000);
    EXPECT_EQ(c.bottom, 30000);
    EXPECT_EQ(TextPositions(c), (std::vector<std::pair<int, int>>{{10000, 20000}, {10000, 20000}, {21000, 3000}}));
    // The rectangle at the same picture place starts at the label's position.
    auto rects = c.Find(qvxtest::kWmfRectangle);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0]->Short(3), 10000);  // left
    EXPECT_EQ(rects[0]->Short(2), 20000);  // top
}

// The host sees every LOGFONT before it is created and may rewrite it.
struct FontMapLog {
    int calls = 0;
    uint16_t w1 = 0xFFFF, w2 = 0xFFFF;
    std::string faceSeen;
    SHORT heightSeen = 0;
};
FontMapLog *fontMapLog = nullptr;

short RewriteFace(uint16_t w1, uint16_t w2, char *lpFont)
{
    auto *lf = reinterpret_cast<LOGFONT *>(lpFont);
    fontMapLog->calls++;
    fontMapLog->w1 = w1;
    fontMapLog->w2 = w2;
    fontMapLog->faceSeen.assign(lf->lfFaceName, strnlen(lf->lfFaceName, sizeof lf->lfFaceName));
    fontMapLog->heightSeen = lf->lfHeight;
    std::memset(lf->lfFaceName, 0, sizeof lf->lfFaceName);
    std::strcpy(lf->lfFaceName, "Courier New");
    lf->lfWeight = 900;
    return 1;  // the answer is not used
}

TEST_F(TextTest, FontMapCallbackRewritesTheFace)
{
    FontMapLog log;
    fontMapLog = &log;
    FILTEROPTION opt = qvxtest::MakeOption();
    opt.cbFontMap = RewriteFace;
    std::string path = Out();
    ASSERT_EQ(WriteList(path, Label("Mapped", 100, 500, 55, "Helvetica-Oblique"), Page(), &opt), 0);
    fontMapLog = nullptr;
    EXPECT_TRUE(qvxtest::WmfIsValid(path));
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.w1, 2);
    EXPECT_EQ(log.w2, 0);
    EXPECT_EQ(log.faceSeen, "Helvetica");  // already mapped
    EXPECT_EQ(log.heightSeen, 55);
    WmfCheck c = qvxtest::CheckWmfFile(path);
    auto fonts = PictureFonts(c);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(FaceOf(*fonts[0]), "Courier New");
    EXPECT_EQ(fonts[0]->Short(4), 900);
}

// ---------------------------------------------------------------- Text nodes

// Builders of a Text node's block and of its lines' run data.
struct Runs {
    std::vector<BYTE> b;
    void Word(int v)
    {
        b.push_back(static_cast<BYTE>(v & 0xFF));
        b.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    }
    Runs &Font(BYTE face, BYTE style, int width, int height)
    {
        b.push_back(1);
        Word(0);
        b.push_back(face);
        b.push_back(style);
        Word(width);
        Word(height);
        return *this;
    }
    Runs &Text(const std::string &s, int x, int y)
    {
        b.push_back(4);
        Word(0);
        Word(x);
        Word(y);
        for (int i = 0; i < 8; i++) b.push_back(0);
        Word(static_cast<int>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Runs &Color(BYTE r, BYTE g, BYTE bl)
    {
        b.push_back(6);
        Word(0);
        b.push_back(bl);
        b.push_back(g);
        b.push_back(r);
        return *this;
    }
    Runs &Other(BYTE code, const std::string &s)
    {
        b.push_back(code);
        Word(static_cast<int>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Runs &End()
    {
        b.push_back(0);
        return *this;
    }
    WORD Handle() const { return PicTextHandle(Block(b.data(), b.size())); }
};

struct LineSpec {
    int x, y;
    WORD runs;
};

HGLOBAL TextBlock(BYTE align, BYTE face, BYTE style, int width, int height, const std::vector<LineSpec> &lines,
                  int escapement = 0)
{
    std::vector<BYTE> b(39 + 31 * (lines.empty() ? 0 : lines.size() - 1), 0);
    auto put = [&](size_t at, int v) {
        b[at] = static_cast<BYTE>(v & 0xFF);
        b[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
    };
    b[1] = align;
    put(4, escapement);
    b[6] = face;
    b[7] = style;
    put(8, width);
    put(10, height);
    put(12, static_cast<int>(lines.size()));
    for (size_t i = 0; i < lines.size(); i++) {
        put(29 + 31 * i, lines[i].x);
        put(31 + 31 * i, lines[i].y);
        put(37 + 31 * i, lines[i].runs);
    }
    return Block(b.data(), b.size());
}

PICOBJECT *TextNode(HGLOBAL block, FLOAT x, FLOAT y, COLORREF color = 0)
{
    PICOBJECT *n = PicNewObject(PIC_TEXT);
    n->text.hText = block;
    n->xOrg = x;
    n->yOrg = y;
    n->penColor = color;
    return n;
}

class TextNodeTest : public TextTest {
protected:
    void TearDown() override
    {
        for (WORD h : faces_) PicFreeTextHandle(h);
        TextTest::TearDown();
    }
    WORD Face(const char *name)
    {
        WORD h = PicTextHandle(StringBlock(name));
        faces_.push_back(h);
        return h;
    }
    std::vector<WORD> faces_;
};

TEST_F(TextNodeTest, RunsFontsAndColours)
{
    WORD courier = Face("Courier-Bold");
    // Run data of two lines: the first with a font change and a colour.
    Runs r0;
    r0.Text("Hi", 0, 0).Font(static_cast<BYTE>(courier), 0x05, 12, 50).Color(255, 0, 0).Other(9, "skip").Text("abc", 40, 0).End();
    Runs r1;
    r1.Text("Z", 5, 0).End();
    HGLOBAL block = TextBlock(1, 0, 0x02, 20, 40, {{0, 0, r0.Handle()}, {0, -50, r1.Handle()}});
    WmfCheck c = WriteAndCheck(TextNode(block, 100, 800, RGB(0, 0, 255)));

    auto texts = c.Find(qvxtest::kWmfTextOut);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(TextOf(*texts[0]), "Hi");
    EXPECT_EQ(texts[0]->size, 6u + 1);
    EXPECT_EQ(TextOf(*texts[1]), "abc");
    EXPECT_EQ(texts[1]->params[2 + 3], 0xFF);
    EXPECT_EQ(TextOf(*texts[2]), "Z");
    EXPECT_EQ(TextPositions(c), (std::vector<std::pair<int, int>>{{100, 800}, {140, 800}, {105, 750}}));

    // Each run: colour, alignment, font.
    std::vector<uint32_t> colours;
    for (const WmfRecord *r : c.Find(qvxtest::kWmfSetTextColor)) colours.push_back(r->Dword(0));
    EXPECT_EQ(colours, (std::vector<uint32_t>{RGB(0, 0, 255), RGB(255, 0, 0), RGB(255, 0, 0)}));
    for (const WmfRecord *r : c.Find(qvxtest::kWmfSetTextAlign)) EXPECT_EQ(r->Short(0), 6);

    auto fonts = PictureFonts(c);
    ASSERT_EQ(fonts.size(), 3u);
    // The block's defaults: three quarters of its height and width, its
    // style bits, the default face.
    EXPECT_EQ(fonts[0]->Short(0), 30);
    EXPECT_EQ(fonts[0]->Short(1), 15);
    EXPECT_EQ(fonts[0]->Short(4), 400);
    EXPECT_EQ(fonts[0]->params[10], 1);  // italic
    EXPECT_EQ(FaceOf(*fonts[0]), "system");
    EXPECT_EQ(fonts[0]->params[17], 0x30);
    EXPECT_EQ(fonts[0]->params[13], 255);
    // After the font change: its size, bold and strike-out, the mapped face.
    for (int i : {1, 2}) {
        EXPECT_EQ(fonts[i]->Short(0), 50);
        EXPECT_EQ(fonts[i]->Short(1), 12);
        EXPECT_EQ(fonts[i]->Short(4), 700);
        EXPECT_EQ(fonts[i]->params[10], 0);
        EXPECT_EQ(fonts[i]->params[12], 1);
        EXPECT_EQ(FaceOf(*fonts[i]), "Courier");
    }
}

// A turned node steps each further run of a line along by the block's width
// and moves by the node's box.
TEST_F(TextNodeTest, TurnedLines)
{
    Runs r0;
    r0.Text("a", 0, 0).Text("b", 40, 0).End();
    Runs r1;
    r1.Text("c", 0, 0).End();
    HGLOBAL block = TextBlock(0, 0, 0, 20, 40, {{0, 0, r0.Handle()}, {0, -50, r1.Handle()}});
    PICOBJECT *n = TextNode(block, 100, 800);
    n->angle = 900;
    n->rcBox = PICRECTF{0, 0, 30, 60};
    WmfCheck c = WriteAndCheck(n);
    EXPECT_EQ(TextPositions(c), (std::vector<std::pair<int, int>>{{100, 860}, {160, 860}, {100, 810}}));
}

// Inside a composite the position and the default height take its scale.
TEST_F(TextNodeTest, InComposite)
{
    Runs r0;
    r0.Text("k", 3, 4).End();
    HGLOBAL block = TextBlock(0, 0, 0, 20, 40, {{1, 2, r0.Handle()}});
    WmfCheck c = WriteAndCheck(CompositeNode(TextNode(block, 10, 10), 100, 200, 2, 3));
    EXPECT_EQ(TextPositions(c), (std::vector<std::pair<int, int>>{{100 + 2 * 14, 200 + 3 * 16}}));
    auto fonts = PictureFonts(c);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0]->Short(0), 90);
}

// Blocks that do not hold what they declare, or name no block, fail with 64
// and leave nothing allocated.
TEST_F(TextNodeTest, BrokenBlocksFail)
{
    struct Case {
        const char *what;
        std::vector<BYTE> runs;  // empty: the line names no block
        int lines;
    };
    Runs cut;
    cut.Text("abcdef", 0, 0).End();
    cut.b.resize(cut.b.size() - 4);  // the text runs past the block
    Runs noEnd;
    noEnd.Text("ab", 0, 0);
    Runs badFace;
    badFace.Font(200, 0, 10, 10).Text("ab", 0, 0).End();
    Case cases[] = {{"text past the block", cut.b, 1},
                    {"no end code", noEnd.b, 1},
                    {"unknown face number", badFace.b, 1},
                    {"line without run data", {}, 1},
                    {"more lines than the block holds", Runs().End().b, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        WORD h = k.runs.empty() ? 0 : PicTextHandle(Block(k.runs.data(), k.runs.size()));
        HGLOBAL block = TextBlock(0, 0, 0, 20, 40, {{0, 0, h}});
        if (k.lines != 1) {
            BYTE *p = static_cast<BYTE *>(GlobalLock(block));
            p[12] = static_cast<BYTE>(k.lines);
            GlobalUnlock(block);
        }
        std::string path = Out();
        EXPECT_EQ(WriteList(path, TextNode(block, 0, 0), Page(), nullptr), 64);
        EXPECT_EQ(PicTextBlock(h), nullptr);  // released with the node
    }
}

// A Text node's block is released with the run data of every line, also
// when the node is never written (the walk stopped before it).
TEST_F(TextNodeTest, BlockReleasedWithItsRuns)
{
    Runs r0, r1;
    r0.Text("never", 0, 0).End();
    r1.Text("seen", 0, 0).End();
    WORD h0 = r0.Handle(), h1 = r1.Handle();
    HGLOBAL block = TextBlock(0, 0, 0, 20, 40, {{0, 0, h0}, {0, 10, h1}});
    PicFreeTextBlock(block);
    EXPECT_EQ(PicTextBlock(h0), nullptr);
    EXPECT_EQ(PicTextBlock(h1), nullptr);

    // Through the list release: a label without its text fails with 64
    // before the Text node after it is reached.
    Runs r2;
    r2.Text("late", 0, 0).End();
    WORD h2 = r2.Handle();
    PICOBJECT *broken = Label("x", 0, 0);
    GlobalFree(broken->label.hText);
    broken->label.hText = nullptr;
    std::string path = Out();
    EXPECT_EQ(WriteList(path, Chain({broken, TextNode(TextBlock(0, 0, 0, 20, 40, {{0, 0, h2}}), 0, 0)}), Page(),
                        nullptr),
              64);
    EXPECT_EQ(PicTextBlock(h2), nullptr);
}

// Every write that fails inside a label's or a text node's records ends
// the picture with 13, and nothing stays allocated.
TEST_F(TextNodeTest, FailedWritesGive13)
{
    auto build = [&]() {
        Runs r0;
        r0.Text("run", 0, 0).Color(1, 2, 3).Text("two", 9, 0).End();
        HGLOBAL block = TextBlock(0, 0, 0, 20, 40, {{0, 0, r0.Handle()}});
        return Chain({TextNode(block, 100, 100), Label("label", 10, 10, 30, "Times")});
    };
    std::string path = Out();
    ASSERT_EQ(WriteList(path, build(), Page(), nullptr), 0);
    size_t total = qvxtest::ReadFile(path).size();
    const size_t opening = 302;  // up to and including SetROP2
    for (size_t cut = opening; cut < total - 62; cut += 3) {
        SCOPED_TRACE(cut);
        QvxHookFailWritesAfter(static_cast<long>(cut));
        EXPECT_EQ(WriteList(path, build(), Page(), nullptr), 13);
        QvxHookFailWritesAfter(-1);
    }
}

// ---------------------------------------------------------------- rendering

// Bounding box of the pixels darker than mid-grey, inside a margin that
// leaves out the picture's frame.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};

Box DarkPixels(const qvxtest::RgbImage &img, int margin)
{
    Box b;
    for (int y = margin; y < img.height - margin; y++) {
        for (int x = margin; x < img.width - margin; x++) {
            uint32_t p = img.at(x, y);
            int lum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
            if (lum < 3 * 128) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
        }
    }
    return b;
}

// A label with known geometry: its text starts at its position and hangs
// below it (left, top alignment), as tall as its font, in a picture drawn
// at its own size and in one that the divisor brings down to a third.
TEST_F(TextTest, LabelLandsWhereItShould)
{
    struct Case {
        const char *name;
        FLOAT scale;  // picture units per metafile unit
    } cases[] = {{"plain", 1}, {"divided", 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        FLOAT s = k.scale;
        PICRECTF bounds{0, 30000 * s, 30000 * s, 0};
        // Position (6000, 24000) in metafile units: 1/5 from the left,
        // 1/5 from the top; the font is 3000 units (1/10 of the picture).
        // A hollow frame around the whole picture makes the renderers map
        // the picture itself onto the image.
        PICOBJECT *n = Chain({BoxNode(PIC_RECTANGLE, 0, 30000 * s, 30000 * s, 0),
                              Label("HHHH", 6000 * s, 24000 * s, 3000)});
        std::string path = Out(std::string(k.name) + ".wmf");
        ASSERT_EQ(WriteList(path, n, bounds, nullptr), 0);
        EXPECT_TRUE(qvxtest::WmfIsValid(path));
        qvxtest::RgbImage img;
        std::string err;
        ASSERT_TRUE(qvxtest::RenderWmf(path, img, err, 400)) << err;
        ASSERT_GT(img.width, 0);
        Box b = DarkPixels(img, img.width / 50);
        ASSERT_FALSE(b.Empty()) << "no text drawn";
        double w = img.width, h = img.height;
        // Text starts at x = 1/5 and its top is at or just below y = 1/5.
        EXPECT_NEAR(b.left / w, 0.2, 0.02);
        EXPECT_GE(b.top / h, 0.2 - 0.01);
        EXPECT_LE(b.top / h, 0.2 + 0.04);
        // Capital letters fill most of the cell height, and four of them
        // run to the right, nowhere near the picture's edge.
        EXPECT_GT((b.bottom - b.top) / h, 0.05);
        EXPECT_LT(b.bottom / h, 0.2 + 0.1 + 0.01);
        EXPECT_GT((b.right - b.left) / w, 0.1);
        EXPECT_LT(b.right / w, 0.8);
    }
}

}  // namespace
