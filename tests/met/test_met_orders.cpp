// The GOCA interpreter in both modes: operand readers, boxes, lines, areas
// and paths, attributes, arcs, and the faults mended in them.
#include <cmath>

#include "met_helpers.h"

using namespace mettest;

namespace {

using Orders = GocaRun;

TEST_F(Orders, VectorAnglesOfBothModes)
{
    struct Case {
        SHORT x, y, met, pif;
    } cases[] = {{1, 0, 0, 0}, {0, 1, 270, 90}, {0, -1, 90, 270}, {-1, 0, 180, 180}, {1, 1, 315, 45},
                 {-1, 1, 225, 135}, {0, 0, 0, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(GetMetVectorAngle(c.x, c.y), c.met) << c.x << "," << c.y;
        EXPECT_EQ(GetPifVectorAngle(c.x, c.y), c.pif) << c.x << "," << c.y;
    }
}

TEST_F(Orders, OperandReaders)
{
    GocaResetState(GOCA_MET, nullptr);
    const BYTE m[] = {0x00, 0x00, 0x80, 0x00};
    EXPECT_EQ(GetMetMotorDword(m), 32768);
    const BYTE ff[] = {0xFF, 0xFF, 0xFF, 0xFF};
    metState.bCoordSize = 2;
    EXPECT_EQ(GetMetCoord(ff), -1);
    metState.bCoordSize = 4;
    EXPECT_EQ(GetMetCoord(ff), -1);
    EXPECT_EQ(GetMetIndexedColor(300), GetMetIndexedColor(255));
    EXPECT_EQ(GetMetIndexedColor(2), 0x0000FFu);  // red
}

// Boxes drawn either way round have ordered boxes and frames (fault 4).
TEST_F(Orders, BoxesOrderTheirCorners)
{
    for (bool pif : {false, true}) {
        Bytes box = Order(0xC0, Cat({{0x60, 0}, Coords(pif, {100, 80, 10, 20, 0, 0})}));
        ASSERT_EQ(Run(pif ? GOCA_PIF : GOCA_MET, box), 0);
        PICOBJECT *n = metState.lpFirstObject;
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->kind, PIC_RECTANGLE);
        EXPECT_EQ(n->rcBox.left, 10.0f);
        EXPECT_EQ(n->rcBox.right, 100.0f);
        EXPECT_EQ(pif ? n->rcBox.bottom : n->rcBox.top, 80.0f);
        EXPECT_EQ(metState.fMinX, 10.0f);
        EXPECT_EQ(metState.fMaxX, 100.0f);
        EXPECT_EQ(metState.fMinY, 20.0f);
        EXPECT_EQ(metState.fMaxY, 80.0f);
        EXPECT_EQ(n->box.rcFrame.left, 10.0f);
        EXPECT_EQ(n->box.rcFrame.top, 80.0f);
    }
}

TEST_F(Orders, MetBoxFlagsAndRounding)
{
    ASSERT_EQ(Run(GOCA_MET, Cat({Order(0xC0, Cat({{0x60, 0}, Coords(false, {0, 0, 10, 10, 10, 4})})),
                                 Order(0xC0, Cat({{0x00, 0}, Coords(false, {0, 0, 10, 10, 10, 0})}))})),
              0);
    auto v = Objects();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->kind, PIC_ROUNDRECT);
    EXPECT_EQ(v[0]->box.cornerSize, 4);
    EXPECT_EQ(v[0]->style, 0);
    EXPECT_EQ(v[0]->box.fillFlags, PIC_FILL_SOLID);  // the pattern starts solid (fault 11)
    EXPECT_EQ(v[1]->kind, PIC_RECTANGLE);
    EXPECT_EQ(v[1]->style, 5);
    EXPECT_EQ(v[1]->box.fillFlags, 0);
}

TEST_F(Orders, LinesAtTheCurrentPositionJoinInsideAreas)
{
    Bytes line1 = Order(0x81, Coords(false, {10, 0}));
    Bytes line2 = Order(0x81, Coords(false, {10, 10}));
    Bytes orders = Cat({{0x68, 0x80}, line1, line2, Order(0x60, {})});
    ASSERT_EQ(Run(GOCA_MET, orders), 0);
    PICOBJECT *area = metState.lpFirstObject;
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->kind, PIC_CLOSED_PATH);
    EXPECT_EQ(area->style, 5);
    EXPECT_EQ(area->path.fillFlags, PIC_FILL_SOLID);  // an area without a pattern order is filled (fault 11)
    PICOBJECT *poly = area->path.lpChild;
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->kind, PIC_POLYGON);
    EXPECT_EQ(poly->poly.nPoints, 3);
    EXPECT_EQ(poly->lpNext, nullptr);
    EXPECT_EQ(area->rcBox.right, 10.0f);
    // Outside areas each LineAtCP is its own open polyline.
    ASSERT_EQ(Run(GOCA_MET, Cat({line1, line2})), 0);
    auto v = Objects();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->kind, PIC_POLYLINE);
    EXPECT_EQ(v[1]->poly.nPoints, 2);
}

TEST_F(Orders, NestedAreasAndPaths)
{
    Bytes line = Order(0xC1, Coords(false, {0, 0, 10, 10}));
    ASSERT_EQ(Run(GOCA_MET, Cat({{0x68, 0x40}, {0x68, 0x00}, line, Order(0x60, {}), line, Order(0x60, {})})), 0);
    PICOBJECT *outer = metState.lpFirstObject;
    ASSERT_EQ(outer->style, 0);
    PICOBJECT *inner = outer->path.lpChild;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->kind, PIC_CLOSED_PATH);
    EXPECT_EQ(inner->path.lpChild->kind, PIC_POLYGON);
    EXPECT_EQ(inner->path.lpChild->lpNext, nullptr);
    EXPECT_EQ(inner->lpNext->kind, PIC_POLYGON);
    EXPECT_EQ(outer->lpNext, nullptr);

    // A path is filled only by FillPath (fault 11).
    ASSERT_EQ(Run(GOCA_MET, Cat({Order(0xD0, {0, 0}), line, {0x7F, 0}})), 0);
    EXPECT_EQ(metState.lpFirstObject->path.fillFlags, 0);
    ASSERT_EQ(Run(GOCA_MET, Cat({Order(0xD0, {0, 0}), line, {0x7F, 0}, Order(0xD7, {0, 0, 0, 0})})), 0);
    PICOBJECT *path = metState.lpFirstObject;
    EXPECT_EQ(path->kind, PIC_CLOSED_PATH);
    EXPECT_EQ(path->style, 5);
    EXPECT_EQ(path->path.fillFlags, PIC_FILL_SOLID);

    // An end order with nothing open is ignored; a 30th container is 350.
    EXPECT_EQ(Run(GOCA_MET, Cat({Order(0x60, {}), {0x7F, 0}})), 0);
    Bytes deep;
    for (int i = 0; i < 30; i++) deep = Cat({deep, {0x68, 0x80}});
    EXPECT_EQ(Run(GOCA_MET, deep), 350);
    EXPECT_EQ(metState.nContainer, 29);
}

TEST_F(Orders, MarkersAreCrosses)
{
    for (bool pif : {false, true}) {
        ASSERT_EQ(Run(pif ? GOCA_PIF : GOCA_MET, Order(0xC2, Coords(pif, {0, 0, 100, 100}))), 0);
        auto v = Objects();
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0]->kind, PIC_LINE);
        EXPECT_EQ(v[0]->line.ptEnd.x, 5.0f);
        EXPECT_EQ(v[0]->line.ptEnd.y, -5.0f);
        EXPECT_EQ(v[0]->line.ptStart.x, -5.0f);
        EXPECT_EQ(v[0]->line.ptStart.y, 5.0f);
        // Every marker widens the bounds, also in PIF (fault 16).
        EXPECT_EQ(metState.fMinX, -5.0f);
        EXPECT_EQ(metState.fMaxX, 105.0f);
        EXPECT_EQ(metState.fMinY, -5.0f);
    }
}

TEST_F(Orders, AttributeMappings)
{
    struct Case {
        Bytes orders;
        BYTE pattern;
    } patterns[] = {{{0x28, 9}, 193}, {{0x09, 9}, 65}, {{0x28, 0}, 64}, {{0x28, 64}, 0}, {{0x09, 13}, 66}};
    for (const Case &c : patterns) {
        ASSERT_EQ(Run(GOCA_MET, c.orders), 0);
        EXPECT_EQ(metState.cur.bPattern, c.pattern) << int(c.orders[0]) << " " << int(c.orders[1]);
    }
    // SetFracLWid gives the whole part as width (fault 12); 0 0 gives 1.
    ASSERT_EQ(Run(GOCA_MET, Order(0x11, {3, 0x80})), 0);
    EXPECT_EQ(metState.nLineWidth, 3);
    ASSERT_EQ(Run(GOCA_MET, Order(0x11, {0, 0})), 0);
    EXPECT_EQ(metState.nLineWidth, 1);
    // SetColor 7 is black, SetColor 0 the line colour; PSColor keeps the fill.
    ASSERT_EQ(Run(GOCA_MET, Bytes{0x0A, 2, 0x0A, 0}), 0);
    EXPECT_EQ(metState.dwFillColor, 0x0000FFu);
    ASSERT_EQ(Run(GOCA_MET, Bytes{0x0A, 4, 0x4A, 2}), 0);
    EXPECT_EQ(metState.dwLineColor, 0x0000FFu);
    EXPECT_EQ(metState.dwFillColor, 0x00FF00u);
    ASSERT_EQ(Run(GOCA_MET, Bytes{0x0A, 7}), 0);
    EXPECT_EQ(metState.dwLineColor, 0u);
    // Line types: SetLineType 0 keeps the style, PSLineType 0 is solid.
    ASSERT_EQ(Run(GOCA_MET, Bytes{0x18, 2, 0x18, 0}), 0);
    EXPECT_EQ(metState.bNodeLineStyle, 1);
    ASSERT_EQ(Run(GOCA_MET, Bytes{0x18, 2, 0x58, 0}), 0);
    EXPECT_EQ(metState.bNodeLineStyle, 0);
    // PSArcPara then Pop restores the parameters.
    ASSERT_EQ(Run(GOCA_MET, Cat({Order(0x62, Coords(false, {2, 3, 0, 0})), {0x3F, 0}})), 0);
    EXPECT_EQ(metState.cur.lArcP, 1);
    // PIF: colours inside an area go to the boundary; cells are halved.
    ASSERT_EQ(Run(GOCA_PIF, Bytes{0x0A, 2, 0x68, 0, 0x0A, 4}), 0);
    EXPECT_EQ(metState.dwLineColor, 0x0000FFu);
    EXPECT_EQ(metState.dwBackColor, 0x00FF00u);
    ASSERT_EQ(Run(GOCA_PIF, Order(0x33, Coords(true, {40, 60}))), 0);
    EXPECT_EQ(metState.nCellWidth, 20);
    EXPECT_EQ(metState.nCellHeight, 30);
}

// Each conversion starts alike (fault 13).
TEST_F(Orders, StateDoesNotCarryOver)
{
    ASSERT_EQ(Run(GOCA_MET, Cat({Bytes{0x0A, 2, 0x19, 5, 0x18, 2, 0x28, 64}, Order(0x22, Coords(false, {0, 0, 0, 0}))})),
              0);
    ASSERT_EQ(Run(GOCA_MET, {}), 0);
    EXPECT_EQ(metState.dwLineColor, 0u);
    EXPECT_EQ(metState.nLineWidth, 0);
    EXPECT_EQ(metState.bNodeLineStyle, 0);
    EXPECT_EQ(metState.cur.bPattern, PIC_FILL_SOLID);
    EXPECT_EQ(metState.cur.lArcP, 1);
    EXPECT_EQ(metState.cur.lArcQ, 1);
    EXPECT_EQ(metState.imagePalette[5].red, 0);
    ASSERT_EQ(Run(GOCA_PIF, {}), 0);
    EXPECT_EQ(metState.cur.bPattern, 0);
}

// Circles need no SetArcPara (fault 10); multipliers are fixed point (fault 9).
TEST_F(Orders, FullArcs)
{
    struct Case {
        int64_t mult;
        float radius;
    } cases[] = {{0x000A0000, 10.0f}, {0x000A8000, 10.5f}};
    for (const Case &c : cases) {
        ASSERT_EQ(Run(GOCA_MET, Order(0xC7, Cat({Coords(false, {100, 50}), LE4(c.mult)}))), 0);
        PICOBJECT *n = metState.lpFirstObject;
        ASSERT_EQ(n->kind, PIC_ELLIPSE);
        EXPECT_FLOAT_EQ(n->box.rcFrame.right - 100.0f, c.radius);
        EXPECT_FLOAT_EQ(n->box.rcFrame.top - 50.0f, c.radius);  // top >= bottom
        EXPECT_EQ(n->box.fillFlags, 0);  // arcs outside areas are not filled (fault 11)
        EXPECT_EQ(metState.fCurX, 100.0f);
    }
    // PIF: a 2-byte multiplier hi + lo / 150 at the current position.
    ASSERT_EQ(Run(GOCA_PIF, Order(0x87, BE2(0x0A00))), 0);
    EXPECT_FLOAT_EQ(metState.lpFirstObject->box.rcFrame.right, 10.0f);
    // P Q = R S: a zero-length line at the centre.
    ASSERT_EQ(Run(GOCA_MET, Cat({Order(0x22, Coords(false, {1, 1, 1, 1})),
                                 Order(0xC7, Cat({Coords(false, {7, 8}), LE4(0x00010000)}))})),
              0);
    EXPECT_EQ(metState.lpFirstObject->kind, PIC_LINE);
    EXPECT_EQ(metState.lpFirstObject->line.ptEnd.x, 7.0f);
}

TEST_F(Orders, ThreePointArcs)
{
    struct Case {
        int mx, my, ex, ey;
        BYTE kind;
        float cx, cy;
    } cases[] = {{10, 10, 20, 0, PIC_CLOCKWISE_ARC, 10, 0}, {10, -10, 20, 0, PIC_ARC, 10, 0},
                 {10, 10, 0, 20, PIC_ARC, 0, 10}};
    for (bool pif : {false, true}) {
        for (const Case &c : cases) {
            ASSERT_EQ(Run(pif ? GOCA_PIF : GOCA_MET, Order(0x86, Coords(pif, {c.mx, c.my, c.ex, c.ey}))), 0);
            PICOBJECT *n = metState.lpFirstObject;
            EXPECT_EQ(n->kind, c.kind) << c.mx << "," << c.my;
            EXPECT_NEAR((n->arc.rcFrame.left + n->arc.rcFrame.right) / 2, c.cx, 1e-3);
            EXPECT_NEAR((n->arc.rcFrame.top + n->arc.rcFrame.bottom) / 2, c.cy, 1e-3);
            EXPECT_NEAR(n->arc.rcFrame.right - n->arc.rcFrame.left, 22.0, 1e-3);
            EXPECT_EQ(metState.fCurX, static_cast<FLOAT>(c.ex));
        }
    }
    // The box takes in the bulge of the drawn frame (radius 11) beyond the
    // points, so the picture does not cut the arc off.
    ASSERT_EQ(Run(GOCA_MET, Order(0x86, Coords(false, {10, 10, 20, 0}))), 0);
    PICRECTF box = metState.lpFirstObject->rcBox;
    EXPECT_EQ(box.left, -1.0f);
    EXPECT_EQ(box.right, 21.0f);
    EXPECT_EQ(box.top, 11.0f);
    EXPECT_EQ(box.bottom, 0.0f);
    ASSERT_EQ(Run(GOCA_MET, Order(0x86, Coords(false, {10, -10, 20, 0}))), 0);
    EXPECT_EQ(metState.lpFirstObject->rcBox.bottom, -11.0f);
    EXPECT_EQ(metState.lpFirstObject->rcBox.top, 0.0f);

    // Coincident points and collinear points: the polyline through them.
    for (Bytes pts : {Coords(false, {0, 0, 10, 10}), Coords(false, {10, 10, 20, 20})}) {
        ASSERT_EQ(Run(GOCA_MET, Order(0x86, pts)), 0);
        EXPECT_EQ(metState.lpFirstObject->kind, PIC_POLYLINE);
        EXPECT_EQ(metState.lpFirstObject->poly.nPoints, 3);
    }
}

TEST_F(Orders, PartialArcOfBothModes)
{
    // Centre (0, 0), M = 1, start 0, sweep 90 degrees, from the position (5, 5).
    Bytes met = Cat({Order(0x21, Coords(false, {5, 5})),
                     Order(0xA3, Cat({Coords(false, {0, 0}), LE4(0x00010000), LE4(0), LE4(90 << 16)}))});
    ASSERT_EQ(Run(GOCA_MET, met), 0);
    auto v = Objects();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->kind, PIC_LINE);
    EXPECT_NEAR(v[0]->line.ptEnd.x, 1.0, 1e-4);
    EXPECT_EQ(v[1]->kind, PIC_CLOCKWISE_ARC);
    EXPECT_NEAR(v[1]->arc.ptStart.y, 1.0, 1e-4);
    EXPECT_NEAR(metState.fCurY, 1.0, 1e-4);

    Bytes pif = Order(0xA3, Cat({Coords(true, {0, 0}), BE2(100), BE4(0), BE4(90 * 10000)}));
    ASSERT_EQ(Run(GOCA_PIF, pif), 0);
    v = Objects();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->kind, PIC_ARC);
    EXPECT_EQ(v[1]->kind, PIC_LINE);
    EXPECT_NEAR(v[1]->line.ptEnd.y, 1.0, 1e-4);
}

// Parameters whose decomposition divides by zero give no NaN (fault 3).
TEST_F(Orders, NonFiniteArcsFallBack)
{
    Bytes para = Order(0x22, Coords(false, {0, -1, 1, 1}));
    ASSERT_EQ(Run(GOCA_MET, Cat({para, Order(0xC7, Cat({Coords(false, {3, 4}), LE4(0x00020000)}))})), 0);
    EXPECT_EQ(metState.lpFirstObject->kind, PIC_LINE);
    EXPECT_EQ(metState.lpFirstObject->line.ptStart.x, 3.0f);

    ASSERT_EQ(Run(GOCA_MET, Cat({para, Order(0xC6, Coords(false, {0, 0, 10, 10, 20, 0}))})), 0);
    EXPECT_EQ(metState.lpFirstObject->kind, PIC_POLYLINE);

    ASSERT_EQ(Run(GOCA_MET, Cat({para, Order(0xE3, Cat({Coords(false, {9, 9, 0, 0}), LE4(0x00010000), LE4(0),
                                                       LE4(90 << 16)}))})),
              0);
    auto v = Objects();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->kind, PIC_LINE);
    EXPECT_EQ(v[0]->line.ptStart.x, 9.0f);
    EXPECT_EQ(v[1]->kind, PIC_LINE);
    for (PICOBJECT *n : v) {
        EXPECT_TRUE(std::isfinite(n->rcBox.left) && std::isfinite(n->rcBox.top));
    }
}

TEST_F(Orders, StringsOfBothModes)
{
    // MET CharString: origin at (x, y), the text unchanged, a pad byte eaten.
    ASSERT_EQ(Run(GOCA_MET, Cat({Order(0xC3, Cat({Coords(false, {10, 20}), {'a', 'b', 'c'}})), {0}, {0x0A, 1}})), 0);
    PICOBJECT *n = metState.lpFirstObject;
    ASSERT_EQ(n->kind, PIC_LABEL);
    EXPECT_EQ(n->label.cchText, 3);
    EXPECT_EQ(n->xOrg, 10.0f);
    EXPECT_EQ(n->yOrg, 20.0f);
    EXPECT_EQ(n->label.fontWidth, 7);  // 8 x 9 / 10
    EXPECT_EQ(n->rcBox.top, 28.0f);
    EXPECT_EQ(n->rcBox.bottom, 12.0f);
    EXPECT_EQ(metState.fCurX, 10.0f);

    // PIF: EBCDIC text, a dashed line style gives plain text (fault 5).
    ASSERT_EQ(Run(GOCA_PIF, Cat({Bytes{0x18, 2}, Order(0xC3, Cat({Coords(true, {10, 20}), {0xC8, 0x89, 0x3F}}))})), 0);
    n = metState.lpFirstObject;
    ASSERT_EQ(n->kind, PIC_LABEL);
    EXPECT_EQ(n->style, 0);
    const char *text = static_cast<const char *>(GlobalLock(n->label.hText));
    EXPECT_EQ(std::string(text, 3), "Hi ");
    GlobalUnlock(n->label.hText);
    EXPECT_EQ(n->yOrg, 12.0f);
    EXPECT_EQ(n->label.fontWidth, 8);
}

TEST_F(Orders, ShortAndHostileOrders)
{
    struct Case {
        WORD mode;
        Bytes orders;
        SHORT rc;
    } cases[] = {
        {GOCA_MET, {0x0A}, 350},                                   // one-byte order at the field's end
        {GOCA_MET, {0x36, 1}, 350},                                // SetTextAlign cut
        {GOCA_MET, Bytes(22, 0x07), 350},                          // CallSegm with 21 bytes left
        {GOCA_MET, {0xFE}, 350},                                   // a bare prefix
        {GOCA_MET, {0xC1, 9, 0}, 350},                             // length past the field
        {GOCA_MET, Order(0xC1, {}), 350},                          // no points
        {GOCA_MET, Order(0xC0, {0x20, 0, 1, 2}), 350},             // box shorter than its operands
        {GOCA_MET, Order(0xC3, {1, 0, 0}), 350},                   // string shorter than its position
        {GOCA_MET, Bytes{0x99}, 350},                              // unknown order
        {GOCA_MET, Cat({{0xFE, 0xD5}, BE2(3), {0, 1, 0}}), 350},   // escape shorter than its fixed part
        {GOCA_PIF, {0x36, 0, 0}, 350},                             // no text alignment in PIF
        {GOCA_PIF, Order(0x02, {6}), 350},                         // PSC with 6
        {GOCA_PIF, Order(0x02, {128}), 0},
        {GOCA_MET, Cat({Order(0x04, Cat({{0, 0}, LE4(100)})), {0}, {0x99}}), 0},  // NOP after SegChar 100
        {GOCA_MET, Order(0x70, Bytes(12, 0)), 0},                  // Begin Segment without the high length word
        {GOCA_MET, Order(0x70, Bytes(7, 0)), 350},                 // Begin Segment without its length
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.mode, c.orders), c.rc) << ::testing::PrintToString(c.orders);
    }
    // ExtendedEscape colours: 256 fit, 257 are 350.
    for (int n : {256, 257}) {
        Bytes esc = Cat({{0, 1}, Bytes(16, 0), Bytes(4 * n, 7)});
        EXPECT_EQ(Run(GOCA_MET, Cat({{0xFE, 0xD5}, BE2(static_cast<int>(esc.size())), esc})), n == 256 ? 0 : 350);
    }
}

}  // namespace
