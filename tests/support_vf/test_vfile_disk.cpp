// Disk files: sizes, seeking, objects on a caller's handle, paging under
// little memory, write-back failures, page-array bounds.
#include <random>

#include "vftest.h"

using namespace vftest;
using qvxtest::ReadFile;
using qvxtest::WriteFile;

class VFDisk : public VFTest {};

TEST_F(VFDisk, WritePlusCutsAnExistingFile)
{
    WriteFile(Path("f"), Pattern(100, 1));
    VFILE *vf = VFOpen(Path("f").c_str(), "wb+");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->dwFileSize, 0u);
    Bytes ten = Pattern(10, 2);
    EXPECT_EQ(VFWrite(ten.data(), 1, 10, vf), 10u);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(ReadFile(Path("f")), ten);
}

TEST_F(VFDisk, ReadBackInItemsAndTheFileSize)
{
    Bytes data = Pattern(100000, 3);
    WriteFile(Path("f"), data);
    VFILE *vf = VFOpen(Path("f").c_str(), "rb");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->dwFileSize, 100000u);
    EXPECT_EQ(vf->dwPageSize, 32767u);
    Bytes got(100008);
    EXPECT_EQ(VFRead(got.data(), 16, 6251, vf), 6250u);  // whole items only
    got.resize(100000);
    EXPECT_EQ(got, data);
    EXPECT_EQ(VFTell(vf), 100000);
    EXPECT_EQ(VFRead(got.data(), 1, 1, vf), 0u);
    EXPECT_EQ(VFRead(got.data(), 0, 10, vf), 0u);
    EXPECT_EQ(VFWrite(got.data(), 1, 1, vf), 0xFFFFFFFFu);  // read-only
    EXPECT_EQ(VFPuts("x", vf), -1);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(ReadFile(Path("f")), data);  // never written
}

TEST_F(VFDisk, WriteOnlyRefusesReads)
{
    VFILE *vf = VFOpen(Path("f").c_str(), "wb");
    ASSERT_NE(vf, nullptr);
    char buf[8];
    EXPECT_EQ(VFPutc('A', vf), 'A');
    EXPECT_EQ(VFRead(buf, 1, 1, vf), 0xFFFFFFFFu);
    EXPECT_EQ(VFGets(buf, 8, vf), nullptr);
    EXPECT_EQ(VFGetc(vf), -1);
    EXPECT_EQ(VFPuts("bc", vf), 0);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(ReadFile(Path("f")), Bytes({'A', 'b', 'c'}));
}

TEST_F(VFDisk, SeekOrigins)
{
    WriteFile(Path("f"), Pattern(100));
    VFILE *vf = VFOpen(Path("f").c_str(), "rb+");
    ASSERT_NE(vf, nullptr);
    BYTE b[5];
    ASSERT_EQ(VFRead(b, 1, 5, vf), 5u);
    EXPECT_EQ(VFSeek(vf, -1, 0), -1);
    EXPECT_EQ(VFTell(vf), 5);
    EXPECT_EQ(VFSeek(vf, -6, 1), -1);
    EXPECT_EQ(VFTell(vf), 5);
    EXPECT_EQ(VFSeek(vf, -101, 2), -1);
    EXPECT_EQ(VFTell(vf), 5);
    EXPECT_EQ(VFSeek(vf, -5, 1), 0);
    EXPECT_EQ(VFTell(vf), 0);
    EXPECT_EQ(VFSeek(vf, -10, 2), 0);
    EXPECT_EQ(VFTell(vf), 90);
    EXPECT_EQ(VFSeek(vf, 7, 9), 0);  // any other origin counts from the start
    EXPECT_EQ(VFTell(vf), 7);
    EXPECT_EQ(VFGetc(vf), Pattern(100)[7]);
    EXPECT_EQ(VFSeek(vf, 0x7FFFFFFF, 1), -1);  // beyond what a position holds
    EXPECT_EQ(VFTell(vf), 8);
    EXPECT_EQ(VFClose(vf), 0);
}

TEST_F(VFDisk, ReadOnlySeekPastTheEndFailsAndReadsNothing)
{
    WriteFile(Path("f"), Pattern(100));
    VFILE *vf = VFOpen(Path("f").c_str(), "rb");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(VFSeek(vf, 100, 0), 0);  // the end itself is fine
    EXPECT_EQ(VFSeek(vf, 200, 0), -1);
    EXPECT_EQ(VFTell(vf), 200);  // the position stays set
    BYTE b[10];
    EXPECT_EQ(VFRead(b, 1, 10, vf), 0u);
    EXPECT_EQ(VFGetc(vf), -1);
    EXPECT_EQ(VFClose(vf), 0);
}

TEST_F(VFDisk, WritableSeekPastTheEndLeavesZeros)
{
    VFILE *vf = VFOpen(Path("f").c_str(), "wb+");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(VFSeek(vf, 40000, 0), 0);
    EXPECT_EQ(VFPutc(0x55, vf), 0x55);
    EXPECT_EQ(vf->dwFileSize, 40001u);
    EXPECT_EQ(VFSeek(vf, 39998, 0), 0);
    BYTE b[3];
    ASSERT_EQ(VFRead(b, 1, 3, vf), 3u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 0x55);
    EXPECT_EQ(VFClose(vf), 0);
    Bytes want(40001, 0);
    want[40000] = 0x55;
    EXPECT_EQ(ReadFile(Path("f")), want);
}

TEST_F(VFDisk, AppendKeepsTheContentAndWritesAtTheEnd)
{
    std::string hello = "hello";
    WriteFile(Path("f"), Bytes(hello.begin(), hello.end()));
    VFILE *vf = VFOpen(Path("f").c_str(), "ab");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(VFSeek(vf, 0, 0), 0);
    EXPECT_EQ(VFWrite(" wo", 1, 3, vf), 3u);
    EXPECT_EQ(VFSeek(vf, 1, 0), 0);
    EXPECT_EQ(VFPuts("rld", vf), 0);
    EXPECT_EQ(VFClose(vf), 0);
    Bytes got = ReadFile(Path("f"));
    EXPECT_EQ(std::string(got.begin(), got.end()), "hello world");
    vf = VFOpen(Path("new").c_str(), "a+b");  // created when missing
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(VFPutc('z', vf), 'z');
    EXPECT_EQ(VFSeek(vf, 0, 0), 0);
    EXPECT_EQ(VFGetc(vf), 'z');
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(ReadFile(Path("new")), Bytes({'z'}));
}

TEST_F(VFDisk, ObjectOnAHandleCountsFromItsStart)
{
    Bytes data = Pattern(1000, 4);
    WriteFile(Path("f"), data);
    SHORT h = DOSOpen(Path("f").c_str(), 0);
    ASSERT_GT(h, 0);
    VFHANDLEREC rec{static_cast<WORD>(h), 512};
    VFILE *vf = VFOpen(reinterpret_cast<LPCSTR>(&rec), nullptr);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->dwMode, 0x2002u);
    EXPECT_EQ(VFTell(vf), 0);
    BYTE b[10];
    ASSERT_EQ(VFRead(b, 1, 10, vf), 10u);
    EXPECT_EQ(Bytes(b, b + 10), Bytes(data.begin() + 512, data.begin() + 522));
    EXPECT_EQ(VFTell(vf), 10);
    EXPECT_EQ(VFSeek(vf, 0, 0), 0);
    EXPECT_EQ(VFGetc(vf), data[512]);
    EXPECT_EQ(VFSeek(vf, 0, 2), 0);
    EXPECT_EQ(VFTell(vf), 1000 - 512);
    EXPECT_EQ(VFClose(vf), 0);
    // The caller's handle stays open.
    EXPECT_EQ(DOSSeek(h, 3, 0), 3);
    EXPECT_EQ(DOSClose(h), 0);

    VFHANDLEREC none{0, 0};
    EXPECT_EQ(VFOpen(reinterpret_cast<LPCSTR>(&none), nullptr), nullptr);
    VFHANDLEREC negative{0xFFFF, 0};
    EXPECT_EQ(VFOpen(reinterpret_cast<LPCSTR>(&negative), nullptr), nullptr);
}

TEST_F(VFDisk, PageSizeRules)
{
    WriteFile(Path("f"), Pattern(10));
    VFILE *vf = VFOpen(Path("f").c_str(), "rb");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(VFSetPageSize(vf, 100), 0);
    EXPECT_EQ(vf->dwPageSize, 256u);  // the smallest page
    EXPECT_EQ(VFSetPageSize(vf, 32768), -1);  // one DOS transfer per page
    EXPECT_EQ(vf->dwPageSize, 256u);
    EXPECT_EQ(VFSetPageSize(vf, 32767), 0);
    EXPECT_EQ(vf->dwPageSize, 32767u);
    EXPECT_GE(VFGetc(vf), 0);
    EXPECT_EQ(VFSetPageSize(vf, 4096), -1);  // pages exist
    EXPECT_EQ(vf->dwPageSize, 32767u);
    EXPECT_EQ(VFClose(vf), 0);
}

TEST_F(VFDisk, ItemSizeTimesCountDoesNotWrap)
{
    Bytes data = Pattern(512, 5);
    WriteFile(Path("f"), data);
    VFILE *vf = VFOpen(Path("f").c_str(), "rb");
    ASSERT_NE(vf, nullptr);
    Bytes got(512);
    // 256 x 0x01000001 is 2^32 + 256: a 32-bit product would ask for 256 bytes.
    EXPECT_EQ(VFRead(got.data(), 256, 0x01000001u, vf), 2u);
    EXPECT_EQ(got, data);
    EXPECT_EQ(VFClose(vf), 0);
}

// A far position with small pages would need millions of page records; the
// access fails instead, without taking memory.
TEST_F(VFDisk, FarPositionFailsCleanly)
{
    VFILE *vf = VFOpen(Path("f").c_str(), "wb+");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, 256), 0);
    size_t before = QvxHookMemoryInUse();
    EXPECT_EQ(VFSeek(vf, 0x7FFFFF00, 0), 0);
    EXPECT_EQ(VFPutc('x', vf), -1);
    EXPECT_EQ(vf->dwFileSize, 0u);  // a write that stored nothing leaves the size
    BYTE b;
    EXPECT_EQ(VFRead(&b, 1, 1, vf), 0u);
    EXPECT_EQ(vf->wPageCount, 0);
    EXPECT_LT(QvxHookMemoryInUse(), before + 65536);
    // The last page the array can index still works.
    EXPECT_EQ(VFSeek(vf, 65534 * 256 + 10, 0), 0);
    EXPECT_EQ(VFPutc('y', vf), 'y');
    EXPECT_EQ(vf->wPageCount, 65535);
    EXPECT_EQ(VFSeek(vf, 65535 * 256, 0), 0);
    EXPECT_EQ(VFPutc('z', vf), -1);
    EXPECT_EQ(VFClose(vf), 0);
    Bytes got = ReadFile(Path("f"));
    ASSERT_EQ(got.size(), 65534u * 256 + 11);
    EXPECT_EQ(got.back(), 'y');
}

// A file many times larger than the memory that is left: the oldest page is
// written back and its memory reused, and the file reads back intact, also
// through the same small memory.
TEST_F(VFDisk, PagesAreEvictedAndWrittenBackUnderLittleMemory)
{
    const DWORD ps = 4096;
    Bytes data = Pattern(200000, 6);
    VFILE *vf = VFOpen(Path("f").c_str(), "wb+");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, ps), 0);
    AllowPages(3, ps);
    size_t done = 0, step = 1;
    while (done < data.size()) {  // uneven pieces that cross page ends
        size_t n = std::min(step, data.size() - done);
        ASSERT_EQ(VFWrite(data.data() + done, 1, static_cast<DWORD>(n), vf), n) << "at " << done;
        done += n;
        step = step * 7 % 9973 + 1;
    }
    EXPECT_EQ(vf->wPageCount, (200000 + ps - 1) / ps);
    EXPECT_LE(PagesLoaded(vf), 3);
    // Rewrite a header at the front, as a BMP writer does at the end.
    ASSERT_EQ(VFSeek(vf, 0, 0), 0);
    Bytes header = Pattern(54, 7);
    ASSERT_EQ(VFWrite(header.data(), 54, 1, vf), 1u);
    std::copy(header.begin(), header.end(), data.begin());
    // Read a piece from the middle back before closing.
    ASSERT_EQ(VFSeek(vf, 123456, 0), 0);
    Bytes mid(5000);
    ASSERT_EQ(VFRead(mid.data(), 1, 5000, vf), 5000u);
    EXPECT_EQ(mid, Bytes(data.begin() + 123456, data.begin() + 128456));
    EXPECT_EQ(VFClose(vf), 0);
    QvxHookSetMemoryLimit(SIZE_MAX);
    EXPECT_EQ(ReadFile(Path("f")), data);

    vf = VFOpen(Path("f").c_str(), "rb");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, ps), 0);
    AllowPages(2, ps);
    Bytes got(data.size());
    for (size_t at : {150000u, 0u, 199990u, 4095u, 77777u}) {  // jumps back and forth
        ASSERT_EQ(VFSeek(vf, static_cast<LONG>(at), 0), 0);
        DWORD n = static_cast<DWORD>(std::min<size_t>(9000, data.size() - at));
        ASSERT_EQ(VFRead(got.data(), 1, n, vf), n);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, data.begin() + at)) << "at " << at;
    }
    EXPECT_LE(PagesLoaded(vf), 2);
    EXPECT_EQ(VFClose(vf), 0);
}

// With memory for a single page, writing goes on as long as a second page
// exists to take it from; the very first page needs memory of its own.
TEST_F(VFDisk, OnePageOfMemoryIsEnough)
{
    const DWORD ps = 4096;
    Bytes data = Pattern(30000, 8);
    VFILE *vf = VFOpen(Path("f").c_str(), "wb+");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, ps), 0);
    AllowPages(1, ps);
    ASSERT_EQ(VFWrite(data.data(), 1, 30000, vf), 30000u);
    EXPECT_EQ(PagesLoaded(vf), 1);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(ReadFile(Path("f")), data);

    vf = VFOpen(Path("g").c_str(), "wb+");
    ASSERT_NE(vf, nullptr);
    AllowPages(0, 0);
    EXPECT_EQ(VFWrite(data.data(), 1, 100, vf), 0u);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_TRUE(ReadFile(Path("g")).empty());
}

// Random seeks, reads and writes on tiny pages with memory for three pages,
// checked against a plain byte vector.
TEST_F(VFDisk, RandomAccessMatchesAModel)
{
    const DWORD ps = 4096;
    std::mt19937 rng(1234);
    Bytes model;
    VFILE *vf = VFOpen(Path("f").c_str(), "wb+");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, ps), 0);
    AllowPages(3, ps);
    size_t pos = 0;
    for (int op = 0; op < 3000; op++) {
        int kind = static_cast<int>(rng() % 3);
        if (kind == 0) {
            pos = rng() % 70000;
            ASSERT_EQ(VFSeek(vf, static_cast<LONG>(pos), 0), 0);
        } else if (kind == 1) {
            size_t n = rng() % 9000 + 1;
            Bytes piece = Pattern(n, static_cast<unsigned>(op));
            ASSERT_EQ(VFWrite(piece.data(), 1, static_cast<DWORD>(n), vf), n) << "op " << op;
            if (model.size() < pos + n) model.resize(pos + n, 0);
            std::copy(piece.begin(), piece.end(), model.begin() + static_cast<long>(pos));
            pos += n;
        } else {
            size_t n = rng() % 9000 + 1;
            Bytes got(n);
            size_t want = pos < model.size() ? std::min(n, model.size() - pos) : 0;
            ASSERT_EQ(VFRead(got.data(), 1, static_cast<DWORD>(n), vf), want) << "op " << op;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(want),
                                   model.begin() + static_cast<long>(pos)))
                << "op " << op;
            pos += want;
        }
        ASSERT_EQ(VFTell(vf), static_cast<LONG>(pos));
        ASSERT_LE(PagesLoaded(vf), 3);
    }
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(ReadFile(Path("f")), model);
}

// A page evicted after a small change leaves the DOS file shorter than the
// virtual one; a page between it and the end then reads as zeros.
TEST_F(VFDisk, PageBeyondTheWrittenBackPartReadsAsZeros)
{
    const DWORD ps = 4096;
    VFILE *vf = VFOpen(Path("f").c_str(), "wb+");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, ps), 0);
    AllowPages(2, ps);
    Bytes a = Pattern(10, 1), b = Pattern(10, 2);
    ASSERT_EQ(VFWrite(a.data(), 1, 10, vf), 10u);  // page 0
    ASSERT_EQ(VFSeek(vf, 10 * ps, 0), 0);
    ASSERT_EQ(VFWrite(b.data(), 1, 10, vf), 10u);  // page 10
    ASSERT_EQ(VFSeek(vf, 5 * ps, 0), 0);            // page 5: page 0 goes back to disk
    Bytes got(10, 0xEE);
    ASSERT_EQ(VFRead(got.data(), 1, 10, vf), 10u);
    EXPECT_EQ(got, Bytes(10, 0));
    ASSERT_EQ(VFSeek(vf, 0, 0), 0);
    ASSERT_EQ(VFRead(got.data(), 1, 10, vf), 10u);
    EXPECT_EQ(got, a);
    EXPECT_EQ(VFClose(vf), 0);
    Bytes want(10 * ps + 10, 0);
    std::copy(a.begin(), a.end(), want.begin());
    std::copy(b.begin(), b.end(), want.begin() + 10 * ps);
    EXPECT_EQ(ReadFile(Path("f")), want);
}

// A write-only file goes back to an evicted page (a header written last):
// the DOS handle cannot read, and the page needs no content from disk.
TEST_F(VFDisk, WriteOnlyFileReturnsToAnEvictedPage)
{
    const DWORD ps = 4096;
    WriteFile(Path("f"), Pattern(100, 9));
    VFILE *vf = VFOpen(Path("f").c_str(), "wb");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, ps), 0);
    AllowPages(2, ps);
    Bytes data = Pattern(5 * ps, 3);
    ASSERT_EQ(VFWrite(data.data(), ps, 5, vf), 5u);
    ASSERT_EQ(VFSeek(vf, 100, 0), 0);
    ASSERT_EQ(VFWrite("HDR", 3, 1, vf), 1u);
    EXPECT_EQ(VFClose(vf), 0);
    std::memcpy(data.data() + 100, "HDR", 3);
    EXPECT_EQ(ReadFile(Path("f")), data);
}

TEST_F(VFDisk, FailedWriteBackAtCloseIsReportedAndFreesEverything)
{
    VFILE *vf = VFOpen(Path("f").c_str(), "wb");
    ASSERT_NE(vf, nullptr);
    Bytes data = Pattern(70000);
    ASSERT_EQ(VFWrite(data.data(), 1, 70000, vf), 70000u);
    QvxHookFailWritesAfter(0);
    EXPECT_EQ(VFClose(vf), -1);  // TearDown checks that no block is left
}

// An eviction whose write-back fails stops the write; the page keeps its
// changes, so nothing is lost once writing works again.
TEST_F(VFDisk, FailedEvictionStopsTheWriteAndKeepsThePage)
{
    const DWORD ps = 4096;
    VFILE *vf = VFOpen(Path("f").c_str(), "wb+");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, ps), 0);
    AllowPages(1, ps);
    Bytes data = Pattern(2 * ps, 4);
    QvxHookFailWritesAfter(0);
    EXPECT_EQ(VFWrite(data.data(), 1, 2 * ps, vf), ps);
    EXPECT_EQ(VFTell(vf), static_cast<LONG>(ps));
    QvxHookFailWritesAfter(-1);
    EXPECT_EQ(VFWrite(data.data() + ps, 1, ps, vf), ps);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(ReadFile(Path("f")), data);
}

TEST_F(VFDisk, FailedSeekWhenMeasuringTheFileFailsTheOpen)
{
    WriteFile(Path("f"), Pattern(10));
    QvxHookFailSeeksAfter(0);
    EXPECT_EQ(VFOpen(Path("f").c_str(), "rb"), nullptr);
    EXPECT_EQ(VFOpen(Path("f").c_str(), "wb"), nullptr);  // cutting needs a seek too
    QvxHookFailSeeksAfter(-1);
    EXPECT_EQ(ReadFile(Path("f")), Pattern(10));
}
