// The main loop of the interpreter: the section reader, the tokenizer, the
// literal texts and hex strings, DSC comments, and the start and end of an
// interpretation.
//
// The section is read in chunks into one text buffer, and every scanner
// takes its bytes one at a time through PsPeek and PsGet, which read the
// next chunk when the buffer is used up. So no token, string, procedure,
// hex string or comment ends where a chunk ends: only the section's end
// closes an open item.
#include <cstring>

#include "eps.h"

PSREADER psReader;

namespace {

constexpr DWORD kTextBuffer = 32767;
constexpr DWORD kChunk = 32000;
constexpr DWORD kTokenBuffer = 2000;
constexpr DWORD kCommentLimit = 256;
constexpr DWORD kNumberLimit = 64;

PSBUF g_token;
PICOBJECT *g_head = nullptr;

bool Refill()
{
    PSREADER &r = psReader;
    if (r.err != 0 || r.remaining == 0 || r.buf == nullptr) return false;
    DWORD tail = r.end - r.pos;
    if (tail != 0) std::memmove(r.buf, r.buf + r.pos, tail);
    r.before += r.pos;
    r.pos = 0;
    r.end = tail;
    DWORD n = kTextBuffer - 1 - tail;
    if (n > kChunk) n = kChunk;
    if (n > r.remaining) n = r.remaining;
    DWORD got;
    if (r.mem != nullptr) {
        DWORD at = r.total - r.remaining;
        std::memcpy(r.buf + tail, r.mem + at, n);
        got = n;
    } else {
        got = HugeStreamRead(r.buf + tail, 1, n, r.fp);
    }
    if (got != n) {
        r.err = 8;
        return false;
    }
    r.end += n;
    r.remaining -= n;
    r.buf[r.end] = 0;
    return true;
}

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

bool EndsToken(int c)
{
    return c < 0 || c == 0 || c == '\r' || c == '\n' || c == '{' || c == '/' || c == '(' || c == '[' || c == ']' ||
           c == '%' || PsIsWhite(c) || c < 27 || c > 127;
}

// Copies one token from the section into dst. Bytes past `limit` are read
// but not kept (*whole false). 0, or 64 when the buffer cannot grow.
short ScanToken(PSBUF &dst, DWORD limit, bool *whole)
{
    dst.Clear();
    *whole = true;
    int c = PsGet();
    if (c < 0) {
        dst.Str();
        return 0;
    }
    if (!dst.Add(static_cast<char>(c))) return 64;
    while (!EndsToken(PsPeek())) {
        c = PsGet();
        if (dst.len >= limit) {
            *whole = false;
            continue;
        }
        if (!dst.Add(static_cast<char>(c))) return 64;
    }
    dst.Str();
    return 0;
}

// Skips the rest of a comment line; n counts the comment's bytes so far.
short SkipComment(DWORD n)
{
    while (!IsLineEnd(PsPeek()) && PsPeek() >= 0) {
        PsGet();
        if (++n > kCommentLimit) return PSE_LIMIT;
    }
    return 0;
}

}  // namespace

int PsPeekRefill(void)
{
    PSREADER &r = psReader;
    if (r.pos >= r.end && !Refill()) return -1;
    return r.buf[r.pos];
}

// ---------------------------------------------------------------- DSC comments

namespace {

short ParseBoundingBox(DWORD n)
{
    // The four numbers may continue on the next lines; a comment that does
    // not hold four numbers (such as "(atend)") changes nothing.
    if (IsLineEnd(PsPeek())) return 0;
    FLOAT box[4];
    PSBUF token;
    bool sameLine = true;
    for (int i = 0; i < 4; i++) {
        while (PsIsWhite(PsPeek())) {
            if (IsLineEnd(PsPeek())) sameLine = false;
            PsGet();
            if (sameLine && ++n > kCommentLimit) return PSE_LIMIT;
        }
        int c = PsPeek();
        bool looksNumeric = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!looksNumeric) return sameLine ? SkipComment(n) : 0;
        bool whole = true;
        DWORD at = psReader.before + psReader.pos;
        if (ScanToken(token, kNumberLimit, &whole) != 0) return 64;
        if (sameLine) {
            n += psReader.before + psReader.pos - at;
            if (n > kCommentLimit) return PSE_LIMIT;
        }
        if (!whole) return sameLine ? SkipComment(n) : 0;
        if (ParseIntegerToken(token))
            box[i] = static_cast<FLOAT>(TokenToInteger(token.Str()));
        else if (ParseRealToken(token.Str()))
            box[i] = TokenToReal(token.Str());
        else
            return sameLine ? SkipComment(n) : 0;
    }
    for (int i = 0; i < 4; i++) ps.boundingBox[i] = box[i];
    long w = TruncLong(static_cast<double>(box[2]) - box[0]);
    long h = TruncLong(static_cast<double>(box[3]) - box[1]);
    long m = w > h ? w : h;
    if (w < 300 && h < 300 && m >= 1) ps.DeviceScale = static_cast<SHORT>(1000 / m);
    return sameLine ? SkipComment(n) : 0;
}

}  // namespace

short ParseDSCComment(void)
{
    if (PsPeek() != '%') return SkipComment(0);
    PsGet();
    char keyword[13];
    DWORD n = 0;
    while (n < 12 && !IsLineEnd(PsPeek()) && PsPeek() >= 0) keyword[n++] = static_cast<char>(PsGet());
    keyword[n] = 0;
    if (n == 12 && std::strcmp(keyword, "BoundingBox:") == 0) return ParseBoundingBox(n);
    return SkipComment(n);
}

// ---------------------------------------------------------------- literal texts

namespace {

// Reads a string or procedure whose opening byte is next, into g_token with
// that byte first; *count gets the element count. 0, 64 or 1013.
short ReadLiteralText(SHORT *count)
{
    PSBUF &t = g_token;
    t.Clear();
    int open = PsGet();
    if (!t.Add(static_cast<char>(open))) return 64;
    const bool isString = open == '(';
    int depth = 1, strDepth = isString ? 1 : 0;
    SHORT n = 1;
    bool afterCR = false;
    const DWORD limit = (isString ? PS_MAXSTRING : PS_MAXTEXT) + 1;
    auto last = [&]() -> char { return t.len > 0 ? t.p[t.len - 1] : 0; };
    auto put = [&](char c) -> short {
        if (t.len >= limit + 1) return PSE_LIMIT;
        return t.Add(c) ? 0 : 64;
    };
    short rc = 0;
    while (depth > 0 && rc == 0) {
        int c = PsGet();
        if (c < 0) break;  // the section's end closes the item
        if (strDepth > 0 && c == '\\') {
            // Inside a string a backslash takes the next byte as it is.
            rc = put('\\');
            int d = PsGet();
            if (rc == 0 && d >= 0) rc = put(static_cast<char>(d));
            afterCR = false;
            continue;
        }
        if (c == '\n') {
            // A line feed after a carriage return ends the same line; one on
            // its own ends a line as a carriage return does.
            if (afterCR) {
                afterCR = false;
                continue;
            }
            c = '\r';
        }
        afterCR = c == '\r';
        if (c == '\r') {
            if (last() == '(' || last() == '{') continue;
            c = ' ';
        } else if (c == '\t') {
            if (last() == ' ') continue;
            c = ' ';
            rc = put(' ');
            continue;  // a tab turned into a blank counts no element
        }
        if (strDepth > 0) {
            if (c == '(') {
                strDepth++;
                depth++;
            } else if (c == ')') {
                strDepth--;
                depth--;
                if (depth != 0 && last() == ' ') t.len--;
            }
        } else if (c == '{' || c == '(') {
            depth++;
            if (c == '(') strDepth = 1;
        } else if (c == '}' || c == ')') {
            depth--;
            if (depth != 0 && last() == ' ') t.len--;
        } else if (c == '%' && !isString) {
            rc = ParseDSCComment();
            continue;
        }
        // Inside a procedure body a blank never follows a blank (a comment
        // leaves the blank before it and its line end).
        if (c == ' ' && strDepth == 0 && last() == ' ') continue;
        if (!isString && depth == 1) {
            if (c == ' ' && n < 0x7FFF) n++;
            if (c == '/' && last() != ' ') {
                rc = put(' ');
                if (n < 0x7FFF) n++;
            }
        }
        if (rc == 0) rc = put(static_cast<char>(c));
    }
    if (rc != 0) return rc;
    if (depth == 0) t.len--;  // the closing byte
    if (t.len > 3 && t.p[t.len - 1] == ' ') {
        t.len--;
        n--;
    }
    if (t.len - 1 > (isString ? PS_MAXSTRING : PS_MAXTEXT)) return PSE_LIMIT;
    if (t.len == 1) n = 0;
    t.Str();
    *count = n;
    return 0;
}

void LoadColourTable(const char *text)
{
    DWORD first = 0;
    while (text[first] != 0 && text[first] != ' ') first++;
    if ((first != 6 && first != 8) || first > 10) return;
    int entry = 0;
    const char *p = text;
    while (*p != 0 && entry < 256) {
        DWORD len = 0;
        while (p[len] != 0 && p[len] != ' ') len++;
        BYTE v[4] = {0, 0, 0, 0};
        for (DWORD k = 0; k < 4 && 2 * k + 1 < len; k++) {
            char pair[3] = {p[2 * k], p[2 * k + 1], 0};
            v[k] = static_cast<BYTE>(HexTextToInteger(pair));
        }
        RGBQUAD &q = ps.colourTable[entry++];
        q.rgbRed = v[0];
        q.rgbGreen = v[1];
        q.rgbBlue = v[2];
        q.rgbReserved = v[3];
        p += len;
        if (*p == ' ') p++;
    }
}

// A hex string whose '<' is next: a hex text, or an integer when it has one
// word. A string still open at the section's end is taken as read.
short ReadHexString()
{
    PsGet();
    PSBUF work;
    if (!work.Reserve(500)) return 64;
    SHORT words = 0;
    int prev = '<';
    while (true) {
        int c = PsGet();
        if (c < 0) break;
        if (c == '>') {
            if (!PsIsWhite(prev) && words < 0x7FFF) words++;
            break;
        }
        if (PsIsWhite(c)) {
            if (!PsIsWhite(prev) && prev != '<' && work.len > 0 && words < 0x7FFF) words++;
            if (work.len > 0 && work.p[work.len - 1] != ' ') {
                if (work.len >= PS_MAXTEXT) return PSE_LIMIT;
                if (!work.Add(' ')) return 64;
            }
        } else {
            if (work.len >= PS_MAXTEXT) return PSE_LIMIT;
            if (!work.Add(static_cast<char>(c))) return 64;
        }
        prev = c;
    }
    const char *text = work.Str();
    if (words == 1) return PsPush(PS_INTEGER, 1, HexTextToInteger(text));
    short rc = PsPushText(PS_HEXTEXT, words, text, work.len);
    if (rc == 0) LoadColourTable(text);
    return rc;
}

short ScanOneToken(int c)
{
    short rc = 0;
    switch (c) {
    case '%':
        PsGet();
        return ParseDSCComment();
    case '(':
    case '{': {
        SHORT count = 0;
        rc = CheckStackRoom(1);
        if (rc == 0) rc = ReadLiteralText(&count);
        if (rc != 0) return rc;
        const char *t = g_token.Str() + 1;
        DWORD len = g_token.len - 1;
        if (c == '(') return PsPushText(PS_STRING, static_cast<SHORT>(len), t, len);
        return PsPushText(PS_PROC, count, t, len);
    }
    case '/': {
        bool whole;
        rc = ScanToken(g_token, PS_MAXTEXT, &whole);
        if (rc != 0) return rc;
        if (!whole) return PSE_LIMIT;
        return PsPushText(PS_NAME, 1, g_token.Str() + 1, g_token.len - 1);
    }
    case '<':
        return ReadHexString();
    case '[':
        PsGet();
        return op_mark();
    case ']':
        PsGet();
        return op_endarray();
    default: {
        bool whole;
        rc = ScanToken(g_token, PS_MAXTEXT, &whole);
        if (rc != 0) return rc;
        if (!whole) return PSE_LIMIT;
        if (ParseIntegerToken(g_token)) return PsPush(PS_INTEGER, 1, TokenToInteger(g_token.Str()));
        if (ParseRealToken(g_token.Str())) return PsPushReal(TokenToReal(g_token.Str()));
        // The name runs from a copy: the token buffer is the scanner's.
        PSBUF name;
        if (!name.Add(g_token.p, g_token.len)) return 64;
        return ExecuteName(name.Str());
    }
    }
}

short ScanSection()
{
    short rc = 0;
    while (rc == 0) {
        int c = PsPeek();
        if (c < 0) {
            rc = psReader.err;
            break;
        }
        if (PsIsWhite(c) || c == 4 || c == 26 || c == 0) {
            PsGet();
            continue;
        }
        rc = PsCountOp();
        if (rc == 0) rc = ScanOneToken(c);
        if (rc == 0) {
            rc = PsReportProgress();
            if (rc != 0) ps.fStopped = true;
        }
    }
    return rc;
}

// Start of an interpretation, up to the section's first byte: 0 or a code.
short StartSection()
{
    psExtents.fHaveBox = false;
    psExtents.xMin = psExtents.yMin = psExtents.xMax = psExtents.yMax = 0;
    ps.execTop = -1;
    ps.lpBlocks = nullptr;
    ps.top = -1;
    ps.dictTop = -1;
    ps.fStopped = false;
    g_head = PicNewObject(0);
    if (g_head == nullptr) return 64;
    psPath = PSPATH{};
    psPath.head = psPath.lastNode = psPath.pathStart = psPath.paintBase = g_head;
    ps.DeviceScale = 1;
    PSREADER &r = psReader;
    r.buf = static_cast<BYTE *>(OptiMemCalloc(1, static_cast<WORD>(kTextBuffer)));
    if (r.buf == nullptr || !g_token.Reserve(kTokenBuffer)) return 64;
    r.pos = r.end = r.before = 0;
    r.err = 0;
    DWORD offset = 0, length = 0;
    BYTE head[DOSEPS_HEADER];
    if (r.mem != nullptr) {
        length = r.memLen;
        if (length >= DOSEPS_HEADER && std::memcmp(r.mem, DOSEPS_MAGIC, 4) == 0) {
            offset = GetINTELDWORD(const_cast<BYTE *>(r.mem) + 4);
            DWORD want = GetINTELDWORD(const_cast<BYTE *>(r.mem) + 8);
            if (offset > r.memLen) offset = r.memLen;
            length = want > r.memLen - offset ? r.memLen - offset : want;
        }
        r.mem += offset;
    } else {
        if (StmSeek(r.fp, 0, 0) != 0) return 7;
        size_t got = StmRead(head, 1, 4, r.fp);
        if (got == 0) return 8;
        if (StmSeek(r.fp, 0, 0) != 0) return 7;
        if (got == 4 && std::memcmp(head, DOSEPS_MAGIC, 4) == 0) {
            if (StmRead(head, 1, DOSEPS_HEADER, r.fp) != DOSEPS_HEADER) return 8;
            offset = GetINTELDWORD(head + 4);
            length = GetINTELDWORD(head + 8);
        } else {
            if (StmSeek(r.fp, 0, 2) != 0) return 7;
            long end = StmTell(r.fp);
            if (end < 0) return 7;
            length = static_cast<DWORD>(end);
        }
        if (offset > 0x7FFFFFFF || StmSeek(r.fp, static_cast<long>(offset), 0) != 0) return 7;
    }
    r.total = r.remaining = length;
    return InitInterpreter();
}

void EndSection(PICOBJECT **lplpFirst)
{
    PsClearStack();
    PSREADER &r = psReader;
    if (r.buf != nullptr) OptiMemFree(r.buf);
    r.buf = nullptr;
    r.mem = nullptr;
    r.fp = nullptr;
    g_token.Free();
    FreeGraphicsState();
    FreeFontDirectory();
    PsFreeAllBlocks();
    psPath = PSPATH{};
    PICOBJECT *first = nullptr;
    if (g_head != nullptr) {
        first = g_head->lpNext;
        g_head->lpNext = nullptr;
        PicFreeObjectList(g_head);
        g_head = nullptr;
    }
    if (lplpFirst != nullptr)
        *lplpFirst = first;
    else if (first != nullptr)
        PicFreeObjectList(first);
}

short RunInterpreter(PICOBJECT **lplpFirst, short *internal, void (*dump)(void *), void *ctx)
{
    short rc = StartSection();
    if (rc == 0 && psReader.total != 0) rc = ScanSection();
    if (internal != nullptr) *internal = rc;
    if (dump != nullptr) dump(ctx);
    if (rc != 0) rc = ps.fStopped ? rc : MapInternalCode(rc);
    EndSection(lplpFirst);
    return rc;
}

}  // namespace

short MapInternalCode(short code)
{
    switch (code) {
    case 1004:
        return 353;
    case 1007: case 1008: case 1010: case 1011: case 1017: case 1020: case 1021: case 1022: case 1023:
        return 354;
    default:
        if (code >= 1001 && code <= 1025) return 36;
        return code;
    }
}

short InterpretPostScript(STREAM fp, PICOBJECT **lplpFirst)
{
    psReader = PSREADER{};
    psReader.fp = fp;
    return RunInterpreter(lplpFirst, nullptr, nullptr, nullptr);
}

short InterpretSnippet(const char *text, size_t len, short *internal, void (*dump)(void *), void *ctx)
{
    psReader = PSREADER{};
    psReader.mem = reinterpret_cast<const BYTE *>(text);
    psReader.memLen = static_cast<DWORD>(len);
    return RunInterpreter(nullptr, internal, dump, ctx);
}
