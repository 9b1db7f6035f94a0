// Text mode: LF stored as CR LF, CRs dropped on reading, lines.
#include "vftest.h"

using namespace vftest;
using qvxtest::ReadFile;
using qvxtest::WriteFile;

namespace {
Bytes B(const std::string &s) { return Bytes(s.begin(), s.end()); }
std::string S(const Bytes &b) { return std::string(b.begin(), b.end()); }
}  // namespace

class VFText : public VFTest {};

TEST_F(VFText, DiskRoundTrip)
{
    const std::string text = "first line\nsecond\n\nlast without end";
    VFILE *vf = VFOpen(Path("t").c_str(), "wt");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->wText, 1);
    EXPECT_EQ(VFWrite(text.data(), 1, static_cast<DWORD>(text.size()), vf), text.size());
    EXPECT_EQ(VFTell(vf), static_cast<LONG>(text.size() + 3));  // the position counts the CRs
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(S(ReadFile(Path("t"))), "first line\r\nsecond\r\n\r\nlast without end");

    vf = VFOpen(Path("t").c_str(), "rt");
    ASSERT_NE(vf, nullptr);
    char line[64];
    ASSERT_NE(VFGets(line, sizeof line, vf), nullptr);
    EXPECT_STREQ(line, "first line\n");
    EXPECT_EQ(VFTell(vf), 12);
    ASSERT_NE(VFGets(line, 4, vf), nullptr);  // n - 1 bytes at most
    EXPECT_STREQ(line, "sec");
    ASSERT_NE(VFGets(line, sizeof line, vf), nullptr);
    EXPECT_STREQ(line, "ond\n");
    ASSERT_NE(VFGets(line, sizeof line, vf), nullptr);
    EXPECT_STREQ(line, "\n");
    ASSERT_NE(VFGets(line, sizeof line, vf), nullptr);
    EXPECT_STREQ(line, "last without end");
    ASSERT_NE(VFGets(line, sizeof line, vf), nullptr);
    EXPECT_STREQ(line, "");  // at the end
    EXPECT_EQ(VFGets(line, 0, vf), nullptr);
    ASSERT_EQ(VFSeek(vf, 0, 0), 0);
    Bytes all(100);
    DWORD n = VFRead(all.data(), 1, 100, vf);
    all.resize(n);
    EXPECT_EQ(S(all), text);
    EXPECT_EQ(VFClose(vf), 0);
}

// Binary mode keeps CRs and still reads lines.
TEST_F(VFText, BinaryLinesKeepReturns)
{
    WriteFile(Path("b"), B("a\r\nbc\n"));
    VFILE *vf = VFOpen(Path("b").c_str(), "rb");
    ASSERT_NE(vf, nullptr);
    char line[16];
    ASSERT_NE(VFGets(line, sizeof line, vf), nullptr);
    EXPECT_STREQ(line, "a\r\n");
    ASSERT_NE(VFGets(line, sizeof line, vf), nullptr);
    EXPECT_STREQ(line, "bc\n");
    EXPECT_EQ(VFClose(vf), 0);
}

// When only the CR fits at the end of a page, its LF opens the next page.
TEST_F(VFText, NewlineAcrossAPageEnd)
{
    VFILE *vf = VFOpen(Path("t").c_str(), "wt");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, 256), 0);
    std::string text(255, 'x');
    text += "\nY";
    EXPECT_EQ(VFWrite(text.data(), 1, static_cast<DWORD>(text.size()), vf), text.size());
    std::string lines(600, '\n');  // pairs that straddle every page end
    EXPECT_EQ(VFWrite(lines.data(), 1, 600, vf), 600u);
    EXPECT_EQ(VFClose(vf), 0);
    std::string want(255, 'x');
    want += "\r\nY";
    for (int i = 0; i < 600; i++) want += "\r\n";
    EXPECT_EQ(S(ReadFile(Path("t"))), want);

    vf = VFOpen(Path("t").c_str(), "rt");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSetPageSize(vf, 256), 0);
    Bytes got(2000);
    got.resize(VFRead(got.data(), 1, 2000, vf));
    EXPECT_EQ(S(got), text + lines);
    EXPECT_EQ(VFClose(vf), 0);
}

TEST_F(VFText, MemoryRoundTrip)
{
    MEMFILEDESC out = MakeDesc(nullptr, 0);
    VFILE *vf = VFOpen(Name(out), "wtm");
    ASSERT_NE(vf, nullptr);
    std::string lines;
    for (int i = 0; i < 20000; i++) lines += "ab\n";  // 60000 bytes, 80000 as CR LF
    EXPECT_EQ(VFWrite(lines.data(), 3, 20000, vf), 20000u);
    EXPECT_EQ(vf->dwFileSize, 80000u);
    EXPECT_EQ(vf->dwPageSize, 98303u);  // the CRs count when the block grows
    EXPECT_EQ(VFClose(vf), 0);
    ASSERT_EQ(out.size, 80000u);
    std::string stored = S(BlockOf(out));
    EXPECT_EQ(stored.substr(0, 8), "ab\r\nab\r\n");

    MEMFILEDESC in = out;  // hand the block back in, to be freed at close
    in.fFree = 1;
    vf = VFOpen(Name(in), "rtm");
    ASSERT_NE(vf, nullptr);
    Bytes got(70000);
    got.resize(VFRead(got.data(), 1, 70000, vf));
    EXPECT_EQ(S(got), lines);
    EXPECT_EQ(VFTell(vf), 80000);
    EXPECT_EQ(VFClose(vf), 0);
}

// A host block filled to its last byte: the CR LF pairs make the block grow
// before anything is stored.
TEST_F(VFText, NewlinesIntoAFullHostBlock)
{
    Bytes data(6, 'z');
    MEMFILEDESC d = MakeDesc(&data, 0);
    VFILE *vf = VFOpen(Name(d), "rtm+");
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(VFSeek(vf, 2, 0), 0);
    EXPECT_EQ(VFPuts("\n\n", vf), 0);  // 2 bytes in, 4 stored: ends at the block's end
    EXPECT_EQ(vf->dwPageSize, 6u);
    EXPECT_EQ(VFPutc('\n', vf), '\n');
    EXPECT_EQ(vf->dwPageSize, 32767u);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(S(BlockOf(d)), "zz\r\n\r\n\r\n");
    std::free(d.data);
}
