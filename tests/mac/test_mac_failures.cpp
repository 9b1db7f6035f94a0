// The failure codes of the MacPaint filter, reached through the static form
// and the platform's test hooks. Every failure closes both files.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "mac_helpers.h"
#include "qvxhooks.h"

using namespace qvxtest;
using namespace mactest;

namespace {

class QvximacFailure : public HookedTest {
protected:
    void SetUp() override
    {
        HookedTest::SetUp();
        WriteFile(dir_.Path("bare.mac"), Cat({MacHeader(2), PatternItems()}));
        WriteFile(dir_.Path("mb.mac"), Cat({MacBinaryHeader("pic", "PNTG", "MPNT", 0), MacHeader(2), PatternItems()}));
    }
    std::string Path(const char *name) const { return dir_.Path(name); }
    short Load(const std::string &in) const { return qvxtest::Load(QVXLOADMAC, in, dir_.Path("out.bmp")); }
    TempDir dir_;
};

}  // namespace

TEST_F(QvximacFailure, NamesAndFiles)
{
    ExpectNameCodes(QVXLOADMAC, Path("bare.mac"));
}

TEST_F(QvximacFailure, NotMacPaintAndShortHeaders)
{
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"text", Bytes(2000, 'A'), 350},
        {"empty", Bytes{}, 350},
        {"zeros", Bytes(2000, 0), 350},
        // The type says MacPaint but the headers are cut.
        {"MacBinary cut at 100", MacBinaryHeader("p", "PNTG", "MPNT", 0), 8},
        {"MacPaint header cut", Cat({MacBinaryHeader("p", "PNTG", "MPNT", 0), MacHeader(2)}), 0},
        {"MacPaint header cut short", Cat({MacBinaryHeader("p", "PNTG", "MPNT", 0), Bytes(300, 0)}), 8},
        // An item whose bytes are missing.
        {"run without its value", Cat({MacHeader(2), PatternItems(10), Bytes{0xF0}}), 8},
        {"literal cut", Cat({MacHeader(2), PatternItems(10), Bytes{0x10, 1, 2, 3}}), 8},
    };
    cases[3].file.resize(100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Path("case.mac"), c.file);
        EXPECT_EQ(Load(Path("case.mac")), c.want);
    }
}

// Seeks in order: the header test (and its probe for a bare file), the
// loader's seek to 0 and back, the output to its last row, then one seek
// back after each line.
TEST_F(QvximacFailure, SeekFailures)
{
    struct Case {
        const char *file;
        long seeksAllowed;
        short want;
    } cases[] = {
        {"mb.mac", 0, 350},  // the header test cannot read
        {"mb.mac", 1, 7},    {"mb.mac", 2, 7}, {"mb.mac", 3, 7}, {"mb.mac", 4, 7},
        {"mb.mac", 10, 7},   {"bare.mac", 1, 350}, {"bare.mac", 2, 7}, {"bare.mac", 5, 7},
        {"mb.mac", 4 + 719, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.seeksAllowed);
        FailSeeksAfter failSeeks(c.seeksAllowed);
        EXPECT_EQ(Load(Path(c.file)), c.want);
    }
}

// 62 bytes of headers and palette, then the lines.
TEST_F(QvximacFailure, WriteFailures)
{
    for (long allowed : {0L, 14L, 61L, 62L, 62L + 72L * 5 + 3}) {
        SCOPED_TRACE(allowed);
        FailWritesAfter failWrites(allowed);
        EXPECT_EQ(Load(Path("mb.mac")), 13);
    }
    FailWritesAfter failWrites(static_cast<long>(kBmpSize));
    EXPECT_EQ(Load(Path("mb.mac")), 0);
}

// An output that takes no data: the whole BMP waits in the output's
// window, and the close that writes it fails.
TEST_F(QvximacFailure, OutputThatTakesNoData)
{
    std::string in = Path("bare.mac");
    char out[] = "/dev/full";
    EXPECT_EQ(QVXLOADMAC(in.data(), out, nullptr), 13);
}
