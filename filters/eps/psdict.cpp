// Dictionary, type and conversion operators, stopped, version, showpage, and
// the statusdict and systemdict operators.
#include <cstring>

#include "eps.h"

namespace {

// Pushes a shared dictionary with a reference of its own for the stack entry. A null argument
// means that creating it failed, hence code 64.
short PushDict(PSBLOCK *d)
{
    if (d == nullptr) return 64;
    // The room is tested before the reference is taken, so a full stack leaves the count as it
    // was.
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    PsRef(d);
    return PsPushBlock(PS_DICT, static_cast<SHORT>(d->nBuckets), d);
}

// Replaces an entry by a boolean, releasing what it held.
void SetBool(PSOBJECT &o, bool v)
{
    PsReleaseObject(o);
    o.type = PS_BOOLEAN;
    o.attribute = 1;
    // The block pointer is cleared before the value is written, an order that holds whether or not
    // the two share storage.
    o.h = nullptr;
    o.l = v ? 1 : 0;
}

// Creates the dictionary on first use and stores it through the reference. The size matters only
// then. After a failed allocation the pointer stays null, so the next call tries again.
PSBLOCK *EnsureDict(PSBLOCK *&d, WORD n)
{
    if (d == nullptr) d = PsNewDict(n);
    return d;
}

}  // namespace

// Turns the integer on top into the dictionary in place, so no stack room is needed. A count of 0
// gives a dictionary without buckets: DictFind finds nothing in it and DictPut answers PSE_TYPE.
short op_dict()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &n = PsTop();
    if (n.type != PS_INTEGER) return PSE_TYPE;
    if (n.l < 0) return PSE_RANGE;
    // Code 64 is one that op_stopped passes on, so asking for 2048 entries or more ends the
    // interpretation, while the negative count above can be caught.
    if (n.l >= 2048) return 64;
    PSBLOCK *d = PsNewDict(static_cast<WORD>(n.l));
    if (d == nullptr) return 64;
    n.type = PS_DICT;
    n.attribute = static_cast<SHORT>(n.l);
    n.h = d;
    return 0;
}

// Opens a dictionary given directly or by name. The dictionary stack holds its own reference,
// which op_end gives back.
short op_begin()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    if (ps.dictTop >= PS_DICTSTACK - 1) return PSE_DICTFULL;
    PSOBJECT &o = PsTop();
    PSBLOCK *d = nullptr;
    if (o.type == PS_DICT) {
        d = o.h;
        PsRef(d);
    } else if (o.type == PS_NAME) {
        const char *name = PsText(o.h);
        PSDICTSLOT *s = LookupName(name);
        // A name that is unknown, or bound to something other than a dictionary, gets a second
        // search one level down. The type is tested again afterwards because that search may find
        // another kind of value.
        if (s == nullptr || s->type != PS_DICT) {
            PSDICTSLOT *nested = LookupNestedDicts(name);
            if (nested != nullptr) s = nested;
        }
        if (s == nullptr || s->type != PS_DICT) return PSE_UNDEFINED;
        d = s->h;
        PsRef(d);
    } else {
        return PSE_TYPE;
    }
    // The operand is popped last. It may hold the only other reference, and the one taken above
    // keeps the dictionary alive.
    ps.dictStack[++ps.dictTop].dict = d;
    PsPop(1);
    return 0;
}

// Even the bottom dictionary can be closed. dictTop is then -1 and PsDef answers PSE_NODICT.
short op_end()
{
    if (ps.dictTop < 0) return PSE_DICTEMPTY;
    PSBLOCK *d = ps.dictStack[ps.dictTop].dict;
    // The stack slot is emptied and dictTop lowered before the release, so the stack never shows a
    // freed block.
    ps.dictStack[ps.dictTop].dict = nullptr;
    ps.dictTop--;
    PsRelease(d);
    return 0;
}

// Defines the key below the top with the value on top, in the innermost open dictionary. Both
// operands stay on the stack when it fails.
short PsDef(void)
{
    // Notes that a definition was tried with userdict alone on the dictionary stack. LookupTopDict
    // finds nothing until this flag is set.
    if (ps.dictTop == 0 && ps.dictStack[0].dict == ps.userdict) ps.fDefFlag = true;
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (ps.dictTop < 0) return PSE_NODICT;
    PSOBJECT &key = PsTop(1);
    const char *text;
    if (PsKeyText(key, &text) != 0) return PSE_TYPE;
    PSBLOCK *k = key.h;
    bool own = false;
    if (key.type == PS_STRING) {
        // A string key is kept as a text of its own: the string may change.
        k = PsNewText(text, static_cast<DWORD>(std::strlen(text)));
        if (k == nullptr) return 64;
        own = true;
    }
    // DictDefine takes the references it needs, so the private key can be released on success and
    // failure alike, and PsPop can drop the operands.
    short rc = DictDefine(ps.dictStack[ps.dictTop].dict, k, PsTop(0));
    if (own) PsRelease(k);
    if (rc != 0) return rc;
    PsPop(2);
    return 0;
}

short op_def() { return PsDef(); }

short op_currentdict()
{
    if (ps.dictTop < 0) return PSE_DICTEMPTY;
    return PushDict(ps.dictStack[ps.dictTop].dict);
}

short op_userdict() { return PushDict(ps.userdict); }
short op_errordict() { return PushDict(ps.errordict); }

short op_known()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    const char *text;
    if (PsTop(1).type != PS_DICT || PsKeyText(PsTop(0), &text) != 0) return PSE_TYPE;
    // The search comes before the pop, because text points into the key's block.
    bool found = DictFind(text, PsTop(1).h) != nullptr;
    PsPop(1);
    SetBool(PsTop(), found);
    return 0;
}

short op_where()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    const char *text;
    if (PsKeyText(PsTop(), &text) != 0) return PSE_TYPE;
    PSDICTSLOT *s = LookupName(text);
    if (s == nullptr) {
        SetBool(PsTop(), false);
        return 0;
    }
    // Room is tested before the stack changes, so the closing push of true cannot fail and leave
    // half a result.
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    PSOBJECT v{};
    v.type = s->type;
    v.attribute = s->attribute;
    if (PsHoldsBlock(s->type)) {
        v.h = s->h;
        PsRef(v.h);
    } else {
        v.l = s->l;
    }
    // The found value already has its own reference, so releasing the key cannot take that value
    // away even when both use one block.
    PsReleaseObject(PsTop());
    PsTop() = v;
    return PsPush(PS_BOOLEAN, 1, 1);
}

short op_false() { return PsPush(PS_BOOLEAN, 1, 0); }
short op_true() { return PsPush(PS_BOOLEAN, 1, 1); }

short op_type()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    const char *name;
    switch (PsTop().type) {
    case PS_NULL: name = "nulltype"; break;
    case PS_INTEGER: name = "integertype"; break;
    case PS_BOOLEAN: name = "booleantype"; break;
    case PS_REAL: name = "realtype"; break;
    // Arrays, procedures and matrices are one type to a PostScript program, though they are kept
    // apart here.
    case PS_ARRAY: case PS_PROC: case PS_MATRIX: name = "arraytype"; break;
    case PS_STRING: name = "stringtype"; break;
    case PS_NAME: name = "nametype"; break;
    case PS_FONT: name = "fonttype"; break;
    case PS_MARK: name = "marktype"; break;
    case PS_DICT: name = "dicttype"; break;
    default: name = ""; break;
    }
    // The new name is made before the operand is released, so a lack of memory leaves the operand
    // in place.
    PSBLOCK *b = PsNewText(name, static_cast<DWORD>(std::strlen(name)), 15);
    if (b == nullptr) return 64;
    PsReleaseObject(PsTop());
    PsTop().type = PS_NAME;
    PsTop().attribute = 1;
    PsTop().h = b;
    return 0;
}

short op_xcheck()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    switch (PsTop().type) {
    case PS_PROC:
        SetBool(PsTop(), true);
        return 0;
    case PS_ARRAY: case PS_STRING: case PS_NAME: case PS_DICT: case PS_NULL: case PS_INTEGER: case PS_REAL:
    case PS_FONT:
        SetBool(PsTop(), false);
        return 0;
    default:
        return 0;
    }
}

// Converts the top entry in place. A string goes through TokenToInteger, which stops at the first
// character that is not a digit: (12.7) gives 12.
short op_cvi()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type == PS_INTEGER || o.type == PS_BOOLEAN) return 0;
    LONG v;
    if (o.type == PS_REAL)
        v = TruncLong(o.f);
    else if (o.type == PS_STRING)
        v = TokenToInteger(PsText(o.h));
    else
        return PSE_TYPE;
    // The value is computed by now. Releasing earlier could free the string it was read from.
    PsReleaseObject(o);
    o.type = PS_INTEGER;
    o.attribute = 1;
    o.h = nullptr;
    o.l = v;
    return 0;
}

// Converts in place. An integer counts by its low 16 bits, so 65537 becomes 1.0.
short op_cvr()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    FLOAT v;
    if (o.type == PS_INTEGER || o.type == PS_BOOLEAN)
        v = static_cast<FLOAT>(static_cast<SHORT>(o.l));
    else if (o.type == PS_REAL)
        return 0;
    else if (o.type == PS_STRING)
        v = TokenToReal(PsText(o.h));
    else
        return PSE_TYPE;
    PsReleaseObject(o);
    o.type = PS_REAL;
    o.attribute = 1;
    o.h = nullptr;
    o.f = v;
    return 0;
}

// A procedure is converted only when its attribute is 1, a body of one element such as {pop}. One
// of another length stays as it is and still counts as success.
short op_cvn()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type != PS_STRING && o.type != PS_PROC) return PSE_TYPE;
    if (o.type == PS_PROC && o.attribute != 1) return 0;
    // A name of its own: the string or body may still change.
    const char *t = PsText(o.h);
    PSBLOCK *b = PsNewText(t, static_cast<DWORD>(std::strlen(t)));
    if (b == nullptr) return 64;
    PsRelease(o.h);
    o.type = PS_NAME;
    o.attribute = 1;
    o.h = b;
    return 0;
}

namespace {

// The range test rests on the numeric order of the type constants. A constant added between
// PS_ARRAY and PS_MATRIX would be converted by cvlit and cvx as well.
bool IsTextType(SHORT t) { return (t >= PS_ARRAY && t <= PS_MATRIX) || t == PS_HEXTEXT; }

}  // namespace

// Only the type changes and the block stays. For a procedure the attribute is the element count:
// {pop} has 1 and becomes a name, {1 2 add} has 3 and becomes an array.
short op_cvlit()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (IsTextType(o.type)) o.type = o.attribute < 2 ? PS_NAME : PS_ARRAY;
    return 0;
}

short op_cvx()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (IsTextType(o.type)) o.type = PS_PROC;
    return 0;
}

// Writes the text of the lower operand into the string on top, then moves that string down as the
// result.
short op_cvs()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT &dst = PsTop(0);
    PSOBJECT &obj = PsTop(1);
    if (!PsHasText(dst.type)) return PSE_TYPE;
    // Numbers are formatted here and text may point into it, so it has to live until the copy
    // below is done.
    char number[32];
    const char *text;
    switch (obj.type) {
    case PS_INTEGER:
        IntegerToString(obj.l, number);
        text = number;
        break;
    case PS_BOOLEAN:
        text = obj.l == 1 ? "true" : "false";
        break;
    case PS_REAL:
        RealToText(obj.f, number);
        text = number;
        break;
    case PS_STRING:
    case PS_NAME:
        text = PsText(obj.h);
        break;
    default:
        text = "--nostringval--";
        break;
    }
    DWORD len = static_cast<DWORD>(std::strlen(text));
    PSBLOCK *d = dst.h;
    // The limit is the allocated size including the closing zero: a text of 5 characters needs 6
    // bytes.
    if (len + 1 > d->cbAlloc) return PSE_RANGE;
    if (d == obj.h) {
        // The text is the destination's own: nothing moves.
    } else {
        DWORD old = static_cast<DWORD>(std::strlen(PsText(d)));
        std::memcpy(d->lpData, text, len);
        // A text longer than the old one overwrites the old closing zero, so a new one is set. The
        // size test above left room for it.
        if (len > old) d->lpData[len] = 0;
    }
    // This must follow the copy, since text may lie in the object's block. When both operands
    // share one block, each has its own reference, so one release leaves it alive.
    PsReleaseObject(obj);
    obj.type = PS_STRING;
    obj.attribute = 1;
    obj.h = d;  // the destination's reference moves here
    // Plain lowering of the top, because PsPop would release the reference that has just moved.
    ps.top--;
    return 0;
}

// Runs the operand and pushes whether it was stopped. The entry leaves the stack without a
// release: the local copy keeps its reference until the run is over, whatever the body does to the
// stack.
short op_stopped()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT o = PsTop();
    ps.top--;
    short rc = 0;
    if (o.type == PS_PROC) {
        rc = ExecuteProcBlock(o.h);
    } else if (o.type == PS_DICT) {
        PSBLOCK *d = o.h;
        auto *slots = reinterpret_cast<PSDICTSLOT *>(d->lpData);
        for (WORD i = 0; i < d->nBuckets; i++) {
            for (PSDICTSLOT *s = &slots[i]; s != nullptr && s->type == PS_PROC && s->key != nullptr; s = s->lpNext) {
                // The text is copied because running it may redefine the entry and free the block
                // it came from.
                PSBUF name;
                if (!name.AddStr(PsText(s->h))) {
                    rc = 64;
                    break;
                }
                rc = ExecuteName(name.Str());
                if (ps.fStopped || ps.dwOps > ps.dwBudget) break;
            }
            if (rc == 64 || ps.fStopped || ps.dwOps > ps.dwBudget) break;
        }
    }
    PsReleaseObject(o);
    // A stop request, a spent budget and a lack of memory end the
    // interpretation; every other code is caught.
    if (ps.fStopped) return rc;
    if (rc == 64) return 64;
    // The counter is tested and not the code, so a spent budget is noticed whatever code the body
    // returned.
    if (ps.dwOps > ps.dwBudget) return PSE_LIMIT;
    bool stopped = (rc >= 1 && rc <= 1025) || rc == PSE_EXIT;
    if (stopped) ps.szWhy[0] = 0;  // caught: not why a conversion ends
    return PsPush(PS_BOOLEAN, 1, stopped ? 1 : 0);
}

short op_version() { return PsPushText(PS_STRING, 1, "1.0", 3); }

// Does nothing and succeeds, so the program carries on after its page.
short op_showpage() { return 0; }

// ---------------------------------------------------------------- statusdict

short op_statusdict() { return PushDict(EnsureDict(ps.statusdict, 10)); }

short op_systemdict() { return PushDict(EnsureDict(ps.systemdict, 100)); }

// The operand is popped on a wrong type too. The value is copied out before the pop, and an
// integer keeps its low 16 bits: 65546 is stored as 10.
short op_setjobtimeout()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT o = PsTop();
    if (o.type != PS_INTEGER && o.type != PS_REAL) {
        PsPop(1);
        return PSE_TYPE;
    }
    PSOBJECT v{};
    v.type = PS_INTEGER;
    v.attribute = 1;
    v.l = o.type == PS_REAL ? TruncLong(o.f) : static_cast<SHORT>(o.l);
    PsPop(1);
    if (EnsureDict(ps.statusdict, 10) == nullptr) return 64;
    PSBLOCK *key = PsNewText("jobtimeout", 10);
    if (key == nullptr) return 64;
    short rc = DictPut(key, PS_INTEGER, 1, v, ps.statusdict);
    // DictPut took its own reference to the key, so the one from PsNewText goes back whether or
    // not the entry was made.
    PsRelease(key);
    return rc;
}

// Without an entry nothing is pushed and the call still succeeds. A value that holds a block reads
// as 0.
short op_jobtimeout()
{
    if (EnsureDict(ps.statusdict, 10) == nullptr) return 64;
    PSDICTSLOT *s = DictFind("jobtimeout", ps.statusdict);
    if (s == nullptr) return 0;
    return PsPush(PS_INTEGER, 1, PsHoldsBlock(s->type) ? 0 : s->l);
}

short op_jobname()
{
    if (EnsureDict(ps.statusdict, 10) == nullptr) return 64;
    PSDICTSLOT *s = DictFind("jobname", ps.statusdict);
    if (s == nullptr || !PsHasText(s->type)) return 0;
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    // The pushed string shares the dictionary's block, so the stack entry needs a reference of its
    // own.
    PsRef(s->h);
    return PsPushBlock(PS_STRING, 1, s->h);
}

// Called by InitInterpreter, and through EnsureDict it also creates the statusdict of the run.
short AddProductEntry(void)
{
    if (EnsureDict(ps.statusdict, 10) == nullptr) return 64;
    PSBLOCK *key = PsNewText("product", 7, 10);
    PSBLOCK *value = PsNewText("product", 7, 10);
    // The code stays 64 unless both texts were made. The releases below accept null, so one path
    // serves success and failure.
    short rc = 64;
    if (key != nullptr && value != nullptr) {
        PSOBJECT v{};
        v.type = PS_NAME;
        v.attribute = 1;
        v.h = value;
        rc = DictPut(key, PS_NAME, 1, v, ps.statusdict);
    }
    PsRelease(key);
    PsRelease(value);
    return rc;
}
