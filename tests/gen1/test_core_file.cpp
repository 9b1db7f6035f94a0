// The placeable metafile around a picture: the empty picture byte for byte,
// the patched header values, the record table and the small record
// writers, and failing writes and seeks at every point of a file.
#include "test_core_helpers.h"

namespace {

using namespace g1;
using qvxtest::CheckWmfFile;
using qvxtest::ReadFile;
using qvxtest::WmfCheck;

class CoreFileTest : public WriterTest {};

TEST_F(CoreFileTest, EmptyPictureIs364Bytes)
{
    WmfCheck c = WriteAndCheck(nullptr, PICRECTF{0, 1000, 2000, 0});
    EXPECT_EQ(c.fileBytes, 364u);
    EXPECT_EQ(c.fileSize, 171u);
    EXPECT_EQ(c.largestRecord, 28u);
    EXPECT_EQ(c.objects, 6);
    EXPECT_EQ(c.checksum, c.checksumComputed);

    // The opening and closing sequences, in order.
    std::vector<uint16_t> want = {qvxtest::kWmfSetWindowOrg, qvxtest::kWmfSetWindowExt, qvxtest::kWmfSaveDC};
    for (int i = 0; i < 2; i++) {
        for (uint16_t f : {qvxtest::kWmfCreatePenIndirect, qvxtest::kWmfSelectObject,
                           qvxtest::kWmfCreateBrushIndirect, qvxtest::kWmfSelectObject,
                           qvxtest::kWmfCreateFontIndirect, qvxtest::kWmfSelectObject})
            want.push_back(f);
    }
    for (uint16_t f : {qvxtest::kWmfSetBkMode, qvxtest::kWmfSetROP2, qvxtest::kWmfRestoreDC}) want.push_back(f);
    for (int i = 0; i < 6; i++) want.push_back(qvxtest::kWmfDeleteObject);
    want.push_back(qvxtest::kWmfEof);
    EXPECT_EQ(Functions(c.records), want);

    // Slots 0-5 are selected in order, deleted 3, 4, 5, 0, 1, 2.
    std::vector<int> selected, deleted;
    for (const auto *r : c.Find(qvxtest::kWmfSelectObject)) selected.push_back(r->Short(0));
    for (const auto *r : c.Find(qvxtest::kWmfDeleteObject)) deleted.push_back(r->Short(0));
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(deleted, (std::vector<int>{3, 4, 5, 0, 1, 2}));

    // Default pen, brush and font.
    const auto *pen = c.Find(qvxtest::kWmfCreatePenIndirect)[0];
    EXPECT_EQ(Shorts(*pen), (std::vector<int16_t>{0, 1, 0, 0, 0}));
    const auto *brush = c.Find(qvxtest::kWmfCreateBrushIndirect)[0];
    EXPECT_EQ(Shorts(*brush), (std::vector<int16_t>{0, 0, 0, 0}));
    const auto *font = c.Find(qvxtest::kWmfCreateFontIndirect)[0];
    ASSERT_EQ(font->params.size(), 50u);
    EXPECT_EQ(font->Short(4), 350);                 // weight
    EXPECT_EQ(font->params[13], 255);               // character set
    EXPECT_EQ(font->params[16], 1);                 // quality
    EXPECT_EQ(font->params[17], 0x30);              // pitch and family
    EXPECT_EQ(font->params[18], 0);                 // empty face
    EXPECT_EQ(c.Find(qvxtest::kWmfSetBkMode)[0]->Short(0), 1);
    EXPECT_EQ(c.Find(qvxtest::kWmfSetROP2)[0]->Short(0), 13);
    EXPECT_EQ(c.Find(qvxtest::kWmfRestoreDC)[0]->Short(0), -1);
}

TEST_F(CoreFileTest, FinalHeaderAndWindow)
{
    WmfCheck c = WriteAndCheck(nullptr, PICRECTF{0, 1000, 2000, 0});
    EXPECT_EQ(c.key, 0x9AC6CDD7u);
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.top, 0);
    EXPECT_EQ(c.right, 2000);
    EXPECT_EQ(c.bottom, 1000);
    EXPECT_EQ(c.inch, 1440);
    const auto *org = c.Find(qvxtest::kWmfSetWindowOrg)[0];
    const auto *ext = c.Find(qvxtest::kWmfSetWindowExt)[0];
    EXPECT_EQ(Shorts(*org), (std::vector<int16_t>{1000, 0}));   // y, x
    EXPECT_EQ(Shorts(*ext), (std::vector<int16_t>{-1000, 2000}));  // y, x
}

// The units per inch: the option's dpi, else 1440 for a box wider or higher
// than 1440 units, else 72.
TEST_F(CoreFileTest, InchFromBoxAndDpi)
{
    struct Case {
        PICRECTF bounds;
        uint16_t dpi;
        bool withOption;
        uint16_t inch;
    } cases[] = {
        {{0, 1440, 1440, 0}, 0, false, 72},
        {{0, 200, 1441, 0}, 0, false, 1440},
        {{0, 1441, 200, 0}, 0, true, 1440},
        {{0, 1000, 2000, 0}, 300, true, 300},
        {{0, 100, 100, 0}, 300, true, 300},
    };
    int i = 0;
    for (const Case &k : cases) {
        std::string path = Out("inch" + std::to_string(i++) + ".wmf");
        FILTEROPTION opt = qvxtest::MakeOption();
        opt.dpi = k.dpi;
        ASSERT_EQ(WriteList(path, nullptr, k.bounds, k.withOption ? &opt : nullptr), 0);
        EXPECT_TRUE(qvxtest::WmfIsValid(path));
        WmfCheck c = CheckWmfFile(path);
        EXPECT_EQ(c.inch, k.inch) << path;
        EXPECT_EQ(c.checksum, c.checksumComputed);
        if (k.withOption) {
            uint32_t dwOption = opt.dwOption;  // a packed field: compared by value
            EXPECT_EQ(dwOption, 1u);
        }
    }
}

// The placeholder header before the end is written: box 0, 0, |dx|, |dy|
// and the units per inch from dpi or 72.
TEST_F(CoreFileTest, PlaceholderHeader)
{
    std::string path = Out();
    STREAM out = StmOpen(path.c_str(), "wb+");
    ASSERT_NE(out, nullptr);
    picState.lpOption = nullptr;
    picState.left = 0;
    picState.top = 1000;
    picState.right = 2000;
    picState.bottom = 0;
    EXPECT_EQ(PicWritePlaceableHeader(out), 0);
    StmClose(out);
    qvxtest::Bytes b = ReadFile(path);
    ASSERT_EQ(b.size(), 22u);
    auto w = [&b](size_t o) { return static_cast<int>(b[o] | (b[o + 1] << 8)); };
    EXPECT_EQ(w(6), 0);
    EXPECT_EQ(w(8), 0);
    EXPECT_EQ(w(10), 2000);
    EXPECT_EQ(w(12), 1000);
    EXPECT_EQ(w(14), 72);
    int sum = 0;
    for (int i = 0; i < 10; i++) sum ^= w(2 * i);
    EXPECT_EQ(w(20), sum);
}

TEST(CoreRecordTable, SizesFromTheTable)
{
    EXPECT_EQ(WMFGetRecordSize(0x0142), 0u);  // the first row with 0x0142 is a variable one
    EXPECT_EQ(WMFGetRecordSize(0x0538), 0u);
    EXPECT_EQ(WMFGetRecordSize(0x1234), 0u);
    EXPECT_EQ(WMFGetRecordSize(0x0521), 6u);
    EXPECT_EQ(WMFGetRecordSize(0x0324), 4u);
    EXPECT_EQ(WMFGetRecordSize(0x02FB), 28u);
    EXPECT_EQ(WMFGetRecordSize(0x020E), 2u);  // as the table holds it
    EXPECT_EQ(WMFGetRecordSize(0x0400), 0u);
    EXPECT_EQ(WMFGetRecordSize(0x0626), 9u);
    int rows = 0;
    while (WMFRECORDINFO[rows].lpszName[0] != 0) rows++;
    EXPECT_EQ(rows, 65);
}

// Runs one writer on a fresh file and returns its records (no headers).
template <typename F>
std::vector<qvxtest::WmfRecord> RecordsOf(const std::string &path, F write, SHORT *rc = nullptr)
{
    STREAM out = StmOpen(path.c_str(), "wb+");
    EXPECT_NE(out, nullptr);
    wmfState.fpOut = out;
    wmfState.dwMaxRecord = 0;
    SHORT r = write();
    if (rc != nullptr) *rc = r;
    StmClose(out);
    wmfState.fpOut = nullptr;
    qvxtest::Bytes b = ReadFile(path);
    std::vector<qvxtest::WmfRecord> recs;
    size_t o = 0;
    while (o + 6 <= b.size()) {
        qvxtest::WmfRecord r;
        r.offset = o;
        r.size = b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
        r.function = static_cast<uint16_t>(b[o + 4] | (b[o + 5] << 8));
        size_t end = o + 2 * static_cast<size_t>(r.size);
        if (r.size < 3 || end > b.size()) break;
        r.params.assign(b.begin() + o + 6, b.begin() + end);
        recs.push_back(r);
        o = end;
    }
    EXPECT_EQ(o, b.size()) << "records do not fill the file";
    return recs;
}

class CoreWriterTest : public WriterTest {};

TEST_F(CoreWriterTest, TextAlignMapping)
{
    const int cases[][2] = {{0, 0}, {4, 0}, {1, 6}, {5, 6}, {2, 2}, {6, 2}, {8, 8}, {9, 14}, {10, 10}, {3, 3}};
    for (const auto &k : cases) {
        auto recs = RecordsOf(Out(), [&] { return WMFSetTextAlign(static_cast<SHORT>(k[0])); });
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].size, 4u);
        EXPECT_EQ(recs[0].Short(0), k[1]) << "case " << k[0];
    }
}

TEST_F(CoreWriterTest, BrushColourClamp)
{
    const COLORREF cases[][2] = {{0x00FF8040, 0x00FF8040}, {0x01000005, 0}, {0x02FF0000, 0}, {0x00000000, 0}};
    for (const auto &k : cases) {
        auto recs = RecordsOf(Out(), [&] { return WMFCreateBrushIndirect(0, k[0], 0, 1); });
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].function, qvxtest::kWmfCreateBrushIndirect);
        EXPECT_EQ(recs[0].Dword(1), k[1]);
        EXPECT_EQ(recs[1].function, qvxtest::kWmfSelectObject);
        EXPECT_EQ(recs[1].Short(0), 1);
    }
    auto pen = RecordsOf(Out(), [] { return PicWMFCreatePenIndirect(2, 3, 0, 0x01000005, 0); });
    ASSERT_EQ(pen.size(), 2u);
    EXPECT_EQ(Shorts(pen[0]), (std::vector<int16_t>{2, 3, 0, 0, 0}));
}

TEST_F(CoreWriterTest, FreeObjectSlot)
{
    auto recs = RecordsOf(Out(), [] { return WMFFreeObjectSlot(2, 3); });
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].function, qvxtest::kWmfSelectObject);
    EXPECT_EQ(recs[0].Short(0), 5);
    EXPECT_EQ(recs[1].function, qvxtest::kWmfDeleteObject);
    EXPECT_EQ(recs[1].Short(0), 2);
}

// The table says 2 words for SetViewportExt; the record holds 5 and says so.
TEST_F(CoreWriterTest, ViewportExtSizedByWhatItHolds)
{
    auto recs = RecordsOf(Out(), [] { return WMFSetViewportExt(300, -200); });
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].size, 5u);
    EXPECT_EQ(Shorts(recs[0]), (std::vector<int16_t>{-200, 300}));
    SHORT rc = -1;
    STREAM out = StmOpen(Out("vp.wmf").c_str(), "wb+");
    wmfState.fpOut = out;
    wmfState.dwMaxRecord = 0;
    rc = WMFSetViewportExt(1, 1);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(wmfState.dwMaxRecord, 5u);
    StmClose(out);
}

// A DIB pattern of 8 x 8 pixels at 1 bit, biSizeImage 32: (50 + 8 + 32 + 1) / 2
// = 45 words. With biSizeImage 0 the bits are counted from the stride.
TEST_F(CoreWriterTest, DIBPatternBrush)
{
    for (DWORD sizeImage : {32u, 0u}) {
        HGLOBAL h = GlobalAlloc(GHND, 40 + 8 + 32);
        BYTE *p = static_cast<BYTE *>(GlobalLock(h));
        BITMAPINFOHEADER bi{};
        bi.biSize = 40;
        bi.biWidth = 8;
        bi.biHeight = 8;
        bi.biPlanes = 1;
        bi.biBitCount = 1;
        bi.biSizeImage = sizeImage;
        PutBMPInfoHeader(&bi, p);
        p[40 + 4] = p[40 + 5] = p[40 + 6] = 0xFF;  // second colour white
        for (int i = 0; i < 32; i += 4) p[48 + i] = (i & 4) ? 0xAA : 0x55;
        GlobalUnlock(h);
        auto recs = RecordsOf(Out(), [&] { return WMFCreateBrushIndirect(5, 0, WMFHatchFromHandle(h), 1); });
        ASSERT_EQ(recs.size(), 2u);
        EXPECT_EQ(recs[0].function, qvxtest::kWmfDIBCreatePatternBrush);
        EXPECT_EQ(recs[0].size, 45u);
        EXPECT_EQ(recs[0].Word(0), 3);
        EXPECT_EQ(recs[0].Word(1), 0);
        EXPECT_EQ(recs[1].Short(0), 1);
        GlobalFree(h);
    }
    // A block shorter than its header announces is refused.
    HGLOBAL h = GlobalAlloc(GHND, 40);
    BITMAPINFOHEADER bi{40, 8, 8, 1, 1, 0, 32, 0, 0, 0, 0};
    PutBMPInfoHeader(&bi, static_cast<BYTE *>(GlobalLock(h)));
    GlobalUnlock(h);
    SHORT rc = 0;
    auto recs = RecordsOf(Out(), [&] { return WMFCreateDIBPatternBrush(5, 0, h, 1); }, &rc);
    EXPECT_EQ(rc, 300);
    EXPECT_TRUE(recs.empty());
    GlobalFree(h);
}

// A palette of the staged colour table raises the object count to 7.
TEST_F(CoreWriterTest, Palette)
{
    bmpState.wPaletteSize = 2;
    bmpState.rgbPalette[0] = RGBQUAD{1, 2, 3, 0};
    bmpState.rgbPalette[1] = RGBQUAD{4, 5, 6, 0};
    wmfState.nObjects = 6;
    auto recs = RecordsOf(Out(), [] { return WMFCreatePalette(6); });
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].size, 9u);
    EXPECT_EQ(recs[0].Word(0), 0x0300);
    EXPECT_EQ(recs[0].Word(1), 2);
    EXPECT_EQ(recs[0].params[4], 3);  // red first
    EXPECT_EQ(recs[0].params[5], 2);
    EXPECT_EQ(recs[0].params[6], 1);
    EXPECT_EQ(recs[1].function, qvxtest::kWmfSelectPalette);
    EXPECT_EQ(wmfState.nObjects, 7);
}

// Writes a picture of a few shapes, with every write after the first n
// bytes failing, or every seek after the first n: each ends in 13 or 11, and
// no file that reports success lacks its end.
PICOBJECT *SomeShapes()
{
    return Chain({BoxNode(PIC_RECTANGLE, 100, 900, 400, 600, PIC_FILL_SOLID, RGB(255, 0, 0)),
                  PointNode(PIC_POLYLINE, {{10, 10}, {500, 500}, {990, 10}}),
                  PathNode(PIC_CLOSED_PATH, PointNode(PIC_POLYGON, {{0, 0}, {100, 0}, {100, 100}}), PIC_FILL_SOLID),
                  BoxNode(PIC_ELLIPSE, 600, 900, 900, 700)});
}

TEST_F(CoreFileTest, EveryFailedWriteIs13)
{
    std::string good = Out("good.wmf");
    ASSERT_EQ(WriteList(good, SomeShapes(), Page(), nullptr), 0);
    EXPECT_TRUE(qvxtest::WmfIsValid(good));
    size_t total = ReadFile(good).size();
    ASSERT_GT(total, 364u);
    for (size_t n = 0; n <= total + 4; n += (n < 400 ? 1 : 7)) {
        QvxHookFailWritesAfter(static_cast<long>(n));
        SHORT rc = WriteList(Out("fail.wmf"), SomeShapes(), Page(), nullptr);
        QvxHookFailWritesAfter(-1);
        if (n < total) {
            EXPECT_EQ(rc, 13) << "writes fail after " << n << " bytes";
        }
    }
    // All bytes allowed: success, and the same file.
    QvxHookFailWritesAfter(static_cast<long>(total) + 100);
    EXPECT_EQ(WriteList(Out("fail.wmf"), SomeShapes(), Page(), nullptr), 0);
    QvxHookFailWritesAfter(-1);
    EXPECT_EQ(ReadFile(Out("fail.wmf")), ReadFile(good));
}

TEST_F(CoreFileTest, EveryFailedSeekIs11)
{
    for (long n = 0; n < 12; n++) {
        QvxHookFailSeeksAfter(n);
        SHORT rc = WriteList(Out("seek.wmf"), SomeShapes(), Page(), nullptr);
        QvxHookFailSeeksAfter(-1);
        if (rc == 0) {
            EXPECT_TRUE(qvxtest::WmfIsValid(Out("seek.wmf"))) << "seeks fail after " << n;
        } else {
            EXPECT_EQ(rc, 11) << "seeks fail after " << n;
        }
    }
}

// A failing SetBkMode or SetROP2 ends the begin with 13.
TEST_F(CoreFileTest, BeginFailsAtItsLastRecords)
{
    // 22 + 18 + 20 + 6 + 2 x 110 = 286 bytes before SetBkMode, 8 more before SetROP2.
    for (long n : {286L, 290L, 294L, 300L}) {
        std::string path = Out("begin.wmf");
        STREAM out = StmOpen(path.c_str(), "wb+");
        wmfState.fpOut = out;
        picState.lpOption = nullptr;
        QvxHookFailWritesAfter(n);
        SHORT rc = PicBeginMetafile(1);
        QvxHookFailWritesAfter(-1);
        StmClose(out);
        EXPECT_EQ(rc, 13) << n;
    }
}

TEST_F(CoreFileTest, OutputThatCannotBeOpened)
{
    PICRECTF b = Page();
    PICTURELIST *pl = PicNewPictureList(&b, nullptr);
    EXPECT_EQ(WritePicture(nullptr, pl, nullptr), 4);
    std::string bad = dir_.Path("no/such/folder/out.wmf");
    EXPECT_EQ(WritePicture(const_cast<LPSTR>(bad.c_str()), pl, nullptr), 14);
    FreePictureList(pl);
    // No picture array: 64, and the file is closed (and empty).
    PICTURELIST empty{};
    EXPECT_EQ(WritePicture(const_cast<LPSTR>(Out().c_str()), &empty, nullptr), 64);
    EXPECT_EQ(WritePicture(const_cast<LPSTR>(Out().c_str()), nullptr, nullptr), 64);
    EXPECT_TRUE(ReadFile(Out()).empty());
}

}  // namespace
