// The MacPaint header test, through QVXISMYFILE as a host asks it and
// through IsMacPaintFile and ProbeMacPaintLines on an open stream.
#include <gtest/gtest.h>

#include "mac_helpers.h"
#include "qvxsup.h"

short IsMacPaintFile(STREAM fp, BYTE *lpHeader);
short ProbeMacPaintLines(STREAM fp);
extern "C" short QVXISMYFILE(char *szInFile);

using namespace qvxtest;
using namespace mactest;

namespace {

short IsMyFile(const Bytes &file)
{
    TempDir dir;
    WriteFile(dir.Path("in.mac"), file);
    std::string name = dir.Path("in.mac");
    return QVXISMYFILE(name.data());
}

short Probe(const Bytes &file)
{
    TempDir dir;
    WriteFile(dir.Path("in.mac"), file);
    STREAM fp = StmOpen(dir.Path("in.mac").c_str(), "rb");
    EXPECT_NE(fp, nullptr);
    short r = ProbeMacPaintLines(fp);
    StmClose(fp);
    return r;
}

// n lines made of runs of 36 bytes of 0x00 and 0xFF.
Bytes HalfLines(size_t n) { return Repeat(Bytes{0xDD, 0x00, 0xDD, 0xFF}, n); }

// n lines of 72 one-byte literals: 144 bytes a line.
Bytes ByteLiteralLines(size_t n) { return Repeat(Bytes{0x00, 0x55}, 72 * n); }

}  // namespace

TEST(QvximacHeader, MacBinaryTypeOrCreator)
{
    // The test takes the type or the creator alone, whatever follows.
    EXPECT_EQ(IsMyFile(Cat({MacBinaryHeader("x", "PNTG", "????", 0), Bytes(600, 0x55)})), 1);
    EXPECT_EQ(IsMyFile(Cat({MacBinaryHeader("x", "TEXT", "MPNT", 0), Bytes(600, 0x55)})), 1);
    EXPECT_EQ(IsMyFile(Cat({MacBinaryHeader("x", "TEXT", "ttxt", 0), Bytes(600, 0x55)})), 0);
    // Fewer than 20 bytes: the template answers 0 before the test.
    Bytes tiny = MacBinaryHeader("x", "PNTG", "MPNT", 0);
    tiny.resize(19);
    EXPECT_EQ(IsMyFile(tiny), 0);
    EXPECT_EQ(IsMyFile(Bytes{}), 0);
}

// The probe walks the items behind the headers: more than five lines of
// exactly 72 bytes.
TEST(QvximacHeader, ProbeCases)
{
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"six lines", Cat({MacHeader(2), HalfLines(6)}), 1},
        {"five lines", Cat({MacHeader(2), HalfLines(5)}), 0},
        {"six literal lines", Cat({MacHeader(0), PatternItems(6)}), 1},
        {"white lines of pbmtomacp", Cat({MacHeader(0), Repeat(RunLine(0x00), 6)}), 1},
        {"a line of 73 bytes", Cat({MacHeader(2), Bytes{0xB9, 0, 0x00, 0x00}, HalfLines(6)}), 0},
        {"a line of 71 and a literal of 2", Cat({MacHeader(2), Bytes{0xBA, 0, 0x01, 1, 2}, HalfLines(6)}), 0},
        {"zero filling", Cat({MacHeader(2), Bytes(600, 0)}), 0},
        // A literal 0 of 0 followed by 0 ends a line here; the next line
        // starts with a literal 0 of 0.
        {"literal 0 of 0 ending a line",
         Cat({MacHeader(2), Repeat(Bytes{0xBA, 0x55, 0x00, 0x00, 0x00, 0x00, 0xBA, 0x55}, 3)}), 1},
        {"literal 0 of 0 inside a line", Cat({MacHeader(2), Bytes{0xC0, 0x55, 0x00, 0x00, 0x00, 0x00}, HalfLines(6)}),
         0},
        {"no data", MacHeader(2), 0},
        {"data start cut", Cat({MacHeader(2), HalfLines(2)}), 0},
        // Runs of one value split across items (pbmtomacp packs the margins
        // of narrow pictures apart): taken behind a version number.
        {"split runs, version 0", Cat({MacHeader(0), Repeat(Bytes{0xF0, 0, 0xDB, 0, 0xF0, 0}, 6)}), 1},
        {"split runs, version 3", Cat({MacHeader(3), Repeat(Bytes{0xF0, 0, 0xF0, 0, 0xDB, 0}, 6)}), 1},
        // Without one such items read as filler data.
        {"split runs, no version", Cat({Bytes(4, 0xFF), Bytes(508, 0), Repeat(Bytes{0xF0, 0, 0xDB, 0, 0xF0, 0}, 6)}),
         0},
        // The probe reads 1024 bytes; the sixth line ends with an item that
        // reaches past them (3 x 144 + 2 x 4 bytes of lines from 512, then
        // at 952 a literal of 72, or a literal of 70 and at 1023 a run of 2).
        {"sixth line ends past the bytes read, literal",
         Cat({MacHeader(2), ByteLiteralLines(3), HalfLines(2), LiteralLine(PatternLine(0)), HalfLines(8)}), 1},
        {"sixth line ends past the bytes read, run",
         Cat({MacHeader(2), ByteLiteralLines(3), HalfLines(2), Bytes{69}, Bytes(70, 0x55), Bytes{0xFF, 0x00},
              HalfLines(8)}),
         1},
        {"a file of 0xFF", Bytes(2048, 0xFF), 0},
        {"words 0x00FB", Repeat(Bytes{0xFB, 0x00}, 1024), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Probe(c.file), c.want);
        EXPECT_EQ(IsMyFile(c.file), c.file.size() >= 20 ? c.want : 0);
    }
}

// A file of 0xFF bytes would otherwise pass: 36 runs of two bytes a line.
// A bare file starting 00 00 00 02 probes from 512, a MacBinary header
// (which the probe only meets when the test did not take it already) from
// 640.
TEST(QvximacHeader, ProbeStart)
{
    Bytes lines = HalfLines(6);
    // Behind a zero header: from 512, not from 640.
    Bytes bare = Cat({MacHeader(0), lines});
    EXPECT_EQ(Probe(bare), 1);
    // 128 bytes of junk behind the header break the lines at 512.
    Bytes junk = Cat({MacHeader(0), Bytes(128, 0x01), lines});
    EXPECT_EQ(Probe(junk), 0);
    // A MacBinary header: from 640.
    Bytes mb = Cat({MacBinaryHeader("pic", "PNTG", "MPNT", 0), MacHeader(2), lines});
    EXPECT_EQ(Probe(mb), 1);
}
