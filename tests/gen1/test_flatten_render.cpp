// Flattened curves in written metafiles: each picture passes the structural
// checker and renders through libwmf and ImageMagick, and the rendering of
// curves with known geometry (a Bezier curve, a closed Bezier, a fillet, a
// parabola, a rotated ellipse, an arc drawn as points) has its pixels where
// the curve is and none where it is not.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_core_helpers.h"

namespace {

using g1::Chain;
using g1::Points;
using qvxtest::RgbImage;
using qvxtest::WmfCheck;

constexpr int kImage = 400;  // rendered size of the 1000 x 1000 page

class FlattenRender : public g1::WriterTest {
protected:
    // Writes the list on the page (0..1000 both ways, Y up), checks it and
    // renders it.
    WmfCheck WriteAndRender(PICOBJECT *list, const std::string &name)
    {
        WmfCheck c = WriteAndCheck(list, g1::Page(), name);
        std::string err;
        EXPECT_TRUE(qvxtest::RenderWmf(Out(name), img_, err, kImage)) << err;
        EXPECT_EQ(img_.width, kImage);
        EXPECT_EQ(img_.height, kImage);
        return c;
    }

    // Pixel of the page point (x, y): the window maps x = 0..1000 onto the
    // image's columns and y = 1000..0 onto its rows.
    uint32_t At(double x, double y) const
    {
        int px = static_cast<int>(std::lround(x * img_.width / 1000.0));
        int py = static_cast<int>(std::lround((1000.0 - y) * img_.height / 1000.0));
        return img_.at(px, py);
    }
    static bool IsDark(uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128; }
    static bool IsWhite(uint32_t p) { return p == 0xFFFFFF; }

    // Drawn: a dark pixel within one pixel of the point.
    bool Drawn(double x, double y) const
    {
        const double d = 1000.0 / kImage;
        for (int i = -1; i <= 1; i++)
            for (int j = -1; j <= 1; j++)
                if (IsDark(At(x + i * d, y + j * d))) return true;
        return false;
    }
    // Blank: white pixels all round the point (two pixels).
    bool Blank(double x, double y) const
    {
        const double d = 1000.0 / kImage;
        for (int i = -2; i <= 2; i++)
            for (int j = -2; j <= 2; j++)
                if (!IsWhite(At(x + i * d, y + j * d))) return false;
        return true;
    }

    RgbImage img_;
};

PICOBJECT *Pen(PICOBJECT *node, SHORT width = 16)
{
    node->penWidth = width;
    node->penWidthY = width;
    return node;
}

// The only Polyline or Polygon record of the picture.
const qvxtest::WmfRecord *OnlyShape(const WmfCheck &c, uint16_t function)
{
    std::vector<const qvxtest::WmfRecord *> found = c.Find(function);
    return found.size() == 1 ? found[0] : nullptr;
}

TEST_F(FlattenRender, BezierCurve)
{
    // At t = 0.25 the curve is at (225, 550), at t = 0.5 at (500, 700).
    PICOBJECT *bez = Pen(g1::PointNode(PIC_OPEN_BEZIER, {{100, 100}, {100, 900}, {900, 900}, {900, 100}}));
    WmfCheck c = WriteAndRender(bez, "bezier.wmf");
    const qvxtest::WmfRecord *r = OnlyShape(c, qvxtest::kWmfPolyline);
    ASSERT_NE(r, nullptr);
    auto pts = g1::PolyPoints(*r);
    ASSERT_EQ(pts.size(), 20u);  // both leg sums at least 200
    EXPECT_EQ(pts.front(), std::make_pair(100, 100));
    EXPECT_EQ(pts.back(), std::make_pair(900, 100));

    EXPECT_TRUE(Drawn(100, 100));
    EXPECT_TRUE(Drawn(225, 550));
    EXPECT_TRUE(Drawn(500, 700));
    EXPECT_TRUE(Drawn(775, 550));
    EXPECT_TRUE(Drawn(900, 100));
    EXPECT_TRUE(Blank(500, 850));  // inside the control polygon, above the curve
    EXPECT_TRUE(Blank(500, 400));  // below the curve
    EXPECT_TRUE(Blank(500, 100));  // an open curve: no closing edge
    EXPECT_TRUE(Blank(100, 900));  // the control points off the curve
}

TEST_F(FlattenRender, ClosedBezierIsFilled)
{
    PICOBJECT *bez = Pen(g1::PointNode(PIC_CLOSED_BEZIER, {{100, 100}, {100, 900}, {900, 900}, {900, 100}},
                                       PIC_FILL_SOLID, RGB(0, 0, 0)));
    WmfCheck c = WriteAndRender(bez, "closed.wmf");
    const qvxtest::WmfRecord *r = OnlyShape(c, qvxtest::kWmfPolygon);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Word(0), 20);
    EXPECT_TRUE(Drawn(500, 400));
    EXPECT_TRUE(Drawn(500, 650));
    EXPECT_TRUE(Drawn(500, 110));  // the closing edge
    EXPECT_TRUE(Blank(500, 850));
    EXPECT_TRUE(Blank(150, 850));
    EXPECT_TRUE(Blank(500, 40));
}

TEST_F(FlattenRender, BezierOfTwoSegmentsAndAStraightRest)
{
    // Two cubic segments, then one more control point drawn as a straight
    // line to it.
    PICOBJECT *bez = Pen(g1::PointNode(PIC_OPEN_BEZIER, {{100, 500}, {100, 900}, {300, 900}, {300, 500},
                                                         {300, 100}, {500, 100}, {500, 500}, {900, 500}}));
    WmfCheck c = WriteAndRender(bez, "partial.wmf");
    const qvxtest::WmfRecord *r = OnlyShape(c, qvxtest::kWmfPolyline);
    ASSERT_NE(r, nullptr);
    auto pts = g1::PolyPoints(*r);
    ASSERT_EQ(pts.size(), 20u + 20u - 1u + 1u);
    EXPECT_EQ(pts[19], std::make_pair(300, 500));
    EXPECT_EQ(pts[38], std::make_pair(500, 500));
    EXPECT_EQ(pts.back(), std::make_pair(900, 500));
    EXPECT_TRUE(Drawn(200, 800));  // first segment at t = 0.5
    EXPECT_TRUE(Drawn(400, 200));  // second segment at t = 0.5
    EXPECT_TRUE(Drawn(700, 500));  // the straight rest
    EXPECT_TRUE(Blank(200, 500));
    EXPECT_TRUE(Blank(400, 500));
    EXPECT_TRUE(Blank(700, 700));
}

TEST_F(FlattenRender, FilletTouchesItsPolygonAtTheMidpoint)
{
    // As a GOCA front end does: a polyline node of the control polygon,
    // flattened right after it was built.
    PICOBJECT *fil = Pen(g1::PointNode(PIC_POLYLINE, {{100, 100}, {100, 900}, {900, 900}, {900, 100}}));
    ASSERT_EQ(PicFlattenFillet(fil), 0);
    WmfCheck c = WriteAndRender(fil, "fillet.wmf");
    const qvxtest::WmfRecord *r = OnlyShape(c, qvxtest::kWmfPolyline);
    ASSERT_NE(r, nullptr);
    auto pts = g1::PolyPoints(*r);
    ASSERT_EQ(pts.size(), 39u);
    EXPECT_EQ(pts[19], std::make_pair(500, 900));  // the inner edge's midpoint
    EXPECT_TRUE(Drawn(100, 100));
    EXPECT_TRUE(Drawn(200, 700));  // first quadratic at t = 0.5
    EXPECT_TRUE(Drawn(500, 900));
    EXPECT_TRUE(Drawn(800, 700));
    EXPECT_TRUE(Drawn(900, 100));
    EXPECT_TRUE(Blank(100, 900));  // the corners are cut
    EXPECT_TRUE(Blank(900, 900));
    EXPECT_TRUE(Blank(500, 500));
}

TEST_F(FlattenRender, Parabola)
{
    // Vertex (800, 500), horizontal axis: x = 800 - (y - 500)^2 / 150.
    PICOBJECT *par = Pen(PicNewObject(PIC_OPEN_PARABOLA));
    par->parab.pt[0] = {200, 200};
    par->parab.pt[1] = {800, 500};
    par->parab.pt[2] = {200, 800};
    WmfCheck c = WriteAndRender(par, "parabola.wmf");
    const qvxtest::WmfRecord *r = OnlyShape(c, qvxtest::kWmfPolyline);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Word(0), 21);  // span 600: 20 steps
    EXPECT_TRUE(Drawn(200, 200));
    EXPECT_TRUE(Drawn(650, 350));
    EXPECT_TRUE(Drawn(800, 500));
    EXPECT_TRUE(Drawn(650, 650));
    EXPECT_TRUE(Drawn(200, 800));
    EXPECT_TRUE(Blank(500, 500));
    EXPECT_TRUE(Blank(900, 500));
    EXPECT_TRUE(Blank(200, 500));  // open: no edge from P3 back to P1
}

TEST_F(FlattenRender, RotatedEllipse)
{
    // Half axes 300 and 100 about (500, 500), turned by 45 degrees: its long
    // axis runs from the lower right to the upper left of the page.
    PICOBJECT *ell = g1::BoxNode(PIC_ELLIPSE, 200, 400, 800, 600, PIC_FILL_SOLID, RGB(0, 0, 0));
    ell->angle = 450;
    ell->xCentre = 500;
    ell->yCentre = 500;
    WmfCheck c = WriteAndRender(ell, "ellipse.wmf");
    EXPECT_EQ(c.Count(qvxtest::kWmfEllipse), 0u);
    const qvxtest::WmfRecord *r = OnlyShape(c, qvxtest::kWmfPolygon);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Word(0), 43);  // b = 100.5, rows 10 apart
    const double d = 250 / std::sqrt(2.0);
    EXPECT_TRUE(Drawn(500, 500));
    EXPECT_TRUE(Drawn(500 + d, 500 - d));  // on the long axis
    EXPECT_TRUE(Drawn(500 - d, 500 + d));
    EXPECT_TRUE(Blank(500 + d, 500 + d));  // on the short axis, beyond its end
    EXPECT_TRUE(Blank(500 - d, 500 - d));
    EXPECT_TRUE(Blank(750, 500));  // where the unturned ellipse would be
    EXPECT_TRUE(Blank(250, 500));
}

TEST_F(FlattenRender, EllipseInsideAClosedPath)
{
    // Inside a path an unrotated ellipse becomes the path's figure.
    PICOBJECT *ell = g1::BoxNode(PIC_ELLIPSE, 100, 300, 900, 700);
    PICOBJECT *path = g1::PathNode(PIC_CLOSED_PATH, ell, PIC_FILL_SOLID, RGB(0, 0, 0));
    WmfCheck c = WriteAndRender(path, "path.wmf");
    const qvxtest::WmfRecord *r = OnlyShape(c, qvxtest::kWmfPolygon);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Word(0), 43 + 1);  // b = 200.5; the figure is closed by its first point again
    EXPECT_TRUE(Drawn(500, 500));
    EXPECT_TRUE(Drawn(150, 500));
    EXPECT_TRUE(Drawn(850, 500));
    EXPECT_TRUE(Drawn(500, 320));
    EXPECT_TRUE(Blank(120, 330));  // outside, near the frame's corners
    EXPECT_TRUE(Blank(880, 670));
    EXPECT_TRUE(Blank(500, 750));
}

TEST_F(FlattenRender, ArcAsPointsStaysOnItsCircle)
{
    // A half circle of radius 400 about (500, 500), from the right-hand end
    // of the horizontal diameter to its left-hand end, drawn as points
    // because it is turned (by a tenth of a degree).
    PICOBJECT *arc = Pen(g1::ArcNode(PIC_ARC, {900, 500}, {100, 500}, {100, 100, 900, 900}));
    arc->angle = 1;
    arc->xCentre = 500;
    arc->yCentre = 500;
    WmfCheck c = WriteAndRender(arc, "arc.wmf");
    EXPECT_EQ(c.Count(qvxtest::kWmfArc), 0u);
    const qvxtest::WmfRecord *r = OnlyShape(c, qvxtest::kWmfPolyline);
    ASSERT_NE(r, nullptr);
    auto pts = g1::PolyPoints(*r);
    ASSERT_GE(pts.size(), 20u);
    for (const auto &p : pts) EXPECT_NEAR(std::hypot(p.first - 500.0, p.second - 500.0), 400, 10);
    EXPECT_TRUE(Drawn(900, 500));
    EXPECT_TRUE(Drawn(100, 500));
    // One half of the circle is drawn, the other is not.
    bool upper = Drawn(500, 900), lower = Drawn(500, 100);
    EXPECT_NE(upper, lower);
    EXPECT_TRUE(Blank(500, 500));
}

TEST_F(FlattenRender, FlatteningFailuresEndThePicture)
{
    struct Case {
        const char *name;
        PICOBJECT *(*make)();
        SHORT rc;
    } cases[] = {
        // Turned arcs are walked the other way round: an Arc by the
        // clockwise walk (centre (500.5, 500.5)), a Clockwise_arc by the
        // counter-clockwise one (centre (500, 500)).
        {"arc ending at the centre", [] {
             PICOBJECT *a = g1::ArcNode(PIC_ARC, {900, 500}, {500.5f, 500.5f}, {100, 100, 900, 900});
             a->angle = 450;
             return a;
         }, 350},
        {"arc starting at the centre", [] {
             PICOBJECT *a = g1::ArcNode(PIC_CLOCKWISE_ARC, {500, 500}, {100, 500}, {100, 100, 900, 900});
             a->angle = 450;
             return a;
         }, 350},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PICOBJECT *list = Chain({g1::LineNode(0, 0, 1000, 1000), k.make()});
        EXPECT_EQ(g1::WriteList(Out(), list, g1::Page(), nullptr), k.rc);
    }
}

}  // namespace
