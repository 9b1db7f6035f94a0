// The in-memory drawing: placing objects, sharing attributes, groups, the
// two-call path and freeing.
#include <gtest/gtest.h>

#include "hookedtest.h"
#include "sdw_helpers.h"

using namespace sdwtest;

namespace {

// Holds one drawing in d_ for the whole test: Load fills it from a file, Save reads it, and
// TearDown frees it. Load passes the same pointer each time, so a test that loads repeatedly frees
// d_ and sets it to null before the next load.
class SdwModel : public qvxtest::HookedTest {
protected:
    // Loads the drawing through QVXLOADSDW; the drawing is freed at the end.
    short Load(const Bytes &drawing, FILTEROPTION *opt = nullptr)
    {
        qvxtest::WriteFile(dir_.Path("in.sdw"), drawing);
        std::string in = dir_.Path("in.sdw");
        return QVXLOADSDW(in.data(), &d_, opt);
    }
    // Saving leaves d_ in place, so a test can save the same drawing several times; the name
    // argument keeps those outputs apart for comparison through Saved.
    short Save(FILTEROPTION *opt = nullptr, const std::string &name = "out.wmf")
    {
        std::string out = dir_.Path(name);
        return QVXSAVEWMF(out.data(), d_, opt);
    }
    Bytes Saved(const std::string &name = "out.wmf") { return qvxtest::ReadFile(dir_.Path(name)); }
    void TearDown() override
    {
        // The drawing goes before the base fixture's own teardown runs. d_ is still null when
        // nothing was loaded, as in SaveWithoutADrawingGives64, so FreeSDWDrawing has to accept
        // null.
        FreeSDWDrawing(d_);
        d_ = nullptr;
        qvxtest::HookedTest::TearDown();
    }
    // Needs a successful Load first, since it goes through d_ without a check.
    const SDWPAGE &Page() const { return d_->lpPages[0]; }

    qvxtest::TempDir dir_;
    SDWDRAWING *d_ = nullptr;
};

const LineStyle kRed{0, {0xFF, 0, 0, 0}};
const LineStyle kBlue{0, {0, 0, 0xFF, 0}};
const Box kBounds{0, 0, 1000, 1000};

// Each line reserves two slots, style then line ends, so two lines make four. The second line's
// style equals slot 0 and is shared, which leaves its reserved slot 2 blank, while its ends still
// go into slot 3 although slot 1 holds an equal value.
TEST_F(SdwModel, TwoEqualLinesShareTheirStyleButNotTheFirstLineEnds)
{
    ASSERT_EQ(Load(Drawing(kBounds, {Line({0, 0, 1, 1}, kRed, 1, 0x12), Line({0, 0, 2, 2}, kRed, 1, 0x12)})), 0);
    const SDWPAGE &p = Page();
    EXPECT_EQ(p.nSlots, 4u);
    SDWNODE *second = p.lpRoot->lpNext;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->lpPrevious, p.lpRoot);
    EXPECT_EQ(second->lpAttributes[0], 0u);
    EXPECT_EQ(second->lpAttributes[1], 3u);
    EXPECT_EQ(p.lpAttributeTable[2].wType, 0);
    EXPECT_EQ(p.lpAttributeTable[2].lpData, nullptr);
    EXPECT_EQ(p.lpAttributeTable[2].lLink, 0);
    EXPECT_EQ(p.lpAttributeTable[3].wType, SDWA_LINEENDS);
    // The packed ends byte is split into one nibble per byte: 0x12 becomes 0x0102.
    EXPECT_EQ(static_cast<SDWWORDATTR *>(p.lpAttributeTable[3].lpData)->w[0], 0x0102);
}

// A lookup compares a new style with the first entry of its chain and nothing further down. With
// red at the head, the second blue line does not find the first blue one and gets an entry of its
// own, while the last red line matches the head and shares slot 0.
TEST_F(SdwModel, OnlyTheHeadOfAChainIsCompared)
{
    ASSERT_EQ(Load(Drawing(kBounds, {Line({0, 0, 1, 1}, kRed), Line({0, 0, 1, 1}, kBlue), Line({0, 0, 1, 1}, kBlue),
                                     Line({0, 0, 1, 1}, kRed)})),
              0);
    const SDWPAGE &p = Page();
    SDWNODE *n2 = p.lpRoot->lpNext, *n3 = n2->lpNext, *n4 = n3->lpNext;
    EXPECT_NE(n3->lpAttributes[0], n2->lpAttributes[0]);  // the blue style is not the head
    EXPECT_EQ(n4->lpAttributes[0], 0u);                   // the red one is
    // The chain of line styles: 0 -> blue -> blue.
    EXPECT_EQ(p.lpAttributeTable[0].lLink, static_cast<LONG>(n2->lpAttributes[0]));
    EXPECT_EQ(p.lpAttributeTable[n2->lpAttributes[0]].lLink, static_cast<LONG>(n3->lpAttributes[0]));
    // A link of -1 ends the chain; slot 0 is a valid index, so zero could not serve as the end
    // mark here.
    EXPECT_EQ(p.lpAttributeTable[n3->lpAttributes[0]].lLink, -1);
}

// Fill style 12 is the pattern. Three identical squares are used so that the second and third can
// be compared with each other, neither being the object that founded the chain. Their line style
// is still shared, which shows that the exception covers the fill alone.
TEST_F(SdwModel, PatternFillsAreNeverShared)
{
    Fill f;
    f.style = 12;
    const std::vector<Pt> sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    ASSERT_EQ(Load(Drawing(kBounds, {Shape(6, kBounds, sq, kRed, f), Shape(6, kBounds, sq, kRed, f),
                                     Shape(6, kBounds, sq, kRed, f)})),
              0);
    SDWNODE *n2 = Page().lpRoot->lpNext, *n3 = n2->lpNext;
    EXPECT_NE(n2->lpAttributes[1], n3->lpAttributes[1]);
    EXPECT_EQ(n3->lpAttributes[0], 0u);
}

// A first object without attributes leaves no table: the next object's
// lookups start new chains instead of reading an entry that is not there.
TEST_F(SdwModel, FirstObjectWithoutAttributes)
{
    ASSERT_EQ(Load(Drawing(kBounds, {MetafileImage({0, 0, 1, 1}, 12), Line({0, 0, 5, 5}, kBlue, 2),
                                     Line({0, 0, 6, 6}, kBlue, 2)})),
              0);
    const SDWPAGE &p = Page();
    // The image reserves no slot, so the four come from the two lines. The first line starts both
    // chains at slots 0 and 1, and the second finds equal heads there and shares both.
    EXPECT_EQ(p.nSlots, 4u);
    SDWNODE *l1 = p.lpRoot->lpNext, *l2 = l1->lpNext;
    EXPECT_EQ(l1->lpAttributes[0], 0u);
    EXPECT_EQ(l1->lpAttributes[1], 1u);
    EXPECT_EQ(l2->lpAttributes[0], 0u);
    EXPECT_EQ(l2->lpAttributes[1], 1u);
    ASSERT_EQ(Save(), 0);
    qvxtest::WmfCheck c = qvxtest::CheckWmf(Saved(), SdwCheckOptions());
    ASSERT_TRUE(c.ok) << c.error;
    auto pens = c.Find(qvxtest::kWmfCreatePenIndirect);
    // Two default pens come from the frame and one from the drawing, because both lines use the
    // same style and width.
    ASSERT_EQ(pens.size(), 3u);
    EXPECT_EQ(pens[2]->Dword(3), 0x00FF0000u);
}

TEST_F(SdwModel, GroupsHoldTheirChildrenInTheirOwnList)
{
    ASSERT_EQ(Load(Drawing(kBounds, {Group({0, 0, 9, 9}, {Line({0, 0, 1, 1}), Line({0, 0, 2, 2}), Unknown()}),
                                     Line({0, 0, 3, 3})})),
              0);
    const SDWPAGE &p = Page();
    ASSERT_EQ(p.lpRoot->wKind, SDW_GROUP);
    auto *g = static_cast<SDWGROUPDATA *>(p.lpRoot->lpData);
    // The child count is the one the record claims, unknown record included, while the list holds
    // only the two lines that became nodes. Code walking the children must therefore follow lpNext
    // and not count to nChildren.
    EXPECT_EQ(g->nChildren, 3u);
    ASSERT_NE(g->lpChild, nullptr);
    EXPECT_EQ(g->lpChild->wKind, SDW_LINE);
    ASSERT_NE(g->lpChild->lpNext, nullptr);
    EXPECT_EQ(g->lpChild->lpNext->lpNext, nullptr);
    ASSERT_NE(p.lpRoot->lpNext, nullptr);
    EXPECT_EQ(p.lpRoot->lpNext->wKind, SDW_LINE);
    // An x2 of 3 identifies the line that follows the group in the file, so no child has slipped
    // into the page's list.
    EXPECT_EQ(static_cast<SDWLINEDATA *>(p.lpRoot->lpNext->lpData)->x2, 3);
    // The count descends into groups: the group itself, its two lines and the line after it make
    // 4.
    EXPECT_EQ(CountSDWObjects(p.lpRoot), 4u);
}

// A group without readable children leaves its node to the next object,
// which replaces it; what the group held is released first. A group that
// ends the file stays, and its empty child writes nothing.
TEST_F(SdwModel, EmptyGroups)
{
    // The lines field is the number of LineTo records expected in the output. In the nested case
    // the inner empty group gives its node to the line beside it, so that line and the outer one
    // make 2.
    struct Case {
        std::string name;
        std::vector<Bytes> records;
        size_t lines;
    } cases[] = {
        {"empty group, then a line", {Group(kBounds, {}), Line({0, 0, 1, 1}, kRed)}, 1},
        {"group of unknown records, then a line", {Group(kBounds, {Unknown(), Unknown(50)}), Line({0, 0, 1, 1}, kRed)}, 1},
        {"line, empty group last", {Line({0, 0, 1, 1}, kRed), Group(kBounds, {})}, 1},
        {"empty group alone", {Group(kBounds, {})}, 0},
        {"nested empty groups", {Group(kBounds, {Group(kBounds, {}), Line({0, 0, 2, 2})}), Line({0, 0, 1, 1})}, 2},
        {"unknown record alone", {Unknown()}, 0},
    };
    for (const Case &c : cases) {
        FreeSDWDrawing(d_);
        d_ = nullptr;
        ASSERT_EQ(Load(Drawing(kBounds, c.records)), 0) << c.name;
        ASSERT_EQ(Save(), 0) << c.name;
        qvxtest::WmfCheck w = qvxtest::CheckWmf(Saved(), SdwCheckOptions());
        ASSERT_TRUE(w.ok) << c.name << ": " << w.error;
        EXPECT_EQ(w.Count(qvxtest::kWmfLineTo), c.lines) << c.name;
    }
}

// Saving must not alter the model. The oval and the arc have to be flattened and the text needs a
// font, so a save that left changed points or slot state behind would show up as different bytes
// in the second file.
TEST_F(SdwModel, SecondSaveGivesTheSameBytes)
{
    Font font;
    font.face = "Helvetica";
    ASSERT_EQ(Load(Drawing(kBounds, {Shape(10, {0, 0, 500, 300}, EllipsePoints({0, 0, 500, 300}), kRed),
                                     Arc({0, 0, 300, 60}, {{0, 0}, {100, 20}, {200, 40}, {300, 60}}),
                                     Text({10, 10, 200, 40}, "Twice", font)})),
              0);
    ASSERT_EQ(Save(nullptr, "a.wmf"), 0);
    ASSERT_EQ(Save(nullptr, "b.wmf"), 0);
    Bytes a = Saved("a.wmf"), b = Saved("b.wmf");
    EXPECT_EQ(a, b);
    qvxtest::WmfCheck c = qvxtest::CheckWmf(b, SdwCheckOptions());
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.Count(qvxtest::kWmfTextOut), 1u);
    EXPECT_EQ(c.Count(qvxtest::kWmfPolygon), 1u);
    EXPECT_EQ(c.Count(qvxtest::kWmfPolyline), 1u);
}

// Covers the two missing pointers: saving a null drawing gives 64, and loading with nowhere to put
// the drawing gives 4. The input file is not created in this test, so the 4 does not depend on a
// readable file.
TEST_F(SdwModel, SaveWithoutADrawingGives64)
{
    EXPECT_EQ(Save(), 64);
    std::string in = dir_.Path("in.sdw");
    EXPECT_EQ(QVXLOADSDW(in.data(), nullptr, nullptr), 4);
}

TEST_F(SdwModel, LoadFailures)
{
    Bytes good = Drawing(kBounds, {Line({0, 0, 1, 1}), Text({0, 0, 1, 1}, "abc")});
    // Builds a drawing with one record whose header claims len, low byte first, but which is
    // followed by 200 zero bytes whatever len says. The file thus has data to spare, and the
    // expected 350 comes from the claimed length and not from running out of bytes.
    auto withLength = [&](uint8_t type, int len) {
        Bytes r{type, 0, static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
        Bytes body(200, 0);
        r.insert(r.end(), body.begin(), body.end());
        return Drawing(kBounds, {r});
    };
    // Three codes are kept apart: 16 for an empty file, 8 when the data ends before what the
    // counts announce, and 350 for a header or record that cannot be valid.
    struct Case {
        std::string name;
        Bytes file;
        short rc;
    } cases[] = {
        {"empty", {}, 16},
        {"19 bytes", Bytes(good.begin(), good.begin() + 19), 350},
        {"not SM", Drawing(kBounds, {}), 350},
        {"record count 0 reads to the end", Drawing(kBounds, {Line({0, 0, 1, 1})}, 0), 8},
        {"cut in a record", Bytes(good.begin(), good.end() - 5), 8},
        {"more records than the file holds", Drawing(kBounds, {Line({0, 0, 1, 1})}, 2), 8},
        {"text shorter than its layout", withLength(13, 72), 350},
        {"text of length 0", withLength(13, 0), 350},
        {"bitmap shorter than its layout", withLength(18, 19), 350},
        {"metafile image too long", Drawing(kBounds, {MetafileImage(kBounds, 65532)}), 350},
        {"polygon of 65535 points in a short file", Drawing(kBounds, {Polygon(kBounds, {{0, 0}})}), 0},
    };
    // This patch and the one below address cases by position, so a row inserted above them means
    // changing the indexes 2 and 10 too.
    cases[2].file[0] = 'X';
    // The polygon claims 65535 points.
    Bytes &poly = cases[10].file;
    // The point count lies 36 bytes into the record body, after 22 bytes of file header and 4 of
    // record header, which puts its two bytes at offsets 62 and 63. One point is present, so
    // reading 65535 runs off the end and the expected code becomes 8.
    poly[22 + 4 + 36] = 0xFF;
    poly[22 + 4 + 37] = 0xFF;
    cases[10].rc = 8;
    for (const Case &c : cases) {
        // A load that fails can still leave a half-built drawing in d_, so it is freed before each
        // case and not only after successful ones.
        FreeSDWDrawing(d_);
        d_ = nullptr;
        EXPECT_EQ(Load(c.file), c.rc) << c.name;
    }
}

// Fixes the nesting limit from both sides: 256 groups around a line load and save, and one more
// group gives 350.
TEST_F(SdwModel, DeepGroupsAreRefused)
{
    Bytes inner = Line({0, 0, 1, 1});
    for (int i = 0; i < 256; i++) inner = Group(kBounds, {inner});
    EXPECT_EQ(Load(Drawing(kBounds, {inner})), 0);
    ASSERT_EQ(Save(), 0);
    FreeSDWDrawing(d_);
    d_ = nullptr;
    EXPECT_EQ(Load(Drawing(kBounds, {Group(kBounds, {inner})})), 350);
    // 100,000 groups deep: refused at the same depth, in bounded time.
    Bytes deep;
    // The groups are laid end to end instead of being nested by Group, which would copy the
    // growing buffer at each level. Setting the child count at byte 26 of each record, 4 of header
    // and 22 of body, makes the following group its child.
    for (int i = 0; i < 100000; i++) {
        Bytes g = Group(kBounds, {});
        g.at(4 + 22) = 1;  // each claims one child: the next group
        deep.insert(deep.end(), g.begin(), g.end());
    }
    FreeSDWDrawing(d_);
    d_ = nullptr;
    // The innermost group claims a child that does not exist, which would give 8 if it were
    // reached; 350 shows that the depth limit stops the load earlier.
    EXPECT_EQ(Load(Drawing(kBounds, {deep}, 1)), 350);
}

TEST_F(SdwModel, GroupClaimingMoreChildrenThanItHolds)
{
    // The claimed count is what the loader tries to read. After the single line the file is
    // exhausted, so the result is the code for missing data.
    Bytes g = Group(kBounds, {Line({0, 0, 1, 1})}, 65535);
    EXPECT_EQ(Load(Drawing(kBounds, {g})), 8);
}

// Under every memory cap a load gives a code from the table, and freeing the
// half-built drawing leaves no block.
TEST_F(SdwModel, LoadsUnderMemoryCaps)
{
    Fill f;
    f.style = 12;
    // The smallest 1-bit BMP: 54 bytes of headers, two colour entries of 4 bytes and one row
    // padded to 4 bytes, 66 in all. The bytes set below are the signature, the header size 40,
    // width, height, planes and bit count.
    Bytes bmp(54 + 8 + 4, 0);
    bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40, bmp[18] = 1, bmp[22] = 1, bmp[26] = 1, bmp[28] = 1;
    Bytes drawing = Drawing(kBounds, {Line({0, 0, 1, 1}, kRed), Group(kBounds, {Line({1, 1, 2, 2}, kBlue), Unknown()}),
                                      Shape(8, kBounds, std::vector<Pt>(16, Pt{5, 5}), kRed, f),
                                      Text({0, 0, 1, 1}, "abc"), MetafileImage(kBounds, 20), Bitmap(kBounds, bmp)});
    // An uncapped load proves the drawing valid, so a failure below can be put down to the cap.
    // The block count is taken after it is freed, and each round must return to that number.
    ASSERT_EQ(Load(drawing), 0);
    FreeSDWDrawing(d_);
    d_ = nullptr;
    size_t before = QvxHookBlocksInUse();
    for (size_t cap = 0; cap < 4000; cap += 37) {
        {
            // The cap counts from the memory in use now, so it limits what the load may add. The
            // inner scope lifts it again before the drawing is freed and the next round begins.
            qvxtest::MemoryLimit limit(QvxHookMemoryInUse() + cap);
            short rc = Load(drawing);
            EXPECT_TRUE(rc == 0 || rc == 64) << "cap " << cap << ": " << rc;
        }
        FreeSDWDrawing(d_);
        d_ = nullptr;
        EXPECT_EQ(QvxHookBlocksInUse(), before) << "cap " << cap;
    }
}

TEST_F(SdwModel, CutAtEveryByte)
{
    Bytes bmp(54 + 8 + 4, 0);
    bmp[0] = 'B', bmp[1] = 'M', bmp[14] = 40, bmp[18] = 1, bmp[22] = 1, bmp[26] = 1, bmp[28] = 1;
    Bytes drawing = Drawing(kBounds, {Group(kBounds, {Line({1, 1, 2, 2}, kBlue)}), Polyline(kBounds, {{0, 0}, {5, 5}}),
                                      Text({0, 0, 1, 1}, "abcd"), MetafileImage(kBounds, 20), Bitmap(kBounds, bmp)});
    size_t before = QvxHookBlocksInUse();
    // Stops one byte short of the whole file, so every round is a damaged one and 0 is not an
    // accepted load result.
    for (size_t n = 0; n < drawing.size(); n++) {
        short rc = Load(Bytes(drawing.begin(), drawing.begin() + static_cast<long>(n)));
        EXPECT_TRUE(rc == 8 || rc == 16 || rc == 350) << "cut at " << n << ": " << rc;
        // When a failed load leaves a partial drawing, saving it must still end with a known code
        // and must not leave blocks behind; the count after the free covers both calls.
        if (d_ != nullptr) {
            short s = Save();
            EXPECT_TRUE(s == 0 || s == 64 || s == 300 || s == 350 || s == 420) << "cut at " << n << ": " << s;
        }
        FreeSDWDrawing(d_);
        d_ = nullptr;
        EXPECT_EQ(QvxHookBlocksInUse(), before) << "cut at " << n;
    }
}

// A write that fails in a pen, brush or font selection ends the save with 13.
TEST_F(SdwModel, FailedWritesGive13)
{
    Fill f;
    f.style = 12;
    Font font;
    font.face = "Courier";
    ASSERT_EQ(Load(Drawing(kBounds, {Line({0, 0, 1, 1}, kRed), Shape(6, kBounds, std::vector<Pt>(4, Pt{1, 1}), kBlue, f),
                                     Text({0, 0, 9, 9}, "text", font)})),
              0);
    ASSERT_EQ(Save(), 0);
    size_t size = Saved().size();
    // The limit stays below the size of a complete save, so each round is bound to fail; steps of
    // 3 bytes move the failure through the records. The guard lives for one iteration, so the next
    // one starts with its own limit.
    for (size_t allowed = 0; allowed < size; allowed += 3) {
        qvxtest::FailWritesAfter fail(static_cast<long>(allowed));
        short rc = Save();
        EXPECT_TRUE(rc == 13 || rc == 11) << "after " << allowed << " bytes: " << rc;
    }
    for (long seeks = 0; seeks < 12; seeks++) {
        qvxtest::FailSeeksAfter fail(seeks);
        short rc = Save();
        // With enough seeks allowed the save gets through, hence 0 is accepted beside 11.
        EXPECT_TRUE(rc == 11 || rc == 0) << "after " << seeks << " seeks: " << rc;
    }
}

TEST_F(SdwModel, Progress)
{
    Bytes drawing = Drawing(kBounds, {Line({0, 0, 1, 1}), Line({0, 0, 2, 2}), Line({0, 0, 3, 3}), Line({0, 0, 4, 4})});
    qvxtest::TempDir dir;
    qvxtest::WriteFile(dir.Path("in.sdw"), drawing);
    FILTEROPTION opt = qvxtest::MakeOption(0, 100);
    qvxtest::ProgressRun run = qvxtest::ConvertWithProgress(QVXIMPORTFILTER, dir.Path("in.sdw"), opt);
    ASSERT_EQ(run.rc, 0);
    ASSERT_GE(run.values.size(), 4u);
    EXPECT_EQ(run.values.front(), 0);
    // Counts the leading values up to 50, which belong to the load; the save reports the upper
    // half. More than one is required so that the load reports something beyond its opening 0.
    size_t half = 0;
    while (half < run.values.size() && run.values[half] <= 50) half++;
    for (size_t i = 0; i < run.values.size(); i++) {
        EXPECT_GE(run.values[i], 0);
        EXPECT_LE(run.values[i], 100);
    }
    EXPECT_EQ(run.values[run.values.size() - 1], 100);
    EXPECT_EQ(run.values[run.values.size() - 2], 100);
    EXPECT_GT(half, 1u);
    // A stopping answer in either phase is returned.
    int inSave = 0;  // a call of the save's walk, 1-based
    for (size_t i = 0; i < run.values.size(); i++) {
        if (run.values[i] > 50 && run.values[i] < 100) inSave = static_cast<int>(i) + 1;
    }
    ASSERT_GT(inSave, 0);
    // Call 2 falls in the load, as the check on half requires, and inSave falls in the save. The
    // callback's answer 7 must come back unchanged as the result of either phase.
    for (int stopAt : {2, inSave}) {
        FILTEROPTION o = qvxtest::MakeOption(0, 100);
        qvxtest::ProgressRun stopped = qvxtest::ConvertWithProgress(QVXIMPORTFILTER, dir.Path("in.sdw"), o, stopAt, 7);
        EXPECT_EQ(stopped.rc, 7) << "stop at call " << stopAt;
    }
}

// Many objects in groups: over 65,535 nodes and 32,767 attribute slots.
TEST_F(SdwModel, LargeDrawing)
{
    std::vector<Bytes> groups;
    for (int g = 0; g < 1000; g++) {
        std::vector<Bytes> lines;
        for (int i = 0; i < 100; i++) {
            // Neighbouring lines differ in colour, so styles keep adding entries to the chain and
            // pens keep changing during the save. The group number is cut to a byte and repeats
            // after 256 groups.
            LineStyle s{0, {static_cast<uint8_t>(i), static_cast<uint8_t>(g), 0, 0}};
            lines.push_back(Line({i, g, i + 10, g + 10}, s));
        }
        groups.push_back(Group(kBounds, lines));
    }
    Bytes drawing = Drawing(kBounds, groups);
    FILTEROPTION opt = qvxtest::MakeOption(0, 100);
    qvxtest::TempDir dir;
    qvxtest::WriteFile(dir.Path("in.sdw"), drawing);
    qvxtest::ProgressRun run = qvxtest::ConvertWithProgress(QVXIMPORTFILTER, dir.Path("in.sdw"), opt);
    ASSERT_EQ(run.rc, 0);
    // Percentages worked out from more than 65,535 objects would leave the range 0 to 100 if an
    // intermediate value overflowed.
    for (short v : run.values) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 100);
    }
    qvxtest::WmfCheck c = qvxtest::CheckWmf(run.out, SdwCheckOptions());
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.Count(qvxtest::kWmfLineTo), 100000u);
}

}  // namespace

namespace {

// Drawings a host loaded and never handed back are released by WEP.
TEST_F(SdwModel, WepReleasesTheDrawingsHandedOut)
{
    size_t before = QvxHookBlocksInUse();
    Bytes drawing = Drawing(kBounds, {Line({0, 0, 1, 1}, kRed), Text({0, 0, 5, 5}, "kept")});
    // These pointers bypass d_, so TearDown has nothing to free and WEP alone must release them.
    // Three are loaded so that remembering only the latest drawing would not be enough.
    SDWDRAWING *kept[3] = {};
    for (SDWDRAWING *&k : kept) {
        qvxtest::WriteFile(dir_.Path("in.sdw"), drawing);
        std::string in = dir_.Path("in.sdw");
        ASSERT_EQ(QVXLOADSDW(in.data(), &k, nullptr), 0);
    }
    std::string out = dir_.Path("out.wmf");
    ASSERT_EQ(QVXSAVEWMF(out.data(), kept[1], nullptr), 0);
    // Guards against an empty proof: the drawings must still hold blocks after the save, or the
    // equality after WEP would say nothing. The kept pointers are dead once WEP returns.
    EXPECT_GT(QvxHookBlocksInUse(), before);
    WEP(0);
    EXPECT_EQ(QvxHookBlocksInUse(), before);
}

// The same through the shared library, as a host loads it: two calls, a
// second save, WEP; the sanitized build reports what leaks.
TEST(SdwLibrary, TwoCallsThroughTheLibrary)
{
    qvxtest::FilterLib lib("qvxisdw");
    ASSERT_TRUE(lib.Ok());
    auto load = reinterpret_cast<QVXLOADSDWPROC>(lib.Sym("QVXLOADSDW"));
    auto save = reinterpret_cast<QVXSAVEWMFPROC>(lib.Sym("QVXSAVEWMF"));
    auto wep = reinterpret_cast<QVXWEPPROC>(lib.Sym("WEP"));
    ASSERT_TRUE(load && save && wep);
    qvxtest::TempDir dir;
    qvxtest::WriteFile(dir.Path("in.sdw"), Drawing(kBounds, {Line({0, 0, 1, 1}, kRed), Text({0, 0, 5, 5}, "two")}));
    std::string in = dir.Path("in.sdw"), a = dir.Path("a.wmf"), b = dir.Path("b.wmf");
    ::SDWDRAWING *d = nullptr;
    ASSERT_EQ(load(in.data(), &d, nullptr), 0);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(save(a.data(), d, nullptr), 0);
    ASSERT_EQ(save(b.data(), d, nullptr), 0);
    EXPECT_EQ(qvxtest::ReadFile(a), qvxtest::ReadFile(b));
    // WEP takes the place of freeing d, which must not be used after this call.
    wep(0);
}

}  // namespace
