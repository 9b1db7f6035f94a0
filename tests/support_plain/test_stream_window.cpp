// The run-time streams' write-behind window and read blocks: whatever the
// order of writes, seeks and reads, the file ends up with the bytes that an
// unbuffered file would hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "qvxhooks.h"
#include "qvxsup.h"
#include "testutil.h"

using namespace qvxtest;

namespace {

// The file as a plain byte array, with the stream's position.
struct Model {
    Bytes data;
    size_t pos = 0;

    void Write(const uint8_t *p, size_t n)
    {
        if (data.size() < pos + n) data.resize(pos + n, 0);
        std::memcpy(data.data() + pos, p, n);
        pos += n;
    }
    size_t Read(uint8_t *p, size_t n)
    {
        size_t got = pos < data.size() ? std::min(n, data.size() - pos) : 0;
        std::memcpy(p, data.data() + pos, got);
        pos += got;
        return got;
    }
};

}  // namespace

// Random runs of the ways filters use an output: rows written forwards and
// backwards (also across more than one window), scattered small writes
// (more ranges than the window keeps), bytes one at a time, large blocks,
// seeks of every origin, reads and flushes between the writes.
TEST(StreamWindow, RandomOperationsGiveTheBytesOfAnUnbufferedFile)
{
    std::mt19937 rng(20261227);
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        TempDir dir;
        std::string path = dir.Path("w.bin");
        STREAM fp = StmOpen(path.c_str(), "wb+");
        ASSERT_NE(fp, nullptr);
        Model m;
        Bytes buf(6u << 20);
        for (uint8_t &b : buf) b = static_cast<uint8_t>(rng());
        for (int op = 0; op < 400; op++) {
            unsigned kind = rng() % 9;
            if (kind == 0 || kind == 1) {  // a row, then back over it and the one before (bottom-up BMP rows)
                size_t n = 1 + rng() % 30000;
                size_t at = rng() % buf.size();
                n = std::min(n, buf.size() - at);
                ASSERT_EQ(StmWrite(buf.data() + at, 1, n, fp), n);
                m.Write(buf.data() + at, n);
                if (m.pos >= 2 * n && kind == 1) {
                    ASSERT_EQ(StmSeek(fp, -2L * static_cast<long>(n), 1), 0);
                    m.pos -= 2 * n;
                }
            } else if (kind == 2) {  // a seek anywhere up to past the end
                size_t to = rng() % (m.data.size() + 70000);
                ASSERT_EQ(StmSeek(fp, static_cast<long>(to), 0), 0);
                m.pos = to;
            } else if (kind == 3) {  // bytes one at a time
                for (int k = 0, n = static_cast<int>(rng() % 200); k < n; k++) {
                    ASSERT_EQ(StmPutc(k, fp), k & 0xFF);
                    uint8_t b = static_cast<uint8_t>(k);
                    m.Write(&b, 1);
                }
            } else if (kind == 4) {  // scattered small writes
                for (int k = 0; k < 20; k++) {
                    size_t to = rng() % (m.data.size() + 1);
                    ASSERT_EQ(StmSeek(fp, static_cast<long>(to), 0), 0);
                    m.pos = to;
                    ASSERT_EQ(StmWrite(buf.data() + k, 1, 3, fp), 3u);
                    m.Write(buf.data() + k, 3);
                }
            } else if (kind == 5) {  // a read
                size_t n = rng() % 100000;
                Bytes got(n), want(n);
                ASSERT_EQ(StmRead(got.data(), 1, n, fp), m.Read(want.data(), n));
                ASSERT_EQ(got, want);
            } else if (kind == 6) {
                ASSERT_EQ(StmTell(fp), static_cast<long>(m.pos));
                ASSERT_EQ(StmGetc(fp), m.pos < m.data.size() ? m.data[m.pos] : -1);
                if (m.pos < m.data.size()) m.pos++;
            } else if (kind == 7) {  // the end, and a large block there or before it
                ASSERT_EQ(StmSeek(fp, -static_cast<long>(std::min<size_t>(m.data.size(), 5000)), 2), 0);
                m.pos = m.data.size() - std::min<size_t>(m.data.size(), 5000);
                if (rng() % 8 == 0) {
                    size_t n = (rng() % 2 == 0 ? 4u << 20 : 300000) + rng() % 1000;
                    ASSERT_EQ(StmWrite(buf.data(), 1, n, fp), n);
                    m.Write(buf.data(), n);
                }
            } else {
                ASSERT_EQ(rt_fflush(fp), 0);
            }
        }
        ASSERT_EQ(StmClose(fp), 0);
        ASSERT_EQ(ReadFile(path), m.data);
    }
}

// The hooks cut and count at the call: the file gets exactly the bytes the
// write hook let through, though they wait in the window until the close.
TEST(StreamWindow, HooksActOnTheCalls)
{
    TempDir dir;
    std::string path = dir.Path("h.bin");
    STREAM fp = StmOpen(path.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    Bytes row(1000, 0x5A);
    QvxHookFailWritesAfter(2500);
    EXPECT_EQ(StmWrite(row.data(), 1, 1000, fp), 1000u);
    EXPECT_EQ(StmSeek(fp, 5000, 0), 0);
    EXPECT_EQ(StmWrite(row.data(), 1, 1000, fp), 1000u);
    EXPECT_EQ(StmWrite(row.data(), 1, 1000, fp), 500u);
    QvxHookFailSeeksAfter(0);
    EXPECT_EQ(StmSeek(fp, 0, 1), -1);  // a seek that would stay inside the window fails too
    QvxHookReset();
    EXPECT_EQ(StmClose(fp), 0);
    Bytes b = ReadFile(path);
    ASSERT_EQ(b.size(), 6500u);
    EXPECT_EQ(std::count(b.begin(), b.end(), 0x5A), 2500);
}

// A BMP is completed with zero bytes, the position kept; the bytes count for
// the write hook; devices have no length to complete.
TEST(StreamWindow, ExtendAddsZeros)
{
    TempDir dir;
    std::string path = dir.Path("e.bin");
    STREAM fp = StmOpen(path.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(StmWrite("abc", 1, 3, fp), 3u);
    EXPECT_EQ(StmExtend(fp, 10), 0);
    EXPECT_EQ(StmExtend(fp, 5), 0);  // never shorter
    EXPECT_EQ(StmTell(fp), 3);
    ASSERT_EQ(StmWrite("d", 1, 1, fp), 1u);
    QvxHookFailWritesAfter(10);
    EXPECT_EQ(StmExtend(fp, 20), 0);
    EXPECT_EQ(StmExtend(fp, 21), -1);
    QvxHookReset();
    EXPECT_EQ(StmClose(fp), 0);
    EXPECT_EQ(ReadFile(path), (Bytes{'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    STREAM null = StmOpen("/dev/null", "wb");
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(StmExtend(null, 1000), 0);
    EXPECT_EQ(StmClose(null), 0);
}

// Code that takes the handle finds every byte written in the file and the
// handle at the stream's position; the stream goes on where the handle stops.
TEST(StreamWindow, HandleTakenOverAndGivenBack)
{
    TempDir dir;
    std::string path = dir.Path("f.bin");
    STREAM fp = StmOpen(path.c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(StmWrite("0123456789", 1, 10, fp), 10u);
    ASSERT_EQ(StmSeek(fp, 4, 0), 0);
    SHORT h = rt_fileno(fp);
    EXPECT_EQ(DOSSeek(h, 0, 1), 4);
    EXPECT_EQ(DOSWrite(h, "xy", 2), 2);
    EXPECT_EQ(StmTell(fp), 6);
    ASSERT_EQ(StmWrite("z", 1, 1, fp), 1u);
    EXPECT_EQ(StmClose(fp), 0);
    Bytes b = ReadFile(path);
    EXPECT_EQ(std::string(b.begin(), b.end()), "0123xyz789");
}
