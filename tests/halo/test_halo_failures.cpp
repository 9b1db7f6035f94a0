// The failure codes of the Dr. Halo filter, reached through the static form
// and the platform's test hooks. Every failure closes its files, frees its
// blocks and removes the temporary planar file.
#include <gtest/gtest.h>

#include "halo_helpers.h"
#include "hookedtest.h"
#include "qvxhooks.h"

using namespace qvxtest;
using namespace halotest;

namespace {

class QvxihaloFailure : public HookedTest {
protected:
    void SetUp() override
    {
        HookedTest::SetUp();
        const Mode &m = kModes[0];
        HaloWriter w(m.card, m.mode);
        for (uint8_t v : {0x01, 0x23, 0x45, 0x67}) w.Plane(FilledPlane(m.width, m.height, v));
        picture_ = w.bytes;
    }
    Bytes picture_;
};

// The planar file of the 320 x 200 picture: 16 + 4 x 8000 bytes; its BMP:
// 118 bytes of headers and palette, then 200 rows of 160 bytes.
constexpr long kPlanarSize = 16 + 4 * 8000;

struct PictureCase {
    const char *what;
    Bytes picture;
    short want;
};

// Each picture gives its code and leaves nothing in the temporary directory.
void ExpectCodes(const std::vector<PictureCase> &cases)
{
    for (const PictureCase &c : cases) {
        SCOPED_TRACE(c.what);
        Result r = ConvertBytes(c.picture);
        EXPECT_EQ(r.rc, c.want);
        EXPECT_TRUE(r.tmpLeft.empty());
    }
}

}  // namespace

TEST_F(QvxihaloFailure, NamesAndFiles)
{
    TempDir work;
    WriteFile(work.Path("in.cut"), picture_);
    std::string in = work.Path("in.cut"), out = work.Path("out.bmp"), missing = work.Path("missing.cut"),
                noDir = work.Path("no/such/out.bmp");
    char noName[] = {0, 'x', 0};
    char memFile[14] = {0, 'm'};
    PrivateTmpDir tmp;
    EXPECT_EQ(QVXIMPORTFILTER(nullptr, out.data(), nullptr), 3);
    EXPECT_EQ(QVXIMPORTFILTER(noName, out.data(), nullptr), 3);
    EXPECT_EQ(QVXIMPORTFILTER(memFile, out.data(), nullptr), 10);
    EXPECT_EQ(QVXIMPORTFILTER(missing.data(), out.data(), nullptr), 10);
    EXPECT_EQ(QVXIMPORTFILTER(in.data(), nullptr, nullptr), 4);
    EXPECT_EQ(QVXIMPORTFILTER(in.data(), noDir.data(), nullptr), 14);
    EXPECT_TRUE(tmp.Files().empty());
    // The first phase alone, to a planar file named by the host.
    EXPECT_EQ(QVXHALO2BMP(in.data(), nullptr, nullptr), 4);
    EXPECT_EQ(QVXHALO2BMP(in.data(), noName, nullptr), 4);
    EXPECT_EQ(QVXHALO2BMP(in.data(), memFile, nullptr), 14);
    EXPECT_EQ(QVXHALO2BMP(in.data(), noDir.data(), nullptr), 14);
}

// No temporary file can be made (the temporary directory is missing): the
// planar file cannot be created.
TEST_F(QvxihaloFailure, NoTemporaryFile)
{
    TempDir work;
    WriteFile(work.Path("in.cut"), picture_);
    std::string in = work.Path("in.cut"), out = work.Path("out.bmp");
    const char *old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", work.Path("missing").c_str(), 1);
    EXPECT_EQ(QVXIMPORTFILTER(in.data(), out.data(), nullptr), 14);
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_FALSE(FileExists(out));
}

TEST_F(QvxihaloFailure, NotAPictureOrNotSupported)
{
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = picture_;
        b[at] = v;
        return b;
    };
    Bytes twenty(picture_.begin(), picture_.begin() + 20), nineteen(picture_.begin(), picture_.begin() + 19);
    HaloWriter highMode(21, 0x0102);
    highMode.EndBlock();
    ExpectCodes({
        {"empty", Bytes{}, 16},
        {"19 bytes", nineteen, 35},
        {"20 bytes", twenty, 0},  // the header only: no rows
        {"not AH", with(1, 'X'), 35},
        {"format E4", with(2, 0xE4), 35},
        {"format DF", with(2, 0xDF), 35},
        {"card 22", with(7, 22), 350},
        {"card 71, mode 2", with(7, 71), 350},
        {"card 21, mode 0x0102", highMode.bytes, 350},
    });
}

// Items never reach past their block: a count, a value or a literal byte
// read when the block has none left makes the picture invalid (35), as does
// a value or literal byte that the input does not hold.
TEST_F(QvxihaloFailure, DataPastTheBlocks)
{
    const Mode &m = kModes[0];
    auto first500 = [&](Bytes items) {
        HaloWriter w(m.card, m.mode);
        w.Raw(items);
        return w;
    };
    // 500 data bytes of runs fill the first block without an end mark.
    Bytes runs;
    for (int i = 0; i < 250; i++) runs.insert(runs.end(), {0x81, 0x11});
    HaloWriter full = first500(runs);
    full.Raw({0x81, 0x22});  // the next count lies in the second block
    Bytes literalRuns(runs.begin(), runs.end() - 2);
    HaloWriter literal = first500(literalRuns);
    literal.Raw({0x05, 1, 2, 3, 4, 5});  // a literal across the block end
    // 496 bytes of runs and a literal of 2: the run count is the 500th byte.
    HaloWriter value = first500(Bytes(runs.begin(), runs.end() - 4));
    value.Raw({0x02, 0x44, 0x55});
    value.Raw({0x85, 0x33});
    HaloWriter cutLiteral = first500({0x10, 1, 2, 3, 4, 5, 6, 7, 8});
    // A run count at the end of the input.
    HaloWriter cutValue = first500({0x90, 0x01, 0x90, 0x02, 0x90, 0x03, 0x90, 0x04, 0x90});
    ExpectCodes({
        {"count past the block", full.bytes, 35},
        {"literal past the block", literal.bytes, 35},
        {"value past the block", value.bytes, 35},
        {"literal cut", cutLiteral.bytes, 35},
        {"value cut", cutValue.bytes, 35},
    });
}

TEST_F(QvxihaloFailure, NoMemory)
{
    QvxHookSetMemoryLimit(0);
    Result r = ConvertBytes(picture_);
    EXPECT_EQ(r.rc, 64);
    EXPECT_TRUE(r.tmpLeft.empty());
    QvxHookSetMemoryLimit(SIZE_MAX);
    // 640 pixels wide: the first phase takes a block of 512 bytes (four
    // plane lines of 80 are less), the second two rows of 320 bytes; the
    // first phase's block is freed before the second phase starts.
    const Mode &m = kModes[7];
    HaloWriter w(m.card, m.mode);
    for (uint8_t v : {0x01, 0x23, 0x45, 0x67}) w.Plane(FilledPlane(m.width, m.height, v));
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 600);
    Result second = ConvertBytes(w.bytes);
    EXPECT_EQ(second.rc, 64);
    EXPECT_TRUE(second.tmpLeft.empty());
    EXPECT_EQ(second.out.size(), 54u + 64);  // the BMP headers only
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 640);
    EXPECT_EQ(ConvertBytes(w.bytes).rc, 0);
}

// Writes: the planar header (16 bytes), the planar bytes, then the BMP's
// file header (14), info header (40), palette (64) and rows: 13 for the
// planar file and the headers, 21 for a row of the four-plane path.
TEST_F(QvxihaloFailure, WriteFailures)
{
    struct Case {
        long bytesAllowed;
        short want;
    } cases[] = {
        {0, 13},  {15, 13}, {16, 13}, {16 + 8000, 13}, {kPlanarSize - 1, 13}, {kPlanarSize, 13},
        {kPlanarSize + 14, 13}, {kPlanarSize + 54 + 63, 13}, {kPlanarSize + 118, 21},
        {kPlanarSize + 118 + 160 * 199, 21}, {kPlanarSize + 118 + 160 * 200, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytesAllowed);
        QvxHookFailWritesAfter(c.bytesAllowed);
        Result r = ConvertBytes(picture_);
        QvxHookFailWritesAfter(-1);
        EXPECT_EQ(r.rc, c.want);
        EXPECT_TRUE(r.tmpLeft.empty());
    }
}

// Seeks of the first phase: the input to 0, the planar file forward and to
// its plane 2, then at each of the first three plane ends the input to the
// next block and the planar file to its next plane. Then the second phase:
// the BMP output to its end (after the support library's seek of a new
// handle) and back a row; per row four plane lines and one row back.
TEST_F(QvxihaloFailure, SeekFailures)
{
    // Every seek of the first phase, and some of the second.
    for (long allowed : {0L, 1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L, 10L, 11L, 12L, 16L, 17L, 13L + 5 * 100}) {
        SCOPED_TRACE(allowed);
        QvxHookFailSeeksAfter(allowed);
        Result r = ConvertBytes(picture_);
        QvxHookFailSeeksAfter(-1);
        EXPECT_EQ(r.rc, 21);
        EXPECT_TRUE(r.tmpLeft.empty());
    }
    // 9 seeks of the first phase, 3 of the second's set-up, 5 a row but 4 in
    // the last.
    QvxHookFailSeeksAfter(9 + 3 + 5 * 200 - 1);
    Result r = ConvertBytes(picture_);
    QvxHookFailSeeksAfter(-1);
    EXPECT_EQ(r.rc, 0);
}

// The second phase refuses planar files it cannot convert: plane counts
// other than 1 to 4, depths other than 1, 4 and 8 for one plane and 1 for
// several, lines longer than their place in the row, an empty picture, a
// BMP larger than 2 GB. A header it cannot read gives 8.
TEST_F(QvxihaloFailure, PlanarFilesRefused)
{
    struct Case {
        const char *what;
        Bytes planar;
        short want;
    } cases[] = {
        {"0 planes", PlanarFile(16, 1, 2, 0, 1, Bytes(8)), 350},
        {"5 planes", PlanarFile(16, 1, 2, 5, 1, Bytes(10)), 350},
        {"4 planes of 2 bits", PlanarFile(16, 1, 2, 4, 2, Bytes(8)), 350},
        {"1 plane of 2 bits", PlanarFile(16, 1, 4, 1, 2, Bytes(4)), 350},
        {"1 plane of 24 bits", PlanarFile(16, 1, 48, 1, 24, Bytes(48)), 350},
        {"1 plane, line longer than the stride", PlanarFile(8, 2, 6, 1, 1, Bytes(12)), 350},
        {"4 planes, line longer than a quarter", PlanarFile(16, 2, 4, 4, 1, Bytes(32)), 350},
        {"width 0", PlanarFile(0, 2, 2, 4, 1, Bytes(16)), 350},
        {"height 0", PlanarFile(16, 0, 2, 4, 1, Bytes{}), 350},
        {"65535 x 65535 of 8 bits", PlanarFile(65535, 65535, 65535, 1, 8, Bytes(100)), 350},
        {"header cut", Bytes(15, 0), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FromPlanar(c.planar).rc, c.want);
    }
}
