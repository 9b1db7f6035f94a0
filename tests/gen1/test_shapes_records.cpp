// Shape renderers, pens and brushes, and the coordinate transforms, seen in
// the records they write: which record a shape becomes, its parameters, and
// when pen and brush objects are written.
#include <cmath>

#include "test_core_helpers.h"

namespace {

using namespace g1;
using qvxtest::WmfCheck;
using qvxtest::WmfRecord;

class ShapeRecordsTest : public WriterTest {
protected:
    std::vector<WmfRecord> Drawn(const WmfCheck &c) { return DrawnRecords(c); }
};

// A rectangle at 45 degrees is a polygon of its five corners turned about its
// centre; at 90 degrees it stays a Rectangle record, with the frame turned.
TEST_F(ShapeRecordsTest, RotatedRectangles)
{
    PICOBJECT *r45 = BoxNode(PIC_RECTANGLE, 400, 500, 600, 600);
    r45->angle = 450;
    r45->xCentre = 500;
    r45->yCentre = 550;
    PICOBJECT *r90 = BoxNode(PIC_RECTANGLE, 400, 500, 600, 600);
    r90->angle = 900;
    r90->xCentre = 500;
    r90->yCentre = 550;
    WmfCheck c = WriteAndCheck(Chain({r45, r90}));
    auto d = Drawn(c);
    ASSERT_EQ(Functions(d), (std::vector<uint16_t>{qvxtest::kWmfPolygon, qvxtest::kWmfRectangle}));
    auto pts = PolyPoints(d[0]);
    ASSERT_EQ(pts.size(), 5u);
    EXPECT_EQ(pts.front(), pts.back());
    const double c45 = std::sqrt(0.5);
    // (400, 500) is (-100, -50) from the centre.
    EXPECT_NEAR(pts[0].first, 500 + (-100 * c45 + -50 * c45), 1.0);
    EXPECT_NEAR(pts[0].second, 550 + (-50 * c45 - -100 * c45), 1.0);
    // The turned frame: 100 wide, 200 high about the same centre.
    std::vector<int16_t> frame = Shorts(d[1]);  // bottom, right, top, left
    std::vector<int16_t> want = {650, 550, 450, 450};
    ASSERT_EQ(frame.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(frame[i], want[i], 1) << i;
}

TEST_F(ShapeRecordsTest, RecordsOfUnrotatedShapes)
{
    // Top above bottom, as the picture's Y axis points up (ImageMagick draws no
    // round rectangle whose device top lies below its bottom).
    PICOBJECT *rr = BoxNode(PIC_ROUNDRECT, 10, 220, 110, 20);
    rr->box.cornerSize = 10;
    PICOBJECT *ell = BoxNode(PIC_ELLIPSE, 300, 600, 500, 400);
    PICOBJECT *line = LineNode(5, 6, 700, 800);
    PICOBJECT *pie = ArcNode(PIC_PIE, {900, 500}, {500, 900}, {100, 100, 900, 900});
    PICOBJECT *chord = ArcNode(PIC_CHORD, {900, 500}, {500, 900}, {100, 100, 900, 900});
    PICOBJECT *arc = ArcNode(PIC_ARC, {900, 500}, {500, 900}, {100, 100, 900, 900});
    PICOBJECT *cw = ArcNode(PIC_CLOCKWISE_ARC, {900, 500}, {500, 900}, {100, 100, 900, 900});
    PICOBJECT *rop = PicNewObject(PIC_SETROP2);
    rop->style = 7;
    WmfCheck c = WriteAndCheck(Chain({rr, ell, line, pie, chord, arc, cw, rop}));
    auto d = Drawn(c);
    ASSERT_EQ(Functions(d), (std::vector<uint16_t>{qvxtest::kWmfRoundRect, qvxtest::kWmfEllipse, qvxtest::kWmfMoveTo,
                                                   qvxtest::kWmfLineTo, qvxtest::kWmfPie, qvxtest::kWmfChord,
                                                   qvxtest::kWmfArc, qvxtest::kWmfArc, qvxtest::kWmfSetROP2}));
    EXPECT_EQ(Shorts(d[0]), (std::vector<int16_t>{20, 20, 20, 110, 220, 10}));  // corners doubled
    EXPECT_EQ(Shorts(d[1]), (std::vector<int16_t>{400, 500, 600, 300}));
    EXPECT_EQ(Shorts(d[2]), (std::vector<int16_t>{6, 5}));  // from the start point
    EXPECT_EQ(Shorts(d[3]), (std::vector<int16_t>{800, 700}));
    const std::vector<int16_t> endFirst = {900, 500, 500, 900, 900, 900, 100, 100};
    const std::vector<int16_t> startFirst = {500, 900, 900, 500, 900, 900, 100, 100};
    EXPECT_EQ(Shorts(d[4]), endFirst);
    EXPECT_EQ(Shorts(d[5]), endFirst);
    EXPECT_EQ(Shorts(d[6]), endFirst);    // Arc: as given
    EXPECT_EQ(Shorts(d[7]), startFirst);  // Clockwise_arc: the other way round
    EXPECT_EQ(d[8].Short(0), 7);
}

// An arc at an angle that is not a multiple of 90 degrees is flattened (kind
// 0 the other way round) into a Polyline from its start to its end point.
TEST_F(ShapeRecordsTest, ArcAtAnAngleIsAPolyline)
{
    PICOBJECT *arc = ArcNode(PIC_ARC, {900, 500}, {500, 900}, {100, 100, 900, 900});
    arc->angle = 300;
    arc->xCentre = 500;
    arc->yCentre = 500;
    WmfCheck c = WriteAndCheck(arc);
    auto d = Drawn(c);
    ASSERT_EQ(Functions(d), (std::vector<uint16_t>{qvxtest::kWmfPolyline}));
    auto pts = PolyPoints(d[0]);
    ASSERT_GE(pts.size(), 3u);
    // Start and end turned by 30 degrees about the centre.
    const double s = 0.5, co = std::sqrt(0.75);
    EXPECT_NEAR(pts.front().first, 500 + 400 * co, 1.0);
    EXPECT_NEAR(pts.front().second, 500 - 400 * s, 1.0);
    EXPECT_NEAR(pts.back().first, 500 + 400 * s, 1.0);
    EXPECT_NEAR(pts.back().second, 500 + 400 * co, 1.0);
    // Every point lies on the circle.
    for (auto p : pts) EXPECT_NEAR(std::hypot(p.first - 500, p.second - 500), 400, 6.0);
}

TEST_F(ShapeRecordsTest, ArcOfAPointBoxDrawsNothing)
{
    PICOBJECT *arc = ArcNode(PIC_ARC, {900, 500}, {500, 900}, {100, 100, 900, 900});
    arc->rcBox = PICRECTF{50, 50, 50, 50};
    WmfCheck c = WriteAndCheck(Chain({arc, BoxNode(PIC_RECTANGLE, 0, 10, 10, 0)}));
    EXPECT_EQ(Functions(Drawn(c)), (std::vector<uint16_t>{qvxtest::kWmfRectangle}));
}

// The pen and brush are written only when they change; a pattern brush is
// written every time, after SetBkColor and SetTextColor.
TEST_F(ShapeRecordsTest, PenAndBrushCache)
{
    auto styled = [](PICOBJECT *n, BYTE pen, COLORREF color, SHORT width) {
        n->style = pen;
        n->penColor = color;
        n->penWidth = width;
        return n;
    };
    PICOBJECT *a = styled(BoxNode(PIC_RECTANGLE, 0, 100, 100, 0, PIC_FILL_SOLID, RGB(1, 2, 3)), 1, RGB(9, 9, 9), 3);
    PICOBJECT *b = styled(BoxNode(PIC_ELLIPSE, 0, 200, 100, 100, PIC_FILL_SOLID, RGB(1, 2, 3)), 1, RGB(9, 9, 9), 3);
    PICOBJECT *h = styled(BoxNode(PIC_ELLIPSE, 0, 300, 100, 200, 0xC3, RGB(4, 5, 6)), 1, RGB(9, 9, 9), 3);
    PICOBJECT *s = styled(BoxNode(PIC_ELLIPSE, 0, 400, 100, 300, 0x85, RGB(7, 8, 9)), 1, RGB(9, 9, 9), 3);
    PICOBJECT *holl = styled(BoxNode(PIC_ELLIPSE, 0, 500, 100, 400, 0, RGB(7, 8, 9)), 0, RGB(9, 9, 9), 3);
    WmfCheck c = WriteAndCheck(Chain({a, b, h, s, holl}));
    auto pens = c.Find(qvxtest::kWmfCreatePenIndirect);
    auto brushes = c.Find(qvxtest::kWmfCreateBrushIndirect);
    ASSERT_EQ(pens.size(), 2u + 2u);     // the two defaults, then style 1 and style 0
    ASSERT_EQ(brushes.size(), 2u + 4u);  // the defaults, solid, hatched, solid shade, hollow
    EXPECT_EQ(Shorts(*pens[2]), (std::vector<int16_t>{1, 3, 0, 0x0909, 0x09}));
    EXPECT_EQ(Shorts(*pens[3]), (std::vector<int16_t>{0, 3, 0, 0x0909, 0x09}));
    EXPECT_EQ(Shorts(*brushes[2]), (std::vector<int16_t>{0, 0x0201, 3, 0}));
    EXPECT_EQ(Shorts(*brushes[3]), (std::vector<int16_t>{2, 0x0504, 6, 3}));
    EXPECT_EQ(Shorts(*brushes[4]), (std::vector<int16_t>{0, 0x0807, 9, 0}));
    EXPECT_EQ(Shorts(*brushes[5]), (std::vector<int16_t>{1, 0x0807, 9, 0}));
    // Each new object replaces its slot: SelectObject(spare), DeleteObject(slot), Create, SelectObject(slot).
    auto recs = PictureRecords(c);
    ASSERT_GE(recs.size(), 8u);
    EXPECT_EQ(Functions(std::vector<WmfRecord>(recs.begin(), recs.begin() + 8)),
              (std::vector<uint16_t>{qvxtest::kWmfSelectObject, qvxtest::kWmfDeleteObject,
                                     qvxtest::kWmfCreatePenIndirect, qvxtest::kWmfSelectObject,
                                     qvxtest::kWmfSelectObject, qvxtest::kWmfDeleteObject,
                                     qvxtest::kWmfCreateBrushIndirect, qvxtest::kWmfSelectObject}));
    EXPECT_EQ(Shorts(recs[0]), (std::vector<int16_t>{3}));
    EXPECT_EQ(Shorts(recs[1]), (std::vector<int16_t>{0}));
    EXPECT_EQ(Shorts(recs[4]), (std::vector<int16_t>{4}));
    EXPECT_EQ(Shorts(recs[5]), (std::vector<int16_t>{1}));
}

HGLOBAL Pattern8x8()
{
    HGLOBAL h = GlobalAlloc(GHND, 40 + 8 + 32);
    BYTE *p = static_cast<BYTE *>(GlobalLock(h));
    BITMAPINFOHEADER bi{40, 8, 8, 1, 1, 0, 32, 0, 0, 2, 0};
    PutBMPInfoHeader(&bi, p);
    p[44] = p[45] = p[46] = 0xFF;
    for (int i = 0; i < 32; i += 4) p[48 + i] = (i & 4) ? 0xAA : 0x55;
    GlobalUnlock(h);
    return h;
}

TEST_F(ShapeRecordsTest, PatternBrushIsAlwaysWritten)
{
    PICOBJECT *a = BoxNode(PIC_RECTANGLE, 100, 900, 400, 600, PIC_FILL_PATTERN, RGB(0, 0, 255));
    a->hData = Pattern8x8();
    a->patternColor = RGB(255, 0, 0);
    PICOBJECT *b = BoxNode(PIC_RECTANGLE, 500, 900, 900, 600, PIC_FILL_PATTERN, RGB(0, 0, 255));
    b->hData = a->hData;  // the same pattern block: the cache would match it
    b->patternColor = RGB(255, 0, 0);
    PICRECTF page = Page();
    PICTURELIST *pl = PicNewPictureList(&page, Chain({a, b}));
    ASSERT_EQ(WritePicture(const_cast<LPSTR>(Out().c_str()), pl, nullptr), 0);
    b->hData = nullptr;  // only the first node owns the block
    FreePictureList(pl);
    EXPECT_TRUE(qvxtest::WmfIsValid(Out()));
    WmfCheck c = qvxtest::CheckWmfFile(Out());
    EXPECT_EQ(c.Count(qvxtest::kWmfDIBCreatePatternBrush), 2u);
    auto f = Functions(PictureRecords(c));
    size_t bk = 0, tc = 0;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] == qvxtest::kWmfDIBCreatePatternBrush) {
            ASSERT_GE(i, 2u);
            EXPECT_EQ(f[i - 2], qvxtest::kWmfSetBkColor);
            EXPECT_EQ(f[i - 1], qvxtest::kWmfSetTextColor);
        }
        bk += f[i] == qvxtest::kWmfSetBkColor;
        tc += f[i] == qvxtest::kWmfSetTextColor;
    }
    EXPECT_EQ(bk, 2u);
    EXPECT_EQ(tc, 2u);
    EXPECT_EQ(c.Find(qvxtest::kWmfSetBkColor)[0]->Dword(0), RGB(0, 0, 255));
    EXPECT_EQ(c.Find(qvxtest::kWmfSetTextColor)[0]->Dword(0), RGB(255, 0, 0));
}

TEST_F(ShapeRecordsTest, PaintRgn)
{
    PICOBJECT *rgn = PicNewObject(PIC_PAINTRGN);
    const SHORT v[] = {5, 10, 20, 0x7FFF, 8, 30, 40, 99};  // the lone 99 at the end is ignored
    rgn->poly.hPoints = GlobalAlloc(GHND, sizeof v);
    std::memcpy(GlobalLock(rgn->poly.hPoints), v, sizeof v);
    GlobalUnlock(rgn->poly.hPoints);
    rgn->poly.nPoints = 8;
    WmfCheck c = WriteAndCheck(rgn);
    auto d = Drawn(c);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(Shorts(d[0]), (std::vector<int16_t>{5, 10}));  // MoveTo(10, 5): y, x
    EXPECT_EQ(Shorts(d[1]), (std::vector<int16_t>{5, 20}));
    EXPECT_EQ(Shorts(d[2]), (std::vector<int16_t>{8, 30}));
    EXPECT_EQ(Shorts(d[3]), (std::vector<int16_t>{8, 40}));
}

// Curves, parabolas and splines end as point records of their kind.
TEST_F(ShapeRecordsTest, CurveKinds)
{
    Points bez = {{100, 100}, {300, 900}, {700, 900}, {900, 100}};
    PICOBJECT *open = PointNode(PIC_OPEN_BEZIER, bez);
    PICOBJECT *closed = PointNode(PIC_CLOSED_BEZIER, bez);
    PICOBJECT *spline = PointNode(PIC_OPEN_SPLINE, {{1, 2}, {3, 4}, {5, 6}});
    PICOBJECT *cspline = PointNode(PIC_CLOSED_SPLINE, {{1, 2}, {3, 4}, {5, 6}});
    PICOBJECT *par = PicNewObject(PIC_OPEN_PARABOLA);
    par->parab.pt[0] = {0, 0};
    par->parab.pt[1] = {100, 100};
    par->parab.pt[2] = {0, 200};
    WmfCheck c = WriteAndCheck(Chain({open, closed, spline, cspline, par}));
    auto d = Drawn(c);
    ASSERT_EQ(Functions(d), (std::vector<uint16_t>{qvxtest::kWmfPolyline, qvxtest::kWmfPolygon, qvxtest::kWmfPolyline,
                                                   qvxtest::kWmfPolygon, qvxtest::kWmfPolyline}));
    auto b = PolyPoints(d[0]);
    EXPECT_EQ(b.size(), 20u);
    EXPECT_EQ(b.front(), (std::pair<int, int>{100, 100}));
    EXPECT_EQ(b.back(), (std::pair<int, int>{900, 100}));
    EXPECT_EQ(PolyPoints(d[2]), (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}, {5, 6}}));
    auto p = PolyPoints(d[4]);
    EXPECT_EQ(p.front(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(p.back(), (std::pair<int, int>{0, 200}));
}

// ---------------------------------------------------------------- transforms

class ShapeTransformTest : public qvxtest::HookedTest {
protected:
    void SetUp() override
    {
        HookedTest::SetUp();
        SetPictureTransform(0, 1000, 1000, 0);
        node_ = PICOBJECT{};
    }
    PICOBJECT node_{};
};

TEST_F(ShapeTransformTest, UnscaledNodeUnchanged)
{
    node_.line.ptStart = {12.5f, -3.25f};
    node_.line.ptEnd = {1000.75f, 7};
    PicTransformLine(&node_, 0);
    EXPECT_FLOAT_EQ(node_.line.ptStart.x, 12.5f);
    EXPECT_FLOAT_EQ(node_.line.ptStart.y, -3.25f);
    EXPECT_FLOAT_EQ(node_.line.ptEnd.x, 1000.75f);
    EXPECT_FLOAT_EQ(node_.line.ptEnd.y, 7);
}

// A negative angle turns the same way as its positive equivalent: -900 is
// 2700, and (cx + 1, cy) becomes (cx, cy + 1); 900 gives (cx, cy - 1).
TEST_F(ShapeTransformTest, NegativeAnglesAreTurned)
{
    const struct {
        SHORT angle;
        float x, y;
    } cases[] = {{900, 10, 19}, {-900, 10, 21}, {2700, 10, 21}, {-2700, 10, 19}, {3600, 11, 20}, {-3600, 11, 20},
                 {-1800, 9, 20}};
    for (const auto &k : cases) {
        node_.angle = k.angle;
        node_.xCentre = 10;
        node_.yCentre = 20;
        node_.line.ptStart = {11, 20};
        node_.line.ptEnd = {11, 20};
        PicTransformLine(&node_, 0);
        EXPECT_NEAR(node_.line.ptStart.x, k.x, 1e-4) << k.angle;
        EXPECT_NEAR(node_.line.ptStart.y, k.y, 1e-4) << k.angle;
    }
    // A rectangle at -450 is not axis-aligned, and its points turn like 3150.
    PICOBJECT a{}, b{};
    a.angle = -450;
    b.angle = 3150;
    EXPECT_EQ(PicIsAxisAligned(&a), 0);
    PICPOINTF pa[2] = {{5, 0}, {0, 5}}, pb[2] = {{5, 0}, {0, 5}};
    PicTransformPoints(pa, 2, &a, 0);
    PicTransformPoints(pb, 2, &b, 0);
    for (int i = 0; i < 2; i++) {
        EXPECT_FLOAT_EQ(pa[i].x, pb[i].x);
        EXPECT_FLOAT_EQ(pa[i].y, pb[i].y);
    }
    EXPECT_GT(std::fabs(pa[0].y), 3.0f);
}

TEST_F(ShapeTransformTest, RectangleTurnedAboutItsCentre)
{
    node_.angle = 900;
    node_.xCentre = 10;
    node_.yCentre = 20;
    PICRECTF r{0, 0, 4, 2};
    PicTransformRect(&r, &node_, 0);
    EXPECT_NEAR(r.left, -10, 1e-4);
    EXPECT_NEAR(r.top, 26, 1e-4);
    EXPECT_NEAR(r.right, -8, 1e-4);
    EXPECT_NEAR(r.bottom, 30, 1e-4);
    // 450 leaves a frame unturned (its renderer draws such a node as points).
    node_.angle = 450;
    PICRECTF s{0, 0, 4, 2};
    PicTransformRect(&s, &node_, 0);
    EXPECT_FLOAT_EQ(s.right, 4);
    EXPECT_FLOAT_EQ(s.bottom, 2);
}

// The chain: node scale (0.0 = 1.0), origin, then each level innermost first
// with its scale (used as stored) and origin, then the divisor.
TEST_F(ShapeTransformTest, ChainOfLevels)
{
    PICOBJECT outer{}, inner{};
    outer.xOrg = 100;
    outer.yOrg = 200;
    inner.xOrg = 10;
    inner.yOrg = 20;
    picState.nTransformDepth = 1;
    picState.transforms[0] = PICTRANSFORM{&outer, 0, nullptr, 0, 2.0f, 3.0f};
    picState.transforms[1] = PICTRANSFORM{&inner, 0, nullptr, 0, 0.5f, 0.0f};
    picState.wDivisor = 2;
    node_.xScale = 4;
    node_.xOrg = 1;
    node_.yOrg = 2;
    PICPOINTF p[1] = {{3, 5}};
    PicTransformPoints(p, 1, &node_, 0);
    // x: 3 * 4 + 1 = 13; * 0.5 + 10 = 16.5; * 2 + 100 = 133; / 2 = 66.5
    // y: 5 + 2 = 7; * 0 + 20 = 20; * 3 + 200 = 260; / 2 = 130
    EXPECT_FLOAT_EQ(p[0].x, 66.5f);
    EXPECT_FLOAT_EQ(p[0].y, 130.0f);
    // A count of 0 or less leaves the points alone.
    PicTransformPoints(p, 0, &node_, 0);
    PicTransformPoints(p, -3, &node_, 0);
    EXPECT_FLOAT_EQ(p[0].x, 66.5f);
    picState.nTransformDepth = -1;
    picState.wDivisor = 1;
}

// ---------------------------------------------------------------- placement

TEST_F(ShapeTransformTest, PlacementHelpers)
{
    node_.rcBox = {100, 200, 300, 400};
    node_.line.ptStart = {110, 220};
    node_.line.ptEnd = {150, 260};
    PICOBJECT n1 = node_, n2 = node_, n3 = node_;
    PicPlaceLine(&n1);
    EXPECT_EQ(n1.line.ptStart.x, 10);
    EXPECT_EQ(n1.line.ptStart.y, 20);
    EXPECT_EQ(n1.line.ptEnd.x, 50);
    EXPECT_EQ(n1.line.ptEnd.y, 60);
    EXPECT_EQ(n1.xOrg, 100);
    EXPECT_EQ(n1.yOrg, 200);
    EXPECT_EQ(n1.xScale, 1.0f);
    EXPECT_EQ(n1.yScale, 1.0f);

    PICOBJECT c1{}, c2{};
    c1.xOrg = 30;
    c1.yOrg = 40;
    c2.xOrg = 5;
    c2.yOrg = 6;
    ASSERT_EQ(PicPushTransform(&c1), 0);
    PicPlaceLine(&n2);
    EXPECT_EQ(n2.line.ptStart.x, 10);
    EXPECT_EQ(n2.rcBox.left, 70);
    EXPECT_EQ(n2.rcBox.top, 160);
    EXPECT_EQ(n2.xOrg, 70);
    EXPECT_EQ(n2.yOrg, 160);
    ASSERT_EQ(PicPushTransform(&c2), 0);
    n3.xScale = 2.0f;
    PicPlaceLine(&n3);
    EXPECT_EQ(n3.xOrg, 65);
    EXPECT_EQ(n3.yOrg, 154);
    EXPECT_EQ(n3.xScale, 2.0f);
    PICPOINTF pt{50, 50};
    PicPlacePoint(&pt);
    EXPECT_EQ(pt.x, 15);
    EXPECT_EQ(pt.y, 4);
    PicPopTransform();
    PicPopTransform();

    PICOBJECT arc{};
    arc.rcBox = {100, 200, 0, 0};
    arc.arc.ptStart = {110, 210};
    arc.arc.ptEnd = {120, 220};
    arc.arc.rcFrame = {100, 200, 140, 260};
    PicPlaceArc(&arc);
    EXPECT_EQ(arc.arc.rcFrame.right, 40);
    EXPECT_EQ(arc.arc.rcFrame.bottom, 60);
    EXPECT_EQ(arc.arc.ptEnd.x, 20);
    PICPOINTF pts[2] = {{101, 202}, {103, 204}};
    PICOBJECT poly{};
    poly.rcBox = {100, 200, 0, 0};
    PicPlacePoints(pts, 2, &poly);
    EXPECT_EQ(pts[1].x, 3);
    EXPECT_EQ(pts[1].y, 4);
    PicPlacePoints(pts, 0, &poly);
    EXPECT_EQ(pts[0].x, 1);
    PICOBJECT box{};
    box.rcBox = {100, 200, 0, 0};
    box.box.rcFrame = {100, 200, 150, 250};
    PicPlaceFrame(&box);
    EXPECT_EQ(box.box.rcFrame.left, 0);
    EXPECT_EQ(box.box.rcFrame.bottom, 50);
}

}  // namespace
