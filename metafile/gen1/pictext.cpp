// Labels and rich-text nodes: each text run becomes a font in object slot 2
// (offered to the host's font-mapping callback first), the text colour, the
// alignment and one TextOut record.
//
// A Label (kind 5) is one string in one font. A Text node (kind 25) holds a
// block of lines; each line's run data is a list of items that change the
// font or the colour or draw a run of text. The block names its face-name
// and run-data blocks by small numbers, the way the 16-bit platform's block
// handles were numbers; PicTextHandle gives a block such a number.
#include <cmath>
#include <cstring>

#include "gen1.h"

namespace {

// ---------------------------------------------------------------- handle numbers

// Numbers 1 .. kTextHandles - 1 name blocks; 0 names none. Face names are
// stored in single bytes, so they need numbers below 256: the lowest free
// number is always given first.
constexpr WORD kTextHandles = 1024;
HGLOBAL textHandles[kTextHandles];

// ---------------------------------------------------------------- helpers

SHORT Add16(SHORT a, int b) { return static_cast<SHORT>(static_cast<int>(a) + b); }

void SetFace(LOGFONT &lf, LPCSTR face)
{
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    size_t n = std::strlen(face);
    if (n > sizeof lf.lfFaceName - 1) n = sizeof lf.lfFaceName - 1;
    std::memcpy(lf.lfFaceName, face, n);
}

// Copies a zero-terminated face name out of its block; a block without a
// terminator gives the bytes it holds. 64 when the block cannot be locked.
SHORT ReadFaceName(HGLOBAL h, char (&face)[256])
{
    const char *p = h ? static_cast<const char *>(GlobalLock(h)) : nullptr;
    if (p == nullptr) return 64;
    DWORD size = GlobalSize(h);
    size_t n = 0;
    while (n < size && n < sizeof face - 1 && p[n] != 0) n++;
    std::memcpy(face, p, n);
    face[n] = 0;
    GlobalUnlock(h);
    return 0;
}

// The face of a font: the mapped name of the face block, or the default
// face ("Arial" with TrueType, "system" without) with pitch 0x30.
SHORT ChooseFace(LOGFONT &lf, HGLOBAL hFace, SHORT trueType, SHORT &pitch)
{
    pitch = 0x30;
    if (hFace == nullptr) {
        SetFace(lf, trueType ? "Arial" : "system");
        return 0;
    }
    char face[256];
    if (SHORT rc = ReadFaceName(hFace, face)) return rc;
    PicMapFaceName(face, &pitch, lf.lfFaceName, trueType);
    return 0;
}

// Replaces the font in slot 2 by lf, after the host has seen (and perhaps
// rewritten) it.
SHORT ReplaceFont(LOGFONT &lf)
{
    if (SHORT rc = WMFFreeObjectSlot(2, 3)) return rc;
    FILTEROPTION *opt = picState.lpOption;
    if (opt != nullptr && opt->cbFontMap != nullptr) opt->cbFontMap(2, 0, reinterpret_cast<char *>(&lf));
    return WMFCreateFontIndirect(lf, 2);
}

// A text position into metafile units: the innermost transform level
// (when asked for), then the picture divisor, like every other coordinate,
// so that a picture scaled down to fit 16 bits keeps its text where its
// shapes are. The position stays a FLOAT until the end, so that positions
// beyond 16 bits are divided before they are stored.
void PlaceText(FLOAT x, FLOAT y, bool fLevel, SHORT *point)
{
    SHORT depth = picState.nTransformDepth;
    if (fLevel && depth >= 0 && depth < PIC_MAXTRANSFORMS) {
        const PICTRANSFORM &level = picState.transforms[depth];
        x = std::trunc(level.xScale * x);
        y = std::trunc(level.yScale * y);
        x = std::trunc(level.node->xOrg + x);
        y = std::trunc(level.node->yOrg + y);
    }
    FLOAT d = picState.wDivisor > 1 ? static_cast<FLOAT>(picState.wDivisor) : 1.0f;
    point[0] = PicFloatToShort(x / d);
    point[1] = PicFloatToShort(y / d);
}

SHORT PutPosition(const SHORT *point)
{
    if (SHORT rc = WMFPutWord(static_cast<WORD>(point[1]))) return rc;
    return WMFPutWord(static_cast<WORD>(point[0]));
}

// ---------------------------------------------------------------- Text blocks

// Fixed part of a Text block and of each line entry.
constexpr DWORD kTextAlign = 1;
constexpr DWORD kTextEscapement = 4;
constexpr DWORD kTextFace = 6;
constexpr DWORD kTextStyle = 7;
constexpr DWORD kTextWidth = 8;
constexpr DWORD kTextHeight = 10;
constexpr DWORD kTextLines = 12;
constexpr DWORD kTextHead = 14;
constexpr DWORD kLineStride = 31;
constexpr DWORD kLineX = 29;
constexpr DWORD kLineY = 31;
constexpr DWORD kLineRuns = 37;

SHORT BlockShort(const BYTE *p, DWORD off) { return static_cast<SHORT>(GetINTELWORD(p + off)); }

// Bytes a block of n lines needs.
DWORD TextBlockSize(SHORT nLines)
{
    if (nLines <= 0) return kTextHead;
    return kLineRuns + 2 + kLineStride * static_cast<DWORD>(nLines - 1);
}

// Font-change items take the style bits of the node's style byte.
void SetStyle(LOGFONT &lf, BYTE bits)
{
    lf.lfWeight = (bits & 1) ? 700 : 400;
    lf.lfItalic = (bits >> 1) & 1;
    lf.lfStrikeOut = (bits >> 2) & 1;
    lf.lfUnderline = (bits >> 3) & 1;
}

// The run items of one line, each from its code byte.
constexpr BYTE kRunEnd = 0;
constexpr BYTE kRunFont = 1;
constexpr BYTE kRunSkip = 3;
constexpr BYTE kRunText = 4;
constexpr BYTE kRunColor = 6;

// Writes the items of one line's run data. Every item must lie inside the
// block, the end code included; a run that leaves it gives 64.
SHORT RenderTextLine(PICOBJECT *node, const BYTE *block, const BYTE *run, DWORD size, SHORT lineX, SHORT lineY,
                     SHORT trueType)
{
    LOGFONT &lf = picState.lf;
    SHORT g = -1;
    DWORD pos = 0;
    for (;;) {
        if (pos >= size) return 64;
        DWORD left = size - pos;
        const BYTE *item = run + pos;
        switch (item[0]) {
        case kRunEnd:
            return 0;
        case kRunFont: {
            if (left < 9) return 64;
            lf.lfWidth = BlockShort(item, 5);
            lf.lfHeight = BlockShort(item, 7);
            SetStyle(lf, item[4]);
            lf.lfEscapement = lf.lfOrientation = BlockShort(block, kTextEscapement);
            lf.lfOutPrecision = 0;
            lf.lfClipPrecision = 0x10;
            lf.lfQuality = 1;
            SHORT pitch;
            HGLOBAL hFace = item[3] ? PicTextBlock(item[3]) : nullptr;
            if (item[3] != 0 && hFace == nullptr) return 64;
            if (SHORT rc = ChooseFace(lf, hFace, trueType, pitch)) return rc;
            lf.lfPitchAndFamily = static_cast<BYTE>(pitch);
            lf.lfCharSet = trueType ? 0 : 255;
            pos += 9;
            break;
        }
        case kRunSkip:
            if (left < 12) return 64;
            pos += 12;
            break;
        case kRunText: {
            if (left < 17) return 64;
            WORD n = GetINTELWORD(item + 15);
            if (left - 17 < n) return 64;
            g = Add16(g, 1);
            if (SHORT rc = WMFSetTextColor(picState.crText)) return rc;
            if (SHORT rc = WMFSetTextAlign(picState.bTextAlign)) return rc;
            if (SHORT rc = ReplaceFont(lf)) return rc;
            DWORD recSize = WMFGetRecordSize(META_TEXTOUT) + (static_cast<DWORD>(n) + 1) / 2;
            if (SHORT rc = WMFWriteRecordHead(recSize, META_TEXTOUT)) return rc;
            if (SHORT rc = WMFPutWord(n)) return rc;
            if (SHORT rc = WMFPutBytes(item + 17, n)) return rc;
            if (n & 1) {
                const BYTE pad = 0xFF;
                if (SHORT rc = WMFPutBytes(&pad, 1)) return rc;
            }
            // The run's place: the node's origin and the line's and run's
            // offsets; a turned line steps along by the block's width per run.
            FLOAT x = std::trunc(node->xOrg) + BlockShort(item, 3) + lineX;
            FLOAT y = std::trunc(node->yOrg) + BlockShort(item, 5) + lineY;
            SHORT a = node->angle;
            FLOAT w = node->rcBox.right - node->rcBox.left;
            FLOAT h = node->rcBox.bottom - node->rcBox.top;
            FLOAT step = static_cast<FLOAT>(g) * static_cast<FLOAT>(BlockShort(block, kTextWidth));
            if (a > 0 && a <= 900) {
                y = std::trunc(h + y);
                x = x + step;
            } else if (a > 900 && a <= 1800) {
                x = std::trunc(w + x) + step;
                y = std::trunc(h + y);
            } else if (a > 1800 && a <= 2700) {
                x = std::trunc(w + x) - step;
            } else if (a > 2700 && a <= 3600) {
                x = x - step;
            }
            SHORT pt[2];
            PlaceText(x, y, true, pt);
            if (SHORT rc = PutPosition(pt)) return rc;
            pos += 17 + static_cast<DWORD>(n);
            break;
        }
        case kRunColor:
            if (left < 6) return 64;
            picState.crText = RGB(item[5], item[4], item[3]);
            pos += 6;
            break;
        default: {
            if (left < 3) return 64;
            WORD n = GetINTELWORD(item + 1);
            if (left - 3 < n) return 64;
            pos += 3 + static_cast<DWORD>(n);
            break;
        }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- handle numbers

WORD PicTextHandle(HGLOBAL h)
{
    if (h == nullptr) return 0;
    for (WORD i = 1; i < kTextHandles; i++) {
        if (textHandles[i] == h) return i;
    }
    for (WORD i = 1; i < kTextHandles; i++) {
        if (textHandles[i] == nullptr) {
            textHandles[i] = h;
            return i;
        }
    }
    return 0;
}

HGLOBAL PicTextBlock(WORD n) { return n < kTextHandles ? textHandles[n] : nullptr; }

void PicFreeTextHandle(WORD n)
{
    HGLOBAL h = PicTextBlock(n);
    if (h == nullptr) return;
    textHandles[n] = nullptr;
    FreeGlobalBlock(h);
}

void PicFreeTextBlock(HGLOBAL hText)
{
    if (hText == nullptr) return;
    const BYTE *block = static_cast<const BYTE *>(GlobalLock(hText));
    if (block == nullptr) return;
    DWORD size = GlobalSize(hText);
    if (size >= kTextHead) {
        SHORT nLines = BlockShort(block, kTextLines);
        for (SHORT i = 0; i < nLines && TextBlockSize(static_cast<SHORT>(i + 1)) <= size; i++)
            PicFreeTextHandle(GetINTELWORD(block + kLineRuns + kLineStride * static_cast<DWORD>(i)));
    }
    GlobalUnlock(hText);
    FreeGlobalBlock(hText);
}

// ---------------------------------------------------------------- labels

SHORT CopyLabelText(LPSTR src, LPSTR dst, SHORT *count)
{
    SHORT n = *count > 0 ? *count : 0;
    for (SHORT i = 0; i < n; i++) {
        char c = src[i];
        dst[i] = (c == 13 || c == 10) ? ' ' : c;
    }
    *count = n;
    return n;
}

void PicTransformTextPoint(SHORT *point) { PlaceText(point[0], point[1], true, point); }

SHORT PicEmitTextOut(PICOBJECT *node)
{
    PICLABELPART &label = node->label;
    SHORT n = label.cchText;
    if (n <= 0) return 0;

    // The text, with line breaks as blanks; the block must hold all of it.
    char *text = label.hText ? static_cast<char *>(GlobalLock(label.hText)) : nullptr;
    if (text == nullptr) return 64;
    if (GlobalSize(label.hText) < static_cast<DWORD>(n)) {
        GlobalUnlock(label.hText);
        return 64;
    }
    char *copy = static_cast<char *>(SupAlloc(static_cast<DWORD>(n) + 2));
    if (copy == nullptr) {
        GlobalUnlock(label.hText);
        return 64;
    }
    SHORT count = n;
    CopyLabelText(text, copy, &count);
    GlobalUnlock(label.hText);

    DWORD size = WMFGetRecordSize(META_TEXTOUT) + (static_cast<DWORD>(n) + 1) / 2;
    SHORT rc = WMFWriteRecordHead(size, META_TEXTOUT);
    if (rc == 0) rc = WMFPutWord(static_cast<WORD>(n));
    if (rc == 0) rc = WMFPutBytes(copy, static_cast<DWORD>(n));
    SupFree(copy);
    if (rc != 0) return rc;
    FreeGlobalBlock(label.hText);
    label.hText = nullptr;
    if (n & 1) {
        const BYTE pad = 0xFF;
        if (SHORT r = WMFPutBytes(&pad, 1)) return r;
    }

    // A turned label is placed at its own position: only the divisor applies.
    FLOAT x = label.xText != 0 ? static_cast<FLOAT>(label.xText) : std::trunc(node->xOrg);
    FLOAT y = label.yText != 0 ? static_cast<FLOAT>(label.yText) : std::trunc(node->yOrg);
    SHORT pt[2];
    PlaceText(x, y, node->angle == 0, pt);
    return PutPosition(pt);
}

SHORT PicRenderLabel(PICOBJECT *node)
{
    PICLABELPART &label = node->label;
    if (label.cchText <= 0) return 0;

    LOGFONT &lf = picState.lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = label.fontHeight;
    lf.lfWidth = label.fontWidth;
    lf.lfEscapement = lf.lfOrientation = node->angle;
    SetStyle(lf, node->style);
    lf.lfClipPrecision = 0x10;
    lf.lfQuality = 1;

    SHORT trueType = IsTrueTypeEnabled();
    SHORT pitch;
    if (SHORT rc = ChooseFace(lf, label.hFace, trueType, pitch)) return rc;
    if (trueType) {
        lf.lfCharSet = 0;
        lf.lfPitchAndFamily = static_cast<BYTE>(pitch | 4);
        lf.lfOutPrecision = 4;
    } else {
        lf.lfCharSet = 255;
        lf.lfPitchAndFamily = static_cast<BYTE>(pitch);
        lf.lfOutPrecision = 0;
    }

    if (SHORT rc = ReplaceFont(lf)) return rc;
    if (SHORT rc = WMFSetTextColor(node->penColor)) return rc;
    if (SHORT rc = WMFSetTextAlign(label.textAlign)) return rc;
    return PicEmitTextOut(node);
}

// ---------------------------------------------------------------- Text nodes

SHORT PicSetTextFont(BYTE *block, PICOBJECT *node)
{
    LOGFONT &lf = picState.lf;
    std::memset(&lf, 0, sizeof lf);
    int height = 3 * (BlockShort(block, kTextHeight) / 4);
    for (SHORT i = picState.nTransformDepth; i >= 0 && i < PIC_MAXTRANSFORMS; i--)
        height = PicFloatToShort(picState.transforms[i].yScale * static_cast<FLOAT>(height));
    lf.lfHeight = static_cast<SHORT>(height);
    lf.lfWidth = static_cast<SHORT>(3 * (BlockShort(block, kTextWidth) / 4));
    lf.lfEscapement = lf.lfOrientation = node->angle;
    SetStyle(lf, block[kTextStyle]);
    lf.lfOutPrecision = 0;
    lf.lfClipPrecision = 0x10;
    lf.lfQuality = 1;

    SHORT trueType = IsTrueTypeEnabled();
    SHORT pitch;
    BYTE face = block[kTextFace];
    HGLOBAL hFace = face ? PicTextBlock(face) : nullptr;
    if (face != 0 && hFace == nullptr) return 64;
    if (SHORT rc = ChooseFace(lf, hFace, trueType, pitch)) return rc;
    lf.lfPitchAndFamily = static_cast<BYTE>(pitch);
    lf.lfCharSet = trueType ? 0 : 255;

    picState.crText = node->penColor;
    picState.bTextAlign = block[kTextAlign];
    return 0;
}

SHORT PicRenderText(PICOBJECT *node)
{
    HGLOBAL hText = node->text.hText;
    BYTE *block = hText ? static_cast<BYTE *>(GlobalLock(hText)) : nullptr;
    if (block == nullptr) return 64;
    DWORD size = GlobalSize(hText);
    SHORT nLines = size >= kTextHead ? BlockShort(block, kTextLines) : 0;
    SHORT rc = 0;
    if (size < kTextHead || TextBlockSize(nLines) > size) rc = 64;
    if (rc == 0) rc = PicSetTextFont(block, node);

    SHORT trueType = IsTrueTypeEnabled();
    for (SHORT i = 0; rc == 0 && i < nLines; i++) {
        DWORD entry = kLineStride * static_cast<DWORD>(i);
        WORD hRuns = GetINTELWORD(block + kLineRuns + entry);
        HGLOBAL h = PicTextBlock(hRuns);
        const BYTE *run = h ? static_cast<const BYTE *>(GlobalLock(h)) : nullptr;
        if (run == nullptr) {
            rc = 64;
            break;
        }
        rc = RenderTextLine(node, block, run, GlobalSize(h), BlockShort(block, kLineX + entry),
                            BlockShort(block, kLineY + entry), trueType);
        GlobalUnlock(h);
        if (rc == 0) PicFreeTextHandle(hRuns);
    }
    GlobalUnlock(hText);

    // The block and the run data still held are released on failure too: a
    // Text node is written once and holds nothing afterwards.
    PicFreeTextBlock(hText);
    node->text.hText = nullptr;
    return rc;
}

void PicMapFaceName(LPSTR face, SHORT *pitchAndFamily, LPSTR windowsFace, SHORT trueType)
{
    MapFaceNameIn(PicPlainFaceMap, face, pitchAndFamily, windowsFace, trueType);
}
