// The platform layer: profile, version, temporary names, streams and hooks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qvxhooks.h"
#include "qvxsup.h"
#include "testutil.h"

using namespace qvxtest;

TEST(Platform, VersionAndModeAnswerWindows310Enhanced)
{
    // An override left by another test would change the answers, so the hooks are cleared first.
    QvxHookReset();
    // The major version is in the lowest byte and the minor version in the next one.
    EXPECT_EQ(GetVersion() & 0xFF, 3u);
    EXPECT_EQ((GetVersion() >> 8) & 0xFF, 10u);
    EXPECT_NE(GetWinFlags() & WF_ENHANCED, 0u);
    QvxHookSetWinFlags(WF_STANDARD);
    EXPECT_EQ(GetWinFlags() & WF_ENHANCED, 0u);
    QvxHookReset();
}

TEST(Platform, ProfileIntFromTheNamedFile)
{
    TempDir dir;
    std::string ini = dir.Path("win.ini");
    // The same key appears in two sections with different values, and in the second with other
    // letter case and spaces around it. Returning 7 would mean that the section was ignored.
    std::string text = "[windows]\nTTEnable=7\n\n[TrueType]\n ttenable = 1\nOther=abc\nNeg=-3\n";
    WriteFile(ini, Bytes(text.begin(), text.end()));
    unsetenv("QVX_WININI");
    // Without the variable no file is named, so the default comes back.
    EXPECT_EQ(GetProfileInt("TrueType", "TTEnable", 5), 5);
    setenv("QVX_WININI", ini.c_str(), 1);
    EXPECT_EQ(GetProfileInt("TrueType", "TTEnable", 0), 1);
    EXPECT_EQ(GetProfileInt("truetype", "Missing", 9), 9);
    // A key that exists but holds no number gives 0, not the default, and so does a negative
    // number. The default is only for a missing file, section or key.
    EXPECT_EQ(GetProfileInt("TrueType", "Other", 9), 0);
    EXPECT_EQ(GetProfileInt("TrueType", "Neg", 9), 0);
    EXPECT_EQ(GetProfileInt("Nowhere", "TTEnable", 4), 4);
    setenv("QVX_WININI", dir.Path("missing.ini").c_str(), 1);
    EXPECT_EQ(GetProfileInt("TrueType", "TTEnable", 2), 2);
    unsetenv("QVX_WININI");
}

TEST(Platform, TempFileNamesAreNewPrivateFiles)
{
    TempDir dir;
    const char *old = std::getenv("TMPDIR");
    // The text is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    setenv("TMPDIR", dir.Dir().c_str(), 1);
    char a[QVX_PATHMAX], b[QVX_PATHMAX];
    EXPECT_NE(GetTempFileName(0, "QVX", 0, a), 0);
    EXPECT_NE(GetTempFileName(0, "QVX", 1234, b), 0);  // a given number never makes the name predictable
    // The variable is restored before the checks, so a failed assertion cannot leave later tests
    // pointing at this folder.
    if (old) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");
    EXPECT_STRNE(a, b);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(std::string(a).rfind(dir.Dir() + "/QVX", 0), 0u);
    struct stat st;
    // The file must already exist, so that no other process can take the name in between.
    ASSERT_EQ(stat(a, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(Streams, SeekBeyondTheEndAndWriteBackwards)
{
    // The order in which a top-down image's rows are placed in a BMP.
    TempDir dir;
    STREAM fp = StmOpen(dir.Path("s").c_str(), "wb+");
    ASSERT_NE(fp, nullptr);
    StmWrite("HDR", 1, 3, fp);
    // The stream moves to offset 15, past the end of the file, and then back to 11, where the
    // bottom row starts.
    ASSERT_EQ(StmSeek(fp, 3 * 4, 1), 0);
    ASSERT_EQ(StmSeek(fp, -4, 1), 0);
    for (char row = 'a'; row <= 'c'; row++) {
        char r[4] = {row, row, row, row};
        StmWrite(r, 1, 4, fp);
        // Each write advances 4 and this goes back 8, so the rows land at 11, 7 and 3. After the
        // last one the target would be -1; that result is not examined, and the close must still
        // succeed.
        StmSeek(fp, -8, 1);
    }
    EXPECT_EQ(StmClose(fp), 0);
    Bytes b = ReadFile(dir.Path("s"));
    EXPECT_EQ(std::string(b.begin(), b.end()), "HDRccccbbbbaaaa");
}

TEST(Streams, ReadWriteMixAndEnd)
{
    TempDir dir;
    STREAM fp = StmOpen(dir.Path("m").c_str(), "wb+");
    // 70000 bytes run past the 64 KB mark, so positions must not be kept in 16 bits.
    for (int i = 0; i < 70000; i++) StmPutc(i & 0xFF, fp);
    EXPECT_EQ(StmTell(fp), 70000);
    StmSeek(fp, 65536, 0);
    EXPECT_EQ(StmGetc(fp), 0);
    EXPECT_EQ(StmGetc(fp), 1);
    // Two bytes were read from 65536, so this one replaces byte 65538. Its neighbour must still
    // hold 65539 & 0xFF = 3.
    StmWrite("Z", 1, 1, fp);  // a write after reads lands at the read position
    StmSeek(fp, 0, 2);
    EXPECT_EQ(StmTell(fp), 70000);
    EXPECT_EQ(StmGetc(fp), -1);
    StmClose(fp);
    Bytes b = ReadFile(dir.Path("m"));
    EXPECT_EQ(b[65538], 'Z');
    EXPECT_EQ(b[65539], 3);
    EXPECT_EQ(StmSeek(nullptr, 0, 0), -1);
    STREAM r = StmOpen(dir.Path("m").c_str(), "rb");
    EXPECT_EQ(StmSeek(r, -1, 0), -1);
    EXPECT_EQ(StmWrite("x", 1, 1, r), 0u);  // read only
    StmClose(r);
}

TEST(Hooks, ShortWritesFailingSeeksAndMemory)
{
    TempDir dir;
    STREAM fp = StmOpen(dir.Path("h").c_str(), "wb+");
    // The budget runs across calls: 3 bytes are used by the first write, 2 of 4 fit in the second,
    // and nothing is left for the rest.
    QvxHookFailWritesAfter(5);
    EXPECT_EQ(StmWrite("abc", 1, 3, fp), 3u);
    EXPECT_EQ(StmWrite("defg", 1, 4, fp), 2u);
    EXPECT_EQ(StmWrite("h", 1, 1, fp), 0u);
    EXPECT_EQ(StmPutc('i', fp), -1);
    QvxHookFailSeeksAfter(1);
    EXPECT_EQ(StmSeek(fp, 0, 0), 0);
    EXPECT_EQ(StmSeek(fp, 0, 0), -1);
    // The limits are lifted before the close so that they cannot affect it.
    QvxHookReset();
    StmClose(fp);
    EXPECT_EQ(ReadFile(dir.Path("h")).size(), 5u);

    size_t used = QvxHookMemoryInUse();
    QvxHookSetMemoryLimit(used + 100);
    HGLOBAL h = GlobalAlloc(GHND, 100);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(GlobalAlloc(GHND, 1), nullptr);
    // Growing by one byte passes the limit. The failed call leaves h valid, so it still has to be
    // freed.
    EXPECT_EQ(GlobalReAlloc(h, 101, 0), nullptr);
    GlobalFree(h);
    EXPECT_EQ(QvxHookMemoryInUse(), used);
    QvxHookReset();
}

TEST(Library, StartUpAndExit)
{
    EXPECT_NE(hInst, 0);  // LibMain ran when the library was loaded
    // LibMain returns 1 and stores its first argument in hInst, which stays 42 afterwards. The
    // check of the value set at loading therefore has to come first.
    EXPECT_EQ(LibMain(42, 0, 0, nullptr), 1);
    EXPECT_EQ(hInst, 42);
}
