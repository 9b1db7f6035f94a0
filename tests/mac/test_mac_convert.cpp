// What the MacPaint filter makes of valid pictures: hand-built files for the
// layouts and items of the format (the Python check covers the files that
// pbmtomacp writes and the real files of the corpus).
#include <gtest/gtest.h>

#include "mac_helpers.h"

using namespace qvxtest;
using namespace mactest;

namespace {

// The header, palette and size every BMP of the filter has.
void ExpectMacBmp(const Result &r)
{
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.out.size(), kBmpSize);
    const Bytes head(r.out.begin(), r.out.begin() + 62);
    const Bytes want = {'B', 'M', 0xBE, 0xCA, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,   // bfSize 51902, bfOffBits 62
                        40, 0, 0, 0, 0x40, 2, 0, 0, 0xD0, 2, 0, 0,               // 576 x 720
                        1, 0, 1, 0, 0, 0, 0, 0, 0x80, 0xCA, 0, 0,                 // 1 plane, 1 bit, 51840 bytes
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};                         // black, white
    EXPECT_EQ(head, want);
    ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
}

void ExpectPatternLines(const Result &r, size_t lines)
{
    for (size_t y = 0; y < lines; y++) ASSERT_EQ(r.bmp.rows[y], InvertedLine(PatternLine(y))) << "line " << y;
}

}  // namespace

// Where the lines start: behind a bare 512-byte header of any version from
// 0 to 3 (pbmtomacp writes 0, MacPaint 2 and 3), behind a MacBinary header
// of a MacPaint document and the MacPaint header.
TEST(QvximacConvert, WhereTheLinesStart)
{
    struct Case {
        const char *what;
        Bytes file;
    } cases[] = {
        {"version 0", Cat({MacHeader(0), PatternItems()})},
        {"version 1", Cat({MacHeader(1), PatternItems()})},
        {"version 2", Cat({MacHeader(2), PatternItems()})},
        {"version 3", Cat({MacHeader(3), PatternItems()})},
        {"MacBinary, type PNTG", Cat({MacBinaryHeader("picture", "PNTG", "MPNT", 512 + 720 * 73), MacHeader(2),
                                      PatternItems()})},
        {"MacBinary, type PNTG, other creator",
         Cat({MacBinaryHeader("p", "PNTG", "????", 0), MacHeader(0), PatternItems()})},
        {"MacBinary, creator MPNT", Cat({MacBinaryHeader("a name of 31 characters, longer", "????", "MPNT", 0),
                                         MacHeader(0), PatternItems()})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Result r = ConvertBytes(c.file);
        ASSERT_NO_FATAL_FAILURE(ExpectMacBmp(r));
        ExpectPatternLines(r, kLines);
    }
}

// A bare header of zeros that looks like the start of a MacBinary header
// (byte 0 is 0, byte 1 below 15) is not one: no MacBinary name is empty and
// no type or creator names MacPaint. The first 128 picture bytes are kept.
TEST(QvximacConvert, ZeroHeaderIsNotMacBinary)
{
    Bytes file = Cat({MacHeader(0), PatternItems()});
    file[1] = 14;  // still no name: bytes 2.. are zeros, no "PNTG" at 65
    file[2] = 0;
    Result bare = ConvertBytes(Cat({MacHeader(0), PatternItems()}));
    ASSERT_NO_FATAL_FAILURE(ExpectMacBmp(bare));
    ExpectPatternLines(bare, kLines);
    Result other = ConvertBytes(file);
    ASSERT_NO_FATAL_FAILURE(ExpectMacBmp(other));
    ExpectPatternLines(other, kLines);
}

// Items as the format defines them: a signed count c; c >= 0: c + 1
// literal bytes; c < 0: one byte repeated 1 - c times (-128: 129 times).
// Every byte is inverted. Items run across line ends.
TEST(QvximacConvert, Items)
{
    struct Case {
        const char *what;
        Bytes items;
        Bytes firstBytes;  // the first BMP bytes of the top line
    } cases[] = {
        {"run FE 00: three bytes FF", {0xFE, 0x00}, {0xFF, 0xFF, 0xFF}},
        {"literal 00 FF: one byte 00", {0x00, 0xFF, 0xFE, 0x0F}, {0x00, 0xF0, 0xF0, 0xF0}},
        {"run FF 81: two bytes 7E", {0xFF, 0x81, 0x00, 0x3C}, {0x7E, 0x7E, 0xC3}},
        {"literal 02", {0x02, 0x01, 0x02, 0x03}, {0xFE, 0xFD, 0xFC}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fill the rest of the picture with black lines so that the file
        // passes the probe and every line is written.
        size_t used = 0;
        for (size_t i = 0; i < c.items.size();) {
            int8_t count = static_cast<int8_t>(c.items[i]);
            used += count < 0 ? 1 - count : count + 1;
            i += count < 0 ? 2 : count + 2;
        }
        Bytes items = c.items;
        Bytes rest = {static_cast<uint8_t>(kLineBytes - used - 1)};
        rest.insert(rest.end(), kLineBytes - used, 0x00);
        Result r = ConvertBytes(Cat({MacHeader(2), items, rest, Repeat(RunLine(0xFF), kLines - 1)}));
        ASSERT_NO_FATAL_FAILURE(ExpectMacBmp(r));
        Bytes top(r.bmp.rows[0].begin(), r.bmp.rows[0].begin() + static_cast<long>(c.firstBytes.size()));
        EXPECT_EQ(top, c.firstBytes);
        EXPECT_EQ(r.bmp.rows[1], Bytes(kLineBytes, 0x00));
    }
}

// A run of 129 (count 0x80) and runs that cross line ends: 720 x 72 bytes
// as runs of 129 (401 runs and one of 111 at the end). Lines that do not
// end with an item do not pass the probe: the file has a MacBinary header.
TEST(QvximacConvert, RunsAcrossLineEnds)
{
    Bytes items;
    size_t left = kLines * kLineBytes;
    uint8_t v = 0;
    while (left > 0) {
        size_t n = left < 129 ? left : 129;
        items.push_back(static_cast<uint8_t>(257 - n));  // the signed count 1 - n
        items.push_back(v++);
        left -= n;
    }
    Result r = ConvertBytes(Cat({MacBinaryHeader("runs", "PNTG", "MPNT", 0), MacHeader(3), items}));
    ASSERT_NO_FATAL_FAILURE(ExpectMacBmp(r));
    for (size_t i = 0; i < kLines * kLineBytes; i++) {
        uint8_t want = static_cast<uint8_t>(~(i / 129));
        ASSERT_EQ(r.bmp.rows[i / kLineBytes][i % kLineBytes], want) << i;
    }
}

// Only 720 lines make the picture: what follows (the padding and resource
// fork of a MacBinary file, a run that overshoots) adds nothing.
TEST(QvximacConvert, DataBehindTheLastLine)
{
    Bytes plain = ConvertBytes(Cat({MacHeader(2), PatternItems()})).out;
    Result padded = ConvertBytes(Cat({MacHeader(2), PatternItems(), Bytes(700, 0xAB)}));
    ASSERT_NO_FATAL_FAILURE(ExpectMacBmp(padded));
    EXPECT_EQ(padded.out, plain);
    // The last line as 71 literal bytes and a run of 129, 128 bytes of it
    // past the picture.
    Bytes items = PatternItems(kLines - 1);
    Bytes last = PatternLine(kLines - 1);
    items.push_back(70);
    items.insert(items.end(), last.begin(), last.begin() + 71);
    items.push_back(0x80);
    items.push_back(last[71]);
    Result overshoot = ConvertBytes(Cat({MacHeader(2), items}));
    ASSERT_NO_FATAL_FAILURE(ExpectMacBmp(overshoot));
    EXPECT_EQ(overshoot.out, plain);
}

// A picture whose data end after 100 lines converts: the BMP holds them at
// the top; the lines not reached are not written (they read as zeros, which
// is black). An end inside a line keeps the bytes of that line so far.
TEST(QvximacConvert, DataEndEarly)
{
    Result r = ConvertBytes(Cat({MacHeader(2), PatternItems(100)}));
    ASSERT_NO_FATAL_FAILURE(ExpectMacBmp(r));
    ExpectPatternLines(r, 100);
    for (size_t y = 100; y < kLines; y++) ASSERT_EQ(r.bmp.rows[y], Bytes(kLineBytes, 0)) << y;

    Bytes items = PatternItems(100);
    items.push_back(0xF7);  // a run of 10 bytes 0x0F
    items.push_back(0x0F);
    Result part = ConvertBytes(Cat({MacHeader(2), items}));
    ASSERT_NO_FATAL_FAILURE(ExpectMacBmp(part));
    Bytes want(kLineBytes, 0);
    std::fill(want.begin(), want.begin() + 10, 0xF0);
    EXPECT_EQ(part.bmp.rows[100], want);
}
