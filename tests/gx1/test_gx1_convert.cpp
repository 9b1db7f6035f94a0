// GX1 pictures of both modes with hand-worked rows and palettes, and the
// result codes of the GX1 library.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "qvxhooks.h"

using namespace qvxtest;

extern "C" short QVXLOADGX1(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace {

class Qvxgx1Test : public HookedTest {};

Conversion Convert(const Bytes &gx1) { return ConvertBytes(QVXLOADGX1, gx1, "in.gx1"); }

}  // namespace

TEST_F(Qvxgx1Test, Mode15)
{
    // Palette entry 0 = (1, 2, 63), entry 1 = (64, 0, 0): times 4 in 8 bits;
    // the rest 0 (six runs of 127). The first row: 320 bytes of 1; the
    // stream ends there, so the other rows' masks are zero: they repeat it.
    Bytes f = {0xFA, 15, 0, 6, 1, 2, 63, 64, 0, 0};
    for (int i = 0; i < 6; i++) f.insert(f.end(), {0xFF, 0});
    f.insert(f.end(), {0xFF, 1, 0xFF, 1, 0x80 | (320 - 254), 1, 0});
    Conversion r = Convert(f);
    ExpectBmpLayout(r, 320, 200, 8);
    EXPECT_EQ(r.bmp.palette[0], 0x0408FCu);
    EXPECT_EQ(r.bmp.palette[1], 0x000000u);
    for (int y : {0, 1, 199}) {
        EXPECT_EQ(r.bmp.rows[y][0], 1) << y;
        EXPECT_EQ(r.bmp.rows[y][319], 1) << y;
    }
}

TEST_F(Qvxgx1Test, Mode14)
{
    // 16 skipped bytes; plane 0's first row 0x80 then zeros, its other rows
    // repeat it; each plane is a sequence of its own: plane 1's first row
    // is whole again (0x40 ...). Planes 2 and 3 run out: zero.
    Bytes plane0 = Cat({{1, 0x80}, {0x80 | 79, 0}});
    Bytes repeats;
    for (int i = 0; i < 479 * 10 / 127; i++) repeats.insert(repeats.end(), {0xFF, 0});
    repeats.insert(repeats.end(), {static_cast<uint8_t>(0x80 | (479 * 10 % 127)), 0});
    Bytes plane1 = Cat({{1, 0x40}, {0x80 | 79, 0}, repeats});
    Bytes f = Cat({{0xFA, 14, 0, 0x90, 0xEE}, plane0, repeats, plane1, {0}});
    Conversion r = Convert(f);
    ExpectBmpLayout(r, 640, 480, 4);
    EXPECT_EQ(r.bmp.palette[1], 0x000080u);
    EXPECT_EQ(r.bmp.palette[12], 0xFF0000u);
    for (int y : {0, 479}) {
        EXPECT_EQ(r.bmp.rows[y][0], 0x12) << y;
        EXPECT_EQ(r.bmp.rows[y][1], 0x00) << y;
    }
}

TEST_F(Qvxgx1Test, Codes)
{
    const Bytes ok = Cat({{0xFA, 15, 0}, Bytes(30, 0)});
    struct Case {
        const char *what;
        Bytes file;
        short want;
    } cases[] = {
        {"empty", {}, 16},
        {"19 bytes", Bytes(ok.begin(), ok.begin() + 19), 350},
        {"mode 5", Cat({{0xFA, 5, 0}, Bytes(30, 0)}), 350},
        {"another key", Cat({{0xFB, 15, 0}, Bytes(30, 0)}), 350},
        {"all zeros", ok, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.file).rc, c.want);
    }
    ExpectNameCodes(QVXLOADGX1, ok);
    ExpectClaimFrom20Bytes("qvxigx1", ok, CorpusPath("img/pbmtogem_logo.img"));
    // Mode 15 is written row by row: a short write anywhere fails.
    for (long allowed : {0L, 53L, 54L + 1023, 54L + 1024 + 100}) {
        FailWritesAfter fail(allowed);
        EXPECT_EQ(Convert(ok).rc, 13) << allowed;
    }
    {
        MemoryLimit limit(QvxHookMemoryInUse() + 32768 + 100);
        EXPECT_EQ(Convert(Cat({{0xFA, 14, 0}, Bytes(30, 0)})).rc, 64);
    }
    // Mode 14: progress over the whole range while its rows are written.
    TempDir dir;
    WriteFile(dir.Path("m14.gx1"), Cat({{0xFA, 14, 0}, Bytes(30, 0)}));
    FreshFilterLib lib("qvxigx1");
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun p = ConvertWithProgress(*lib, dir.Path("m14.gx1"), opt);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.values, Concat(Range(1, 99), {100}));
}
