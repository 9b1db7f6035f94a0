// The fax filter through its static form: fax types and fax-board headers,
// records files, line bounds, progress and its stop, and the failures the
// platform hooks bring about. Pages are written here as bit strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filterexpect.h"
#include "hookedtest.h"

extern "C" short QVXLOADFAX(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
extern "C" short QVXISMYFILE(char *szInFile);

namespace {

using qvxtest::Bytes;
using qvxtest::Conversion;

class FaxTest : public qvxtest::HookedTest {};

const std::string EOL = "000000000001";
const std::string WHITE1728 = "010011011 00110101";  // make-up 1728, terminating 0

// Bits packed most significant first (fill order 1) or least (2).
Bytes Pack(const std::string &bits, int order = 1)
{
    Bytes out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= order == 1 ? (0x80 >> (n % 8)) : (1 << (n % 8));
        n++;
    }
    return out;
}

// A line of white 1700 (make-up 1664, terminating 36) and black 28, and an
// all-white line; the page: EOL, then lines each followed by an EOL.
const std::string MIXED = "011000 00010101 000011001100";  // white 1664 + 36, black 28
std::string Page(int lines, const std::string &line = MIXED)
{
    std::string s = EOL;
    for (int i = 0; i < lines; i++) s += line + EOL;
    return s + EOL + EOL + EOL + EOL + EOL;
}

Conversion Convert(const Bytes &file, DWORD dwOption, FILTEROPTION *opt = nullptr)
{
    FILTEROPTION local = qvxtest::MakeOption();
    local.dwOption = dwOption;
    return qvxtest::ConvertBytes(QVXLOADFAX, file, "in.fax", opt != nullptr ? opt : &local);
}

// The page's lines as 1728-pixel rows (0 = the top), checked for width.
void ExpectMixedLine(const Conversion &r, int y)
{
    EXPECT_EQ(r.bmp.Pixel(1699, y), 0xFFFFFFu) << y;
    EXPECT_EQ(r.bmp.Pixel(1700, y), 0u) << y;
    EXPECT_EQ(r.bmp.Pixel(1727, y), 0u) << y;
}

TEST_F(FaxTest, BothBitOrdersGiveTheSamePage)
{
    Conversion msb = Convert(Pack(Page(3), 1), 0);
    Conversion lsb = Convert(Pack(Page(3), 2), 0);
    // The leading EOL's white line, 3 lines, and 3 of the 5 end-of-page EOLs:
    // the last three bytes (two EOLs) go undecoded.
    qvxtest::ExpectBmpLayout(msb, 1728, 7, 1);
    EXPECT_EQ(msb.out, lsb.out);
    EXPECT_EQ(msb.bmp.Pixel(1727, 0), 0xFFFFFFu);  // the first EOL's white line
    for (int y = 1; y <= 3; y++) ExpectMixedLine(msb, y);
}

Bytes WithHeader(const Bytes &page, size_t skip, char fill = 'H')
{
    Bytes b(skip, static_cast<uint8_t>(fill));
    b.insert(b.end(), page.begin(), page.end());
    return b;
}

// Pages taller than the blocks the rows are turned over in.
TEST_F(FaxTest, TallPagesComeOutTheRightWayUp)
{
    for (int lines : {4095, 4096, 4097, 9001}) {
        std::string bits = EOL;
        for (int k = 0; k < lines; k++) bits += (k % 3 == 0 ? MIXED : WHITE1728) + EOL;
        Conversion r = Convert(Pack(bits + "0000 0000 0000 0000 0000 0000"), 0);
        qvxtest::ExpectBmpLayout(r, 1728, lines + 1, 1);
        for (int k = 0; k < lines; k++) {
            ASSERT_EQ(r.bmp.Pixel(1727, k + 1), k % 3 == 0 ? 0u : 0xFFFFFFu) << lines << " " << k;
        }
    }
}

TEST_F(FaxTest, FaxTypesAndTheirHeaders)
{
    Bytes page = Pack(Page(2));
    Conversion plain = Convert(page, 0);
    ASSERT_EQ(plain.rc, 0);
    struct Case {
        const char *name;
        Bytes file;
        DWORD option;
        short rc;
    };
    Bytes frecom = WithHeader(page, 1024);
    std::memcpy(frecom.data() + 104, "frecom fax96", 12);
    frecom[116] = 0;
    const std::vector<Case> cases = {
        {"FAX", page, 0, 0},
        {"Frecom, whatever the row", frecom, 1, 0},
        {"Frecom as row 8", frecom, 8, 0},
        {"OAZ", WithHeader(page, 1024), 2, 0},
        {"XFX", WithHeader(page, 1024), 6, 0},
        {"JT", WithHeader(page, 8), 7, 0},
        {"RIC", WithHeader(page, 256), 5, 0},
        {"000 without the signature", page, 1, 350},
        {"PCX", page, 3, 350},
        {"TIF", page, 4, 350},
        {"IMG", page, 8, 350},
        {"row 9", page, 9, 350},
        {"row 0 in the low word", page, 0x10000, 0},
    };
    for (const Case &c : cases) {
        Conversion r = Convert(c.file, c.option);
        EXPECT_EQ(r.rc, c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(r.bmp.rows, plain.bmp.rows) << c.name;
        }
    }
    // No option record: row 0.
    EXPECT_EQ(qvxtest::ConvertBytes(QVXLOADFAX, page, "in.fax", nullptr).out, plain.out);
}

TEST_F(FaxTest, LeadingFillOfFifteenBytesSkipsTheByteAfterIt)
{
    Bytes page = Pack(Page(2));
    Conversion plain = Convert(page, 0);
    Bytes few = WithHeader(page, 3, 0);
    EXPECT_EQ(Convert(few, 0).bmp.rows, plain.bmp.rows);
    // 20 zero bytes, then a byte that goes, then the page.
    Bytes many = WithHeader(page, 20, 0);
    many.insert(many.begin() + 20, 0x5A);
    EXPECT_EQ(Convert(many, 0).bmp.rows, plain.bmp.rows);
}

TEST_F(FaxTest, RunsStayInTheLine)
{
    // 20 make-up codes of 2560 white (past 32768 pixels), then black 5:
    // nothing past the line; a black run of 62 after white 1700 is cut at the
    // line's end. (The bit order is told from the first lines: six sound ones
    // come first.)
    std::string longLine;
    for (int i = 0; i < 20; i++) longLine += "000000011111";
    longLine += "00110101 0011";
    const std::string third = "11011 00010101 0000001011011 000011001100";  // white 100, black 1628
    std::string bits = EOL + MIXED + EOL + WHITE1728 + EOL + third + EOL + third + EOL + MIXED + EOL + WHITE1728 + EOL;
    bits += "011000 00010101 000001100110" + EOL + longLine + EOL + Page(1);
    Conversion r = Convert(Pack(bits), 0);
    ASSERT_EQ(r.rc, 0);
    ExpectMixedLine(r, 1);
    EXPECT_EQ(r.bmp.Pixel(99, 3), 0xFFFFFFu);
    EXPECT_EQ(r.bmp.Pixel(100, 3), 0u);
    ExpectMixedLine(r, 7);
    EXPECT_EQ(r.bmp.Pixel(0, 8), 0xFFFFFFu);
    EXPECT_EQ(r.bmp.Pixel(1727, 8), 0xFFFFFFu);
}

Bytes Records(const std::vector<std::string> &lines, char secondTag = ' ')
{
    Bytes b = {'F', 'A', 'X'};
    b.resize(256, 0);
    for (size_t i = 0; i < lines.size(); i++) {
        Bytes rec = Pack(lines[i]);
        b.push_back(i == 1 ? static_cast<uint8_t>(secondTag) : ' ');
        b.push_back(static_cast<uint8_t>(rec.size()));
        b.push_back(static_cast<uint8_t>(rec.size() >> 8));
        b.insert(b.end(), rec.begin(), rec.end());
    }
    return b;
}

TEST_F(FaxTest, RecordsFiles)
{
    // A dense line: 864 pairs of white 1, black 1 (some 970 bytes).
    std::string dense;
    for (int i = 0; i < 864; i++) dense += "000111 010";
    Conversion r = Convert(Records({MIXED + EOL, dense + EOL, WHITE1728 + EOL}), 2);  // the content decides
    qvxtest::ExpectBmpLayout(r, 1728, 3, 1);
    ExpectMixedLine(r, 0);
    for (int x = 0; x < 1728; x++) ASSERT_EQ(r.bmp.Pixel(x, 1), x % 2 ? 0u : 0xFFFFFFu) << x;
    EXPECT_EQ(r.bmp.Pixel(5, 2), 0xFFFFFFu);

    EXPECT_EQ(Convert(Records({MIXED + EOL, MIXED + EOL}, 'X'), 0).rc, 36);
    EXPECT_EQ(Convert(Records({}), 0).rc, 350);  // a page without lines
    // A record cut short ends the page.
    Bytes cut = Records({MIXED + EOL, MIXED + EOL});
    cut.resize(cut.size() - 2);
    qvxtest::ExpectBmpLayout(Convert(cut, 0), 1728, 1, 1);
}

TEST_F(FaxTest, APageWithoutLinesGives350)
{
    EXPECT_EQ(Convert(Pack(MIXED + MIXED), 0).rc, 350);
    EXPECT_EQ(Convert(Bytes(40, 0xFF), 0).rc, 350);
    EXPECT_EQ(Convert(Bytes{}, 0).rc, 8);
}

// Progress counts over a provisional 1000 lines; a stop returns Disp's answer.
TEST_F(FaxTest, ProgressAndStop)
{
    Bytes tall = Pack(Page(2000, WHITE1728));
    FILTEROPTION opt = qvxtest::MakeOption(0, 100);
    qvxtest::TempDir dir;
    std::string in = dir.Path("tall.fax");
    qvxtest::WriteFile(in, tall);
    qvxtest::ProgressRun r = qvxtest::ConvertWithProgress(QVXLOADFAX, in, opt);
    ASSERT_EQ(r.rc, 0);
    ASSERT_FALSE(r.values.empty());
    EXPECT_GT(r.values[r.values.size() - 2], 100);  // past end before the end
    EXPECT_EQ(r.values.back(), 100);

    FILTEROPTION stop = qvxtest::MakeOption(0, 1000);
    qvxtest::ProgressRun s = qvxtest::ConvertWithProgress(QVXLOADFAX, in, stop, 1, 5);
    EXPECT_EQ(s.rc, 5);
    EXPECT_EQ(s.values, std::vector<short>{1});
}

TEST_F(FaxTest, HookedFailuresAndTheHeaderTest)
{
    qvxtest::TempDir dir;
    std::string in = dir.Path("p.fax");
    qvxtest::WriteFile(in, Pack(Page(40)));
    for (long bytes : {0L, 62L, 2000L}) {
        qvxtest::FailWritesAfter fail(bytes);
        EXPECT_EQ(qvxtest::ConvertPath(QVXLOADFAX, in).rc, 13) << bytes;
    }
    // Past the lines and the final header, the rows turned over: 21.
    long written = static_cast<long>(qvxtest::ConvertPath(QVXLOADFAX, in).out.size()) + 62;
    {
        qvxtest::FailWritesAfter fail(written + 5);
        EXPECT_EQ(qvxtest::ConvertPath(QVXLOADFAX, in).rc, 21);
    }
    {
        qvxtest::MemoryLimit cap(1000);
        EXPECT_EQ(qvxtest::ConvertPath(QVXLOADFAX, in).rc, 64);
    }
    qvxtest::ExpectNameCodes(QVXLOADFAX, in);
    std::string any = dir.Path("any.txt");
    qvxtest::WriteFile(any, Bytes(5, 'z'));
    std::string name = any;
    EXPECT_EQ(QVXISMYFILE(name.data()), 1);
    qvxtest::FilterLib lib("qvxifax");
    ASSERT_TRUE(lib.Ok());
    EXPECT_EQ(lib.Import(in, dir.Path("o.bmp"), nullptr), 0);
}

}  // namespace
