// Attribute orders: colours, widths, line types, patterns, mixes, the
// current position, arc parameters, character attributes and Pop.
//
// A Set order stores its value in the current block and in the pushed copy;
// a push-and-set (PS) order first copies the current value into the pushed
// copy. Pop restores the whole current block from the pushed copy.
#include "goca.h"

namespace {

bool IsPif(void) { return metState.bMotorola == GOCA_PIF; }

// The value is evaluated once and copied from the current block, so an operand read may stand in
// its place. After SET a Pop brings back the same value. The do-while form lets the macros stand
// unbraced between if and else.
#define SET(field, value)                       \
    do {                                        \
        metState.cur.field = (value);           \
        metState.pushed.field = metState.cur.field; \
    } while (0)
#define PUSH(field) (metState.pushed.field = metState.cur.field)
// The push must come first, or the old value would be lost. There is only one saved level: width
// 1, then PS 3, then PS 7 leaves 3 in the pushed copy, and the 1 is gone.
#define PSET(field, value)          \
    do {                            \
        PUSH(field);                \
        metState.cur.field = (value); \
    } while (0)

// The bound means that GocaDefaultColors must have at least 21 entries; a larger index gives
// black.
COLORREF DefaultColor(WORD index) { return index <= 20 ? GocaDefaultColors[index] : COLORREF{0}; }

// The colour of a colour index: 0 the line colour, 7 black, else the
// default table (black beyond it).
COLORREF IndexColor(BYTE index)
{
    if (index == 0) return metState.dwLineColor;
    if (index == 7) return 0;
    return DefaultColor(index);
}

// Makes line, fill and background colour equal. With index 0, where IndexColor returns the line
// colour, this spreads the line colour to the other two.
void SetAllColors(COLORREF c)
{
    metState.dwLineColor = metState.dwFillColor = metState.dwBackColor = c;
}

// PIF: a colour inside an open area is its boundary colour.
void SetPifColor(COLORREF c)
{
    if (metState.nContainer != 0)
        metState.dwBackColor = c;
    else
        metState.dwLineColor = c;
}

// Builds a COLORREF, which has red in its lowest byte. b is red, the high byte of w green and the
// low byte blue: w = 0x1234 with b = 0x56 gives 0x341256.
COLORREF DirectColor(WORD w, BYTE b)
{
    return static_cast<COLORREF>(b) | (static_cast<COLORREF>(w >> 8) << 8) | (static_cast<COLORREF>(w & 0xFF) << 16);
}

// Values of the line-type orders: the line style, or -1 to keep it.
int LineStyleOf(BYTE type, bool fZeroSolid)
{
    switch (type) {
    case 1: case 4: return 2;
    case 2: case 5: return 1;
    case 3: return 3;
    case 6: return 4;
    case 7: return 0;
    case 8: return 5;
    case 0: return fZeroSolid ? 0 : -1;
    default: return -1;
    }
}

// The result goes into bPattern, which the arc orders hand to their nodes as fill flags. Operand
// 64 gives 0, and values not listed fall back to 65.
BYTE PatSymOf(BYTE v)
{
    switch (v) {
    case 0: return IsPif() ? 65 : 64;
    case 10: case 16: return 64;
    case 11: case 12: return 67;
    case 13: case 14: return 66;
    case 64: return 0;
    default: return 65;
    }
}

// For operands 9 to 14 the result is that of PatSymOf plus 128, for example 67 and 195 for 11. The
// two tables must be changed together to keep that relation. They also part at 15, where the OS/2
// form gives 0 here.
BYTE PatPosOf(BYTE v)
{
    switch (v) {
    case 0: return IsPif() ? 65 : 64;
    case 16: return 64;
    case 9: return 193;
    case 10: return 192;
    case 11: case 12: return 195;
    case 13: case 14: return 194;
    case 15: return IsPif() ? 65 : 0;
    case 64: return 0;
    default: return 65;
    }
}

BYTE TextFlagsOfDirection(BYTE d, bool fPush)
{
    if (IsPif()) {
        switch (d) {
        case 1: return 8;
        case 2: return 1;
        case 3: return 10;
        case 4: return 9;
        default: return 0;
        }
    }
    switch (d) {
    case 1: return 8;
    case 2: return 4;
    case 3: return 10;
    // In the OS/2 form direction 4 gives different flags for the Set order (12) and the
    // push-and-set order (9), which is why fPush is passed in.
    case 4: return fPush ? 9 : 12;
    default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- colours

SHORT MetSetColor(void)
{
    BYTE index;
    if (SHORT rc = GocaOneByte(&index)) return rc;
    SET(bColorIndex, index);
    // The stored index is what Pop can restore, while drawing uses the resolved colour. The colour
    // is fixed before any of the three is written, because index 0 refers to the line colour
    // itself.
    COLORREF c = IndexColor(index);
    if (IsPif())
        SetPifColor(c);
    else
        SetAllColors(c);
    return 0;
}

SHORT MetPSColor(void)
{
    METSTATE &ms = metState;
    BYTE index;
    if (SHORT rc = GocaOneByte(&index)) return rc;
    PSET(bColorIndex, index);
    COLORREF c = IndexColor(index);
    if (IsPif()) {
        SetPifColor(c);
    } else {
        // In the OS/2 form this order leaves the fill colour as it was, while MetSetColor changes
        // all three.
        ms.dwLineColor = c;
        ms.dwBackColor = c;
    }
    return 0;
}

namespace {

// Reads a flags byte, a word and a further byte, then picks between the line colour, a few special
// values, the indexed table and a direct colour. The short test comes before the first store, so a
// cut-off order changes nothing.
SHORT IndexedColorOrder(bool fPush)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    BYTE f = ops.Byte();
    WORD w = static_cast<WORD>(ops.Word());
    BYTE b = ops.Byte();
    if (ops.fShort) return 350;
    PSET(nIndexedColor, w);
    ms.cur.bIndexedFlags = f;
    if (IsPif()) {
        // PIF looks only at whether a flag bit other than the lowest is set: if so the line colour
        // is used, else the table. The third byte is read but has no part in it.
        SetPifColor((f & 0xFE) != 0 ? ms.dwLineColor : GetMetIndexedColor(w));
        return 0;
    }
    COLORREF c;
    // The push form ignores b, while the Set form builds a 24-bit value. A b other than zero
    // therefore keeps a Set order from matching the special values 1, 2, 4 and 5.
    DWORD v = fPush ? DWORD{w} : w + 65536u * b;
    // Bit 0x80 is tested first, so it wins when 0x40 is set as well.
    if (f & 0x80) {
        c = ms.dwLineColor;
    } else if (f & 0x40) {
        if (v == 1 || v == 4 || v == 5)
            c = 0;
        else if (v == 2)
            c = 0xFFFFFF;
        else
            c = fPush ? COLORREF{0} : GetMetIndexedColor(w);
    } else if (fPush || (b == 0 && w <= 255)) {
        // Without flags a Set value up to 255 is a table index and a larger one is a colour: w = 4
        // with b = 0 is entry 4, while w = 4 with b = 0x10 is the direct colour 0x040010. The push
        // form goes to the table in either case.
        c = GetMetIndexedColor(w);
    } else {
        c = DirectColor(w, b);
    }
    SetAllColors(c);
    return 0;
}

SHORT ExtendedColorOrder(bool fPush)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    WORD v = static_cast<WORD>(ops.Word());
    if (ops.fShort) return 350;
    if (fPush)
        PSET(nExtColor, v);
    else
        SET(nExtColor, v);
    COLORREF c;
    // Only the low byte is tested, so 0xFF00 also means the line colour. PIF then goes by the low
    // byte alone, so 0x0107 is entry 7, while the OS/2 form uses the whole word and would pass
    // 0x0107 to GetMetIndexedColor.
    if ((v & 0xFF) == 0)
        c = ms.dwLineColor;
    else if (IsPif())
        c = DefaultColor(v & 0xFF);
    else if (v == 7 || v == 8)
        c = DefaultColor(v);
    else
        c = GetMetIndexedColor(v);
    if (IsPif())
        SetPifColor(c);
    else
        SetAllColors(c);
    return 0;
}

SHORT IAttributeOrder(bool fPush)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    // Each declarator is complete before the next begins, so the bytes are read in file order. The
    // same calls written as arguments of one function would have no fixed order.
    BYTE t = ops.Byte(), p = ops.Byte(), f = ops.Byte();
    WORD w = 0;
    BYTE b = 0;
    // The type decides how many operand bytes follow: three for 1 and 2, one for 3 and 4, none
    // otherwise. The single byte lands in bits 16 to 23 of the stored value, so 5 is kept as
    // 0x50000.
    if (t == 1 || t == 2) {
        w = static_cast<WORD>(ops.Word());
        b = ops.Byte();
    } else if (t == 3 || t == 4) {
        b = ops.Byte();
    }
    if (ops.fShort) return 350;
    if (fPush) {
        PSET(bIAttrType, t);
        PSET(bIAttrPrimitive, p);
        PSET(bIAttrFlags, f);
        PSET(dwIAttrValue, w + 65536u * b);
    } else {
        SET(bIAttrType, t);
        SET(bIAttrPrimitive, p);
        SET(bIAttrFlags, f);
        SET(dwIAttrValue, w + 65536u * b);
    }
    // The attributes are stored in each case, but only an OS/2 Set order of type 1 or 2 goes on to
    // change a drawing colour.
    if (fPush || IsPif() || (t != 1 && t != 2)) return 0;
    COLORREF c;
    if (f & 0x80)
        c = ms.dwLineColor;
    else if (f & 0x40)
        c = (w + 65536u * b) == 2 ? COLORREF{0xFFFFFF} : COLORREF{0};
    else
        c = DirectColor(w, b);
    // Type 2 sets the background whatever the primitive. Type 1 sets the fill colour for primitive
    // 4 and the line colour for the others. Type 1, primitive 4, no flags, w = 0 and b = 0xFF
    // makes the fill red.
    if (t == 2)
        ms.dwBackColor = c;
    else if (p == 4)
        ms.dwFillColor = c;
    else
        ms.dwLineColor = c;
    return 0;
}

}  // namespace

SHORT MetSetIndexedColor(void) { return IndexedColorOrder(false); }
SHORT MetPSIndexedColor(void) { return IndexedColorOrder(!IsPif()); }
SHORT MetSetExtendedCol(void) { return ExtendedColorOrder(false); }
SHORT MetPSExtendedColor(void) { return ExtendedColorOrder(true); }
SHORT MetSetIAttribute(void) { return IAttributeOrder(false); }
SHORT MetPSIAttribute(void) { return IAttributeOrder(true); }

SHORT MetPSBkgnColor(void)
{
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    WORD v = static_cast<WORD>(ops.Word());
    if (ops.fShort) return 350;
    PSET(nBkgnColor, v);
    // Besides storing the index, the push form resolves it into the background colour at once.
    // MetSetBkgnColor stores the index only and leaves dwBackColor alone.
    metState.dwBackColor = GetMetIndexedColor(v);
    return 0;
}

SHORT MetSetBkgnColor(void)
{
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    WORD v = static_cast<WORD>(ops.Word());
    if (ops.fShort) return 350;
    SET(nBkgnColor, v);
    return 0;
}

// ---------------------------------------------------------------- lines

SHORT MetSetLineWidth(void)
{
    BYTE w;
    if (SHORT rc = GocaOneByte(&w)) return rc;
    SET(bLineWidth, w);
    // The width is kept twice: in the block for Pop, and in nLineWidth outside it. The push form
    // below changes the block only.
    metState.nLineWidth = w;
    return 0;
}

SHORT MetPSLineWidth(void)
{
    BYTE w;
    if (SHORT rc = GocaOneByte(&w)) return rc;
    PSET(bLineWidth, w);
    return 0;
}

SHORT MetSetFracLWid(void)
{
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    BYTE h = ops.Byte(), l = ops.Byte();
    if (ops.fShort) return 350;
    // The first byte is the whole part and the second counts 256ths: bytes 2 and 128 are stored as
    // 640, with a multiplier of 2. Bytes 0 and 200 are stored as 200, and the multiplier is raised
    // to 1 so that a thin line does not get width 0.
    SET(nFracLineWidth, static_cast<WORD>(256 * h + l));
    // The whole part is the width multiplier, as SetLineWidth gives it.
    metState.nLineWidth = h != 0 ? h : 1;
    return 0;
}

SHORT MetPSFracLWidth(void)
{
    BYTE w;
    if (IsPif()) {
        // PIF frames this order with a length byte; the first operand is the width.
        GocaOperands ops;
        if (SHORT rc = GocaLengthForm(&ops)) return rc;
        w = ops.Byte();
        if (ops.fShort) return 350;
        PSET(nFracLineWidth, w);
        metState.nLineWidth = w;
        return 0;
    }
    if (SHORT rc = GocaOneByte(&w)) return rc;
    // Zero is raised to 1 before it is stored, so the block and nLineWidth agree. The PIF branch
    // above takes the operand as it is.
    WORD v = w != 0 ? w : 1;
    PSET(nFracLineWidth, v);
    metState.nLineWidth = static_cast<SHORT>(v);
    return 0;
}

SHORT MetSetLineType(void)
{
    BYTE t;
    if (SHORT rc = GocaOneByte(&t)) return rc;
    // In PIF type 0 selects the solid style; in the OS/2 form it leaves the style in force. The
    // type itself is stored even if the style does not change.
    int style = LineStyleOf(t, IsPif());
    if (IsPif())
        SET(bLineType, t);
    else
        PSET(bLineType, t);
    if (style >= 0) metState.bNodeLineStyle = static_cast<BYTE>(style);
    return 0;
}

SHORT MetPSLineType(void)
{
    BYTE t;
    if (SHORT rc = GocaOneByte(&t)) return rc;
    PSET(bLineType, t);
    int style = LineStyleOf(t, true);
    // bNodeLineStyle is what new nodes copy as their style, so the change affects only objects
    // made after this order. Type 0 is solid here in both forms.
    if (style >= 0) metState.bNodeLineStyle = static_cast<BYTE>(style);
    return 0;
}

// ---------------------------------------------------------------- patterns and mixes

SHORT MetPSPatSym(void)
{
    BYTE v;
    if (SHORT rc = GocaOneByte(&v)) return rc;
    if (IsPif())
        metState.cur.bPattern = PatSymOf(v);
    else
        PSET(bPattern, PatSymOf(v));
    return 0;
}

SHORT MetSetPatPos(void)
{
    BYTE v;
    if (SHORT rc = GocaOneByte(&v)) return rc;
    if (IsPif()) {
        metState.cur.bPattern = PatPosOf(v);
        metState.pushed.bPattern = v;  // the operand as read
    } else {
        SET(bPattern, PatPosOf(v));
    }
    return 0;
}

SHORT MetSetBkgnMix(void)
{
    BYTE v;
    if (SHORT rc = GocaOneByte(&v)) return rc;
    // Zero means no change, and then neither copy is touched.
    if (v != 0) SET(bBkgnMix, v);
    return 0;
}

SHORT MetPSBkgnMix(void)
{
    BYTE v;
    if (SHORT rc = GocaOneByte(&v)) return rc;
    // The push happens even for operand 0, so that a later Pop finds the value that was in force
    // at this order.
    PUSH(bBkgnMix);
    if (v != 0) metState.cur.bBkgnMix = v;
    return 0;
}

// ---------------------------------------------------------------- position, arcs

namespace {

SHORT CurPosOrder(bool fPush)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    LONG x = ops.Coord(), y = ops.Coord();
    if (ops.fShort) return 350;
    // The position is handed on at full size, while the block keeps only 16 bits: an x of 70000 is
    // stored there as 4464.
    GocaSetCurPos(static_cast<double>(x), static_cast<double>(y));
    if (fPush) {
        PSET(nCurX, static_cast<SHORT>(x));
        PSET(nCurY, static_cast<SHORT>(y));
    } else {
        SET(nCurX, static_cast<SHORT>(x));
        SET(nCurY, static_cast<SHORT>(y));
        // Only an OS/2 Set order raises fNewPosition; the push form and PIF leave it as it was.
        if (!IsPif()) ms.fNewPosition = 1;
    }
    return 0;
}

SHORT ArcParaOrder(bool fPush)
{
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    // The operands come in the order P, Q, R, S, not row by row as in a matrix. A plain circle is
    // 1, 1, 0, 0. Nothing is checked here, so the code that reads them must cope with a zero
    // determinant.
    LONG p = ops.Coord(), q = ops.Coord(), r = ops.Coord(), s = ops.Coord();
    if (ops.fShort) return 350;
    if (fPush) {
        PSET(lArcP, p);
        PSET(lArcQ, q);
        PSET(lArcR, r);
        PSET(lArcS, s);
    } else {
        SET(lArcP, p);
        SET(lArcQ, q);
        SET(lArcR, r);
        SET(lArcS, s);
    }
    return 0;
}

}  // namespace

SHORT MetSetCurPos(void) { return CurPosOrder(false); }
SHORT MetPSCurPos(void) { return CurPosOrder(true); }
SHORT MetSetArcPara(void) { return ArcParaOrder(false); }
SHORT MetPSArcPara(void) { return ArcParaOrder(true); }

// ---------------------------------------------------------------- characters

namespace {

SHORT CharCellOrder(bool fPush)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    LONG w = ops.Coord(), h = ops.Coord();
    if (ops.fShort) return 350;
    WORD w2 = 0, h2 = 0;
    BYTE flags = 0;
    // The second size and the flags are an optional tail of five bytes. It is read only when
    // complete; otherwise the three values are stored as 0 and do not keep their earlier contents.
    if (ops.left >= 5) {
        w2 = static_cast<WORD>(ops.Word());
        h2 = static_cast<WORD>(ops.Word());
        flags = ops.Byte();
    }
    if (IsPif()) {
        w /= 2;
        h /= 2;
    }
    // These pushes must come before the current block is overwritten below; afterwards the old
    // cell size would be gone.
    if (fPush) {
        PUSH(nCharCellW);
        PUSH(nCharCellH);
        PUSH(nCharCellW2);
        PUSH(nCharCellH2);
        PUSH(bCharCellFlags);
    }
    ms.cur.nCharCellW = static_cast<SHORT>(w);
    ms.cur.nCharCellH = static_cast<SHORT>(h);
    ms.cur.nCharCellW2 = w2;
    ms.cur.nCharCellH2 = h2;
    ms.cur.bCharCellFlags = flags;
    if (!fPush) {
        ms.pushed.nCharCellW = ms.cur.nCharCellW;
        ms.pushed.nCharCellH = ms.cur.nCharCellH;
        ms.pushed.nCharCellW2 = w2;
        ms.pushed.nCharCellH2 = h2;
        ms.pushed.bCharCellFlags = flags;
    }
    // In PIF w and h are already halved, in the OS/2 form only the width is halved here. A cell of
    // 20 by 30 gives 10 by 15 in PIF and 10 by 30 in the OS/2 form, where the block keeps 20 by
    // 30.
    ms.nCellWidth = static_cast<SHORT>(IsPif() ? w : w / 2);
    ms.nCellHeight = static_cast<SHORT>(h);
    return 0;
}

// One reader for the angle and shear vectors. The angle is only stored. The shear is also turned
// into nShearAngle, in PIF by both orders and in the OS/2 form by the push form alone.
SHORT CharVectorOrder(bool fPush, bool fShear)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    auto x = static_cast<SHORT>(ops.Coord());
    auto y = static_cast<SHORT>(ops.Coord());
    if (ops.fShort) return 350;
    if (fShear) {
        if (fPush) {
            PSET(nCharShearX, x);
            PSET(nCharShearY, y);
        } else {
            SET(nCharShearX, x);
            SET(nCharShearY, y);
        }
        if (IsPif())
            ms.nShearAngle = GetPifVectorAngle(x, y);
        else if (fPush)
            ms.nShearAngle = GetMetVectorAngle(x, y);
    } else if (fPush) {
        PSET(nCharAngleX, x);
        PSET(nCharAngleY, y);
    } else {
        SET(nCharAngleX, x);
        SET(nCharAngleY, y);
    }
    return 0;
}

SHORT CharSetOrder(bool fPush)
{
    BYTE v;
    if (SHORT rc = GocaOneByte(&v)) return rc;
    if (fPush)
        PSET(bCharSet, v);
    else
        SET(bCharSet, v);
    // The new set is stored before the face is reset, and the outcome of the reset is the outcome
    // of the order, so it can fail after the block has changed.
    return GocaResetFace();
}

SHORT CharDirectionOrder(bool fPush)
{
    BYTE d;
    if (SHORT rc = GocaOneByte(&d)) return rc;
    if (fPush)
        PSET(bCharDirection, d);
    else
        SET(bCharDirection, d);
    // Replaces the text flags as a whole, including any that MetSetTextAlign put there; the later
    // of the two orders wins.
    metState.bTextFlags = TextFlagsOfDirection(d, fPush);
    return 0;
}

}  // namespace

SHORT MetSetCharCell(void) { return CharCellOrder(false); }
SHORT MetPSCharCell(void) { return CharCellOrder(true); }
SHORT MetSetCharAngle(void) { return CharVectorOrder(false, false); }
SHORT MetPSCharAngle(void) { return CharVectorOrder(true, false); }
SHORT MetSetCharShear(void) { return CharVectorOrder(false, true); }
SHORT MetPSCharShear(void) { return CharVectorOrder(true, true); }
SHORT MetSetCharSet(void) { return CharSetOrder(false); }
SHORT MetPSCharSet(void) { return CharSetOrder(true); }
SHORT MetSetCharDirection(void) { return CharDirectionOrder(false); }
SHORT MetPSCharDirection(void) { return CharDirectionOrder(true); }

SHORT MetSetTextAlign(void)
{
    BYTE h, v;
    if (SHORT rc = GocaOneByte(&h)) return rc;
    if (SHORT rc = GocaOneByte(&v)) return rc;
    // The horizontal value gives 1, 2 or 0, and the vertical one adds 4 for 3, 8 for anything
    // above 3 and nothing up to 2. So h = 4, v = 3 gives 6 and h = 3, v = 4 gives 9. The alignment
    // is not stored in the block, so Pop cannot bring it back.
    BYTE flags = h == 3 ? 1 : h == 4 ? 2 : 0;
    if (v == 3)
        flags = static_cast<BYTE>(flags + 4);
    else if (v > 2)
        flags = static_cast<BYTE>(flags + 8);
    metState.bTextFlags = flags;
    return 0;
}

SHORT MetPop(void)
{
    BYTE b;
    // The byte has no use here, but it must be consumed so that reading goes on at the next order.
    if (SHORT rc = GocaOneByte(&b)) return rc;
    // The pushed copy stays as it is, so a second Pop in a row restores the same block again.
    metState.cur = metState.pushed;
    return 0;
}

// ---------------------------------------------------------------- orders that only store

namespace {

// The member pointer picks the field, so one body serves all orders that store a single byte. The
// old value has to be saved before the new one is written.
SHORT ByteOrder(BYTE GOCAATTRS::*field, bool fPush)
{
    BYTE v;
    if (SHORT rc = GocaOneByte(&v)) return rc;
    if (fPush) metState.pushed.*field = metState.cur.*field;
    metState.cur.*field = v;
    if (!fPush) metState.pushed.*field = v;
    return 0;
}

SHORT StrokeOrder(bool fPush)
{
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    BYTE f = ops.Byte();
    LONG w = ops.Coord();
    if (ops.fShort) return 350;
    if (fPush) {
        PSET(bStrokeFlags, f);
        PSET(lStrokeWidth, w);
    } else {
        SET(bStrokeFlags, f);
        SET(lStrokeWidth, w);
    }
    return 0;
}

SHORT PickOrder(bool fPush)
{
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    DWORD v = static_cast<DWORD>(ops.Dword());
    if (ops.fShort) return 350;
    if (fPush)
        PSET(dwPickID, v);
    else
        SET(dwPickID, v);
    return 0;
}

// A transform: one byte, a type, a big-endian flags word, then the elements
// the flags name. Read into the block or, for the view transform, dropped.
SHORT TransformOrder(GOCAATTRS *block, bool fPush)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    ops.Skip(1);
    BYTE type = ops.Byte();
    WORD flags = static_cast<WORD>(ops.MotorWord());
    static constexpr WORD kBits[6] = {0x8000, 0x4000, 0x0800, 0x0400, 0x0008, 0x0004};
    LONG e[6] = {};
    // The table gives the order of the elements in the data, and only those whose bit is set take
    // up bytes. Flags 0x8400 read e[0] and e[3]; the others become 0 and do not keep an earlier
    // value.
    for (int i = 0; i < 6; i++) {
        // The element size has its own setting, bTransformSize. Two bytes apply for any nonzero
        // bMotorola, whereas IsPif compares with GOCA_PIF.
        if (flags & kBits[i]) e[i] = ops.SizedCoord(ms.bMotorola ? BYTE{2} : ms.bTransformSize);
    }
    if (ops.fShort) return 350;
    // A null block means the transform is parsed and dropped. The test stands after the short
    // check, so a cut-off order still reports 350.
    if (block == nullptr) return 0;
    if (fPush) ms.pushed.bModelType = ms.cur.bModelType, ms.pushed.wModelFlags = ms.cur.wModelFlags;
    block->bModelType = type;
    block->wModelFlags = flags;
    for (int i = 0; i < 6; i++) {
        // The block passed in is the current block itself, so each element must be saved before it
        // is overwritten in the same pass.
        if (fPush) ms.pushed.lModel[i] = ms.cur.lModel[i];
        block->lModel[i] = e[i];
    }
    if (!fPush) {
        ms.pushed.bModelType = type;
        ms.pushed.wModelFlags = flags;
        for (int i = 0; i < 6; i++) ms.pushed.lModel[i] = e[i];
    }
    return 0;
}

// A window or boundary: one byte, a flags byte, coordinates for the flag
// bits 0x04, 0x08, 0x10, 0x20.
SHORT WindowOrder(bool fStore, bool fPush)
{
    METSTATE &ms = metState;
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    BYTE f0 = ops.Byte();
    BYTE flags = ops.Byte();
    LONG v[4] = {};
    static constexpr BYTE kBits[4] = {0x04, 0x08, 0x10, 0x20};
    for (int i = 0; i < 4; i++) {
        // A coordinate takes up bytes only if its bit is set, and the rest are 0: flags 0x14 fill
        // v[0] and v[2].
        if (flags & kBits[i]) v[i] = ops.Coord();
    }
    if (ops.fShort) return 350;
    // For the segment boundary the operands are only read and checked; the stored view window
    // stays as it is.
    if (!fStore) return 0;
    if (fPush) {
        PUSH(bViewFlags0);
        PUSH(bViewFlags);
        for (int i = 0; i < 4; i++) ms.pushed.lView[i] = ms.cur.lView[i];
    }
    ms.cur.bViewFlags0 = f0;
    ms.cur.bViewFlags = flags;
    for (int i = 0; i < 4; i++) ms.cur.lView[i] = v[i];
    if (!fPush) {
        ms.pushed.bViewFlags0 = f0;
        ms.pushed.bViewFlags = flags;
        for (int i = 0; i < 4; i++) ms.pushed.lView[i] = v[i];
    }
    return 0;
}

SHORT MarkerCellOrder(bool fPush)
{
    GocaOperands ops;
    if (SHORT rc = GocaLengthForm(&ops)) return rc;
    LONG w = ops.Coord(), h = ops.Coord();
    if (ops.fShort) return 350;
    // The flags byte is optional and counts as 0 when absent. It is read after the short check, so
    // its absence is no error.
    BYTE flags = ops.left > 0 ? ops.Byte() : BYTE{0};
    if (!fPush) {
        // The Set form stores a tenth of the operand, cut towards zero, so 25 becomes 2. The push
        // form stores the operand undivided.
        w /= 10;
        h /= 10;
    }
    if (fPush) {
        PSET(nMarkerCellW, static_cast<SHORT>(w));
        PSET(nMarkerCellH, static_cast<SHORT>(h));
        PSET(bMarkerCellFlags, flags);
    } else {
        SET(nMarkerCellW, static_cast<SHORT>(w));
        SET(nMarkerCellH, static_cast<SHORT>(h));
        SET(bMarkerCellFlags, flags);
    }
    return 0;
}

}  // namespace

SHORT MetSetPatSet(void) { return ByteOrder(&GOCAATTRS::bPatternSet, false); }
SHORT MetPSPatternSet(void) { return ByteOrder(&GOCAATTRS::bPatternSet, true); }
SHORT MetSetMix(void) { return ByteOrder(&GOCAATTRS::bMix, false); }
SHORT MetPSMix(void) { return ByteOrder(&GOCAATTRS::bMix, true); }
SHORT MetSetLineEnd(void) { return ByteOrder(&GOCAATTRS::bLineEnd, false); }
SHORT MetPSLineEnd(void) { return ByteOrder(&GOCAATTRS::bLineEnd, true); }
SHORT MetSetLineJoin(void) { return ByteOrder(&GOCAATTRS::bLineJoin, false); }
SHORT MetPSLineJoin(void) { return ByteOrder(&GOCAATTRS::bLineJoin, true); }
SHORT MetSetMarkerSym(void) { return ByteOrder(&GOCAATTRS::bMarkerSymbol, false); }
SHORT MetPSMarkerSymbol(void) { return ByteOrder(&GOCAATTRS::bMarkerSymbol, true); }
SHORT MetSetCharPrecision(void) { return ByteOrder(&GOCAATTRS::bCharPrecision, false); }
SHORT MetPSCharPrecision(void) { return ByteOrder(&GOCAATTRS::bCharPrecision, true); }
SHORT MetSetMarkerPrecision(void) { return ByteOrder(&GOCAATTRS::bMarkerPrecision, false); }
SHORT MetPSMarkerPrecision(void) { return ByteOrder(&GOCAATTRS::bMarkerPrecision, true); }
SHORT MetSetMarkerSet(void) { return ByteOrder(&GOCAATTRS::bMarkerSet, false); }
SHORT MetPSMarkerSet(void) { return ByteOrder(&GOCAATTRS::bMarkerSet, true); }
SHORT MetSetStrokeLWid(void) { return StrokeOrder(false); }
SHORT MetPSStrokeLWidth(void) { return StrokeOrder(true); }
SHORT MetSetPickID(void) { return PickOrder(false); }
SHORT MetPSPickID(void) { return PickOrder(true); }
SHORT MetSetModelTrans(void) { return TransformOrder(&metState.cur, false); }
SHORT MetPSModelTrans(void) { return TransformOrder(&metState.cur, true); }
SHORT MetSetViewTrans(void) { return TransformOrder(nullptr, false); }
SHORT MetSetViewWindow(void) { return WindowOrder(true, false); }
SHORT MetPSViewingWindow(void) { return WindowOrder(true, true); }
SHORT MetSetSegmBoundary(void) { return WindowOrder(false, false); }
SHORT MetSetMarkerCell(void) { return MarkerCellOrder(false); }
SHORT MetPSMarkerCell(void) { return MarkerCellOrder(true); }
