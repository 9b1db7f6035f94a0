// The result codes of the GEM IMG filter and its header test, reached with
// built files and the platform's test hooks. Every failure closes both files
// and leaves no block behind.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "img_helpers.h"
#include "qvxhooks.h"
#include "qvxsup.h"

using namespace qvxtest;
using namespace imgtest;

short IsIMGFile(STREAM fp, BYTE *lpHeader);

namespace {

class QvximgFailure : public HookedTest {};

short Load(const std::string &in, const std::string &out) { return qvxtest::Load(QVXLOADIMG, in, out); }

// A small valid file: 16 x 2, memory mode.
Bytes SmallFile()
{
    ImgHeader h;
    h.width = 16, h.lines = 2;
    return ImgFile(h, Cat({BitString({0x12, 0x34}), Black(2)}));
}

// 640 x 2: 80 bytes a row, and the same in file mode (640 x 400).
Bytes WideFile(uint16_t lines)
{
    ImgHeader h;
    h.width = 640, h.lines = lines;
    Bytes data;
    for (int y = 0; y < lines; y++) data = Cat({data, White(80)});
    return ImgFile(h, data);
}

}  // namespace

TEST_F(QvximgFailure, HeaderTest)
{
    struct Case {
        Bytes head;
        short want;
    } cases[] = {
        {{0, 1, 0, 8, 0, 1}, 1},  {{0, 1, 0, 9, 0, 4}, 1},  {{0, 1, 0, 8, 0, 8}, 1},  {{0, 1, 0, 8, 0, 0}, 1},
        {{0, 1, 0, 8, 0, 9}, 0},  {{0, 1, 0, 10, 0, 1}, 0}, {{0, 1, 0, 7, 0, 1}, 0},  {{0, 2, 0, 8, 0, 1}, 0},
        {{1, 1, 0, 8, 0, 1}, 0},  {{0, 1, 1, 8, 0, 1}, 0},  {{0, 1, 0, 8, 1, 1}, 0},  {{0, 0, 0, 8, 0, 1}, 0},
    };
    for (const Case &c : cases) {
        BYTE buf[32] = {};
        std::copy(c.head.begin(), c.head.end(), buf);
        EXPECT_EQ(IsIMGFile(nullptr, buf), c.want) << int(buf[1]) << " " << int(buf[3]) << " " << int(buf[5]);
    }
    // Through the export: 19 bytes are too few, 20 are enough.
    ExpectClaimFrom20Bytes("qvxiimg", SmallFile(), CorpusPath("msp/pil_hopper.msp"));
}

TEST_F(QvximgFailure, NamesAndFiles)
{
    ExpectNameCodes(QVXLOADIMG, SmallFile(), /*memoryOutput=*/false);
}

// Files that are not GEM IMG images this filter converts.
TEST_F(QvximgFailure, NotConverted)
{
    auto with = [](void (*set)(ImgHeader &)) {
        ImgHeader h;
        h.width = 16, h.lines = 2;
        set(h);
        return ImgFile(h, Cat({Black(2), Black(2)}));
    };
    const Bytes small = SmallFile();
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"empty", {}, 16},
        {"10 bytes", Bytes(small.begin(), small.begin() + 10), 350},
        {"text", Bytes(40, 'A'), 350},
        {"version 2", with([](ImgHeader &h) { h.version = 2; }), 350},
        {"header of 10 words", with([](ImgHeader &h) { h.headerWords = 10; }), 350},
        {"no planes", with([](ImgHeader &h) { h.planes = 0; }), 350},
        {"2 planes", with([](ImgHeader &h) { h.planes = 2; }), 350},
        {"3 planes", with([](ImgHeader &h) { h.planes = 3; }), 350},
        {"5 planes", with([](ImgHeader &h) { h.planes = 5; }), 350},
        {"8 planes", with([](ImgHeader &h) { h.planes = 8; }), 350},
        {"no width", with([](ImgHeader &h) { h.width = 0; }), 350},
        {"no lines", with([](ImgHeader &h) { h.lines = 0; }), 350},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Result r = ConvertBytes(c.file);
        EXPECT_EQ(r.rc, c.want);
    }
}

// Item data that stops inside an item is a read failure; data that stops
// between items is the end of the image (see test_img_convert.cpp).
TEST_F(QvximgFailure, ItemCannotBeRead)
{
    ImgHeader h;
    h.width = 16, h.lines = 5, h.patternLength = 2;
    struct Case {
        const char *what;
        Bytes data;
    } cases[] = {
        {"bit string without its count", {0x80}},
        {"bit string cut short", {0x80, 0x02, 0x12}},
        {"a lone 00", {0x00}},
        {"00 00", {0x00, 0x00}},
        {"00 00 FF without its count", {0x00, 0x00, 0xFF}},
        {"pattern cut short", {0x00, 0x01, 0xAA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConvertBytes(ImgFile(h, Cat({Black(2), Black(2), Black(2), c.data}))).rc, 8);
    }
}

// Corrupt data: a replication item that is not at the start of a plane row
// or whose third byte is not FF, and items that would run past the plane row
// (16 pixels: 2 bytes) or a pattern longer than its buffer (one plane row).
TEST_F(QvximgFailure, CorruptData)
{
    struct Case {
        const char *what;
        uint16_t patternLength;
        Bytes data;
    } cases[] = {
        {"replication inside a plane row", 1, Cat({White(1), Repeat(2)})},
        {"replication marker FE", 1, {0x00, 0x00, 0xFE, 0x02}},
        {"solid run past the row", 1, White(3)},
        {"solid run past the row after a byte", 1, Cat({Black(1), White(2)})},
        {"solid run of 127 bytes", 1, Black(127)},
        {"bit string past the row", 1, BitString({1, 2, 3})},
        {"bit string of 255 bytes", 1, BitString(Bytes(255, 0x55))},
        {"pattern run past the row", 1, Pattern(3, {0xAA})},
        {"pattern run of 255 x 2 bytes", 2, Pattern(255, {0xAA, 0x55})},
        {"pattern longer than its buffer", 3, Pattern(1, {1, 2, 3})},
        {"pattern of 65535 bytes", 0xFFFF, Pattern(1, Bytes(300, 1))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ImgHeader h;
        h.width = 16, h.lines = 6, h.patternLength = c.patternLength;
        EXPECT_EQ(ConvertBytes(ImgFile(h, Cat({Black(2), Black(2), Black(2), c.data, Black(2)}))).rc, 36);
    }
    // The same in a four-plane image and in file mode.
    ImgHeader h4;
    h4.planes = 4, h4.width = 16, h4.lines = 2;
    EXPECT_EQ(ConvertBytes(ImgFile(h4, Cat({Black(2), Black(2), Black(2), Black(2), White(3)}))).rc, 36);
    Bytes wide = WideFile(400);
    wide.insert(wide.begin() + 16 + 40, 0x01);  // one byte more in line 40
    EXPECT_EQ(ConvertBytes(wide).rc, 36);
}

// Writes: 14 bytes of file header, 40 of info header, the palette, the rows.
TEST_F(QvximgFailure, WriteFailures)
{
    // 640 x 400 whose data ends inside the first line: no line is written,
    // and the zero rows give the file its length.
    Bytes cutInFirstLine = WideFile(400);
    cutInFirstLine.resize(16);
    cutInFirstLine.insert(cutInFirstLine.end(), 4, 0x0A);
    struct Case {
        const char *what;
        Bytes file;
        long bytesAllowed;
        short want;
    } cases[] = {
        {"file header", SmallFile(), 0, 13},
        {"info header", SmallFile(), 14, 13},
        {"palette", SmallFile(), 54 + 4, 13},
        {"memory-mode rows", SmallFile(), 62 + 4, 13},
        {"all of it", SmallFile(), 62 + 8, 0},
        {"file-mode rows", WideFile(400), 62 + 80 * 7, 13},
        {"the zero row of file mode", cutInFirstLine, 62, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FailWritesAfter failWrites(c.bytesAllowed);
        EXPECT_EQ(ConvertBytes(c.file).rc, c.want);
    }
}

// Seeks in order: input to 0, [the extra header words], output to 0 for
// the headers, [file mode: output to the top line, then back after each
// line but the last].
TEST_F(QvximgFailure, SeekFailures)
{
    ImgHeader h9;
    h9.headerWords = 9, h9.width = 16, h9.lines = 2;
    Bytes nine = ImgFile(h9, Cat({Black(2), Black(2)}), {0, 0});
    struct Case {
        const char *what;
        Bytes file;
        long seeksAllowed;
        short want;
    } cases[] = {
        {"input to the header", SmallFile(), 0, 8},
        {"past the ninth header word", nine, 1, 7},
        {"output to the headers", nine, 2, 13},
        {"all of a 9-word file", nine, 3, 0},
        {"output to the top line", WideFile(400), 2, 21},
        {"output back to the next line", WideFile(400), 3, 21},
        {"output back after line 100", WideFile(400), 102, 21},
        {"all of file mode but the seek after the bottom line", WideFile(400), 2 + 400, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FailSeeksAfter failSeeks(c.seeksAllowed);
        EXPECT_EQ(ConvertBytes(c.file).rc, c.want);
    }
}

TEST_F(QvximgFailure, CloseThatLosesData) { EXPECT_EQ(Load(CorpusPath("img/pbmtogem_logo.img"), "/dev/full"), 13); }

// No room for the row buffers: 64. No room for the image block: file mode,
// with the same result (test_img_convert.cpp compares the files).
TEST_F(QvximgFailure, NoMemory)
{
    TempDir dir;
    WriteFile(dir.Path("in.img"), SmallFile());
    QvxHookSetMemoryLimit(0);
    EXPECT_EQ(Load(dir.Path("in.img"), dir.Path("out.bmp")), 64);
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 5 + 5 + 1);  // both row buffers, not the pattern buffer
    EXPECT_EQ(Load(dir.Path("in.img"), dir.Path("out.bmp")), 64);
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 5 + 5 + 2);  // not the 8-byte image block
    EXPECT_EQ(Load(dir.Path("in.img"), dir.Path("out.bmp")), 0);
}

// A non-zero answer of Disp stops the conversion with that value, in both
// modes.
TEST_F(QvximgFailure, StoppedByDisp)
{
    FILTEROPTION opt = MakeOption(0, 30000);
    for (uint16_t lines : {2, 400}) {
        TempDir dir;
        WriteFile(dir.Path("in.img"), lines == 2 ? SmallFile() : WideFile(lines));
        ProgressRun r = ConvertWithProgress(QVXLOADIMG, dir.Path("in.img"), opt, 1, 7);
        EXPECT_EQ(r.rc, 7) << lines;
        EXPECT_EQ(r.values.size(), 1u) << lines;
    }
}
