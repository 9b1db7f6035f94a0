// Paths, composites and clipping: what the points collected inside open and
// closed paths end as, composites inside paths, clip paths and tiled paths,
// the clip comment, and running out of memory while collecting.
#include "test_core_helpers.h"

namespace {

using namespace g1;
using qvxtest::WmfCheck;
using qvxtest::WmfRecord;
using P = std::pair<int, int>;

class PathTest : public WriterTest {
protected:
    std::vector<WmfRecord> Drawn(const WmfCheck &c) { return DrawnRecords(c); }
};

// An Open_path holding a Line and an open Polygon ends as one Polyline of
// 2 + n points, drawn with the path's pen.
TEST_F(PathTest, OpenPathCollects)
{
    PICOBJECT *path = PathNode(PIC_OPEN_PATH,
                               Chain({LineNode(10, 20, 30, 40), PointNode(PIC_POLYLINE, {{50, 60}, {70, 80}, {90, 100}})}));
    path->penColor = RGB(0, 0, 255);
    path->penWidth = 5;
    WmfCheck c = WriteAndCheck(path);
    auto d = Drawn(c);
    ASSERT_EQ(Functions(d), (std::vector<uint16_t>{qvxtest::kWmfPolyline}));
    EXPECT_EQ(PolyPoints(d[0]), (std::vector<P>{{10, 20}, {30, 40}, {50, 60}, {70, 80}, {90, 100}}));
    auto pens = c.Find(qvxtest::kWmfCreatePenIndirect);
    ASSERT_EQ(pens.size(), 3u);
    EXPECT_EQ(pens[2]->Short(1), 5);
    EXPECT_EQ(pens[2]->Dword(3), RGB(0, 0, 255));
}

// Two closed polygons of 4 and 3 points in a Closed_path: SetPolyFillMode(1),
// then one PolyPolygon of 5 and 4 points, each closed by its first point.
TEST_F(PathTest, ClosedPathFigures)
{
    PICOBJECT *path = PathNode(PIC_CLOSED_PATH,
                               Chain({PointNode(PIC_POLYGON, {{100, 100}, {400, 100}, {400, 400}, {100, 400}}),
                                      PointNode(PIC_POLYGON, {{200, 200}, {300, 200}, {250, 300}})}),
                               PIC_FILL_SOLID, RGB(255, 0, 0));
    WmfCheck c = WriteAndCheck(path);
    auto d = Drawn(c);
    ASSERT_EQ(Functions(d), (std::vector<uint16_t>{qvxtest::kWmfSetPolyFillMode, qvxtest::kWmfPolyPolygon}));
    EXPECT_EQ(d[0].Short(0), 1);
    const WmfRecord &pp = d[1];
    EXPECT_EQ(pp.size, 4u + 2 + 2 * 9);
    EXPECT_EQ(pp.Word(0), 2);
    EXPECT_EQ(pp.Word(1), 5);
    EXPECT_EQ(pp.Word(2), 4);
    EXPECT_EQ(pp.Short(3), 100);
    EXPECT_EQ(pp.Short(3 + 2 * 4), 100);  // the first figure's closing point
    EXPECT_EQ(pp.Short(3 + 2 * 5), 200);  // the second figure
    EXPECT_EQ(pp.Short(3 + 2 * 8), 200);
    EXPECT_EQ(pp.Short(3 + 2 * 8 + 1), 200);

    // Rendered with alternate filling: the square is red, the triangle in it
    // is a hole.
    qvxtest::RgbImage img;
    std::string err;
    ASSERT_TRUE(qvxtest::RenderWmf(Out(), img, err, 250)) << err;
    EXPECT_EQ(img.at(150 / 4, (1000 - 150) / 4), 0xFF0000u);
    EXPECT_EQ(img.at(250 / 4, (1000 - 230) / 4), 0xFFFFFFu);
    EXPECT_EQ(img.at(600 / 4, (1000 - 600) / 4), 0xFFFFFFu);
}

TEST_F(PathTest, RecordsInsidePaths)
{
    struct Case {
        const char *what;
        PICOBJECT *list;
        std::vector<uint16_t> want;
    } cases[] = {
        {"a rectangle in a closed path is a figure of 6 points",
         PathNode(PIC_CLOSED_PATH, BoxNode(PIC_RECTANGLE, 100, 200, 300, 400), PIC_FILL_SOLID),
         {qvxtest::kWmfPolygon}},
        {"a closed polygon in an open path is drawn at once as a polyline",
         PathNode(PIC_OPEN_PATH, Chain({LineNode(0, 0, 5, 5), PointNode(PIC_POLYGON, {{1, 1}, {9, 1}, {9, 9}}),
                                        LineNode(5, 5, 7, 7)})),
         {qvxtest::kWmfPolyline, qvxtest::kWmfPolyline}},
        {"a clip path draws its rectangle as a record",
         PathNode(PIC_CLIP_PATH, BoxNode(PIC_RECTANGLE, 100, 200, 300, 400)), {qvxtest::kWmfRectangle}},
        {"a tiled path draws its children as records",
         PathNode(PIC_TILED_PATH, Chain({BoxNode(PIC_RECTANGLE, 100, 200, 300, 400), LineNode(1, 2, 3, 4)})),
         {qvxtest::kWmfRectangle, qvxtest::kWmfMoveTo, qvxtest::kWmfLineTo}},
        {"an empty closed path writes nothing", PathNode(PIC_CLOSED_PATH, nullptr), {qvxtest::kWmfRectangle}},
        {"a closed path in an open path ends as a polyline",
         PathNode(PIC_OPEN_PATH, PathNode(PIC_CLOSED_PATH, LineNode(1, 2, 3, 4))), {qvxtest::kWmfPolyline}},
    };
    int i = 0;
    for (Case &k : cases) {
        SCOPED_TRACE(k.what);
        PICOBJECT *list = k.list;
        if (std::string(k.what).find("empty") != std::string::npos) list->lpNext = BoxNode(PIC_RECTANGLE, 1, 2, 3, 4);
        WmfCheck c = WriteAndCheck(list, Page(), "case" + std::to_string(i++) + ".wmf");
        auto d = Drawn(c);
        EXPECT_EQ(Functions(d), k.want);
        if (k.want[0] == qvxtest::kWmfPolygon) {
            EXPECT_EQ(PolyPoints(d[0]), (std::vector<P>{{100, 200}, {300, 200}, {300, 400}, {100, 400}, {100, 200},
                                                        {100, 200}}));
        }
        if (k.want.size() == 2 && k.want[0] == qvxtest::kWmfPolyline) {
            EXPECT_EQ(PolyPoints(d[0]), (std::vector<P>{{1, 1}, {9, 1}, {9, 9}}));
            EXPECT_EQ(PolyPoints(d[1]), (std::vector<P>{{0, 0}, {5, 5}, {5, 5}, {7, 7}}));
        }
    }
}

TEST_F(PathTest, ClipComment)
{
    PICOBJECT *clip = PicNewObject(PIC_CLIP);
    clip->rcBox = PICRECTF{10.7f, 20.2f, -30.9f, 40};
    WmfCheck c = WriteAndCheck(clip);
    auto d = Drawn(c);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].function, qvxtest::kWmfEscape);
    EXPECT_EQ(d[0].size, 9u);
    EXPECT_EQ(Shorts(d[0]), (std::vector<int16_t>{15, 8, 10, 20, -30, 40}));
}

// Points collected while a composite inside a path is the innermost level
// stay with the path: the open path's polyline holds all of them, in order,
// moved by the composite's origin and scale.
TEST_F(PathTest, CompositeInsideOpenPath)
{
    PICOBJECT *comp = CompositeNode(Chain({LineNode(1, 1, 2, 2), LineNode(3, 3, 4, 4)}), 100, 200, 10, 10);
    PICOBJECT *path = PathNode(PIC_OPEN_PATH, Chain({LineNode(0, 0, 5, 5), comp, LineNode(6, 6, 7, 7)}));
    WmfCheck c = WriteAndCheck(path);
    auto d = Drawn(c);
    ASSERT_EQ(Functions(d), (std::vector<uint16_t>{qvxtest::kWmfPolyline}));
    EXPECT_EQ(PolyPoints(d[0]), (std::vector<P>{{0, 0}, {5, 5}, {110, 210}, {120, 220}, {130, 230}, {140, 240},
                                                {6, 6}, {7, 7}}));
}

// A closed path whose outline comes from lines inside a composite: the
// composite's points make the figure, which renders as a filled triangle.
TEST_F(PathTest, CompositeInsideClosedPath)
{
    PICOBJECT *comp = CompositeNode(Chain({LineNode(0, 0, 60, 0), LineNode(60, 0, 30, 60)}), 200, 200, 10, 10);
    PICOBJECT *path = PathNode(PIC_CLOSED_PATH, comp, PIC_FILL_SOLID, RGB(255, 0, 0));
    path->penColor = RGB(255, 0, 0);
    WmfCheck c = WriteAndCheck(path);
    auto d = Drawn(c);
    ASSERT_EQ(Functions(d), (std::vector<uint16_t>{qvxtest::kWmfPolygon}));
    EXPECT_EQ(PolyPoints(d[0]), (std::vector<P>{{200, 200}, {800, 200}, {800, 200}, {500, 800}, {200, 200}}));
    qvxtest::RgbImage img;
    std::string err;
    ASSERT_TRUE(qvxtest::RenderWmf(Out(), img, err, 250)) << err;
    auto at = [&img](int x, int y) { return img.at(x / 4, (1000 - y) / 4); };
    EXPECT_EQ(at(500, 400), 0xFF0000u);
    EXPECT_EQ(at(500, 700), 0xFF0000u);
    EXPECT_EQ(at(300, 600), 0xFFFFFFu);
    EXPECT_EQ(at(700, 600), 0xFFFFFFu);
    EXPECT_EQ(at(500, 150), 0xFFFFFFu);
}

// With less and less memory, a picture of paths and composites fails with
// 64 or succeeds, and leaves no block behind either way.
TEST_F(PathTest, OutOfMemoryWhileCollecting)
{
    auto build = [] {
        PICOBJECT *inner = CompositeNode(Chain({LineNode(1, 1, 2, 2), PointNode(PIC_POLYLINE, {{3, 3}, {4, 4}})}), 5, 5);
        return Chain({PathNode(PIC_OPEN_PATH, Chain({LineNode(0, 0, 1, 1), inner, LineNode(6, 6, 7, 7)})),
                      PathNode(PIC_CLOSED_PATH, Chain({PointNode(PIC_POLYGON, {{0, 0}, {9, 0}, {9, 9}}),
                                                       BoxNode(PIC_RECTANGLE, 1, 2, 3, 4),
                                                       PathNode(PIC_CLOSED_PATH, LineNode(0, 0, 5, 5))}),
                               PIC_FILL_SOLID)});
    };
    size_t base = QvxHookMemoryInUse();
    int failed = 0, passed = 0;
    for (size_t cap = 0; cap < 40000; cap += 97) {
        PICOBJECT *list = build();
        PICRECTF b = Page();
        PICTURELIST *pl = PicNewPictureList(&b, list);
        ASSERT_NE(pl, nullptr);
        QvxHookSetMemoryLimit(QvxHookMemoryInUse() + cap);
        SHORT rc = WritePicture(const_cast<LPSTR>(Out().c_str()), pl, nullptr);
        QvxHookSetMemoryLimit(SIZE_MAX);
        FreePictureList(pl);
        EXPECT_TRUE(rc == 0 || rc == 64 || rc == 14) << "cap " << cap << ": " << rc;
        if (rc == 0) {
            // The first success is checked in full, the others structurally.
            if (passed++ == 0) {
                EXPECT_TRUE(qvxtest::WmfIsValid(Out()));
            } else {
                EXPECT_TRUE(qvxtest::CheckWmfFile(Out()).ok);
            }
        } else {
            failed++;
        }
        EXPECT_EQ(QvxHookMemoryInUse(), base) << "cap " << cap;
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(passed, 0);
}

}  // namespace
