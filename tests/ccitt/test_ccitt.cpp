// The CCITT core on its own: tables, fetch, lookup, runs and both row
// decoders on bit strings written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccitt.h"

namespace {

using Bytes = std::vector<BYTE>;

// Bits given as a string of '0' and '1' (spaces ignored), packed most
// significant first, the last byte padded with zeros; fill order 2 packs
// them least significant first.
Bytes Pack(const std::string &bits, int fillOrder = 1)
{
    // A new zero byte is pushed each time eight digits have been taken, so out.back() exists
    // before it is written and the unused tail bits stay zero. Only digits advance n, so spaces
    // can group codes without shifting them.
    Bytes out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        // "1011 0011" becomes 0xB3 in fill order 1 and 0xCD in fill order 2.
        if (c == '1') out.back() |= fillOrder == 1 ? (0x80 >> (n % 8)) : (1 << (n % 8));
        n++;
    }
    return out;
}

// Reads most significant bit first whatever fill order the code data had, because only the input
// stream is affected by it. The row must hold at least width bits; there is no bounds check.
std::string Bits(const Bytes &row, DWORD width)
{
    std::string s;
    for (DWORD i = 0; i < width; i++) s += (row[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
    return s;
}

WORD Reverse16(WORD w)
{
    // Bit i moves to bit 15 - i, so 0x0001 gives 0x8000.
    WORD r = 0;
    for (int i = 0; i < 16; i++)
        if (w & (1u << i)) r |= static_cast<WORD>(0x8000u >> i);
    return r;
}

TEST(CcittTables, RunTablesEndInTheSharedMakeUpCodesAndEol)
{
    for (const CCITTCODE *t : {CCITTWhiteCodes, CCITTBlackCodes}) {
        // For the terminating codes the index is the run length itself. The make-up codes follow:
        // index 64 is run 64, index 90 is 1728, index 91 is 1792 and index 103 is 2560.
        for (int i = 0; i < 64; i++) EXPECT_EQ(t[i].run, i);
        for (int i = 64; i < 91; i++) EXPECT_EQ(t[i].run, 64 * (i - 63));
        for (int i = 91; i < 104; i++) EXPECT_EQ(t[i].run, 1792 + 64 * (i - 91));
        EXPECT_EQ(t[104].run, CCITT_EOL);
        EXPECT_EQ(t[104].code, 1);
        EXPECT_EQ(t[104].bits, 12);
        for (int i = 0; i < CCITT_RUNCODES; i++) EXPECT_EQ(t[i].mask, (1u << t[i].bits) - 1);
    }
    EXPECT_EQ(CCITTWhiteCodes[0].code, 0x35);  // 00110101
    EXPECT_EQ(CCITTBlackCodes[0].code, 0x37);  // 0000110111
    // The value alone hides leading zeros: 0x37 needs six bits, and the length of 10 supplies the
    // other four.
    EXPECT_EQ(CCITTBlackCodes[0].bits, 10);
    EXPECT_EQ(CCITTModeCodes[CCITT_V0].code, 1);
    EXPECT_EQ(CCITTModeCodes[CCITT_VR3].code, 3);
    EXPECT_EQ(CCITTModeCodes[CCITT_VR3].bits, 7);
}

TEST(CcittTables, ReversedTablesHoldEveryCodeBitReversed)
{
    const CCITTCODE *msb[] = {CCITTWhiteCodes, CCITTBlackCodes, CCITTModeCodes};
    const CCITTCODE *lsb[] = {CCITTWhiteCodesLSB, CCITTBlackCodesLSB, CCITTModeCodesLSB};
    const int n[] = {CCITT_RUNCODES, CCITT_RUNCODES, CCITT_MODECODES};
    for (int t = 0; t < 3; t++) {
        for (int i = 0; i < n[t]; i++) {
            EXPECT_EQ(lsb[t][i].run, msb[t][i].run);
            EXPECT_EQ(lsb[t][i].bits, msb[t][i].bits);
            // The reversed code sits in the low bits of its word, so reversing all 16 bits leaves
            // the plain code at the top and the shift brings it down. White run 0 is 0x35 in 8
            // bits, stored reversed as 0xAC; Reverse16 gives 0x3500, and shifting by 8 gives 0x35.
            EXPECT_EQ(Reverse16(lsb[t][i].code) >> (16 - lsb[t][i].bits), msb[t][i].code);
        }
    }
}

// Both lookups find the same code for every 16 bits.
TEST(CcittTables, MsbAndBitReversedLookupsAgreeOnEveryWord)
{
    for (unsigned w = 0; w < 65536; w++) {
        for (int colour = 0; colour < 2; colour++) {
            ASSERT_EQ(FindFaxCodeMSB(static_cast<WORD>(w), CCITTWhiteCodes, CCITT_RUNCODES),
                      FindCCITTCode(static_cast<WORD>(w), CCITTWhiteCodes, CCITT_RUNCODES));
            const CCITTCODE *m = FindCCITTCode(static_cast<WORD>(w), colour ? CCITTBlackCodes : CCITTWhiteCodes, CCITT_RUNCODES);
            // The word is reversed to put the first bit of the stream in bit 0, which is how fill
            // order 2 delivers it.
            const CCITTCODE *l = FindFaxCode(Reverse16(static_cast<WORD>(w)), colour ? CCITTBlackCodesLSB : CCITTWhiteCodesLSB,
                                             CCITT_RUNCODES);
            // Both must miss or both must hit. The pointers lead into different tables, so only
            // the run lengths can be compared afterwards.
            ASSERT_EQ(m == nullptr, l == nullptr) << w;
            if (m != nullptr) {
                ASSERT_EQ(m->run, l->run) << w;
            }
        }
    }
}

TEST(CcittFetch, BothFillOrdersAndZerosPastTheData)
{
    Bytes msb = Pack("1011 0011 1000 1111 0101");
    EXPECT_EQ(FetchCCITTBits(msb.data(), msb.size(), 0, 1), 0b1011001110001111);
    EXPECT_EQ(FetchCCITTBits(msb.data(), msb.size(), 3, 1), 0b1001110001111010);
    // The 20 bits are padded to 24, so this fetch takes four data bits, the rest of the last byte,
    // and then four zeros from beyond the buffer.
    EXPECT_EQ(FetchCCITTBits(msb.data(), msb.size(), 12, 1), 0b1111010100000000);
    EXPECT_EQ(FetchCCITTBits(msb.data(), msb.size(), 40, 1), 0);
    Bytes lsb = Pack("1011 0011 1000 1111 0101", 2);
    // Fill order 2: the first bit is the word's least significant bit.
    EXPECT_EQ(FetchCCITTBits(lsb.data(), lsb.size(), 3, 2), Reverse16(0b1001110001111010));
    // An unknown fill order yields 0 even though the data there is not zero.
    EXPECT_EQ(FetchCCITTBits(msb.data(), msb.size(), 0, 3), 0);
}

TEST(CcittRuns, ClearAndSetMatchBitByBit)
{
    for (DWORD start = 0; start < 40; start++) {
        // Covers empty runs, runs inside one byte and runs across several, up to the last bit of
        // the six-byte row.
        for (DWORD count = 0; start + count <= 48; count++) {
            // The two buffers start with opposite values, so a bit changed outside the run shows
            // up as well as one missed inside it.
            Bytes row(6, 0xFF), set(6, 0x00);
            ClearFaxRun(row.data(), start, count);
            SetFaxRun(set.data(), start, count);
            std::string want(48, '1');
            for (DWORD i = start; i < start + count; i++) want[i] = '0';
            ASSERT_EQ(Bits(row, 48), want) << start << " " << count;
            for (char &c : want) c = c == '1' ? '0' : '1';
            ASSERT_EQ(Bits(set, 48), want);
        }
    }
}

// The caller must pass a zeroed state, since the bit position and code count are not reset here.
// The state keeps a pointer into data; after a call with a temporary, only the counters may be
// read.
CCITTROWEND DecodeMH(const Bytes &data, Bytes &row, DWORD width, WORD flags, CCITTSTATE &s, int fillOrder = 1)
{
    s.lpData = data.data();
    s.cbData = data.size();
    s.bFillOrder = static_cast<BYTE>(fillOrder);
    s.wFlags = flags;
    // Rows are rounded up to whole 32-bit units: 1733 pixels take 220 bytes. Starting from zero,
    // which is black in these rows, proves that the decoder writes the white pixels itself.
    row.assign((width + 31) / 32 * 4, 0);
    return DecodeMHRow(&s, row.data(), width, row.size());
}

TEST(CcittMH, RowsOfRunsInBothFillOrders)
{
    // white 3, black 2, white 1728 (make-up 1728, terminating 0), EOL
    const std::string code = "1000 11 010011011 00110101 000000000001";
    for (int fill : {1, 2}) {
        CCITTSTATE s{};
        Bytes row;
        EXPECT_EQ(DecodeMH(Pack(code, fill), row, 1733, 0, s, fill), CCITT_ROW_EOL);
        EXPECT_EQ(Bits(row, 8), "11100111");
        // The EOL is not counted as a code, yet its 12 bits are included in the position checked
        // next.
        EXPECT_EQ(s.dwCodes, 4u);
        EXPECT_EQ(s.dwBit, 4u + 2 + 9 + 8 + 12);
    }
}

TEST(CcittMH, LeadingEolIsSkippedWhenAsked)
{
    const Bytes data = Pack("000000000001 0111 11 000000000001");  // EOL, white 2, black 2, EOL
    CCITTSTATE s{};
    Bytes row;
    EXPECT_EQ(DecodeMH(data, row, 8, CCITT_SKIPLEADINGEOL, s), CCITT_ROW_EOL);
    EXPECT_EQ(Bits(row, 8), "11001111");
    CCITTSTATE t{};
    // Without the flag the first EOL closes the row before any run is read, leaving it entirely
    // white.
    EXPECT_EQ(DecodeMH(data, row, 8, 0, t), CCITT_ROW_EOL);
    EXPECT_EQ(t.dwCodes, 0u);
    EXPECT_EQ(Bits(row, 8), "11111111");
}

TEST(CcittMH, ByteAlignedRowsEndAtTheWidth)
{
    // white 2, black 3, white 3 in 5 + 2 + 4 bits: the next row starts at byte 2.
    const Bytes data = Pack("0111 10 1000 00000 0111 10 1000");
    CCITTSTATE s{};
    Bytes row;
    EXPECT_EQ(DecodeMH(data, row, 8, CCITT_ENDATWIDTH | CCITT_BYTEALIGN, s), CCITT_ROW_WIDTH);
    // The three codes take 4 + 2 + 4 = 10 bits, and alignment moves the position up to 16.
    EXPECT_EQ(s.dwBit, 16u);
    EXPECT_EQ(Bits(row, 8), "11000111");
}

TEST(CcittMH, RowsEndWithTheDataAndRunsStopAtTheWidth)
{
    CCITTSTATE s{};
    Bytes row;
    // white 2, black 64 + 5 (past the 10 pixels), then nothing
    EXPECT_EQ(DecodeMH(Pack("0111 0000001111 0011"), row, 10, 0, s), CCITT_ROW_DATA);
    EXPECT_EQ(Bits(row, 10), "1100000000");
    // a pending black run at an EOL is cleared when asked
    CCITTSTATE t{};
    // The make-up code 64 has no terminating code before the EOL, so its run is still pending; it
    // is then cut to the eight pixels left.
    EXPECT_EQ(DecodeMH(Pack("0111 0000001111 000000000001"), row, 10, CCITT_CLEARPENDING, t), CCITT_ROW_EOL);
    EXPECT_EQ(Bits(row, 10), "1100000000");
    // nothing at all: a white row
    CCITTSTATE u{};
    // An empty vector may return a null data pointer, so the length has to be tested before any
    // fetch.
    EXPECT_EQ(DecodeMH(Bytes{}, row, 10, 0, u), CCITT_ROW_DATA);
    EXPECT_EQ(Bits(row, 10), "1111111111");
}

// One row to decode against a reference line. Entries of ref alternate between the start of black
// and the return to white, so {3, 6} means pixels 3 to 5 are black. Set bits are black here, the
// opposite of the MH rows above.
struct G4Case {
    const char *name;
    std::vector<DWORD> ref;  // changes of the reference line (the widths are added)
    std::string code;
    short rc;
    std::string row;         // expected bits (1 = black) when rc is 0
};

TEST(CcittG4, RowsAndFaults)
{
    const DWORD w = 12;
    // In the VL1 and VR2 case the changes at 3 and 6 move to 2 and 8, making pixels 2 to 7 black,
    // and V0 then reaches the width. In the case left of a0, V0 puts a0 at 5 and VL3 on the change
    // at 6 asks for 3, which is refused.
    const std::vector<G4Case> cases = {
        {"all white: V0 on a white line", {}, "1", 0, "000000000000"},
        {"pass to the end", {}, "0001", 0, "000000000000"},
        {"vertical under a black span", {3, 6}, "1 1 1", 0, "000111000000"},
        {"VL1 then VR2", {3, 6}, "010 000011 1", 0, "001111110000"},
        {"black from pixel 0", {0, 4}, "1 1 1", 0, "111100000000"},
        {"horizontal white 2 black 3", {}, "001 0111 10 1", 0, "001110000000"},
        {"horizontal white 0 black 12", {}, "001 00110101 0000111", 0, "111111111111"},
        {"a change left of a0", {5, 6}, "1 0000010", 36, ""},
        {"past the width", {}, "011", 36, ""},
        {"extension code", {}, "0000001111", 34, ""},
        {"no data", {}, "", 36, ""},
        {"undecodable run", {}, "001 000000000000 1", 350, ""},
        {"runs out within the row", {3, 6}, "1", 36, ""},
    };
    for (const G4Case &c : cases) {
        for (int fill : {1, 2}) {
            std::vector<DWORD> ref(CCITTListSize(w)), coding(CCITTListSize(w));
            StartG4Reference(ref.data(), w);
            for (size_t i = 0; i < c.ref.size(); i++) ref[i] = c.ref[i];
            // Changes {3, 6} become 3, 6, 12, 12, 12, the same ending demanded of the coding line
            // below, which in G4 serves as the reference for the next row.
            ref[c.ref.size()] = ref[c.ref.size() + 1] = ref[c.ref.size() + 2] = w;
            Bytes data = Pack(c.code, fill);
            // The initialisers are positional and depend on the field order of CCITTSTATE.
            CCITTSTATE s{data.data(), static_cast<DWORD>(data.size()), 0, static_cast<BYTE>(fill), 0, 0, 0, 0};
            // The alternating fill exposes any pixel that the decoder leaves unwritten, white ones
            // included.
            Bytes row(4, 0xAA);
            short rc = DecodeG4Row(&s, row.data(), w, row.size(), ref.data(), coding.data());
            EXPECT_EQ(rc, c.rc) << c.name;
            // Fault cases carry no expected pixels, so the row and coding line are compared only
            // after a success that was also expected.
            if (rc == 0 && c.rc == 0) {
                EXPECT_EQ(Bits(row, w), c.row) << c.name;
                // The coding line ends with three widths after its changes.
                size_t n = 0;
                while (coding[n] < w) n++;
                EXPECT_EQ(coding[n + 1], w);
                EXPECT_EQ(coding[n + 2], w);
            }
        }
    }
}

}  // namespace
