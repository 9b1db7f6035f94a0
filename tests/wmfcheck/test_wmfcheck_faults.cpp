// The checker on hand-built metafiles: the writers' layout passes with the
// header fields it should read back, and each single fault is found and
// named.
#include <gtest/gtest.h>

#include <functional>

#include "wmfbuild.h"

using namespace qvxtest;
using namespace wmfbuild;

namespace {

// Replaces brush slot 1 the way the writers do (select the spare, delete,
// create into the freed index, select it), then draws.
std::vector<Rec> RedRectangle()
{
    // Slot 4 is selected first because deleting brush 1 while it is selected would itself be a
    // problem. The new brush takes slot 1 again, and its colour keeps red in the low byte. The
    // five records add 4 + 4 + 7 + 4 + 7 = 26 words, so the empty picture's 171 words become the
    // 197 that the file-size faults quote; changing this picture changes those numbers.
    return {Select(4), Delete(1), Brush(0, 0x0000FF), Select(1), Rectangle(500, 750, 1500, 250)};
}

TEST(WmfCheckLayout, EmptyPictureReadsBack)
{
    Bytes b = Build(WriterLayout({}));
    WmfCheck c = CheckWmf(b);
    ASSERT_TRUE(c.ok) << c.error;
    // 22 bytes of placeable header and 171 words of metafile: 22 + 2 * 171 = 364.
    EXPECT_EQ(b.size(), 364u);
    EXPECT_TRUE(c.placeable);
    EXPECT_EQ(c.key, 0x9AC6CDD7u);
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.top, 0);
    EXPECT_EQ(c.right, 2000);
    EXPECT_EQ(c.bottom, 1000);
    EXPECT_EQ(c.inch, 1440);
    EXPECT_EQ(c.checksum, c.checksumComputed);
    EXPECT_EQ(c.headerOffset, 22u);
    EXPECT_EQ(c.type, 1);
    EXPECT_EQ(c.headerSize, 9);
    EXPECT_EQ(c.version, 0x0300);
    // Counted in words from the metafile header on, so the 11 words of the placeable header are
    // left out.
    EXPECT_EQ(c.fileSize, 171u);
    EXPECT_EQ(c.objects, 6);
    // The font record is the largest: 3 words of size and function, then 25 words of font
    // description. The header's claim and the checker's own measurement have to agree on it.
    EXPECT_EQ(c.largestRecord, 28u);
    EXPECT_EQ(c.largestActual, 28u);
    EXPECT_EQ(c.objectsUsedMax, 6u);
    EXPECT_TRUE(c.objectsLiveAtEnd.empty());
    ASSERT_EQ(c.records.size(), 25u);
    EXPECT_EQ(c.records.front().function, kWmfSetWindowOrg);
    // The records start behind both headers: 22 bytes, then 9 words, gives 22 + 18 = 40.
    EXPECT_EQ(c.records.front().offset, 40u);
    EXPECT_EQ(c.records.back().function, kWmfEof);
    EXPECT_EQ(c.records.back().size, 3u);
    // The last record's 3 words end exactly at the end of the file: 358 + 6 = 364.
    EXPECT_EQ(c.records.back().offset, 358u);
    // Window records: origin (0, 1000), extent (2000, -1000), y first.
    EXPECT_EQ(c.records[0].Short(0), 1000);
    EXPECT_EQ(c.records[0].Short(1), 0);
    EXPECT_EQ(c.records[1].Short(0), -1000);
    EXPECT_EQ(c.records[1].Short(1), 2000);
    EXPECT_EQ(c.Count(kWmfDeleteObject), 6u);
    // Parameter word 4 of a font record is the weight, here that of the second font created.
    EXPECT_EQ(c.Find(kWmfCreateFontIndirect).at(1)->Word(4), 350);
}

TEST(WmfCheckLayout, CreatesLandInTheLowestFreeIndex)
{
    // Create records carry no index of their own, so the indexes compared here are the ones the
    // checker worked out by following creates and deletes.
    WmfCheck c = CheckWmf(Build(WriterLayout(RedRectangle())));
    ASSERT_TRUE(c.ok) << c.error;
    std::vector<int> created, selected, deleted;
    for (const auto &r : c.records) {
        if (r.function == kWmfCreatePenIndirect || r.function == kWmfCreateBrushIndirect ||
            r.function == kWmfCreateFontIndirect)
            created.push_back(r.objectIndex);
        if (r.function == kWmfSelectObject) selected.push_back(r.objectIndex);
        if (r.function == kWmfDeleteObject) deleted.push_back(r.objectIndex);
        if (r.function == kWmfRectangle) {
            // -1 marks a record that names no object.
            EXPECT_EQ(r.objectIndex, -1);
        }
    }
    // The seventh create is the picture's red brush. Delete(1) has just freed slot 1, so it lands
    // there and not in a new slot 6.
    EXPECT_EQ(created, (std::vector<int>{0, 1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 3, 4, 5, 4, 1}));
    // The leading 1 is the picture's own delete; the other six are the layout's clean-up, which
    // finds the new brush in slot 1.
    EXPECT_EQ(deleted, (std::vector<int>{1, 3, 4, 5, 0, 1, 2}));
}

// Variable records sized from their parameters, each in a file that passes.
TEST(WmfCheckLayout, VariableRecordsOfTheRightSizePass)
{
    // Two polygons of 3 and 4 points: the count of polygons, one count for each, then 7 points of
    // two words. That makes 3 + 1 + 2 + 14 = 20 words with the record header.
    Rec polyPolygon{kWmfPolyPolygon, {2, 3, 4, 0, 0, 10, 0, 10, 10, 0, 0, 5, 0, 5, 5, 0, 5}, {}};
    // A version word, a count of 2, then two words for each entry: 3 + 2 + 4 = 9 words.
    Rec palette{kWmfCreatePalette, {0x0300, 2, 0x00FF, 0x0000, 0xFF00, 0x0000}, {}};
    std::vector<Rec> pic = {
        Poly(kWmfPolyline, {{0, 0}, {100, 100}, {200, 0}}),
        Poly(kWmfPolygon, {{0, 0}, {100, 100}, {200, 0}, {0, 0}}),
        polyPolygon,
        TextOut("odd", 10, 20),
        TextOut("even", 10, 20),
        Escape(15, Bytes{'a', 'b', 'c'}),
        Escape(15, Bytes{}),
        {kWmfSetViewportExt, {100, 200}, {}},
        {kWmfSetTextAlign, {14}, {}},
        StretchDib(3, 2, 8, 0, 0, 0, 300, 200, 8),        // 4-byte rows, biSizeImage 0
        StretchDib(3, -2, 24, 24, 0, 0, 300, 200, 24),    // top-down, biSizeImage given
        StretchDib(9, 1, 1, 0, 0, 0, 300, 200, 4),
        palette,
        {kWmfSelectPalette, {6}, {}},
        {kWmfRealizePalette, {}, {}},
        ExtTextOut("abc", 10, 20, 0, false),
        ExtTextOut("abc", 10, 20, 0, true),
        ExtTextOut("abcd", 10, 20, 4, true),
        ExtTextOut("ab", 10, 20, 2, false),
        Select(4),
        Delete(1),
        DibPatternBrush(8, 8, 1, 32, 32),
        Select(1),
    };
    Layout l = WriterLayout(pic);
    // The layout already fills six slots, so the palette needs a seventh, index 6. With 6 left in
    // the header, its create would be reported as finding the table full.
    l.objects = 7;
    WmfCheck c = CheckWmf(Build(l));
    EXPECT_TRUE(c.ok) << c.error;
    EXPECT_EQ(c.Find(kWmfCreatePalette).at(0)->objectIndex, 6);
    // An 8 x 8 pattern at 1 bit with biSizeImage 32: (50 + 8 + 32 + 1) / 2
    // words.
    ASSERT_EQ(c.Count(kWmfDIBCreatePatternBrush), 1u);
    EXPECT_EQ(c.Find(kWmfDIBCreatePatternBrush)[0]->size, 45u);
    EXPECT_EQ(c.Find(kWmfDIBCreatePatternBrush)[0]->objectIndex, 1);
    EXPECT_EQ(c.objectsUsedMax, 7u);
    // The picture has no delete for the palette, so it is still live at the end, and the file
    // passes all the same.
    EXPECT_EQ(c.objectsLiveAtEnd, std::vector<unsigned>{6});
}

// One fault each. `edit` changes the layout before it is built, `patch`
// the bytes after; `expect` is a part of the first problem reported, and
// `only` says that no other problem follows from it.
struct Fault {
    // Also the suffix of the generated test's name, so it has to be unique and made of characters
    // gtest accepts there.
    const char *name;
    std::function<void(Layout &)> edit;
    std::function<void(Bytes &)> patch;
    const char *expect;
    // When false, the number of problems goes unchecked: a wrong record size, for example, can
    // upset the reading of what follows.
    bool only = true;
};

// Index of the first record with that function.
size_t IndexOf(const Layout &l, uint16_t fn)
{
    for (size_t i = 0; i < l.records.size(); i++)
        if (l.records[i].function == fn) return i;
    // No match gives the record count, which is a valid place to insert at but not an index to
    // read or write.
    return l.records.size();
}

void Insert(Layout &l, std::vector<Rec> recs)
{
    // The new records go in ahead of the first RestoreDC, so they run while the layout's objects
    // are selected and before they are cleaned up. The position is taken before inserting, so a
    // RestoreDC among the new records does not affect it.
    size_t at = IndexOf(l, kWmfRestoreDC);
    l.records.insert(l.records.begin() + static_cast<std::ptrdiff_t>(at), recs.begin(), recs.end());
}

// A wrong size in the header has to be a patch, since Build would recompute it after an edit. A
// patch inside the placeable header needs FixChecksum, or a checksum problem joins the intended
// one. An edit that deletes a layout object creates it again, so that the clean-up still finds the
// slot filled.
const Fault kFaults[] = {
    {"BadKey", nullptr, [](Bytes &b) { Set32(b, 0, 0x9AC6CDD6); FixChecksum(b); }, "placeable header key 0x9AC6CDD6"},
    {"BadChecksum", nullptr, [](Bytes &b) { b[kChecksumAt] ^= 1; }, "checksum"},
    {"ZeroInch", [](Layout &l) { l.inch = 0; }, nullptr, "0 units per inch"},
    {"InvertedBox", nullptr, [](Bytes &b) { Set16(b, 6, 3000); FixChecksum(b); }, "is inverted"},
    {"HeaderType", nullptr, [](Bytes &b) { Set16(b, 22, 2); }, "type 2, not 1"},
    {"HeaderSize", nullptr, [](Bytes &b) { Set16(b, 24, 8); }, "header size 8, not 9"},
    {"Version", nullptr, [](Bytes &b) { Set16(b, 26, 0x0100); }, "version 0x0100"},
    {"FileSizeCountsPlaceable", nullptr, [](Bytes &b) { Set32(b, kFileSizeAt, static_cast<uint32_t>(b.size() / 2)); },
     "gives 208 words, the file holds 197"},
    {"FileSizeShort", nullptr, [](Bytes &b) { Set32(b, kFileSizeAt, 196); }, "gives 196 words"},
    {"LargestRecordLow", nullptr, [](Bytes &b) { Set32(b, kLargestAt, 27); },
     "largest record of 27 words, the largest record is 28"},
    {"LargestRecordHigh", nullptr, [](Bytes &b) { Set32(b, kLargestAt, 0x10028); }, "largest record of 65576"},
    {"RecordOverrunsFile", [](Layout &l) { l.records[IndexOf(l, kWmfSaveDC)].size = 0x8000; }, nullptr,
     "runs past the end of the file", false},
    {"RecordSizeBelowHeader", [](Layout &l) { l.records[IndexOf(l, kWmfSaveDC)].size = 2; }, nullptr,
     "smaller than its header", false},
    // The first pen record (16 bytes) starts at offset 66.
    {"TruncatedInsideRecord", nullptr, [](Bytes &b) { b.resize(74); Set32(b, kFileSizeAt, (74 - 22) / 2); },
     "(CreatePenIndirect): size 8 words runs past the end of the file (8 bytes left)", false},
    {"TruncatedInsideRecordHeader", nullptr, [](Bytes &b) {
         // Cuts the 6-byte end-of-file record down to 4 bytes, too few for a size and a function.
         b.resize(b.size() - 2);
         // Makes the header agree with the shortened file, (414 - 22) / 2 = 196 words, so that the
         // file size is not reported as a second problem.
         Set32(b, kFileSizeAt, static_cast<uint32_t>((b.size() - 22) / 2));
     }, "only 4 bytes left for a 6-byte record header"},
    {"MissingEof", [](Layout &l) { l.records.pop_back(); }, nullptr, "no end-of-file record"},
    {"EofNotLast", [](Layout &l) { Insert(l, {Rec{kWmfEof, {}, {}}}); }, nullptr,
     "end-of-file record followed by"},
    {"OddByteAtEnd", nullptr, [](Bytes &b) { b.push_back(0); }, "not whole words", false},
    {"UnknownFunction", [](Layout &l) { Insert(l, {Rec{0x0999, {1, 2}, {}}}); }, nullptr,
     "(function 0x0999): unknown record function"},
    {"FixedSizeWrong", [](Layout &l) { Insert(l, {Rec{kWmfRectangle, {1, 2, 3}, {}}}); }, nullptr,
     "(Rectangle): size 6 words, its kind needs 7"},
    {"ViewportExtFromTheTableRow", [](Layout &l) { Insert(l, {Rec{kWmfSetViewportExt, {100, 200}, 2u}}); }, nullptr,
     "smaller than its header", false},
    {"ViewportExtTwoWordsMissing", [](Layout &l) { Insert(l, {Rec{kWmfSetViewportExt, {}, {}}}); }, nullptr,
     "(SetViewportExt): size 3 words, its kind needs 5"},
    {"PolylineCount", [](Layout &l) {
         Rec r = Poly(kWmfPolyline, {{0, 0}, {1, 1}, {2, 2}});
         // Three points are stored, 3 + 1 + 6 = 10 words, but four would need 3 + 1 + 8 = 12.
         r.words[0] = 4;
         Insert(l, {r});
     }, nullptr, "(Polyline): size 10 words, 4 points needs 12"},
    {"PolygonCountZeroWithPoints", [](Layout &l) {
         Rec r = Poly(kWmfPolygon, {{0, 0}, {1, 1}});
         // The two points stay in the record, so its 8 words are compared with the 4 that an empty
         // polygon takes.
         r.words[0] = 0;
         Insert(l, {r});
     }, nullptr, "0 points needs 4"},
    {"PolyPolygonCounts", [](Layout &l) { Insert(l, {Rec{kWmfPolyPolygon, {2, 3, 3, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1}, {}}}); },
     nullptr, "2 polygons of 6 points needs 18"},
    {"PolyPolygonCountsPastRecord", [](Layout &l) { Insert(l, {Rec{kWmfPolyPolygon, {500, 3}, {}}}); }, nullptr,
     "500 polygon counts needs 504"},
    {"TextOutLength", [](Layout &l) {
         Rec r = TextOut("abcd", 1, 2);
         // Five bytes round up to 3 words, giving 3 + 1 + 3 + 2 = 9 against the 8 present. A count
         // of 3 would not do here: it rounds up to the same 2 words as the real 4.
         r.words[0] = 5;
         Insert(l, {r});
     }, nullptr, "a string of 5 bytes needs 9"},
    {"EscapeCount", [](Layout &l) {
         Rec r = Escape(15, Bytes{'x', 'y'});
         // Word 1 is the byte count, after the escape's function. Three bytes take 2 words, so 3 +
         // 2 + 2 = 7 are needed and 6 are there.
         r.words[1] = 3;
         Insert(l, {r});
     }, nullptr, "3 bytes of escape data needs 7"},
    {"StretchDibBitsShort", [](Layout &l) { Insert(l, {StretchDib(3, 2, 8, 0, 0, 0, 10, 10, 4)}); }, nullptr,
     "3 x 2 at 8 bits, 256 colours, 8 bytes of bits needs"},
    {"StretchDibSizeImageDisagrees", [](Layout &l) { Insert(l, {StretchDib(3, 2, 8, 6, 0, 0, 10, 10, 8)}); }, nullptr,
     "biSizeImage 6 against 8 bytes of rows"},
    {"StretchDibZeroWidth", [](Layout &l) { Insert(l, {StretchDib(0, 2, 8, 0, 0, 0, 10, 10, 8)}); }, nullptr,
     "bitmap of 0 x 2 pixels"},
    {"ExtTextOutLength", [](Layout &l) {
         Rec r = ExtTextOut("abc", 1, 2, 0, false);
         // Word 2 is the string length. Seven bytes take 4 words: 3 + 4 + 4 = 11, against 9 with
         // the real "abc".
         r.words[2] = 7;
         Insert(l, {r});
     }, nullptr, "(ExtTextOut): size 9 words, a string of 7 bytes needs 11"},
    {"ExtTextOutRectangleMissing", [](Layout &l) {
         Rec r = ExtTextOut("abc", 1, 2, 0, false);
         // Word 3 holds the options. The value 4 announces a rectangle of four words before the
         // string, which this record lacks: 9 + 4 = 13.
         r.words[3] = 4;
         Insert(l, {r});
     }, nullptr, "(ExtTextOut): size 9 words, a string of 3 bytes needs 13"},
    {"DibPatternBrushBitsShort", [](Layout &l) {
         // Rows of 8 pixels at 1 bit are padded to 4 bytes, so 8 rows need 32 bytes and 16 are
         // given. The brush still fills slot 1, which keeps the records after it valid.
         Insert(l, {Select(4), Delete(1), DibPatternBrush(8, 8, 1, 0, 16), Select(1)});
     }, nullptr, "8 x 8 at 1 bits, 2 colours, 32 bytes of bits needs 45"},
    {"CreatePaletteCount", [](Layout &l) {
         // Makes room for the palette in slot 6, so that a full table is not reported as well.
         l.objects = 7;
         Insert(l, {Rec{kWmfCreatePalette, {0x0300, 3, 0, 0, 0, 0}, {}}});
     }, nullptr, "3 palette entries needs 11"},
    {"SelectDeletedObject", [](Layout &l) { Insert(l, {Select(3), Delete(0), Select(0), Pen(0, 1, 0)}); }, nullptr,
     "(SelectObject): object index 0 holds no object"},
    {"DeleteDeletedObject", [](Layout &l) { Insert(l, {Select(3), Delete(0), Delete(0), Pen(0, 1, 0)}); }, nullptr,
     "(DeleteObject): object index 0 holds no object"},
    {"DeleteSelectedObject", [](Layout &l) { Insert(l, {Delete(1)}); }, nullptr,
     "deletes brush 1 while it is selected", false},
    {"SelectOutsideTable", [](Layout &l) { Insert(l, {Select(6)}); }, nullptr,
     "object index 6 is outside the table of 6"},
    {"CreateWithTableFull", [](Layout &l) { Insert(l, {Pen(0, 1, 0)}); }, nullptr,
     "creates a pen with all 6 object slots of the header in use"},
    {"HeaderObjectsTooFew", [](Layout &l) { l.objects = 5; }, nullptr, "creates a font with all 5", false},
    {"DrawWithRestoredDeletedPen", [](Layout &l) {
         // SaveDC remembers pen 0 as selected, and Select(3) lets it be deleted without complaint.
         // RestoreDC with 0xFFFF, that is -1, goes back one state and brings the dead pen back for
         // LineTo. The last two records move off it and fill slot 0 again for the layout's
         // clean-up.
         Insert(l, {Select(0), Rec{kWmfSaveDC, {}, {}}, Select(3), Delete(0), Rec{kWmfRestoreDC, {0xFFFF}, {}},
                    Rec{kWmfLineTo, {5, 5}, {}}, Select(3), Pen(0, 1, 0)});
     }, nullptr, "(LineTo): draws with a deleted pen"},
    {"RestoreWithoutSave", [](Layout &l) { l.records.erase(l.records.begin() + static_cast<std::ptrdiff_t>(IndexOf(l, kWmfSaveDC))); },
     nullptr, "goes back 1 saved states with 0 saved", false},
    {"SelectPaletteAsObject", [](Layout &l) {
         // With seven slots the palette gets index 6, so Select(6) reaches a live object of the
         // wrong kind and not an index outside the table.
         l.objects = 7;
         Insert(l, {Rec{kWmfCreatePalette, {0x0300, 1, 0, 0}, {}}, Select(6)});
     }, nullptr, "selects palette 6 as a drawing object"},
    {"SelectPenAsPalette", [](Layout &l) { Insert(l, {Rec{kWmfSelectPalette, {0}, {}}}); }, nullptr,
     "selects pen 0 as a palette"},
};

// gtest finds this by argument-dependent lookup; without it, a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const Fault &f, std::ostream *os) { *os << f.name; }

class WmfCheckFault : public ::testing::TestWithParam<Fault> {};

TEST_P(WmfCheckFault, IsFoundAndNamed)
{
    const Fault &f = GetParam();
    Layout l = WriterLayout(RedRectangle());
    // Rows give nullptr for the step they do not use, which leaves an empty std::function that
    // tests false.
    if (f.edit) f.edit(l);
    // With the fault edited in, the base layout must otherwise stay valid:
    // the header values are recomputed by Build.
    Bytes b = Build(l);
    // Runs after Build, so nothing puts the patched bytes right again.
    if (f.patch) f.patch(b);
    WmfCheck c = CheckWmf(b);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.error.find(f.expect), std::string::npos) << c.error;
    if (f.only) {
        EXPECT_EQ(c.problems.size(), 1u) << ::testing::PrintToString(c.problems);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WmfCheckFault, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(WmfCheckFaultBase, TheFaultTableStartsFromAValidFile)
{
    // If this fails, look here first: a problem in the base file would show up in the fault cases
    // too and hide what they test.
    WmfCheck c = CheckWmf(Build(WriterLayout(RedRectangle())));
    EXPECT_TRUE(c.ok) << c.error;
}

TEST(WmfCheckFaultBase, ShortFilesAreProblemsNotCrashes)
{
    // Sizes on both sides of each boundary: the 4-byte key (3, 4), the 22-byte placeable header
    // (21, 22), and one byte short of the end of the metafile header at 40.
    for (size_t n : {0u, 3u, 4u, 21u, 22u, 39u}) {
        Bytes b = Build(WriterLayout({}));
        b.resize(n);
        WmfCheck c = CheckWmf(b);
        EXPECT_FALSE(c.ok) << n;
        EXPECT_FALSE(c.error.empty()) << n;
    }
}

TEST(WmfCheckFaultBase, MissingFileIsAProblem)
{
    WmfCheck c = CheckWmfFile("/nonexistent/picture.wmf");
    EXPECT_FALSE(c.ok);
    EXPECT_NE(c.error.find("cannot read"), std::string::npos) << c.error;
}

// Every byte of a small file changed, and every length cut: the checker
// reports or accepts, never reads outside the file (run under ASan too).
TEST(WmfCheckFaultBase, EveryByteFlippedAndEveryCutIsHandled)
{
    Layout l = WriterLayout(RedRectangle());
    // Adds kinds whose size depends on their own counts, so that the changes below also hit those
    // counts. Eight records stay behind the insertion point, the end-of-file record last among
    // them.
    l.records.insert(l.records.end() - 8, {Poly(kWmfPolyline, {{0, 0}, {5, 5}}), TextOut("abc", 1, 1),
                                           StretchDib(2, 2, 4, 0, 0, 0, 10, 10, 8),
                                           Rec{kWmfPolyPolygon, {1, 2, 0, 0, 1, 1}, {}}});
    const Bytes base = Build(l);
    // The changes must start from a file that passes, or the count of found ones would say
    // nothing.
    ASSERT_TRUE(CheckWmf(base).ok);
    size_t found = 0;
    for (size_t i = 0; i < base.size(); i++) {
        // The lowest bit, the highest bit and all eight: none of the masks is zero, so the byte
        // differs from the base each time.
        for (uint8_t x : {0x01, 0x80, 0xFF}) {
            Bytes b = base;
            b[i] ^= x;
            WmfCheck c = CheckWmf(b);
            if (!c.ok) found++;
            // The verdict and the message must agree: a failure has a text, and a pass has none.
            EXPECT_EQ(c.ok, c.error.empty());
        }
    }
    // Stops one short of the full length, since the whole file passes. Every shorter one must
    // fail, the empty one included.
    for (size_t n = 0; n < base.size(); n++) {
        Bytes b(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(CheckWmf(b).ok) << n;
    }
    // Most changes break something the checker sees; parameter values of
    // drawing records (coordinates, colours) are free.
    EXPECT_GT(found, base.size() * 3 / 2);
}

}  // namespace
