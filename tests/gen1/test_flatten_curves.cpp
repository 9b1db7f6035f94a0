// Flattening of Bezier curves, fillets, quadratic chains and three-point
// parabolas: point counts, end points, the curve itself (checked against de
// Casteljau's construction, an independent way of evaluating the same
// curve), counts the segment loops cannot take whole, and failed
// allocations.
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

PICOBJECT *PointNode(BYTE kind, const Points &pts)
{
    PICOBJECT *node = PicNewObject(kind);
    if (node == nullptr) return nullptr;
    node->poly.nPoints = static_cast<SHORT>(pts.size());
    if (!pts.empty()) {
        node->poly.hPoints = PicNewPoints(static_cast<SHORT>(pts.size()));
        PICPOINTF *p = PicLockPoints(node->poly.hPoints, node->poly.nPoints);
        std::memcpy(p, pts.data(), pts.size() * sizeof(PICPOINTF));
        GlobalUnlock(node->poly.hPoints);
    }
    return node;
}

// A parabola node still holds its point block under kind 15 or 18, which the
// list release does not look at: free it here.
void FreeNode(PICOBJECT *node)
{
    if (node->kind == PIC_CLOSED_PARABOLA || node->kind == PIC_OPEN_PARABOLA) {
        FreeGlobalBlock(node->poly.hPoints);
        node->poly.hPoints = nullptr;
    }
    PicFreeObjectList(node);
}

// The point at t of the Bezier curve with the given control points, by
// repeated linear interpolation.
PICPOINTF DeCasteljau(Points c, double t)
{
    for (size_t level = c.size() - 1; level > 0; level--)
        for (size_t k = 0; k < level; k++) {
            c[k].x = static_cast<FLOAT>((1 - t) * c[k].x + t * c[k + 1].x);
            c[k].y = static_cast<FLOAT>((1 - t) * c[k].y + t * c[k + 1].y);
        }
    return c[0];
}

// out[first .. first + n - 1] are the n evenly spaced samples of the curve.
void ExpectSamples(const Points &out, size_t first, size_t n, const Points &controls, double tol = 1e-3)
{
    ASSERT_LE(first + n, out.size());
    for (size_t i = 0; i < n; i++) {
        PICPOINTF want = DeCasteljau(controls, static_cast<double>(i) / static_cast<double>(n - 1));
        EXPECT_NEAR(out[first + i].x, want.x, tol) << "sample " << i;
        EXPECT_NEAR(out[first + i].y, want.y, tol) << "sample " << i;
    }
}

class FlattenCurves : public HookedTest {};

// ---------------------------------------------------------------- GetFloatAbs

TEST_F(FlattenCurves, GetFloatAbsAnswersOneStaticValue)
{
    FLOAT *a = GetFloatAbs(-3.5f);
    EXPECT_EQ(*a, 3.5f);
    FLOAT *b = GetFloatAbs(2.25f);
    EXPECT_EQ(a, b);  // the same static value, overwritten
    EXPECT_EQ(*a, 2.25f);
    EXPECT_EQ(*GetFloatAbs(-0.0f), 0.0f);
}

// ---------------------------------------------------------------- Bezier

struct BezierCase {
    const char *what;
    Points controls;
    int points;  // per segment: min(summed |x| steps, summed |y| steps) / 10, within 4..20
};

class BezierCount : public FlattenCurves, public ::testing::WithParamInterface<BezierCase> {};

TEST_P(BezierCount, OneSegment)
{
    const BezierCase &c = GetParam();
    PICOBJECT *node = PointNode(PIC_OPEN_BEZIER, c.controls);
    ASSERT_NE(node, nullptr);
    HGLOBAL hControl = node->poly.hPoints;
    size_t before = QvxHookBlocksInUse();
    EXPECT_EQ(PicFlattenBezier(node), 0);
    EXPECT_EQ(nFlattenResult, 0);
    EXPECT_EQ(node->kind, PIC_OPEN_BEZIER);  // the renderer picks polygon or polyline by kind
    EXPECT_NE(node->poly.hPoints, hControl);
    EXPECT_EQ(QvxHookBlocksInUse(), before);  // the control block was freed
    Points out = NodePoints(node);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.points));
    ExpectPoint(out.front(), c.controls[0].x, c.controls[0].y);
    ExpectPoint(out.back(), c.controls[3].x, c.controls[3].y);
    ExpectSamples(out, 0, out.size(), c.controls);
    FreeNode(node);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, BezierCount,
    ::testing::Values(
        BezierCase{"x steps sum to 30: the least, 4", {{0, 0}, {10, 30}, {20, 30}, {30, 0}}, 4},
        BezierCase{"y steps sum to 49", {{0, 0}, {100, 20}, {200, 49}, {300, 49}}, 4},
        BezierCase{"sums 100 and 180", {{0, 0}, {50, 60}, {70, 0}, {100, 60}}, 10},
        BezierCase{"sums 199 and 600", {{0, 0}, {99, 200}, {150, 0}, {199, 200}}, 19},
        BezierCase{"sums 300 and 600: the most, 20", {{0, 0}, {100, 300}, {200, 300}, {300, 0}}, 20},
        BezierCase{"steps are summed as absolute values", {{0, 0}, {-60, 100}, {0, 200}, {-60, 300}}, 18},
        // Three x steps of 16.9 count 16 each: 48, not 50.
        BezierCase{"x steps 16.9 count as 16", {{0, 0}, {16.9f, 100}, {33.8f, 200}, {50.7f, 300}}, 4},
        BezierCase{"x steps 17 count as 17", {{0, 0}, {17, 100}, {34, 200}, {51, 300}}, 5}),
    [](const ::testing::TestParamInfo<BezierCase> &info) { return "Case" + std::to_string(info.index); });

TEST_F(FlattenCurves, BezierSegmentsShareTheirEndPoint)
{
    // Segment 1: sums 120 and 90 -> 9 points; segment 2: sums 60 and 150 -> 6.
    Points c = {{0, 0}, {40, 30}, {80, 60}, {120, 90}, {140, 140}, {160, 90}, {180, 140}};
    PICOBJECT *node = PointNode(PIC_CLOSED_BEZIER, c);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenBezier(node), 0);
    Points out = NodePoints(node);
    ASSERT_EQ(out.size(), 9u + 6u - 1u);
    ExpectSamples(out, 0, 9, Points(c.begin(), c.begin() + 4));
    ExpectSamples(out, 8, 6, Points(c.begin() + 3, c.end()));
    ExpectPoint(out[8], 120, 90);  // the shared control point, once
    ExpectPoint(out.back(), 180, 140);
    EXPECT_EQ(node->kind, PIC_CLOSED_BEZIER);
    FreeNode(node);
}

// Counts that are not 3k + 1: the whole segments are flattened, the points
// after the last whole segment continue the curve as straight lines.
struct PartialCase {
    int controls;
    size_t points;
};

class BezierPartial : public FlattenCurves, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(BezierPartial, RestDrawnStraight)
{
    // Every segment of this polygon has sums 30 and 300 -> 4 points.
    Points all = {{0, 0}, {10, 100}, {20, 0}, {30, 100}, {40, 0}, {50, 100}, {60, 0}, {70, 100}};
    const PartialCase &c = GetParam();
    Points controls(all.begin(), all.begin() + c.controls);
    PICOBJECT *node = PointNode(PIC_OPEN_BEZIER, controls);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenBezier(node), 0);
    Points out = NodePoints(node);
    ASSERT_EQ(out.size(), c.points);
    int whole = (c.controls - 1) / 3;
    for (int s = 0; s < whole; s++) ExpectSamples(out, 3 * s, 4, Points(all.begin() + 3 * s, all.begin() + 3 * s + 4));
    // The rest: the control points as they are, after the last segment's end.
    size_t tail = c.controls - 1 - 3 * whole;
    for (size_t k = 0; k <= tail; k++) {
        const PICPOINTF &want = all[3 * whole + k];
        ExpectPoint(out[out.size() - 1 - tail + k], want.x, want.y);
    }
    FreeNode(node);
}

INSTANTIATE_TEST_SUITE_P(Counts, BezierPartial,
                         ::testing::Values(PartialCase{1, 1}, PartialCase{2, 2}, PartialCase{3, 3},
                                           PartialCase{5, 5}, PartialCase{6, 6}, PartialCase{7, 7}, PartialCase{8, 8}),
                         [](const ::testing::TestParamInfo<PartialCase> &info) {
                             return std::to_string(info.param.controls) + "Controls";
                         });

TEST_F(FlattenCurves, BezierWithoutPointsStaysEmpty)
{
    PICOBJECT *node = PointNode(PIC_OPEN_BEZIER, {});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenBezier(node), 0);
    EXPECT_EQ(node->poly.nPoints, 0);
    EXPECT_EQ(node->poly.hPoints, nullptr);
    FreeNode(node);
}

TEST_F(FlattenCurves, BezierCountBeyondTheBlockFails)
{
    // nPoints claims more points than the block holds.
    PICOBJECT *node = PointNode(PIC_OPEN_BEZIER, {{0, 0}, {10, 10}, {20, 0}, {30, 10}});
    ASSERT_NE(node, nullptr);
    node->poly.nPoints = 7;
    EXPECT_EQ(PicFlattenBezier(node), 64);
    node->poly.nPoints = 4;
    FreeNode(node);
}

TEST_F(FlattenCurves, BezierWithoutMemoryKeepsItsControls)
{
    Points c = {{0, 0}, {100, 300}, {200, 300}, {300, 0}};
    PICOBJECT *node = PointNode(PIC_OPEN_BEZIER, c);
    ASSERT_NE(node, nullptr);
    HGLOBAL hControl = node->poly.hPoints;
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 20 * sizeof(PICPOINTF) - 1);
    EXPECT_EQ(PicFlattenBezier(node), 64);
    EXPECT_EQ(nFlattenResult, 64);
    EXPECT_EQ(node->poly.hPoints, hControl);
    EXPECT_EQ(node->poly.nPoints, 4);
    Points kept = NodePoints(node);
    ASSERT_EQ(kept.size(), 4u);
    ExpectPoint(kept[2], 200, 300);
    QvxHookSetMemoryLimit(SIZE_MAX);
    FreeNode(node);
}

TEST_F(FlattenCurves, BezierWithoutBinomialTableLeavesZeroPoints)
{
    // Room for the 20-point block but not for the segment's binomial table:
    // the block is attached, its points stay 0, and the result is 64.
    Points c = {{0, 0}, {100, 300}, {200, 300}, {300, 0}};
    PICOBJECT *node = PointNode(PIC_OPEN_BEZIER, c);
    ASSERT_NE(node, nullptr);
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 20 * sizeof(PICPOINTF));
    EXPECT_EQ(PicFlattenBezier(node), 64);
    QvxHookSetMemoryLimit(SIZE_MAX);
    Points out = NodePoints(node);
    ASSERT_EQ(out.size(), 20u);
    for (const PICPOINTF &p : out) ExpectPoint(p, 0, 0);
    FreeNode(node);
}

TEST_F(FlattenCurves, BezierTooManyPointsForACountFails)
{
    // 2000 segments of 20 points would need 38001 points, more than a count holds.
    const int controls = 3 * 2000 + 1;
    Points c(controls);
    for (int i = 0; i < controls; i++) c[i] = {static_cast<FLOAT>(i * 100), static_cast<FLOAT>((i % 2) * 300)};
    PICOBJECT *node = PointNode(PIC_OPEN_BEZIER, c);
    ASSERT_NE(node, nullptr);
    HGLOBAL hControl = node->poly.hPoints;
    EXPECT_EQ(PicFlattenBezier(node), 64);
    EXPECT_EQ(node->poly.hPoints, hControl);
    EXPECT_EQ(node->poly.nPoints, controls);
    FreeNode(node);
}

TEST_F(FlattenCurves, GetBezierPointsEvaluatesAnyDegree)
{
    Points cubic = {{0, 0}, {30, 90}, {70, -40}, {100, 10}};
    Points quad = {{5, 5}, {25, 65}, {45, 5}};
    for (const Points &c : {cubic, quad}) {
        Points out(11, PICPOINTF{-1, -1});
        PicGetBezierPoints(const_cast<PICPOINTF *>(c.data()), out.data(), static_cast<SHORT>(c.size()), 11);
        ExpectPoint(out.front(), c.front().x, c.front().y);
        ExpectPoint(out.back(), c.back().x, c.back().y);
        ExpectSamples(out, 0, 11, c);
    }
}

// ---------------------------------------------------------------- fillets and quadratics

TEST_F(FlattenCurves, FilletOfThreePointsIsOneQuadratic)
{
    // Sums 18 and 36 -> 9 points; sample 4 is t = 0.5.
    Points q = {{0, 0}, {9, 18}, {18, 0}};
    PICOBJECT *node = PointNode(PIC_POLYLINE, q);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenFillet(node), 0);
    EXPECT_EQ(node->kind, PIC_POLYLINE);
    Points out = NodePoints(node);
    ASSERT_EQ(out.size(), 9u);
    ExpectPoint(out.front(), 0, 0);
    ExpectPoint(out[4], 9, 9);
    ExpectPoint(out.back(), 18, 0);
    ExpectSamples(out, 0, 9, q);
    FreeNode(node);
}

TEST_F(FlattenCurves, FilletTouchesThePolygonAtItsInnerMidpoints)
{
    // Q0, Q1, M(Q1, Q2), Q2, Q3: (Q0, Q1, M) then (M, Q2, Q3).
    Points q = {{0, 0}, {20, 40}, {60, 40}, {80, 0}};
    PICPOINTF m = {40, 40};
    PICOBJECT *node = PointNode(PIC_POLYLINE, q);
    ASSERT_NE(node, nullptr);
    size_t blocks = QvxHookBlocksInUse();
    EXPECT_EQ(PicFlattenFillet(node), 0);
    EXPECT_EQ(QvxHookBlocksInUse(), blocks);  // control and chain blocks both freed
    Points out = NodePoints(node);
    // Segment 1: sums 40 and 40 -> 20; segment 2: sums 40 and 40 -> 20.
    ASSERT_EQ(out.size(), 39u);
    ExpectSamples(out, 0, 20, {q[0], q[1], m});
    ExpectSamples(out, 19, 20, {m, q[2], q[3]});
    ExpectPoint(out[19], 40, 40);
    ExpectPoint(out.back(), 80, 0);
    FreeNode(node);
}

TEST_F(FlattenCurves, FilletChainOfFivePoints)
{
    Points q = {{0, 0}, {4, 8}, {12, 8}, {16, 0}, {24, 0}};
    PICOBJECT *node = PointNode(PIC_POLYLINE, q);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenFillet(node), 0);
    Points out = NodePoints(node);
    // (Q0, Q1, (8, 8)): sums 8 and 8 -> 4; ((8, 8), Q2, (14, 4)): 6 and 4 -> 3
    // (the least); ((14, 4), Q3, Q4): 10 and 4 -> 3.
    ASSERT_EQ(out.size(), 4u + 3u + 3u - 2u);
    ExpectSamples(out, 0, 4, {q[0], q[1], {8, 8}});
    ExpectSamples(out, 3, 3, {{8, 8}, q[2], {14, 4}});
    ExpectSamples(out, 5, 3, {{14, 4}, q[3], q[4]});
    FreeNode(node);
}

TEST_F(FlattenCurves, FilletOfFewerThanThreePointsKeepsItsPolygon)
{
    Points all = {{1, 2}, {30, 40}};
    for (size_t d = 0; d <= 2; d++) {
        Points q(all.begin(), all.begin() + d);
        PICOBJECT *node = PointNode(PIC_POLYLINE, q);
        ASSERT_NE(node, nullptr);
        HGLOBAL h = node->poly.hPoints;
        EXPECT_EQ(PicFlattenFillet(node), 0) << d << " points";
        EXPECT_EQ(node->poly.hPoints, h);
        Points out = NodePoints(node);
        ASSERT_EQ(out.size(), d);
        for (size_t i = 0; i < d; i++) ExpectPoint(out[i], q[i].x, q[i].y);
        FreeNode(node);
    }
}

TEST_F(FlattenCurves, FilletWithoutMemory)
{
    Points q = {{0, 0}, {200, 400}, {600, 400}, {800, 0}};
    // No room for the chain: the node keeps its polygon.
    PICOBJECT *node = PointNode(PIC_POLYLINE, q);
    ASSERT_NE(node, nullptr);
    HGLOBAL h = node->poly.hPoints;
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 5 * sizeof(PICPOINTF) - 1);
    EXPECT_EQ(PicFlattenFillet(node), 64);
    EXPECT_EQ(node->poly.hPoints, h);
    EXPECT_EQ(node->poly.nPoints, 4);
    QvxHookSetMemoryLimit(SIZE_MAX);
    FreeNode(node);

    // Room for the chain but not for the curve: the node holds the chain.
    node = PointNode(PIC_POLYLINE, q);
    ASSERT_NE(node, nullptr);
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 5 * sizeof(PICPOINTF));
    EXPECT_EQ(PicFlattenFillet(node), 64);
    QvxHookSetMemoryLimit(SIZE_MAX);
    Points chain = NodePoints(node);
    ASSERT_EQ(chain.size(), 5u);
    ExpectPoint(chain[0], 0, 0);
    ExpectPoint(chain[1], 200, 400);
    ExpectPoint(chain[2], 400, 400);
    ExpectPoint(chain[3], 600, 400);
    ExpectPoint(chain[4], 800, 0);
    FreeNode(node);
}

struct QuadCase {
    Points controls;
    size_t points;
};

class QuadraticCount : public FlattenCurves, public ::testing::WithParamInterface<QuadCase> {};

TEST_P(QuadraticCount, Segments)
{
    const QuadCase &c = GetParam();
    PICOBJECT *node = PointNode(PIC_POLYLINE, c.controls);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenQuadratics(node), 0);
    Points out = NodePoints(node);
    ASSERT_EQ(out.size(), c.points);
    ExpectPoint(out.front(), c.controls.front().x, c.controls.front().y);
    ExpectPoint(out.back(), c.controls.back().x, c.controls.back().y);
    FreeNode(node);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, QuadraticCount,
    ::testing::Values(QuadCase{{{0, 0}, {2, 2}, {4, 0}}, 3},          // sums 4 and 4: 2, raised to 3
                      QuadCase{{{0, 0}, {7, 9}, {14, 0}}, 7},         // sums 14 and 18: 7
                      QuadCase{{{0, 0}, {50, 90}, {100, 0}}, 20},     // sums 100 and 180: 50, lowered to 20
                      QuadCase{{{0, 0}, {7, 9}, {14, 0}, {30, 30}}, 8},  // one segment, then a straight line
                      QuadCase{{{0, 0}, {7, 9}, {14, 0}, {2, 2}, {4, 0}}, 9}));

// ---------------------------------------------------------------- parabolas

PICOBJECT *ParabolaNode(BYTE kind, PICPOINTF p1, PICPOINTF p2, PICPOINTF p3)
{
    PICOBJECT *node = PicNewObject(kind);
    if (node != nullptr) {
        node->parab.pt[0] = p1;
        node->parab.pt[1] = p2;
        node->parab.pt[2] = p3;
    }
    return node;
}

struct ParabolaCase {
    const char *what;
    PICPOINTF p1, p2, p3;
    Points want;
};

class ParabolaShape : public FlattenCurves, public ::testing::WithParamInterface<ParabolaCase> {};

TEST_P(ParabolaShape, Points)
{
    const ParabolaCase &c = GetParam();
    PICOBJECT *node = ParabolaNode(PIC_OPEN_PARABOLA, c.p1, c.p2, c.p3);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenParabola(node), 0);
    EXPECT_EQ(node->kind, PIC_OPEN_PARABOLA);
    Points out = NodePoints(node);
    ASSERT_EQ(out.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < out.size(); i++) {
        EXPECT_NEAR(out[i].x, c.want[i].x, 1e-3) << c.what << " point " << i;
        EXPECT_NEAR(out[i].y, c.want[i].y, 1e-3) << c.what << " point " << i;
    }
    FreeNode(node);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ParabolaShape,
    ::testing::Values(
        // x peaks at P2, y runs one way: vertex P2, horizontal axis; span 20.
        ParabolaCase{"mode 0", {0, 0}, {10, 10}, {0, 20}, {{0, 0}, {7.5f, 5}, {10, 10}, {7.5f, 15}, {0, 20}}},
        // y peaks at P2, x runs one way: vertex P2, vertical axis.
        ParabolaCase{"mode 1", {0, 0}, {10, 10}, {20, 0}, {{0, 0}, {5, 7.5f}, {10, 10}, {15, 7.5f}, {20, 0}}},
        // Each half is the parabola through the vertex and its own end.
        ParabolaCase{"mode 1, unequal halves", {0, 0}, {10, 10}, {30, 6}, {{0, 0}, {7.5f, 9.375f}, {15, 9.75f}, {22.5f, 8.4375f}, {30, 6}}},
        // Both monotone, second leg steeper: vertex P3, horizontal axis,
        // x = 20 - (y - 20)^2 / 20.
        ParabolaCase{"mode 2", {0, 0}, {10, 2}, {20, 20}, {{0, 0}, {8.75f, 5}, {15, 10}, {18.75f, 15}, {20, 20}}},
        // Both monotone, first leg steeper: vertex P3, vertical axis,
        // y = 10 - (x - 20)^2 / 40.
        ParabolaCase{"mode 3", {0, 0}, {10, 8}, {20, 10}, {{0, 0}, {5, 4.375f}, {10, 7.5f}, {15, 9.375f}, {20, 10}}},
        // x falling, y rising (test 2): second leg steeper -> mode 2.
        ParabolaCase{"mode 2, x falling", {20, 0}, {10, 2}, {0, 20}, {{20, 0}, {11.25f, 5}, {5, 10}, {1.25f, 15}, {0, 20}}},
        // Equal slopes, rising: the second leg is not the steeper -> mode 3,
        // y = 20 - (x - 20)^2 / 20.
        ParabolaCase{"equal slopes rising", {0, 0}, {10, 10}, {20, 20}, {{0, 0}, {5, 8.75f}, {10, 15}, {15, 18.75f}, {20, 20}}},
        // Equal slopes, falling: test 3 takes them as mode 2, x = 20 - y * y / 20.
        ParabolaCase{"equal slopes falling", {0, 20}, {10, 10}, {20, 0}, {{0, 20}, {8.75f, 15}, {15, 10}, {18.75f, 5}, {20, 0}}},
        // A vertical first leg (x1 = x2) chooses mode 3: y = 30 - (x - 20)^2 * 0.075.
        ParabolaCase{"vertical first leg", {0, 0}, {0, 10}, {20, 30}, {{0, 0}, {5, 13.125f}, {10, 22.5f}, {15, 28.125f}, {20, 30}}}),
    [](const ::testing::TestParamInfo<ParabolaCase> &info) { return "Case" + std::to_string(info.index); });

TEST_F(FlattenCurves, ParabolaPointCounts)
{
    struct {
        PICPOINTF p1, p2, p3;
        SHORT points;
    } cases[] = {
        {{0, 0}, {10, 10}, {0, 20}, 5},      // span 20: 2, raised to 4, plus 1
        {{0, 0}, {10, 100}, {0, 200}, 21},   // span 200: 20, plus 1
        {{0, 0}, {10, 100}, {0, 2000}, 21},  // span 2000: lowered to 20
        {{0, 0}, {100, 60}, {0, 120}, 13},   // span 120: 12, plus 1
        {{0, 0}, {77, 50}, {155, 0}, 16},    // mode 1, span 155
        {{0, 0}, {10, 2}, {20, 99}, 10},     // mode 2, span trunc(99) = 99
    };
    for (const auto &c : cases) {
        PICOBJECT *node = ParabolaNode(PIC_CLOSED_PARABOLA, c.p1, c.p2, c.p3);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(PicFlattenParabola(node), 0);
        EXPECT_EQ(node->kind, PIC_CLOSED_PARABOLA);
        Points out = NodePoints(node);
        ASSERT_EQ(out.size(), static_cast<size_t>(c.points)) << c.p3.x << "," << c.p3.y;
        ExpectPoint(out.front(), c.p1.x, c.p1.y);
        ExpectPoint(out.back(), c.p3.x, c.p3.y);
        FreeNode(node);
    }
}

TEST_F(FlattenCurves, ParabolaWithoutACurveKeepsItsThreePoints)
{
    struct {
        const char *what;
        PICPOINTF p1, p2, p3;
    } cases[] = {
        {"no mode fits", {0, 0}, {10, 10}, {0, 5}},
        {"one vertical line", {0, 0}, {0, 10}, {0, 20}},
        {"one horizontal line", {0, 0}, {10, 0}, {20, 0}},
        {"P1 = P3 in mode 3", {0, 0}, {0, 0}, {0, 0}},
        {"not a number", {NAN, 0}, {10, 10}, {0, 20}},
    };
    for (const auto &c : cases) {
        PICOBJECT *node = ParabolaNode(PIC_OPEN_PARABOLA, c.p1, c.p2, c.p3);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(PicFlattenParabola(node), 0) << c.what;
        Points out = NodePoints(node);
        ASSERT_EQ(out.size(), 3u) << c.what;
        EXPECT_EQ(std::memcmp(&out[0], &c.p1, sizeof(PICPOINTF)), 0) << c.what;
        EXPECT_EQ(std::memcmp(&out[1], &c.p2, sizeof(PICPOINTF)), 0) << c.what;
        EXPECT_EQ(std::memcmp(&out[2], &c.p3, sizeof(PICPOINTF)), 0) << c.what;
        FreeNode(node);
    }
}

TEST_F(FlattenCurves, ParabolaWithoutMemoryIsUnchanged)
{
    PICOBJECT *node = ParabolaNode(PIC_OPEN_PARABOLA, {0, 0}, {10, 10}, {0, 20});
    ASSERT_NE(node, nullptr);
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 5 * sizeof(PICPOINTF) - 1);
    EXPECT_EQ(PicFlattenParabola(node), 64);
    QvxHookSetMemoryLimit(SIZE_MAX);
    ExpectPoint(node->parab.pt[0], 0, 0);
    ExpectPoint(node->parab.pt[1], 10, 10);
    ExpectPoint(node->parab.pt[2], 0, 20);
    PicFreeObjectList(node);
}

TEST_F(FlattenCurves, EachFlattenerClearsTheResultWord)
{
    nFlattenResult = 64;
    PICOBJECT *node = PointNode(PIC_POLYLINE, {{0, 0}, {9, 18}, {18, 0}});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(PicFlattenFillet(node), 0);
    EXPECT_EQ(nFlattenResult, 0);
    FreeNode(node);
}

}  // namespace
