// Switches, progress and the QVXISMYFILE template.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qvxhooks.h"
#include "qvxsup.h"
#include "testutil.h"

using namespace qvxtest;

// W and P in either case set option bit 1. V sets the end to 100 only when start and end are both
// 0, so a range such as 10 to 0 stays as given.
TEST(ParseCmdLineOptions, Switches)
{
    struct Case {
        const char *cmd;
        WORD start, end;
        DWORD wantOption;
        WORD wantStart, wantEnd;
    } cases[] = {
        {"  -w", 0, 0, 1, 0, 0},
        {"/V", 0, 0, 0, 0, 100},
        {"/V", 10, 0, 0, 10, 0},
        {"-P-V", 0, 0, 1, 0, 100},
        {"-PV", 0, 0, 1, 0, 0},       // only the one character after '-' counts
        {"x-p", 0, 0, 1, 0, 0},       // a switch inside a word counts
        {"abc-", 0, 0, 0, 0, 0},      // a trailing switch character ends the scan
        {"-q -W", 5, 50, 1, 5, 50},
        {"--p", 0, 0, 0, 0, 0},       // '-' after '-' is the examined character
        {"", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        FILTEROPTION opt = MakeOption(c.start, c.end);
        // The preset bit 0x10 must survive, which shows that switches are added to the option word
        // and do not replace it.
        opt.dwOption = 0x10;
        std::strcpy(opt.CmdLine, c.cmd);
        EXPECT_EQ(ParseCmdLineOptions(&opt), 0);
        // The unary plus hands over a copy of the value, so that the macro does not bind a
        // reference to the struct's field.
        EXPECT_EQ(+opt.dwOption, 0x10 | c.wantOption) << c.cmd;
        EXPECT_EQ(+opt.start, c.wantStart) << c.cmd;
        EXPECT_EQ(+opt.end, c.wantEnd) << c.cmd;
    }
    EXPECT_EQ(ParseCmdLineOptions(nullptr), 0);
}

TEST(ParseCmdLineOptions, UnterminatedTextStopsAtTheField)
{
    FILTEROPTION opt = MakeOption();
    // No terminator is left in the field, so the scan has to stop by the field's length.
    std::memset(opt.CmdLine, 'x', sizeof opt.CmdLine);
    opt.CmdLine[79] = '-';
    opt.Filler[0] = 'p';  // the byte after the field must not be read as the switch letter
    ParseCmdLineOptions(&opt);
    EXPECT_EQ(+opt.dwOption, 0u);
}

TEST(ReportProgress, ValuesAndChangeRule)
{
    ProgressLog log;
    FILTEROPTION opt = MakeOption(0, 100);
    UseProgressLog(opt, &log);
    WORD last = 0;
    // The value is start + i * (end - start) / total. For i = 0 to 9 it is 0, equal to the kept
    // value, so nothing is sent; after that each of 1 to 99 is sent once, on every tenth call.
    for (DWORD i = 0; i < 1000; i++) ASSERT_EQ(ReportProgress(&opt, &last, i, 1000), 0);
    ASSERT_EQ(log.values.size(), 99u);
    for (int v = 1; v <= 99; v++) EXPECT_EQ(log.values[v - 1], v);
    ReportProgressEnd(&opt);
    EXPECT_EQ(log.values.back(), 100);
    EXPECT_EQ(last, 99);  // the final call does not change the kept value
    UseProgressLog(opt, nullptr);
}

TEST(ReportProgress, SixteenBitRangeAndStop)
{
    ProgressLog log;
    // The second callback answers 7, and ReportProgress must hand that value back to its caller.
    log.stopAt = 2;
    log.stopValue = 7;
    FILTEROPTION opt = MakeOption(65000, 100);  // end - start wraps to 636 as a 16-bit value
    UseProgressLog(opt, &log);
    // The first value is 65000, which differs from the kept 0, so even unit 0 is reported here.
    WORD last = 0;
    EXPECT_EQ(ReportProgress(&opt, &last, 0, 2), 0);
    EXPECT_EQ(ReportProgress(&opt, &last, 1, 2), 7);
    ASSERT_EQ(log.values.size(), 2u);
    EXPECT_EQ(static_cast<WORD>(log.values[0]), 65000);
    // Half of 636 is 318, and 65000 + 318 = 65318 still fits in 16 bits.
    EXPECT_EQ(static_cast<WORD>(log.values[1]), 65318);
    EXPECT_EQ(ReportProgress(nullptr, &last, 1, 2), 0);
    EXPECT_EQ(ReportProgress(&opt, &last, 1, 0), 0);  // no units: nothing to report
    UseProgressLog(opt, nullptr);
    EXPECT_EQ(ReportProgress(&opt, &last, 0, 2), 0);  // no callback
}

namespace {
// The callback receives only the stream and the header, so its findings go into these globals.
// Each test must clear g_calls before it uses them.
int g_calls;
size_t g_seen;
BYTE g_header[32];
// This copies 32 bytes whatever the file size, so the caller must pass a header buffer of at least
// 32 bytes even for a 20-byte file.
short CountingTest(STREAM fp, BYTE *hdr)
{
    g_calls++;
    std::memcpy(g_header, hdr, 32);
    g_seen = static_cast<size_t>(StmTell(fp));
    return 7;
}
}  // namespace

TEST(IsMyFileTemplate, NeedsTwentyBytesAndClosesTheFile)
{
    TempDir dir;
    // The sizes lie on both sides of the 20-byte minimum and of the 32-byte header.
    for (size_t size : {0u, 19u, 20u, 31u, 40u}) {
        Bytes data(size);
        for (size_t i = 0; i < size; i++) data[i] = static_cast<uint8_t>(i + 1);
        std::string path = dir.Path("f" + std::to_string(size));
        WriteFile(path, data);
        g_calls = 0;
        std::memset(g_header, 0xEE, sizeof g_header);
        // The block count is compared after the call, so a stream or buffer that is kept shows up
        // for refused files as well as accepted ones.
        size_t before = QvxHookBlocksInUse();
        short r = IsMyFileTemplate(path.data(), CountingTest);
        EXPECT_EQ(QvxHookBlocksInUse(), before);
        if (size < 20) {
            EXPECT_EQ(r, 0) << size;
            EXPECT_EQ(g_calls, 0) << size;
        } else {
            EXPECT_EQ(r, 7) << size;
            EXPECT_EQ(g_calls, 1);
            // A file shorter than the header is read to its end: 20 bytes leave the position at
            // 20, while 40 bytes leave it at 32.
            size_t n = size < 32 ? size : 32;
            EXPECT_EQ(g_seen, n);
            for (size_t i = 0; i < n; i++) EXPECT_EQ(g_header[i], i + 1);
        }
    }
}

TEST(IsMyFileTemplate, DescriptorsMissingFilesAndLongNames)
{
    MEMFILEDESC desc{};
    desc.kind = 'm';
    std::string bytes(64, 'x');
    desc.data = bytes.data();
    desc.size = 64;
    g_calls = 0;
    // A memory descriptor passed in place of a name is refused before the callback runs, and its
    // data pointer stays with the caller.
    EXPECT_EQ(IsMyFileTemplate(reinterpret_cast<char *>(&desc), CountingTest), 0);
    EXPECT_EQ(desc.data, bytes.data());  // not taken over
    char missing[] = "/nonexistent/qvx/file";
    EXPECT_EQ(IsMyFileTemplate(missing, CountingTest), 0);
    EXPECT_EQ(IsMyFileTemplate(nullptr, CountingTest), 0);
    // The name is longer than QVX_PATHMAX, so it must be turned down and not copied into a path
    // buffer of that size.
    std::string huge(QVX_PATHMAX + 10, 'a');
    EXPECT_EQ(IsMyFileTemplate(huge.data(), CountingTest), 0);
    EXPECT_EQ(g_calls, 0);
}
