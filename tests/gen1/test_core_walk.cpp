// The writer's entry and walk: the picture transform (divisor and
// orientation), progress and stopping, kinds beyond the table, nesting
// deeper than the transform stack, and counting and releasing lists.
#include <fstream>

#include "test_core_helpers.h"

namespace {

using namespace g1;
using qvxtest::CheckWmfFile;
using qvxtest::WmfCheck;

TEST(CoreTransform, DivisorAndOrientation)
{
    struct Case {
        PICRECTF b;
        WORD divisor;
        SHORT orientation;
    } cases[] = {
        {{0, 1000, 2000, 0}, 1, 1},
        {{0, 70000, 10, 0}, 3, 1},        // trunc(70000 / 32767 + 1)
        {{-40000, -10, 10, 0}, 2, 0},     // trunc(40000 / 32768 + 1); ymin -10 raises nothing
        {{-70000, 0, 10, -10}, 3, 1},
        {{100, 0, 0, 50}, 1, 3},
        {{100, 50, 0, 0}, 1, 2},
        {{0, 0, 40000, 100000}, 4, 0},
    };
    for (const Case &k : cases) {
        SetPictureTransform(k.b.left, k.b.top, k.b.right, k.b.bottom);
        EXPECT_EQ(picState.wDivisor, k.divisor) << k.b.left << " " << k.b.top;
        EXPECT_EQ(picState.nOrientation, k.orientation) << k.b.left << " " << k.b.top;
        EXPECT_EQ(picState.nTransformDepth, -1);
    }
    // Left equal to right keeps the previous code.
    SetPictureTransform(0, 1000, 2000, 0);
    SetPictureTransform(5, 0, 5, 10);
    EXPECT_EQ(picState.nOrientation, 1);
    SetPictureTransform(100, 0, 0, 50);
    SetPictureTransform(5, 3, 8, 3);
    EXPECT_EQ(picState.nOrientation, 3);
}

class CoreWalkTest : public WriterTest {};

// A picture beyond the 16-bit range is divided: its box and its shapes.
TEST_F(CoreWalkTest, DividedPicture)
{
    PICOBJECT *r = BoxNode(PIC_RECTANGLE, 0, 60000, 30000, 30000);
    WmfCheck c = WriteAndCheck(r, PICRECTF{0, 70000, 40000, 0});
    EXPECT_EQ(c.right, 13333);
    EXPECT_EQ(c.bottom, 23333);
    auto recs = c.Find(qvxtest::kWmfRectangle);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(Shorts(*recs[0]), (std::vector<int16_t>{10000, 10000, 20000, 0}));  // bottom, right, top, left
}

TEST_F(CoreWalkTest, ProgressAndTheEnd)
{
    FILTEROPTION opt = qvxtest::MakeOption(0, 100);
    qvxtest::ProgressLog log;
    qvxtest::UseProgressLog(opt, &log);
    picState.wLastProgress = 0;
    PICOBJECT *list = Chain({BoxNode(PIC_RECTANGLE, 0, 100, 100, 0), BoxNode(PIC_RECTANGLE, 0, 200, 100, 0),
                             BoxNode(PIC_RECTANGLE, 0, 300, 100, 0), BoxNode(PIC_RECTANGLE, 0, 400, 100, 0)});
    ASSERT_EQ(WriteList(Out(), list, Page(), &opt), 0);
    EXPECT_TRUE(qvxtest::WmfIsValid(Out()));
    EXPECT_EQ(log.values, (std::vector<short>{25, 50, 75, 100, 100}));
}

// Progress counts the children of paths and composites.
TEST_F(CoreWalkTest, ProgressCountsChildren)
{
    FILTEROPTION opt = qvxtest::MakeOption(0, 60);
    qvxtest::ProgressLog log;
    qvxtest::UseProgressLog(opt, &log);
    picState.wLastProgress = 0;
    PICOBJECT *list = CompositeNode(
        Chain({LineNode(0, 0, 10, 10), PathNode(PIC_OPEN_PATH, Chain({LineNode(0, 0, 5, 5), LineNode(5, 5, 9, 0)}))}));
    ASSERT_EQ(WriteList(Out(), list, Page(), &opt), 0);
    EXPECT_TRUE(qvxtest::WmfIsValid(Out()));
    EXPECT_EQ(log.values, (std::vector<short>{12, 24, 36, 48, 60, 60}));
}

// Disp answering 998 at the second node stops the writer with 998; the file
// holds what the first node wrote and no end.
TEST_F(CoreWalkTest, StopAtTheSecondNode)
{
    FILTEROPTION opt = qvxtest::MakeOption(0, 100);
    qvxtest::ProgressLog log;
    log.stopAt = 1;
    log.stopValue = 998;
    qvxtest::UseProgressLog(opt, &log);
    picState.wLastProgress = 0;
    PICOBJECT *list = Chain({BoxNode(PIC_RECTANGLE, 0, 100, 100, 0), BoxNode(PIC_ELLIPSE, 0, 200, 100, 0),
                             BoxNode(PIC_RECTANGLE, 0, 300, 100, 0), BoxNode(PIC_RECTANGLE, 0, 400, 100, 0)});
    EXPECT_EQ(WriteList(Out(), list, Page(), &opt), 998);
    EXPECT_EQ(log.values, (std::vector<short>{25}));
    qvxtest::Bytes b = qvxtest::ReadFile(Out());
    // The file ends with the first node's Rectangle record (7 words).
    ASSERT_GT(b.size(), 302u + 14u);
    const uint8_t *last = b.data() + b.size() - 14;
    EXPECT_EQ(last[0], 7);
    EXPECT_EQ(last[4], 0x1B);
    EXPECT_EQ(last[5], 0x04);
}

// Kinds 53 and above have no row in the kind table: they draw nothing.
TEST_F(CoreWalkTest, KindsBeyondTheTable)
{
    PICOBJECT *list = Chain({PicNewObject(53), PicNewObject(200), PicNewObject(255), PicNewObject(4),
                             BoxNode(PIC_RECTANGLE, 0, 100, 100, 0)});
    WmfCheck c = WriteAndCheck(list);
    EXPECT_EQ(c.Count(qvxtest::kWmfRectangle), 1u);
    for (const auto &r : PictureRecords(c)) {
        EXPECT_TRUE(r.function == qvxtest::kWmfRectangle || r.function == qvxtest::kWmfSelectObject ||
                    r.function == qvxtest::kWmfDeleteObject || r.function == qvxtest::kWmfCreatePenIndirect ||
                    r.function == qvxtest::kWmfCreateBrushIndirect)
            << r.function;
    }
}

// 32 nested composites fit the transform stack; a 33rd level fails with 64
// (and everything is released).
TEST_F(CoreWalkTest, TransformStackDepth)
{
    for (int depth : {32, 33, 40}) {
        PICOBJECT *inner = BoxNode(PIC_RECTANGLE, 0, 10, 10, 0);
        for (int i = 0; i < depth; i++) {
            inner = (i % 2) ? CompositeNode(inner, 1, 1) : PathNode(PIC_CLIP_PATH, inner);
        }
        std::string path = Out("deep" + std::to_string(depth) + ".wmf");
        SHORT rc = WriteList(path, inner, Page(), nullptr);
        if (depth <= 32) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(qvxtest::WmfIsValid(path));
            WmfCheck c = CheckWmfFile(path);
            auto recs = c.Find(qvxtest::kWmfRectangle);
            ASSERT_EQ(recs.size(), 1u);
            EXPECT_EQ(recs[0]->Short(3), 16);  // left moved by 16 composites at (1, 1)
        } else {
            EXPECT_EQ(rc, 64);
        }
    }
}

TEST_F(CoreWalkTest, CountObjects)
{
    // An Open_path with three children, one a Composite with two: 6 nodes.
    PICOBJECT *list = PathNode(
        PIC_OPEN_PATH,
        Chain({LineNode(0, 0, 1, 1), CompositeNode(Chain({LineNode(0, 0, 1, 1), LineNode(0, 0, 1, 1)})),
               LineNode(0, 0, 1, 1)}));
    EXPECT_EQ(PicCountObjects(list), 6u);
    EXPECT_EQ(PicCountObjects(nullptr), 0u);
    PICOBJECT *paths = Chain({PathNode(PIC_CLIP_PATH, LineNode(0, 0, 1, 1)), PathNode(PIC_TILED_PATH, LineNode(0, 0, 1, 1))});
    EXPECT_EQ(PicCountObjects(paths), 4u);
    PicFreeObjectList(list);
    PicFreeObjectList(paths);
}

TEST_F(CoreWalkTest, ReleasingLists)
{
    PicFreeObjectList(nullptr);
    FreePictureList(nullptr);
    FreeGlobalBlock(nullptr);

    // A list header without a picture array releases only itself.
    PICRECTF b = Page();
    PICTURELIST *pl = PicNewPictureList(&b, nullptr);
    FreeGlobalBlock(pl->hPictures);
    pl->hPictures = nullptr;
    FreePictureList(pl);

    // A Label whose text the renderer already released frees its face.
    PICOBJECT *label = PicNewObject(PIC_LABEL);
    label->label.hFace = GlobalAlloc(GHND, 8);
    // Children of clip and tiled paths, point and pattern blocks, a comment.
    PICOBJECT *poly = PointNode(PIC_POLYGON, {{0, 0}, {1, 1}}, PIC_FILL_PATTERN);
    poly->hData = GlobalAlloc(GHND, 48);
    PICOBJECT *rect = BoxNode(PIC_RECTANGLE, 0, 1, 1, 0, PIC_FILL_PATTERN);
    rect->hData = GlobalAlloc(GHND, 48);
    PICOBJECT *comment = PicNewObject(PIC_COMMENT);
    comment->hData = GlobalAlloc(GHND, 5);
    PICOBJECT *rgn = PicNewObject(PIC_PAINTRGN);
    rgn->poly.hPoints = GlobalAlloc(GHND, 14);
    PICOBJECT *list = Chain({label, PathNode(PIC_CLIP_PATH, Chain({poly, rect})),
                             PathNode(PIC_TILED_PATH, CompositeNode(comment)), rgn});
    pl = PicNewPictureList(&b, list);
    FreePictureList(pl);  // the fixture checks that no block is left
}

// A bitmap node naming a temporary BMP file (style 1) deletes the file when
// released; with style 0 only the block is freed.
TEST_F(CoreWalkTest, ReleasingBitmapFiles)
{
    for (BYTE style : {BYTE{1}, BYTE{0}}) {
        std::string name = Out("temp" + std::to_string(style) + ".bmp");
        std::ofstream(name) << "BM";
        PICOBJECT *bmp = PicNewObject(PIC_BITMAP);
        bmp->style = style;
        if (style == 1) {
            bmp->bmp.hBitmap = GlobalAlloc(GHND, static_cast<DWORD>(name.size() + 1));
            std::memcpy(GlobalLock(bmp->bmp.hBitmap), name.c_str(), name.size() + 1);
            GlobalUnlock(bmp->bmp.hBitmap);
        } else {
            bmp->bmp.hBitmap = GlobalAlloc(GHND, 64);
        }
        PicFreeObjectList(bmp);
        EXPECT_EQ(qvxtest::FileExists(name), style == 0);
    }
}

}  // namespace
