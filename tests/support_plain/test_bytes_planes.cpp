// Byte order, planar packing and byte swapping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvxsup.h"

TEST(ByteOrder, ReadsBothOrdersWithoutSignExtension)
{
    // Four different bytes make a wrong order visible. The MOTOR reader puts the first byte on top
    // (0x12345678) and the INTEL reader puts it at the bottom (0x78563412).
    const BYTE b[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(GetMOTORDWORD(b), 0x12345678u);
    EXPECT_EQ(GetINTELDWORD(b), 0x78563412u);
    EXPECT_EQ(GetINTELWORD(b), 0x3412);
    // 0xFF has its top bit set. If it were widened as a signed value, the INTEL word would come
    // out as 0xFFFF instead of 0x01FF.
    const BYTE c[] = {0xFF, 0x01};
    EXPECT_EQ(GetMOTORWORD(c), 0xFF01);
    EXPECT_EQ(GetINTELWORD(c), 0x01FF);
}

TEST(ByteOrder, SettersRoundTripAtOddAddresses)
{
    BYTE buf[11] = {};
    // The three fields lie back to back at offsets 1, 5 and 9, and the checks follow all three
    // writes, so a setter that writes too far would damage a neighbour.
    SetINTELDWORD(buf + 1, 0xA1B2C3D4u);
    SetMOTORDWORD(buf + 5, 0xA1B2C3D4u);
    SetINTELWORD(buf + 9, 0xBEEF);
    EXPECT_EQ(buf[1], 0xD4);
    EXPECT_EQ(buf[5], 0xA1);
    EXPECT_EQ(GetINTELDWORD(buf + 1), 0xA1B2C3D4u);
    EXPECT_EQ(GetMOTORDWORD(buf + 5), 0xA1B2C3D4u);
    EXPECT_EQ(GetINTELWORD(buf + 9), 0xBEEF);
    // This overwrites buf[1], which belongs to the first field, so it has to follow the checks
    // above.
    SetMOTORWORD(buf, 0x1234);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[1], 0x34);
}

TEST(PackFourPlanes, MergesPlanesIntoNibbles)
{
    struct Case {
        BYTE planes[4];
        BYTE out[4];
    } cases[] = {
        {{0xFF, 0x00, 0x00, 0x00}, {0x44, 0x44, 0x44, 0x44}},  // plane 0 is bit 2
        {{0x00, 0xFF, 0x00, 0x00}, {0x22, 0x22, 0x22, 0x22}},  // plane 1 is bit 1
        {{0x00, 0x00, 0xFF, 0x00}, {0x11, 0x11, 0x11, 0x11}},  // plane 2 is bit 0
        {{0x00, 0x00, 0x00, 0x80}, {0x80, 0x00, 0x00, 0x00}},  // leftmost pixel, value 8
        {{0x80, 0x80, 0x80, 0x80}, {0xF0, 0x00, 0x00, 0x00}},
        {{0x01, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x0C}},  // rightmost pixel, value 12
    };
    for (const Case &c : cases) {
        // The 0xAA filling makes any output byte that is left unwritten fail the comparison.
        BYTE out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        PackFourPlanes(4, out, c.planes);
        EXPECT_EQ(0, std::memcmp(out, c.out, 4)) << int(c.planes[0]) << " " << int(c.planes[3]);
    }
}

TEST(PackFourPlanes, MatchesPixelRuleOnEveryBitAndIgnoresSpareBytes)
{
    // Two columns (n = 10: the last two bytes are not part of a column).
    const BYTE src[10] = {0xA5, 0x3C, 0x0F, 0xF0, 0x99, 0x66, 0x81, 0x18, 0xEE, 0xEE};
    BYTE out[10];
    std::memset(out, 0x5A, sizeof out);
    PackFourPlanes(10, out, src);
    // With n = 10 each plane has 10 / 4 = 2 bytes, and plane p of column k is at src[k + p * 2].
    WORD q = 2;
    for (int k = 0; k < q; k++)
        for (int p = 0; p < 8; p++) {
            auto bit = [&](int plane) { return (src[k + plane * q] >> (7 - p)) & 1; };
            // Column 0 takes 0xA5, 0x0F, 0x99 and 0x81 from planes 0 to 3. Its leftmost pixel has
            // the bits 1, 0, 1, 1, giving 8 + 4 + 0 + 1 = 13.
            int want = 8 * bit(3) + 4 * bit(0) + 2 * bit(1) + bit(2);
            BYTE b = out[4 * k + p / 2];
            // Each output byte holds two pixels, the even one in the high nibble.
            int got = (p & 1) ? (b & 15) : (b >> 4);
            EXPECT_EQ(got, want) << "column " << k << " pixel " << p;
        }
    EXPECT_EQ(out[8], 0x5A);
    EXPECT_EQ(out[9], 0x5A);
}

TEST(SwapFile, FollowsTheFileOrderFlag)
{
    // wIntelOrder is shared by the whole program, and this test leaves it at 1.
    wIntelOrder = 0;
    EXPECT_EQ(SwapFileDWord(0x11223344u), 0x44332211u);
    EXPECT_EQ(SwapFileWord(0x1122), 0x2211);
    wIntelOrder = 1;
    EXPECT_EQ(SwapFileDWord(0x11223344u), 0x11223344u);
    EXPECT_EQ(SwapFileWord(0x1122), 0x1122);
}

TEST(HugeSwab, SwapsWordsAndLeavesAnOddByte)
{
    const BYTE src[5] = {1, 2, 3, 4, 5};
    BYTE dst[5] = {9, 9, 9, 9, 9};
    HugeSwab(src, dst, 5);
    const BYTE want[5] = {2, 1, 4, 3, 9};
    EXPECT_EQ(0, std::memcmp(dst, want, 5));
}

TEST(HugeSwab, OverlappingUpwardCopyGivesTheSameWords)
{
    // The target starts one byte above the source. A plain forward loop would store 2, 1 at
    // offsets 1 and 2, then read that 1 where the source had 3.
    for (DWORD cb : {8u, 9u}) {
        std::vector<BYTE> block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        std::vector<BYTE> sep(10, 0);
        // The separate copy must come first, because the overlapping call destroys its own source.
        HugeSwab(block.data(), sep.data(), cb);
        HugeSwab(block.data(), block.data() + 1, cb);
        for (DWORD i = 0; i < cb / 2 * 2; i++) EXPECT_EQ(block[1 + i], sep[i]) << "cb " << cb << " byte " << i;
    }
}
