// The result codes of the PICTOR filter, reached with hand-built files and
// the platform's test hooks. Every failure closes both files and leaves no
// block behind (HookedTest checks the blocks).
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>

#include "filterexpect.h"
#include "hookedtest.h"
#include "pct_helpers.h"
#include "qvxhooks.h"
#include "qvxsup.h"

using namespace qvxtest;
using namespace pcttest;

namespace {

class QvxipctFailure : public HookedTest {};

int OpenFds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

// A small valid file of each pixel path.
Pictor PackedFile()
{
    Pictor p;
    p.mode = 'L';
    p.width = 8, p.height = 4;
    p.blocks = RunBlocks(Bytes(32, 7), 16, 0xAA);
    return p;
}

Pictor PlanarFile()
{
    Pictor p;
    p.mode = 'G';
    p.width = 16, p.height = 4;
    p.blocks = RunBlocks(Bytes(32, 0x5A), 8, 0xAA);
    return p;
}

}  // namespace

TEST_F(QvxipctFailure, NamesAndFiles)
{
    ExpectNameCodes(QVXLOADPICTOR, PackedFile().Build());
}

// What each damaged file gives.
TEST_F(QvxipctFailure, DamagedFiles)
{
    auto cut = [](Pictor p, size_t n) {
        Bytes b = p.Build();
        b.resize(n);
        return b;
    };
    auto build = [](Pictor p) { return p.Build(); };

    Pictor noCount;  // 17 + 3 palette bytes: 20 bytes, then nothing
    noCount.palette = Bytes(3, 0);
    noCount.nBlocks = -2;
    Pictor withCount;
    withCount.palette = Bytes(3, 0);

    Pictor tinyBlock = PackedFile();
    tinyBlock.blocks[0].packedSize = 4;
    Pictor zeroBlock = PackedFile();
    zeroBlock.blocks[1].packedSize = 0x10000;  // stored as 0
    Pictor tinyPlanar = PlanarFile();
    tinyPlanar.blocks[2].packedSize = 3;

    Pictor shortPalette = PackedFile();
    shortPalette.palette = Bytes(50, 1);
    shortPalette.palSize = 100;
    shortPalette.nBlocks = -2;
    shortPalette.blocks.clear();
    Pictor shortVga = PackedFile();
    shortVga.palType = 4;
    shortVga.palette = Bytes(767, 1);
    Pictor wrongMagic = PackedFile();
    wrongMagic.magic = 0x1235;  // byte 0 0x35
    Pictor blockData = PackedFile();
    blockData.blocks.resize(1);
    blockData.nBlocks = 1;

    size_t afterCount = 17 + 2;
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"empty file", {}, 16},
        {"10 bytes", cut(PackedFile(), 10), 350},
        {"19 bytes", cut(PackedFile(), 19), 350},
        {"text", Bytes(40, 'A'), 350},
        {"wrong magic", build(wrongMagic), 350},
        {"no block count", build(noCount), 8},
        {"half a block count", cut(withCount, 21), 8},
        {"block header cut", cut(PackedFile(), afterCount + 3), 8},
        {"block data missing", cut(blockData, afterCount + 5), 8},
        {"second block missing", cut(PackedFile(), build(blockData).size()), 8},
        {"packed size 4", build(tinyBlock), 36},
        {"packed size 0", build(zeroBlock), 36},
        {"planar packed size 3", build(tinyPlanar), 36},
        {"palette shorter than its size", build(shortPalette), 311},
        {"VGA palette of 767 bytes", build(shortVga), 311},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int fds = OpenFds();
        EXPECT_EQ(ConvertBytes(c.file).rc, c.want);
        EXPECT_EQ(OpenFds(), fds);
    }
}

// A VGA palette type without palette data leaves the built-in colours.
TEST_F(QvxipctFailure, VgaTypeWithoutData)
{
    Pictor p = PackedFile();
    p.palType = 4;
    Result r = Convert(p);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.Quad(1), (Bytes{0, 0, 85, 0}));
}

// With less memory every conversion either succeeds or fails with 64, and
// gives back every block.
TEST_F(QvxipctFailure, MemoryLimits)
{
    Pictor vga = PackedFile();
    vga.palType = 4;
    vga.palette = Bytes(768, 9);
    for (const Pictor &p : {vga, PlanarFile()}) {
        TempDir dir;
        std::string in = dir.Path("in.pic"), out = dir.Path("out.bmp");
        WriteFile(in, p.Build());
        bool failed = false;
        for (size_t limit = 0; limit < 2048; limit += 16) {
            SCOPED_TRACE(limit);
            size_t before = QvxHookBlocksInUse();
            QvxHookSetMemoryLimit(QvxHookMemoryInUse() + limit);
            short rc = QVXLOADPICTOR(in.data(), out.data(), nullptr);
            QvxHookSetMemoryLimit(SIZE_MAX);
            EXPECT_TRUE(rc == 0 || rc == 64) << rc;
            failed |= rc == 64;
            EXPECT_EQ(QvxHookBlocksInUse(), before);
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(QVXLOADPICTOR(in.data(), out.data(), nullptr), 0);
    }
    // The planar image of a 640 x 480 16-colour picture: 153600 bytes.
    Pictor big;
    big.mode = 'M';
    big.width = 640, big.height = 480;
    big.blocks = {Literal({1, 2, 3})};
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 150000);
    EXPECT_EQ(Convert(big).rc, 64);
    QvxHookSetMemoryLimit(SIZE_MAX);
    EXPECT_EQ(Convert(big).rc, 0);
}

// A write that fails anywhere gives 13: the headers, the palette, the rows,
// the zero rows of mode L, or the data the close writes out.
TEST_F(QvxipctFailure, WriteFailures)
{
    Pictor modeL = PackedFile();
    modeL.blocks.resize(1);  // the last two rows are zero rows
    for (const Pictor &p : {modeL, PlanarFile()}) {
        TempDir dir;
        std::string in = dir.Path("in.pic"), out = dir.Path("out.bmp");
        WriteFile(in, p.Build());
        ASSERT_EQ(QVXLOADPICTOR(in.data(), out.data(), nullptr), 0);
        long size = static_cast<long>(ReadFile(out).size());
        for (long allowed = 0; allowed < size; allowed += 3) {
            SCOPED_TRACE(allowed);
            FailWritesAfter failWrites(allowed);
            EXPECT_EQ(QVXLOADPICTOR(in.data(), out.data(), nullptr), 13);
        }
        FailWritesAfter failWrites(size);
        EXPECT_EQ(QVXLOADPICTOR(in.data(), out.data(), nullptr), 0);
    }
}

// Seeks: the input back to its start (8), the output to its start (13).
TEST_F(QvxipctFailure, SeekFailures)
{
    TempDir dir;
    std::string in = dir.Path("in.pic"), out = dir.Path("out.bmp");
    WriteFile(in, PackedFile().Build());
    QvxHookFailSeeksAfter(0);
    EXPECT_EQ(QVXLOADPICTOR(in.data(), out.data(), nullptr), 8);
    QvxHookFailSeeksAfter(1);
    EXPECT_EQ(QVXLOADPICTOR(in.data(), out.data(), nullptr), 13);
    QvxHookFailSeeksAfter(2);
    EXPECT_EQ(QVXLOADPICTOR(in.data(), out.data(), nullptr), 0);
    QvxHookFailSeeksAfter(-1);
}

// ---------------------------------------------------------------- busy

namespace {

struct Reentry {
    std::string in, out;
    std::vector<short> results;
};
Reentry *g_reentry = nullptr;

short ReenteringDisp(short)
{
    if (g_reentry != nullptr) g_reentry->results.push_back(QVXLOADPICTOR(g_reentry->in.data(), g_reentry->out.data(), nullptr));
    return 0;
}

}  // namespace

// A host that starts a second conversion from its progress callback gets 620
// and nothing is opened; the first conversion goes on unharmed.
TEST_F(QvxipctFailure, SecondConversionWhileBusy)
{
    for (const Pictor &p : {PackedFile(), PlanarFile()}) {
        TempDir dir;
        std::string in = dir.Path("in.pic"), out = dir.Path("out.bmp");
        WriteFile(in, p.Build());
        ASSERT_EQ(QVXLOADPICTOR(in.data(), out.data(), nullptr), 0);
        Bytes plain = ReadFile(out);

        Reentry re{in, dir.Path("inner.bmp"), {}};
        g_reentry = &re;
        FILTEROPTION opt = MakeOption(0, 100);
        opt.Disp = ReenteringDisp;
        std::string out2 = dir.Path("outer.bmp");
        EXPECT_EQ(QVXLOADPICTOR(in.data(), out2.data(), &opt), 0);
        g_reentry = nullptr;
        ASSERT_FALSE(re.results.empty());
        for (short rc : re.results) EXPECT_EQ(rc, 620);
        EXPECT_FALSE(FileExists(re.out));
        EXPECT_EQ(ReadFile(out2), plain);
        // The flag is cleared on return: the next conversion runs.
        EXPECT_EQ(QVXLOADPICTOR(in.data(), re.out.data(), nullptr), 0);
    }
}

// The busy flag is cleared on a failure too.
TEST_F(QvxipctFailure, BusyFlagClearedAfterFailure)
{
    EXPECT_EQ(ConvertBytes(Bytes(40, 'A')).rc, 350);
    EXPECT_EQ(Convert(PackedFile()).rc, 0);
}
