// Expectations the raster filter tests share: the layout of the BMP a
// filter writes, the result codes of unusable file names, how much of a file
// the header test needs, and the progress value kept from one conversion to
// the next.
#ifndef QVX_FILTEREXPECT_H
#define QVX_FILTEREXPECT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testutil.h"

namespace qvxtest {

// A successful conversion to a bottom-up BMP of w x h pixels of the given
// bits, with a full palette up to 8 bits and none above, the pixels right
// behind it and nothing after them.
inline void ExpectBmpLayout(const Conversion &r, int w, int h, int bits)
{
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.bmp.ok) << r.bmp.error;
    EXPECT_EQ(r.bmp.width, w);
    EXPECT_EQ(r.bmp.height, h);
    EXPECT_EQ(r.bmp.bitCount, bits);
    uint32_t palette = bits <= 8 ? 1u << bits : 0;
    uint32_t stride = ((static_cast<uint32_t>(w) * static_cast<uint32_t>(bits) + 7) / 8 + 3) & ~3u;
    EXPECT_EQ(r.bmp.offBits, 54 + 4 * palette);
    EXPECT_EQ(r.bmp.sizeImage, stride * static_cast<uint32_t>(h));
    EXPECT_EQ(r.bmp.fileSize, r.bmp.offBits + r.bmp.sizeImage);
    EXPECT_EQ(r.out.size(), r.bmp.fileSize);
}

// The codes of names the entry cannot use, with `in` a file it converts:
// no input name or an empty one 3, no output name or an empty one 4, an
// input that is not there 10, an output that cannot be created 14. A memory
// file (a name that starts with a zero byte) is not read (10) and, with
// memoryOutput, not written (14).
inline void ExpectNameCodes(ImportProc fn, const std::string &in, bool memoryOutput = true)
{
    TempDir dir;
    std::string input = in, out = dir.Path("out.bmp"), missing = dir.Path("missing.file"),
                noDir = dir.Path("no/such/dir.bmp");
    char noName[] = {0, 'x', 0};
    char memFile[14] = {0, 'm'};
    EXPECT_EQ(fn(nullptr, out.data(), nullptr), 3);
    EXPECT_EQ(fn(noName, out.data(), nullptr), 3);
    EXPECT_EQ(fn(input.data(), nullptr, nullptr), 4);
    EXPECT_EQ(fn(input.data(), noName, nullptr), 4);
    EXPECT_EQ(fn(missing.data(), out.data(), nullptr), 10);
    EXPECT_EQ(fn(memFile, out.data(), nullptr), 10);  // no memory files in these filters
    EXPECT_EQ(fn(input.data(), noDir.data(), nullptr), 14);
    if (memoryOutput) {
        EXPECT_EQ(fn(input.data(), memFile, nullptr), 14);
    }
}

// The same with `file` as the input.
inline void ExpectNameCodes(ImportProc fn, const Bytes &file, bool memoryOutput = true)
{
    TempDir dir;
    WriteFile(dir.Path("in.file"), file);
    ExpectNameCodes(fn, dir.Path("in.file"), memoryOutput);
}

// QVXISMYFILE of build/lib/<name>.so reads 20 bytes before it claims a
// file: the first 19 bytes of `mine` are too few, the same with a zero byte
// more are claimed. The file at `other`, of another format, is not.
inline void ExpectClaimFrom20Bytes(const std::string &name, Bytes mine, const std::string &other)
{
    TempDir dir;
    mine.resize(19);
    WriteFile(dir.Path("19.bytes"), mine);
    mine.push_back(0);
    WriteFile(dir.Path("20.bytes"), mine);
    FilterLib lib(name);
    ASSERT_TRUE(lib.Ok());
    EXPECT_EQ(lib.IsMyFile(dir.Path("19.bytes")), 0);
    EXPECT_EQ(lib.IsMyFile(dir.Path("20.bytes")), 1);
    EXPECT_EQ(lib.IsMyFile(other), 0);
}

// Two conversions of `in` with the range 0..100 by a fresh copy of
// build/lib/<library>.so: both succeed, the first with the progress values
// `first`, the second with `second` (it starts from the value that the first
// left behind).
inline void ExpectTwoConversions(const std::string &library, const std::string &in, const std::vector<short> &first,
                                 const std::vector<short> &second)
{
    FreshFilterLib lib(library);
    ASSERT_TRUE(lib->Ok());
    ProgressRun one = ConvertWithProgress(*lib, in);
    EXPECT_EQ(one.rc, 0);
    EXPECT_EQ(one.values, first);
    ProgressRun two = ConvertWithProgress(*lib, in);
    EXPECT_EQ(two.rc, 0);
    EXPECT_EQ(two.values, second);
}

}  // namespace qvxtest

#endif  // QVX_FILTEREXPECT_H
