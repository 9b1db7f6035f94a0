// Memory files: taking the host's block, growing it, handing it back or
// freeing it at close, the memory limit.
#include "vftest.h"

using namespace vftest;

class VFMemory : public VFTest {};

TEST_F(VFMemory, ReadFileHandsTheSameBlockBack)
{
    Bytes data = Pattern(100, 1);
    MEMFILEDESC d = MakeDesc(&data, 0);
    void *block = d.data;
    VFILE *vf = VFOpen(Name(d), "rbm");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(d.data, nullptr);  // the file owns the block while open
    EXPECT_EQ(vf->dwFileSize, 100u);
    EXPECT_EQ(vf->dwPageSize, 100u);  // capacity: the block's real size
    Bytes got(120);
    EXPECT_EQ(VFRead(got.data(), 1, 120, vf), 100u);
    got.resize(100);
    EXPECT_EQ(got, data);
    EXPECT_EQ(VFWrite(got.data(), 1, 1, vf), 0xFFFFFFFFu);  // read-only
    EXPECT_EQ(VFSetPageSize(vf, 256), -1);
    EXPECT_EQ(VFSeek(vf, 500, 0), 0);  // memory files seek anywhere
    EXPECT_EQ(VFRead(got.data(), 1, 1, vf), 0u);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(d.data, block);
    EXPECT_EQ(d.size, 100u);
    EXPECT_EQ(BlockOf(d), data);
    std::free(d.data);
}

TEST_F(VFMemory, GetcAtTheEndGivesEof)
{
    Bytes data = {'A', 0xFF};
    MEMFILEDESC d = MakeDesc(&data, 1);
    VFILE *vf = VFOpen(Name(d), "rbm");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(VFGetc(vf), 'A');
    EXPECT_EQ(VFGetc(vf), 0xFF);
    EXPECT_EQ(VFGetc(vf), -1);
    EXPECT_EQ(VFGetc(vf), -1);
    EXPECT_EQ(VFClose(vf), 0);
}

// Capacities step as 32768 x k + 32767 from an empty file.
TEST_F(VFMemory, CapacityGrowsInSteps)
{
    MEMFILEDESC d = MakeDesc(nullptr, 0);
    VFILE *vf = VFOpen(Name(d), "wbm");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->dwFileSize, 0u);
    EXPECT_EQ(vf->dwPageSize, 32767u);
    Bytes data = Pattern(70000, 2);
    struct Step {
        DWORD upTo, capacity;
    };
    DWORD done = 0;
    for (Step s : {Step{10, 32767}, Step{32767, 32767}, Step{32768, 65535}, Step{40000, 65535},
                   Step{65535, 65535}, Step{70000, 98303}}) {
        ASSERT_EQ(VFWrite(data.data() + done, 1, s.upTo - done, vf), s.upTo - done);
        done = s.upTo;
        EXPECT_EQ(vf->dwPageSize, s.capacity) << "after " << s.upTo << " bytes";
        EXPECT_EQ(vf->dwFileSize, s.upTo);
    }
    BYTE b;
    EXPECT_EQ(VFRead(&b, 1, 1, vf), 0xFFFFFFFFu);  // write-only
    EXPECT_EQ(VFClose(vf), 0);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(d.size, 70000u);
    EXPECT_EQ(BlockOf(d), data);
    std::free(d.data);  // the host frees what it is handed
}

// The host's block holds only its size: a write beyond it grows the block
// first instead of running past its end.
TEST_F(VFMemory, HostBlockGrowsBeforeAWriteBeyondItsSize)
{
    Bytes data = Pattern(100, 3);
    MEMFILEDESC d = MakeDesc(&data, 0);
    VFILE *vf = VFOpen(Name(d), "rbm+");
    ASSERT_NE(vf, nullptr);
    Bytes ten = Pattern(10, 4);
    ASSERT_EQ(VFWrite(ten.data(), 1, 10, vf), 10u);  // inside the block: no growth
    EXPECT_EQ(vf->dwPageSize, 100u);
    ASSERT_EQ(VFSeek(vf, 80, 0), 0);
    Bytes more = Pattern(200, 5);
    ASSERT_EQ(VFWrite(more.data(), 1, 200, vf), 200u);
    EXPECT_EQ(vf->dwPageSize, 32767u);
    EXPECT_EQ(vf->dwFileSize, 280u);
    ASSERT_EQ(VFSeek(vf, 300, 0), 0);  // a gap past the end reads as zeros
    ASSERT_EQ(VFPutc(9, vf), 9);
    EXPECT_EQ(VFClose(vf), 0);
    Bytes want = data;
    std::copy(ten.begin(), ten.end(), want.begin());
    want.resize(80);
    want.insert(want.end(), more.begin(), more.end());
    want.resize(301, 0);
    want[300] = 9;
    EXPECT_EQ(d.size, 301u);
    EXPECT_EQ(BlockOf(d), want);
    std::free(d.data);
}

TEST_F(VFMemory, EmptyHostBlockGrows)
{
    Bytes none;
    MEMFILEDESC d = MakeDesc(&none, 0);
    VFILE *vf = VFOpen(Name(d), "wbm");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->dwPageSize, 0u);
    ASSERT_EQ(VFPuts("abc", vf), 0);
    EXPECT_EQ(vf->dwPageSize, 32767u);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(BlockOf(d), Bytes({'a', 'b', 'c'}));
    std::free(d.data);
}

// With the free flag set the block is freed at close and nothing comes back
// (the sanitizer build catches a block freed twice or left behind).
TEST_F(VFMemory, FreeFlagFreesAndHandsNothingBack)
{
    MEMFILEDESC out = MakeDesc(nullptr, 1);
    VFILE *vf = VFOpen(Name(out), "wbm");
    ASSERT_NE(vf, nullptr);
    Bytes data = Pattern(50000);
    ASSERT_EQ(VFWrite(data.data(), 1, 50000, vf), 50000u);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.size, 0u);

    Bytes in = Pattern(100);
    MEMFILEDESC d = MakeDesc(&in, 1);
    vf = VFOpen(Name(d), "rbm");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.size, 100u);
}

// A block that cannot be handed back (the host filled the data field while
// the file was open) is freed, and the host's pointer is left alone.
TEST_F(VFMemory, BlockWithNowhereToGoIsFreed)
{
    MEMFILEDESC d = MakeDesc(nullptr, 0);
    VFILE *vf = VFOpen(Name(d), "wbm");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFPuts("data", vf), 0);
    int mine = 0;
    d.data = &mine;
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(d.data, &mine);
    EXPECT_EQ(d.size, 0u);
}

TEST_F(VFMemory, NothingWrittenHandsBackNothing)
{
    MEMFILEDESC d = MakeDesc(nullptr, 0);
    VFILE *vf = VFOpen(Name(d), "wbm");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.size, 0u);
}

// Outside enhanced mode a memory file stays below 1,024,000 bytes; a write
// that would need more is refused and the file keeps what it has.
TEST_F(VFMemory, GrowthStopsBelowTheMemoryLimit)
{
    Bytes data = Pattern(1000000, 6);
    QvxHookSetWinFlags(WF_PMODE | WF_STANDARD);
    MEMFILEDESC d = MakeDesc(nullptr, 0);
    VFILE *vf = VFOpen(Name(d), "wbm");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFWrite(data.data(), 1000, 1000, vf), 1000u);
    EXPECT_EQ(vf->dwPageSize, 1015807u);
    Bytes more(20000, 1);
    EXPECT_EQ(VFWrite(more.data(), 1, 20000, vf), 0xFFFFFFFFu);
    EXPECT_EQ(VFPuts("x", vf), 0);  // a small write still fits
    EXPECT_EQ(vf->dwFileSize, 1000001u);
    EXPECT_EQ(VFClose(vf), 0);
    data.push_back('x');
    EXPECT_EQ(BlockOf(d), data);
    std::free(d.data);

    // In enhanced mode (set again by the next open) the same write fits.
    QvxHookSetWinFlags(WF_PMODE | WF_ENHANCED);
    MEMFILEDESC e = MakeDesc(nullptr, 0);
    vf = VFOpen(Name(e), "wbm");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFWrite(data.data(), 1000, 1000, vf), 1000u);
    EXPECT_EQ(VFWrite(more.data(), 1, 20000, vf), 20000u);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(e.size, 1020000u);
    std::free(e.data);
}

// size x count that overflows 32 bits asks for more than any memory file can
// hold: refused, with nothing copied.
TEST_F(VFMemory, HugeItemCountIsRefused)
{
    MEMFILEDESC d = MakeDesc(nullptr, 0);
    VFILE *vf = VFOpen(Name(d), "wbm");
    ASSERT_NE(vf, nullptr);
    BYTE two[2] = {1, 2};
    EXPECT_EQ(VFWrite(two, 2, 0x80000001u, vf), 0xFFFFFFFFu);  // 2^32 + 2 bytes
    EXPECT_EQ(vf->dwFileSize, 0u);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(d.data, nullptr);
}

TEST_F(VFMemory, AppendAndReadWriteOnOneBlock)
{
    std::string text = "abc";
    Bytes data(text.begin(), text.end());
    MEMFILEDESC d = MakeDesc(&data, 0);
    VFILE *vf = VFOpen(Name(d), "abm+");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(VFPuts("def", vf), 0);
    EXPECT_EQ(VFSeek(vf, 1, 0), 0);
    EXPECT_EQ(VFGetc(vf), 'b');
    EXPECT_EQ(VFPutc('g', vf), 'g');  // appended, not at 2
    EXPECT_EQ(VFTell(vf), 7);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(BlockOf(d), Bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g'}));
    std::free(d.data);
}
