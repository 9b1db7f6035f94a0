// The run-time stream's text mode, line reads and decimal conversions.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "qvxplat.h"
#include "testutil.h"

using namespace qvxtest;

// Checks the run-time stream's line reads and its text-to-number conversions. One test writes a
// byte string to a temporary file, reads it back once per open mode and compares the pieces; the
// other runs tables of strings through rt_atof and rt_atoi under a comma-decimal locale.
TEST(RtText, LinesDropTheCrBeforeTheLfInTextMode)
{
    TempDir dir;
    std::string path = dir.Path("t.txt");
    std::string data = "ab\r\ncd\n\re\r\n" + std::string(130, 'x') + "\nlast";
    WriteFile(path, Bytes(data.begin(), data.end()));
    struct {
        const char *mode;
        std::vector<std::string> lines;
    } cases[] = {
        {"rt", {"ab\n", "cd\n", "\re\n", std::string(119, 'x'), std::string(11, 'x') + "\n", "last"}},
        {"rb", {"ab\r\n", "cd\n", "\re\r\n", std::string(119, 'x'), std::string(11, 'x') + "\n", "last"}},
    };
    for (const auto &c : cases) {
        RTFILE *fp = rt_fopen(path.c_str(), c.mode);
        ASSERT_NE(fp, nullptr);
        // Room for 119 characters and the terminating NUL, so the run of 130 x comes back as 119
        // and then 11 with its newline.
        char buf[120];
        std::vector<std::string> got;
        while (rt_fgets(buf, sizeof buf, fp) != nullptr) got.push_back(buf);
        EXPECT_EQ(got, c.lines) << c.mode;
        // Positions stay file offsets.
        EXPECT_EQ(rt_ftell(fp), static_cast<long>(data.size()));
        rt_fclose(fp);
    }
}

TEST(RtText, DecimalConversions)
{
    // A host's locale changes nothing.
    const char *old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct {
        const char *text;
        double value;
    } reals[] = {{"  1.5", 1.5}, {"-2.25e2", -225}, {"+.5", 0.5}, {"nan", 0}, {"inf", 0}, {"0x1p3", 0},
                 {"7abc", 7}, {"1e999", 1e300}, {"-1e999", -1e300}, {"", 0}, {"0.1", 0.1}};
    for (const auto &c : reals) EXPECT_EQ(rt_atof(c.text), c.value) << c.text;
    // Results keep the low 16 bits as a signed value: 65537 - 65536 = 1 and 40000 - 65536 =
    // -25536.
    struct {
        const char *text;
        SHORT value;
    } ints[] = {{"  62", 62}, {"-7", -7}, {"65537", 1}, {"40000", -25536}, {"x1", 0}, {"12x", 12}};
    for (const auto &c : ints) EXPECT_EQ(rt_atoi(c.text), c.value) << c.text;
    // A null result means the locale was not installed and nothing changed, so there is nothing to
    // restore.
    if (old != nullptr) std::setlocale(LC_NUMERIC, "C");
}
