// The failure codes of the PCX filter, reached through the static form and
// the platform's test hooks. Every failure closes both files and leaves no
// block behind.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "pcx_helpers.h"
#include "qvxhooks.h"
#include "qvxsup.h"

using namespace qvxtest;
using namespace pcxtest;

namespace {

class QvxipcxFailure : public HookedTest {
protected:
    void SetUp() override
    {
        HookedTest::SetUp();
        // An 8-bit image with the 256 colours behind it, and a 24-bit image,
        // each of one block of rows.
        PcxHeader h8;
        h8.Size(30, 20).bytesPerLine = 30;
        WriteFile(dir_.Path("p8.pcx"),
                  Cat({PcxFile(h8, [](int x, int y) { return static_cast<uint32_t>(x * y); }),
                       Trailer([](int i) { return static_cast<uint32_t>(i * 0x010203); })}));
        // The same with bytes behind the palette: it is found behind the
        // image and written over the grey levels at the end.
        Bytes padded = ReadFile(dir_.Path("p8.pcx"));
        padded.resize(padded.size() + 100, 0x1A);
        WriteFile(dir_.Path("p8pad.pcx"), padded);
        PcxHeader h24;
        h24.Size(9, 7).bytesPerLine = 10;
        h24.planes = 3;
        WriteFile(dir_.Path("p24.pcx"), PcxFile(h24, [](int x, int y) { return static_cast<uint32_t>(x * 0x10203 + y); }));
        PcxHeader h1;
        h1.Size(64, 10).bytesPerLine = 8;
        h1.bits = 1;
        WriteFile(dir_.Path("p1.pcx"), PcxFile(h1, [](int x, int y) { return static_cast<uint32_t>((x ^ y) & 1); }));
    }

    short Load(const std::string &in) { return qvxtest::Load(QVXLOADPCX, dir_.Path(in), dir_.Path("out.bmp")); }
    Bytes Output() const { return ReadFile(dir_.Path("out.bmp")); }

    TempDir dir_;
};

}  // namespace

TEST_F(QvxipcxFailure, NamesAndFiles)
{
    ExpectNameCodes(QVXLOADPCX, dir_.Path("p8.pcx"));
}

// Seeks in order. 8 bits: the header, to the end, to the palette behind the
// image, back to the image data, the two of the first input read, the output
// to the end of the BMP, back over the block, the two of the block write.
// 24 bits: the header, the input read, the output to the end, the block.
// A palette found behind the image: one more, to its place in the BMP.
TEST_F(QvxipcxFailure, SeekFailures)
{
    struct Case {
        const char *file;
        long seeksAllowed;
        short want;
    } cases[] = {
        {"p8.pcx", 0, 7},  {"p8.pcx", 1, 7},  {"p8.pcx", 2, 7},   {"p8.pcx", 3, 7},  {"p8.pcx", 4, 8},
        {"p8.pcx", 5, 8},  {"p8.pcx", 6, 11}, {"p8.pcx", 7, 11},  {"p8.pcx", 8, 13}, {"p8.pcx", 9, 13},
        {"p8.pcx", 10, 0}, {"p24.pcx", 1, 8}, {"p24.pcx", 3, 21}, {"p24.pcx", 4, 11}, {"p24.pcx", 5, 13},
        {"p24.pcx", 7, 0}, {"p1.pcx", 3, 11}, {"p1.pcx", 7, 0},  {"p8pad.pcx", 10, 11}, {"p8pad.pcx", 11, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.seeksAllowed);
        FailSeeksAfter failSeeks(c.seeksAllowed);
        EXPECT_EQ(Load(c.file), c.want);
    }
}

// 14 bytes of file header, 40 of info header, the palette in one write, then
// the blocks of rows, each in one write: a write that stores only part of
// what it was given fails too.
TEST_F(QvxipcxFailure, WriteFailures)
{
    struct Case {
        const char *file;
        long bytesAllowed;
        short want;
    } cases[] = {
        {"p8.pcx", 0, 21},      {"p8.pcx", 13, 21},          {"p8.pcx", 14, 21},     {"p8.pcx", 53, 21},
        {"p8.pcx", 54, 13},     {"p8.pcx", 54 + 1023, 13},   {"p8.pcx", 1078, 13},   {"p8.pcx", 1078 + 32 * 19, 13},
        {"p8.pcx", 1078 + 640, 0}, {"p24.pcx", 54, 13},       {"p24.pcx", 54 + 28 * 7, 0}, {"p1.pcx", 62 + 39, 13},
        {"p8pad.pcx", 1078 + 640, 13}, {"p8pad.pcx", 1078 + 640 + 1023, 13}, {"p8pad.pcx", 1078 + 640 + 1024, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.bytesAllowed);
        FailWritesAfter failWrites(c.bytesAllowed);
        EXPECT_EQ(Load(c.file), c.want);
    }
}

// The input buffer (the largest there is: 32767 bytes, or 4096 less at a
// time down to 4095), the scan-line buffer (here one row of 4200 bytes), the
// block of rows (the largest there is; one row where that is smaller than a
// row).
TEST_F(QvxipcxFailure, MemoryFailures)
{
    PcxHeader h;
    h.Size(1400, 40).bytesPerLine = 1400;
    h.planes = 3;
    auto value = [](int x, int y) { return static_cast<uint32_t>(x * 0x030201 + y * 0x10101); };
    WriteFile(dir_.Path("wide.pcx"), PcxFile(h, value));
    ASSERT_EQ(Load("wide.pcx"), 0);
    Bytes unlimited = Output();

    size_t base = QvxHookMemoryInUse();
    struct Case {
        size_t room;
        short want;
    } cases[] = {
        {0, 64},                      // no input buffer
        {4094, 64},                   // not even the smallest input buffer
        {20000, 64},                  // an input buffer of 16383, no room for the scan line
        {32767 + 4199, 64},           // no scan-line buffer
        {32767 + 4200 + 4094, 64},    // no block
        {32767 + 4200 + 4199, 64},    // a block of 4095 holds no row, and a row does not fit
        {32767 + 4200 + 4200, 0},     // rows written one by one
        {32767 + 4200 + 12287, 0},    // blocks of 2 rows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.room);
        QvxHookSetMemoryLimit(base + c.room);
        EXPECT_EQ(Load("wide.pcx"), c.want);
        QvxHookSetMemoryLimit(SIZE_MAX);
        if (c.want == 0) {
            EXPECT_EQ(Output(), unlimited);
        }
    }
}

// A stop request while the first block is filled: 998, and the output holds
// the headers and the palette only.
TEST_F(QvxipcxFailure, StoppedByDisp)
{
    FILTEROPTION opt = MakeOption(0, 100);
    struct Case {
        const char *file;
        size_t headers;
    } cases[] = {{"p8.pcx", 1078}, {"p24.pcx", 54}, {"p1.pcx", 62}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        ProgressRun r = ConvertWithProgress(QVXLOADPCX, dir_.Path(c.file), opt, 1, 7);
        EXPECT_EQ(r.rc, 998);
        EXPECT_EQ(r.values.size(), 1u);
        EXPECT_EQ(r.out.size(), c.headers);
    }
}
