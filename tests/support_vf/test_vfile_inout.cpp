// The raster support library's input and output opened as memory files.
#include "vftest.h"

using namespace vftest;
using qvxtest::CorpusPath;
using qvxtest::ReadFile;

namespace {

// Runs the library's paired open and close of input and output, with a memory descriptor passed
// where a path is expected. OpenInOutFiles leaves both streams in bmpState, the helper copies
// through them, and CloseInOutFiles gives the blocks back to their descriptors or frees them.
// Results are therefore compared only after the close, and each test frees the blocks it was
// handed.
LPSTR Arg(MEMFILEDESC &d) { return reinterpret_cast<LPSTR>(&d); }

// Copies the input to the output in pieces, then patches the output's first
// four bytes, as a writer that fills in a header at the end does.
void CopyThrough()
{
    BYTE buf[1000];
    // A failed ASSERT here leaves only this helper; the calling test goes on to its own checks.
    size_t n;
    while ((n = StmRead(buf, 1, sizeof buf, bmpState.fpIn)) > 0) ASSERT_EQ(StmWrite(buf, 1, n, bmpState.fpOut), n);
    ASSERT_EQ(StmSeek(bmpState.fpOut, 0, 0), 0);
    ASSERT_EQ(StmWrite("QVX!", 1, 4, bmpState.fpOut), 4u);
    ASSERT_EQ(StmSeek(bmpState.fpOut, 0, 2), 0);
}

}  // namespace

class VFInOut : public VFTest {};

TEST_F(VFInOut, MemoryInputAndOutput)
{
    Bytes src = ReadFile(CorpusPath("gif/gm_rose.gif"));
    ASSERT_GT(src.size(), 1000u);
    // The value becomes the input descriptor's free flag: with 1 the close frees the block, with 0
    // it returns the same one.
    for (uint16_t inFree : {0, 1}) {
        SCOPED_TRACE(inFree ? "input freed at close" : "input handed back");
        MEMFILEDESC in = MakeDesc(&src, inFree);
        MEMFILEDESC out = MakeDesc(nullptr, 0);
        // Kept aside because an open memory file takes the pointer out of its descriptor.
        void *inBlock = in.data;
        ASSERT_EQ(OpenInOutFiles(Arg(in), Arg(out)), 0);
        ASSERT_NE(bmpState.fpIn, nullptr);
        ASSERT_NE(bmpState.fpOut, nullptr);
        EXPECT_EQ(bmpState.fpIn->dwMode, 0x9000u);   // "rbm"
        EXPECT_EQ(bmpState.fpOut->dwMode, 0x9301u);  // "wbm"
        CopyThrough();
        EXPECT_EQ(StmGetc(bmpState.fpIn), -1);
        EXPECT_EQ(CloseInOutFiles(), 0);
        EXPECT_EQ(bmpState.fpIn, nullptr);
        EXPECT_EQ(bmpState.fpOut, nullptr);

        Bytes want = src;
        std::memcpy(want.data(), "QVX!", 4);
        ASSERT_NE(out.data, nullptr);
        EXPECT_EQ(out.size, src.size());
        EXPECT_EQ(BlockOf(out), want);
        // The output was made with free flag 0, so its block belongs to the test after the close.
        std::free(out.data);
        if (inFree) {
            EXPECT_EQ(in.data, nullptr);
        } else {
            EXPECT_EQ(in.data, inBlock);
            EXPECT_EQ(BlockOf(in), src);
            std::free(in.data);
        }
    }
}

TEST_F(VFInOut, FailuresCloseWhatWasOpened)
{
    Bytes src(100, 1);
    MEMFILEDESC in = MakeDesc(&src, 0);
    void *inBlock = in.data;
    MEMFILEDESC notMem = MakeDesc(nullptr, 0);
    // A kind the open does not accept: the result is 3 when it is the input and 4 when it is the
    // output.
    notMem.kind = 'x';
    EXPECT_EQ(OpenInOutFiles(Arg(notMem), Arg(in)), 3);
    EXPECT_EQ(OpenInOutFiles(Arg(in), Arg(notMem)), 4);
    EXPECT_EQ(in.data, inBlock);  // the input went back at the failure's close
    // The directory is missing, so the output cannot be created after the input has already been
    // opened.
    std::string bad = Path("no/such/dir/out.bmp");
    EXPECT_EQ(OpenInOutFiles(Arg(in), bad.data()), 14);
    EXPECT_EQ(bmpState.fpIn, nullptr);
    EXPECT_EQ(in.data, inBlock);
    EXPECT_EQ(in.size, 100u);
    std::string missing = Path("missing.gif");
    MEMFILEDESC out = MakeDesc(nullptr, 0);
    EXPECT_EQ(OpenInOutFiles(missing.data(), Arg(out)), 10);
    EXPECT_EQ(out.data, nullptr);
    // Free flag 0 and a close after each failure leave this block with the test.
    std::free(in.data);
}

TEST_F(VFInOut, PathInputMemoryOutput)
{
    std::string path = CorpusPath("gif/im_4colours.gif");
    Bytes src = ReadFile(path);
    ASSERT_FALSE(src.empty());
    MEMFILEDESC out = MakeDesc(nullptr, 0);
    ASSERT_EQ(OpenInOutFiles(path.data(), Arg(out)), 0);
    CopyThrough();
    EXPECT_EQ(CloseInOutFiles(), 0);
    Bytes want = src;
    std::memcpy(want.data(), "QVX!", 4);
    EXPECT_EQ(BlockOf(out), want);
    std::free(out.data);
}

// A BMP whose conversion wrote fewer rows than its header counts is
// completed with zeros up to bfSize, in a memory file and on disk alike.
TEST_F(VFInOut, CompleteBMPFileAddsTheMissingRows)
{
    Bytes src(10, 1);
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory file" : "disk file");
        // In the disk pass neither descriptor is opened; the paths are used instead.
        MEMFILEDESC in = MakeDesc(memory ? &src : nullptr, 1), out = MakeDesc(nullptr, 0);
        std::string inPath = Path("in.bin"), outPath = Path("out.bmp");
        qvxtest::WriteFile(inPath, src);
        ASSERT_EQ(memory ? OpenInOutFiles(Arg(in), Arg(out)) : OpenInOutFiles(inPath.data(), outPath.data()), 0);
        // Nonzero filler, so the header can be told apart from the zeros added after it.
        Bytes header(54, 0xAB);
        ASSERT_EQ(StmWrite(header.data(), 1, header.size(), bmpState.fpOut), header.size());
        bmpState.bmfh.bfType = 0;
        bmpState.bmfh.bfSize = 5000;
        EXPECT_EQ(CompleteBMPFile(), 0);  // not a BMP: left alone
        // The bytes "BM" as a little-endian word; with it the file grows from 54 to 5000 bytes,
        // which is 4946 zeros.
        bmpState.bmfh.bfType = 0x4D42;
        EXPECT_EQ(CompleteBMPFile(), 0);
        // Completing the file must not move the write position, which stays just after the header.
        EXPECT_EQ(StmTell(bmpState.fpOut), 54);
        EXPECT_EQ(CloseInOutFiles(), 0);
        Bytes got = memory ? BlockOf(out) : ReadFile(outPath);
        Bytes want = header;
        want.resize(5000, 0);
        EXPECT_EQ(got, want);
        // In the disk pass the pointer is still null, and freeing null does nothing.
        std::free(out.data);
    }
}
