// The graphics state and its operators, the matrix operators and the
// coordinate transform, and the handlers of the font keys.
//
// One current state and a stack of 31 saved copies. Device coordinates are
// user coordinates mapped by the current matrix and multiplied by
// DeviceScale; device y grows upward.
#include <cmath>
#include <cstring>

#include "eps.h"

// Executes the operators that read and change the drawing state, taking operands from the shared
// stack in ps and returning 0 or an error code. Parameter setters store converted values in gs,
// while the matrix operators read and write matrices as text blocks and change gs.ctm through
// row-vector arithmetic. TransformPSPoint then carries user points through that matrix to device
// units. gsave and grestore copy gs to and from g_saved, together with the bounding box and path
// element count kept outside it. InitGraphicsState has to run before the operators, since a zeroed
// matrix would map every point to the origin.
PSGSTATE gs;
PSPATH psPath;

namespace {

// One gsave level. Besides gs it keeps the two values that live in ps and psPath, so grestore can
// put them back too. A level in use holds its own reference to state.charpathText.
struct PSSAVED {
    PSGSTATE state;
    FLOAT boundingBox[4];
    LONG pathElementCount;
};
PSSAVED g_saved[PS_GSAVES];
// Index of the newest saved level, not a count; -1 means nothing is saved.
SHORT g_depth = -1;

bool IsNumber(const PSOBJECT &o) { return o.type == PS_INTEGER || o.type == PS_REAL; }
// Whatever is not PS_REAL is read through the integer member, so callers test IsNumber first or go
// through ReadNumber.
FLOAT AsFloat(const PSOBJECT &o) { return o.type == PS_REAL ? o.f : static_cast<FLOAT>(o.l); }

}  // namespace

void InitGraphicsState(void)
{
    // Drops the text references of the saved levels before gs is wiped.
    FreeGraphicsState();
    std::memset(&gs, 0, sizeof gs);
    // Elements 0 and 3 set to 1 over the zeroed rest give the identity matrix.
    gs.ctm[0] = gs.ctm[3] = 1.0f;
    // A marker is needed here because the zeros left by memset would be a valid coordinate.
    gs.userPoint[0] = gs.userPoint[1] = PS_NOPOINT;
    gs.pathState = 6;
    gs.axisScale[0] = gs.axisScale[1] = 1.0f;
    g_depth = -1;
}

void FreeGraphicsState(void)
{
    // The blocks themselves go with the conversion's blocks; only the
    // references are forgotten here.
    gs.charpathText = nullptr;
    // Every level is cleared, not just those up to g_depth: op_gsave releases whatever pointer it
    // finds in the level it reuses, and a leftover one would refer to a block that is already
    // gone.
    for (PSSAVED &e : g_saved) e.state.charpathText = nullptr;
    g_depth = -1;
}

// Applies the matrix first and the scale last, so the translation is scaled as well. With ctm {2,
// 0, 0, 2, 10, 20} and a DeviceScale of 4, the point (3, 5) gives X = (6 + 10) * 4 = 64 and Y =
// (10 + 20) * 4 = 120.
void TransformPSPoint(FLOAT x, FLOAT y, FLOAT *X, FLOAT *Y)
{
    const FLOAT *m = gs.ctm;
    FLOAT scale = static_cast<FLOAT>(ps.DeviceScale);
    *X = (m[0] * x + m[2] * y + m[4]) * scale;
    *Y = (m[1] * x + m[3] * y + m[5]) * scale;
}

// Takes only DeviceScale back out of the device point; the effect of the current matrix stays in.
// DeviceScale must not be zero.
void SetPicturePoint(void)
{
    FLOAT scale = static_cast<FLOAT>(ps.DeviceScale);
    gs.picturePoint[0] = gs.devicePoint[0] / scale;
    gs.picturePoint[1] = gs.devicePoint[1] / scale;
}

// ---------------------------------------------------------------- gsave, grestore, save, restore

short op_gsave()
{
    // Tested before g_depth moves, so a refused gsave leaves the saved levels as they were.
    if (g_depth + 1 >= PS_GSAVES) return PSE_STACKFULL;
    PSSAVED &e = g_saved[++g_depth];
    PSBLOCK *old = e.state.charpathText;
    e.state = gs;
    std::memcpy(e.boundingBox, ps.boundingBox, sizeof e.boundingBox);
    e.pathElementCount = psPath.pathElementCount;
    // The copy in the level is a second holder of the text, so it needs a reference of its own. It
    // is taken before the old one is released, in case both are the same block.
    PsRef(gs.charpathText);
    if (old != nullptr) PsRelease(old);
    return 0;
}

// Brings back the newest level but carries over the subpath start and flag, the device point and
// the path state from before the call. The saved reference to charpathText moves into gs, so no
// new one is taken, and the reference gs held until now is released.
short op_grestore()
{
    if (g_depth < 0) return PSE_UNDERFLOW;
    PSSAVED &e = g_saved[g_depth];
    // The path construction state is not part of what is saved.
    PSGSTATE path = gs;
    PSBLOCK *current = gs.charpathText;
    gs = e.state;
    std::memcpy(ps.boundingBox, e.boundingBox, sizeof e.boundingBox);
    psPath.pathElementCount = e.pathElementCount;
    std::memcpy(gs.subpathStart, path.subpathStart, sizeof gs.subpathStart);
    gs.subpathFlag = path.subpathFlag;
    std::memcpy(gs.devicePoint, path.devicePoint, sizeof gs.devicePoint);
    gs.pathState = path.pathState;
    FLOAT X, Y;
    // userPoint and the matrix are now the restored ones, so picturePoint is worked out again from
    // them instead of from the device point that was kept.
    TransformPSPoint(gs.userPoint[0], gs.userPoint[1], &X, &Y);
    FLOAT scale = static_cast<FLOAT>(ps.DeviceScale);
    gs.picturePoint[0] = X / scale;
    gs.picturePoint[1] = Y / scale;
    e.state.charpathText = nullptr;  // its reference moved to the state
    if (current != nullptr) PsRelease(current);
    g_depth--;
    return 0;
}

short op_save()
{
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    // The stack entry needs its own reference to the shared save text, because popping the entry
    // gives one up.
    PsRef(ps.saveText);
    short rc = PsPushBlock(PS_SAVE, 1, ps.saveText);
    if (rc != 0) return rc;
    return op_gsave();
}

short op_restore()
{
    // Checked first, so that a missing operand leaves the graphics state untouched.
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    short rc = op_grestore();
    if (rc != 0) return rc;
    if (PsTop().type != PS_SAVE) return PSE_TYPE;
    PsPop(1);
    return 0;
}

// ---------------------------------------------------------------- current parameters

short op_currentflat() { return PsPushReal(static_cast<FLOAT>(gs.flatness)); }

// gs.color is stored blue, green, red, so reading it from index 2 down pushes red first and leaves
// blue on top, the order setrgbcolor expects.
short op_currentrgbcolor()
{
    if (CheckStackRoom(3)) return PSE_STACKFULL;
    PsPushReal(gs.color[2]);
    PsPushReal(gs.color[1]);
    return PsPushReal(gs.color[0]);
}

short op_currentlinecap() { return PsPush(PS_INTEGER, 1, gs.lineCap); }
short op_currentlinejoin() { return PsPush(PS_INTEGER, 1, gs.lineJoin); }
short op_currentlinewidth() { return PsPushReal(gs.lineWidth); }
short op_currentmiterlimit() { return PsPushReal(gs.miterLimit); }

// Pushes fixed zeros, as op_setscreen keeps nothing that could be reported.
short op_currentscreen()
{
    if (CheckStackRoom(3)) return PSE_STACKFULL;
    PsPushReal(0.0f);
    PsPush(PS_INTEGER, 1, 0);
    return PsPush(PS_INTEGER, 1, 0);
}

short op_currenttransfer() { return 0; }

// ---------------------------------------------------------------- setting parameters

namespace {

// One number operand, popped in any case: its value, or 1020.
short PopNumber(FLOAT *v, LONG *i = nullptr)
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    // Copied before the pop, since the stack slot is no longer the operand's afterwards.
    PSOBJECT o = PsTop();
    PsPop(1);
    if (!IsNumber(o)) return PSE_TYPE;
    *v = AsFloat(o);
    if (i != nullptr) *i = o.type == PS_REAL ? TruncLong(o.f) : o.l;
    return 0;
}

}  // namespace

short op_setflat()
{
    FLOAT v;
    LONG i;
    short rc = PopNumber(&v, &i);
    // Flatness is kept as a whole number, which is why the integer result is used here and not v.
    if (rc == 0) gs.flatness = i;
    return rc;
}

short op_setgray()
{
    FLOAT g;
    short rc = PopNumber(&g);
    if (rc != 0) return rc;
    gs.color[0] = gs.color[1] = gs.color[2] = g;
    // The gray level is scaled to 0..255 and repeated in three bytes: 1.0 gives 255 and a colorRef
    // of 0xFFFFFF.
    LONG n = TruncShort(static_cast<double>(g) * 255.0);
    DWORD u = static_cast<DWORD>(n);
    gs.colorRef = u | (u << 8) | (u << 16);
    return 0;
}

// The operands are popped before the type check, so a type error consumes them but leaves the old
// colour. For "1 0 0", gs.color becomes {0, 0, 1} while colorRef becomes 0x0000FF, because red
// sits in the lowest byte there.
short op_setrgbcolor()
{
    if (CheckOperands(3)) return PSE_UNDERFLOW;
    PSOBJECT r = PsTop(2), g = PsTop(1), b = PsTop(0);
    PsPop(3);
    if (!IsNumber(r) || !IsNumber(g) || !IsNumber(b)) return PSE_TYPE;
    gs.color[0] = AsFloat(b);
    gs.color[1] = AsFloat(g);
    gs.color[2] = AsFloat(r);
    DWORD R = static_cast<DWORD>(TruncLong(static_cast<double>(AsFloat(r)) * 255.0));
    DWORD G = static_cast<DWORD>(TruncLong(static_cast<double>(AsFloat(g)) * 255.0));
    DWORD B = static_cast<DWORD>(TruncLong(static_cast<double>(AsFloat(b)) * 255.0));
    gs.colorRef = R | (G << 8) | (B << 16);
    return 0;
}

namespace {

// Turns an operand of 0, 1 or 2 into the stored code through map. A refused operand is still
// consumed, and the field keeps its value.
short SetCode(BYTE *field, const BYTE map[3])
{
    FLOAT v;
    LONG i;
    short rc = PopNumber(&v, &i);
    if (rc != 0) return rc;
    BYTE low = static_cast<BYTE>(i);
    if (low > 2) return PSE_TYPE;
    *field = map[low];
    return 0;
}

}  // namespace

short op_setlinecap()
{
    // Operand 0 is stored as 1, 1 as 0 and 2 as 2, so gs.lineCap holds the mapped code and not the
    // PostScript value.
    static const BYTE map[3] = {1, 0, 2};
    return SetCode(&gs.lineCap, map);
}

short op_setlinejoin()
{
    // Operand 0 is stored as 2, 1 as 0 and 2 as 1. PostScript's round style, operand 1, becomes 0
    // here as it does for caps.
    static const BYTE map[3] = {2, 0, 1};
    return SetCode(&gs.lineJoin, map);
}

short op_setlinewidth()
{
    FLOAT w;
    short rc = PopNumber(&w);
    if (rc != 0) return rc;
    // The width is scaled by the matrix's y factor at the time of the call, so later matrix
    // changes do not alter it. The sign is dropped because a flipped y axis makes the factor
    // negative: width 2 with ctm[3] = -1.5 gives -3, stored as 3.
    int n = TruncShort(static_cast<double>(w) * gs.ctm[3]);
    gs.lineWidth = static_cast<FLOAT>(n < 0 ? -n : n);
    return 0;
}

short op_setmiterlimit()
{
    FLOAT v;
    short rc = PopNumber(&v);
    if (rc == 0) gs.miterLimit = v;
    return rc;
}

// Reads the dash lengths out of the array's text. Both operands stay on the stack until the end
// because p points into the array's block. On a type error they are popped as well, but the old
// pattern remains.
short op_setdash()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    PSOBJECT offset = PsTop(0), array = PsTop(1);
    short rc = 0;
    if (!IsNumber(offset) || array.type != PS_ARRAY) {
        rc = PSE_TYPE;
    } else {
        gs.dashOffset = AsFloat(offset);
        LONG n = 0;
        const char *p = PsText(array.h);
        PSBUF token;
        while (true) {
            while (PsIsWhite(static_cast<unsigned char>(*p))) p++;
            if (*p == 0) break;
            p += ScanTokenText(p, token, nullptr);
            // Surplus tokens are still scanned and counted, but not stored past the end of
            // dashArray.
            if (n < PS_DASHES) {
                const char *t = token.Str();
                gs.dashArray[n] = ParseRealToken(t) ? TokenToReal(t) : 0.0f;
            }
            n++;
        }
        LONG count = array.attribute;
        if (count > PS_DASHES) count = PS_DASHES;
        if (count < 0) count = 0;
        // The array's own element count decides dashCount, so elements without a token are set to
        // 0 rather than left over from an earlier pattern. A count of 4 with two tokens clears
        // elements 2 and 3.
        for (LONG i = n; i < count; i++) gs.dashArray[i] = 0.0f;
        gs.dashCount = count;
    }
    PsPop(2);
    return rc;
}

// The operands are dropped without a type check, as no screen setting is kept.
short op_setscreen()
{
    if (CheckOperands(3)) return PSE_UNDERFLOW;
    PsPop(3);
    return 0;
}

short op_settransfer()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PsPop(1);
    return 0;
}

// ---------------------------------------------------------------- matrices

namespace {

// A plain array counts as a matrix only with exactly six elements, going by its attribute.
bool IsMatrix(const PSOBJECT &o) { return o.type == PS_MATRIX || (o.type == PS_ARRAY && o.attribute == 6); }

}  // namespace

// The six numbers of a matrix text. Tokens are read whole; "neg" negates the
// element before it (a leading one negates nothing); a name defined as an
// integer gives its value; anything else, and a missing element, 1.0.
void PsReadMatrixText(const PSOBJECT &o, FLOAT m[6])
{
    const char *p = PsText(o.h);
    PSBUF token;
    int n = 0;
    // The prefill supplies the value of elements the text does not reach.
    for (int i = 0; i < 6; i++) m[i] = 1.0f;
    while (n < 6) {
        while (PsIsWhite(static_cast<unsigned char>(*p))) p++;
        if (*p == 0) break;
        DWORD len = 0;
        while (p[len] != 0 && !PsIsWhite(static_cast<unsigned char>(p[len]))) len++;
        token.Clear();
        token.Add(p, len);
        p += len;
        const char *t = token.Str();
        // Handled before the other token kinds because it fills no element and so must not advance
        // n. "2 neg 0 0 1 5 7" gives {-2, 0, 0, 1, 5, 7}.
        if (std::strcmp(t, "neg") == 0) {
            if (n > 0) m[n - 1] = -m[n - 1];
            continue;
        }
        if (ParseIntegerToken(token))
            m[n] = static_cast<FLOAT>(TokenToInteger(token.Str()));
        else if (ParseRealToken(t))
            m[n] = TokenToReal(t);
        else if (PSDICTSLOT *s = LookupName(t); s != nullptr && s->type == PS_INTEGER)
            m[n] = static_cast<FLOAT>(s->l);
        else
            m[n] = 1.0f;
        n++;
    }
}

namespace {

void ReadMatrixText(const PSOBJECT &o, FLOAT m[6]) { PsReadMatrixText(o, m); }

// Six number operands from the top down: element 0 is the topmost.
void ReadMatrixNumbers(FLOAT m[6])
{
    for (int i = 0; i < 6; i++) m[i] = AsFloat(PsTop(i));
}

bool TopNumbers(int n)
{
    // ps.top is the index of the top entry, so the depth is one more. Too few entries is a plain
    // "no" here rather than an error, which lets callers probe for an optional form.
    if (ps.top + 1 < n) return false;
    for (int i = 0; i < n; i++)
        if (!IsNumber(PsTop(i))) return false;
    return true;
}

// M x N: M first, then N.
void Multiply(const FLOAT M[6], const FLOAT N[6], FLOAT R[6])
{
    // The product is built in a local array so that R may be the same array as M or N; op_concat
    // passes gs.ctm as both N and R. Scaling {2, 0, 0, 2, 0, 0} times translation {1, 0, 0, 1, 10,
    // 20} gives {2, 0, 0, 2, 10, 20}: the offset is not scaled, as M acts first.
    FLOAT r[6];
    r[0] = M[0] * N[0] + M[1] * N[2];
    r[1] = M[0] * N[1] + M[1] * N[3];
    r[2] = M[2] * N[0] + M[3] * N[2];
    r[3] = M[2] * N[1] + M[3] * N[3];
    r[4] = M[4] * N[0] + M[5] * N[2] + N[4];
    r[5] = M[4] * N[1] + M[5] * N[3] + N[5];
    std::memcpy(R, r, sizeof r);
}

// Writes six numbers separated by single spaces, the form PsReadMatrixText reads back. Returns 64
// as soon as the buffer refuses an addition.
short FormatMatrix(const FLOAT m[6], PSBUF &out)
{
    char number[32];
    for (int i = 0; i < 6; i++) {
        RealToText(m[i], number);
        if (i > 0 && !out.Add(' ')) return 64;
        if (!out.AddStr(number)) return 64;
    }
    return 0;
}

}  // namespace

short op_matrix()
{
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    const char *t = PsText(ps.identityText);
    // Each new matrix gets its own copy of the identity text, because op_currentmatrix later
    // writes into the block it is given.
    PSBLOCK *b = PsNewText(t, static_cast<DWORD>(std::strlen(t)), 25);
    if (b == nullptr) return 64;
    return PsPushBlock(PS_MATRIX, 6, b);
}

// The operand keeps its stack slot; only its block is exchanged, with a reference added for the
// shared identity text.
short op_defaultmatrix()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type != PS_MATRIX) return PSE_TYPE;
    PsRelease(o.h);
    PsRef(ps.identityText);
    o.h = ps.identityText;
    o.attribute = 6;
    return 0;
}

short op_currentmatrix()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type != PS_MATRIX && o.type != PS_ARRAY) return PSE_TYPE;
    PSBUF text;
    char number[32];
    for (int i = 0; i < 6; i++) {
        double v = gs.ctm[i];
        if (i > 0) text.Add(' ');
        // The sign is written separately so that the 0.0001 is added to the magnitude and moves
        // both signs away from zero: -0.5 is formatted as a minus sign followed by 0.5001.
        if (v < 0.0) {
            text.Add('-');
            v = -v;
        }
        RealToText(static_cast<FLOAT>(v + 0.0001), number);
        text.AddStr(number);
    }
    // The text grows in place: every reference sees the new matrix.
    short rc = PsSetText(o.h, text.Str(), text.len);
    if (rc != 0) return rc;
    o.type = PS_MATRIX;
    o.attribute = 6;
    return 0;
}

short op_setmatrix()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    if (!IsMatrix(PsTop())) return PSE_TYPE;
    ReadMatrixText(PsTop(), gs.ctm);
    PsPop(1);
    // Only a matrix without rotation or skew has its axis factors in elements 0 and 3. For others
    // axisScale keeps its previous values.
    if (gs.ctm[1] == 0.0f && gs.ctm[2] == 0.0f) {
        gs.axisScale[0] = gs.ctm[0];
        gs.axisScale[1] = gs.ctm[3];
    }
    return 0;
}

// Takes either one matrix or six loose numbers, decided by the type of the top operand. The new
// matrix goes on the left, so points pass through it first and then through the old ctm.
short op_concat()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    FLOAT M[6];
    if (IsMatrix(PsTop())) {
        ReadMatrixText(PsTop(), M);
        PsPop(1);
    } else if (IsNumber(PsTop())) {
        if (!TopNumbers(6)) return PSE_TYPE;
        ReadMatrixNumbers(M);
        PsPop(6);
    } else {
        return PSE_TYPE;
    }
    Multiply(M, gs.ctm, gs.ctm);
    return 0;
}

short op_concatmatrix()
{
    if (CheckOperands(3)) return PSE_UNDERFLOW;
    // Longer arrays are accepted here, unlike in IsMatrix; the reader stops after six elements.
    auto ok = [](const PSOBJECT &o) { return o.type == PS_MATRIX || (o.type == PS_ARRAY && o.attribute >= 6); };
    if (!ok(PsTop(0)) || !ok(PsTop(1)) || !ok(PsTop(2))) return PSE_TYPE;
    FLOAT m1[6], m2[6], r[6];
    ReadMatrixText(PsTop(2), m1);
    ReadMatrixText(PsTop(1), m2);
    // Both factors are read and multiplied before m3 is written, so m3 may share a block with
    // either of them.
    Multiply(m1, m2, r);
    PSBUF text;
    if (FormatMatrix(r, text) != 0) return 64;
    PSOBJECT m3 = PsTop(0);
    short rc = PsSetText(m3.h, text.Str(), text.len);
    if (rc != 0) return rc;
    // Lowering top by hand removes the entry without releasing it, since the local m3 still
    // carries that reference. m2 is then popped and m1's block released before m3 takes its slot,
    // so no reference is lost or released twice.
    ps.top--;  // m3's reference moves to m1's place
    PsPop(1);
    PsReleaseObject(PsTop());
    PsTop() = m3;
    PsTop().type = PS_MATRIX;
    PsTop().attribute = 6;
    return 0;
}

namespace {

enum class Map { Point, Distance, Inverse };

// Maps x and y by a local matrix, the ctm unless the operands supply another, so gs.ctm is never
// changed. DeviceScale plays no part. Distance leaves out the translation, and Inverse inverts the
// matrix first.
short Transform(Map kind)
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    FLOAT M[6];
    std::memcpy(M, gs.ctm, sizeof M);
    if (IsMatrix(PsTop())) {
        ReadMatrixText(PsTop(), M);
        PsPop(1);
    } else if (kind == Map::Inverse && TopNumbers(8)) {
        ReadMatrixNumbers(M);
        PsPop(6);
    }
    if (kind == Map::Inverse) {
        FLOAT det = M[0] * M[3] - M[1] * M[2];
        // A matrix with determinant zero has no inverse, and the division below would fail to give
        // finite numbers.
        if (det == 0.0f) return PSE_ACCESS;
        FLOAT inv = 1.0f / det;
        // {2, 0, 0, 4, 10, 20} has determinant 8 and inverts to {0.5, 0, 0, 0.25, -5, -5}, which
        // takes (12, 24) back to (1, 1).
        FLOAT I[6] = {M[3] * inv, -(M[1] * inv), -(M[2] * inv), M[0] * inv, (M[2] * M[5] - M[3] * M[4]) * inv,
                      (M[1] * M[4] - M[0] * M[5]) * inv};
        std::memcpy(M, I, sizeof M);
    }
    // Checked again because the first test asked for one operand only and the matrix may have been
    // popped since.
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (!IsNumber(PsTop(0)) || !IsNumber(PsTop(1))) return PSE_TYPE;
    FLOAT x = AsFloat(PsTop(1)), y = AsFloat(PsTop(0));
    FLOAT X = x * M[0] + y * M[2], Y = x * M[1] + y * M[3];
    if (kind != Map::Distance) {
        X += M[4];
        Y += M[5];
    }
    // The results replace x and y in their slots, so the stack depth does not change; integer
    // operands become reals.
    PsTop(1).type = PsTop(0).type = PS_REAL;
    PsTop(1).f = X;
    PsTop(0).f = Y;
    return 0;
}

// Numbers that are not type-checked: anything but a number reads as 0.
FLOAT ReadNumber(const PSOBJECT &o) { return IsNumber(o) ? AsFloat(o) : 0.0f; }

// Other references to the old matrix keep their text, in contrast to op_currentmatrix, which
// rewrites the shared block. If no block can be made, the operand is left unchanged.
short MatrixForm(PSBUF &text)
{
    // The matrix on top is replaced; its text becomes a block of its own.
    PSOBJECT &m = PsTop();
    PSBLOCK *b = PsNewText(text.Str(), text.len);
    if (b == nullptr) return 64;
    PsRelease(m.h);
    m.h = b;
    m.type = PS_MATRIX;
    m.attribute = 6;
    return 0;
}

}  // namespace

short op_transform() { return Transform(Map::Point); }
short op_dtransform() { return Transform(Map::Distance); }
short op_itransform() { return Transform(Map::Inverse); }

// With a matrix on top, the operator only fills that matrix and leaves the ctm alone; otherwise it
// moves the ctm's origin.
short op_translate()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (IsMatrix(PsTop())) {
        if (CheckOperands(3)) return PSE_UNDERFLOW;
        char a[32], b[32];
        RealToText(ReadNumber(PsTop(2)), a);
        RealToText(ReadNumber(PsTop(1)), b);
        PSBUF text;
        text.AddStr("1 0 0 1 ");
        text.AddStr(a);
        text.Add(' ');
        text.AddStr(b);
        short rc = MatrixForm(text);
        if (rc != 0) return rc;
        PSOBJECT m = PsTop();
        // The finished matrix is lifted off without a release, the two numbers under it are
        // popped, and it goes back on top with the same reference.
        ps.top--;
        PsPop(2);
        ps.stack[++ps.top] = m;
        return 0;
    }
    FLOAT tx = ReadNumber(PsTop(1)), ty = ReadNumber(PsTop(0));
    FLOAT *m = gs.ctm;
    // The offset is given in user units, so it passes through the current axes: with ctm {2, 0, 0,
    // 2, 0, 0}, "10 5 translate" adds 20 and 10.
    m[4] = tx * m[0] + ty * m[2] + m[4];
    m[5] = tx * m[1] + ty * m[3] + m[5];
    PsPop(2);
    return 0;
}

short op_scale()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    if (IsMatrix(PsTop())) {
        if (CheckOperands(3)) return PSE_UNDERFLOW;
        FLOAT sx = ReadNumber(PsTop(2)), sy = ReadNumber(PsTop(1));
        gs.axisScale[0] = sx;
        gs.axisScale[1] = sy;
        char a[32], b[32];
        RealToText(sx, a);
        RealToText(sy, b);
        PSBUF text;
        text.AddStr(a);
        text.AddStr(" 0 0 ");
        text.AddStr(b);
        text.AddStr(" 0 0");
        short rc = MatrixForm(text);
        if (rc != 0) return rc;
        PSOBJECT m = PsTop();
        ps.top--;
        PsPop(2);
        ps.stack[++ps.top] = m;
        return 0;
    }
    FLOAT sx = ReadNumber(PsTop(1)), sy = ReadNumber(PsTop(0));
    gs.axisScale[0] = sx;
    gs.axisScale[1] = sy;
    FLOAT *m = gs.ctm;
    // Equals multiplying a scaling matrix in front of the ctm. Elements 4 and 5 stay as they are
    // because the user origin does not move.
    m[0] *= sx;
    m[1] *= sx;
    m[2] *= sy;
    m[3] *= sy;
    PsPop(2);
    return 0;
}

// Rotates by whole degrees: the operand is reduced to an integer before the angle is converted to
// radians, and an operand that is not a number counts as 0. As in op_translate, a matrix on top
// receives the result instead of the ctm.
short op_rotate()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    bool matrixForm = IsMatrix(PsTop());
    if (matrixForm && CheckOperands(2)) return PSE_UNDERFLOW;
    const PSOBJECT &a = PsTop(matrixForm ? 1 : 0);
    LONG whole = a.type == PS_INTEGER ? a.l : a.type == PS_REAL ? TruncLong(a.f) : 0;
    SHORT degrees = static_cast<SHORT>(whole);
    FLOAT theta = static_cast<FLOAT>(degrees * 2.0 * 3.141596 * static_cast<double>(0.0027777778f));
    FLOAT c = static_cast<FLOAT>(std::cos(static_cast<double>(theta)));
    FLOAT s = static_cast<FLOAT>(std::sin(static_cast<double>(theta)));
    if (matrixForm) {
        if (std::fabs(c) < 1e-6f) c = 0.0f;
        if (std::fabs(s) < 1e-6f) s = 0.0f;
        FLOAT r[6] = {c, s, -s, c, 0.0f, 0.0f};
        char number[32];
        PSBUF text;
        for (int i = 0; i < 4; i++) {
            RealToText(r[i], number);
            text.AddStr(number);
            text.Add(' ');
        }
        text.AddStr("0 0");
        short rc = MatrixForm(text);
        if (rc != 0) return rc;
        PSOBJECT m = PsTop();
        ps.top--;
        PsPop(1);
        ps.stack[++ps.top] = m;
        return 0;
    }
    // Removes rounding residue so that right angles give true zeros. At 90 degrees the cosine
    // comes out near -0.0000017 and becomes 0.
    if (std::fabs(c) < 5e-6f) c = 0.0f;
    if (std::fabs(s) < 5e-6f) s = 0.0f;
    FLOAT *m = gs.ctm;
    // The old values are saved first because each new element mixes two of them. Rotating the
    // identity by 90 degrees gives {0, 1, -1, 0}, so (1, 0) maps to (0, 1), counterclockwise with
    // y upward.
    FLOAT a0 = m[0], b0 = m[1], c0 = m[2], d0 = m[3];
    m[0] = c * a0 + s * c0;
    m[1] = c * b0 + s * d0;
    m[2] = c * c0 - s * a0;
    m[3] = c * d0 - s * b0;
    PsPop(1);
    return 0;
}

// ---------------------------------------------------------------- not built yet

short op_graphics() { return PSE_UNDEFINED; }

// "Encoding" pushes an encoding of 256 names NULL, as StandardEncoding does;
// the other font keys do nothing.
short op_fontkey_Encoding() { return op_StandardEncoding(); }
// Reports success without touching the stack, so execution carries on past the key.
short op_fontkey_none() { return 0; }
