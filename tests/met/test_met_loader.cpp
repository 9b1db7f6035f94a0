// The OS/2 metafile loader: structured fields, image objects placed by
// Bitblt, failures, the picture handed out, progress.
#include "met_helpers.h"
#include "wmfcheck.h"

extern "C" short QVXLOADMET(char *szInFile, PICTURELIST **lpPictureOut, FILTEROPTION *lpOption);
extern "C" short QVXIMPORTFILTER(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
extern "C" short QVXISMYFILE(char *szInFile);

using namespace mettest;
using namespace qvxtest;

namespace {

Bytes Name8() { return Bytes(8, 'N'); }
Bytes Doc(const Bytes &inner) { return Cat({Field(0xA8A8, Name8()), inner, Field(0xA9A8, Name8())}); }
Bytes Graphics(const Bytes &orders) { return Field(0xEEBB, orders); }

// An image object named by id 0x12AB000F, of 2 x 2 pixels.
Bytes Image(BYTE bits, const Bytes &rows, bool end = true)
{
    Bytes name{'1', '2', ':', ';', '0', '0', '0', '?'};
    Bytes head = Cat({{0x70, 0, 0x91, 1, 0xFF, 0x94, 9, 2}, BE2(0), BE2(0), BE2(2), BE2(2), {0x95, 2, 3, 3, 0x96, 1, bits}});
    Bytes data = Cat({{0xFE, 0x92}, BE2(static_cast<int>(rows.size())), rows});
    return Cat({Field(0xA8FB, name), Field(0xEEFB, head), Field(0xEEFB, data),
                end ? Field(0xEEFB, Bytes{0x93, 0}) : Bytes{}, Field(0xA9FB, name)});
}

Bytes Bitblt(int x1, int y1, int x2, int y2)
{
    return Order(0xD6, Cat({{0, 0}, LE2(204), {0x12, 0xAB, 0x00, 0x0F}, Bytes(4, 0), Coords(false, {x1, y1, x2, y2}),
                            LE4(0), LE4(0), LE4(2), LE4(2)}));
}

struct Loaded {
    SHORT rc = -1;
    PICTURELIST *list = nullptr;
    PICTURE pic{};
    ~Loaded() { FreePictureList(list); }
};

void Load(const Bytes &file, Loaded &out)
{
    TempDir dir;
    std::string path = dir.Path("in.met");
    WriteFile(path, file);
    out.rc = QVXLOADMET(path.data(), &out.list, nullptr);
    if (out.list != nullptr) {
        auto *p = static_cast<PICTURE *>(GlobalLock(out.list->hPictures));
        out.pic = *p;
        GlobalUnlock(out.list->hPictures);
    }
}

TEST(MetLoader, EmptyFileIsAnEmptyPicture)
{
    Loaded l;
    Load({}, l);
    ASSERT_EQ(l.rc, 0);
    ASSERT_NE(l.list, nullptr);
    EXPECT_EQ(l.pic.lpObjects, nullptr);
    EXPECT_EQ(l.pic.rcBounds.left, 32767.0f);
    EXPECT_EQ(l.pic.rcBounds.top, -32768.0f);
    EXPECT_EQ(l.pic.wReserved[2], 1);
}

TEST(MetLoader, MissingInputHandsOutNoList)
{
    PICTURELIST *list = reinterpret_cast<PICTURELIST *>(1);
    char name[] = "/nonexistent/x.met";
    EXPECT_EQ(QVXLOADMET(name, &list, nullptr), 10);
    EXPECT_EQ(list, nullptr);
    EXPECT_NE(QVXISMYFILE(name), 0);
}

TEST(MetLoader, FieldFailures)
{
    Bytes line = Graphics(Order(0xC1, Coords(false, {0, 0, 10, 10})));
    struct Case {
        Bytes file;
        SHORT rc;
    } cases[] = {
        {{0, 7, 0xD3, 0xA8, 0xA8, 0, 0}, 350},                      // length below 8
        {{0, 40, 0xD3, 0xA8, 0xA8, 0, 0, 0}, 350},                  // length past the end
        {{0}, 8},                                                   // a length cut short
        {Doc(Field(0x1234, {})), 350},                              // unknown field
        {Cat({Doc(line), Field(0x1234, {})}), 0},                   // fields after End Document are not read
        {Cat({line, Field(0x1234, {})}), 350},                      // unknown even after a picture
        {Field(0xEEFB, Bytes{0x93, 0}), 431},              // image data before any image object
        {Doc(Cat({Image(8, Bytes(8, 0), false), Graphics(Bitblt(0, 0, 2, 2))})), 431},  // content never ended
        {Doc(Cat({Image(8, Bytes(9, 0)), Graphics(Bitblt(0, 0, 2, 2))})), 350},         // data past the block
    };
    for (const Case &c : cases) {
        Loaded l;
        Load(c.file, l);
        EXPECT_EQ(l.rc, c.rc) << ::testing::PrintToString(c.file);
        EXPECT_NE(l.list, nullptr);
    }
    // A 43rd image object is 431.
    Bytes many;
    for (int i = 0; i < 43; i++) many = Cat({many, Field(0xA8FB, Name8())});
    Loaded l;
    Load(many, l);
    EXPECT_EQ(l.rc, 431);
    // An image of 65535 x 65535 x 24 in a small file is 350.
    Bytes huge = Cat({Field(0xA8FB, Name8()),
                      Field(0xEEFB, Cat({{0x94, 9, 2}, BE2(0), BE2(0), BE2(65535), BE2(65535), {0x96, 1, 24}}))});
    Loaded h;
    Load(huge, h);
    EXPECT_EQ(h.rc, 350);
}

// Objects made before a failure stay in the picture (fault 17).
TEST(MetLoader, FailedLoadKeepsItsObjects)
{
    Loaded l;
    Load(Cat({Graphics(Order(0xC1, Coords(false, {0, 0, 10, 10}))), Graphics({0x99})}), l);
    EXPECT_EQ(l.rc, 350);
    ASSERT_NE(l.pic.lpObjects, nullptr);
    EXPECT_EQ(l.pic.lpObjects->kind, PIC_POLYLINE);
    EXPECT_EQ(l.pic.rcBounds.right, 10.0f);
}

TEST(MetLoader, DescriptorAndColourTable)
{
    Bytes desc = Field(0xA6BB, {0xF7, 7, 0xB0, 0, 0, 0, 0, 0, 4});
    // Four-byte entries from index 16: the colour-attribute palette.
    Bytes table = Field(0xB077, Cat({{0, 0, 0}, {15, 0, 0, 0, 0, 0, 16, 0, 0, 0, 4, 0, 10, 20, 30}}));
    Bytes orders = Cat({Order(0xA6, {0, 16, 0, 0}), Order(0xC1, Cat({LE2(1), LE2(2), LE2(-3), LE2(4)}))});
    Loaded l;
    Load(Doc(Cat({desc, table, Graphics(orders)})), l);
    ASSERT_EQ(l.rc, 0);
    PICOBJECT *n = l.pic.lpObjects;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->penColor, 10u + (20u << 8) + (30u << 16));
    EXPECT_EQ(l.pic.rcBounds.left, -3.0f);
    // Entries past the table's 256 are 350.
    Bytes over = Field(0xB077, Cat({{0, 0, 0}, {19, 0, 0, 0, 0, 0, 255, 0, 0, 0, 4}, Bytes(8, 1)}));
    Loaded o;
    Load(over, o);
    EXPECT_EQ(o.rc, 350);
}

// Bitblt: SRCCOPY, an ordered box that widens the bounds, 24-bit pixels as
// blue, green, red (faults 6, 7, 8).
TEST(MetLoader, BitbltPlacesTheImage)
{
    Bytes rows{255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 1, 2, 3, 0, 0};  // red, green | blue, (1,2,3)
    Loaded l;
    Load(Doc(Cat({Image(24, rows), Graphics(Bitblt(10, 20, 110, 220))})), l);
    ASSERT_EQ(l.rc, 0);
    PICOBJECT *n = l.pic.lpObjects;
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->kind, PIC_BITMAP);
    EXPECT_EQ(n->style, 0);
    EXPECT_EQ(n->bmp.dwRop, 0x00CC0020u);
    EXPECT_EQ(n->rcBox.left, 10.0f);
    // The writer's extents right - left + 1 and bottom - top + 1 give the
    // 100 x -200 of the rectangle, drawn down from its top edge.
    EXPECT_EQ(n->rcBox.right, 109.0f);
    EXPECT_EQ(n->rcBox.top, 220.0f);
    EXPECT_EQ(n->rcBox.bottom, 19.0f);
    EXPECT_EQ(l.pic.rcBounds.bottom, 20.0f);
    EXPECT_EQ(l.pic.rcBounds.right, 109.0f);
    EXPECT_EQ(l.pic.rcBounds.top, 219.0f);
    const BYTE *bmp = static_cast<const BYTE *>(GlobalLock(n->bmp.hBitmap));
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[10], 54);
    EXPECT_EQ(bmp[54], 0);  // blue of red
    EXPECT_EQ(bmp[56], 255);
    EXPECT_EQ(bmp[62], 255);  // blue
    EXPECT_EQ(bmp[65], 3);
    EXPECT_EQ(bmp[67], 1);
    GlobalUnlock(n->bmp.hBitmap);

    // The metafile is valid and rendered by libwmf and ImageMagick.
    TempDir dir;
    std::string in = dir.Path("img.met"), out = dir.Path("img.wmf");
    WriteFile(in, Doc(Cat({Image(24, rows), Graphics(Bitblt(10, 20, 110, 220))})));
    ASSERT_EQ(qvxtest::Load(QVXIMPORTFILTER, in, out, nullptr), 0);
    EXPECT_TRUE(WmfIsValid(out));
}

TEST(MetImport, ProgressStopAndOutput)
{
    TempDir dir;
    std::string in = dir.Path("in.met"), out = dir.Path("out.wmf");
    Bytes orders;
    for (int i = 0; i < 50; i++) orders = Cat({orders, Order(0xC1, Coords(false, {i, 0, i, 10}))});
    WriteFile(in, Doc(Graphics(orders)));
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun run = ConvertWithProgress(QVXIMPORTFILTER, in, opt);
    ASSERT_EQ(run.rc, 0);
    ASSERT_FALSE(run.values.empty());
    EXPECT_EQ(run.values.back(), 100);
    bool sawHalf = false;
    for (size_t i = 0; i < run.values.size(); i++) {
        EXPECT_LE(run.values[i], 100);
        if (i > 0) {
            EXPECT_GE(run.values[i], run.values[i - 1]);
        }
        if (run.values[i] == 50) sawHalf = true;
    }
    EXPECT_TRUE(sawHalf);
    std::string wmf = dir.Path("check.wmf");
    WriteFile(wmf, run.out);
    EXPECT_TRUE(WmfIsValid(wmf));

    // A stopping answer is returned, and a failed load writes nothing.
    FILTEROPTION stop = MakeOption(0, 100);
    ProgressRun s = ConvertWithProgress(QVXIMPORTFILTER, in, stop, 2, 777);
    EXPECT_EQ(s.rc, 777);
    EXPECT_TRUE(s.out.empty());

    // Memory-file descriptors: 10 as input, 4 as output.
    char desc[16] = {0, 'm'};
    EXPECT_EQ(QVXIMPORTFILTER(desc, out.data(), nullptr), 10);
    EXPECT_EQ(QVXIMPORTFILTER(in.data(), desc, nullptr), 4);
}

}  // namespace

namespace {

// A Begin Segment order of the OS/2 form (14 operand bytes).
Bytes SegmentOrder() { return Order(0x70, Cat({{'S', 'E', 'G', '1', 0, 0}, BE2(0), Bytes(4, 0), BE2(0)})); }

TEST(MetLimits, ManySegmentsAndObjects)
{
    // 2,001 segments: the table stops recording, the file converts.
    Bytes segs;
    for (int i = 0; i < 2001; i++) segs = Cat({segs, SegmentOrder()});
    Loaded l;
    Load(Doc(Cat({Graphics(segs), Graphics(Order(0xC1, Coords(false, {0, 0, 1, 1})))})), l);
    EXPECT_EQ(l.rc, 0);

    // 100,000 objects: every progress value stays inside the range.
    Bytes fields;
    Bytes orders;
    Bytes line = Order(0xC1, Coords(false, {0, 0, 1, 1}));
    for (int i = 0; i < 100000; i++) {
        orders = Cat({orders, line});
        if (orders.size() > 60000) {
            fields = Cat({fields, Graphics(orders)});
            orders.clear();
        }
    }
    fields = Cat({fields, Graphics(orders)});
    TempDir dir;
    std::string in = dir.Path("big.met");
    WriteFile(in, Doc(fields));
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun run = ConvertWithProgress(QVXIMPORTFILTER, in, opt);
    ASSERT_EQ(run.rc, 0);
    for (short v : run.values) {
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 100);
    }
    EXPECT_EQ(run.values.back(), 100);
}

// Every order of a drawing cut at each of its bytes ends cleanly.
TEST_F(GocaRun, EveryOrderCutAtEachByte)
{
    for (bool pif : {false, true}) {
        std::vector<Bytes> orders = {
            Order(0xC1, Coords(pif, {0, 0, 10, 10})), Order(0xC0, Cat({{0x60, 0}, Coords(pif, {0, 0, 9, 9, 2, 2})})),
            Order(0xC2, Coords(pif, {5, 5})), Order(0xC5, Coords(pif, {0, 0, 5, 9, 9, 0})),
            Order(0xC6, Coords(pif, {0, 0, 5, 5, 10, 0})), Order(0xC3, Cat({Coords(pif, {1, 1}), {'a', 'b'}})),
            Order(0xE1, Cat({Coords(pif, {1, 1}), {2, 3, 4, 5}})), Order(0x21, Coords(pif, {3, 3})),
            Order(0xE3, Cat({Coords(pif, {0, 0, 5, 5}), pif ? BE2(100) : LE4(0x10000), Bytes(8, 0)})),
            Order(0xC7, Cat({Coords(pif, {5, 5}), pif ? BE2(0x100) : LE4(0x10000)})), {0x68, 0x80}, {0x60, 0},
            Order(0xA6, {0, 0, 3, 0}), Order(0x33, Coords(pif, {8, 8})), Order(0x24, {0, 1, 0xC0, 0, 1, 0, 0, 0, 2, 0, 0, 0}),
        };
        for (const Bytes &o : orders) {
            for (size_t cut = 1; cut < o.size(); cut++) {
                SHORT rc = Run(pif ? GOCA_PIF : GOCA_MET, Bytes(o.begin(), o.begin() + cut));
                EXPECT_TRUE(rc == 0 || rc == 350) << int(o[0]) << " cut at " << cut << ": " << rc;
            }
        }
    }
}

}  // namespace

namespace {

// A label as the writer records it: the font of the cell (height 8, width
// 8 x 9 / 10), the text colour and the text at the origin.
TEST(MetLabels, RecordsOfACharString)
{
    TempDir dir;
    std::string in = dir.Path("t.met"), out = dir.Path("t.wmf");
    Bytes orders = Cat({Bytes{0x0A, 2}, Order(0xC3, Cat({Coords(false, {10, 20}), {'a', 'b', 'c'}})),
                        Order(0xC1, Coords(false, {0, 0, 100, 100}))});
    WriteFile(in, Doc(Graphics(orders)));
    ASSERT_EQ(qvxtest::Load(QVXIMPORTFILTER, in, out, nullptr), 0);
    ASSERT_TRUE(WmfIsValid(out));
    WmfCheck c = CheckWmfFile(out);
    auto fonts = c.Find(kWmfCreateFontIndirect);
    ASSERT_FALSE(fonts.empty());
    const WmfRecord &font = *fonts.back();
    EXPECT_EQ(font.Short(0), 8);  // height
    EXPECT_EQ(font.Short(1), 7);  // width
    EXPECT_EQ(font.Short(2), 0);  // escapement
    auto colors = c.Find(kWmfSetTextColor);
    ASSERT_FALSE(colors.empty());
    EXPECT_EQ(static_cast<uint16_t>(colors.back()->Short(0)), 0x00FF);  // red
    auto texts = c.Find(kWmfTextOut);
    ASSERT_EQ(texts.size(), 1u);
    const WmfRecord &t = *texts[0];
    ASSERT_EQ(t.Short(0), 3);
    EXPECT_EQ(std::string(t.params.begin() + 2, t.params.begin() + 5), "abc");
    EXPECT_EQ(t.Short(3), 20);  // y
    EXPECT_EQ(t.Short(4), 10);  // x
}

}  // namespace

namespace {

// An image object of the given size and depth, named as Bitblt's id
// 0x12AB000F writes it, with uncompressed data of n bytes.
Bytes SizedImage(int width, int height, BYTE bits, size_t n, BYTE compression = 3)
{
    Bytes name{'1', '2', ':', ';', '0', '0', '0', '?'};
    Bytes head = Cat({{0x70, 0, 0x91, 1, 0xFF, 0x94, 9, 2}, BE2(0), BE2(0), BE2(width), BE2(height),
                      {0x95, 2, compression, 3, 0x96, 1, bits}});
    Bytes data = Cat({{0xFE, 0x92}, BE2(static_cast<int>(n)), Bytes(n, 0x11)});
    return Cat({Field(0xA8FB, name), Field(0xEEFB, head), Field(0xEEFB, data), Field(0xEEFB, Bytes{0x93, 0}),
                Field(0xA9FB, name)});
}

TEST(MetImages, SizesDepthsAndNames)
{
    struct Case {
        int width, height;
        BYTE bits;
        size_t n;
        SHORT rowBytes;
        BYTE offBits;
    } cases[] = {{17, 2, 1, 8, 4, 62}, {5, 1, 4, 4, 4, 118}, {3, 2, 24, 24, 12, 54}};
    for (const Case &c : cases) {
        Loaded l;
        Load(Doc(Cat({SizedImage(c.width, c.height, c.bits, c.n), Graphics(Bitblt(0, 0, 10, 10))})), l);
        ASSERT_EQ(l.rc, 0) << int(c.bits);
        PICOBJECT *n = l.pic.lpObjects;
        EXPECT_EQ(n->bmp.bytesPerRow, c.rowBytes);
        EXPECT_EQ(n->bmp.bitCount, c.bits);
        const BYTE *bmp = static_cast<const BYTE *>(GlobalLock(n->bmp.hBitmap));
        EXPECT_EQ(bmp[10], c.offBits);
        GlobalUnlock(n->bmp.hBitmap);
    }
    // An 8-bit image without a colour table has a black (zero) table.
    Loaded g;
    Load(Doc(Cat({SizedImage(4, 1, 8, 4), Graphics(Bitblt(0, 0, 10, 10))})), g);
    ASSERT_EQ(g.rc, 0);
    const BYTE *bmp = static_cast<const BYTE *>(GlobalLock(g.pic.lpObjects->bmp.hBitmap));
    EXPECT_EQ(bmp[10] | bmp[11] << 8, 54 + 1024);
    for (int i = 54; i < 54 + 1024; i++) ASSERT_EQ(bmp[i], 0) << i;
    GlobalUnlock(g.pic.lpObjects->bmp.hBitmap);
    // Compression other than none is 350; of two objects of one name the newer is placed.
    Loaded z;
    Load(Doc(SizedImage(4, 1, 8, 4, 1)), z);
    EXPECT_EQ(z.rc, 350);
    Loaded two;
    Load(Doc(Cat({SizedImage(4, 1, 8, 4), SizedImage(8, 1, 8, 8), Graphics(Bitblt(0, 0, 10, 10))})), two);
    ASSERT_EQ(two.rc, 0);
    EXPECT_EQ(two.pic.lpObjects->bmp.width, 8);
}

}  // namespace
