// Array and string operators, and the number texts that every operator uses
// when it writes a number into an array text.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "eps.h"

// ---------------------------------------------------------------- number texts

void IntegerToString(LONG n, char *buf) { std::snprintf(buf, 8, "%d", static_cast<int>(static_cast<SHORT>(n))); }

// Writes the part before the point as a 16-bit integer and the fraction as thousandths, cut rather
// than rounded: 2.0625 becomes "2.062" and 3 becomes "3.000".
void RealToText(FLOAT x, char *buf)
{
    double v = x;
    SHORT i = TruncShort(v);
    int n;
    // A value between -1 and 0 truncates to 0, which has no sign of its own, so the minus is
    // written by hand: -0.5 becomes "-0.500".
    if (i == 0)
        n = std::snprintf(buf, 24, "%s", v < 0 ? "-0" : "0");
    else
        n = std::snprintf(buf, 24, "%d", static_cast<int>(i));
    buf[n++] = '.';
    // f is the fraction in tenths. The thousandths are printed below as a plain number without
    // leading zeros, so the two tests supply them: 0.00390625 gives f = 0.039, two zeros, then 3,
    // hence "0.003".
    double f = std::fabs(v - i) * 10;
    if (f < 1) buf[n++] = '0';
    if (f * 10 < 1) buf[n++] = '0';
    // The small addend keeps a product that lands just under a whole number from losing one unit
    // when it is cut; the modulus caps the length of the digits.
    std::snprintf(buf + n, static_cast<size_t>(24 - n), "%ld", static_cast<long>(TruncLong(f * 100 + 0.00001)) % 100000000L);
}

namespace {

// The form of an object written into an array: by astore (texts in their
// brackets) or by put and putinterval (texts as they are). Objects without
// a text have no form: 1020.
short TextForm(const PSOBJECT &o, bool bracketed, PSBUF &out)
{
    // Appends to out and leaves its earlier content, so astore can collect several elements in one
    // buffer.
    char number[32];
    switch (o.type) {
    case PS_INTEGER:
        // The text keeps the low 16 bits of the integer, so 70000 is stored as "4464".
        IntegerToString(o.l, number);
        return out.AddStr(number) ? 0 : 64;
    case PS_BOOLEAN:
        // A boolean stays one when the element is read back.
        return out.AddStr(o.l == 1 ? "true" : "false") ? 0 : 64;
    case PS_REAL:
        RealToText(o.f, number);
        return out.AddStr(number) ? 0 : 64;
    default:
        break;
    }
    if (!PsHasText(o.type)) return PSE_TYPE;
    const char *t = PsText(o.h);
    if (!bracketed) return out.AddStr(t) ? 0 : 64;
    // Parentheses serve the text types other than arrays and procedures. The brackets make a
    // nested text count as one element when FindElement walks the result.
    char open = '(', close = ')';
    if (o.type == PS_ARRAY) open = '[', close = ']';
    if (o.type == PS_PROC) open = '{', close = '}';
    bool ok = out.Add(open) && out.AddStr(t) && out.Add(close);
    return ok ? 0 : 64;
}

// Offsets of element `index` of an array text: its start and end. False when
// the text holds fewer elements.
bool FindElement(const char *text, long index, DWORD *start, DWORD *end)
{
    // There is no index into an array text, so each lookup scans from the first element and costs
    // more the further it goes. A bracketed item is one element: in "1 [2 3] 4", index 1 gives
    // start 2 and end 7, the end lying just past the bracket.
    DWORD at = 0;
    PSBUF scratch;
    for (long i = 0;; i++) {
        while (PsIsWhite(static_cast<unsigned char>(text[at]))) at++;
        // At the end of the text both offsets are set to the terminator, so they are usable as an
        // empty range even though the answer is false.
        if (text[at] == 0) {
            *start = *end = at;
            return false;
        }
        DWORD s = at;
        char c = text[at];
        if (c == '[' || c == '{' || c == '(')
            at += CopyBalancedText(scratch, text + at, nullptr, nullptr);
        else
            at += ScanTokenText(text + at, scratch, nullptr);
        if (i == index) {
            *start = s;
            *end = at;
            return true;
        }
    }
}

// The text with the bytes [start, end) replaced by `with`; blanks keep the
// elements apart.
short Splice(PSBLOCK *b, DWORD start, DWORD end, const char *with, DWORD withLen)
{
    // Widens the range over the blanks on both sides, then puts one blank back wherever a
    // neighbour remains. Replacing the 2 of "1 2 3" with "10" cuts bytes 1 to 4 and gives "1 10
    // 3"; an empty replacement leaves a single blank between the neighbours.
    const char *t = PsText(b);
    DWORD len = static_cast<DWORD>(std::strlen(t));
    PSBUF out;
    while (start > 0 && PsIsWhite(static_cast<unsigned char>(t[start - 1]))) start--;
    while (end < len && PsIsWhite(static_cast<unsigned char>(t[end]))) end++;
    bool ok = out.Add(t, start);
    if (ok && start > 0 && withLen > 0) ok = out.Add(' ');
    if (ok) ok = out.Add(with, withLen);
    if (ok && end < len && (out.len > 0)) ok = out.Add(' ');
    if (ok) ok = out.Add(t + end, len - end);
    if (!ok) return 64;
    // The new text is complete in out before the block is touched, because t points into that
    // block. The block itself stays, so other holders of the array see the change too.
    return PsSetText(b, out.Str(), out.len);
}

bool IsIndex(const PSOBJECT &o) { return o.type == PS_INTEGER || o.type == PS_REAL; }
// Reals are cut to whole numbers here for getinterval; get and put accept integers alone as an
// index.
LONG IndexValue(const PSOBJECT &o) { return o.type == PS_REAL ? TruncLong(o.f) : o.l; }

// A new object for the element at text (white space skipped): pushed in
// place of the entry `at`.
void Replace(PSOBJECT &at, const PSOBJECT &with)
{
    // The entry takes over the reference that `with` carries. The caller must already hold it,
    // since this release can free a container that was the last other holder.
    PsReleaseObject(at);
    at = with;
}

}  // namespace

// Builds an array of n elements as the word NULL repeated, and turns the integer operand into the
// array in place. The attribute holds the element count.
short op_array()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &n = PsTop();
    if (n.type != PS_INTEGER) return PSE_TYPE;
    if (n.l < 0 || n.l > 32767) return PSE_RANGE;
    PSBLOCK *b;
    if (n.l == 0) {
        b = PsNewText("", 0, 2);
    } else {
        DWORD cb = static_cast<DWORD>(n.l) * 5;
        // Five bytes an element must fit a 16-bit size, so 13107 elements (65535 bytes) is the
        // most; 13108 to 32767 answer 64, and larger counts are a range error.
        if (cb > 0xFFFF) return 64;
        PSBUF text;
        if (!text.Reserve(cb)) return 64;
        for (LONG i = 0; i < n.l; i++) text.Add("NULL ", 5);
        // Drops the last blank, whose byte then holds the terminator: three elements take 14
        // characters plus one, exactly the 15 bytes of cb.
        text.len--;
        b = PsNewText(text.Str(), text.len, cb);
    }
    if (b == nullptr) return 64;
    n.type = PS_ARRAY;
    n.attribute = static_cast<SHORT>(n.l);
    n.h = b;
    return 0;
}

// Replaces the array by its elements, first one deepest, with the array itself back on top.
short op_aload()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    if (PsTop().type != PS_ARRAY) return PSE_TYPE;
    SHORT n = PsTop().attribute;
    // An empty array is already the whole result, so it stays where it is.
    if (n <= 0) return 0;
    if (CheckStackRoom(n)) return PSE_STACKFULL;
    // The local copy keeps the array's reference while the entry is off the stack, so the text p
    // points into stays alive. Each way out must either release it or push it again.
    PSOBJECT array = PsTop();
    ps.top--;
    const char *p = PsText(array.h);
    for (SHORT i = 0; i < n; i++) {
        PSOBJECT e{};
        short err = 0;
        DWORD used = ReadArrayElement(p, &e, &err);
        if (err != 0) {
            PsRelease(array.h);
            return err;
        }
        // If the text runs out before the count does, integer zeros fill the rest, so the number
        // of entries pushed still matches the attribute.
        if (used == 0) {
            e.type = PS_INTEGER;
            e.attribute = 1;
            e.l = 0;
        }
        p += used;
        ps.stack[++ps.top] = e;
    }
    ps.stack[++ps.top] = array;
    return 0;
}

// Writes the n entries below the array into its text, n being the array's own count. With 7, true
// and (ab) under a three-element array the text becomes "7 true (ab)".
short op_astore()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    if (PsTop().type != PS_ARRAY) return PSE_TYPE;
    SHORT n = PsTop().attribute;
    if (n < 0) return PSE_RANGE;
    if (CheckOperands(static_cast<short>(n + 1))) return PSE_UNDERFLOW;
    PSBUF text;
    // PsTop(n) is the deepest entry and becomes the first element. Nothing is popped until the
    // text is stored, so a failure leaves the operands as they were.
    for (SHORT i = n; i >= 1; i--) {
        short rc = TextForm(PsTop(i), true, text);
        if (rc != 0) return rc;
        if (i > 1 && !text.Add(' ')) return 64;
    }
    PSOBJECT array = PsTop();
    short rc = PsSetText(array.h, text.Str(), text.len);
    if (rc != 0) return rc;
    // The array leaves the stack without a release because its reference moves to the local copy;
    // PsPop then releases the elements.
    ps.top--;
    PsPop(n);
    ps.stack[++ps.top] = array;
    return 0;
}

short op_length()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    LONG n;
    switch (o.type) {
    case PS_ARRAY: case PS_PROC: case PS_STRING: n = o.attribute; break;
    case PS_MATRIX: n = 6; break;
    case PS_DICT: n = static_cast<LONG>(DictCount(o.h)); break;
    default: n = 1; break;
    }
    // n is read before this, as the release may free the block it came from. Clearing h before
    // setting l leaves no part of the old pointer in the union.
    PsReleaseObject(o);
    o.type = PS_INTEGER;
    o.attribute = 1;
    o.h = nullptr;
    o.l = n;
    return 0;
}

short op_maxlength()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type != PS_DICT) return PSE_TYPE;
    // The capacity is the number of hash slots, unlike length, which counts entries.
    LONG n = o.h->nBuckets;
    PsReleaseObject(o);
    o.type = PS_INTEGER;
    o.attribute = 1;
    o.h = nullptr;
    o.l = n;
    return 0;
}

// Builds the result apart from the stack, then drops the key and puts the result in the
// container's place. Errors leave both operands in place, except for a key that is not in the
// dictionary, which pops them.
short op_get()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT &c = PsTop(1);
    PSOBJECT &k = PsTop(0);
    PSOBJECT result{};
    result.attribute = 1;
    switch (c.type) {
    case PS_ARRAY:
    case PS_PROC: {
        if (k.type != PS_INTEGER) return PSE_TYPE;
        SHORT index = static_cast<SHORT>(k.l);
        if (index < 0 || index >= c.attribute) return PSE_RANGE;
        DWORD start, end;
        const char *t = PsText(c.h);
        if (!FindElement(t, index, &start, &end)) return PSE_RANGE;
        short err = 0;
        ReadArrayElement(t + start, &result, &err);
        if (err != 0) return err;
        break;
    }
    case PS_STRING: {
        if (k.type != PS_INTEGER) return PSE_TYPE;
        if (k.l < 0 || k.l >= c.attribute) return PSE_RANGE;
        DWORD i = static_cast<DWORD>(k.l);
        result.type = PS_INTEGER;
        // The last byte of the storage belongs to the terminator. An index within the attribute
        // but beyond the stored bytes reads as 0.
        result.l = i + 1 < c.h->cbAlloc ? static_cast<signed char>(c.h->lpData[i]) : 0;
        break;
    }
    case PS_HEXDATA: {
        if (k.type != PS_INTEGER) return PSE_TYPE;
        const char *t = PsText(c.h);
        DWORD len = static_cast<DWORD>(std::strlen(t));
        // Two hex digits make one byte, and both must exist. In "0A1F" index 1 takes "1F" and
        // gives 31; index 2, or a single digit left at the end, is a range error.
        if (k.l < 0 || 2 * static_cast<DWORD>(k.l) + 1 >= len) return PSE_RANGE;
        char pair[3] = {t[2 * k.l], t[2 * k.l + 1], 0};
        result.type = PS_INTEGER;
        result.l = HexTextToInteger(pair);
        break;
    }
    case PS_DICT: {
        const char *key;
        if (PsKeyText(k, &key) != 0) return PSE_TYPE;
        PSDICTSLOT *s = DictFind(key, c.h);
        if (s == nullptr) {
            PsPop(2);
            return PSE_UNDEFINED;
        }
        result.type = s->type;
        result.attribute = s->attribute;
        if (PsHoldsBlock(s->type)) {
            result.h = s->h;
            // The result needs its own reference before the dictionary is released below, since
            // the dictionary may be the value's last holder.
            PsRef(result.h);
        } else {
            result.l = s->l;
        }
        break;
    }
    default:
        return 0;
    }
    PsPop(1);
    Replace(PsTop(), result);
    return 0;
}

// Once three operands are known to be there, success and failure alike end at the common pop, so
// the cases break with rc set instead of returning.
short op_put()
{
    if (CheckOperands(3)) return PSE_UNDERFLOW;
    PSOBJECT &c = PsTop(2);
    PSOBJECT &k = PsTop(1);
    PSOBJECT &v = PsTop(0);
    short rc = 0;
    switch (c.type) {
    case PS_ARRAY: {
        if (k.type != PS_INTEGER) {
            rc = PSE_TYPE;
            break;
        }
        if (k.l < 0 || k.l > c.attribute) {
            rc = PSE_RANGE;
            break;
        }
        PSBUF form;
        rc = TextForm(v, false, form);
        if (rc != 0) break;
        DWORD start, end;
        const char *t = PsText(c.h);
        if (!FindElement(t, k.l, &start, &end) && k.l < c.attribute) {
            rc = PSE_RANGE;
            break;
        }
        rc = Splice(c.h, start, end, form.Str(), form.len);
        break;
    }
    case PS_STRING: {
        if (v.type != PS_INTEGER || k.type != PS_INTEGER) {
            rc = PSE_TYPE;
            break;
        }
        // The attribute limits the index to the string's length, and the storage test keeps the
        // write off the terminator.
        if (k.l < 0 || k.l >= c.attribute || static_cast<DWORD>(k.l) + 1 >= c.h->cbAlloc) {
            rc = PSE_RANGE;
            break;
        }
        c.h->lpData[k.l] = static_cast<BYTE>(v.l);
        break;
    }
    case PS_DICT: {
        const char *key;
        if (PsKeyText(k, &key) != 0) {
            rc = PSE_TYPE;
            break;
        }
        PSBLOCK *kb = k.h;
        bool own = false;
        // A string can be changed later by put, which would alter a key already filed under its
        // hash, so the dictionary gets a copy. The copy's creating reference is given back after
        // DictDefine.
        if (k.type == PS_STRING) {
            kb = PsNewText(key, static_cast<DWORD>(std::strlen(key)));
            if (kb == nullptr) {
                rc = 64;
                break;
            }
            own = true;
        }
        rc = DictDefine(c.h, kb, v);
        if (own) PsRelease(kb);
        break;
    }
    default:
        rc = PSE_TYPE;
        break;
    }
    PsPop(3);
    return rc;
}

// The result is a new block, so a later put into it does not reach the source.
short op_getinterval()
{
    if (CheckOperands(3)) return PSE_UNDERFLOW;
    PSOBJECT &c = PsTop(2);
    PSOBJECT &io = PsTop(1);
    PSOBJECT &no = PsTop(0);
    if (!IsIndex(io) || !IsIndex(no)) return PSE_TYPE;
    LONG index = IndexValue(io), count = IndexValue(no);
    if (index < 0 || count < 0) return PSE_RANGE;
    PSBLOCK *b = nullptr;
    SHORT type, attr;
    if (c.type == PS_ARRAY || c.type == PS_HEXTEXT) {
        if (count > c.attribute) {
            PsPop(2);
            return PSE_RANGE;
        }
        const char *t = PsText(c.h);
        DWORD start = 0, end = 0, s2, e2;
        if (count > 0) {
            // One scan finds where the first wanted element starts, another where the last one
            // ends. For "1 [2 3] 4 5" with index 1 and count 2 the copy is "[2 3] 4". A count of 0
            // skips the scans and gives an empty array.
            if (!FindElement(t, index, &start, &e2) || !FindElement(t, index + count - 1, &s2, &end)) return PSE_RANGE;
        }
        b = PsNewText(t + start, end - start);
        type = PS_ARRAY;
        attr = static_cast<SHORT>(count);
    } else if (c.type == PS_STRING) {
        const char *t = PsText(c.h);
        DWORD len = static_cast<DWORD>(std::strlen(t));
        // Both values are non-negative 32-bit integers, so their unsigned sum cannot wrap.
        if (static_cast<DWORD>(index) + static_cast<DWORD>(count) > len) {
            PsPop(2);
            return PSE_RANGE;
        }
        b = PsNewText(t + index, static_cast<DWORD>(count));
        type = PS_STRING;
        attr = static_cast<SHORT>(count);
    } else {
        return PSE_TYPE;
    }
    if (b == nullptr) return 64;
    // The source is released after the copy is made, because t points into its text.
    PsPop(2);
    PsReleaseObject(PsTop());
    PsTop().type = type;
    PsTop().attribute = attr;
    PsTop().h = b;
    return 0;
}

// Overwrites part of an array or string in place, leaving its length attribute alone, and pops the
// three operands on success and failure alike.
short op_putinterval()
{
    if (CheckOperands(3)) return PSE_UNDERFLOW;
    PSOBJECT &d = PsTop(2);
    PSOBJECT &io = PsTop(1);
    PSOBJECT &s = PsTop(0);
    short rc = 0;
    if (io.type != PS_INTEGER) {
        rc = PSE_TYPE;
    } else if (d.type == PS_ARRAY) {
        LONG index = io.l;
        // A source with a text counts by its attribute, a number or boolean as one element. The
        // text goes in without outer brackets, so its elements land side by side: [8 9] at index 1
        // of "1 2 3 4" gives "1 8 9 4".
        LONG n = PsHasText(s.type) ? s.attribute : 1;
        if (index < 0 || n < 0 || d.attribute < index + n) {
            rc = PSE_RANGE;
        } else {
            PSBUF form;
            rc = TextForm(s, false, form);
            if (rc == 0 && n > 0) {
                DWORD start, e1, s2, end;
                const char *t = PsText(d.h);
                if (!FindElement(t, index, &start, &e1) || !FindElement(t, index + n - 1, &s2, &end))
                    rc = PSE_RANGE;
                else
                    rc = Splice(d.h, start, end, form.Str(), form.len);
            }
        }
    } else if (d.type == PS_STRING) {
        LONG index = io.l;
        if (!PsHasText(s.type)) {
            rc = PSE_TYPE;
        } else {
            const char *src = PsText(s.h);
            DWORD len = static_cast<DWORD>(std::strlen(src));
            // The limit is the storage, with one byte kept for the terminator.
            if (index < 0 || static_cast<DWORD>(index) + len + 1 > d.h->cbAlloc) {
                rc = PSE_RANGE;
            } else {
                // Source and target can be the same block, so the ranges may overlap. The source's
                // terminator is not copied, which keeps the target's tail.
                std::memmove(d.h->lpData + index, src, len);
            }
        }
    } else {
        rc = PSE_TYPE;
    }
    PsPop(3);
    return rc;
}

// On a match (abcd) (ab) becomes (cd) (ab) true: the sought text equals the matched part, so its
// entry stays as the match. Otherwise the string stays and the sought text gives way to false.
short op_anchorsearch()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT &str = PsTop(1);
    PSOBJECT &seek = PsTop(0);
    if (str.type != PS_STRING || seek.type != PS_STRING) return PSE_TYPE;
    const char *t = PsText(str.h);
    const char *k = PsText(seek.h);
    size_t klen = std::strlen(k);
    if (std::strncmp(t, k, klen) == 0) {
        if (CheckStackRoom(1)) return PSE_STACKFULL;
        DWORD rest = static_cast<DWORD>(std::strlen(t + klen));
        // Allocated before the old string is released, since t points into that string.
        PSBLOCK *post = PsNewText(t + klen, rest);
        if (post == nullptr) return 64;
        PsRelease(str.h);
        str.h = post;
        str.attribute = static_cast<SHORT>(rest > 0x7FFF ? 0x7FFF : rest);
        return PsPush(PS_BOOLEAN, 1, 1);
    }
    PsRelease(seek.h);
    seek.type = PS_BOOLEAN;
    seek.attribute = 1;
    seek.h = nullptr;
    seek.l = 0;
    return 0;
}

// Runs the body once for each element, byte or dictionary entry, with both operands already off
// the stack so the body sees what lay below them.
short op_forall()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT c = PsTop(1);
    PSOBJECT body = PsTop(0);
    if (c.type != PS_ARRAY && c.type != PS_STRING && c.type != PS_DICT) return PSE_ACCESS;
    ps.top -= 2;  // the walk holds both references
    short rc = 0;
    if (c.type == PS_ARRAY || c.type == PS_STRING) {
        // The walk uses a copy of the text, so a body that changes the array or string neither
        // moves p's storage nor alters the remaining elements.
        PSBUF text;
        if (!text.AddStr(PsText(c.h))) rc = 64;
        const char *p = text.Str();
        if (c.type == PS_ARRAY) {
            while (rc == 0) {
                PSOBJECT e{};
                DWORD used = ReadArrayElement(p, &e, &rc);
                // The end of the text ends the walk, not the attribute's count.
                if (rc != 0 || used == 0) break;
                p += used;
                rc = CheckStackRoom(1);
                if (rc != 0) {
                    // The element is not on the stack yet, so nothing else would release it.
                    PsReleaseObject(e);
                    break;
                }
                ps.stack[++ps.top] = e;
                // Counting each round makes even an empty body use up budget.
                rc = PsCountOp();
                if (rc == 0) rc = RunBody(body);
            }
        } else {
            for (; rc == 0 && *p != 0; p++) {
                rc = PsPush(PS_INTEGER, 1, static_cast<signed char>(*p));
                if (rc == 0) rc = PsCountOp();
                if (rc == 0) rc = RunBody(body);
            }
        }
    } else {
        PSBLOCK *d = c.h;
        // A dictionary is walked live, not copied; the reference in c keeps its block alive even
        // if the body drops the other holders.
        auto *slots = reinterpret_cast<PSDICTSLOT *>(d->lpData);
        for (WORD i = 0; i < d->nBuckets && rc == 0; i++) {
            for (PSDICTSLOT *s = &slots[i]; s != nullptr && rc == 0; s = s->lpNext) {
                // A bucket's first slot may be empty while its chain goes on, so the walk moves to
                // the next slot instead of leaving the bucket.
                if (s->key == nullptr) continue;
                // Room for key and value is checked together, which is why the two pushes below go
                // unchecked.
                rc = CheckStackRoom(2);
                if (rc != 0) break;
                PsRef(s->key);
                PsPushBlock(PS_NAME, 1, s->key);
                PSOBJECT &v = ps.stack[++ps.top];
                v.type = s->type;
                v.attribute = s->attribute;
                v.h = nullptr;
                if (PsHoldsBlock(s->type)) {
                    v.h = s->h;
                    PsRef(v.h);
                } else {
                    v.l = s->l;
                }
                rc = PsCountOp();
                if (rc == 0) rc = RunBody(body);
            }
        }
    }
    // Errors in the walk come through here too, so both references taken off the stack are
    // released once.
    PsReleaseObject(c);
    PsReleaseObject(body);
    // An exit in the body ends this loop alone and counts as success; other codes pass on to the
    // caller.
    return rc == PSE_EXIT ? 0 : rc;
}
