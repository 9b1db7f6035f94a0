// Mode letters, and which names and modes open at all.
#include "vftest.h"

using namespace vftest;
using qvxtest::WriteFile;

namespace {

struct ModeCase {
    const char *mode;
    // The value VFParseMode must return; -1 means the mode is refused.
    LONG bits;
};

// The first letter must be r, w or a, so "bw" and "+r" fail. Binary is the default (0x8000), 't'
// gives 0x4000 instead, 'm' adds 0x1000 and '+' turns the low digit from 0 or 1 into 2, or from 9
// into A. So "wbm+" is 0x8000 + 0x1000 + 0x0300 + 2 = 0x9302. An unknown later letter is ignored,
// as in "rq", but five letters are too many even when each is known.
const ModeCase kModes[] = {
    {"rb", 0x8000},   {"r", 0x8000},    {"w+", 0x8302},  {"wb+", 0x8302}, {"w", 0x8301},  {"wb", 0x8301},
    {"r+", 0x8002},   {"rb+", 0x8002},  {"a", 0x8109},   {"a+", 0x810A},  {"at", 0x4109}, {"rt", 0x4000},
    {"wt", 0x4301},   {"rbm", 0x9000},  {"wbm", 0x9301}, {"wbm+", 0x9302}, {"rtm", 0x5000}, {"RB", 0x8000},
    {"Wb+", 0x8302},  {"rq", 0x8000},   {"x", -1},       {"", -1},        {"bw", -1},     {"m", -1},
    {"+r", -1},       {"qq", -1},       {"rbbbb", -1},   {"wb+mt", -1},   {"rrrrrrrr", -1},
};

}  // namespace

TEST(VFParseMode, Table)
{
    for (const ModeCase &c : kModes) {
        // The parser writes lower case into its argument, so each literal is copied to a writable
        // buffer first.
        char buf[16];
        std::strcpy(buf, c.mode);
        EXPECT_EQ(VFParseMode(buf), c.bits) << "mode \"" << c.mode << "\"";
    }
    EXPECT_EQ(VFParseMode(nullptr), -1);
}

TEST(VFParseMode, LowerCasesInPlace)
{
    char buf[] = "WB+";
    EXPECT_EQ(VFParseMode(buf), 0x8302);
    EXPECT_STREQ(buf, "wb+");
}

class VFOpenRules : public VFTest {};

TEST_F(VFOpenRules, LiteralModesAreNotTouched)
{
    WriteFile(Path("f"), Bytes(5, 'a'));
    static const char kMode[] = "RB";  // read-only storage: lower-casing it in place would fault
    VFILE *vf = VFOpen(Path("f").c_str(), kMode);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->dwMode, 0x8000u);
    EXPECT_EQ(VFClose(vf), 0);
}

TEST_F(VFOpenRules, BadModesAndMissingFilesGiveNull)
{
    WriteFile(Path("f"), Bytes(5, 'a'));
    EXPECT_EQ(VFOpen(Path("f").c_str(), "x"), nullptr);
    EXPECT_EQ(VFOpen(Path("f").c_str(), "rbbbb"), nullptr);
    EXPECT_EQ(VFOpen(nullptr, "rb"), nullptr);
    EXPECT_EQ(VFOpen(Path("missing").c_str(), "rb"), nullptr);
    // Update mode needs an existing file; the next check shows that the failed open did not create
    // one.
    EXPECT_EQ(VFOpen(Path("missing").c_str(), "r+b"), nullptr);
    EXPECT_FALSE(qvxtest::FileExists(Path("missing")));
    EXPECT_EQ(VFOpen(Path("nodir/f").c_str(), "wb"), nullptr);
}

TEST_F(VFOpenRules, MemoryFileNeedsBothTheLetterAndADescriptor)
{
    Bytes data(10, 7);
    MEMFILEDESC d = MakeDesc(&data, 0);
    void *block = d.data;
    EXPECT_EQ(VFOpen(Name(d), "rb"), nullptr);  // a descriptor without 'm'
    EXPECT_EQ(VFOpen(Name(d), "wb"), nullptr);
    EXPECT_EQ(d.data, block);  // untouched
    WriteFile(Path("f"), data);
    EXPECT_EQ(VFOpen(Path("f").c_str(), "rbm"), nullptr);  // 'm' with a path
    // The copy shares the block with d, so only d.data is freed at the end.
    MEMFILEDESC other = d;
    other.kind = 'x';
    EXPECT_EQ(VFOpen(Name(other), "rbm"), nullptr);
    // The descriptor has fFree 0, so closing leaves the block to the test, which frees it below.
    VFILE *vf = VFOpen(Name(d), "rbm");
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(vf->wHandle, VF_MEMHANDLE);
    EXPECT_EQ(VFClose(vf), 0);
    EXPECT_EQ(d.data, block);
    std::free(d.data);
}

TEST_F(VFOpenRules, NoMemoryGivesNullAndKeepsTheDescriptor)
{
    WriteFile(Path("f"), Bytes(5, 'a'));
    Bytes data(10, 7);
    MEMFILEDESC d = MakeDesc(&data, 0);
    void *block = d.data;
    // The limit equals what is in use now, so the open cannot get even its record.
    QvxHookSetMemoryLimit(QvxHookMemoryInUse());
    EXPECT_EQ(VFOpen(Path("f").c_str(), "rb"), nullptr);
    EXPECT_EQ(VFOpen(Name(d), "rbm"), nullptr);
    EXPECT_EQ(d.data, block);
    EXPECT_EQ(d.size, 10u);
    // Room for the record but not for the page array of a memory file.
    QvxHookSetMemoryLimit(QvxHookMemoryInUse() + sizeof(VFILE));
    EXPECT_EQ(VFOpen(Name(d), "rbm"), nullptr);
    EXPECT_EQ(d.data, block);
    std::free(d.data);
}

TEST_F(VFOpenRules, IsBadAndNullArguments)
{
    EXPECT_NE(VFIsBad(nullptr), 0);
    EXPECT_EQ(VFTell(nullptr), -1);
    EXPECT_EQ(VFClose(nullptr), -1);
    EXPECT_EQ(VFSeek(nullptr, 0, 0), -1);
    EXPECT_EQ(VFGetc(nullptr), -1);
    WriteFile(Path("f"), Bytes(5, 'a'));
    VFILE *vf = VFOpen(Path("f").c_str(), "rb");
    ASSERT_NE(vf, nullptr);
    // A healthy open file gives 0, the opposite of the null case above.
    EXPECT_EQ(VFIsBad(vf), 0);
    EXPECT_EQ(VFClose(vf), 0);
}
