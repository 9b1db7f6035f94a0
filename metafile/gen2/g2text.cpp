// Labels: the font, colour, alignment and TextOut records of a Label node,
// its box in the picture, and the face-name mapping of this generation.
#include <cmath>
#include <cstring>

#include "gen2.h"

namespace {

SHORT Abs16(SHORT v) { return v < 0 ? static_cast<SHORT>(-v) : v; }
SHORT Min16(SHORT a, SHORT b) { return a < b ? a : b; }
SHORT Max16(SHORT a, SHORT b) { return a > b ? a : b; }

// The face of a label: its own mapped, else the default face.
SHORT LabelFace(DRAWOBJECT *node, LOGFONT &lf, SHORT trueType)
{
    SHORT pitch = 0x30;
    if (node->label.hFace != nullptr) {
        const char *face = static_cast<const char *>(G2LockBlock(node->label.hFace));
        DWORD size = G2BlockSize(node->label.hFace);
        if (face == nullptr) return 64;
        char name[LF_FACESIZE] = {};
        // The scan stops at the block's size or at LF_FACESIZE - 1, whichever is smaller. A
        // five-byte block "Arial" with no terminator gives n = 5, and the zero-filled buffer
        // supplies the missing end.
        size_t n = strnlen(face, size < LF_FACESIZE - 1 ? size : LF_FACESIZE - 1);
        std::memcpy(name, face, n);
        G2UnlockBlock(node->label.hFace);
        MapFaceName(name, &pitch, lf.lfFaceName, trueType);
    } else {
        std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        std::strcpy(lf.lfFaceName, trueType ? "Arial" : "system");
    }
    lf.lfPitchAndFamily = static_cast<BYTE>(pitch);
    return 0;
}

// The copy kept in g2State.lf is taken after the callback has run, so it holds the same face name
// that WMFCreateFontIndirect receives. The callback edits the caller's LOGFONT in place.
SHORT CreateLabelFont(LOGFONT &lf)
{
    if (SHORT rc = WMFFreeObjectSlot(2, 3)) return rc;
    FILTEROPTION *opt = g2State.lpOption;
    if (opt != nullptr && opt->cbFontMap != nullptr) {
        // The last byte is cleared before the call so the callback sees a bounded string, and
        // again afterwards because the callback may have filled the whole buffer.
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
        opt->cbFontMap(0, 0, lf.lfFaceName);
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    g2State.lf = lf;
    return WMFCreateFontIndirect(lf, 2);
}

}  // namespace

void MapFaceName(LPCSTR name, SHORT *pitchAndFamily, LPSTR face, SHORT fTrueType)
{
    // Whole names, ignoring case: "helv" finds its own row after "helvetica".
    MapFaceNameIn(PlainFaceMap, name, pitchAndFamily, face, fTrueType, 1);
}

// Past the length check the text block is used up: it is freed and hText cleared even when a write
// failed, so a label can be emitted once. The early return of 64 leaves the block with the node.
SHORT EmitTextOut(DRAWOBJECT *node)
{
    SHORT len = node->label.cchText;
    HGLOBAL h = node->label.hText;
    const char *text = static_cast<const char *>(G2LockBlock(h));
    // The sign test comes first because a negative count cast to DWORD would become huge. The size
    // test matters because WMFPutBytes is told to take len bytes from this block.
    if (len < 0 || text == nullptr || G2BlockSize(h) < static_cast<DWORD>(len)) {
        G2UnlockBlock(h);
        return 64;
    }
    G2POINT pt = {node->xOrg, node->yOrg};
    if (node->nAngle == 0) TransformTextPoint(&pt);
    // Record sizes count 16-bit words, so the text is rounded up: 5 characters take 3 words and 6
    // also take 3. The pad byte written below for odd lengths makes the data match this size.
    SHORT rc = WMFWriteRecordHead(WMFGetRecordSize(META_TEXTOUT) + (static_cast<DWORD>(len) + 1) / 2, META_TEXTOUT);
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(len));
    if (rc == 0) rc = WMFPutBytes(text, static_cast<DWORD>(len));
    if (rc == 0 && (len & 1)) rc = WMFPutBytes("\xFF", 1);
    // META_TEXTOUT stores its arguments in reverse order, so y goes before x.
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(pt.y));
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(pt.x));
    G2UnlockBlock(h);
    G2FreeBlock(h);
    node->label.hText = nullptr;
    return rc;
}

SHORT RenderLabel(DRAWOBJECT *node)
{
    DRAWLABEL &lb = node->label;
    if (lb.cchText == 0) return 0;
    // This lock only tests that the text can be read. It is released again below because
    // EmitTextOut takes its own lock, and a label without readable text counts as empty, not as an
    // error.
    if (lb.hText == nullptr || G2LockBlock(lb.hText) == nullptr) {
        lb.hText = nullptr;
        return 0;
    }
    G2UnlockBlock(lb.hText);
    LOGFONT lf{};
    lf.lfHeight = lb.nHeight;
    lf.lfWidth = lb.nWidth;
    lf.lfEscapement = lf.lfOrientation = node->nAngle;
    // The low four style bits are independent: bStyle 9, for example, gives weight 700 plus
    // underline.
    lf.lfWeight = (node->bStyle & 1) ? 700 : 400;
    lf.lfItalic = (node->bStyle >> 1) & 1;
    lf.lfStrikeOut = (node->bStyle >> 2) & 1;
    lf.lfUnderline = (node->bStyle >> 3) & 1;
    lf.lfClipPrecision = 16;
    lf.lfQuality = 1;
    SHORT trueType = IsTrueTypeEnabled();
    if (SHORT rc = LabelFace(node, lf, trueType)) return rc;
    if (trueType) {
        lf.lfCharSet = 0;
        lf.lfOutPrecision = 4;
        // The bit is OR-ed in after LabelFace, which assigns the whole byte and would wipe it out
        // if it ran later.
        lf.lfPitchAndFamily |= 4;
    } else {
        lf.lfCharSet = 255;
        lf.lfOutPrecision = 0;
    }
    if (SHORT rc = WMFSetTextColor(node->crColor)) return rc;

    // The box is an estimate from cell sizes, not from font metrics. With nHeight -20, nWidth 0
    // and 6 characters, d is 10, len 60, f 20, g 30 and hh 10.
    SHORT d = lb.nWidth != 0 ? Abs16(lb.nWidth) : static_cast<SHORT>(Abs16(lb.nHeight) / 2);
    if (d < 1) d = 1;
    SHORT len = static_cast<SHORT>(lb.cchText * d);
    SHORT f = Max16(Abs16(lb.nHeight), 8);
    SHORT g = static_cast<SHORT>(len / 2), hh = static_cast<SHORT>(f / 2);
    SHORT x = node->xOrg, y = node->yOrg;
    G2RECT &box = node->rcBox;
    // The low two bits place the text to the right of the anchor, centred on it, or to its left.
    // Centred at x = 100 with len 60 the box runs from 70 to 130. Value 3 keeps the node's own
    // left and right.
    switch (lb.bAlign & 3) {
    case 0: box.left = Min16(x, static_cast<SHORT>(x + len)); box.right = Max16(x, static_cast<SHORT>(x + len)); break;
    case 1: box.left = static_cast<SHORT>(x - g); box.right = static_cast<SHORT>(x + g); break;
    case 2: box.left = Min16(x, static_cast<SHORT>(x - len)); box.right = Max16(x, static_cast<SHORT>(x - len)); break;
    default: break;
    }
    if (lb.bAlign <= 10) {
        switch (lb.bAlign & 12) {
        case 0: box.top = Min16(box.top, static_cast<SHORT>(y + f)); box.bottom = Max16(box.bottom, static_cast<SHORT>(y + f)); break;
        case 4: box.top = static_cast<SHORT>(y - hh); box.bottom = static_cast<SHORT>(y + hh); break;
        case 8: box.top = Min16(y, static_cast<SHORT>(y - f)); box.bottom = Max16(y, static_cast<SHORT>(y + f)); break;
        default: break;
        }
    }
    TransformTextRect(&box);
    if (SHORT rc = WMFSetTextAlign(lb.bAlign)) return rc;
    if (SHORT rc = CreateLabelFont(lf)) return rc;
    if (SHORT rc = EmitTextOut(node)) return rc;
    if (node->nAngle != 0) {
        SHORT m = Max16(Abs16(lb.nHeight), Abs16(lb.nWidth));
        box.left = static_cast<SHORT>(box.left - m);
        box.right = static_cast<SHORT>(box.right + m);
    }
    return 0;
}

// The HP-GL form's label: bAlign holds SetTextAlign flags, written as they
// are, and nAngle the reading direction (counter-clockwise on the page).
// The box is the text's cell rectangle turned with the text.
SHORT RenderLabelRotated(DRAWOBJECT *node)
{
    DRAWLABEL &lb = node->label;
    if (lb.cchText <= 0) return 0;
    if (lb.hText == nullptr) return 0;
    LOGFONT lf{};
    lf.lfHeight = lb.nHeight;
    // The font width is the mean of height and width: 20 and 10 give 15. The box below uses nWidth
    // alone.
    lf.lfWidth = Abs16(static_cast<SHORT>((lb.nHeight + lb.nWidth) / 2));
    lf.lfEscapement = lf.lfOrientation = node->nAngle;
    lf.lfWeight = (node->bStyle & 1) ? 700 : 400;
    lf.lfItalic = (node->bStyle >> 1) & 1;
    lf.lfStrikeOut = (node->bStyle >> 2) & 1;
    lf.lfUnderline = (node->bStyle >> 3) & 1;
    lf.lfQuality = 1;
    SHORT trueType = IsTrueTypeEnabled();
    if (SHORT rc = LabelFace(node, lf, trueType)) return rc;
    FILTEROPTION *opt = g2State.lpOption;
    if (trueType || (opt != nullptr && (opt->dwOption & 8) != 0)) {
        lf.lfCharSet = 0;
        lf.lfOutPrecision = 4;
        lf.lfPitchAndFamily |= 4;
    } else {
        lf.lfCharSet = 255;
        lf.lfOutPrecision = 0;
    }
    if (SHORT rc = WMFSetTextColor(node->crColor)) return rc;

    double ex = static_cast<double>(Max16(Abs16(lb.nWidth), 8)) * lb.cchText;
    double ey = Max16(Abs16(lb.nHeight), 8);
    // u runs along the text and v upwards from the anchor. With nWidth 10, nHeight 20 and 6
    // characters the cell starts as u 0 to 60, v -20 to 0.
    double u0 = 0, v0 = -ey;  // left, top: the cell lies below the anchor
    BYTE flags = lb.bAlign;
    // Centre (6) contains the bit of right (2), so the masked value must be compared whole;
    // testing bit 2 alone would match both. Centring moves the 60-wide cell to -30..30, right
    // alignment to -60..0.
    if ((flags & 6) == 6) u0 = -ex / 2;
    else if ((flags & 6) == 2) u0 = -ex;
    if ((flags & 24) != 0) v0 = 0;  // bottom or baseline: the cell lies above
    double a = G2NormalAngle(node->nAngle) / 1800.0 * 3.14159;
    double c = std::cos(a), s = std::sin(a);
    // An upward offset is added where y grows upwards and subtracted otherwise. The default 60 by
    // 20 cell at anchor (100, 100), turned by 900, spans x 100 to 120, and y 100 to 160 with fYUp
    // set or 40 to 100 without.
    double ySign = g2State.fYUp ? 1.0 : -1.0;
    double minx = 0, maxx = 0, miny = 0, maxy = 0;
    // Bit 0 of i picks the right edge and bit 1 the top edge. Corner 0 seeds the four limits, so
    // their zero starting values never enter the box.
    for (int i = 0; i < 4; i++) {
        double u = u0 + ((i & 1) ? ex : 0), v = v0 + ((i & 2) ? ey : 0);
        double px = node->xOrg + u * c - v * s;
        double py = node->yOrg + ySign * (u * s + v * c);
        if (i == 0 || px < minx) minx = px;
        if (i == 0 || px > maxx) maxx = px;
        if (i == 0 || py < miny) miny = py;
        if (i == 0 || py > maxy) maxy = py;
    }
    node->rcBox = G2RECT{G2Short(minx), G2Short(miny), G2Short(maxx), G2Short(maxy)};
    TransformTextRect(&node->rcBox);
    if (SHORT rc = WMFSetTextAlignFlags(flags)) return rc;
    if (SHORT rc = CreateLabelFont(lf)) return rc;
    return EmitTextOut(node);
}

// Text nodes (kind 25) carry rich text that only the DRAW front end builds,
// and it writes them itself: this form draws nothing for them.
SHORT RenderText(DRAWOBJECT *) { return 0; }
