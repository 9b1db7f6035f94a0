// The result codes of the Sun raster filter and its header test, reached
// with built files and the platform's test hooks. Every failure closes both
// files and leaves no block behind.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "qvxhooks.h"
#include "qvxsup.h"
#include "ras_helpers.h"

using namespace qvxtest;
using namespace rastest;

short IsSunRasterFile(STREAM fp, BYTE *lpHeader);

namespace {

class QvxrasFailure : public HookedTest {};

short LoadBytes(const Bytes &ras) { return ConvertBytes(ras).rc; }

// 3 x 2, 8 bits, a 300-byte map; rows of 4 bytes in the file and the BMP.
Bytes Small(uint32_t type = 1)
{
    Bytes data = type == 2 ? Bytes{0x80, 7, 1} : Bytes(8, 1);
    return Ras(3, 2, 8, type, Bytes(300, 7), data);
}

}  // namespace

TEST_F(QvxrasFailure, HeaderTest)
{
    BYTE yes[32] = {0x59, 0xA6, 0x6A, 0x95}, no[32] = {0x95, 0x6A, 0xA6, 0x59};
    EXPECT_EQ(IsSunRasterFile(nullptr, yes), 1);
    EXPECT_EQ(IsSunRasterFile(nullptr, no), 0);
    ExpectClaimFrom20Bytes("qvxiras", Small(), CorpusPath("img/pbmtogem_logo.img"));
}

TEST_F(QvxrasFailure, NamesAndFiles) { ExpectNameCodes(QVXLOADRAS, Small()); }

TEST_F(QvxrasFailure, HeaderCodes)
{
    const Bytes s = Small();
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"empty", {}, 8},
        {"19 bytes", Bytes(s.begin(), s.begin() + 19), 35},
        {"20 bytes", Bytes(s.begin(), s.begin() + 20), 8},
        {"another magic", Ras(3, 2, 8, 1, {}, Bytes(8, 1), 0x59A66A96), 35},
        {"width 0", Ras(0, 2, 8, 1, {}, Bytes(8, 1)), 350},
        {"height 0", Ras(3, 0, 8, 1, {}, Bytes(8, 1)), 350},
        {"depth 32", Ras(1, 1, 32, 1, {}, Bytes(4, 1)), 350},
        {"depth 4", Ras(1, 1, 4, 1, {}, Bytes(4, 1)), 350},
        {"depth 16", Ras(1, 1, 16, 1, {}, Bytes(4, 1)), 350},
        {"type 4", Ras(3, 2, 8, 4, {}, Bytes(8, 1)), 350},
        {"type 0xFFFF", Ras(3, 2, 8, 0xFFFF, {}, Bytes(8, 1)), 350},
        {"2^31-pixel rows", Ras(0x80000000u, 1, 1, 1, {}, Bytes(8, 1)), 350},
        {"BMP over 2 GB", Ras(0x7FFFFFFF, 1, 24, 1, {}, Bytes(8, 1)), 350},
        {"65535 x 65535 x 8", Ras(65535, 65535, 8, 2, {}, {0x80, 0xFF, 0}), 350},
        {"map cut short", Bytes(s.begin(), s.begin() + 100), 8},
        {"no rows", Ras(3, 2, 8, 1, Bytes(300, 7), {}), 8},
        {"no rows, encoded", Ras(3, 2, 8, 2, {}, {}), 8},
        {"data end before the last row", Ras(3, 2, 8, 1, {}, {1, 2, 3, 4}), 8},
        {"encoded data end before the last row", Ras(3, 2, 8, 2, {}, {0x80, 3, 1}), 8},
        {"map past the end of the file", Ras(3, 2, 24, 1, Bytes(0, 0), {}), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadBytes(c.file), c.want);
    }
}

// Writes: the headers and palette as one block of 54 + 400 bytes, then a
// row of 4 bytes (3 and a pad byte written apart). A write that stores
// part of its bytes fails as one that stores none.
TEST_F(QvxrasFailure, WriteFailures)
{
    struct Case {
        const char *what;
        Bytes file;
        long bytesAllowed;
        short want;
    } cases[] = {
        {"headers", Small(), 0, 13},
        {"headers, part written", Small(), 100, 13},
        {"first row", Small(), 454, 13},
        {"first row, part written", Small(), 455, 13},
        {"pad of the first row", Small(), 457, 13},
        {"second row, encoded", Small(2), 458, 13},
        {"all of it", Small(), 462, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FailWritesAfter failWrites(c.bytesAllowed);
        EXPECT_EQ(LoadBytes(c.file), c.want);
    }
}

// Seeks: the input to 0, to each of the map's three parts, to the rows; then
// the output to each row.
TEST_F(QvxrasFailure, SeekFailures)
{
    struct Case {
        const char *what;
        Bytes file;
        long seeksAllowed;
        short want;
    } cases[] = {
        {"input to the header", Small(), 0, 7},
        {"input to the map", Small(), 1, 7},
        {"input to the rows", Small(), 4, 7},
        {"output to the first row", Small(), 5, 11},
        {"output to the second row", Small(2), 6, 11},
        {"all of them", Small(), 7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FailSeeksAfter failSeeks(c.seeksAllowed);
        EXPECT_EQ(LoadBytes(c.file), c.want);
    }
}

TEST_F(QvxrasFailure, NoMemory)
{
    for (uint32_t type : {1u, 2u}) {
        for (size_t room : {size_t{0}, size_t{30000}, size_t{60000}}) {
            MemoryLimit limit(QvxHookMemoryInUse() + room);
            short rc = LoadBytes(Small(type));
            bool enough = room >= (type == 2 ? 3u : 2u) * 24576u;
            EXPECT_EQ(rc, enough ? 0 : 64) << type << " " << room;
        }
    }
}

// Output that never reaches the disk fails the conversion: at the seek to a
// row (which writes what the stream holds) or at the close.
TEST_F(QvxrasFailure, OutputThatIsLost)
{
    short rc = Load(QVXLOADRAS, CorpusPath("ras/pnmtorast_gray_std.ras"), "/dev/full");
    EXPECT_TRUE(rc == 11 || rc == 13) << rc;
}

TEST_F(QvxrasFailure, StoppedByDisp)
{
    FILTEROPTION opt = MakeOption(0, 30000);
    for (uint32_t type : {1u, 2u}) {
        TempDir dir;
        WriteFile(dir.Path("in.ras"), Small(type));
        ProgressRun r = ConvertWithProgress(QVXLOADRAS, dir.Path("in.ras"), opt, 1, 7);
        EXPECT_EQ(r.rc, 7);
        EXPECT_EQ(r.values.size(), 1u);
    }
}
