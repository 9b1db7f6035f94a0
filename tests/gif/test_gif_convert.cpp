// The GIF filter through its static form: depth and colours, rows the data
// does not reach, memory files, result codes with the platform's failures,
// and progress.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "gif_helpers.h"
#include "hookedtest.h"
#include "qvxhooks.h"

using namespace qvxtest;
using namespace giftest;

namespace {

class QvxigifTest : public HookedTest {
protected:
    short Load(const Bytes &gif, FILTEROPTION *opt = nullptr)
    {
        WriteFile(dir_.Path("in.gif"), gif);
        return qvxtest::Load(QVXLOADGIF, dir_.Path("in.gif"), dir_.Path("out.bmp"), opt);
    }
    TempDir dir_;
};

GifSpec Sample()
{
    GifSpec s;
    s.width = 5;
    s.height = 3;
    s.global = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    for (int i = 0; i < 15; i++) s.pixels.push_back(i % 4);
    return s;
}

}  // namespace

// The depth holds the larger table; the palette is the local table (or the
// global one), the rest zero; without tables a grey ramp at the code size.
TEST_F(QvxigifTest, DepthAndPalette)
{
    GifSpec s = Sample();
    Conversion r = ConvertBytes(GifBytes(s));
    ExpectBmpLayout(r, 5, 3, 4);
    EXPECT_EQ(r.bmp.palette[1], 0xFF0000u);
    EXPECT_EQ(r.bmp.palette[4], 0u);
    EXPECT_EQ(r.bmp.Pixel(4, 0), 0x000000u);
    // Pixel (x, y) has index (5y + x) mod 4.
    EXPECT_EQ(r.bmp.Pixel(3, 0), 0x0000FFu);
    EXPECT_EQ(r.bmp.Pixel(2, 2), 0x000000u);
    s.global = {0x000000, 0xFFFFFF};
    s.local.assign(16, 0x102030);
    s.local[3] = 0xABCDEF;
    r = ConvertBytes(GifBytes(s));
    ExpectBmpLayout(r, 5, 3, 4);
    EXPECT_EQ(r.bmp.Pixel(3, 0), 0xABCDEFu);
    s.global.clear();
    s.local.clear();
    s.codeSize = 8;
    s.pixels = {0, 7, 200, 255, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    r = ConvertBytes(GifBytes(s));
    ExpectBmpLayout(r, 5, 3, 8);
    EXPECT_EQ(r.bmp.Pixel(2, 0), 0xC8C8C8u);
    // One bit: a 2-entry table holds only bit 0 of each index.
    s = Sample();
    s.global = {0x000000, 0xFFFFFF};
    s.pixels = {0, 1, 2, 3, 1};
    r = ConvertBytes(GifBytes(s));
    ExpectBmpLayout(r, 5, 3, 1);
    EXPECT_EQ(r.bmp.rows[0].at(0), 0x58);  // 0 1 0 1 1
}

// Rows the data does not reach are entry 0; a row the end code cuts short
// is written with entry 0 behind its pixels. The BMP is always whole.
TEST_F(QvxigifTest, RowsNotDecoded)
{
    GifSpec s = Sample();
    s.pixels.resize(7);
    Conversion r = ConvertBytes(GifBytes(s));
    ExpectBmpLayout(r, 5, 3, 4);
    EXPECT_EQ(r.bmp.Pixel(1, 1), 0x00FF00u);
    EXPECT_EQ(r.bmp.Pixel(2, 1), 0x000000u);  // the first pixel the data does not reach
    EXPECT_EQ(r.bmp.rows[2], Bytes(3, 0));
    s.pixels.clear();
    s.endCode = false;
    r = ConvertBytes(GifBytes(s));
    ExpectBmpLayout(r, 5, 3, 4);
    for (int y = 0; y < 3; y++) EXPECT_EQ(r.bmp.rows[y], Bytes(3, 0));
    // Interlaced, three rows: passes 0 and 2 have rows, 1 has none.
    s = Sample();
    s.interlaced = true;
    s.pixels = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3};
    r = ConvertBytes(GifBytes(s));
    ExpectBmpLayout(r, 5, 3, 4);
    EXPECT_EQ(r.bmp.Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(r.bmp.Pixel(0, 2), 0x00FF00u);
    EXPECT_EQ(r.bmp.Pixel(0, 1), 0x0000FFu);
    // Pixels past the last row are dropped.
    s = Sample();
    for (int i = 0; i < 200; i++) s.pixels.push_back(3);
    r = ConvertBytes(GifBytes(s));
    ExpectBmpLayout(r, 5, 3, 4);
    EXPECT_EQ(r.bmp.palette[0], 0u);
    EXPECT_EQ(r.bmp.Pixel(0, 2), 0x00FF00u);
}

TEST_F(QvxigifTest, MemoryFiles)
{
    Bytes gif = GifBytes(Sample());
    Conversion file = ConvertBytes(gif);
    ASSERT_EQ(file.rc, 0);
    MemFile in(&gif), out;
    EXPECT_EQ(QVXLOADGIF(in.Arg(), out.Arg(), nullptr), 0);
    EXPECT_EQ(out.Contents(), file.out);
    char mem[16] = {0, 'm'};
    EXPECT_EQ(QVXISMYFILE(mem), 0);
}

TEST_F(QvxigifTest, ResultCodes)
{
    GifSpec s = Sample();
    Bytes ok = GifBytes(s);
    Bytes noImage(ok.begin(), ok.begin() + 25);  // header, screen and table only
    noImage.push_back(';');
    noImage.resize(40, 0);
    GifSpec zero = Sample();
    zero.width = 0;
    GifSpec size1 = Sample(), size10 = Sample();
    size1.codeSize = 1;
    size10.codeSize = 10;
    GifSpec v = Sample();
    v.version = "GIF87b";
    GifSpec huge = Sample();  // 65535 x 65535 at 8 bits: past 2^31 - 1 bytes
    huge.width = huge.height = 65535;
    huge.global.assign(256, 0);
    // After clear and the first literal: a code beyond the next free one.
    GifSpec bad = Sample();
    bad.pixels = {1, 7};
    Bytes notGif(ok);
    notGif[0] = 'X';
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"empty", {}, 16},
        {"short", Bytes(ok.begin(), ok.begin() + 19), 350},
        {"not a GIF", notGif, 350},
        {"GIF87b", GifBytes(v), 307},
        {"no image", noImage, 8},
        {"width 0", GifBytes(zero), 350},
        {"BMP too large", GifBytes(huge), 350},
        {"code size 1", GifBytes(size1), 350},
        {"code size 10", GifBytes(size10), 350},
        {"code past the table", GifBytes(bad), 36},
        {"extension cut", Cat({Bytes(ok.begin(), ok.begin() + 25), Bytes{'!', 0xFE, 10, 'a'}, Bytes(20, 0)}), 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.file), c.want);
    }
}

// Writes and seeks of the output that fail; a close that fails is 21.
TEST_F(QvxigifTest, OutputFailures)
{
    GifSpec s = Sample();
    s.width = 300;
    s.height = 200;
    s.global.assign(256, 0x123456);
    s.codeSize = 8;
    s.pixels.assign(300 * 200, 5);
    Bytes gif = GifBytes(s);
    // The virtual file keeps the pages until the close writes them.
    for (long allowed : {0L, 1L, 54L, 40000L}) {
        FailWritesAfter fail(allowed);
        EXPECT_EQ(Load(gif), 21) << allowed;
    }
    // Seeks: opening the input, creating the output, reading the input (a
    // read that fails finds nothing), placing the header and the end of the
    // pixel area, then the rows.
    struct Case {
        long allowed;
        short want;
    } cases[] = {{0, 10}, {1, 14}, {3, 14}, {4, 16}, {6, 13}, {7, 13}, {8, 11}, {13, 11}};
    for (const Case &c : cases) {
        FailSeeksAfter fail(c.allowed);
        EXPECT_EQ(Load(gif), c.want) << c.allowed;
    }
}

// Progress over the rows written; Disp's answer stops the conversion and is
// its result.
TEST_F(QvxigifTest, Progress)
{
    GifSpec s = Sample();
    s.height = 4;
    s.pixels.resize(20, 1);
    Bytes gif = GifBytes(s);
    WriteFile(dir_.Path("p.gif"), gif);
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun run = ConvertWithProgress(QVXLOADGIF, dir_.Path("p.gif"), opt);
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.values, (std::vector<short>{25, 50, 75, 100}));
    ProgressRun stop = ConvertWithProgress(QVXLOADGIF, dir_.Path("p.gif"), opt, 2, 5);
    EXPECT_EQ(stop.rc, 5);
}
