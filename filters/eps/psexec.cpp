// The interpreter's objects: blocks and their references, the operand and
// exec-name stacks, name execution, procedure bodies, the scanning helpers
// for texts, dictionaries, the operator table and InitInterpreter.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eps.h"

// The single state that the operators share, so one interpretation can run at a time.
// InitInterpreter prepares it for a run and PsFreeAllBlocks empties it.
PSSTATE ps;

namespace {

// Zero means that InitInterpreter uses PS_EXECBUDGET.
DWORD g_budgetHook = 0;

// Sizes above 0xFFFF are refused because the cast to WORD would cut them: 0x10010 would ask for
// just 0x10 bytes. The memory comes zeroed, which PsNewText and PsNewDict rely on.
void *BlockAlloc(DWORD cb)
{
    if (cb == 0 || cb > 0xFFFF) return nullptr;
    return OptiMemCalloc(1, static_cast<WORD>(cb));
}

// Live blocks form a doubly linked list from ps.lpBlocks, which lets PsFreeAllBlocks reach them
// without counting references.
void LinkBlock(PSBLOCK *b)
{
    b->lpPrev = nullptr;
    b->lpNext = ps.lpBlocks;
    if (ps.lpBlocks != nullptr) ps.lpBlocks->lpPrev = b;
    ps.lpBlocks = b;
}

void UnlinkBlock(PSBLOCK *b)
{
    if (b->lpPrev != nullptr)
        b->lpPrev->lpNext = b->lpNext;
    else
        ps.lpBlocks = b->lpNext;
    if (b->lpNext != nullptr) b->lpNext->lpPrev = b->lpPrev;
    // Both links are cleared, since lpNext serves the pending list next.
    b->lpPrev = b->lpNext = nullptr;
}

// Frees the overflow slots alone. The first slot of each bucket lies inside lpData and goes with
// it, and references held by keys and values are not touched.
void FreeDictSlots(PSBLOCK *b)
{
    auto *slots = reinterpret_cast<PSDICTSLOT *>(b->lpData);
    for (WORD i = 0; i < b->nBuckets; i++) {
        PSDICTSLOT *s = slots[i].lpNext;
        while (s != nullptr) {
            PSDICTSLOT *next = s->lpNext;
            OptiMemFree(s);
            s = next;
        }
    }
}

// Frees memory and nothing else: the block must be unlinked already, and its contents released or
// about to be freed as well. The slot chains go first because they start in lpData.
void DropBlock(PSBLOCK *b)
{
    if (b->fDict) FreeDictSlots(b);
    if (b->lpData != nullptr) OptiMemFree(b->lpData);
    OptiMemFree(b);
}

// Blocks whose last reference went, waiting to release what they hold. The
// walk is a list, not a recursion, so deeply nested dictionaries cannot
// exhaust the machine stack.
PSBLOCK *g_pending = nullptr;
// True while PsRelease empties the pending list, so that a nested call only queues its block.
bool g_draining = false;

// Drops one reference and queues the block when none is left. A count of 0 means that it is queued
// already, and returning then keeps it from being queued twice.
void Unref(PSBLOCK *b)
{
    if (b == nullptr || b->dwRefs == 0) return;
    if (--b->dwRefs != 0) return;
    UnlinkBlock(b);
    b->lpNext = g_pending;
    g_pending = b;
}

}  // namespace

// The value is read by InitInterpreter, so it takes effect with the next run and not the current
// one.
extern "C" void QvxEpsHookSetBudget(unsigned long nOps) { g_budgetHook = static_cast<DWORD>(nOps); }

// ---------------------------------------------------------------- blocks

PSBLOCK *PsNewText(const char *text, DWORD len, DWORD cbAlloc)
{
    // Makes room for the closing zero even when the caller asks for less: length 3 with size 0
    // gives 4 bytes. The zero itself comes from the zeroed allocation.
    if (cbAlloc < len + 1) cbAlloc = len + 1;
    if (cbAlloc > 0xFFFF) return nullptr;
    auto *b = static_cast<PSBLOCK *>(BlockAlloc(sizeof(PSBLOCK)));
    if (b == nullptr) return nullptr;
    b->lpData = static_cast<BYTE *>(BlockAlloc(cbAlloc));
    if (b->lpData == nullptr) {
        // The block is not linked yet, so freeing it directly is enough.
        OptiMemFree(b);
        return nullptr;
    }
    if (len != 0) std::memcpy(b->lpData, text, len);
    b->cbAlloc = cbAlloc;
    // The one reference belongs to the caller, who must release it or hand it on, for example to
    // PsPushBlock.
    b->dwRefs = 1;
    LinkBlock(b);
    return b;
}

PSBLOCK *PsNewDict(WORD nBuckets)
{
    DWORD cb = static_cast<DWORD>(nBuckets) * sizeof(PSDICTSLOT);
    // BlockAlloc refuses size 0, so a dictionary without buckets still gets one slot of memory.
    // nBuckets stays 0 and the slot is not used.
    if (nBuckets == 0) cb = sizeof(PSDICTSLOT);
    if (cb > 0xFFFF) return nullptr;
    auto *b = static_cast<PSBLOCK *>(BlockAlloc(sizeof(PSBLOCK)));
    if (b == nullptr) return nullptr;
    b->lpData = static_cast<BYTE *>(BlockAlloc(cb));
    if (b->lpData == nullptr) {
        OptiMemFree(b);
        return nullptr;
    }
    b->fDict = true;
    b->nBuckets = nBuckets;
    b->cbAlloc = cb;
    b->dwRefs = 1;
    LinkBlock(b);
    return b;
}

// Gives up one reference and frees what that leaves unused. When a dictionary holding another one
// goes, the inner one is queued while the outer is visited, and the same loop then takes it.
void PsRelease(PSBLOCK *b)
{
    Unref(b);
    if (g_draining) return;
    g_draining = true;
    while (g_pending != nullptr) {
        PSBLOCK *x = g_pending;
        // The block leaves the list before its contents are visited, because Unref puts new blocks
        // at the head.
        g_pending = x->lpNext;
        if (x->fDict) {
            auto *slots = reinterpret_cast<PSDICTSLOT *>(x->lpData);
            for (WORD i = 0; i < x->nBuckets; i++) {
                for (PSDICTSLOT *s = &slots[i]; s != nullptr; s = s->lpNext) {
                    // An entry without a key holds no references, but the walk still goes on along
                    // its chain.
                    if (s->key == nullptr) continue;
                    Unref(s->key);
                    if (PsHoldsBlock(s->type)) Unref(s->h);
                }
            }
        }
        DropBlock(x);
    }
    g_draining = false;
}

// The entry itself is not changed and still points at the block, so the caller must overwrite or
// drop it.
void PsReleaseObject(const PSOBJECT &o)
{
    if (PsHoldsBlock(o.type)) PsRelease(o.h);
}

short PsSetText(PSBLOCK *b, const char *text, DWORD len)
{
    // Writes into the block in place, so whoever shares it sees the new text. A dictionary is
    // refused, since text would overwrite its slots.
    if (b == nullptr || b->fDict) return PSE_TYPE;
    if (len + 1 > b->cbAlloc) {
        if (len + 1 > 0xFFFF) return PSE_LIMIT;
        auto *p = static_cast<BYTE *>(OptiMemReAlloc(b->lpData, static_cast<WORD>(len + 1)));
        if (p == nullptr) return 64;
        b->lpData = p;
        b->cbAlloc = len + 1;
    }
    // The source may be a part of this block's own text, hence memmove. Such a part always fits,
    // so the reallocation above cannot pull it away.
    std::memmove(b->lpData, text, len);
    b->lpData[len] = 0;
    return 0;
}

// Frees the listed blocks whatever their counts. Contents need no release, as they are on the list
// themselves. Any block pointer kept outside the fields reset below is dead afterwards.
void PsFreeAllBlocks(void)
{
    while (ps.lpBlocks != nullptr) {
        PSBLOCK *b = ps.lpBlocks;
        UnlinkBlock(b);
        DropBlock(b);
    }
    g_pending = nullptr;
    g_draining = false;
    ps.top = -1;
    ps.dictTop = -1;
    ps.userdict = ps.errordict = ps.statusdict = ps.systemdict = nullptr;
    ps.saveText = ps.identityText = nullptr;
}

// ---------------------------------------------------------------- buffers

PSBUF::~PSBUF() { Free(); }

void PSBUF::Free()
{
    // The buffer starts in the member array small, and only a grown one is on the heap.
    if (p != small) OptiMemFree(p);
    p = small;
    cap = sizeof small;
    len = 0;
}

// Capacity doubles until it suffices: from 64, a need of 200 goes through 128 to 256. It is capped
// at 0xFFFF to fit the allocator's WORD. On failure the buffer keeps its pointer, capacity and
// length.
bool PSBUF::Reserve(DWORD n)
{
    if (n <= cap) return true;
    if (n > 0xFFFF) return false;
    DWORD want = cap;
    while (want < n) want = want * 2;
    if (want > 0xFFFF) want = 0xFFFF;
    void *q;
    if (p == small) {
        q = OptiMemAlloc(static_cast<WORD>(want));
        // The first move to the heap copies the used bytes by hand, since the member array cannot
        // be reallocated.
        if (q != nullptr) std::memcpy(q, small, len);
    } else {
        q = OptiMemReAlloc(p, static_cast<WORD>(want));
    }
    if (q == nullptr) return false;
    p = static_cast<char *>(q);
    cap = want;
    return true;
}

bool PSBUF::Add(const char *s, DWORD n)
{
    // One byte more than the text is reserved, for a closing zero. A failed Add leaves the earlier
    // text intact.
    if (!Reserve(len + n + 1)) return false;
    if (n != 0) std::memcpy(p + len, s, n);
    len += n;
    return true;
}

bool PSBUF::AddStr(const char *s) { return Add(s, static_cast<DWORD>(std::strlen(s))); }


// ---------------------------------------------------------------- stacks

short CheckOperands(short n)
{
    // ps.top is an index, so the count is one more. The answer is also left in nError2.
    short rc = ps.top + 1 < n ? PSE_UNDERFLOW : 0;
    ps.nError2 = rc;
    return rc;
}

// Tests only and reserves nothing, so it has to be asked again after other pushes.
short CheckStackRoom(short n) { return ps.top + n > PS_STACKSIZE - 1 ? PSE_STACKFULL : 0; }

// For types that hold no block. Those that do go through PsPushBlock.
short PsPush(SHORT type, SHORT attribute, LONG value)
{
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    PSOBJECT &o = ps.stack[++ps.top];
    o.type = type;
    o.attribute = attribute;
    o.h = nullptr;
    o.l = value;
    return 0;
}

short PsPushReal(FLOAT f)
{
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    PSOBJECT &o = ps.stack[++ps.top];
    o.type = PS_REAL;
    o.attribute = 1;
    o.h = nullptr;
    o.f = f;
    return 0;
}

short PsPushBlock(SHORT type, SHORT attribute, PSBLOCK *b)
{
    if (CheckStackRoom(1)) {
        // The caller's reference passes to this function even when the push fails, so callers must
        // not release it after an error.
        PsRelease(b);
        return PSE_STACKFULL;
    }
    PSOBJECT &o = ps.stack[++ps.top];
    o.type = type;
    o.attribute = attribute;
    o.h = b;
    return 0;
}

short PsPushText(SHORT type, SHORT attribute, const char *text, DWORD len)
{
    // Tested before allocating, so a full stack costs no block. The text is copied and the caller
    // keeps its own.
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    PSBLOCK *b = PsNewText(text, len);
    if (b == nullptr) return 64;
    return PsPushBlock(type, attribute, b);
}

void PsPop(int n)
{
    // Stops at an empty stack, so asking for too many is harmless.
    while (n-- > 0 && ps.top >= 0) {
        PsReleaseObject(ps.stack[ps.top]);
        ps.top--;
    }
}

void PsClearStack(void) { PsPop(ps.top + 1); }

// ---------------------------------------------------------------- progress and budget

short PsReportProgress(void)
{
    FILTEROPTION *o = lpEPSOption;
    // Without an option, a callback or a known length there is nothing to report. The last test
    // also keeps the division below from dividing by zero.
    if (o == nullptr || o->Disp == nullptr || psReader.total == 0) return 0;
    DWORD position = psReader.before + psReader.pos;
    WORD range = static_cast<WORD>(o->end - o->start);
    // Scales the position into start to end: with 10 to 90, a length of 1000 and position 500 it
    // gives 50. The 64-bit product cannot overflow.
    WORD value = static_cast<WORD>(o->start + static_cast<DWORD>(static_cast<uint64_t>(position) * range / psReader.total));
    ps.wCurrentProgress = value;
    // The callback runs only when the value has changed. Its answer is returned, and a value other
    // than 0 asks to stop.
    if (value == ps.wLastProgress) return 0;
    ps.wLastProgress = value;
    return o->Disp(static_cast<short>(value));
}

short PsCountOp(void)
{
    // Counts one token of a procedure body. Going over the budget is what ends an endless loop.
    ps.dwOps++;
    if (ps.dwOps > ps.dwBudget) return PSE_LIMIT;
    // The mask works as a remainder only if PS_DISPSTEP is a power of two. Inside bodies the last
    // progress value is sent again, so a long loop can still be stopped by the user.
    if ((ps.dwOps & (PS_DISPSTEP - 1)) == 0 && ps.nBodies > 0) {
        FILTEROPTION *o = lpEPSOption;
        if (o != nullptr && o->Disp != nullptr) {
            short answer = o->Disp(static_cast<short>(ps.wLastProgress));
            if (answer != 0) {
                // The flag tells op_stopped to pass the answer on and not to catch it.
                ps.fStopped = true;
                return answer;
            }
        }
    }
    return 0;
}

// ---------------------------------------------------------------- scanning texts

namespace {

bool EndsToken(unsigned char c)
{
    // Zero counts as an end, which keeps the scan inside the text.
    return c == 0 || c == '{' || c == '/' || c == '(' || c == '[' || c == ']' || c == '%' || PsIsWhite(c) ||
           c < 27 || c > 127;
}

}  // namespace

DWORD ScanTokenText(const char *src, PSBUF &dst, bool *ok)
{
    // Callers skip white space first. The function returns how far it read: "/ab 3" gives the
    // token "/ab" and 3, and an empty source gives 0.
    dst.Clear();
    DWORD i = 0;
    bool good = true;
    if (src[0] != 0) {
        // The first character is taken whatever it is, so a slash stays with its name and a lone
        // delimiter still moves the caller forward.
        good = dst.Add(src[0]);
        i = 1;
        while (!EndsToken(static_cast<unsigned char>(src[i]))) {
            // After a failed Add the scan still runs to the token's end, so the returned length is
            // right even when the text is not.
            if (good) good = dst.Add(src[i]);
            i++;
        }
    }
    dst.Str();
    if (ok != nullptr) *ok = good;
    return i;
}

DWORD CopyBalancedText(PSBUF &out, const char *src, SHORT *count, char *closer)
{
    // Copies what stands between the opener at src[0] and its closer, without these two. "{a {b c}
    // d}" gives "a {b c} d" and count 3: the spaces at depth 1 plus one, the inner space not
    // counting.
    out.Clear();
    char open = src[0];
    // Two depths are kept. While strDepth is above 0, braces and brackets are plain text and
    // parentheses alone change the nesting.
    int depth = 1, strDepth = open == '(' ? 1 : 0;
    SHORT n = 1;
    DWORD i = 1;
    char closedBy = 0;
    while (depth > 0 && src[i] != 0) {
        char c = src[i];
        if (strDepth > 0) {
            // The backslash and the character after it are copied together, undecoded, so an
            // escaped parenthesis does not end the string.
            if (c == '\\') {
                out.Add(c);
                i++;
                if (src[i] != 0) out.Add(src[i++]);
                continue;
            }
            if (c == '(') {
                strDepth++;
                depth++;
            } else if (c == ')') {
                strDepth--;
                depth--;
            }
        } else if (c == '{' || c == '[' || c == '(') {
            depth++;
            if (c == '(') strDepth = 1;
        } else if (c == '}' || c == ']' || c == ')') {
            // Any closer ends any opener at this level. The one that ended the text is reported,
            // so the caller can compare.
            depth--;
        }
        i++;
        if (depth == 0) {
            closedBy = c;
            break;
        }
        // Line breaks become spaces, so elements on separate lines are counted as well.
        if (c == '\r' || c == '\n') c = ' ';
        if (c == ' ' && depth == 1 && n < 0x7FFF) n++;
        out.Add(c);
    }
    out.Str();
    // The count starts at 1, which would be wrong for an empty body.
    if (out.len == 0) n = 0;
    if (count != nullptr) *count = n;
    if (closer != nullptr) *closer = closedBy;
    // The length includes both delimiters: "{1 2 add}" returns 9. With no closer it stops at the
    // final zero and closer is 0.
    return i;
}

// Accepts digits and signs. A number with a radix of 16 or 8 is rewritten in the token as decimal:
// "16#FF" becomes "255". Callers must therefore read the token again, not an earlier copy.
bool ParseIntegerToken(PSBUF &token)
{
    const char *t = token.Str();
    if (t[0] == 0) return false;
    for (DWORD i = 0; t[i] != 0; i++) {
        char c = t[i];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-') continue;
        if (c != '#') return false;
        int radix = 0;
        if (std::strncmp(t, "16", 2) == 0)
            radix = 16;
        else if (t[0] == '8')
            radix = 8;
        else
            return false;
        DWORD v = 0;
        for (DWORD j = i + 1; t[j] != 0; j++) {
            unsigned char d = static_cast<unsigned char>(t[j]);
            DWORD digit;
            // Setting bit 0x20 makes a letter lower case, so F and f both give 15.
            if (radix == 16)
                digit = (d >= '0' && d <= '9') ? d - '0' : static_cast<DWORD>((d | 0x20) - 'a' + 10);
            else
                digit = d - '0';
            v = v * radix + digit;
        }
        char text[16];
        int n = 0;
        char rev[16];
        // Digits come out lowest first and are turned round below. A 32-bit value has at most ten,
        // so both arrays suffice.
        do {
            rev[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        for (int k = 0; k < n; k++) text[k] = rev[n - 1 - k];
        token.Clear();
        token.Add(text, static_cast<DWORD>(n));
        token.Str();
        return true;
    }
    return true;
}

// Plain integers pass this test too, so it has to be asked after ParseIntegerToken.
bool ParseRealToken(const char *token)
{
    if (token[0] == 0) return false;
    for (DWORD i = 0; token[i] != 0; i++) {
        char c = token[i];
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

LONG TokenToInteger(const char *token)
{
    // The decimal value, reduced modulo 2^16 whatever its length.
    const char *p = token;
    while (PsIsWhite(static_cast<unsigned char>(*p))) p++;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    // The mask at each digit keeps the sum from overflowing on long input: 70000 gives 4464, and
    // 40000 comes out as -25536 when read as a signed value.
    DWORD v = 0;
    while (*p >= '0' && *p <= '9') v = (v * 10 + static_cast<DWORD>(*p++ - '0')) & 0xFFFF;
    // Negates within 16 bits: 1 becomes 0xFFFF, read as -1. The mask brings the 0x10000 that zero
    // would give back to 0.
    if (neg) v = (0x10000 - v) & 0xFFFF;
    return static_cast<SHORT>(static_cast<WORD>(v));
}

// strtod ignores what follows the number and gives 0 when there is none, so callers that care
// check the text first.
FLOAT TokenToReal(const char *token) { return static_cast<FLOAT>(std::strtod(token, nullptr)); }

LONG HexTextToInteger(const char *text)
{
    long v = std::strtol(text, nullptr, 16);
    // Where long has 64 bits the value can exceed a LONG, so it is clamped: FFFFFFFF gives
    // 2147483647 for either size of long.
    if (v > 2147483647L) v = 2147483647L;
    if (v < -2147483647L - 1) v = -2147483647L - 1;
    return static_cast<LONG>(v);
}

DWORD ReadArrayElement(const char *src, PSOBJECT *out, short *err)
{
    *err = 0;
    DWORD i = 0;
    while (PsIsWhite(static_cast<unsigned char>(src[i]))) i++;
    // Returning 0 with no error means the end of the text. Other results say how far to advance,
    // leading white space included, and 0 with error 64 means a lack of memory.
    if (src[i] == 0) return 0;
    PSBUF buf;
    char c = src[i];
    out->h = nullptr;
    out->attribute = 1;
    if (c == '[' || c == '{' || c == '(') {
        SHORT count = 0;
        DWORD used = CopyBalancedText(buf, src + i, &count, nullptr);
        const char *t = buf.Str();
        PSBLOCK *b = PsNewText(t, buf.len);
        if (b == nullptr) {
            *err = 64;
            return 0;
        }
        out->type = c == '[' ? PS_ARRAY : c == '{' ? PS_PROC : PS_STRING;
        // A string records its length, capped to fit a SHORT, while an array or procedure records
        // its element count.
        out->attribute = c == '(' ? static_cast<SHORT>(buf.len > 0x7FFF ? 0x7FFF : buf.len) : count;
        // The caller now owns this reference and must release it.
        out->h = b;
        return i + used;
    }
    DWORD used = ScanTokenText(src + i, buf, nullptr);
    const char *t = buf.Str();
    if (c == '/') {
        // The slash is left out, so "/" alone gives an empty name.
        PSBLOCK *b = PsNewText(t + 1, buf.len - 1);
        if (b == nullptr) {
            *err = 64;
            return 0;
        }
        out->type = PS_NAME;
        out->h = b;
    } else if (ParseIntegerToken(buf)) {
        out->type = PS_INTEGER;
        // The text is fetched again because a radix form has just been rewritten in the buffer.
        out->l = TokenToInteger(buf.Str());
    } else if (ParseRealToken(t)) {
        out->type = PS_REAL;
        // t is still good here: ParseIntegerToken changes the buffer only when it succeeds.
        out->f = TokenToReal(t);
    } else if (std::strcmp(t, "true") == 0 || std::strcmp(t, "false") == 0) {
        out->type = PS_BOOLEAN;
        out->l = t[0] == 't' ? 1 : 0;
    } else {
        // Any other word becomes a procedure of one element, with the attribute 1 set above. That
        // is the form op_cvn turns back into a name.
        PSBLOCK *b = PsNewText(t, buf.len);
        if (b == nullptr) {
            *err = 64;
            return 0;
        }
        out->type = PS_PROC;
        out->h = b;
    }
    return i + used;
}

// ---------------------------------------------------------------- execution

namespace {

short ActOnSlot(PSDICTSLOT *slot)
{
    // Acts on a name found in a dictionary: a procedure runs, a name that is a font key calls its
    // handler, and the rest is pushed.
    if (slot->type == PS_PROC) return ExecuteProcBlock(slot->h);
    if (slot->type == PS_NAME) {
        short fk = FindFontKey(PsText(slot->h));
        if (fk >= 0) return FontKeyHandler(fk)();
    }
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    // The stack entry gets its own reference, taken after the room test so that a full stack
    // leaves the count alone.
    if (PsHoldsBlock(slot->type)) PsRef(slot->h);
    PSOBJECT &o = ps.stack[++ps.top];
    o.type = slot->type;
    o.attribute = slot->attribute;
    o.h = nullptr;
    if (PsHoldsBlock(slot->type))
        o.h = slot->h;
    else
        o.l = slot->l;
    return 0;
}

}  // namespace

// Looks in the open dictionaries first, then the operators, the nested dictionaries and the font
// keys. The name text must stay alive until the return, since execNames keeps the pointer.
short ExecuteName(const char *name)
{
    ps.nError2 = 0;
    bool running = false;
    for (SHORT i = 0; i <= ps.execTop; i++) {
        // A name already being run skips the open dictionaries. With /show redefined as a body
        // that itself calls show, the inner call thus reaches the operator and does not recurse.
        if (std::strcmp(ps.execNames[i], name) == 0) {
            running = true;
            break;
        }
    }
    bool pushed = false;
    short rc = 0;
    if (!running) {
        if (ps.execTop + 1 >= PS_EXECNAMES) return PSE_EXECSTACK;
        ps.execNames[++ps.execTop] = name;
        pushed = true;
        if (PSDICTSLOT *slot = LookupName(name)) {
            rc = ActOnSlot(slot);
            ps.execTop--;
            return rc;
        }
    }
    short op = FindOperator(name);
    if (op >= 0) {
        rc = OperatorHandler(op)();
    } else if (PSDICTSLOT *slot = LookupNestedDicts(name)) {
        rc = ActOnSlot(slot);
    } else {
        short fk = FindFontKey(name);
        rc = fk >= 0 ? FontKeyHandler(fk)() : static_cast<short>(PSE_UNDEFINED);
    }
    if (pushed) ps.execTop--;
    // The innermost failure writes its reason first, and the callers it passes through find the
    // text filled and leave it. PSE_EXIT is control flow, not a failure.
    if (rc != 0 && rc != PSE_EXIT && ps.szWhy[0] == 0) {
        std::snprintf(ps.szWhy, sizeof ps.szWhy, "%.60s %d", name, rc);
    }
    return rc;
}

short ExecuteProcBlock(PSBLOCK *b)
{
    if (b == nullptr) return 64;
    // Holds the block during the run, as the body may pop or redefine the object it came from.
    PsRef(b);
    short rc = ExecuteProcText(PsText(b));
    PsRelease(b);
    return rc;
}

short RunBody(const PSOBJECT &body)
{
    if (body.type == PS_PROC) return ExecuteProcBlock(body.h);
    if (body.type == PS_NAME) {
        PsRef(body.h);
        PSBUF name;
        // The name is copied so that ExecuteName has a text that lasts, even when running it frees
        // the block. Bodies of other types do nothing and succeed.
        name.AddStr(PsText(body.h));
        PsRelease(body.h);
        short rc = ExecuteName(name.Str());
        return rc;
    }
    return 0;
}

short ExecuteProcText(const char *text)
{
    // Bounds the nesting of bodies, and with it the use of the machine stack by recursion.
    if (ps.nBodies >= PS_MAXBODIES) return PSE_EXECSTACK;
    // The body runs from a copy: whatever it does to the object it came
    // from, the text it reads stays as it was.
    PSBUF work;
    if (!work.AddStr(text)) return 64;
    const char *p = work.Str();
    // PsCountOp reads this too: it asks for a stop only while a body runs. After this point errors
    // leave by the loop, so the count is always lowered again.
    ps.nBodies++;
    PSBUF token;
    short rc = 0;
    while (rc == 0) {
        while (PsIsWhite(static_cast<unsigned char>(*p))) p++;
        char c = *p;
        if (c == 0) break;
        // Counted before the token acts, so the token that goes over the budget is not run.
        rc = PsCountOp();
        if (rc != 0) break;
        if (c == '(' || c == '{' || c == '[') {
            SHORT count = 0;
            char closer = 0;
            DWORD used = CopyBalancedText(token, p, &count, &closer);
            const char *t = token.Str();
            if (c == '[' && closer != ']') {
                rc = ExecuteName(t);
                p += used - (closer != 0 ? 1 : 0);
                continue;
            }
            SHORT type = c == '(' ? PS_STRING : c == '{' ? PS_PROC : PS_ARRAY;
            SHORT attr = count;
            if (c == '(') attr = static_cast<SHORT>(token.len > 0x7FFF ? 0x7FFF : token.len);
            rc = CheckStackRoom(1);
            if (rc == 0) rc = PsPushText(type, attr, t, token.len);
            p += used;
            continue;
        }
        DWORD used = ScanTokenText(p, token, nullptr);
        p += used;
        const char *t = token.Str();
        if (c == '/') {
            rc = PsPushText(PS_NAME, 1, t + 1, token.len - 1);
        } else if (ParseIntegerToken(token)) {
            // Read from the token again, since ParseIntegerToken may have replaced a radix form by
            // its decimal text.
            rc = PsPush(PS_INTEGER, 1, TokenToInteger(token.Str()));
        } else if (ParseRealToken(t)) {
            rc = PsPushReal(TokenToReal(t));
        } else {
            // What is neither a literal nor a number is a name to run. Its error, or PSE_EXIT,
            // ends the loop and goes to the caller.
            rc = ExecuteName(t);
        }
    }
    ps.nBodies--;
    return rc;
}

// ---------------------------------------------------------------- dictionaries

WORD HashName(const char *name, WORD n)
{
    // Packs up to four leading characters into a number and takes the remainder: "ab" is 24930,
    // which gives bucket 4 of 11. FontName and FontMatrix agree in these four and so share a
    // chain. The test for 0 buckets avoids a division by zero.
    if (name[0] == 0 || n == 0) return 0;
    int32_t h = static_cast<signed char>(name[0]);
    for (int i = 1; i < 4 && name[i] != 0; i++)
        h = static_cast<int32_t>(static_cast<uint32_t>(h) << 8) | static_cast<signed char>(name[i]);
    return static_cast<WORD>(static_cast<uint32_t>(h) % n);
}

PSDICTSLOT *DictFind(const char *key, PSBLOCK *dict)
{
    // An empty key is never found, even if one was stored.
    if (dict == nullptr || !dict->fDict || dict->nBuckets == 0 || key[0] == 0) return nullptr;
    auto *slots = reinterpret_cast<PSDICTSLOT *>(dict->lpData);
    // The first match along the chain answers, so the order of insertion decides between equal
    // keys.
    for (PSDICTSLOT *s = &slots[HashName(key, dict->nBuckets)]; s != nullptr; s = s->lpNext) {
        if (s->key != nullptr) {
            const char *k = PsText(s->key);
            if (k[0] == key[0] && std::strcmp(k, key) == 0) return s;
        }
    }
    return nullptr;
}

namespace {

// Overwrites the slot without taking or releasing references. Both callers do that around it.
void FillSlot(PSDICTSLOT *s, PSBLOCK *key, SHORT type, SHORT attribute, const PSOBJECT &value)
{
    s->key = key;
    s->type = type;
    s->attribute = attribute;
    s->h = nullptr;
    if (PsHoldsBlock(type))
        s->h = value.h;
    else
        s->l = value.l;
}

}  // namespace

short DictPut(PSBLOCK *key, SHORT type, SHORT attribute, const PSOBJECT &value, PSBLOCK *dict)
{
    // Adds an entry without looking for the key. DictFind would still answer with the older one,
    // so a key that may exist needs DictDefine.
    if (dict == nullptr || !dict->fDict || dict->nBuckets == 0) return PSE_TYPE;
    auto *slots = reinterpret_cast<PSDICTSLOT *>(dict->lpData);
    PSDICTSLOT *s = &slots[HashName(PsText(key), dict->nBuckets)];
    if (s->key != nullptr) {
        while (s->lpNext != nullptr) s = s->lpNext;
        // The new slot comes zeroed, so it ends the chain. If it cannot be had, nothing has been
        // linked or referenced yet.
        auto *n = static_cast<PSDICTSLOT *>(OptiMemCalloc(1, sizeof(PSDICTSLOT)));
        if (n == nullptr) return 64;
        s->lpNext = n;
        s = n;
    }
    // The dictionary takes its own references to key and value, and the caller keeps its own.
    PsRef(key);
    if (PsHoldsBlock(type)) PsRef(value.h);
    FillSlot(s, key, type, attribute, value);
    return 0;
}

short DictDefine(PSBLOCK *dict, PSBLOCK *key, const PSOBJECT &value)
{
    if (dict == nullptr || !dict->fDict) return PSE_TYPE;
    PSDICTSLOT *s = DictFind(PsText(key), dict);
    if (s == nullptr) return DictPut(key, value.type, value.attribute, value, dict);
    // The new value is referenced before the old one is released. If both are one block, the other
    // order could free it.
    if (PsHoldsBlock(value.type)) PsRef(value.h);
    SHORT oldType = s->type;
    PSBLOCK *old = s->h;
    // The slot keeps its first key block, so the key passed in gets no reference.
    FillSlot(s, s->key, value.type, value.attribute, value);
    if (PsHoldsBlock(oldType)) PsRelease(old);
    return 0;
}

DWORD DictCount(PSBLOCK *dict)
{
    if (dict == nullptr || !dict->fDict) return 0;
    DWORD n = 0;
    auto *slots = reinterpret_cast<PSDICTSLOT *>(dict->lpData);
    for (WORD i = 0; i < dict->nBuckets; i++)
        for (PSDICTSLOT *s = &slots[i]; s != nullptr; s = s->lpNext)
            if (s->key != nullptr) n++;
    return n;
}

PSDICTSLOT *LookupName(const char *name)
{
    // From the innermost dictionary down, so a later one hides the names of those below it.
    for (SHORT d = ps.dictTop; d >= 0; d--) {
        if (PSDICTSLOT *s = DictFind(name, ps.dictStack[d].dict)) return s;
    }
    return nullptr;
}

PSDICTSLOT *LookupNestedDicts(const char *name)
{
    // Searches one level deep in the dictionaries stored in the bottom one, opened or not. If
    // several have the name, the first in bucket order answers.
    if (ps.dictTop < 0) return nullptr;
    PSBLOCK *bottom = ps.dictStack[0].dict;
    if (bottom == nullptr || !bottom->fDict) return nullptr;
    auto *slots = reinterpret_cast<PSDICTSLOT *>(bottom->lpData);
    for (WORD i = 0; i < bottom->nBuckets; i++)
        for (PSDICTSLOT *s = &slots[i]; s != nullptr; s = s->lpNext)
            if (s->key != nullptr && s->type == PS_DICT)
                if (PSDICTSLOT *found = DictFind(name, s->h)) return found;
    return nullptr;
}

PSDICTSLOT *LookupTopDict(const char *name)
{
    // Narrower than LookupName: just the innermost dictionary, with the nested search added when
    // that is also the bottom one.
    if (ps.dictTop < 0 || !ps.fDefFlag) return nullptr;
    if (PSDICTSLOT *s = DictFind(name, ps.dictStack[ps.dictTop].dict)) return s;
    if (ps.dictTop == 0) return LookupNestedDicts(name);
    return nullptr;
}

short PsKeyText(const PSOBJECT &o, const char **text)
{
    // The text lies in the entry's block, so it is good only while that block is held and
    // unchanged.
    if (o.type != PS_NAME && o.type != PS_STRING) return PSE_TYPE;
    *text = PsText(o.h);
    return 0;
}

// ---------------------------------------------------------------- operator table

namespace {

struct PSOPERATOR {
    const char *name;
    PSOPPROC handler;
};

#define G op_graphics
// Positions are the numbers that FindOperator returns. A few names appear twice and the first row
// answers. eofill and eoclip share the handlers of fill and clip.
constexpr PSOPERATOR Operators[] = {
    {"[", op_mark}, {"]", op_endarray}, {"abs", op_abs}, {"add", op_add}, {"aload", op_aload}, {"and", op_and},
    {"anchorsearch", op_anchorsearch}, {"arc", op_arc}, {"arcn", op_arcn}, {"arcto", op_arcto}, {"array", op_array}, {"ashow", op_ashow},
    {"astore", op_astore}, {"atan", op_atan}, {"awidthshow", op_awidthshow}, {"begin", op_begin}, {"bind", op_bind},
    {"bitshift", op_bitshift}, {"ceiling", op_ceiling}, {"charpath", op_charpath}, {"clear", op_clear},
    {"cleartomark", op_cleartomark}, {"clip", op_clip}, {"closepath", op_closepath}, {"closepath", op_closepath}, {"colorimage", op_colorimage},
    {"concat", op_concat}, {"concatmatrix", op_concatmatrix}, {"copy", op_copy}, {"cos", op_cos}, {"count", op_count},
    {"counttomark", op_counttomark}, {"currentdict", op_currentdict}, {"currentfile", op_currentfile}, {"currentflat", op_currentflat},
    {"currentfont", op_currentfont}, {"currenthsbcolor", op_currentrgbcolor}, {"currentlinecap", op_currentlinecap}, {"currentlinejoin", op_currentlinejoin},
    {"currentlinewidth", op_currentlinewidth}, {"currentmatrix", op_currentmatrix}, {"currentmiterlimit", op_currentmiterlimit}, {"currentrgbcolor", op_currentrgbcolor},
    {"currentflat", op_currentflat}, {"currentmatrix", op_currentmatrix}, {"currentpoint", op_currentpoint}, {"currenttransfer", op_currenttransfer}, {"curveto", op_curveto},
    {"currentscreen", op_currentscreen}, {"cvi", op_cvi}, {"cvlit", op_cvlit}, {"cvn", op_cvn}, {"cvr", op_cvr}, {"cvs", op_cvs},
    {"cvx", op_cvx}, {"def", op_def}, {"defaultmatrix", op_defaultmatrix}, {"definefont", op_definefont}, {"dict", op_dict}, {"div", op_div},
    {"dtransform", op_dtransform}, {"dup", op_dup}, {"end", op_end}, {"eoclip", op_clip}, {"eofill", op_fill}, {"eq", op_eq},
    {"errordict", op_errordict}, {"exch", op_exch}, {"exec", op_exec}, {"exit", op_exit}, {"exp", op_exp},
    {"false", op_false}, {"fill", op_fill}, {"floor", op_floor}, {"findfont", op_findfont}, {"FontDirectory", op_FontDirectory}, {"for", op_for},
    {"forall", op_forall}, {"ge", op_ge}, {"gt", op_gt}, {"get", op_get}, {"getinterval", op_getinterval},
    {"grestore", op_grestore}, {"gsave", op_gsave}, {"idiv", op_idiv}, {"if", op_if}, {"ifelse", op_ifelse}, {"imagemask", op_imagemask},
    {"index", op_index}, {"itransform", op_itransform}, {"known", op_known}, {"le", op_le}, {"length", op_length},
    {"lineto", op_lineto}, {"ln", op_ln}, {"load", op_load}, {"loop", op_loop}, {"log", op_log}, {"lt", op_lt},
    {"makefont", op_makefont}, {"mark", op_mark}, {"matrix", op_matrix}, {"maxlength", op_maxlength}, {"moveto", op_moveto},
    {"mod", op_mod}, {"mul", op_mul}, {"ne", op_ne}, {"neg", op_neg}, {"newpath", op_newpath}, {"not", op_not},
    {"null", op_null}, {"or", op_or}, {"pathbbox", op_pathbbox}, {"pop", op_pop}, {"put", op_put},
    {"putinterval", op_putinterval}, {"readhexstring", op_readhexstring}, {"readonly", op_readonly}, {"repeat", op_repeat},
    {"restore", op_restore}, {"rcurveto", op_rcurveto}, {"rmoveto", op_rmoveto}, {"rlineto", op_rlineto}, {"roll", op_roll}, {"rotate", op_rotate},
    {"round", op_round}, {"save", op_save}, {"scale", op_scale}, {"scalefont", op_scalefont}, {"setdash", op_setdash}, {"setgray", op_setgray},
    {"setflat", op_setflat}, {"setfont", op_setfont}, {"setlinecap", op_setlinecap}, {"setlinejoin", op_setlinejoin}, {"setlinewidth", op_setlinewidth},
    {"setmatrix", op_setmatrix}, {"setmiterlimit", op_setmiterlimit}, {"setrgbcolor", op_setrgbcolor}, {"setscreen", op_setscreen}, {"settransfer", op_settransfer},
    {"show", op_show}, {"showpage", op_showpage}, {"sin", op_sin}, {"sqrt", op_sqrt},
    {"StandardEncoding", op_StandardEncoding}, {"string", op_string}, {"stringwidth", op_stringwidth}, {"stopped", op_stopped},
    {"store", op_store}, {"stroke", op_stroke}, {"sub", op_sub}, {"transform", op_transform}, {"translate", op_translate}, {"true", op_true},
    {"type", op_type}, {"userdict", op_userdict}, {"version", op_version}, {"where", op_where},
    {"xcheck", op_xcheck}, {"xor", op_xor}, {"statusdict", op_statusdict}, {"systemdict", op_systemdict},
    {"setjobtimeout", op_setjobtimeout}, {"jobtimeout", op_jobtimeout}, {"jobname", op_jobname},
};
#undef G
constexpr int kOperators = sizeof Operators / sizeof Operators[0];
// The count includes the repeated rows, so adding or removing a row means changing it here.
static_assert(kOperators == 166, "the operator table has 166 entries");

// Looked up after dictionaries and operators, so a program's own definition of such a key comes
// first.
constexpr PSOPERATOR FontKeys[] = {
    {"FontMatrix", op_fontkey_none}, {"FontType", op_fontkey_none},   {"FontBBox", op_fontkey_none},
    {"Encoding", op_fontkey_Encoding}, {"FontName", op_fontkey_none}, {"PaintType", op_fontkey_none},
    {"Metrics", op_fontkey_none},    {"StrokeWidth", op_fontkey_none}, {"FontInfo", op_fontkey_none},
    {"UniqueID", op_fontkey_none},   {"CharStrings", op_fontkey_none}, {"Private", op_fontkey_none},
};
constexpr int kFontKeys = sizeof FontKeys / sizeof FontKeys[0];

// The names by a hash of the whole name: the first table entry of a name
// answers, as a walk in table order would find it.
constexpr int kOpIndex = 512;
// Holds table positions, -1 marking a free place. With 512 places for at most 166 names some
// always stay free, which is what ends a search.
SHORT g_opIndex[kOpIndex];
bool g_opIndexBuilt = false;

uint32_t FullHash(const char *s)
{
    uint32_t h = 2166136261u;
    while (*s) {
        h ^= static_cast<unsigned char>(*s++);
        // The unsigned product wraps at 32 bits, which is defined and wanted here.
        h *= 16777619u;
    }
    return h;
}

void BuildOperatorIndex()
{
    for (SHORT &e : g_opIndex) e = -1;
    for (int i = 0; i < kOperators; i++) {
        // The mask needs kOpIndex to be a power of two. A taken place moves the entry on to the
        // next one, wrapping at the end.
        uint32_t slot = FullHash(Operators[i].name) & (kOpIndex - 1);
        bool dup = false;
        while (g_opIndex[slot] >= 0) {
            if (std::strcmp(Operators[g_opIndex[slot]].name, Operators[i].name) == 0) {
                dup = true;
                break;
            }
            slot = (slot + 1) & (kOpIndex - 1);
        }
        if (!dup) g_opIndex[slot] = static_cast<SHORT>(i);
    }
    g_opIndexBuilt = true;
}

}  // namespace

short FindOperator(const char *name)
{
    if (!g_opIndexBuilt) BuildOperatorIndex();
    uint32_t slot = FullHash(name) & (kOpIndex - 1);
    // The first free place proves the name absent, since entries are never removed from the index.
    while (g_opIndex[slot] >= 0) {
        if (std::strcmp(Operators[g_opIndex[slot]].name, name) == 0) return g_opIndex[slot];
        slot = (slot + 1) & (kOpIndex - 1);
    }
    return -1;
}

short FindFontKey(const char *name)
{
    for (int i = 0; i < kFontKeys; i++)
        if (std::strcmp(FontKeys[i].name, name) == 0) return static_cast<short>(i);
    return -1;
}

// The index is not checked, so callers must have ruled out the -1 of a failed search.
PSOPPROC OperatorHandler(short index) { return Operators[index].handler; }
PSOPPROC FontKeyHandler(short index) { return FontKeys[index].handler; }

// ---------------------------------------------------------------- InitInterpreter

short InitInterpreter(void)
{
    // The stacks are emptied without releasing their entries, so blocks of an earlier run should
    // have gone through PsFreeAllBlocks before.
    ps.top = -1;
    ps.dictTop = -1;
    ps.fDefFlag = false;
    // Cleared so that EnsureDict makes new ones and does not return pointers from an earlier run.
    ps.statusdict = ps.systemdict = nullptr;
    ps.nError2 = 0;
    ps.nBodies = 0;
    ps.dwOps = 0;
    ps.dwBudget = g_budgetHook != 0 ? g_budgetHook : PS_EXECBUDGET;
    ps.fStopped = false;
    ps.szWhy[0] = 0;
    if (!g_opIndexBuilt) BuildOperatorIndex();

    ps.saveText = PsNewText("saveVMid", 8);
    if (ps.saveText == nullptr) return 64;

    ps.userdict = PsNewDict(11);
    if (ps.userdict == nullptr) return 64;
    // The second reference is for the dictionary stack. Closing the bottom dictionary then leaves
    // ps.userdict valid.
    PsRef(ps.userdict);
    ps.dictStack[0].dict = ps.userdict;
    ps.dictTop = 0;

    // Defines setstrokeadjust as {pop}. The operator table lacks it, so programs that call it just
    // lose the operand and go on.
    PSBLOCK *key = PsNewText("setstrokeadjust", 15);
    PSBLOCK *body = PsNewText("pop", 3);
    short rc = 64;
    if (key != nullptr && body != nullptr) {
        PSOBJECT v{};
        v.type = PS_PROC;
        v.attribute = 1;
        v.h = body;
        rc = DictPut(key, PS_PROC, 1, v, ps.userdict);
    }
    // The entry holds its own references, and a null from a failed allocation is accepted.
    PsRelease(key);
    PsRelease(body);
    if (rc != 0) return rc;

    // Comes after statusdict was cleared above, as it creates the dictionary that it fills.
    rc = AddProductEntry();
    if (rc != 0) return rc;
    rc = BuildFontDirectory();
    if (rc != 0) return rc;
    ResetImageState();

    ps.errordict = PsNewDict(10);
    // An early return leaves what was built so far on ps.lpBlocks, where PsFreeAllBlocks can
    // collect it.
    if (ps.errordict == nullptr) return 64;

    // The graphics state at its defaults; its box until a %%BoundingBox:
    // comment sets one.
    InitGraphicsState();
    ps.boundingBox[0] = 0;
    ps.boundingBox[1] = 0;
    ps.boundingBox[2] = 640;
    ps.boundingBox[3] = 400;

    // The text has 23 characters and a closing zero, which fit the 25 bytes asked for.
    ps.identityText = PsNewText("1.0 0.0 0.0 1.0 0.0 0.0", 23, 25);
    if (ps.identityText == nullptr) return 64;
    return 0;
}
