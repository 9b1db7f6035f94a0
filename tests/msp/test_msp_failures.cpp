// The result codes of the Microsoft Paint filter and its header test,
// reached with built files and the platform's test hooks. Every failure
// closes both files and leaves no block behind.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "msp_helpers.h"
#include "qvxhooks.h"
#include "qvxsup.h"

using namespace qvxtest;
using namespace msptest;

// Drives the filter into its failure paths and checks the code each one returns. Two small files
// convert through an image block in memory, two large ones go to the output row by row, so most
// failures are tried on both paths and in both format versions. Tables of cases pair a built file
// with a budget of memory, written bytes or seeks; the hook object holding the budget lives for
// one case, so nothing carries over to the next. The budgets are exact counts of what the filter
// uses, so a change to its buffers, writes or seeks means recomputing them.
short IsMSPFile(STREAM fp, BYTE *lpHeader);

namespace {

class QvxmspFailure : public HookedTest {};

short Load(const std::string &in, const std::string &out) { return qvxtest::Load(QVXLOADMSP, in, out); }

short LoadBytes(const Bytes &msp) { return ConvertBytes(msp).rc; }

// 16 x 2 in memory mode; 1000 x 1000 in file mode (stride 128).
Bytes SmallV1() { return MspV1(16, 2, {1, 2, 3, 4}); }
Bytes SmallV2() { return MspV2(16, 2, {Literal({1, 2}), RunItem(2, 7)}); }
// 1000 pixels take 125 bytes, padded to a stride of 128; 128 x 1000 = 128000 bytes of pixels is
// past the 65536 limit of memory mode.
Bytes LargeV1() { return MspV1(1000, 1000, Bytes(125 * 1000, 0x3C)); }
Bytes LargeV2()
{
    // Each line decodes to 100 run bytes and 3 literal bytes, which leaves 25 of the 128 stride
    // bytes to be filled with white. WriteFailures aims its budgets at these three parts.
    std::vector<Bytes> lines(1000, Cat({RunItem(100, 0x00), Literal({1, 2, 3})}));
    return MspV2(1000, 1000, lines);
}

}  // namespace

TEST_F(QvxmspFailure, HeaderTest)
{
    struct Case {
        const char *key;
        short want;
    } cases[] = {{"DanM", 1}, {"LinS", 1}, {"danM", 0}, {"LinT", 0}, {"DanX", 0}, {"MnaD", 0}};
    for (const Case &c : cases) {
        // Only the key is set and the stream is null, so the answer has to come from the four key
        // bytes. A width and height of 0 do not matter here; the conversion itself rejects them
        // with 311.
        BYTE buf[32] = {};
        std::memcpy(buf, c.key, 4);
        EXPECT_EQ(IsMSPFile(nullptr, buf), c.want) << c.key;
    }
    // Through the export: 19 bytes are too few, 20 are enough.
    ExpectClaimFrom20Bytes("qvximsp", SmallV1(), CorpusPath("img/pbmtogem_logo.img"));
}

TEST_F(QvxmspFailure, NamesAndFiles)
{
    ExpectNameCodes(QVXLOADMSP, SmallV1(), /*memoryOutput=*/false);
}

TEST_F(QvxmspFailure, HeaderCodes)
{
    const Bytes v1 = SmallV1(), v2 = SmallV2();
    Bytes shortHeader = v1;
    // Enough for the header test, which needs 20 bytes, but short of the 32-byte header, hence 8
    // and not 350.
    shortHeader.resize(25);
    // The whole version 2 file has a 32-byte header and a 4-byte map, so a cut at 35 loses the
    // map's last byte. In the last three cases the map counts the unfinished item, so the filter
    // starts on it and meets the end of the file; an end between two items would give 0.
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"empty", {}, 16},
        {"19 bytes", Bytes(v1.begin(), v1.begin() + 19), 350},
        {"another key", Cat({{'D', 'a', 'n', 'X'}, Bytes(40, 1)}), 350},
        {"a header cut at 25 bytes", shortHeader, 8},
        {"width 0", MspV1(0, 2, {1, 2, 3, 4}), 311},
        {"height 0", MspV1(16, 0, {1, 2, 3, 4}), 311},
        {"version 2, width 0", MspV2(0, 1, {Literal({1})}), 311},
        {"version 1 without rows", MspV1(16, 2, {}), 8},
        {"version 1 without rows, file mode", MspV1(1000, 1000, {}), 8},
        {"version 2 map cut short", Bytes(v2.begin(), v2.begin() + 35), 8},
        {"version 2 ends after a literal count", MspV2(16, 2, {Cat({Literal({1, 2}), {0x05}})}), 8},
        {"version 2 ends after a run's 00", MspV2(16, 2, {Cat({Literal({1, 2}), {0x00}})}), 8},
        {"version 2 ends after a run's length", MspV2(16, 2, {Cat({Literal({1, 2}), {0x00, 0x02}})}), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadBytes(c.file), c.want);
    }
}

// Items that would run past the stride are corrupt data: 36, in both modes,
// the last line (which is at the end of the image block) included.
TEST_F(QvxmspFailure, ItemsPastTheStride)
{
    // Each case exceeds the stride, not just the row bytes: 3 + 2 = 5 against 4, and 120 + 9 = 129
    // against 128.
    struct Case {
        const char *what;
        uint16_t width, height;
        std::vector<Bytes> lines;
    } cases[] = {
        {"literal of 5 in a stride of 4", 16, 3, {Literal({1, 2}), Literal({1, 2, 3, 4, 5})}},
        {"run of 5 in a stride of 4", 16, 3, {RunItem(5, 0xAA), Literal({1})}},
        {"literal after a run", 16, 3, {Cat({RunItem(3, 0), Literal({1, 2})}), {}}},
        {"run of 255 on the first line", 16, 3, {RunItem(255, 0)}},
        {"literal of 255 on the last line", 16, 3, {{}, {}, Literal(Bytes(255, 9))}},
        {"wide file mode", 1000, 100, {Cat({RunItem(120, 0), RunItem(9, 0)})}},
        {"wide file mode, literal", 1000, 100, {Cat({RunItem(120, 0), Literal(Bytes(9, 1))})}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadBytes(MspV2(c.width, c.height, c.lines)), 36);
        uint32_t stride = ((c.width + 7u) / 8 + 3) & ~3u;
        // Room for the row buffer, the map and the white row only. For 16 x 3 that is 5 + 6 + 4 =
        // 15 bytes; once the row buffer is taken, the 10 left cannot hold the image block of 12,
        // which forces file mode.
        MemoryLimit limit(QvxHookMemoryInUse() + stride + 1 + 2u * c.height + stride);
        EXPECT_EQ(LoadBytes(MspV2(c.width, c.height, c.lines)), 36) << "file mode";
    }
}

// Writes: 14 bytes of file header, 40 of info header, 8 of palette, then
// the rows.
TEST_F(QvxmspFailure, WriteFailures)
{
    // Pixels start at byte 62, and a budget ending in 7 stops one byte short of the 8-byte palette
    // or image. In file mode five whole rows pass, then offset 50 falls in the run (0 to 99), 101
    // in the literal (100 to 102) and 110 in the white rest (103 to 127).
    struct Case {
        const char *what;
        Bytes file;
        long bytesAllowed;
        short want;
    } cases[] = {
        {"file header", SmallV1(), 0, 13},
        {"info header", SmallV1(), 14, 13},
        {"palette", SmallV1(), 54, 9},
        {"palette, version 2", SmallV2(), 54 + 7, 9},
        {"memory-mode image", SmallV1(), 62, 13},
        {"memory-mode image, version 2", SmallV2(), 62 + 7, 13},
        {"all of it", SmallV1(), 62 + 8, 0},
        {"file-mode row", LargeV1(), 62 + 128 * 5, 13},
        {"file-mode run", LargeV2(), 62 + 128 * 5 + 50, 13},
        {"file-mode literal", LargeV2(), 62 + 128 * 5 + 101, 13},
        {"file-mode white rest", LargeV2(), 62 + 128 * 5 + 110, 13},
        {"file-mode white row", MspV2(1000, 1000, {}), 62 + 128 * 5 + 110, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FailWritesAfter failWrites(c.bytesAllowed);
        EXPECT_EQ(LoadBytes(c.file), c.want);
    }
}

// Seeks: input to 0, then in file mode the output to the top line and back
// after each line but the last.
TEST_F(QvxmspFailure, SeekFailures)
{
    struct Case {
        const char *what;
        Bytes file;
        long seeksAllowed;
        short want;
    } cases[] = {
        {"input to the header", SmallV1(), 0, 8},
        {"memory mode seeks no more", SmallV1(), 1, 0},
        {"output to the top line", LargeV1(), 1, 21},
        {"output to the top line, version 2", LargeV2(), 1, 21},
        {"back to the next line", LargeV1(), 2, 21},
        {"back after the 500th line, version 2", LargeV2(), 501, 21},
        {"all but after the bottom line", LargeV1(), 1 + 1000, 0},
        {"all but after the bottom line, version 2", LargeV2(), 1 + 1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FailSeeksAfter failSeeks(c.seeksAllowed);
        EXPECT_EQ(LoadBytes(c.file), c.want);
    }
}

// On Linux /dev/full opens normally but refuses data for lack of space. The 128 x 128 picture
// makes a BMP of only 62 + 16 x 128 = 2110 bytes.
TEST_F(QvxmspFailure, CloseThatLosesData) { EXPECT_EQ(Load(CorpusPath("msp/pil_hopper.msp"), "/dev/full"), 13); }

TEST_F(QvxmspFailure, NoMemory)
{
    // Blocks are requested in the order row buffer (stride + 1 = 5), image block (8), map (2 per
    // line, 4), white row (4), and each failing case leaves the next block one byte short. Only a
    // missing image block is survivable, because the rows can go straight to the file.
    struct Case {
        const char *what;
        Bytes file;
        size_t room;
        short want;
    } cases[] = {
        {"no row buffer", SmallV1(), 4, 64},
        {"no image block: file mode", SmallV1(), 5, 0},
        {"no line-length map", SmallV2(), 5 + 8 + 3, 64},
        {"no white row", SmallV2(), 5 + 8 + 4 + 3, 64},
        // 16 x 3: an image block of 12 bytes, a map of 6.
        {"no image block, version 2: file mode", MspV2(16, 3, {Literal({1})}), 5 + 6 + 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryLimit limit(QvxHookMemoryInUse() + c.room);
        EXPECT_EQ(LoadBytes(c.file), c.want);
    }
}

TEST_F(QvxmspFailure, StoppedByDisp)
{
    // By the 100 x i / 1000 rule of the progress tests, two lines give 0 and 15000, so at least
    // one differs from whatever value an earlier conversion left behind.
    FILTEROPTION opt = MakeOption(0, 30000);
    for (const Bytes &f : {SmallV1(), SmallV2(), LargeV1(), LargeV2()}) {
        TempDir dir;
        WriteFile(dir.Path("in.msp"), f);
        ProgressRun r = ConvertWithProgress(QVXLOADMSP, dir.Path("in.msp"), opt, 1, 7);
        EXPECT_EQ(r.rc, 7);
        // Only the count is checked, since which value comes first depends on that kept value; a
        // second entry would mean the filter went on after being told to stop.
        EXPECT_EQ(r.values.size(), 1u);
    }
}
