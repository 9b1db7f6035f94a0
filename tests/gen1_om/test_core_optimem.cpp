// The writer in the EPS filter's form, built on OPTIMEM: nodes and list
// headers are OPTIMEM blocks, everything else is as in the plain form, and
// the pictures it writes are the same.
#include "../gen1/test_core_helpers.h"

namespace {

using namespace g1;

class OptiMemWriterTest : public WriterTest {};

TEST_F(OptiMemWriterTest, NodesAndListsComeFromOptiMem)
{
    PICOBJECT *node = PicNewObject(PIC_RECTANGLE);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(GlobalHandle(node), nullptr);
    EXPECT_EQ(PlatHeapSize(node), sizeof(PICOBJECT));
    EXPECT_EQ(node->kind, PIC_RECTANGLE);
    PICRECTF b = Page();
    PICTURELIST *pl = PicNewPictureList(&b, node);
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(GlobalHandle(pl), nullptr);
    EXPECT_EQ(PlatHeapSize(pl), sizeof(PICTURELIST));
    EXPECT_NE(GlobalSize(pl->hPictures), 0u);  // the PICTURE array stays a global block
    FreePictureList(pl);
}

TEST_F(OptiMemWriterTest, EmptyPictureAndShapes)
{
    qvxtest::WmfCheck empty = WriteAndCheck(nullptr, PICRECTF{0, 1000, 2000, 0}, "empty.wmf");
    EXPECT_EQ(empty.fileBytes, 364u);
    EXPECT_EQ(empty.fileSize, 171u);
    EXPECT_EQ(empty.largestRecord, 28u);

    PICOBJECT *list = Chain({BoxNode(PIC_RECTANGLE, 100, 900, 400, 600, PIC_FILL_SOLID, RGB(255, 0, 0)),
                             PointNode(PIC_OPEN_BEZIER, {{100, 100}, {300, 900}, {700, 900}, {900, 100}}),
                             PathNode(PIC_CLOSED_PATH, CompositeNode(Chain({LineNode(0, 0, 60, 0), LineNode(60, 0, 30, 60)}),
                                                                     200, 200, 10, 10),
                                      PIC_FILL_SOLID)});
    qvxtest::WmfCheck c = WriteAndCheck(list, Page(), "shapes.wmf");
    EXPECT_EQ(c.Count(qvxtest::kWmfRectangle), 1u);
    EXPECT_EQ(c.Count(qvxtest::kWmfPolyline), 1u);
    EXPECT_EQ(c.Count(qvxtest::kWmfPolygon), 1u);
}

}  // namespace
