// The recorder's bytes: one table of calls and the records they must write,
// the frame of a whole file, the record table, and the failure paths.
#include <cstring>

#include "recorder_helpers.h"

using namespace rec;
using qvxtest::Cat;

namespace {

// The recorder keeps its state in the globals mfState, wmfState and bmpState, so each test has to
// start from known values. Clearing mfState also drops the lpOption pointer that Record left
// behind, which points at an option local to an earlier test.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Hooks come first so that no write, seek or memory limit is active. The largest record
        // starts at 0 because LookupAndTable reads it back. Six objects match the two sets of
        // default pen, brush and font in slots 0 to 5, so the next free slot is 6.
        QvxHookReset();
        std::memset(&mfState, 0, sizeof mfState);
        wmfState.dwMaxRecord = 0;
        wmfState.nObjects = 6;
        bmpState.bmih = BITMAPINFOHEADER{};
    }
    void TearDown() override { QvxHookReset(); }
};

// A row of the RecordBytes table. Some calls take the stream and others ignore it, because those
// write to wmfState.fpOut, which Record sets to the same stream before it runs the lambda.
struct RecordCase {
    const char *name;
    std::function<short(STREAM)> calls;
    Bytes expected;
};

const MFPOINT kThree[] = {{1, 2}, {3, 4}, {5, 6}};
// Two entries, of which the ExtTextOut case expects just the first, 7, in the record.
const SHORT kSpacing[] = {7, 8};

// Builds a bitmap in one movable block: 40 bytes of header, four bytes per colour, then the rows.
// The caller owns the handle and frees it after the recorder has used it.
HGLOBAL PackedDib(int width, int height, int bits, int colours, int extraBits = 0)
{
    // Rows are rounded up to whole double words. A width of 5 gives (120 + 31) / 32 x 4 = 16 bytes
    // at 24 bits, 8 bytes at 8 bits and 4 bytes at 1 bit.
    uint32_t stride = ((static_cast<uint32_t>(width) * bits + 31) / 32) * 4;
    uint32_t image = stride * static_cast<uint32_t>(height);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 40 + 4 * colours + image + extraBits);
    BYTE *p = static_cast<BYTE *>(GlobalLock(h));
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biBitCount = static_cast<WORD>(bits);
    bi.biSizeImage = image;
    PutBMPInfoHeader(&bi, p);
    // Entry 0 is black and the others white; the fourth byte of an entry keeps the 0 of
    // GMEM_ZEROINIT.
    for (int i = 0; i < colours; i++) p[40 + 4 * i] = p[41 + 4 * i] = p[42 + 4 * i] = static_cast<BYTE>(i ? 255 : 0);
    for (uint32_t i = 0; i < image; i++) p[40 + 4 * colours + i] = static_cast<BYTE>(0xA5 ^ i);
    GlobalUnlock(h);
    return h;
}

TEST_F(RecorderTest, RecordBytes)
{
    // Sizes count words and include the three of the record head, so Arc with eight parameters is
    // 11. Parameters are expected last argument first in most rows, but DrawText keeps its box in
    // order. Odd text is padded with 0xFF to a whole word: "abc" takes 1 + 2 + 2 + 3 = 8 words.
    // Empty text writes nothing through TextOut, yet DrawText still writes its nine words. Freeing
    // slot 1 first selects 1 + 3 = 4, the spare default brush, since an object should not be
    // deleted while selected.
    const RecordCase cases[] = {
        {"Arc", [](STREAM fp) { return MFArc(fp, 0, 0, 100, 50, 100, 25, 0, 25); },
         Rec(11, 0x0817, W({25, 0, 25, 100, 50, 100, 0, 0}))},
        {"Chord", [](STREAM fp) { return MFChord(fp, 1, 2, 3, 4, 5, 6, 7, 8); },
         Rec(11, 0x0830, W({8, 7, 6, 5, 4, 3, 2, 1}))},
        {"Pie", [](STREAM fp) { return MFPie(fp, 1, 2, 3, 4, 5, 6, 7, 8); },
         Rec(11, 0x081A, W({8, 7, 6, 5, 4, 3, 2, 1}))},
        {"Ellipse", [](STREAM fp) { return MFEllipse(fp, 1, 2, 3, 4); }, Rec(7, 0x0418, W({4, 3, 2, 1}))},
        {"Rectangle", [](STREAM fp) { return MFRectangle(fp, -1, 2, 3, 4); }, Rec(7, 0x041B, W({4, 3, 2, -1}))},
        {"RoundRect", [](STREAM fp) { return MFRoundRect(fp, 1, 2, 3, 4, 5, 6); },
         Rec(9, 0x061C, W({6, 5, 4, 3, 2, 1}))},
        {"MoveTo LineTo", [](STREAM fp) { return MFMoveTo(fp, 1, 2) | MFLineTo(fp, 3, 4); },
         Cat({Rec(5, 0x0214, W({2, 1})), Rec(5, 0x0213, W({4, 3}))})},
        {"Polyline of 3", [](STREAM fp) { return MFPolyline(fp, 3, kThree); },
         Rec(10, 0x0325, W({3, 1, 2, 3, 4, 5, 6}))},
        {"Polygon of 3", [](STREAM fp) { return MFPolygon(fp, 3, kThree); },
         Rec(10, 0x0324, W({3, 1, 2, 3, 4, 5, 6}))},
        {"SetPixel", [](STREAM fp) { return MFSetPixel(fp, 1, 2, 0x00112233); },
         Rec(7, 0x041F, Cat({D(0x00112233), W({2, 1})}))},
        {"SetBkColor keeps the high byte", [](STREAM fp) { return MFSetBkColor(fp, 0x01000000); },
         Rec(5, 0x0201, D(0x01000000))},
        {"SetTextColor", [](STREAM fp) { return MFSetTextColor(fp, 0x00FF00FF); }, Rec(5, 0x0209, D(0x00FF00FF))},
        {"SetBkMode", [](STREAM fp) { return MFSetBkMode(fp, 2); }, Rec(4, 0x0102, W({2}))},
        {"SetTextAlign keeps its flags", [](STREAM fp) { return MFSetTextAlign(fp, 6); }, Rec(4, 0x012E, W({6}))},
        {"SetROP2", [](STREAM fp) { return MFSetROP2(fp, 13); }, Rec(4, 0x0104, W({13}))},
        {"SetViewportOrg", [](STREAM fp) { return MFSetViewportOrg(fp, 1, 2); }, Rec(5, 0x020D, W({2, 1}))},
        {"SetWindowOrg Ext", [](STREAM) { return MFSetWindowOrg(1, 2) | MFSetWindowExt(3, 4); },
         Cat({Rec(5, 0x020B, W({2, 1})), Rec(5, 0x020C, W({4, 3}))})},
        {"TextOut odd", [](STREAM fp) { return MFTextOut(fp, 3, "abc", 10, 20); },
         Rec(8, 0x0521, Cat({W({3}), Bytes{0x61, 0x62, 0x63, 0xFF}, W({20, 10})}))},
        {"TextOut even", [](STREAM fp) { return MFTextOut(fp, 2, "ab", 10, 20); },
         Rec(7, 0x0521, Cat({W({2}), Bytes{0x61, 0x62}, W({20, 10})}))},
        {"TextOut empty", [](STREAM fp) { return MFTextOut(fp, 0, "", 10, 20); }, Bytes{}},
        {"DrawText", [](STREAM fp) { return MFDrawText(fp, "abc", 3, 1, 2, 3, 4, 5); },
         Rec(11, 0x062F, Cat({W({5, 3, 1, 2, 3, 4}), Bytes{0x61, 0x62, 0x63, 0xFF}}))},
        {"DrawText empty", [](STREAM fp) { return MFDrawText(fp, "", 0, 1, 2, 3, 4, 5); },
         Rec(9, 0x062F, W({5, 0, 1, 2, 3, 4}))},
        {"ExtTextOut of 5", [](STREAM fp) { return MFExtTextOut(fp, 1, 2, 3, 4, 5, 6, 7, "hello", 5, kSpacing); },
         Rec(15, 0x0A32, Cat({W({2, 1, 5, 3, 4, 5, 6, 7}), Bytes{'h', 'e', 'l', 'l', 'o', 0xFF}, W({7})}))},
        {"SaveDC RestoreDC", [](STREAM) { return MFSaveDC() | MFRestoreDC(-1); },
         Cat({Rec(3, 0x001E), Rec(4, 0x0127, W({-1}))})},
        {"Pen keeps 0x00FF00FF", [](STREAM) { return MFCreatePenIndirect(LOGPEN{1, 2, 3, 0x00FF00FF}, 0); },
         Cat({Rec(8, 0x02FA, Cat({W({1, 2, 3}), D(0x00FF00FF)})), Rec(4, 0x012D, W({0}))})},
        {"Pen drops 0x01000000", [](STREAM) { return MFCreatePenIndirect(LOGPEN{0, 0, 0, 0x01000000}, 0); },
         Cat({Rec(8, 0x02FA, Cat({W({0, 0, 0}), D(0)})), Rec(4, 0x012D, W({0}))})},
        {"Free slot 1, new brush",
         [](STREAM) { return MFFreeObjectSlot(1, 3) | MFCreateBrushIndirect(LOGBRUSH{2, 0x123456, 3}, 1); },
         Cat({Rec(4, 0x012D, W({4})), Rec(4, 0x01F0, W({1})), Rec(7, 0x02FC, Cat({W({2}), D(0x123456), W({3})})),
              Rec(4, 0x012D, W({1}))})},
        {"Font", [](STREAM) { LOGFONT lf{}; lf.lfHeight = 8; lf.lfWidth = 8; lf.lfWeight = 400; lf.lfCharSet = 255;
                               // Together with the charset 255 and the zeroed fields these two
                               // values give the eight bytes that FontBody places after its five
                               // words.
                               lf.lfQuality = 1; lf.lfPitchAndFamily = 0x30; return MFCreateFontIndirect(lf, 2); },
         Cat({Rec(28, 0x02FB, FontBody(8, 8, 400)), Rec(4, 0x012D, W({2}))})},
        {"Palette of two",
         [](STREAM) {
             // The palette comes from bmpState and not from arguments. Its record is 3 head words,
             // version and count, and two entries of two words each, 9 in all; slot 6 appears only
             // in the select record that follows.
             bmpState.wPaletteSize = 2;
             bmpState.rgbPalette[0] = RGBQUAD{0, 0, 0, 0};
             bmpState.rgbPalette[1] = RGBQUAD{255, 255, 255, 0};
             return MFCreatePalette(6);
         },
         Cat({Rec(9, 0x00F7, Cat({W({0x0300, 2}), Bytes{0, 0, 0, 0, 255, 255, 255, 0}})), Rec(4, 0x0234, W({6}))})},
        {"RealizePalette", [](STREAM) { return MFRealizePalette(); }, Rec(3, 0x0035)},
        {"StretchBltMode of 1 bit", [](STREAM) { bmpState.bmih.biBitCount = 1; return MFSetStretchBltMode(); },
         Rec(4, 0x0107, W({1}))},
        {"DeleteDefaultObject", [](STREAM) { return MFDeleteDefaultObject(4); }, Rec(4, 0x01F0, W({4}))},
    };
    // Each case gets a fresh file, so its bytes start at offset 0, but changes a case makes to
    // bmpState stay in place for the rows after it. Cases with two calls join the results with |,
    // so a failure of either one shows as a nonzero rc.
    for (const RecordCase &c : cases) {
        Recording r = Record(c.calls);
        EXPECT_EQ(r.rc, 0) << c.name;
        EXPECT_EQ(r.bytes, c.expected) << c.name;
    }
}

TEST_F(RecorderTest, PatternBrushes)
{
    // The brush is passed as 40 words, so the record is 3 + 40 = 43 words or 86 bytes, followed by
    // the 8 bytes that select slot 1.
    WORD words[40];
    for (int i = 0; i < 40; i++) words[i] = static_cast<WORD>(i * 3);
    Recording r = Record([&](STREAM) { return MFCreatePatternBrush(words, 1); });
    ASSERT_EQ(r.bytes.size(), 86u + 8u);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 6), Rec(43, 0x01F9));
    // The last word, number 39, holds 39 x 3 = 117, which shows that the block was copied to its
    // end.
    EXPECT_EQ(r.bytes[6 + 2 * 39], 117);

    // An 8 x 8 one-bit DIB: two colour entries, 32 bytes of bits, 90 bytes.
    HGLOBAL dib = PackedDib(8, 8, 1, 2);
    // The block is 40 + 8 + 32 = 80 bytes, or 40 words; with three head words and two parameters
    // that makes 45. The style goes in as 5 and is expected in the record as 3. The handle travels
    // in the hatch field and still belongs to the test afterwards.
    r = Record([&](STREAM) { return MFCreateDIBPatternBrush(LOGBRUSH{5, 0, WMFHatchFromHandle(dib)}, 1); });
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.bytes.size(), 90u + 8u);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 10), Cat({Rec(45, 0x0142), W({3, 0})}));
    EXPECT_EQ(Bytes(r.bytes.begin() + 90, r.bytes.end()), Rec(4, 0x012D, W({1})));
    GlobalFree(dib);
}

TEST_F(RecorderTest, LookupAndTable)
{
    WORD f = 0;
    DWORD size = 0;
    // Names are matched without regard to case.
    EXPECT_EQ(MFLookupRecord("sTrEtChDiBiTs", &f, &size), 1);
    EXPECT_EQ(f, 0x0F43);
    EXPECT_EQ(MFLookupRecord("CreatePatternBrush", &f, &size), 1);
    EXPECT_EQ(f, 0x01F9);
    EXPECT_EQ(size, 43u);
    // No record has been written here, so the lookups themselves raise the running maximum that
    // the file header later reports.
    EXPECT_EQ(wmfState.dwMaxRecord, 43u);
    // Preset values show that a failed lookup leaves both outputs untouched.
    f = 1;
    size = 2;
    EXPECT_EQ(MFLookupRecord("NoSuchRecord", &f, &size), 0);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(size, 2u);

    // The layer's table row by row, but for Escape and PolyPolygon.
    const WMFRECORDKIND *mine = MFRecordTable();
    // The bound is inclusive: row WMF_RECORDKINDS is compared too, so both tables need
    // WMF_RECORDKINDS + 1 rows. The two exceptions differ in size alone; their names and function
    // numbers must still agree.
    for (int i = 0; i <= WMF_RECORDKINDS; i++) {
        SCOPED_TRACE(WMFRECORDINFO[i].lpszName);
        EXPECT_STREQ(mine[i].lpszName, WMFRECORDINFO[i].lpszName);
        EXPECT_EQ(mine[i].wFunction, WMFRECORDINFO[i].wFunction);
        if (mine[i].wFunction == 0x0626) EXPECT_EQ(mine[i].wSize, 0);
        else if (mine[i].wFunction == 0x0538) EXPECT_EQ(mine[i].wSize, 4);
        else EXPECT_EQ(mine[i].wSize, WMFRECORDINFO[i].wSize);
    }
}

// A dpi of 0 makes the placeable header use 1440 units per inch. Record stores the address of the
// option it is given, so the returned value has to be kept in a variable that lives through the
// conversion.
FILTEROPTION Option(uint32_t dwOption, uint16_t dpi = 0)
{
    FILTEROPTION opt = qvxtest::MakeOption();
    opt.dwOption = dwOption;
    opt.dpi = dpi;
    return opt;
}

TEST_F(RecorderTest, EmptyPictureFrame)
{
    FILTEROPTION opt = Option(1);
    Recording r = Record([](STREAM) { return static_cast<short>(MFBeginMetafile(1) | MFEndMetafile(1)); }, &opt);
    EXPECT_EQ(r.rc, 0);
    // 22 bytes of placeable header, 18 of METAHEADER and 324 of records. The size in the
    // METAHEADER leaves out the placeable part: (364 - 22) / 2 = 171 words. The largest record is
    // the font with 28.
    ASSERT_EQ(r.bytes.size(), 364u);
    qvxtest::WmfCheck c = qvxtest::CheckWmf(r.bytes);
    EXPECT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.fileSize, 171u);
    EXPECT_EQ(c.largestRecord, 28u);
    EXPECT_EQ(c.objects, 6);
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.top, 0);
    EXPECT_EQ(c.right, 32767);
    EXPECT_EQ(c.bottom, 32767);
    EXPECT_EQ(c.inch, 1440);
    EXPECT_EQ(c.checksum, c.checksumComputed);
    // With no drawing the window starts at 32767 and its extent is -32767, so it ends at 0. The
    // window records keep that negative extent, while the placeable box above is put in order as 0
    // to 32767. They begin at byte 40, right after both headers.
    Bytes head = Cat({Rec(5, 0x020B, W({32767, 32767})), Rec(5, 0x020C, W({-32767, -32767}))});
    EXPECT_EQ(Bytes(r.bytes.begin() + 40, r.bytes.begin() + 60), head);
    // RestoreDC comes before the deletes so that the created objects are no longer selected. The
    // spare set 3 to 5 goes before 0 to 2, and a three-word record of function 0 ends the file.
    Bytes tail = Cat({Rec(4, 0x0127, W({-1})), Rec(4, 0x01F0, W({3})), Rec(4, 0x01F0, W({4})),
                      Rec(4, 0x01F0, W({5})), Rec(4, 0x01F0, W({0})), Rec(4, 0x01F0, W({1})),
                      Rec(4, 0x01F0, W({2})), Rec(3, 0)});
    EXPECT_EQ(Bytes(r.bytes.end() - static_cast<long>(tail.size()), r.bytes.end()), tail);
    // The begin frame of the CGM form.
    Bytes frame = BeginRecords(Cat({W({0, 0, 0}), D(0)}), Cat({W({0}), D(0), W({0})}), FontBody(8, 8, 400));
    // The end call rewrites just the two window records, 20 bytes; what begin wrote after them
    // must be unchanged, so the expected frame is joined from its 21st byte on.
    EXPECT_EQ(Bytes(r.bytes.begin() + 40, r.bytes.begin() + 40 + static_cast<long>(frame.size())),
              Cat({head, Bytes(frame.begin() + 20, frame.end())}));
}

TEST_F(RecorderTest, PlaceableHeaderOnlyForOptionOne)
{
    // The METAHEADER sits at 22 behind a placeable header and at 0 without one. Values 3 and 9
    // show that dwOption is compared as a whole and not tested for its low bit; no option at all
    // behaves like 0.
    struct {
        bool withOption;
        uint32_t dwOption;
        size_t metaHeaderAt;
    } cases[] = {{true, 1, 22}, {true, 0, 0}, {true, 3, 0}, {true, 9, 0}, {false, 0, 0}};
    for (const auto &c : cases) {
        FILTEROPTION opt = Option(c.dwOption);
        Recording r = Record([](STREAM) { return static_cast<short>(MFBeginMetafile(0) | MFEndMetafile(0)); },
                             c.withOption ? &opt : nullptr);
        SCOPED_TRACE(c.dwOption);
        EXPECT_EQ(r.rc, 0);
        // The position can still be read here because ending the metafile leaves it in mfState.
        EXPECT_EQ(mfState.dwMetaHeaderPos, c.metaHeaderAt);
        qvxtest::WmfCheckOptions o;
        o.requirePlaceable = c.metaHeaderAt != 0;
        qvxtest::WmfCheck chk = qvxtest::CheckWmf(r.bytes, o);
        EXPECT_TRUE(chk.ok) << chk.error;
        EXPECT_EQ(chk.placeable, c.metaHeaderAt != 0);
    }

    // The placeholder written at begin: 0, 0, 200, 200 at 72 per inch.
    FILTEROPTION opt = Option(1);
    // No end call follows, so the placeholder is still in the file as begin wrote it.
    Recording r = Record([](STREAM) { return MFBeginMetafile(0); }, &opt);
    Bytes ph = Cat({D(0x9AC6CDD7), W({0, 0, 0, 200, 200, 72}), D(0)});
    uint16_t sum = 0;
    // The checksum is the XOR of the ten words before it. The two 200s cancel, leaving 0xCDD7 ^
    // 0x9AC6 ^ 72 = 0x5759.
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(ph[i] | ph[i + 1] << 8);
    EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 22), Cat({ph, W({sum})}));
}

TEST_F(RecorderTest, EndPatchesBoxUnitsAndLargestRecord)
{
    struct {
        uint16_t dpi;
        SHORT xMin, yMin, xMax, yMax;
        int left, top, right, bottom, inch;
    } cases[] = {
        {0, 10, 20, 300, 400, 10, 20, 300, 400, 1440},
        {600, 300, 20, 10, 400, 10, 20, 300, 400, 600},  // xMin above xMax: still ordered
    };
    for (const auto &c : cases) {
        FILTEROPTION opt = Option(1, c.dpi);
        Recording r = Record(
            [&](STREAM fp) {
                MFBeginMetafile(1);
                MFPolyline(fp, 3, kThree);
                // The bounds are set last, right before the end call reads them, so that nothing
                // done by begin or the polyline can alter the values under test.
                mfState.xMin = c.xMin, mfState.yMin = c.yMin, mfState.xMax = c.xMax, mfState.yMax = c.yMax;
                return MFEndMetafile(1);
            },
            &opt);
        qvxtest::WmfCheck chk = qvxtest::CheckWmf(r.bytes);
        EXPECT_TRUE(chk.ok) << chk.error;
        EXPECT_EQ(chk.left, c.left);
        EXPECT_EQ(chk.top, c.top);
        EXPECT_EQ(chk.right, c.right);
        EXPECT_EQ(chk.bottom, c.bottom);
        EXPECT_EQ(chk.inch, c.inch);
        // Three points make a record of 10 words, so the default font remains the largest.
        EXPECT_EQ(chk.largestRecord, 28u);
    }
    // A second conversion reports only its own largest record.
    FILTEROPTION opt = Option(0);
    // Forty points make a polyline of 3 + 1 + 80 = 84 words. The next conversion has to report 28
    // again, which fails if the maximum of the first one is carried over.
    MFPOINT many[40] = {};
    Record([&](STREAM fp) { MFBeginMetafile(0); MFPolyline(fp, 40, many); return MFEndMetafile(0); }, &opt);
    Recording r = Record([](STREAM) { return static_cast<short>(MFBeginMetafile(0) | MFEndMetafile(0)); }, &opt);
    qvxtest::WmfCheckOptions o;
    o.requirePlaceable = false;
    EXPECT_EQ(qvxtest::CheckWmf(r.bytes, o).largestRecord, 28u);
}

TEST_F(RecorderTest, LongPolylinesAreSplitPolygonsRefused)
{
    std::vector<MFPOINT> pts(70000);
    // Coordinates vary with the index, so a piece that starts at the wrong point shows: point
    // 32766 has x 766 and point 65532 has x 532.
    for (size_t i = 0; i < pts.size(); i++) pts[i] = MFPOINT{static_cast<SHORT>(i % 1000), static_cast<SHORT>(i / 1000)};
    Recording r = Record([&](STREAM fp) { return MFPolyline(fp, static_cast<LONG>(pts.size()), pts.data()); });
    EXPECT_EQ(r.rc, 0);
    // Pieces of 32767, 32767 and the rest, each starting at the last point
    // of the one before.
    size_t at = 0;
    size_t starts[] = {0, 32766, 65532};
    // 32767 is the largest count that a signed word holds. Neighbouring pieces share a point, so
    // the third has 4468 points and the three counts add up to 70002.
    size_t counts[] = {32767, 32767, 70000 - 65532};
    for (int k = 0; k < 3; k++) {
        // Stops the test before the reads below run past the end when a piece is missing.
        ASSERT_LT(at + 8, r.bytes.size());
        uint32_t size = r.bytes[at] | r.bytes[at + 1] << 8 | r.bytes[at + 2] << 16;
        uint16_t n = static_cast<uint16_t>(r.bytes[at + 6] | r.bytes[at + 7] << 8);
        EXPECT_EQ(n, counts[k]);
        // Three head words, the count, and two words per point: a full piece has 65538 words, so
        // its size needs more than 16 bits and three bytes of it are read above.
        EXPECT_EQ(size, 4 + 2 * counts[k]);
        SHORT x0 = static_cast<SHORT>(r.bytes[at + 8] | r.bytes[at + 9] << 8);
        EXPECT_EQ(x0, pts[starts[k]].x);
        // The walk follows the size stored in the file, so ending exactly at the file's length
        // also shows that nothing stands between or after the pieces.
        at += 2 * size;
    }
    EXPECT_EQ(at, r.bytes.size());
    // A polygon is closed from its last point to its first, so pieces of it would be different
    // figures. Above the limit the call gives 350 before it writes a byte.
    r = Record([&](STREAM fp) { return MFPolygon(fp, 40000, pts.data()); });
    EXPECT_EQ(r.rc, 350);
    EXPECT_TRUE(r.bytes.empty());
}

TEST_F(RecorderTest, StretchDIBitsFromMemory)
{
    struct {
        int bits, colours;
        bool palette;
        int mode, usage;
    } cases[] = {{24, 0, false, 3, 1}, {1, 2, true, 1, 0}, {8, 256, true, 3, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        HGLOBAL dib = PackedDib(5, 3, c.bits, c.colours);
        uint32_t stride = ((5u * c.bits + 31) / 32) * 4;
        // The leading 0 means that the handle holds the bitmap itself. The corners are inclusive:
        // 10 to 14 is 5 wide and 20 to 22 is 3 high, which gives the unscaled destination checked
        // below. The source height comes before the width.
        MFBITMAPDESC d{0, 10, 20, 14, 22, 0x00CC0020, dib, static_cast<WORD>(c.bits), static_cast<WORD>(stride), 3, 5,
                       static_cast<DWORD>(c.colours)};
        // A case with a palette leaves the count at 7, so it is set back for the next one.
        wmfState.nObjects = 6;
        Recording r = Record([&](STREAM) { return MFStretchDIBits(&d); });
        EXPECT_EQ(r.rc, 0);
        FILTEROPTION none = Option(0);
        (void)none;
        qvxtest::WmfCheckOptions o;
        o.requirePlaceable = false;
        // The checker reads whole files, so the records get a METAHEADER in front and an end
        // record behind. Seven objects leave room for palette slot 6. The size in words is filled
        // in at bytes 6 to 8 once the total is known.
        Bytes file = Cat({W({1, 9, 0x0300}), D(0), W({7}), D(0), W({0}), r.bytes, Rec(3, 0)});
        uint32_t words = static_cast<uint32_t>(file.size() / 2);
        file[6] = uint8_t(words), file[7] = uint8_t(words >> 8), file[8] = uint8_t(words >> 16);
        qvxtest::WmfCheck chk = qvxtest::CheckWmf(file, o);
        std::vector<uint16_t> fns;
        for (const auto &rec : chk.records) fns.push_back(rec.function);
        // The palette is deleted after RestoreDC, when it is no longer selected.
        std::vector<uint16_t> want = c.palette ? std::vector<uint16_t>{0x001E, 0x00F7, 0x0234, 0x0035, 0x0107,
                                                                       0x0F43, 0x0127, 0x01F0, 0}
                                               : std::vector<uint16_t>{0x001E, 0x0107, 0x0F43, 0x0127, 0};
        EXPECT_EQ(fns, want);
        auto blt = chk.Find(0x0F43);
        ASSERT_EQ(blt.size(), 1u);
        // 3 head words, 11 parameters and the 20 words of the bitmap header make 34; each colour
        // adds two words. The cases come to 34 + 24 = 58, 34 + 4 + 6 = 44 and 34 + 512 + 12 = 558
        // words.
        EXPECT_EQ(blt[0]->size, 34 + 2 * c.colours + stride * 3 / 2);
        EXPECT_EQ(blt[0]->Word(2), c.usage);
        EXPECT_EQ(blt[0]->Word(3), 3);   // source height
        EXPECT_EQ(blt[0]->Word(4), 5);   // source width
        EXPECT_EQ(blt[0]->Word(7), 3);   // destination height
        EXPECT_EQ(blt[0]->Word(8), 5);   // destination width
        EXPECT_EQ(blt[0]->Word(9), 20);
        EXPECT_EQ(blt[0]->Word(10), 10);
        EXPECT_EQ(chk.Find(0x0107)[0]->Word(0), c.mode);
        // The slot taken by the palette stays counted even though its object was deleted.
        EXPECT_EQ(wmfState.nObjects, c.palette ? 7 : 6);
        GlobalFree(dib);
    }
    // An odd stride: the record gets a pad byte and stays whole words.
    {
        HGLOBAL odd = PackedDib(1, 1, 24, 0);
        // The descriptor gives a stride of 3 although the block holds a padded row of 4, so three
        // bytes of bits are written and one pad byte follows.
        MFBITMAPDESC d{0, 0, 0, 0, 0, 0x00CC0020, odd, 24, 3, 1, 1, 0};
        Recording r = Record([&](STREAM) { return MFStretchDIBits(&d); });
        EXPECT_EQ(r.rc, 0);
        // SaveDC, SetStretchBltMode, the record of 34 + 2 words, RestoreDC.
        ASSERT_EQ(r.bytes.size(), 6u + 8u + 72u + 8u);
        // Byte 14 is the low byte of the size, behind the 6 bytes of SaveDC and the 8 of the
        // stretch mode.
        EXPECT_EQ(r.bytes[14], 36);
        GlobalFree(odd);
    }
    // A block shorter than its bits, or more than 256 colours: 300, the
    // saved state ended.
    HGLOBAL dib = PackedDib(5, 3, 8, 2);
    // 300 rows of 8 bytes need 2400 bytes, far more than the 72 in the block. Height 3 is put back
    // before the colour count is raised, so that the second failure can come only from the 257
    // colours.
    MFBITMAPDESC d{0, 0, 0, 4, 2, 0x00CC0020, dib, 8, 8, 300, 5, 2};
    Recording r = Record([&](STREAM) { return MFStretchDIBits(&d); });
    EXPECT_EQ(r.rc, 300);
    EXPECT_EQ(r.bytes, Cat({Rec(3, 0x001E), Rec(4, 0x0127, W({-1}))}));
    d.wHeight = 3;
    d.dwColors = 257;
    EXPECT_EQ(Record([&](STREAM) { return MFStretchDIBits(&d); }).rc, 300);
    GlobalFree(dib);
}

TEST_F(RecorderTest, StretchDIBitsFromAFile)
{
    qvxtest::TempDir dir;
    std::string bmp = dir.Path("pic.bmp");
    // The test needs the convert program at this path and stops here without it.
    ASSERT_EQ(std::system(("/usr/bin/convert -size 7x3 xc:red -type TrueColor BMP3:" + bmp).c_str()), 0);
    qvxtest::Bytes whole = qvxtest::ReadFile(bmp);
    struct {
        // Losing the last five bytes leaves the headers whole but the rows short, which gives 8.
        size_t keep;
        short rc;
    } cases[] = {{whole.size(), 0}, {whole.size() - 5, 8}};
    for (const auto &c : cases) {
        // Written anew in each round from the copy in memory, because the call removes the file.
        qvxtest::WriteFile(bmp, qvxtest::Bytes(whole.begin(), whole.begin() + static_cast<long>(c.keep)));
        // The extra zeroed byte ends the string, as the copy below brings no NUL.
        HGLOBAL name = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bmp.size() + 1);
        std::memcpy(GlobalLock(name), bmp.c_str(), bmp.size());
        GlobalUnlock(name);
        // A leading 1 means that the handle holds a path. Bit count, stride, height, width and
        // colours are left 0 because they come from the file.
        MFBITMAPDESC d{1, 0, 0, 6, 2, 0x00CC0020, name, 0, 0, 0, 0, 0};
        Recording r = Record([&](STREAM) { return MFStretchDIBits(&d); });
        EXPECT_EQ(r.rc, c.rc);
        // The BMP is consumed either way.
        EXPECT_FALSE(qvxtest::FileExists(bmp));
        if (c.rc == 0) {
            // SaveDC, SetStretchBltMode(3), the record with 24 bytes of
            // bits (stride 24 x 3 rows / 2), RestoreDC.
            EXPECT_EQ(r.bytes.size(), 6u + 8u + 2u * (34 + 36) + 8u);
        }
        // The file is consumed but the handle with its name is not; it remains the test's to free.
        GlobalFree(name);
    }
    MFBITMAPDESC none{1, 0, 0, 6, 2, 0, nullptr, 0, 0, 0, 0, 0};
    HGLOBAL name = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    std::strcpy(static_cast<char *>(GlobalLock(name)), "/nonexistent/x.bmp");
    GlobalUnlock(name);
    none.hBitmap = name;
    // A file that cannot be opened gives 18, unlike the 8 of a truncated one.
    EXPECT_EQ(Record([&](STREAM) { return MFStretchDIBits(&none); }).rc, 18);
    GlobalFree(name);
}

}  // namespace
