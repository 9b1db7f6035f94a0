// GX2 pictures whose BMP rows are worked out by hand, and the result codes
// reached with built files and the platform's test hooks.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "qvxhooks.h"

using namespace qvxtest;

extern "C" short QVXLOADGX2(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace {

class Qvxgx2Test : public HookedTest {};

// Header (length 16, or more with an extension), kind and block bytes, the
// palette of 2^bits entries (entry i = i, 2i, 3i), the stream.
Bytes Gx2(uint8_t bits, uint16_t w, uint16_t h, uint8_t kind, const Bytes &stream, const Bytes &extension = {},
          uint8_t blocks = 0)
{
    Bytes b = {'G', 'X', '2', 1, static_cast<uint8_t>(extension.empty() ? 16 : 17), 0, bits,
               static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(h),
               static_cast<uint8_t>(h >> 8), 0, 0, 0, 0, 0};
    b = Cat({b, extension, {kind, blocks}});
    for (uint32_t i = 0; bits < 9 && i < (1u << bits); i++)
        b.insert(b.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i)});
    return Cat({b, stream});
}

Conversion Convert(const Bytes &gx2) { return ConvertBytes(QVXLOADGX2, gx2, "in.gx2"); }

std::vector<Bytes> Rows(const Conversion &r)
{
    std::vector<Bytes> rows;
    for (int y = 0; y < r.bmp.height; y++) rows.push_back(StrideRow(r, y));
    return rows;
}

}  // namespace

TEST_F(Qvxgx2Test, HandWorkedRows)
{
    struct Case {
        const char *what;
        Bytes file;
        int bits;
        std::vector<Bytes> rows;
    } cases[] = {
        // 4 bits, width 4: rows of 2 bytes. Row 2: mask 01xxxxxx (its
        // unused bits set), one changed byte.
        {"difference row, partial mask", Gx2(4, 4, 2, 2, {4, 0x12, 0x34, 0x7F, 0x56, 0}), 4,
         {{0x12, 0x34, 0, 0}, {0x12, 0x56, 0, 0}}},
        // A run across rows: 12 12 | mask 80, changed 12 ... then the end.
        {"run, then the stream ends", Gx2(4, 4, 3, 2, {0x82, 0x12, 0x81, 0x80, 0x00}), 4,
         {{0x12, 0x12, 0, 0}, {0, 0x12, 0, 0}, {0, 0x12, 0, 0}}},
        // 2 bits, width 5: R = 3, K = 1: pixels 0-3 widened, pixel 4 lost.
        {"2 bits widened", Gx2(2, 5, 1, 2, {1, 0x1B, 0}), 4, {{0x01, 0x23, 0, 0}}},
        // 1 bit, width 9: rows of 2 bytes.
        {"1 bit", Gx2(1, 9, 1, 2, {2, 0xAA, 0x80, 0}), 1, {{0xAA, 0x80, 0, 0}}},
        // Planar, 2 planes, width 12: one byte a plane row (4 pixels lost);
        // plane 0 = 10110000, plane 1 = 01100000: pixels 1, 2, 3, 1. The
        // planes form one sequence: plane 1's row is a difference row.
        {"two planes", Gx2(2, 12, 1, 0x82, {3, 0xB0, 0x80, 0x60, 0}), 4, {{0x12, 0x31, 0, 0, 0, 0, 0, 0}}},
        // An extension of 3 bytes (its length byte included).
        {"extension", Gx2(8, 1, 1, 2, {1, 9, 0}, {3, 0xEE, 0xEE}), 8, {{9, 0, 0, 0}}},
        // Kind 0x12 (low nibble 2) converts as kind 2.
        {"kind 0x12", Gx2(8, 1, 1, 0x12, {1, 9, 0}), 8, {{9, 0, 0, 0}}},
        // A stream without its end byte.
        {"stream without an end", Gx2(8, 3, 1, 2, {2, 7, 8}), 8, {{7, 8, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = Convert(c.file);
        ASSERT_EQ(r.rc, 0);
        ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
        EXPECT_EQ(r.bmp.bitCount, c.bits);
        EXPECT_EQ(Rows(r), c.rows);
        EXPECT_EQ(r.out.size(), r.bmp.fileSize);
    }
    // 2 bits: 4 entries from the file, 12 zero ones.
    Conversion r = Convert(Gx2(2, 5, 1, 2, {1, 0x1B, 0}));
    ASSERT_EQ(r.bmp.palette.size(), 16u);
    EXPECT_EQ(r.bmp.palette[3], 0x030609u);
    EXPECT_EQ(r.bmp.palette[4], 0u);
}

// A small file that asks for a large picture: the stream is expanded only
// as far as the rows take it, the rows past it are zero.
TEST_F(Qvxgx2Test, LargePictureFromFewBytes)
{
    Conversion r = Convert(Gx2(8, 3000, 2000, 2, {0x81, 5, 0}));
    ExpectBmpLayout(r, 3000, 2000, 8);
    EXPECT_EQ(r.bmp.rows[0][0], 5);
    EXPECT_EQ(r.bmp.rows[0][1], 0);
    EXPECT_EQ(r.bmp.rows[1999][0], 5);  // a difference row of clear masks repeats the row above
}

TEST_F(Qvxgx2Test, Codes)
{
    const Bytes ok = Gx2(4, 4, 2, 2, {4, 0x12, 0x34, 0x7F, 0x56, 0});
    struct Case {
        const char *what;
        Bytes file;
        short want;
        size_t written;  // bytes of output
    } cases[] = {
        {"empty", {}, 16, 0},
        {"19 bytes", Bytes(ok.begin(), ok.begin() + 19), 350, 0},
        {"version 2", Cat({{'G', 'X', '2', 2}, Bytes(ok.begin() + 4, ok.end())}), 350, 0},
        {"3 bits", Gx2(3, 4, 2, 2, {0}), 350, 0},
        {"9 bits", Gx2(9, 4, 2, 2, Bytes(40, 0)), 350, 0},
        {"32 bits", Gx2(32, 4, 2, 2, Bytes(40, 0)), 350, 0},
        {"planar, 1 plane", Gx2(1, 8, 2, 0x82, {0}), 350, 0},
        {"planar, 3 planes", Gx2(3, 8, 2, 0x82, {0}), 350, 0},
        {"width 0", Gx2(4, 0, 2, 2, {0}), 350, 0},
        {"kind 3", Gx2(4, 4, 2, 3, {0}), 350, 0},
        {"negative extension", Gx2(4, 4, 2, 2, Bytes(20, 0), {0x80}), 350, 0},
        {"extension past the data", Cat({Bytes(ok.begin(), ok.begin() + 16), {0x7F, 1, 2}, Bytes(10, 0)}), 350, 0},
        {"kind 0: headers, then 350", Gx2(4, 4, 2, 0, {0}), 350, 54},
        {"kind 1: headers and palette, then 350", Gx2(4, 4, 2, 1, {0}), 350, 118},
        {"block list", Gx2(4, 4, 2, 2, {1, 0, 4, 2}, {}, 1), 350, 118},
        {"palette cut", Bytes(ok.begin(), ok.begin() + 30), 8, 54},
        {"65535 x 65535", Gx2(8, 65535, 65535, 2, {0}), 350, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Conversion r = Convert(c.file);
        EXPECT_EQ(r.rc, c.want);
        EXPECT_EQ(r.out.size(), c.written);
    }
    ExpectNameCodes(QVXLOADGX2, ok);
    ExpectClaimFrom20Bytes("qvxigx2", ok, CorpusPath("img/pbmtogem_logo.img"));

    // Writes that store part of their bytes fail: headers, palette, a row.
    for (long allowed : {0L, 53L, 117L, 121L}) {
        FailWritesAfter fail(allowed);
        EXPECT_EQ(Convert(ok).rc, 13) << allowed;
    }
    for (size_t room : {size_t{100}, size_t{32768 + 3}}) {
        MemoryLimit limit(QvxHookMemoryInUse() + room);
        EXPECT_EQ(Convert(ok).rc, 64) << room;
    }
    // Planar pictures hold their planes: no memory for them is 64.
    {
        MemoryLimit limit(QvxHookMemoryInUse() + 32768 + 64);
        EXPECT_EQ(Convert(Gx2(4, 64, 100, 0x82, {0})).rc, 64);
    }
}

// Decoding reports on the lower half of the range, the writing of planar
// rows on the upper half; the record keeps start at the midpoint.
TEST_F(Qvxgx2Test, Progress)
{
    TempDir dir;
    WriteFile(dir.Path("c.gx2"), Gx2(8, 1, 4, 2, {0}));
    WriteFile(dir.Path("p.gx2"), Gx2(2, 8, 2, 0x82, {0}));
    FreshFilterLib lib("qvxigx2");
    FILTEROPTION opt = MakeOption(0, 100);
    ProgressRun r = ConvertWithProgress(*lib, dir.Path("c.gx2"), opt);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.values, (std::vector<short>{12, 25, 37, 100}));
    EXPECT_EQ(static_cast<int>(opt.start), 50);
    EXPECT_EQ(static_cast<int>(opt.end), 100);
    opt = MakeOption(0, 100);
    r = ConvertWithProgress(*lib, dir.Path("p.gx2"), opt);
    EXPECT_EQ(r.rc, 0);
    // Four rows of planes over 0..50 (the 37 kept from before), two rows
    // written over 50..100.
    EXPECT_EQ(r.values, (std::vector<short>{0, 12, 25, 37, 50, 75, 100}));
    opt = MakeOption(0, 100);
    r = ConvertWithProgress(*lib, dir.Path("c.gx2"), opt, 1, 4);
    EXPECT_EQ(r.rc, 4);
    EXPECT_EQ(static_cast<int>(opt.end), 50);
}
