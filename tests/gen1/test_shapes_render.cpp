// Shapes with known geometry, rendered by libwmf (wmf2gd): each lands where
// its coordinates put it and has the form it should. The picture is the
// page 0..1000 with Y up, rendered 250 pixels square, so a picture point
// (x, y) is the pixel (x / 4, (1000 - y) / 4).
//
// Shapes that the writer turns into points (rotated, or inside a path) are
// drawn next to the same shape as a record, and both renderings must agree:
// an arc, a pie and a chord follow the same way round either way, and a
// negative angle turns a shape as its positive equivalent does.
//
// G1_KEEP=<folder> keeps each metafile and its rendering (PPM) there.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "test_core_helpers.h"

namespace {

using namespace g1;

constexpr int kSize = 250;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

class ShapeRenderTest : public WriterTest {
protected:
    // Writes the list on the page, checks it, and renders it.
    qvxtest::RgbImage Render(PICOBJECT *list, const std::string &name = "out.wmf")
    {
        WriteAndCheck(list, Page(), name);
        if (getenv("G1_KEEP")) qvxtest::WriteFile(std::string(getenv("G1_KEEP")) + "/" + name, qvxtest::ReadFile(Out(name)));
        qvxtest::RgbImage img;
        std::string err;
        EXPECT_TRUE(qvxtest::RenderWmf(Out(name), img, err, kSize)) << err;
        if (getenv("G1_KEEP")) {
            qvxtest::Bytes ppm;
            std::string h = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
            ppm.assign(h.begin(), h.end());
            ppm.insert(ppm.end(), img.rgb.begin(), img.rgb.end());
            qvxtest::WriteFile(std::string(getenv("G1_KEEP")) + "/" + name + ".ppm", ppm);
        }
        EXPECT_EQ(img.width, kSize);
        EXPECT_EQ(img.height, kSize);
        return img;
    }
    // The same through ImageMagick (whose WMF reader plays arcs, pies,
    // chords and ellipse fills as Windows does; wmf2gd misplays them in a
    // window with Y up). A white frame over the page comes first, so that
    // the drawing's extent is the page.
    qvxtest::RgbImage RenderIM(PICOBJECT *list, const std::string &name)
    {
        PICOBJECT *frame = Pen(BoxNode(PIC_RECTANGLE, 0, 1000, 1000, 0), 0xFFFFFF, 0);
        frame->lpNext = list;
        WriteAndCheck(frame, Page(), name);
        std::string ppm = Out(name + ".ppm");
        std::string cmd = "/usr/bin/convert 'wmf:" + Out(name) + "' -background white -alpha remove -alpha off -depth 8 -resize " +
                          std::to_string(kSize) + "x" + std::to_string(kSize) + "! 'ppm:" + ppm + "' 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        qvxtest::RgbImage img;
        qvxtest::Bytes b = qvxtest::ReadFile(ppm);
        // P6, width, height, 255, then the pixels.
        size_t pos = 0;
        auto field = [&]() {
            while (pos < b.size() && std::isspace(b[pos])) pos++;
            std::string f;
            while (pos < b.size() && !std::isspace(b[pos])) f += static_cast<char>(b[pos++]);
            return f;
        };
        if (field() != "P6") {
            ADD_FAILURE() << "no PPM from " << cmd;
            return img;
        }
        img.width = std::stoi(field());
        img.height = std::stoi(field());
        field();
        pos++;
        img.rgb.assign(b.begin() + static_cast<long>(pos), b.end());
        EXPECT_EQ(img.rgb.size(), static_cast<size_t>(img.width) * img.height * 3);
        if (getenv("G1_KEEP")) qvxtest::WriteFile(std::string(getenv("G1_KEEP")) + "/" + name + ".im.ppm", b);
        return img;
    }
    static uint32_t At(const qvxtest::RgbImage &img, double x, double y)
    {
        return img.at(static_cast<int>(std::lround(x / 4)), static_cast<int>(std::lround((1000 - y) / 4)));
    }
    static bool Ink(const qvxtest::RgbImage &img, double x, double y) { return At(img, x, y) != 0xFFFFFF; }
    // True when some pixel within r picture units of (x, y) is inked.
    static bool InkNear(const qvxtest::RgbImage &img, double x, double y, double r = 12)
    {
        for (double dy = -r; dy <= r; dy += 4)
            for (double dx = -r; dx <= r; dx += 4)
                if (Ink(img, x + dx, y + dy)) return true;
        return false;
    }
    // Share of the pixels of a that b inks too (of those a inks).
    static double Overlap(const qvxtest::RgbImage &a, const qvxtest::RgbImage &b)
    {
        int inA = 0, both = 0;
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++) {
                if (a.at(x, y) == 0xFFFFFF) continue;
                inA++;
                bool near = false;
                for (int dy = -2; dy <= 2 && !near; dy++)
                    for (int dx = -2; dx <= 2 && !near; dx++) near = b.at(x + dx, y + dy) != 0xFFFFFF;
                both += near;
            }
        return inA ? static_cast<double>(both) / inA : 0.0;
    }
    static PICOBJECT *Pen(PICOBJECT *n, COLORREF color, SHORT width)
    {
        n->penColor = color;
        n->penWidth = width;
        return n;
    }
};

TEST_F(ShapeRenderTest, Rectangle)
{
    auto img = Render(Pen(BoxNode(PIC_RECTANGLE, 100, 900, 400, 600, PIC_FILL_SOLID, kRed), kRed, 0));
    EXPECT_EQ(At(img, 250, 750), 0xFF0000u);
    EXPECT_EQ(At(img, 110, 890), 0xFF0000u);
    EXPECT_EQ(At(img, 390, 610), 0xFF0000u);
    for (auto p : {std::pair{80.0, 750.0}, {420.0, 750.0}, {250.0, 920.0}, {250.0, 580.0}, {700.0, 300.0}})
        EXPECT_FALSE(Ink(img, p.first, p.second)) << p.first << "," << p.second;
}

// A 400 x 100 rectangle turned by 45 degrees about its centre (500, 500):
// its long axis runs from lower left to upper right.
TEST_F(ShapeRenderTest, RotatedRectangle)
{
    PICOBJECT *r = Pen(BoxNode(PIC_RECTANGLE, 300, 450, 700, 550, PIC_FILL_SOLID, kRed), kRed, 0);
    r->angle = 450;
    r->xCentre = 500;
    r->yCentre = 500;
    auto img = Render(r);
    const double c = std::sqrt(0.5);
    // Along the long axis, 180 units from the centre both ways: inside.
    // (x' = x cos + y sin, y' = y cos - x sin for a turn by the angle.)
    auto turned = [c](double dx, double dy) { return std::pair{500 + dx * c + dy * c, 500 + dy * c - dx * c}; };
    for (double d : {-180.0, -90.0, 0.0, 90.0, 180.0}) {
        auto p = turned(d, 0);
        EXPECT_EQ(At(img, p.first, p.second), 0xFF0000u) << d;
    }
    // The unturned rectangle's far corners and its ends are outside.
    for (auto p : {std::pair{690.0, 540.0}, {310.0, 460.0}, {690.0, 460.0}, {310.0, 540.0}})
        EXPECT_FALSE(Ink(img, p.first, p.second)) << p.first << "," << p.second;
    auto across = turned(0, 80);
    EXPECT_FALSE(Ink(img, across.first, across.second));
    // The same rectangle at -3150 (the same turn) renders alike.
    PICOBJECT *r2 = Pen(BoxNode(PIC_RECTANGLE, 300, 450, 700, 550, PIC_FILL_SOLID, kRed), kRed, 0);
    r2->angle = -3150;
    r2->xCentre = 500;
    r2->yCentre = 500;
    auto img2 = Render(r2, "neg.wmf");
    EXPECT_GT(Overlap(img, img2), 0.99);
    EXPECT_GT(Overlap(img2, img), 0.99);
}

// An ellipse 600 wide and 300 high about (500, 500), as a record (wmf2gd
// draws the outline of an Ellipse record and does not fill it; ImageMagick
// fills it), and the same ellipse turned by a tenth of a degree, drawn as a
// filled polygon.
TEST_F(ShapeRenderTest, Ellipse)
{
    auto img = Render(Pen(BoxNode(PIC_ELLIPSE, 200, 650, 800, 350, PIC_FILL_SOLID, kRed), kRed, 8));
    for (auto p : {std::pair{200.0, 500.0}, {800.0, 500.0}, {500.0, 650.0}, {500.0, 350.0}})
        EXPECT_TRUE(InkNear(img, p.first, p.second, 8)) << p.first << "," << p.second;
    // 60% of the way out along a diagonal of the half axes: inside, off the outline.
    for (auto p : {std::pair{230.0, 630.0}, {770.0, 370.0}, {150.0, 500.0}, {500.0, 700.0}, {500.0, 300.0},
                   {500.0 + 0.6 * 300 * 0.7071, 500.0 + 0.6 * 150 * 0.7071}})
        EXPECT_FALSE(Ink(img, p.first, p.second)) << p.first << "," << p.second;
    // The outline lies on the ellipse (within the pen and a pixel).
    int off = 0;
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            if (img.at(x, y) == 0xFFFFFF) continue;
            double u = (4.0 * x - 500) / 300, v = (1000 - 4.0 * y - 500) / 150;
            off += std::fabs(std::hypot(u, v) - 1.0) > 0.12;
        }
    EXPECT_EQ(off, 0);

    PICOBJECT *e = Pen(BoxNode(PIC_ELLIPSE, 200, 350, 800, 650, PIC_FILL_SOLID, kRed), kRed, 0);
    e->angle = 1;
    e->xCentre = 500;
    e->yCentre = 500;
    auto flat = Render(e, "flat.wmf");
    for (auto p : {std::pair{500.0, 500.0}, {220.0, 500.0}, {780.0, 500.0}, {500.0, 630.0}, {500.0, 370.0},
                   {500.0 + 0.6 * 300 * 0.7071, 500.0 + 0.6 * 150 * 0.7071}})
        EXPECT_EQ(At(flat, p.first, p.second), 0xFF0000u) << p.first << "," << p.second;
    for (auto p : {std::pair{230.0, 630.0}, {770.0, 370.0}, {180.0, 500.0}, {500.0, 670.0}, {500.0, 330.0}})
        EXPECT_FALSE(Ink(flat, p.first, p.second)) << p.first << "," << p.second;
    EXPECT_GT(Overlap(img, flat), 0.97);  // the record's outline is the polygon's edge

    auto filled = RenderIM(Pen(BoxNode(PIC_ELLIPSE, 200, 650, 800, 350, PIC_FILL_SOLID, kRed), kRed, 0), "im.wmf");
    for (auto p : {std::pair{500.0, 500.0}, {220.0, 500.0}, {780.0, 500.0}, {500.0, 630.0}, {500.0, 370.0},
                   {500.0 + 0.6 * 300 * 0.7071, 500.0 + 0.6 * 150 * 0.7071}})
        EXPECT_EQ(At(filled, p.first, p.second), 0xFF0000u) << p.first << "," << p.second;
    for (auto p : {std::pair{230.0, 630.0}, {770.0, 370.0}, {180.0, 500.0}, {500.0, 670.0}, {500.0, 330.0}})
        EXPECT_FALSE(Ink(filled, p.first, p.second)) << p.first << "," << p.second;
}

// The circle about (500, 500) with radius 300, from its east point to its
// north point. Drawn as points (turned by a tenth of a degree), an Arc (kind
// 0) goes round counter-clockwise on the page, through the north-east, as
// Windows draws the Arc record (counter-clockwise on the device); a
// Clockwise_arc takes the other three quarters; pies and chords as points
// follow the Arc. Of the records only what every player agrees on is
// checked in pixels (on the circle, through the end point): wmf2gd and
// ImageMagick each sweep arc records in a window with Y up their own way
// (neither as Windows does); the records' parameters are checked in
// test_shapes_records.cpp.
class ArcRenderTest : public ShapeRenderTest {
protected:
    static PICOBJECT *Arc(BYTE kind, SHORT angle, BYTE fill = 0)
    {
        PICOBJECT *a = ArcNode(kind, {800, 500}, {500, 800}, {200, 200, 800, 800}, fill, kRed);
        a->penColor = fill ? kRed : kBlue;
        a->penWidth = fill ? 0 : 16;
        a->angle = angle;
        a->xCentre = 500;
        a->yCentre = 500;
        return a;
    }
    static double Rad(double deg) { return deg * 3.14159265358979 / 180; }
    // Inked near the circle's point at the given angle (degrees, counter-clockwise from east).
    static bool OnCircle(const qvxtest::RgbImage &img, double deg)
    {
        return InkNear(img, 500 + 300 * std::cos(Rad(deg)), 500 + 300 * std::sin(Rad(deg)));
    }
    // Pixels inked away from the circle (beyond the pen and the flattening's chords).
    static int OffCircle(const qvxtest::RgbImage &img)
    {
        int off = 0;
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++)
                if (img.at(x, y) != 0xFFFFFF) off += std::fabs(std::hypot(4.0 * x - 500, 1000 - 4.0 * y - 500) - 300) > 24;
        return off;
    }
    // The colour inside the disc at the given angle and distance from the centre.
    static uint32_t Inside(const qvxtest::RgbImage &img, double deg, double r = 150)
    {
        return At(img, 500 + r * std::cos(Rad(deg)), 500 + r * std::sin(Rad(deg)));
    }
    void ExpectCounterClockwiseQuarter(const qvxtest::RgbImage &img)
    {
        EXPECT_EQ(OffCircle(img), 0);
        for (double deg : {0.0, 20.0, 45.0, 70.0, 90.0}) EXPECT_TRUE(OnCircle(img, deg)) << deg;
        for (double deg : {135.0, 180.0, 225.0, 270.0, 315.0}) EXPECT_FALSE(OnCircle(img, deg)) << deg;
    }
    void ExpectNorthEastWedge(const qvxtest::RgbImage &img)
    {
        for (double deg : {10.0, 45.0, 80.0}) EXPECT_EQ(Inside(img, deg), 0xFF0000u) << deg;
        for (double deg : {135.0, 180.0, 225.0, 270.0, 315.0}) EXPECT_EQ(Inside(img, deg), 0xFFFFFFu) << deg;
        EXPECT_EQ(At(img, 780, 780), 0xFFFFFFu);
    }
    // The segment between the chord from east to north and the arc.
    void ExpectNorthEastSegment(const qvxtest::RgbImage &img)
    {
        EXPECT_EQ(Inside(img, 45, 270), 0xFF0000u);
        EXPECT_EQ(Inside(img, 45, 150), 0xFFFFFFu);  // between the centre and the chord line
        for (double deg : {135.0, 225.0, 315.0}) EXPECT_EQ(Inside(img, deg, 200), 0xFFFFFFu) << deg;
    }
};

TEST_F(ArcRenderTest, Arcs)
{
    ExpectCounterClockwiseQuarter(Render(Arc(PIC_ARC, 1), "flat.wmf"));
    auto cw = Render(Arc(PIC_CLOCKWISE_ARC, 1), "cw.wmf");
    EXPECT_EQ(OffCircle(cw), 0);
    for (double deg : {0.0, 135.0, 180.0, 225.0, 270.0, 315.0, 90.0}) EXPECT_TRUE(OnCircle(cw, deg)) << deg;
    EXPECT_FALSE(OnCircle(cw, 45.0));
    for (BYTE kind : {PIC_ARC, PIC_CLOCKWISE_ARC}) {
        auto rec = Render(Arc(kind, 0), "record.wmf");
        EXPECT_LE(OffCircle(rec), 20);  // wmf2gd's own stray pixels
        EXPECT_TRUE(OnCircle(rec, 90));
    }
}

TEST_F(ArcRenderTest, PiesAndChords)
{
    ExpectNorthEastWedge(Render(Arc(PIC_PIE, 1, PIC_FILL_SOLID), "pie.wmf"));
    // Inside a closed path the pie is a figure of the path.
    ExpectNorthEastWedge(Render(PathNode(PIC_CLOSED_PATH, Arc(PIC_PIE, 0), PIC_FILL_SOLID, kRed), "path.wmf"));
    ExpectNorthEastSegment(Render(Arc(PIC_CHORD, 1, PIC_FILL_SOLID), "chord.wmf"));
    ExpectNorthEastSegment(Render(PathNode(PIC_CLOSED_PATH, Arc(PIC_CHORD, 0), PIC_FILL_SOLID, kRed), "chordpath.wmf"));
    for (BYTE kind : {PIC_PIE, PIC_CHORD}) {
        auto rec = Render(Arc(kind, 0, PIC_FILL_SOLID), "record.wmf");
        EXPECT_TRUE(InkNear(rec, 800, 500));
        EXPECT_TRUE(InkNear(rec, 500, 800));
        EXPECT_FALSE(Ink(rec, 150, 150));
        EXPECT_FALSE(Ink(rec, 850, 850));
    }
}

// A Bezier curve from (100, 100) to (900, 100) pulled up by its control
// points: it passes through (500, 100 + 0.75 * 800) at its middle.
TEST_F(ShapeRenderTest, Bezier)
{
    PICOBJECT *b = PointNode(PIC_OPEN_BEZIER, {{100, 100}, {300, 900}, {700, 900}, {900, 100}});
    b->penColor = kBlue;
    b->penWidth = 12;
    auto img = Render(b);
    EXPECT_TRUE(InkNear(img, 100, 100));
    EXPECT_TRUE(InkNear(img, 900, 100));
    EXPECT_TRUE(InkNear(img, 500, 700));
    EXPECT_FALSE(InkNear(img, 500, 500, 20));
    EXPECT_FALSE(InkNear(img, 500, 850, 20));
    // t = 1/4: (100 * 27 + 300 * 27 + 700 * 9 + 900) / 64, (100 * 27 + 900 * 36 + 100) / 64
    EXPECT_TRUE(InkNear(img, (2700 + 8100 + 6300 + 900) / 64.0, (2700 + 24300 + 8100 + 100) / 64.0));
}

}  // namespace
