// Flattening of ellipses and arcs: the ellipse's closed point list, the arc
// walks in both directions from the start point to the end point through the
// extreme points they cross, the two centre rules, and the failures (a start
// or end point at the centre, a walk that outruns its count, no memory).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gen1.h"
#include "hookedtest.h"
#include "qvxhooks.h"
#include "test_core_helpers.h"

namespace {

using qvxtest::HookedTest;
using g1::ExpectPoint;
using g1::NodePoints;
using Points = std::vector<PICPOINTF>;

PICOBJECT *EllipseNode(PICRECTF frame)
{
    PICOBJECT *node = PicNewObject(PIC_ELLIPSE);
    if (node != nullptr) node->box.rcFrame = frame;
    return node;
}

PICOBJECT *ArcNode(BYTE kind, PICPOINTF start, PICPOINTF end, PICRECTF frame)
{
    PICOBJECT *node = PicNewObject(kind);
    if (node != nullptr) {
        node->arc.ptStart = start;
        node->arc.ptEnd = end;
        node->arc.rcFrame = frame;
    }
    return node;
}

bool SamePoint(const PICPOINTF &a, const PICPOINTF &b) { return a.x == b.x && a.y == b.y; }

// Every point lies on the ellipse with centre (cx, cy) and half axes a, b,
// within what truncating rows and half-widths to whole numbers costs: its
// radius ((x - cx) / a)^2 + ((y - cy) / b)^2, square-rooted, is near 1.
void ExpectOnEllipse(const Points &pts, double cx, double cy, double a, double b)
{
    for (size_t i = 0; i < pts.size(); i++) {
        double dx = (pts[i].x - cx) / a;
        double dy = (pts[i].y - cy) / b;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 1.0, 0.04)
            << "point " << i << " (" << pts[i].x << ", " << pts[i].y << ")";
    }
}

class FlattenEllipse : public HookedTest {};

// ---------------------------------------------------------------- ordinate

TEST_F(FlattenEllipse, OrdinateIsTheHalfWidthAtAHeight)
{
    struct {
        SHORT v, p, q, m, want;
    } cases[] = {
        {20, 50, 20, 20, 50},    // at the centre: the whole half axis
        {30, 50, 20, 20, 43},    // sqrt(0.75 * 2500) = 43.3
        {10, 50, 20, 20, 43},    // the same on the other side
        {40, 50, 20, 20, 0},     // at the end of the axis
        {0, 50, 20, 20, 0},
        {50, 50, 20, 20, -55},   // beyond it: -trunc(sqrt(1.25 * 2500))
        {-5, 10, 5, 0, 0},
        {3, 10, 5, 0, 8},        // sqrt(0.64 * 100) = 8
    };
    for (const auto &c : cases)
        EXPECT_EQ(PicGetEllipseOrdinate(c.v, c.p, c.q, c.m), c.want) << c.v << " " << c.p << " " << c.q << " " << c.m;
    // A flat ellipse (q = 0) and extreme values answer something in range.
    (void)PicGetEllipseOrdinate(5, 10, 0, 0);
    (void)PicGetEllipseOrdinate(0, 10, 0, 0);
    (void)PicGetEllipseOrdinate(32767, 32767, 1, -32768);
}

// ---------------------------------------------------------------- ellipse

TEST_F(FlattenEllipse, EllipseRunsDownTheRightSideAndBackUpTheLeft)
{
    // a = 50, b = 20, centre (50, 20), step 2, n = 20: 41 points.
    PICOBJECT *node = EllipseNode({0, 0, 99, 39});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenEllipse(node), 0);
    EXPECT_EQ(node->kind, PIC_POLYGON);
    Points p = NodePoints(node);
    ASSERT_EQ(p.size(), 41u);
    ExpectPoint(p[0], 50, 0);
    ExpectPoint(p[20], 50, 39);
    ExpectPoint(p[40], 50, 0);
    for (int i = 1; i < 20; i++) {
        EXPECT_FLOAT_EQ(p[i].y, 2.0f * i) << i;
        EXPECT_GT(p[i].x, 50) << i;
        EXPECT_FLOAT_EQ(p[40 - i].y, p[i].y) << i;
        EXPECT_FLOAT_EQ(p[40 - i].x, 100 - p[i].x) << i;  // mirrored about cx
    }
    ExpectPoint(p[10], 100, 20);  // the widest row: cx + 50
    // The rows (the bottom centre is the frame's bottom, half a unit short).
    ExpectOnEllipse(Points(p.begin(), p.begin() + 20), 50, 20, 50, 20);
    ExpectOnEllipse(Points(p.begin() + 21, p.end()), 50, 20, 50, 20);
    PicFreeObjectList(node);
}

TEST_F(FlattenEllipse, TinyEllipseStillStepsByTwo)
{
    // b = 2, step 2, n = 2: 5 points; centre (2, 2).
    PICOBJECT *node = EllipseNode({0, 0, 3, 3});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenEllipse(node), 0);
    Points p = NodePoints(node);
    ASSERT_EQ(p.size(), 5u);
    ExpectPoint(p[0], 2, 0);
    ExpectPoint(p[1], 4, 2);
    ExpectPoint(p[2], 2, 3);
    ExpectPoint(p[3], 0, 2);
    ExpectPoint(p[4], 2, 0);
    PicFreeObjectList(node);
}

TEST_F(FlattenEllipse, EllipsePointCounts)
{
    struct {
        PICRECTF frame;
        size_t points;
    } cases[] = {
        {{0, 0, 199, 99}, 41},     // b = 50, step 5
        {{10, 10, 20, 10}, 3},     // flat: b = 0.5, n = 1
        {{0, 0, 30, 9}, 11},       // b = 5, step 2, n = 5
        {{0, 0, 400, 999}, 41},    // b = 500, step 50
        {{-50, -70, 50, 70}, 43},  // b = 70.5, step 7, n = trunc((141 + 6) / 7) = 21
    };
    for (const auto &c : cases) {
        PICOBJECT *node = EllipseNode(c.frame);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(PicFlattenEllipse(node), 0);
        Points p = NodePoints(node);
        ASSERT_EQ(p.size(), c.points) << c.frame.right << "x" << c.frame.bottom;
        EXPECT_TRUE(SamePoint(p.front(), p.back()));  // closed on its first point
        EXPECT_FLOAT_EQ(p.front().y, c.frame.top);
        EXPECT_FLOAT_EQ(p[p.size() / 2].y, c.frame.bottom);
        PicFreeObjectList(node);
    }
}

TEST_F(FlattenEllipse, EllipseWithoutMemoryIsUnchanged)
{
    PICOBJECT *node = EllipseNode({0, 0, 99, 39});
    ASSERT_NE(node, nullptr);
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 41 * sizeof(PICPOINTF) - 1);
    EXPECT_EQ(PicFlattenEllipse(node), 64);
    QvxHookSetMemoryLimit(SIZE_MAX);
    EXPECT_EQ(node->kind, PIC_ELLIPSE);
    EXPECT_FLOAT_EQ(node->box.rcFrame.right, 99);
    EXPECT_FLOAT_EQ(node->box.rcFrame.bottom, 39);
    PicFreeObjectList(node);
}

TEST_F(FlattenEllipse, EllipseTooLargeForAPointCountFails)
{
    PICOBJECT *node = EllipseNode({0, 0, 1e30f, 1e30f});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenEllipse(node), 64);
    EXPECT_EQ(node->kind, PIC_ELLIPSE);
    PicFreeObjectList(node);
}

// ---------------------------------------------------------------- arcs

// The frame (0, 0, 100, 100): for PicFlattenArc the centre is (50, 50), for
// PicFlattenClockwiseArc (50.5, 50.5); b = 50.5, step 5.
constexpr PICRECTF kFrame = {0, 0, 100, 100};
// The frame (0, 0, 99, 99): both centre rules give (50, 50); a = b = 50,
// step 5. Extreme points (50, 0), (99, 50), (50, 99), (0, 50).
constexpr PICRECTF kEven = {0, 0, 99, 99};

TEST_F(FlattenEllipse, ArcFromBottomToTopGoesRoundTheRight)
{
    PICOBJECT *node = ArcNode(PIC_ARC, {50, 99}, {50, 0}, kEven);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenArc(node), 0);
    EXPECT_EQ(node->kind, PIC_POLYLINE);
    Points p = NodePoints(node);
    // S, 9 rows up to cy, (right, cy), 9 rows up to the top, E.
    ASSERT_EQ(p.size(), 21u);
    ExpectPoint(p.front(), 50, 99);
    ExpectPoint(p[10], 99, 50);
    ExpectPoint(p.back(), 50, 0);
    for (size_t i = 1; i < p.size(); i++) {
        EXPECT_LT(p[i].y, p[i - 1].y) << i;  // always upwards
        EXPECT_GE(p[i].x, 50) << i;          // on the right-hand side
    }
    for (size_t i = 1; i < 10; i++) EXPECT_FLOAT_EQ(p[i].y, 99 - 5.0f * i);
    ExpectOnEllipse(Points(p.begin() + 1, p.end() - 1), 50, 50, 50, 50);
    PicFreeObjectList(node);
}

TEST_F(FlattenEllipse, ClockwiseArcFromBottomToTopGoesRoundTheLeft)
{
    PICOBJECT *node = ArcNode(PIC_CLOCKWISE_ARC, {50, 99}, {50, 0}, kEven);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenClockwiseArc(node), 0);
    EXPECT_EQ(node->kind, PIC_POLYLINE);
    Points p = NodePoints(node);
    // It starts in quadrant 4 and passes (left, cy).
    ASSERT_EQ(p.size(), 21u);
    ExpectPoint(p.front(), 50, 99);
    ExpectPoint(p[10], 0, 50);
    ExpectPoint(p.back(), 50, 0);
    for (size_t i = 1; i < p.size(); i++) {
        EXPECT_LT(p[i].y, p[i - 1].y) << i;
        EXPECT_LE(p[i].x, 50) << i;
    }
    ExpectOnEllipse(Points(p.begin() + 1, p.end() - 1), 50, 50, 50, 50);
    PicFreeObjectList(node);
}

// A start point on an edge between quadrants belongs to the quadrant that
// begins there, an end point to the one that ends there: from one extreme
// point to the next is a quarter, S, 9 rows on the quadrant's side, E.
TEST_F(FlattenEllipse, QuarterArcsFromExtremeToExtreme)
{
    const PICPOINTF top = {50, 0}, right = {99, 50}, bottom = {50, 99}, left = {0, 50};
    struct {
        const char *what;
        bool clockwise;
        PICPOINTF from, to;
        int side;  // +1 right of the centre, -1 left
        int dy;    // -1 upwards, +1 downwards
    } cases[] = {
        {"1: bottom to right", false, bottom, right, +1, -1},
        {"2: right to top", false, right, top, +1, -1},
        {"3: top to left", false, top, left, -1, +1},
        {"4: left to bottom", false, left, bottom, -1, +1},
        {"clockwise 1: right to bottom", true, right, bottom, +1, +1},
        {"clockwise 4: bottom to left", true, bottom, left, -1, -1},
        {"clockwise 3: left to top", true, left, top, -1, -1},
        {"clockwise 2: top to right", true, top, right, +1, +1},
    };
    for (const auto &c : cases) {
        PICOBJECT *node = ArcNode(c.clockwise ? PIC_CLOCKWISE_ARC : PIC_ARC, c.from, c.to, kEven);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(c.clockwise ? PicFlattenClockwiseArc(node) : PicFlattenArc(node), 0) << c.what;
        Points p = NodePoints(node);
        ASSERT_EQ(p.size(), 11u) << c.what;
        ExpectPoint(p.front(), c.from.x, c.from.y);
        ExpectPoint(p.back(), c.to.x, c.to.y);
        for (size_t i = 1; i < 10; i++) {
            EXPECT_GT(c.side * (p[i].x - 50), 0) << c.what << " row " << i;
            EXPECT_GT(c.dy * (p[i].y - p[i - 1].y), 0) << c.what << " row " << i;
        }
        ExpectOnEllipse(p, 50, 50, 50, 50);
        PicFreeObjectList(node);
    }
}

TEST_F(FlattenEllipse, ArcThroughThreeQuadrants)
{
    // From the right of the centre, counter-clockwise (up first), over the
    // top and down the left side, to below the centre on the left.
    PICOBJECT *node = ArcNode(PIC_ARC, {100, 50}, {10, 80}, kFrame);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenArc(node), 0);
    Points p = NodePoints(node);
    ASSERT_GE(p.size(), 4u);
    ExpectPoint(p.front(), 100, 50);
    ExpectPoint(p.back(), 10, 80);
    std::vector<PICPOINTF> extremes = {{50, 0}, {0, 50}};
    for (const PICPOINTF &e : extremes) {
        bool found = false;
        for (const PICPOINTF &q : p) found = found || SamePoint(q, e);
        EXPECT_TRUE(found) << e.x << "," << e.y;
    }
    // S (100, 50) lies on the edge of quadrants 1 and 2: it belongs to 2, the
    // quadrant that begins there, so the walk does not go round through 1.
    EXPECT_LT(p[1].y, 50);
    PicFreeObjectList(node);
}

TEST_F(FlattenEllipse, ArcWithinOneQuadrant)
{
    // Counter-clockwise in quadrant 1 moves up: an end above the start is
    // ahead, one below it is behind.
    struct {
        PICPOINTF s, e;
        Points want;
    } cases[] = {
        {{90, 80}, {99, 60}, {{90, 80}, {0, 75}, {0, 70}, {0, 65}, {99, 60}}},
        {{99, 60}, {90, 80}, {{99, 60}, {90, 80}}},
        {{99, 60}, {99, 58}, {{99, 60}, {99, 58}}},
    };
    for (const auto &c : cases) {
        PICOBJECT *node = ArcNode(PIC_ARC, c.s, c.e, kFrame);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(PicFlattenArc(node), 0);
        Points p = NodePoints(node);
        ASSERT_EQ(p.size(), c.want.size()) << c.s.y << " -> " << c.e.y;
        ExpectPoint(p.front(), c.s.x, c.s.y);
        ExpectPoint(p.back(), c.e.x, c.e.y);
        for (size_t i = 1; i + 1 < p.size(); i++) {
            EXPECT_FLOAT_EQ(p[i].y, c.want[i].y);
            EXPECT_FLOAT_EQ(p[i].x, 50 + PicGetEllipseOrdinate(static_cast<SHORT>(p[i].y), 50, 50, 50));
        }
        PicFreeObjectList(node);
    }
}

TEST_F(FlattenEllipse, ArcAndClockwiseArcTakeDifferentCentres)
{
    // Frame (0, 0, 4, 4): PicFlattenArc's centre is (2, 2), the clockwise
    // walk's (2.5, 2.5), like the ellipse's.
    PICOBJECT *ccw = ArcNode(PIC_ARC, {3, 4}, {3, 0}, {0, 0, 4, 4});
    PICOBJECT *cw = ArcNode(PIC_CLOCKWISE_ARC, {3, 0}, {3, 4}, {0, 0, 4, 4});
    PICOBJECT *ell = EllipseNode({0, 0, 4, 4});
    ASSERT_TRUE(ccw && cw && ell);
    EXPECT_EQ(PicFlattenArc(ccw), 0);
    EXPECT_EQ(PicFlattenClockwiseArc(cw), 0);
    EXPECT_EQ(PicFlattenEllipse(ell), 0);
    auto has = [](const Points &pts, PICPOINTF q) {
        for (const PICPOINTF &p : pts)
            if (SamePoint(p, q)) return true;
        return false;
    };
    EXPECT_TRUE(has(NodePoints(ccw), {4, 2}));    // (right, cy) with cy = 2
    EXPECT_TRUE(has(NodePoints(cw), {4, 2.5f}));  // (right, cy) with cy = 2.5
    ExpectPoint(NodePoints(ell).front(), 2.5f, 0);
    PicFreeObjectList(ccw);
    PicFreeObjectList(cw);
    PicFreeObjectList(ell);
}

TEST_F(FlattenEllipse, FullCircleBothWays)
{
    // From just right of the bottom centre round to just left of it.
    PICOBJECT *ccw = ArcNode(PIC_ARC, {51, 100}, {49, 100}, kFrame);
    PICOBJECT *cw = ArcNode(PIC_CLOCKWISE_ARC, {49, 100}, {52, 100}, kFrame);
    ASSERT_TRUE(ccw && cw);
    EXPECT_EQ(PicFlattenArc(ccw), 0);
    EXPECT_EQ(PicFlattenClockwiseArc(cw), 0);
    for (PICOBJECT *node : {ccw, cw}) {
        Points p = NodePoints(node);
        // About 11 points a quadrant, every extreme point on the way.
        EXPECT_GE(p.size(), 40u);
        EXPECT_LE(p.size(), 46u);
        int extremes = 0;
        for (const PICPOINTF &q : p)
            if (q.x == 0 || q.x == 100 || q.y == 0) extremes++;
        EXPECT_EQ(extremes, 3);
    }
    ExpectPoint(NodePoints(ccw).back(), 49, 100);
    ExpectPoint(NodePoints(cw).back(), 52, 100);
    PicFreeObjectList(ccw);
    PicFreeObjectList(cw);
}

TEST_F(FlattenEllipse, ArcAtTheCentreFailsWith350)
{
    struct {
        const char *what;
        PICPOINTF s, e;
        SHORT (*flatten)(PICOBJECT *);
        BYTE kind;
    } cases[] = {
        {"start at the centre", {50, 50}, {50, 0}, PicFlattenArc, PIC_ARC},
        {"start at the centre, clockwise", {50.5f, 50.5f}, {50, 0}, PicFlattenClockwiseArc, PIC_CLOCKWISE_ARC},
        {"end at the centre", {50, 100}, {50, 50}, PicFlattenArc, PIC_ARC},
        {"end at the centre, clockwise", {50, 100}, {50.5f, 50.5f}, PicFlattenClockwiseArc, PIC_CLOCKWISE_ARC},
        {"end not a number", {50, 100}, {NAN, 0}, PicFlattenArc, PIC_ARC},
        {"start not a number", {50, NAN}, {0, 0}, PicFlattenClockwiseArc, PIC_CLOCKWISE_ARC},
    };
    for (const auto &c : cases) {
        PICOBJECT *node = ArcNode(c.kind, c.s, c.e, kFrame);
        ASSERT_NE(node, nullptr);
        // No memory at all: 350 comes before any allocation.
        QvxHookSetMemoryLimit(QvxHookMemoryInUse());
        EXPECT_EQ(c.flatten(node), 350) << c.what;
        EXPECT_EQ(nFlattenResult, 350) << c.what;
        QvxHookSetMemoryLimit(SIZE_MAX);
        EXPECT_EQ(node->kind, c.kind) << c.what;
        EXPECT_EQ(std::memcmp(&node->arc.ptStart, &c.s, sizeof(PICPOINTF)), 0) << c.what;
        EXPECT_EQ(std::memcmp(&node->arc.ptEnd, &c.e, sizeof(PICPOINTF)), 0) << c.what;
        PicFreeObjectList(node);
    }
}

TEST_F(FlattenEllipse, ArcWithoutMemoryFailsWith64)
{
    for (SHORT (*flatten)(PICOBJECT *) : {PicFlattenArc, PicFlattenClockwiseArc}) {
        PICOBJECT *node = ArcNode(PIC_ARC, {50, 100}, {50, 0}, kFrame);
        ASSERT_NE(node, nullptr);
        QvxHookSetMemoryLimit(QvxHookMemoryInUse());
        EXPECT_EQ(flatten(node), 64);
        QvxHookSetMemoryLimit(SIZE_MAX);
        EXPECT_EQ(node->kind, PIC_ARC);
        ExpectPoint(node->arc.ptStart, 50, 100);
        PicFreeObjectList(node);
    }
}

TEST_F(FlattenEllipse, ArcThatOutrunsItsCountFailsWith420)
{
    // Near 1e9 a FLOAT cannot move by the step of 6: the rows never reach
    // the quadrant's end, the walk runs out of counted points, and the node
    // is left as it was (the partly filled block is released).
    PICRECTF frame = {0, 1e9f, 100, 1e9f + 128};
    PICOBJECT *node = ArcNode(PIC_ARC, {50, 1e9f + 128}, {50, 1e9f}, frame);
    ASSERT_NE(node, nullptr);
    size_t blocks = QvxHookBlocksInUse();
    EXPECT_EQ(PicFlattenArc(node), 420);
    EXPECT_EQ(QvxHookBlocksInUse(), blocks);
    EXPECT_EQ(node->kind, PIC_ARC);
    ExpectPoint(node->arc.ptEnd, 50, 1e9f);
    EXPECT_FLOAT_EQ(node->arc.rcFrame.right, 100);
    PicFreeObjectList(node);
}

TEST_F(FlattenEllipse, ArcTooLongForAPointCountFails)
{
    // A start point far outside its ellipse would need millions of rows.
    PICOBJECT *node = ArcNode(PIC_ARC, {60, 3e7f}, {50, 0}, kFrame);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenArc(node), 64);
    EXPECT_EQ(node->kind, PIC_ARC);
    PicFreeObjectList(node);
}

TEST_F(FlattenEllipse, InvertedFrameStillEnds)
{
    // Top below bottom: the rows do not follow the ellipse, but the walks
    // still end with the end point.
    PICRECTF frame = {0, 100, 100, 0};
    for (SHORT (*flatten)(PICOBJECT *) : {PicFlattenArc, PicFlattenClockwiseArc}) {
        PICOBJECT *node = ArcNode(PIC_ARC, {90, 80}, {10, 20}, frame);
        ASSERT_NE(node, nullptr);
        SHORT rc = flatten(node);
        EXPECT_EQ(rc, 0);
        if (rc == 0) ExpectPoint(NodePoints(node).back(), 10, 20);
        PicFreeObjectList(node);
    }
    PICOBJECT *node = EllipseNode(frame);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenEllipse(node), 0);
    PicFreeObjectList(node);
}

}  // namespace
