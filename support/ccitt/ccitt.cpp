// The CCITT tables, the fetch and lookup, and the two row decoders.
//
// The tables are written as the bit strings of the standards and turned into
// CCITTCODE entries at compile time; the decoders look codes up through
// direct tables of the first 13 bits (the longest code), built from the same
// entries. T.4 codes are prefix-free, so that lookup finds the entry that a
// search of the table in its order finds.
#include "ccitt.h"

#include <cstring>

namespace {

struct CODESTRING {
    const char *bits;
    int run;
};

// White runs: terminating codes 0..63, make-up codes 64..1728.
constexpr CODESTRING WhiteStrings[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

// Black runs: terminating codes 0..63, make-up codes 64..1728.
constexpr CODESTRING BlackStrings[] = {
    {"0000110111", 0},      {"010", 1},             {"11", 2},              {"10", 3},
    {"011", 4},             {"0011", 5},            {"0010", 6},            {"00011", 7},
    {"000101", 8},          {"000100", 9},          {"0000100", 10},        {"0000101", 11},
    {"0000111", 12},        {"00000100", 13},       {"00000111", 14},       {"000011000", 15},
    {"0000010111", 16},     {"0000011000", 17},     {"0000001000", 18},     {"00001100111", 19},
    {"00001101000", 20},    {"00001101100", 21},    {"00000110111", 22},    {"00000101000", 23},
    {"00000010111", 24},    {"00000011000", 25},    {"000011001010", 26},   {"000011001011", 27},
    {"000011001100", 28},   {"000011001101", 29},   {"000001101000", 30},   {"000001101001", 31},
    {"000001101010", 32},   {"000001101011", 33},   {"000011010010", 34},   {"000011010011", 35},
    {"000011010100", 36},   {"000011010101", 37},   {"000011010110", 38},   {"000011010111", 39},
    {"000001101100", 40},   {"000001101101", 41},   {"000011011010", 42},   {"000011011011", 43},
    {"000001010100", 44},   {"000001010101", 45},   {"000001010110", 46},   {"000001010111", 47},
    {"000001100100", 48},   {"000001100101", 49},   {"000001010010", 50},   {"000001010011", 51},
    {"000000100100", 52},   {"000000110111", 53},   {"000000111000", 54},   {"000000100111", 55},
    {"000000101000", 56},   {"000001011000", 57},   {"000001011001", 58},   {"000000101011", 59},
    {"000000101100", 60},   {"000001011010", 61},   {"000001100110", 62},   {"000001100111", 63},
    {"0000001111", 64},     {"000011001000", 128},  {"000011001001", 192},  {"000001011011", 256},
    {"000000110011", 320},  {"000000110100", 384},  {"000000110101", 448},  {"0000001101100", 512},
    {"0000001101101", 576}, {"0000001001010", 640}, {"0000001001011", 704}, {"0000001001100", 768},
    {"0000001001101", 832}, {"0000001110010", 896}, {"0000001110011", 960}, {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Make-up codes that both colours share, and EOL.
constexpr CODESTRING SharedStrings[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560}, {"000000000001", -1},
};

constexpr CODESTRING ModeStrings[] = {
    {"0001", CCITT_PASS}, {"001", CCITT_HORIZONTAL}, {"0000010", CCITT_VL3},
    {"000010", CCITT_VL2}, {"010", CCITT_VL1},       {"1", CCITT_V0},
    {"011", CCITT_VR1},    {"000011", CCITT_VR2},    {"0000011", CCITT_VR3},
};

constexpr int WHITE_COUNT = sizeof WhiteStrings / sizeof WhiteStrings[0];
constexpr int BLACK_COUNT = sizeof BlackStrings / sizeof BlackStrings[0];
constexpr int SHARED_COUNT = sizeof SharedStrings / sizeof SharedStrings[0];
static_assert(WHITE_COUNT + SHARED_COUNT == CCITT_RUNCODES && BLACK_COUNT + SHARED_COUNT == CCITT_RUNCODES);
static_assert(sizeof ModeStrings / sizeof ModeStrings[0] == CCITT_MODECODES);

constexpr int MAXBITS = 13;  // the longest code

constexpr CCITTCODE MakeCode(const CODESTRING &s, bool fReversed)
{
    WORD code = 0, bits = 0;
    for (const char *p = s.bits; *p; p++, bits++) {
        WORD bit = *p == '1' ? 1 : 0;
        code = fReversed ? static_cast<WORD>(code | (bit << bits)) : static_cast<WORD>((code << 1) | bit);
    }
    return CCITTCODE{code, bits, static_cast<WORD>(s.run), static_cast<WORD>((1u << bits) - 1)};
}

struct RUNTABLE {
    CCITTCODE e[CCITT_RUNCODES];
};
struct MODETABLE {
    CCITTCODE e[CCITT_MODECODES];
};

constexpr RUNTABLE MakeRunTable(const CODESTRING *lpOwn, int nOwn, bool fReversed)
{
    RUNTABLE t{};
    for (int i = 0; i < nOwn; i++) t.e[i] = MakeCode(lpOwn[i], fReversed);
    for (int i = 0; i < SHARED_COUNT; i++) t.e[nOwn + i] = MakeCode(SharedStrings[i], fReversed);
    return t;
}

constexpr MODETABLE MakeModeTable(bool fReversed)
{
    MODETABLE t{};
    for (int i = 0; i < CCITT_MODECODES; i++) t.e[i] = MakeCode(ModeStrings[i], fReversed);
    return t;
}

constexpr RUNTABLE WhiteMSB = MakeRunTable(WhiteStrings, WHITE_COUNT, false);
constexpr RUNTABLE BlackMSB = MakeRunTable(BlackStrings, BLACK_COUNT, false);
constexpr RUNTABLE WhiteLSB = MakeRunTable(WhiteStrings, WHITE_COUNT, true);
constexpr RUNTABLE BlackLSB = MakeRunTable(BlackStrings, BLACK_COUNT, true);
constexpr MODETABLE ModeMSB = MakeModeTable(false);
constexpr MODETABLE ModeLSB = MakeModeTable(true);

// No code of a table is the beginning of another: the direct lookup and the
// search in table order then find the same entry.
template <int N>
constexpr bool PrefixFree(const CCITTCODE (&t)[N])
{
    for (int i = 0; i < N; i++) {
        if (t[i].bits == 0 || t[i].bits > MAXBITS) return false;
        for (int j = 0; j < N; j++) {
            if (i == j || t[j].bits < t[i].bits) continue;
            if ((t[j].code >> (t[j].bits - t[i].bits)) == t[i].code) return false;
        }
    }
    return true;
}
static_assert(PrefixFree(WhiteMSB.e) && PrefixFree(BlackMSB.e) && PrefixFree(ModeMSB.e));

// Direct lookup: for every value of the first 13 bits (most significant
// first), 1 + the index of the entry whose code they begin with, 0 for none.
struct DIRECTTABLE {
    BYTE index[1 << MAXBITS];
};

template <int N>
constexpr DIRECTTABLE MakeDirect(const CCITTCODE (&t)[N])
{
    DIRECTTABLE d{};
    for (int i = 0; i < N; i++) {
        int shift = MAXBITS - t[i].bits;
        int first = t[i].code << shift;
        for (int k = 0; k < (1 << shift); k++) d.index[first + k] = static_cast<BYTE>(i + 1);
    }
    return d;
}

constexpr DIRECTTABLE WhiteDirect = MakeDirect(WhiteMSB.e);
constexpr DIRECTTABLE BlackDirect = MakeDirect(BlackMSB.e);

// Mode lookup on the first 7 bits; the extension prefix 0000001 has no entry.
struct MODEDIRECT {
    BYTE index[128];
};
constexpr MODEDIRECT MakeModeDirect()
{
    MODEDIRECT d{};
    for (int i = 0; i < CCITT_MODECODES; i++) {
        int shift = 7 - ModeMSB.e[i].bits;
        for (int k = 0; k < (1 << shift); k++) d.index[(ModeMSB.e[i].code << shift) + k] = static_cast<BYTE>(i + 1);
    }
    return d;
}
constexpr MODEDIRECT ModeDirect = MakeModeDirect();

constexpr BYTE ReverseByte(unsigned b)
{
    BYTE r = 0;
    for (int i = 0; i < 8; i++)
        if (b & (1u << i)) r = static_cast<BYTE>(r | (0x80u >> i));
    return r;
}
struct REVERSETABLE {
    BYTE b[256];
};
constexpr REVERSETABLE MakeReverse()
{
    REVERSETABLE t{};
    for (unsigned i = 0; i < 256; i++) t.b[i] = ReverseByte(i);
    return t;
}
constexpr REVERSETABLE Reverse = MakeReverse();

constexpr DWORD MAXDATA = 0x1FFFFFFF;  // bytes whose bit positions fit 32 bits

inline DWORD DataBytes(const CCITTSTATE &s) { return s.cbData < MAXDATA ? s.cbData : MAXDATA; }

// The 16 bits from the position, first bit most significant, whatever the
// fill order; bits past the data read as 0.
inline WORD Peek16(const CCITTSTATE &s)
{
    DWORD byte = s.dwBit >> 3;
    DWORD cb = DataBytes(s);
    BYTE b[3] = {0, 0, 0};
    if (byte < cb) {
        DWORD n = cb - byte < 3 ? cb - byte : 3;
        std::memcpy(b, s.lpData + byte, n);
        if (s.bFillOrder == 2) {
            for (DWORD i = 0; i < n; i++) b[i] = Reverse.b[b[i]];
        }
    }
    DWORD v = (static_cast<DWORD>(b[0]) << 16) | (static_cast<DWORD>(b[1]) << 8) | b[2];
    return static_cast<WORD>(v >> (8 - (s.dwBit & 7)));
}

inline DWORD DataBits(const CCITTSTATE &s) { return DataBytes(s) * 8; }

// The run code at the position in the colour's table; null when none.
inline const CCITTCODE *LookupRun(WORD w, bool fBlack)
{
    BYTE i = (fBlack ? BlackDirect : WhiteDirect).index[w >> (16 - MAXBITS)];
    if (i == 0) return nullptr;
    return (fBlack ? CCITTBlackCodes : CCITTWhiteCodes) + (i - 1);
}

}  // namespace

const CCITTCODE CCITTWhiteCodes[CCITT_RUNCODES] = {
#define E(i) WhiteMSB.e[i]
#include "ccitttab.inc"
#undef E
};
const CCITTCODE CCITTBlackCodes[CCITT_RUNCODES] = {
#define E(i) BlackMSB.e[i]
#include "ccitttab.inc"
#undef E
};
const CCITTCODE CCITTWhiteCodesLSB[CCITT_RUNCODES] = {
#define E(i) WhiteLSB.e[i]
#include "ccitttab.inc"
#undef E
};
const CCITTCODE CCITTBlackCodesLSB[CCITT_RUNCODES] = {
#define E(i) BlackLSB.e[i]
#include "ccitttab.inc"
#undef E
};
const CCITTCODE CCITTModeCodes[CCITT_MODECODES] = {ModeMSB.e[0], ModeMSB.e[1], ModeMSB.e[2], ModeMSB.e[3], ModeMSB.e[4],
                                                   ModeMSB.e[5], ModeMSB.e[6], ModeMSB.e[7], ModeMSB.e[8]};
const CCITTCODE CCITTModeCodesLSB[CCITT_MODECODES] = {ModeLSB.e[0], ModeLSB.e[1], ModeLSB.e[2], ModeLSB.e[3], ModeLSB.e[4],
                                                      ModeLSB.e[5], ModeLSB.e[6], ModeLSB.e[7], ModeLSB.e[8]};

WORD FetchCCITTBits(const BYTE *lpData, DWORD cbData, DWORD dwBit, BYTE bFillOrder)
{
    if (bFillOrder != 1 && bFillOrder != 2) return 0;
    CCITTSTATE s{lpData, cbData, dwBit, bFillOrder, 0, 0, 0, 0};
    WORD w = Peek16(s);
    if (bFillOrder == 1) return w;
    return static_cast<WORD>((Reverse.b[w & 0xFF] << 8) | Reverse.b[w >> 8]);
}

const CCITTCODE *FindCCITTCode(WORD wBits, const CCITTCODE *lpTable, int nCount)
{
    for (int i = 0; i < nCount; i++) {
        const CCITTCODE &e = lpTable[i];
        if (((wBits >> (16 - e.bits)) & e.mask) == e.code) return &e;
    }
    return nullptr;
}

const CCITTCODE *FindFaxCode(WORD wBits, const CCITTCODE *lpTable, int nCount)
{
    for (int i = 0; i < nCount; i++) {
        const CCITTCODE &e = lpTable[i];
        if ((wBits & e.mask) == e.code) return &e;
    }
    return nullptr;
}

namespace {

template <bool fSet>
void FillFaxRun(BYTE *lpRow, DWORD dwStart, DWORD dwCount)
{
    if (dwCount == 0) return;
    DWORD end = dwStart + dwCount;  // one past the last bit
    DWORD first = dwStart >> 3, last = (end - 1) >> 3;
    BYTE head = static_cast<BYTE>(0xFFu >> (dwStart & 7));
    BYTE tail = static_cast<BYTE>(0xFFu << (7 - ((end - 1) & 7)));
    if (first == last) {
        BYTE m = head & tail;
        lpRow[first] = fSet ? (lpRow[first] | m) : (lpRow[first] & ~m);
        return;
    }
    lpRow[first] = fSet ? (lpRow[first] | head) : (lpRow[first] & ~head);
    if (last > first + 1) std::memset(lpRow + first + 1, fSet ? 0xFF : 0x00, last - first - 1);
    lpRow[last] = fSet ? (lpRow[last] | tail) : (lpRow[last] & ~tail);
}

}  // namespace

void ClearFaxRun(BYTE *lpRow, DWORD dwStart, DWORD dwCount) { FillFaxRun<false>(lpRow, dwStart, dwCount); }
void SetFaxRun(BYTE *lpRow, DWORD dwStart, DWORD dwCount) { FillFaxRun<true>(lpRow, dwStart, dwCount); }

CCITTROWEND DecodeMHRow(CCITTSTATE *lpState, BYTE *lpRow, DWORD dwWidth, DWORD dwStride)
{
    CCITTSTATE &s = *lpState;
    std::memset(lpRow, 0xFF, dwStride);
    if (dwWidth > static_cast<uint64_t>(dwStride) * 8) dwWidth = dwStride * 8;  // nothing past the row is stored
    const DWORD nBits = DataBits(s);
    bool fBlack = false;
    DWORD sum = 0, pending = 0, total = 0;
    s.dwCodes = 0;
    s.dwSkipped = 0;
    CCITTROWEND end = CCITT_ROW_DATA;
    while (s.dwBit < nBits) {
        WORD w = Peek16(s);
        if (w == 0) {  // fill, or damage: four bits at a time
            s.dwBit += 4;
            continue;
        }
        const CCITTCODE *e = LookupRun(w, fBlack);
        if (e == nullptr) {
            // A 1 that begins no code is damage (or the other bit order);
            // zeros may be fill before an EOL.
            if (w & 0x8000) s.dwSkipped++;
            s.dwBit += 1;
            continue;
        }
        s.dwBit += e->bits;
        if (e->run == CCITT_EOL) {
            if (s.dwCodes == 0 && (s.wFlags & CCITT_SKIPLEADINGEOL)) continue;
            if (fBlack && pending != 0 && (s.wFlags & CCITT_CLEARPENDING) && sum < dwWidth)
                ClearFaxRun(lpRow, sum, pending < dwWidth - sum ? pending : dwWidth - sum);
            end = CCITT_ROW_EOL;
            break;
        }
        s.dwCodes++;
        if (total < 0x10000000) total += e->run;  // the runs as coded, past the width too
        if (e->run >= 64) {
            // Runs past the width are cut there; the bound keeps the sum small.
            pending += e->run;
            if (pending > dwWidth) pending = dwWidth + 2560;
            continue;
        }
        DWORD len = pending + e->run;
        DWORD room = dwWidth - sum;
        if (len > room) len = room;
        if (fBlack) ClearFaxRun(lpRow, sum, len);
        sum += len;
        pending = 0;
        fBlack = !fBlack;
        if ((s.wFlags & CCITT_ENDATWIDTH) && sum >= dwWidth) {
            end = CCITT_ROW_WIDTH;
            break;
        }
    }
    if (s.dwBit > nBits) s.dwBit = nBits;
    s.dwSum = total;
    if (s.wFlags & CCITT_BYTEALIGN) s.dwBit = (s.dwBit + 7) & ~DWORD{7};
    return end;
}

void StartG4Reference(DWORD *lpList, DWORD dwWidth)
{
    for (int i = 0; i < 3; i++) lpList[i] = dwWidth;
}

namespace {

// One run of the horizontal mode: make-up codes summed up to a terminating
// code. 0, 36 when the data end, 350 for bits that are no code.
short ReadG4Run(CCITTSTATE &s, bool fBlack, DWORD nBits, DWORD &dwRun)
{
    DWORD run = 0;
    for (;;) {
        if (s.dwBit >= nBits) return 36;
        const CCITTCODE *e = LookupRun(Peek16(s), fBlack);
        if (e == nullptr || e->run == CCITT_EOL) return 350;
        s.dwBit += e->bits;
        if (s.dwBit > nBits) return 36;
        run += e->run;
        if (run > 0x7FFFFFFF - 2560) return 36;
        if (e->run < 64) break;
    }
    dwRun = run;
    return 0;
}

}  // namespace

short DecodeG4Row(CCITTSTATE *lpState, BYTE *lpRow, DWORD dwWidth, DWORD dwStride, const DWORD *lpRef,
                  DWORD *lpCoding)
{
    CCITTSTATE &s = *lpState;
    const DWORD nBits = DataBits(s);
    const DWORD cap = CCITTListSize(dwWidth);
    const long width = static_cast<long>(dwWidth);
    DWORD n = 0;           // changes in the coding list
    long a0 = -1;          // before pixel 0 at the start of the row
    unsigned colour = 0;   // 0 white, 1 black: the colour of a0
    DWORD i = 0;           // index of b1 on the reference line

    // Appends a change; two changes at one position cancel.
    auto add = [&](long pos) -> bool {
        if (n > 0 && static_cast<long>(lpCoding[n - 1]) == pos) {
            n--;
            return true;
        }
        if (n >= cap - 3) return false;
        lpCoding[n++] = static_cast<DWORD>(pos);
        return true;
    };

    while (a0 < width) {
        // b1: the first change on the reference line right of a0 whose
        // colour is the opposite of a0's (even entries change to black).
        while (i > 0 && static_cast<long>(lpRef[i - 1]) > a0) i--;
        while (static_cast<long>(lpRef[i]) <= a0 && lpRef[i] < dwWidth) i++;
        if ((i & 1) != colour && lpRef[i] < dwWidth) i++;
        long b1 = lpRef[i];
        long b2 = lpRef[i] < dwWidth ? static_cast<long>(lpRef[i + 1]) : width;

        if (s.dwBit >= nBits) return 36;
        WORD w = Peek16(s);
        BYTE m = ModeDirect.index[w >> 9];
        if (m == 0) {
            if ((w >> 9) == 0x01) return 34;  // 0000001: an extension
            s.dwBit += 1;
            continue;
        }
        const CCITTCODE &e = CCITTModeCodes[m - 1];
        s.dwBit += e.bits;
        if (s.dwBit > nBits) return 36;
        long next;
        switch (e.run) {
        case CCITT_PASS:
            next = b2;
            if (next <= a0) return 36;
            a0 = next;
            break;
        case CCITT_HORIZONTAL: {
            DWORD r1, r2;
            short rc = ReadG4Run(s, colour != 0, nBits, r1);
            if (rc == 0) rc = ReadG4Run(s, colour == 0, nBits, r2);
            if (rc != 0) return rc;
            long a1 = (a0 < 0 ? 0 : a0) + static_cast<long>(r1);
            long a2 = a1 + static_cast<long>(r2);
            if (a2 <= a0 || a2 > width) return 36;
            if (!add(a1) || !add(a2)) return 36;
            a0 = a2;
            break;
        }
        default: {
            long a1 = b1 + (static_cast<long>(e.run) - CCITT_V0);
            if (a1 <= a0 || a1 > width) return 36;
            if (!add(a1)) return 36;
            a0 = a1;
            colour ^= 1;
            break;
        }
        }
    }
    if (a0 > width) return 36;

    // Changes at the width are no changes; the list ends with three widths.
    while (n > 0 && lpCoding[n - 1] >= dwWidth) n--;
    lpCoding[n] = lpCoding[n + 1] = lpCoding[n + 2] = dwWidth;

    std::memset(lpRow, 0, dwStride);
    for (DWORD k = 0; k < n; k += 2) {
        DWORD from = lpCoding[k], to = k + 1 < n ? lpCoding[k + 1] : dwWidth;
        SetFaxRun(lpRow, from, to - from);
    }
    return 0;
}
