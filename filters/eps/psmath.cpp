// Arithmetic, bitwise, mathematical and relational operators.
//
// Integers are 32-bit, reals single-precision floats; the mathematical
// functions run in double precision and store a float. Angles are degrees,
// converted with constants derived from 3.141596.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "eps.h"

namespace {

constexpr double kDegToRad = 0.01745331111111111;
constexpr double kRadToDeg = 57.295718481943574;

bool IsNumber(const PSOBJECT &o) { return o.type == PS_INTEGER || o.type == PS_REAL; }
// Integers above 16777216 lose low digits here: 16777217 reads as 16777216.
FLOAT AsFloat(const PSOBJECT &o) { return o.type == PS_REAL ? o.f : static_cast<FLOAT>(o.l); }

void SetInt(PSOBJECT &o, LONG v)
{
    // Whatever the slot held is released first, because the lines below overwrite o.h and the
    // reference would be lost. SetReal and SetBool keep the same order. As v is passed by value, a
    // caller may compute it from the very slot being replaced.
    PsReleaseObject(o);
    o.type = PS_INTEGER;
    o.attribute = 1;
    o.h = nullptr;
    o.l = v;
}

void SetReal(PSOBJECT &o, FLOAT v)
{
    PsReleaseObject(o);
    o.type = PS_REAL;
    o.attribute = 1;
    o.h = nullptr;
    o.f = v;
}

void SetBool(PSOBJECT &o, bool v)
{
    PsReleaseObject(o);
    o.type = PS_BOOLEAN;
    o.attribute = 1;
    o.h = nullptr;
    o.l = v ? 1 : 0;
}

// Keeps the low 16 bits and extends their sign, so 40000 becomes -25536 and 65536 becomes 0.
LONG Low16(LONG v) { return static_cast<SHORT>(static_cast<WORD>(v)); }

enum class Arith { Add, Sub, Mul };

// add, sub and mul: an integer when both operands are integers and the exact
// result fits, else a real.
short Arithmetic(Arith op, bool popOnTypeError)
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    // PsTop(0) is the second operand, on top of the stack, and PsTop(1) the first. The result ends
    // up in the first operand's slot once the top one is popped.
    PSOBJECT &a = PsTop(1), &b = PsTop(0);
    if (!IsNumber(a) || !IsNumber(b)) {
        // sub and mul drop the top operand on a type error, while add leaves both in place.
        if (popOnTypeError) PsPop(1);
        return PSE_TYPE;
    }
    if (a.type == PS_INTEGER && b.type == PS_INTEGER) {
        // The sum is formed in 64 bits, where no two 32-bit operands can overflow; the largest
        // product is 2 to the power 62.
        int64_t x = a.l, y = b.l, r;
        switch (op) {
        case Arith::Add: r = x + y; break;
        case Arith::Sub: r = x - y; break;
        default: r = x * y; break;
        }
        PsPop(1);
        if (r >= INT32_MIN && r <= INT32_MAX) {
            SetInt(PsTop(), static_cast<LONG>(r));
        } else {
            // The real result is computed anew from operands rounded to float, not from r. For
            // example 2147483647 and 1 add up to the real 2147483648.
            FLOAT fx = static_cast<FLOAT>(x), fy = static_cast<FLOAT>(y);
            SetReal(PsTop(), op == Arith::Add ? fx + fy : op == Arith::Sub ? fx - fy : fx * fy);
        }
        return 0;
    }
    FLOAT x = AsFloat(a), y = AsFloat(b);
    PsPop(1);
    SetReal(PsTop(), op == Arith::Add ? x + y : op == Arith::Sub ? x - y : x * y);
    return 0;
}

// The text of a one-element array or procedure, or a one-character string,
// as a number for mul.
void MulOperand(PSOBJECT &a)
{
    if ((a.type != PS_ARRAY && a.type != PS_PROC && a.type != PS_STRING) || a.attribute != 1) return;
    const char *t = PsText(a.h);
    // Only the first four characters are compared, so any text that begins with NULL counts as 0.
    if (std::strncmp(t, "NULL", 4) == 0) {
        SetInt(a, 0);
        return;
    }
    PSBUF token;
    token.AddStr(t);
    // Text that ParseIntegerToken refuses leaves the operand as it was, and Arithmetic then
    // reports PSE_TYPE for it.
    if (ParseIntegerToken(token)) SetInt(a, TokenToInteger(token.Str()));
}

}  // namespace

short op_add() { return Arithmetic(Arith::Add, false); }
short op_sub() { return Arithmetic(Arith::Sub, true); }

short op_mul()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    // Only the first operand is converted. The operand count is checked before this call because
    // PsTop(1) is read here, ahead of the check inside Arithmetic.
    MulOperand(PsTop(1));
    return Arithmetic(Arith::Mul, true);
}

short op_div()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (!IsNumber(PsTop(1)) || !IsNumber(PsTop(0))) {
        PsPop(1);
        return PSE_TYPE;
    }
    FLOAT a = AsFloat(PsTop(1)), b = AsFloat(PsTop(0));
    // A zero divisor is reported with both operands still on the stack, unlike a type error, which
    // pops one.
    if (b == 0.0f) return PSE_ACCESS;
    PsPop(1);
    SetReal(PsTop(), a / b);
    return 0;
}

short op_idiv()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (!IsNumber(PsTop(1)) || !IsNumber(PsTop(0))) {
        PsPop(1);
        return PSE_TYPE;
    }
    FLOAT a = AsFloat(PsTop(1)), b = AsFloat(PsTop(0));
    if (b == 0.0f) return PSE_ACCESS;
    // Reals are accepted too, and the quotient is taken in float before it is cut to an integer.
    // Low16 then wraps it: 100000 divided by 1 gives -31072.
    FLOAT q = a / b;
    PsPop(1);
    SetInt(PsTop(), Low16(TruncLong(q)));
    return 0;
}

short op_mod()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (PsTop(1).type != PS_INTEGER || PsTop(0).type != PS_INTEGER) return PSE_TYPE;
    // Both operands are narrowed to 16 bits before the division, and the zero test below must look
    // at the narrowed value: a divisor of 65536 becomes 0 here and would otherwise reach the %
    // operator.
    int a = static_cast<SHORT>(PsTop(1).l), b = static_cast<SHORT>(PsTop(0).l);
    if (b == 0) return PSE_ACCESS;
    // The remainder takes the sign of the dividend, so -5 and 3 give -2. A divisor of -1 is
    // answered with 0 without dividing.
    int r = b == -1 ? 0 : a % b;
    PsPop(1);
    SetInt(PsTop(), r);
    return 0;
}

short op_abs()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type == PS_INTEGER) {
        // The most negative integer has no positive 32-bit counterpart, so negating it would
        // overflow. The result becomes the real 2147483648 instead; op_neg does the same.
        if (o.l == INT32_MIN)
            SetReal(o, 2147483648.0f);
        else
            o.l = o.l < 0 ? -o.l : o.l;
        return 0;
    }
    if (o.type == PS_REAL) {
        o.f = std::fabs(o.f);
        return 0;
    }
    return PSE_TYPE;
}

short op_neg()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type == PS_INTEGER) {
        if (o.l == INT32_MIN)
            SetReal(o, 2147483648.0f);
        else
            o.l = -o.l;
        return 0;
    }
    if (o.type == PS_REAL) {
        o.f = -o.f;
        return 0;
    }
    return PSE_TYPE;
}

short op_round()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type == PS_INTEGER || o.type == PS_BOOLEAN) return 0;
    if (o.type != PS_REAL) return PSE_TYPE;
    double v = o.f;
    // Half a unit is added away from zero before the cut, so 2.5 gives 3 and -2.5 gives -3. Unlike
    // op_ceiling and op_floor, which keep a real, the result is stored as an integer and wrapped
    // to 16 bits.
    v = v > 0.0 ? v + 0.5 : v - 0.5;
    SetInt(o, Low16(TruncLong(v)));
    return 0;
}

short op_ceiling()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type == PS_INTEGER || o.type == PS_BOOLEAN) return 0;
    if (o.type != PS_REAL) return PSE_TYPE;
    o.f = std::ceil(o.f);
    return 0;
}

short op_floor()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type == PS_INTEGER || o.type == PS_BOOLEAN) return 0;
    if (o.type != PS_REAL) return PSE_TYPE;
    o.f = std::floor(o.f);
    return 0;
}

short op_sqrt()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type != PS_INTEGER && o.type != PS_BOOLEAN && o.type != PS_REAL) return PSE_TYPE;
    FLOAT v = o.type == PS_REAL ? o.f : static_cast<FLOAT>(o.l);
    if (v < 0.0f) {
        // The operand is replaced by 0.0 even though an error is returned, so the stack keeps its
        // depth.
        SetReal(o, 0.0f);
        return PSE_RANGE;
    }
    SetReal(o, static_cast<FLOAT>(std::sqrt(static_cast<double>(v))));
    return 0;
}

namespace {

short Trig(bool cosine)
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (!IsNumber(o)) return PSE_TYPE;
    // The angle is rounded to float in radians before the double-precision call, which affects the
    // last digits of the result.
    FLOAT r = static_cast<FLOAT>(static_cast<double>(AsFloat(o)) * kDegToRad);
    SetReal(o, static_cast<FLOAT>(cosine ? std::cos(static_cast<double>(r)) : std::sin(static_cast<double>(r))));
    return 0;
}

short Logarithm(bool decimal)
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (!IsNumber(o)) return PSE_TYPE;
    double v = AsFloat(o);
    // Written as a negated test so that NaN is rejected along with zero and negative values.
    if (!(v > 0.0)) return PSE_ACCESS;
    SetReal(o, static_cast<FLOAT>(decimal ? std::log10(v) : std::log(v)));
    return 0;
}

}  // namespace

short op_sin() { return Trig(false); }
short op_cos() { return Trig(true); }
short op_ln() { return Logarithm(false); }
short op_log() { return Logarithm(true); }

short op_atan()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (!IsNumber(PsTop(1)) || !IsNumber(PsTop(0))) return PSE_TYPE;
    FLOAT num = AsFloat(PsTop(1)), den = AsFloat(PsTop(0));
    FLOAT result;
    if (den == 0.0f) {
        result = num > 0.0f ? 90.0f : 270.0f;
    } else {
        FLOAT r = static_cast<FLOAT>(std::atan(static_cast<double>(num) / den) * kRadToDeg);
        // std::atan only answers between -90 and 90, so the signs of num and den pick the
        // quadrant. 1 1 gives 45, 1 -1 gives -45 + 180 = 135, -1 -1 gives 45 + 180 = 225 and -1 1
        // gives -45 + 360 = 315.
        if (r > 0.0f)
            result = num >= 0.0f ? r : r + 180.0f;
        else if (r == 0.0f && num == 0.0f && den > 0.0f)
            result = 0.0f;
        else
            result = den > 0.0f ? r + 360.0f : r + 180.0f;
    }
    PsPop(1);
    SetReal(PsTop(), result);
    return 0;
}

short op_exp()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (!IsNumber(PsTop(1)) || !IsNumber(PsTop(0))) return PSE_TYPE;
    double r = std::pow(static_cast<double>(AsFloat(PsTop(1))), static_cast<double>(AsFloat(PsTop(0))));
    FLOAT f = static_cast<FLOAT>(r);
    // Catches results too large for a float, such as 10 to the power 39, and the NaN of a negative
    // base with a fractional exponent. Both operands are still on the stack at this point.
    if (!std::isfinite(f)) return PSE_ACCESS;
    PsPop(1);
    SetReal(PsTop(), f);
    return 0;
}

namespace {

enum class Bits { And, Or, Xor };

short Bitwise(Bits op)
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT &a = PsTop(1), &b = PsTop(0);
    bool ints = a.type == PS_INTEGER && b.type == PS_INTEGER;
    bool bools = a.type == PS_BOOLEAN && b.type == PS_BOOLEAN;
    if (!ints && !bools) return PSE_TYPE;
    // Only the low 16 bits take part, and the result is sign-extended, so 65535 and 65535 give -1.
    // op_not, by contrast, flips all 32 bits of an integer.
    WORD x = static_cast<WORD>(a.l), y = static_cast<WORD>(b.l);
    WORD r = op == Bits::And ? (x & y) : op == Bits::Or ? (x | y) : (x ^ y);
    PsPop(1);
    // Writing l alone is enough: both operands had the same type, so the slot already has the type
    // of the result.
    PsTop().l = static_cast<SHORT>(r);
    return 0;
}

}  // namespace

short op_and() { return Bitwise(Bits::And); }
short op_or() { return Bitwise(Bits::Or); }
short op_xor() { return Bitwise(Bits::Xor); }

short op_not()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type == PS_INTEGER) {
        o.l = ~o.l;
        return 0;
    }
    if (o.type == PS_BOOLEAN) {
        o.l = o.l == 0 ? 1 : 0;
        return 0;
    }
    return PSE_TYPE;
}

short op_bitshift()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (PsTop(1).type != PS_INTEGER || PsTop(0).type != PS_INTEGER) return PSE_TYPE;
    SHORT shift = static_cast<SHORT>(PsTop(0).l);
    SHORT v = static_cast<SHORT>(PsTop(1).l);
    SHORT r;
    // Counts of 16 or more are settled first, which keeps the shift operators below within the
    // width of their operand. A left shift works on the unsigned value and is then read as signed:
    // 1 shifted by 15 gives -32768. Negative counts shift right and keep the sign, so -8 shifted
    // by -1 gives -4.
    if (shift >= 16)
        r = 0;
    else if (shift >= 0)
        r = static_cast<SHORT>(static_cast<WORD>(static_cast<WORD>(v) << shift));
    else if (shift <= -16)
        r = v < 0 ? -1 : 0;
    else
        r = static_cast<SHORT>(v >> -shift);
    PsPop(1);
    PsTop().l = r;
    return 0;
}

// ---------------------------------------------------------------- comparisons

namespace {

bool CompareObjects(const PSOBJECT &a, const PSOBJECT &b)
{
    // Different types can still be equal in two cases: an integer and a real with the same float
    // value, and a string and a name with the same text.
    if (a.type != b.type) {
        if (IsNumber(a) && IsNumber(b)) return AsFloat(a) == AsFloat(b);
        bool texts = (a.type == PS_STRING || a.type == PS_NAME) && (b.type == PS_STRING || b.type == PS_NAME);
        if (texts) return std::strcmp(PsText(a.h), PsText(b.h)) == 0;
        return false;
    }
    switch (a.type) {
    case PS_INTEGER:
    case PS_BOOLEAN:
    case PS_FONT:
        return a.l == b.l;
    case PS_REAL:
        return a.f == b.f;
    case PS_NULL:
    case PS_MARK:
        return true;
    case PS_DICT:
        // Dictionaries are equal only when they share one block; two with the same contents are
        // not.
        return a.h == b.h;
    default:
        if (PsHasText(a.type)) return std::strcmp(PsText(a.h), PsText(b.h)) == 0;
        return a.l == b.l;
    }
}

enum class Rel { Ge, Gt, Le, Lt };

short Relation(Rel op)
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT &a = PsTop(1), &b = PsTop(0);
    int c;
    if (IsNumber(a) && IsNumber(b)) {
        FLOAT x = AsFloat(a), y = AsFloat(b);
        c = x < y ? -1 : x > y ? 1 : 0;
        if (!(x == x) || !(y == y)) c = 2;  // NaN: no relation holds
    } else if (a.type == PS_STRING && b.type == PS_STRING) {
        c = std::strcmp(PsText(a.h), PsText(b.h));
        // strcmp only promises the sign of its result, while the switch below tests for exactly 1
        // and -1.
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
        return PSE_TYPE;
    }
    bool r;
    switch (op) {
    case Rel::Ge: r = c == 0 || c == 1; break;
    case Rel::Gt: r = c == 1; break;
    case Rel::Le: r = c == 0 || c == -1; break;
    default: r = c == -1; break;
    }
    PsPop(1);
    SetBool(PsTop(), r);
    return 0;
}

}  // namespace

short op_eq()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    // The answer is taken before the pop, because CompareObjects works on references into the
    // stack.
    bool r = CompareObjects(PsTop(1), PsTop(0));
    PsPop(1);
    SetBool(PsTop(), r);
    return 0;
}

short op_ne()
{
    short rc = op_eq();
    // Inverts the boolean that op_eq left on top; after an underflow there is none, so the stack
    // is not touched.
    if (rc == 0) PsTop().l = PsTop().l ? 0 : 1;
    return rc;
}

short op_ge() { return Relation(Rel::Ge); }
short op_gt() { return Relation(Rel::Gt); }
short op_le() { return Relation(Rel::Le); }
short op_lt() { return Relation(Rel::Lt); }
