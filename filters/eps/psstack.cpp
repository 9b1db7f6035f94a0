// Stack, control and mark operators, load, store, bind and StandardEncoding.
#include <algorithm>
#include <cstring>

#include "eps.h"

namespace {

// A copy of an entry that shares its block (one more reference).
PSOBJECT Shared(const PSOBJECT &o)
{
    // Every entry that holds a block owns one reference to it, so the copy and the original can
    // later be released in either order.
    if (PsHoldsBlock(o.type)) PsRef(o.h);
    return o;
}

// A copy with texts of its own; dictionaries and saved states are shared.
short DeepCopy(const PSOBJECT &from, PSOBJECT *to)
{
    *to = from;
    if (!PsHoldsBlock(from.type)) return 0;
    // These types keep pointing at the same block, so a change made through one entry shows in the
    // other. Only the remaining text types get a block of their own.
    if (!PsHasText(from.type) || from.type == PS_SAVE) {
        PsRef(from.h);
        return 0;
    }
    const char *t = PsText(from.h);
    PSBLOCK *b = PsNewText(t, static_cast<DWORD>(std::strlen(t)));
    if (b == nullptr) return 64;
    to->h = b;
    return 0;
}

// The offset in an array text behind its first n elements, or -1 when the
// text ends first.
long SkipElements(const char *text, long n)
{
    // For the text "1 [2 3] /a" and n = 2, the first round stops at offset 1 and the second takes
    // the bracketed group as one element, so the result is 7. That offset is on the separator, not
    // on the next element, which is why op_copy skips blanks behind it.
    DWORD at = 0;
    PSBUF scratch;
    for (long i = 0; i < n; i++) {
        while (PsIsWhite(static_cast<unsigned char>(text[at]))) at++;
        if (text[at] == 0) return -1;
        char c = text[at];
        if (c == '[' || c == '{' || c == '(')
            at += CopyBalancedText(scratch, text + at, nullptr, nullptr);
        else
            at += ScanTokenText(text + at, scratch, nullptr);
    }
    return static_cast<long>(at);
}

const char *SkipWhite(const char *p)
{
    while (PsIsWhite(static_cast<unsigned char>(*p))) p++;
    return p;
}

// An exit travels up as the code PSE_EXIT through nested procedures until a loop operator turns it
// into success here. So it ends the innermost loop only, while real errors pass through unchanged.
short LoopResult(short rc) { return rc == PSE_EXIT ? 0 : rc; }

}  // namespace

short op_pop()
{
    // Popping an empty stack succeeds and changes nothing.
    if (ps.top < 0) return 0;
    PsPop(1);
    return 0;
}

short op_exch()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    // The entries swap whole, so their block references move with them and no count changes.
    std::swap(PsTop(0), PsTop(1));
    return 0;
}

short op_dup()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    // The room is checked before the reference is taken, so a full stack leaves no reference to
    // undo.
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    PSOBJECT copy = Shared(PsTop());
    ps.stack[++ps.top] = copy;
    return 0;
}

short op_index()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &n = PsTop();
    if (n.type != PS_INTEGER) return PSE_TYPE;
    if (n.l < 0) return PSE_RANGE;
    // With ps.top = 3 and an index of 2, the entry wanted is stack[3 - 1 - 2] = stack[0], the
    // lowest one that passes this test.
    if (ps.top < n.l + 1) return PSE_UNDERFLOW;
    // The index is overwritten without a release because an integer holds no block.
    n = Shared(ps.stack[ps.top - 1 - n.l]);
    return 0;
}

short op_copy()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &top = PsTop();
    if (top.type == PS_INTEGER) {
        long n = top.l;
        if (n < 0) return PSE_RANGE;
        // The count itself sits at ps.top, so ps.top is also the number of entries below it.
        if (ps.top < n) return PSE_UNDERFLOW;
        if (n == 0) {
            ps.top--;
            return 0;
        }
        if (CheckStackRoom(static_cast<short>(n - 1))) return PSE_STACKFULL;
        // This is taken before the count is dropped. With ps.top = 5 and n = 2, entries 3 and 4
        // are copied to 5 and 6.
        SHORT first = static_cast<SHORT>(ps.top - n);
        ps.top--;  // the integer's place takes the first copy
        for (long i = 0; i < n; i++) {
            PSOBJECT copy;
            short rc = DeepCopy(ps.stack[first + i], &copy);
            // Copies already made are counted in ps.top, so they stay owned by the stack and go
            // when it is cleared.
            if (rc != 0) return rc;
            ps.stack[++ps.top] = copy;
        }
        return 0;
    }
    bool container = top.type == PS_ARRAY || top.type == PS_PROC || top.type == PS_STRING || top.type == PS_DICT;
    if (!container) {
        PsPop(1);
        return PSE_TYPE;
    }
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT &src = PsTop(1);
    PSOBJECT &dst = top;
    bool arrays = (dst.type == PS_ARRAY || dst.type == PS_PROC) && (src.type == PS_ARRAY || src.type == PS_PROC);
    if (arrays) {
        // The attribute holds the element count here. The source overwrites the front of the
        // destination and the elements behind it stay: "1 2" copied over "a b c" gives "1 2 c".
        if (dst.attribute < src.attribute) return PSE_LIMIT;
        const char *d = PsText(dst.h);
        long keep = SkipElements(d, src.attribute);
        if (keep < 0) return PSE_RANGE;
        PSBUF text;
        const char *s = PsText(src.h);
        if (!text.AddStr(s)) return 64;
        const char *rest = SkipWhite(d + keep);
        if (*rest != 0 && text.len != 0 && !text.Add(' ')) return 64;
        if (!text.AddStr(rest)) return 64;
        short rc = PsSetText(dst.h, text.Str(), text.len);
        if (rc != 0) return rc;
    } else if (dst.type == PS_STRING && src.type == PS_STRING) {
        // For strings the attribute is used as a length in bytes, so "ab" copied over "wxyz" gives
        // "abyz".
        if (dst.attribute < src.attribute) return PSE_LIMIT;
        const char *d = PsText(dst.h);
        DWORD dlen = static_cast<DWORD>(std::strlen(d));
        DWORD n = static_cast<DWORD>(src.attribute);
        PSBUF text;
        if (!text.AddStr(PsText(src.h))) return 64;
        if (n < dlen && !text.Add(d + n, dlen - n)) return 64;
        short rc = PsSetText(dst.h, text.Str(), text.len);
        if (rc != 0) return rc;
    } else if (dst.type == PS_DICT && src.type == PS_DICT) {
        if (dst.h->nBuckets < src.h->nBuckets) return PSE_LIMIT;
        // A dictionary copied onto itself needs no work, and skipping it avoids putting entries
        // into the chains being walked.
        if (dst.h != src.h) {
            auto *slots = reinterpret_cast<PSDICTSLOT *>(src.h->lpData);
            for (WORD i = 0; i < src.h->nBuckets; i++) {
                // Each bucket's first slot lies in the array itself and further ones hang off
                // lpNext. A null key marks a slot without an entry.
                for (PSDICTSLOT *s = &slots[i]; s != nullptr; s = s->lpNext) {
                    if (s->key == nullptr) continue;
                    PSOBJECT v{};
                    v.type = s->type;
                    v.attribute = s->attribute;
                    if (PsHoldsBlock(s->type))
                        v.h = s->h;
                    else
                        v.l = s->l;
                    short rc = DictPut(s->key, s->type, s->attribute, v, dst.h);
                    if (rc != 0) return rc;
                }
            }
        }
        // The destination stays on top in the source's place.
        PSOBJECT d = dst;
        ps.top--;
        PsReleaseObject(ps.stack[ps.top]);
        ps.stack[ps.top] = d;
        return 0;
    } else {
        return PSE_TYPE;
    }
    // The source's entry takes the destination's block and count.
    PsRelease(src.h);
    // The destination's reference moves down with its block, so the top entry is then dropped
    // without a release.
    src.h = dst.h;
    src.attribute = dst.attribute;
    ps.top--;
    return 0;
}

short op_roll()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT &jo = PsTop(0), &no = PsTop(1);
    if (jo.type != PS_INTEGER || no.type != PS_INTEGER) return 0;
    long n = no.l, j = jo.l;
    if (n < 0) return PSE_RANGE;
    // ps.top - 1 is the number of entries below the two operands.
    if (ps.top - 1 < n) return PSE_UNDERFLOW;
    if (j < 0) j += n;
    ps.top -= 2;
    // Returning on a zero n also keeps the modulo below from dividing by zero.
    if (n == 0 || j < 0) return 0;
    j %= n;
    PSOBJECT *first = &ps.stack[ps.top + 1 - n];
    // With n = 3 and j = 1, the entries a b c become c a b, the last being the top.
    std::rotate(first, first + (n - j), first + n);
    return 0;
}

short op_clear()
{
    PsClearStack();
    return 0;
}

short op_count() { return PsPush(PS_INTEGER, 1, ps.top + 1); }

short op_readonly() { return CheckOperands(1); }

short op_null() { return PsPushText(PS_NAME, 1, "null", 4); }

short op_exit() { return PSE_EXIT; }

short op_exec()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    if (PsTop().type != PS_PROC) return 0;
    // The operand leaves the stack before the run, so the procedure sees what was below it. The
    // reference kept in b holds the block until the run ends.
    PSBLOCK *b = PsTop().h;
    ps.top--;  // the reference goes with the run
    short rc = ExecuteProcBlock(b);
    PsRelease(b);
    return rc;
}

short op_if()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (PsTop(1).type != PS_BOOLEAN) return PSE_TYPE;
    PSOBJECT body = PsTop(0);
    LONG value = PsTop(1).l;
    ps.top -= 2;
    // Only the value 1 counts as true. The body is released whether or not it ran or failed.
    short rc = value == 1 ? RunBody(body) : 0;
    PsReleaseObject(body);
    return rc;
}

short op_ifelse()
{
    if (CheckOperands(3)) return PSE_UNDERFLOW;
    if (PsTop(2).type != PS_BOOLEAN) return PSE_TYPE;
    // The top entry is the false branch and the one below it the true branch. Both are off the
    // stack before either runs, and both are released afterwards.
    PSOBJECT second = PsTop(0), first = PsTop(1);
    LONG value = PsTop(2).l;
    ps.top -= 3;
    short rc = RunBody(value == 1 ? first : second);
    PsReleaseObject(first);
    PsReleaseObject(second);
    return rc;
}

short op_loop()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT body = PsTop();
    ps.top--;
    short rc = 0;
    if (body.type != PS_PROC && body.type != PS_NAME) {
        rc = PSE_TYPE;
    } else {
        while (rc == 0) {
            // Each pass is counted, so even an empty body gives PsCountOp a chance to end the loop
            // with a code.
            rc = PsCountOp();
            if (rc == 0) rc = RunBody(body);
        }
        rc = LoopResult(rc);
    }
    PsReleaseObject(body);
    return rc;
}

short op_repeat()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (PsTop().type != PS_PROC || PsTop(1).type != PS_INTEGER) return PSE_TYPE;
    PSOBJECT body = PsTop();
    SHORT n = static_cast<SHORT>(PsTop(1).l);
    ps.top -= 2;
    short rc = 0;
    // A count of zero or less runs nothing, and the body is still released below.
    for (SHORT i = 0; i < n && rc == 0; i++) {
        rc = PsCountOp();
        if (rc == 0) rc = RunBody(body);
    }
    PsReleaseObject(body);
    return LoopResult(rc);
}

namespace {

bool IsNumber(const PSOBJECT &o) { return o.type == PS_INTEGER || o.type == PS_REAL; }
FLOAT AsFloat(const PSOBJECT &o) { return o.type == PS_REAL ? o.f : static_cast<FLOAT>(o.l); }

}  // namespace

short op_for()
{
    if (CheckOperands(4)) return PSE_UNDERFLOW;
    if (PsTop().type != PS_PROC) return PSE_TYPE;
    if (!IsNumber(PsTop(1)) || !IsNumber(PsTop(2)) || !IsNumber(PsTop(3))) return PSE_TYPE;
    PSOBJECT body = PsTop();
    FLOAT limit = AsFloat(PsTop(1)), inc = AsFloat(PsTop(2)), control = AsFloat(PsTop(3));
    ps.top -= 4;
    short rc = 0;
    // A positive step runs up to and including the limit: 1, 3, 5 for start 1, step 2, limit 5. A
    // step of zero or below uses the other test and runs while control is not under the limit.
    while (rc == 0 && (inc > 0 ? control <= limit : control >= limit)) {
        rc = PsCountOp();
        if (rc == 0) rc = PsPush(PS_INTEGER, 1, TruncLong(control));
        if (rc == 0) rc = RunBody(body);
        control += inc;
    }
    PsReleaseObject(body);
    return LoopResult(rc);
}

short op_load()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &key = PsTop();
    const char *name;
    if (PsKeyText(key, &name) != 0) return PSE_TYPE;
    PSDICTSLOT *slot = LookupName(name);
    // An operator with no dictionary entry keeps its name as text and only changes type, so
    // running the result runs that name. Dictionary entries found by LookupName come first and
    // nested dictionaries last.
    if (slot == nullptr && FindOperator(name) >= 0) {
        key.type = PS_PROC;
        return 0;
    }
    if (slot == nullptr) slot = LookupNestedDicts(name);
    // An unknown name is no error: the key stays on the stack as it was.
    if (slot == nullptr) return 0;
    PSOBJECT v{};
    v.type = slot->type;
    v.attribute = slot->attribute;
    if (PsHoldsBlock(slot->type)) {
        v.h = slot->h;
        PsRef(v.h);
    } else {
        v.l = slot->l;
    }
    // The value's reference is already taken, so releasing the key cannot free a block that both
    // share.
    PsReleaseObject(key);
    key = v;
    return 0;
}

short op_store()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT &key = PsTop(1);
    const char *name;
    if (PsKeyText(key, &name) != 0) return PSE_TYPE;
    PSDICTSLOT *slot = LookupName(name);
    // A name not found is defined as new, with both operands still in place for PsDef.
    if (slot == nullptr) return PsDef();
    PSOBJECT value = PsTop(0);
    SHORT oldType = slot->type;
    // The old block is remembered and released only after the slot holds its new value, so the
    // slot never points at a freed block.
    PSBLOCK *old = slot->h;
    slot->type = value.type;
    slot->attribute = value.attribute;
    slot->h = nullptr;
    if (PsHoldsBlock(value.type))
        slot->h = value.h;  // the operand's reference goes to the slot
    else
        slot->l = value.l;
    ps.top--;
    if (PsHoldsBlock(oldType)) PsRelease(old);
    PsPop(1);
    return 0;
}

short op_bind()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &top = PsTop();
    if (top.type != PS_ARRAY && top.type != PS_PROC) return 0;
    PsRef(top.h);
    PSBUF src;
    bool ok = src.AddStr(PsText(top.h));
    PsRelease(top.h);
    if (!ok) return 64;
    // This caps the output, since replaced names can be longer than the originals: a source of 500
    // bytes may grow to 2000, one of 3000 to 3102.
    DWORD d = src.len + 2 > 2000 ? src.len + 102 : 2000;
    PSBUF out, item;
    const char *p = src.Str();
    while (true) {
        while (PsIsWhite(static_cast<unsigned char>(*p))) p++;
        if (*p == 0) break;
        char c = *p;
        if (c == '[' || c == '{' || c == '(') {
            char closer = 0;
            p += CopyBalancedText(item, p, nullptr, &closer);
            out.Add(c);
            // Nested groups are copied unchanged, so names inside them are not replaced.
            out.Add(item.p, item.len);
            if (closer != 0) out.Add(closer);
        } else {
            p += ScanTokenText(p, item, nullptr);
            const char *t = item.Str();
            const char *word = t;
            // Only a bare word that is not a number can be replaced, and only when LookupTopDict
            // finds a name as its value. Words starting with a slash stay as they are.
            if (c != '/' && !ParseRealToken(t)) {
                // The integer test gets a copy, so the text t points to stays intact whatever the
                // parser does to its buffer.
                PSBUF probe;
                probe.Add(item.p, item.len);
                if (!ParseIntegerToken(probe)) {
                    PSDICTSLOT *s = LookupTopDict(t);
                    if (s != nullptr && s->type == PS_NAME) word = PsText(s->h);
                }
            }
            out.AddStr(word);
        }
        out.Add(' ');
        if (out.len > d) return 64;
    }
    if (out.len < 2) out.len = 0;  // nothing was kept
    // Each item was followed by a blank, so the last one is cut off.
    if (out.len > 0) out.len--;
    PSBLOCK *b = PsNewText(out.Str(), out.len);
    if (b == nullptr) return 64;
    // The old block goes only once the new one exists, so a failed allocation leaves the operand
    // usable. The element count stays valid because each element gave exactly one.
    PsRelease(top.h);
    top.h = b;
    return 0;
}

short op_StandardEncoding()
{
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    char text[1280];
    // 256 entries of 5 bytes fill the 1280 exactly, leaving no terminating zero. The length passed
    // below is 1279, which drops the last blank.
    for (int i = 0; i < 256; i++) std::memcpy(text + 5 * i, "NULL ", 5);
    return PsPushText(PS_ARRAY, 256, text, 1279);
}

// ---------------------------------------------------------------- marks

namespace {

// Entries above the topmost mark; -1 when there is no mark (all entries
// count then).
SHORT MarkIndex()
{
    // The search runs from the top down, so nested marks pair with the innermost one.
    for (SHORT i = ps.top; i >= 0; i--)
        if (ps.stack[i].type == PS_MARK) return i;
    return -1;
}

}  // namespace

short op_mark() { return PsPush(PS_MARK, 1, 0); }

short op_counttomark()
{
    SHORT m = MarkIndex();
    // With ps.top = 4 and the mark at 1 the result is 3. Without a mark, m = -1 gives the whole
    // stack's count.
    return PsPush(PS_INTEGER, 1, ps.top - m);
}

short op_endarray()
{
    SHORT m = MarkIndex();
    // The count is taken before it is pushed itself, otherwise it would be one too high.
    SHORT n = static_cast<SHORT>(ps.top - m);
    short rc = PsPush(PS_INTEGER, 1, n);
    if (rc != 0) return rc;
    rc = op_array();
    if (rc != 0) return rc;
    // An empty array has nothing to collect and already sits right above the mark.
    if (n > 0) {
        rc = op_astore();
        if (rc != 0) return rc;
    }
    if (m >= 0) {
        // The array takes the mark's place.
        ps.stack[m] = ps.stack[ps.top];
        // The array's reference has moved down and the mark held no block, so the top is dropped
        // without a release.
        ps.top--;
    }
    return 0;
}

short op_cleartomark()
{
    while (ps.top >= 0 && PsTop().type != PS_MARK) PsPop(1);
    // When no mark was found the stack is empty by now, and the operator still succeeds.
    if (ps.top >= 0) PsPop(1);
    return 0;
}
