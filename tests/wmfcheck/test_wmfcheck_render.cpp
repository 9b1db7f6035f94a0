// The rendering helpers: wmf2gd's pixels where the coordinates put them,
// ImageMagick's verdict, wmf2svg's diagnostics, and WmfIsValid's message for
// each way a file can fail.
#include <gtest/gtest.h>

#include "testutil.h"
#include "wmfbuild.h"

using namespace qvxtest;
using namespace wmfbuild;

namespace {

constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlue = 0x0000FF, kGreen = 0x00FF00;

// 'R', 'G' or 'B' when that channel is at least twice each other one.
char Dominant(uint32_t rgb)
{
    int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF), b = static_cast<int>(rgb & 0xFF);
    if (r > 2 * g && r > 2 * b) return 'R';
    if (g > 2 * r && g > 2 * b) return 'G';
    if (b > 2 * r && b > 2 * g) return 'B';
    return '?';
}

std::string Data(const std::string &name) { return std::string(QVX_SOURCE_DIR) + "/tests/wmfcheck/data/" + name; }

// A red rectangle from (500, 250) to (1500, 750) with the default black
// pen, in the box (0, 1000)-(2000, 0) at 1440 units per inch: 100 x 50
// pixels, 20 units a pixel, y upwards.
std::vector<Rec> RedRectangle()
{
    return {Select(4), Delete(1), Brush(0, 0x0000FF), Select(1), Rectangle(500, 750, 1500, 250)};
}

std::string Write(const TempDir &t, const std::string &name, const Bytes &b)
{
    std::string p = t.Path(name);
    WriteFile(p, b);
    return p;
}

TEST(WmfRender, ShapeLandsWhereTheBoxPutsIt)
{
    TempDir t;
    std::string p = Write(t, "rect.wmf", Build(WriterLayout(RedRectangle())));
    RgbImage img;
    std::string err;
    ASSERT_TRUE(RenderWmf(p, img, err)) << err;
    ASSERT_EQ(img.width, 100);
    ASSERT_EQ(img.height, 50);
    ASSERT_EQ(img.rgb.size(), 100u * 50u * 3u);
    // Pixel columns 25..75, rows 12.5..37.5 from the top.
    EXPECT_EQ(img.at(50, 25), kRed);
    EXPECT_EQ(img.at(28, 15), kRed);
    EXPECT_EQ(img.at(72, 35), kRed);
    EXPECT_EQ(img.at(20, 25), kWhite);
    EXPECT_EQ(img.at(80, 25), kWhite);
    EXPECT_EQ(img.at(50, 8), kWhite);
    EXPECT_EQ(img.at(50, 42), kWhite);
    EXPECT_EQ(img.at(0, 0), kWhite);
    // The black pen outlines the rectangle.
    int black = 0;
    for (int x = 20; x < 30; x++) black += img.at(x, 25) == 0;
    EXPECT_GE(black, 1);
    EXPECT_EQ(img.at(-1, 0), 0u);
    EXPECT_EQ(img.at(100, 0), 0u);
}

// Without the anchor, libwmf stretches what is drawn over the whole image:
// the reason RenderWmf anchors the window.
TEST(WmfRender, WithoutTheAnchorTheDrawingFillsTheImage)
{
    TempDir t;
    std::string p = Write(t, "rect.wmf", Build(WriterLayout(RedRectangle())));
    RgbImage img;
    std::string err;
    ASSERT_TRUE(RenderWmf(p, img, err, 0, false)) << err;
    ASSERT_EQ(img.width, 100);
    EXPECT_EQ(img.at(10, 5), kRed);
    EXPECT_EQ(img.at(90, 45), kRed);
}

TEST(WmfRender, MaxSizeScalesTheLargerSide)
{
    TempDir t;
    std::string p = Write(t, "rect.wmf", Build(WriterLayout(RedRectangle())));
    RgbImage img;
    std::string err;
    ASSERT_TRUE(RenderWmf(p, img, err, 400)) << err;
    EXPECT_EQ(img.width, 400);
    EXPECT_EQ(img.height, 200);
    EXPECT_EQ(img.at(200, 100), kRed);
    EXPECT_EQ(img.at(90, 100), kWhite);
    EXPECT_EQ(img.at(310, 100), kWhite);
}

// The empty picture (nothing drawn) and a picture of text alone: wmf2gd
// renders both; ImageMagick refuses a file with nothing drawn unless the
// anchor is there.
TEST(WmfRender, EmptyPictureAndTextAloneRender)
{
    TempDir t;
    std::vector<uint16_t> font = {W(-300), 0, 0, 0, 400, 0, 0, 0, 0};
    font.resize(25, 0);
    const std::string face = "Helvetica";
    for (size_t i = 0; i < face.size(); i++) font[9 + i / 2] |= static_cast<uint16_t>(face[i] << (8 * (i % 2)));
    std::vector<Rec> text = {Select(5), Delete(2), Rec{kWmfCreateFontIndirect, font, {}}, Select(2),
                             Rec{kWmfSetTextColor, {0x00FF, 0}, {}}, TextOut("HELLO", 200, 800)};
    struct {
        const char *name;
        std::vector<Rec> picture;
        bool inked;
    } cases[] = {{"empty", {}, false}, {"text", text, true}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        std::string p = Write(t, std::string(k.name) + ".wmf", Build(WriterLayout(k.picture)));
        RgbImage img;
        std::string err;
        ASSERT_TRUE(RenderWmf(p, img, err)) << err;
        EXPECT_EQ(img.width, 100);
        EXPECT_EQ(img.height, 50);
        int red = 0, white = 0;
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++) {
                red += img.at(x, y) == kRed;
                white += img.at(x, y) == kWhite;
            }
        if (k.inked) {
            // 300 units high from y 800 down: rows 10 to 25, from x 10 on.
            EXPECT_GT(red, 20);
            int inBand = 0;
            for (int y = 10; y < 26; y++)
                for (int x = 10; x < 80; x++) inBand += img.at(x, y) == kRed;
            EXPECT_EQ(inBand, red);
        } else {
            EXPECT_EQ(white, 100 * 50);
        }
        EXPECT_TRUE(RenderWmfConvert(p, err)) << err;
        EXPECT_FALSE(RenderWmfConvert(p, err, false));
        EXPECT_NE(err.find("nothing drawn"), std::string::npos) << err;
        EXPECT_TRUE(WmfIsValid(p));
    }
}

TEST(WmfRender, InkscapeShapesWhereTheSvgPutThem)
{
    // 200 x 100 SVG units in a 149 x 74 image: 0.745 pixels a unit.
    RgbImage img;
    std::string err;
    ASSERT_TRUE(RenderWmf(Data("inkscape-shapes.wmf"), img, err)) << err;
    EXPECT_EQ(img.width, 149);
    EXPECT_EQ(img.height, 74);
    EXPECT_EQ(img.at(37, 22), kRed);    // rectangle (10, 10)-(90, 50)
    EXPECT_EQ(img.at(112, 37), kBlue);  // ellipse centred at (150, 50)
    EXPECT_EQ(img.at(82, 22), kWhite);  // between them
    EXPECT_EQ(img.at(145, 70), kWhite);
}

TEST(WmfRender, InkscapeBitmapPixels)
{
    // A 4 x 3 bitmap, red with one blue pixel at (1, 1), stretched over
    // (10, 10)-(50, 40) of a 100 x 60 picture; a green square at (60, 10).
    RgbImage img;
    std::string err;
    ASSERT_TRUE(RenderWmf(Data("inkscape-image.wmf"), img, err, 200)) << err;
    ASSERT_EQ(img.width, 200);
    ASSERT_NEAR(img.height, 120, 2);  // a box of 1249 x 749 units
    // Inkscape resamples the bitmap it embeds: the colours are near, not
    // exact.
    EXPECT_EQ(Dominant(img.at(30, 30)), 'R');  // bitmap pixel (0, 0)
    EXPECT_EQ(Dominant(img.at(50, 50)), 'B');  // bitmap pixel (1, 1)
    EXPECT_EQ(Dominant(img.at(90, 70)), 'R');  // bitmap pixel (3, 2)
    EXPECT_EQ(img.at(150, 50), kGreen);        // the square
    EXPECT_EQ(img.at(110, 50), kWhite);
}

TEST(WmfRender, DiagnosticsNameTheObjects)
{
    TempDir t;
    std::string p = Write(t, "rect.wmf", Build(WriterLayout(RedRectangle())));
    std::string d = WmfDiagnostics(p);
    EXPECT_NE(d.find("CREATEBRUSHINDIRECT"), std::string::npos) << d;
    EXPECT_NE(d.find("oid=1 / 6 (brush)"), std::string::npos) << d;
    EXPECT_NE(d.find("RECTANGLE"), std::string::npos) << d;
    EXPECT_EQ(d.find("ERROR"), std::string::npos) << d;
}

TEST(WmfRender, ToolFailuresAreReported)
{
    TempDir t;
    std::string garbage = Write(t, "garbage.wmf", Bytes(64, 'x'));
    RgbImage img;
    std::string err;
    EXPECT_FALSE(RenderWmf(garbage, img, err));
    EXPECT_NE(err.find("wmf2gd exited with"), std::string::npos) << err;
    EXPECT_EQ(img.width, 0);
    EXPECT_FALSE(RenderWmfConvert(garbage, err));
    EXPECT_NE(err.find("/usr/bin/convert exited with"), std::string::npos) << err;
    EXPECT_FALSE(RenderWmf(t.Path("missing.wmf"), img, err));
    EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
    EXPECT_FALSE(RenderWmfConvert(t.Path("missing.wmf"), err));
    EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
}

TEST(WmfIsValid, NamesTheFirstFailure)
{
    TempDir t;
    EXPECT_TRUE(WmfIsValid(Write(t, "good.wmf", Build(WriterLayout(RedRectangle())))));

    // A checker problem: the message has it, and the ones after it.
    Layout l = WriterLayout(RedRectangle());
    l.records.pop_back();
    l.records.insert(l.records.begin() + 3, Delete(0));
    auto r = WmfIsValid(Write(t, "broken.wmf", Build(l)));
    EXPECT_FALSE(r);
    std::string m = r.message();
    EXPECT_NE(m.find("checker: record 3 at offset 66 (DeleteObject): object index 0 holds no object"),
              std::string::npos) << m;
    EXPECT_NE(m.find("also: no end-of-file record"), std::string::npos) << m;

    // A missing file fails in the checker, before any tool runs.
    EXPECT_FALSE(WmfIsValid(t.Path("missing.wmf")));
}

// A file the checker passes but ImageMagick refuses: a bitmap wider than
// its pixel-cache limit. The failure names convert and says why.
TEST(WmfIsValid, ReportsTheRendererThatFailed)
{
    TempDir t;
    std::string p = Write(t, "wide.wmf", Build(WriterLayout({StretchDib(30000, 1, 1, 0, 0, 0, 1000, 500, 3752)})));
    ASSERT_TRUE(CheckWmfFile(p).ok) << CheckWmfFile(p).error;
    auto r = WmfIsValid(p);
    EXPECT_FALSE(r);
    std::string m = r.message();
    EXPECT_NE(m.find("/usr/bin/convert exited with 1"), std::string::npos) << m;
    EXPECT_NE(m.find("exceeds limit"), std::string::npos) << m;
}

}  // namespace
