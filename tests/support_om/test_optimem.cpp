// The support library built on the OPTIMEM manager.
#include <gtest/gtest.h>

#include <cstring>

#include "qvxhooks.h"
#include "qvxsup.h"
#include "testutil.h"

using namespace qvxtest;

TEST(OptiMem, BlocksAreAtMost65535BytesAndResizeKeepsContent)
{
    OptiMemStart();
    auto *p = static_cast<BYTE *>(OptiMemCalloc(100, 10));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[999], 0);
    std::memset(p, 0x3C, 1000);
    // The first 1000 bytes must survive the growth to 60000, so byte 999, the last of 100 x 10, is
    // checked before and after.
    p = static_cast<BYTE *>(OptiMemReAlloc(p, 60000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[999], 0x3C);
    OptiMemFree(p);
    EXPECT_EQ(OptiMemCalloc(300, 300), nullptr);  // 90000 bytes
    // The limit lies between 65535 and 65536: this request gives null, the next one a block.
    EXPECT_EQ(SupAlloc(65536), nullptr);
    void *q = SupAlloc(65535);
    EXPECT_NE(q, nullptr);
    SupFree(q);
    OptiMemEnd();
}

TEST(OptiMem, SupportBlocksComeFromTheManager)
{
    size_t blocks = QvxHookBlocksInUse();
    // Only 10000 bytes more may be taken, so the largest buffer has to settle for less: 8191.
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 10000);
    DWORD size = 0;
    void *p = AllocLargestBuffer(&size);
    EXPECT_EQ(size, 8191u);
    EXPECT_EQ(GlobalHandle(p), nullptr);  // not a global block
    SupFree(p);
    // The memory limit has to go before the header is written below, as that takes a block of its
    // own.
    QvxHookReset();
    EXPECT_EQ(QvxHookBlocksInUse(), blocks);

    // A header with a palette goes out through a temporary manager block.
    TempDir dir;
    std::memset(&bmpState, 0, sizeof bmpState);
    bmpState.hOut = DOSCreate(dir.Path("o.bmp").c_str(), 0);
    bmpState.bmih.biWidth = 2;
    bmpState.bmih.biHeight = 2;
    bmpState.bmih.biBitCount = 8;
    bmpState.rgbPalette[255].rgbGreen = 99;
    EXPECT_EQ(WriteBMPHeaderHandle(), 0);
    DOSClose(bmpState.hOut);
    Bytes out = ReadFile(dir.Path("o.bmp"));
    ASSERT_EQ(out.size(), 1078u);
    EXPECT_EQ(out[54 + 4 * 255 + 1], 99);
    EXPECT_EQ(QvxHookBlocksInUse(), blocks);
}
