// Opening and closing conversion files, DOS handles and huge transfers, the
// largest buffer, the memory helpers, and the small row and file helpers.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstring>
#include <string>

#include "qvxhooks.h"
#include "qvxsup.h"
#include "testutil.h"

using namespace qvxtest;

namespace {
// The count includes the two dot entries and the descriptor that opendir itself holds. These are
// the same on each call, so only differences between two counts mean anything.
int OpenDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) n++;
        closedir(d);
    }
    return n;
}
}  // namespace

TEST(OpenInOutFiles, NamesAndFailures)
{
    TempDir dir;
    std::string in = dir.Path("in.bin"), out = dir.Path("out.bin");
    WriteFile(in, Bytes(10, 1));
    // A first byte of zero counts as no name. It gives 3 for the input and 4 for the output, apart
    // from 10 and 14 for files that cannot be opened.
    char badName[2] = {0, 'x'};
    MEMFILEDESC desc{};
    desc.kind = 'm';
    // The baseline is taken after the input file has been written and closed.
    int fds = OpenDescriptors();
    struct Case {
        const char *what;
        char *in, *out;
        short want;
    } cases[] = {
        {"input without name", badName, out.data(), 3},
        {"null input", nullptr, out.data(), 3},
        {"null output", in.data(), nullptr, 4},
        {"output without name", in.data(), badName, 4},
        {"missing input", const_cast<char *>("/nonexistent/in"), out.data(), 10},
        {"output in a missing folder", in.data(), const_cast<char *>("/nonexistent/out"), 14},
        {"memory input in a stream build", reinterpret_cast<char *>(&desc), out.data(), 10},
        {"memory output in a stream build", in.data(), reinterpret_cast<char *>(&desc), 14},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OpenInOutFiles(c.in, c.out), c.want) << c.what;
        // Both streams must be null after any failure. In the cases that return 14 the input may
        // already be open, so it has to be closed again, which the descriptor count confirms.
        EXPECT_EQ(bmpState.fpIn, nullptr) << c.what;
        EXPECT_EQ(bmpState.fpOut, nullptr) << c.what;
        EXPECT_EQ(OpenDescriptors(), fds) << c.what;
    }
    ASSERT_EQ(OpenInOutFiles(in.data(), out.data()), 0);
    // One descriptor for each file, and both must be gone after the close.
    EXPECT_EQ(OpenDescriptors(), fds + 2);
    EXPECT_EQ(CloseInOutFiles(), 0);
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(CloseInOutFiles(), 0);  // nothing open
    EXPECT_EQ(OpenInFile(in.data()), 0);
    EXPECT_EQ(OpenOutFile(out.data()), 0);
    EXPECT_EQ(CloseInOutFiles(), 0);
    EXPECT_EQ(OpenInFile(badName), 3);
    EXPECT_EQ(OpenOutFile(nullptr), 4);
}

TEST(OpenInOutFiles, LongNamesOpen)
{
    TempDir dir;
    std::string sub = dir.Dir();
    // Each folder adds 61 characters with its slash, 183 in all. The path therefore passes 128
    // characters while each single name stays short enough for the file system.
    for (int i = 0; i < 3; i++) {
        sub += "/" + std::string(60, char('a' + i));
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    }
    std::string in = sub + "/input-file-name.bin", out = sub + "/output-file-name.bmp";
    ASSERT_GT(in.size(), 128u);
    WriteFile(in, Bytes(4, 2));
    EXPECT_EQ(OpenInOutFiles(in.data(), out.data()), 0);
    EXPECT_EQ(CloseInOutFiles(), 0);
}

TEST(CloseInOutFiles, ReportsAFailedFlush)
{
    TempDir dir;
    std::string in = dir.Path("in.bin");
    char full[] = "/dev/full";  // takes no data: the buffered bytes are lost at the close
    WriteFile(in, Bytes(10, 1));
    ASSERT_EQ(OpenInOutFiles(in.data(), full), 0);
    // The write reports all 6 bytes because they only reach the stream's buffer. The device
    // refuses them when the buffer is flushed, so the result of the close is the only sign of the
    // loss.
    EXPECT_EQ(StmWrite("abcdef", 1, 6, bmpState.fpOut), 6u);
    EXPECT_EQ(CloseInOutFiles(), -1);
}

TEST(Handles, OpenCreateCloseAndCopy)
{
    TempDir dir;
    std::string in = dir.Path("in.bin"), out = dir.Path("out.bin");
    // 100000 bytes is more than a 16-bit count can express, so the copy cannot be done with one
    // 16-bit transfer.
    Bytes data(100000);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 7);
    WriteFile(in, data);
    EXPECT_EQ(OpenInOutHandles(nullptr, out.data()), 3);
    EXPECT_EQ(OpenInOutHandles(in.data(), nullptr), 4);
    // 0 in hIn stands for no open handle.
    EXPECT_EQ(bmpState.hIn, 0);
    EXPECT_EQ(OpenInOutHandles(const_cast<char *>("/nonexistent"), out.data()), 10);
    EXPECT_EQ(OpenInOutHandles(in.data(), const_cast<char *>("/nonexistent/x")), 14);
    // The input existed in the last call, so its handle has to be closed and cleared when the
    // output cannot be created.
    EXPECT_EQ(bmpState.hIn, 0);
    size_t blocks = QvxHookBlocksInUse();
    EXPECT_EQ(CopyInToOut(in.data(), out.data()), 0);
    EXPECT_EQ(ReadFile(out), data);
    EXPECT_EQ(QvxHookBlocksInUse(), blocks);
    // After 1000 bytes the writes fall short, and the copy must report 13 and not succeed with a
    // cut file.
    QvxHookFailWritesAfter(1000);
    EXPECT_EQ(CopyInToOut(in.data(), out.data()), 13);
    QvxHookReset();
}

TEST(HugeHandleRead, ReturnsWhatWasRead)
{
    TempDir dir;
    struct Case {
        size_t fileSize;
        DWORD ask, want;
    } cases[] = {
        {65535, 70000, 65535},
        {32767, 40000, 32767},  // the second piece finds the end: the first piece's bytes count
        {65536, 65536, 65536},
        {0, 10, 0},
    };
    for (const Case &c : cases) {
        Bytes data(c.fileSize);
        // Mixing in the high byte gives each 256-byte stretch its own pattern, so a piece stored
        // at a wrong offset is noticed. A plain count would repeat and hide it.
        for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i ^ (i >> 8));
        WriteFile(dir.Path("f"), data);
        SHORT h = DOSOpen(dir.Path("f").c_str(), 0);
        // The one extra byte is a guard: it must still hold 0xEE after the read.
        Bytes buf(c.ask + 1, 0xEE);
        EXPECT_EQ(HugeHandleRead(h, buf.data(), c.ask), c.want) << c.fileSize;
        // An empty vector may have a null data pointer, so the comparison is skipped when nothing
        // was read.
        if (c.want) {
            EXPECT_EQ(0, std::memcmp(buf.data(), data.data(), c.want));
        }
        EXPECT_EQ(buf[c.ask], 0xEE);
        DOSClose(h);
    }
}

TEST(HugeHandleWrite, WritesLargeBlocksAndReportsShortWrites)
{
    TempDir dir;
    Bytes data(100000, 0x5C);
    SHORT h = DOSCreate(dir.Path("w").c_str(), 0);
    EXPECT_EQ(HugeHandleWrite(h, data.data(), 100000), 100000u);
    DOSClose(h);
    EXPECT_EQ(ReadFile(dir.Path("w")).size(), 100000u);
    h = DOSCreate(dir.Path("w").c_str(), 0);
    // The limit of 40000 falls inside the request. The result is the number of bytes written so
    // far, so callers have to compare it with what they asked for.
    QvxHookFailWritesAfter(40000);
    EXPECT_EQ(HugeHandleWrite(h, data.data(), 100000), 40000u);
    QvxHookFailWritesAfter(0);
    EXPECT_EQ(HugeHandleWrite(h, data.data(), 10), 0u);
    // The hooks act on the whole process, so they must be reset before another test writes.
    QvxHookReset();
    DOSClose(h);
}

TEST(DOSWrite, ZeroCountCutsTheFileAtThePosition)
{
    TempDir dir;
    WriteFile(dir.Path("z"), Bytes(50, 1));
    // The file must be opened for writing as well, since the zero-length write below changes its
    // size from 50 to 20.
    SHORT h = DOSOpen(dir.Path("z").c_str(), 2);
    EXPECT_EQ(DOSSeek(h, 20, 0), 20);
    EXPECT_EQ(DOSWrite(h, "", 0), 0);
    DOSClose(h);
    EXPECT_EQ(ReadFile(dir.Path("z")).size(), 20u);
    EXPECT_EQ(DOSOpen("/nonexistent", 0), -1);
    EXPECT_EQ(DOSSeek(-1, 0, 0), -1);
}

TEST(HugeStream, SharesThePositionWithTheBufferedStream)
{
    TempDir dir;
    Bytes data(200000);
    // The pattern repeats every 251 bytes, which does not line up with power-of-two buffers, so
    // data taken from a wrong buffer boundary differs.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i % 251);
    WriteFile(dir.Path("s"), data);
    STREAM fp = StmOpen(dir.Path("s").c_str(), "rb");
    BYTE head[3];
    ASSERT_EQ(StmRead(head, 1, 3, fp), 3u);  // the stream's buffer now holds far more than 3 bytes
    Bytes big(100000);
    // The result counts bytes, not units: 1000 units of 100 give 100000. Reading must go on at
    // offset 3, not where the stream's read-ahead left the file.
    EXPECT_EQ(HugeStreamRead(big.data(), 1000, 100, fp), 100000u);
    EXPECT_EQ(0, std::memcmp(big.data(), data.data() + 3, big.size()));
    // 3 + 100000. The buffered calls have to see the position that the huge read left behind.
    EXPECT_EQ(StmTell(fp), 100003);
    EXPECT_EQ(StmGetc(fp), data[100003]);
    StmClose(fp);

    STREAM out = StmOpen(dir.Path("o").c_str(), "wb+");
    // These two bytes may still be in the stream's buffer when the huge write starts, and they
    // must reach the file before it.
    StmWrite("xy", 1, 2, out);
    EXPECT_EQ(HugeStreamWrite(data.data(), 2, 50000, out), 100000u);
    StmWrite("z", 1, 1, out);
    StmClose(out);
    Bytes o = ReadFile(dir.Path("o"));
    ASSERT_EQ(o.size(), 100003u);
    EXPECT_EQ(o[0], 'x');
    EXPECT_EQ(o[2], data[0]);
    // The file holds 2 + 100000 + 1 bytes, so the final buffered byte is at index 100002.
    EXPECT_EQ(o[100002], 'z');
}

TEST(AllocLargestBuffer, StepsDownBy4096)
{
    // The sizes tried are 32767, 28671 and so on, down to 8191 and 4095. With 10000 bytes
    // available 12287 is too much and 8191 fits; with 4094 even the last size fails and the result
    // is null.
    struct Case {
        size_t available;
        DWORD want;
    } cases[] = {{SIZE_MAX, 32767}, {10000, 8191}, {4095, 4095}, {4094, 0}};
    for (const Case &c : cases) {
        // The limit is on total use, so memory already taken is added to get the wanted headroom.
        QvxHookSetMemoryLimit(c.available == SIZE_MAX ? SIZE_MAX : QvxHookMemoryInUse() + c.available);
        DWORD size = 1;
        void *p = AllocLargestBuffer(&size);
        EXPECT_EQ(p != nullptr, c.want != 0) << c.available;
        if (p) {
            EXPECT_EQ(size, c.want);
            // Reading the last byte shows that the full size can be used and is cleared.
            EXPECT_EQ(static_cast<BYTE *>(p)[size - 1], 0);
        }
        // The block must be released before the handle variant runs, or that one would find less
        // memory and settle for a smaller size. After a failure the pointer is null here.
        SupFree(p);
        HGLOBAL h = AllocLargestHandle(&size);
        EXPECT_EQ(h != nullptr, c.want != 0);
        if (h) {
            EXPECT_EQ(GlobalSize(h), c.want);
        }
        GlobalFree(h);
    }
    QvxHookReset();
}

TEST(MemoryHelpers, ResizeKeepsContent)
{
    // With no old block the call acts as an allocation, and the new memory is zeroed.
    auto *p = static_cast<BYTE *>(HugeReAlloc(nullptr, 100000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99999], 0);
    for (int i = 0; i < 100000; i++) p[i] = static_cast<BYTE>(i * 13);
    // The block may move, so p must not be used after this call.
    auto *q = static_cast<BYTE *>(HugeReAlloc(p, 50000));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 50000; i++) ASSERT_EQ(q[i], static_cast<BYTE>(i * 13));
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 1000);
    // A failed resize returns null and leaves q with the caller. Writing the result straight over
    // the only pointer would lose the block.
    EXPECT_EQ(HugeReAlloc(q, 200000), nullptr);
    EXPECT_EQ(q[49999], static_cast<BYTE>(49999 * 13));  // the old block stays
    QvxHookReset();
    SupFree(q);

    HGLOBAL h = GlobalAlloc(GHND, 10);
    static_cast<BYTE *>(GlobalLock(h))[9] = 42;
    GlobalUnlock(h);
    HGLOBAL h2 = GlobalReAllocCopy(h, 20, GHND);
    ASSERT_NE(h2, nullptr);
    // Byte 9 is the last of the 10 old bytes, so a copy that is one byte short would be caught.
    EXPECT_EQ(static_cast<BYTE *>(GlobalLock(h2))[9], 42);
    GlobalUnlock(h2);
    GlobalFree(h2);

    auto *l = static_cast<BYTE *>(FarLocalCalloc(4, 8));
    ASSERT_NE(l, nullptr);
    l[31] = 9;
    // With the limit equal to current use there is no room for anything more.
    QvxHookSetMemoryLimit(QvxHookMemoryInUse());
    auto *l2 = static_cast<BYTE *>(FarLocalReAlloc(l, 4000));
    // Unlike HugeReAlloc, a failure here does not give null, so a caller cannot tell from a null
    // check that the block is still 32 bytes long.
    EXPECT_EQ(l2, l);  // no room: the old block comes back
    QvxHookReset();
    l2 = static_cast<BYTE *>(FarLocalReAlloc(l, 4000));
    ASSERT_NE(l2, nullptr);
    // Byte 31 is the last of the 4 * 8 old bytes, and the part added behind it must be zero.
    EXPECT_EQ(l2[31], 9);
    EXPECT_EQ(l2[3999], 0);
    FarLocalFree(l2);
}

TEST(RowHelpers, ReverseBytesAndFindFileExtension)
{
    BYTE b[4] = {'a', 'b', 'c', 'd'};
    ReverseBytes(b, 4);
    // The first and third bytes change places while the second and fourth stay, so the result is
    // not the full reversal dcba.
    EXPECT_EQ(0, std::memcmp(b, "cbad", 4));
    struct Case {
        const char *name;
        const char *ext;   // null: no extension
        const char *after; // the name afterwards
    } cases[] = {
        {"PICTURE.TGA", "TGA", "PICTURE.TGA"},
        {"name.", nullptr, "name"},
        {"my file.tga", nullptr, "my file.tga"},
        {"noext", nullptr, "noext"},
    };
    for (const Case &c : cases) {
        char buf[32];
        // The name is copied to a writable buffer because the search may change it: "name." loses
        // its dot.
        std::strcpy(buf, c.name);
        LPSTR ext = FindFileExtension(buf);
        if (c.ext) {
            ASSERT_NE(ext, nullptr);
            EXPECT_STREQ(ext, c.ext);
            // The result points into the caller's buffer, just behind the dot, so it lives only as
            // long as that buffer. For PICTURE.TGA it is buf + 8.
            EXPECT_EQ(ext, buf + (std::strchr(c.name, '.') - c.name) + 1);
        } else {
            EXPECT_EQ(ext, nullptr) << c.name;
        }
        EXPECT_STREQ(buf, c.after);
    }
}

TEST(ThresholdRowToMono, ThresholdsByChannel)
{
    // The row width comes from this shared state, not from an argument. Four pixels fill the upper
    // half of the output byte, and the unused lower half stays 1.
    bmpState.bmih.biWidth = 4;
    const BYTE rgb[12] = {0, 0, 126, 0, 0, 127, 0, 0, 254, 200, 200, 200};  // blue, green, red
    BYTE out[1];
    // The red threshold is a percentage in the high byte of this argument: 50 gives 127. Only the
    // first pixel is below it, so only the top bit is cleared.
    ThresholdRowToMono(rgb, out, 0, 1, 24, nullptr, 0x40, 50 << 8, 0);
    EXPECT_EQ(out[0], 0x7F);  // only red 126 < 127
    ThresholdRowToMono(rgb, out, 0, 1, 24, nullptr, 0x40, 100 << 8, 0);
    EXPECT_EQ(out[0], 0x2F);  // 100% is 254: red 254 keeps its bit, the grey 200 does not
    // Luminance takes its percentage from the low byte. Pure red 254 is dark by that measure,
    // while the grey 200 keeps its bit.
    ThresholdRowToMono(rgb, out, 0, 1, 24, nullptr, 0x80, 50, 0);
    EXPECT_EQ(out[0], 0x1F);  // luminance below 127 for the first three
    const RGBQUAD pal[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    const BYTE idx4[2] = {0x01, 0x10};
    // The threshold is now in the last argument. The indexes 0, 1, 1, 0 go through the palette as
    // black, white, white, black, giving 0110 and four unused ones.
    ThresholdRowToMono(idx4, out, 0, 1, 4, pal, 0x20, 0, 50);
    EXPECT_EQ(out[0], 0x6F);
    const BYTE mono[1] = {0xA5};
    // One-bit input passes through unchanged, including the four bits beyond the width.
    ThresholdRowToMono(mono, out, 0, 1, 1, pal, 0x80, 50, 0);
    EXPECT_EQ(out[0], 0xA5);
}

TEST(Files, RemoveAndRename)
{
    TempDir dir;
    WriteFile(dir.Path("a"), Bytes(3, 1));
    EXPECT_EQ(RenameFile(dir.Path("a").data(), dir.Path("b").data()), 0);
    EXPECT_TRUE(FileExists(dir.Path("b")));
    EXPECT_EQ(RemoveFile(dir.Path("b").data()), 0);
    // The file is already gone, so a second removal has to report failure.
    EXPECT_EQ(RemoveFile(dir.Path("b").data()), -1);
    EXPECT_EQ(NullDispProc(5), 0);
}
