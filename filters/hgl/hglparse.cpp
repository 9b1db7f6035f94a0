// The HP-GL command parser: the input reader, the command table and its
// letter index, the parse loop with its progress, and the parameter readers.
#include <cstdlib>
#include <cstring>

#include "hgl.h"

// Turns a plotter byte stream into calls of the command handlers, which pull their own parameters
// from one shared reader. ParseHPGL measures the stream, slides to the first known pair of letters
// and starts CommandLoop, which looks up each pair and runs its handler. The parameter readers
// answer through fEndOfList and fEmpty in hglParser, so a handler has to test these before its
// next read overwrites them. A non-zero result from a handler or from the progress callback ends
// the parse, and the nodes made until then are still handed back.
HGLPARSER hglParser;

namespace {

HGLREADER reader;
// For each letter, the row of its first command in HPGLCommands, or -1 when no command starts with
// it.
SHORT mnemonicIndex[26];

// ---------------------------------------------------------------- command table

SHORT HPGLCmdPG(void) { return 0; }

// SM: its text up to and including the next semicolon.
SHORT HPGLCmdSM(void)
{
    for (;;) {
        int c = HglGet();
        if (c < 0) return 8;
        if (c == ';') return 0;
    }
}

}  // namespace

// Rows that share a first letter must stay together: FindMnemonic starts at the letter's first row
// and gives up at the first row with another letter. The null row ends both that walk and the
// building of the index.
const HPGLCOMMAND HPGLCommands[HGL_COMMANDS + 1] = {
    {"AA", HPGLCmdAA, 0},      {"AF", SkipHPGLCommand, 0}, {"AH", SkipHPGLCommand, 0}, {"AP", SkipHPGLCommand, 0},
    {"AR", HPGLCmdAR, 1},      {"AS", SkipHPGLCommand, 0}, {"BF", SkipHPGLCommand, 0}, {"BL", SkipHPGLText, 0},
    {"CA", SkipHPGLCommand, 0}, {"CC", SkipHPGLCommand, 0}, {"CI", HPGLCmdCI, 0},      {"CM", SkipHPGLCommand, 0},
    {"CP", HPGLCmdCP, 0},      {"CS", SkipHPGLCommand, 0}, {"CT", SkipHPGLCommand, 0}, {"CV", SkipHPGLCommand, 0},
    {"DC", SkipHPGLCommand, 0}, {"DF", HPGLCmdDF, 0},      {"DI", HPGLCmdDI, 0},      {"DL", SkipHPGLCommand, 0},
    {"DP", SkipHPGLCommand, 0}, {"DR", SkipHPGLCommand, 0}, {"DS", SkipHPGLCommand, 0}, {"DT", HPGLCmdDT, 0},
    {"EA", HPGLCmdEA, 0},      {"EC", SkipHPGLCommand, 0}, {"EP", HPGLCmdEP, 0},      {"ER", HPGLCmdER, 0},
    {"ES", SkipHPGLCommand, 0}, {"EW", HPGLCmdEW, 0},      {"FP", HPGLCmdFP, 0},      {"FS", SkipHPGLCommand, 0},
    {"FT", HPGLCmdFT, 0},      {"GM", SkipHPGLCommand, 0}, {"IM", SkipHPGLCommand, 0}, {"IN", HPGLCmdIN, 0},
    {"IP", HPGLCmdIP, 0},      {"IW", SkipHPGLCommand, 0}, {"KY", SkipHPGLCommand, 0}, {"LA", SkipHPGLCommand, 0},
    {"LB", HPGLCmdLB, 0},      {"LO", HPGLCmdLO, 0},      {"LT", HPGLCmdLT, 0},      {"NR", SkipHPGLCommand, 0},
    {"OA", SkipHPGLCommand, 0}, {"OC", SkipHPGLCommand, 0}, {"OD", SkipHPGLCommand, 0}, {"OE", SkipHPGLCommand, 0},
    {"OF", SkipHPGLCommand, 0}, {"OG", SkipHPGLCommand, 0}, {"OH", SkipHPGLCommand, 0}, {"OI", SkipHPGLCommand, 0},
    {"OK", SkipHPGLCommand, 0}, {"OL", SkipHPGLCommand, 0}, {"OO", SkipHPGLCommand, 0}, {"OP", SkipHPGLCommand, 0},
    {"OS", SkipHPGLCommand, 0}, {"OT", SkipHPGLCommand, 0}, {"OW", SkipHPGLCommand, 0}, {"PA", HPGLCmdPA, 0},
    {"PB", SkipHPGLCommand, 0}, {"PD", HPGLCmdPD, 0},      {"PG", HPGLCmdPG, 0},      {"PM", HPGLCmdPM, 0},
    {"PR", HPGLCmdPR, 0},      {"PS", SkipHPGLCommand, 0}, {"PT", SkipHPGLCommand, 0}, {"PU", HPGLCmdPU, 0},
    {"PW", HPGLCmdPW, 0},      {"RA", HPGLCmdRA, 0},      {"RO", SkipHPGLCommand, 0}, {"RP", HPGLCmdRA, 1},
    {"RR", HPGLCmdRR, 0},      {"SA", SkipHPGLCommand, 0}, {"SC", HPGLCmdSC, 0},      {"SI", HPGLCmdSI, 0},
    {"SL", HPGLCmdSL, 0},      {"SM", HPGLCmdSM, 0},      {"SP", HPGLCmdSP, 0},      {"SR", HPGLCmdSR, 0},
    {"SS", SkipHPGLCommand, 0}, {"TL", SkipHPGLCommand, 0}, {"UC", SkipHPGLCommand, 0}, {"UF", SkipHPGLCommand, 0},
    {"UL", SkipHPGLCommand, 0}, {"VS", SkipHPGLCommand, 0}, {"WD", SkipHPGLText, 0},   {"WG", HPGLCmdWG, 0},
    {"XT", SkipHPGLCommand, 0}, {"YT", SkipHPGLCommand, 0}, {nullptr, nullptr, 0xFFFF},
};

// ---------------------------------------------------------------- input

namespace {

// Called once the buffer is used up. With 100 bytes read from offset 0, two are kept, dwBase
// becomes 98 and pos 2, so HglTell still gives 100.
bool Fill(void)
{
    HGLREADER &r = reader;
    if (r.fEof) return false;
    // The last two bytes stay in front, so that they can be put back.
    size_t keep = r.len >= 2 ? 2 : r.len;
    std::memmove(r.buf, r.buf + r.len - keep, keep);
    r.dwBase += static_cast<DWORD>(r.len - keep);
    r.len = keep;
    r.pos = keep;
    size_t got = StmRead(r.buf + keep, 1, sizeof r.buf - keep, r.fp);
    if (got == 0) {
        r.fEof = true;
        return false;
    }
    r.len += got;
    return true;
}

}  // namespace

int HglGet(void)
{
    HGLREADER &r = reader;
    if (r.pos >= r.len && !Fill()) {
        // One put-back then leads to len, where the next read reports the end again instead of
        // repeating the last byte.
        r.pos = r.len + 1;  // at the end: a put-back leaves the position there
        return -1;
    }
    return r.buf[r.pos++];
}

void HglUnget(void)
{
    // Two put-backs in a row are sure to work even just after a refill, because Fill keeps two
    // bytes; ParseHPGL needs exactly that. At position 0 the call does nothing.
    if (reader.pos > 0) reader.pos--;
}

DWORD HglTell(void)
{
    // Past the end pos is len + 1, which must not count as a byte read.
    size_t pos = reader.pos > reader.len ? reader.len : reader.pos;
    return reader.dwBase + static_cast<DWORD>(pos);
}

// ---------------------------------------------------------------- lookup

void BuildMnemonicIndex(void)
{
    for (SHORT &w : mnemonicIndex) w = -1;
    for (SHORT i = 0; HPGLCommands[i].lpszMnemonic != nullptr; i++) {
        int letter = HPGLCommands[i].lpszMnemonic[0] - 'A';
        // Only the first row of a letter is recorded; later ones are reached by walking on from
        // it.
        if (mnemonicIndex[letter] == -1) mnemonicIndex[letter] = i;
    }
}

// Expects capitals. The index -1 is the sign of failure, not err: "QA" sets 350 because no command
// starts with Q, while "AZ" walks the A rows, stops at BF and returns -1 with err still 0.
SHORT FindMnemonic(const char *m, SHORT *err)
{
    *err = 0;
    if (m[0] < 'A' || m[0] > 'Z' || mnemonicIndex[m[0] - 'A'] < 0) {
        *err = 350;
        return -1;
    }
    for (SHORT i = mnemonicIndex[m[0] - 'A']; HPGLCommands[i].lpszMnemonic != nullptr; i++) {
        const char *t = HPGLCommands[i].lpszMnemonic;
        if (t[0] != m[0]) break;
        if (t[1] == m[1]) return i;
    }
    return -1;
}

// Walks the whole table, so it works before BuildMnemonicIndex has run. The caller's pair is
// changed to capitals in place.
SHORT FindSniffMnemonic(char *pair)
{
    for (int k = 0; k < 2; k++) {
        if (pair[k] >= 'a' && pair[k] <= 'z') pair[k] = static_cast<char>(pair[k] - 'a' + 'A');
    }
    for (SHORT i = 0; i < HGL_COMMANDS; i++) {
        const char *t = HPGLCommands[i].lpszMnemonic;
        if (t[0] == pair[0] && t[1] == pair[1]) return i;
    }
    return -1;
}

// ---------------------------------------------------------------- parameters

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The kept characters of a number: the first ones in the buffer, and for
// every further digit before the point one more power of ten, so that a
// number longer than the buffer counts with all its characters.
struct NumberText {
    char text[20];
    int n = 0;
    int extraPowers = 0;
    bool point = false;
    bool any = false;

    // The buffer takes 19 characters. Of a 21-digit integer the last two digits only raise
    // extraPowers to 2, so Value multiplies by 100; digits after the point that no longer fit are
    // dropped.
    void Keep(int c)
    {
        any = true;
        if (n < static_cast<int>(sizeof text) - 1) {
            text[n++] = static_cast<char>(c);
            if (c == '.') point = true;
        } else if (IsDigit(c) && !point) {
            if (extraPowers < 400) extraPowers++;
        } else if (c == '.') {
            point = true;
        }
    }

    // The sign comes in separately because the readers do not keep the minus. The limits at 3.4e38
    // keep the conversion to float within range.
    float Value(bool negative) const
    {
        char buf[sizeof text];
        std::memcpy(buf, text, static_cast<size_t>(n));
        buf[n] = 0;
        double v = n > 0 ? std::strtod(buf, nullptr) : 0.0;
        for (int i = 0; i < extraPowers && v < 1e39; i++) v *= 10;
        if (negative) v = -v;
        if (v > 3.4e38) v = 3.4e38;
        if (v < -3.4e38) v = -3.4e38;
        return static_cast<float>(v);
    }
};

// The end of a number: a comma or a blank is consumed; another byte is put
// back and ends the parameter list (with no characters, an empty one too).
void EndNumber(int c, bool kept)
{
    // In "5,6;" the comma is consumed and the list stays open after 5; the semicolon after 6 is
    // put back and closes it. A letter put back this way becomes the start of the next command, as
    // in "PA10,20PD".
    if (c == ',' || c == ' ') return;
    if (c >= 0) HglUnget();
    hglParser.fEndOfList = 1;
    // A minus alone also counts as empty, since only digits and points are kept.
    if (!kept) hglParser.fEmpty = 1;
}

}  // namespace

// The lenient reader: blanks, commas and line breaks before a number are skipped, so "1,,2" gives
// 1 and then 2.
float ReadHPGLNumber(SHORT *)
{
    hglParser.fEndOfList = 0;
    hglParser.fEmpty = 0;
    NumberText t;
    bool negative = false, lineBreak = false;
    int c;
    for (;;) {
        c = HglGet();
        if (c == '\r' || c == '\n') {
            // Breaks before the first character do not matter. After it, a comma still ends the
            // number normally: "10", a line break and ",20" give 10 and 20.
            if (t.any) lineBreak = true;
            continue;
        }
        if (c == '-') {
            negative = true;
            continue;
        }
        if (c == ' ') {
            if (!t.any) continue;
            break;
        }
        if (IsDigit(c) && lineBreak && t.any) break;
        if (c == '.' || IsDigit(c)) {
            t.Keep(c);
            continue;
        }
        if (c == ',') {
            if (!t.any) continue;
            break;
        }
        break;
    }
    EndNumber(c, t.any);
    return t.Value(negative);
}

// Unlike ReadHPGLNumber it skips nothing. A comma or blank with no digits before it is a value of
// 0 and leaves the list open, so "1,,2" gives 1, 0 and 2.
float ReadHPGLReal(SHORT *)
{
    hglParser.fEndOfList = 0;
    hglParser.fEmpty = 0;
    NumberText t;
    bool negative = false;
    int c;
    for (;;) {
        c = HglGet();
        if (c == '-') {
            negative = true;
            continue;
        }
        if (c == '.' || IsDigit(c)) {
            t.Keep(c);
            continue;
        }
        break;
    }
    EndNumber(c, t.any);
    return t.Value(negative);
}

SHORT ReadHPGLLabel(SHORT *err)
{
    HGLPARSER &p = hglParser;
    p.cchLabel = 0;
    for (;;) {
        int c = HglGet();
        if (c < 0) break;
        // Tested before the length, so a label of exactly 150 characters is still accepted. The
        // cast keeps a terminator above 127 from comparing as negative where char is signed.
        if (c == static_cast<BYTE>(p.chTerminator)) {
            p.szLabel[p.cchLabel] = 0;
            return 0;
        }
        if (p.cchLabel >= 150) break;
        p.szLabel[p.cchLabel++] = static_cast<char>(c);
    }
    // The text is closed on failure too, but the result 8 makes LB return without drawing it.
    p.szLabel[p.cchLabel] = 0;
    *err = 8;
    return 8;
}

SHORT SkipHPGLCommand(void)
{
    SHORT err = 0;
    // Ends for certain, because a byte that belongs to no number, or the end of the input, sets
    // fEndOfList.
    do {
        ReadHPGLNumber(&err);
    } while (!hglParser.fEndOfList);
    hglParser.fEndOfList = hglParser.fEmpty = 0;
    return 0;
}

// The text may hold letters that would otherwise be taken for commands, so it is passed over byte
// by byte up to the label terminator.
SHORT SkipHPGLText(void)
{
    for (;;) {
        int c = HglGet();
        if (c < 0) return 8;
        if (c == static_cast<BYTE>(hglParser.chTerminator)) return 0;
    }
}

// ---------------------------------------------------------------- parse loop

namespace {

int Upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
// Also lets through the six characters between Z and a; FindMnemonic finds no command for them,
// which ends the loop with 350.
bool InLetterRange(int c) { return c >= 'A' && c <= 'z'; }

SHORT ReportParse(void)
{
    FILTEROPTION *opt = g2State.lpOption;
    if (opt == nullptr || opt->Disp == nullptr || hglParser.dwFileSize == 0) return 0;
    // Maps the position onto start to end: with 0 to 100, byte 500 of 2000 gives 25. The 64-bit
    // type keeps the product from overflowing in large files.
    uint64_t range = static_cast<WORD>(opt->end - opt->start);
    WORD value = static_cast<WORD>(opt->start + range * HglTell() / hglParser.dwFileSize);
    // The callback runs only when the value has changed, not after every command.
    if (value == hglParser.wLastProgress) return 0;
    hglParser.wLastProgress = value;
    return opt->Disp(static_cast<short>(value));
}

SHORT CommandLoop(void)
{
    for (;;) {
        int a = HglGet();
        if (a < 0) return 0;
        // Passes over semicolons, line breaks and whatever a handler left unread before the next
        // letter.
        if (!InLetterRange(a)) continue;
        int b;
        do {
            b = HglGet();
        } while (b == '\r' || b == '\n');
        if (b < 0) return 0;
        if (!InLetterRange(b)) continue;
        char m[3] = {static_cast<char>(Upper(a)), static_cast<char>(Upper(b)), 0};
        SHORT err = 0;
        SHORT i = FindMnemonic(m, &err);
        if (i < 0) return 350;
        hglParser.nCommand = i;
        // The handler must consume its own parameters; the loop knows nothing of their number or
        // form.
        if (SHORT rc = HPGLCommands[i].lpfnHandler()) return rc;
        hglParser.fEndOfList = hglParser.fEmpty = 0;
        if (SHORT rc = ReportParse()) return rc;
    }
}

}  // namespace

// Does not reset the plotting state or the label terminator, so InitHPGLState has to run before
// it.
SHORT ParseHPGL(STREAM in, DRAWOBJECT **plist)
{
    HGLPARSER &p = hglParser;
    p.nResult = 0;
    g2State.fYUp = 1;
    g2State.fScaleNodes = 0;

    std::memset(&reader, 0, offsetof(HGLREADER, buf));
    reader.fp = in;
    reader.pos = reader.len = 0;
    reader.dwBase = 0;
    reader.fEof = false;
    long start = StmTell(in);
    p.dwFileSize = 0;
    // Failing to find the size is no error; it stays 0 and ReportParse then keeps silent.
    if (start >= 0 && StmSeek(in, 0, 2) == 0) {
        long size = StmTell(in);
        if (size > 0) p.dwFileSize = static_cast<DWORD>(size);
    }
    if (start < 0 || StmSeek(in, start, 0) != 0) {
        *plist = hglState.lpHead;
        return 11;
    }
    // Positions count from the start of the stream, as dwFileSize does, even if parsing begins
    // further in.
    reader.dwBase = static_cast<DWORD>(start);
    BuildMnemonicIndex();

    // The first command: a two-byte window slides over the input until it
    // holds a pair of the table.
    SHORT rc = 0;
    int a = HglGet();
    for (;;) {
        int b = HglGet();
        if (a < 0 || b < 0) {
            a = -1;
            break;
        }
        char m[3] = {static_cast<char>(Upper(a)), static_cast<char>(Upper(b)), 0};
        SHORT err = 0;
        if (IsUpper(m[0]) && IsUpper(m[1]) && FindMnemonic(m, &err) >= 0) {
            // Both bytes go back so that CommandLoop reads the pair itself.
            HglUnget();
            HglUnget();
            break;
        }
        a = b;
    }
    // If no pair was found, no command runs and the result is 0.
    if (a >= 0) rc = CommandLoop();

    FreeHPGLPolygonBuffer();
    *plist = hglState.lpHead;
    p.nResult = rc;
    return rc;
}
