// The SDW object converters, one per node kind, and the selection of pens,
// brushes and fonts from the current attributes. Points and boxes are
// written in the drawing's units, unchanged.
#include <cstring>

#include "sdw.h"

namespace {

// Arcs, rectangles and points are accepted but produce no records. Returning 0 counts as success,
// and because the attributes are not resolved here either, such a node leaves the writer's current
// attributes as they were.
short ConvertSDWArc(SDWNODE *) { return 0; }
short ConvertSDWRectangle(SDWNODE *) { return 0; }
short ConvertSDWPoint(SDWNODE *) { return 0; }
// Metafile images read from METAFILEIMG records are not written.
short ConvertSDWComment(SDWNODE *) { return 0; }

// The usual order for a converter: resolving the node's attributes comes first, because the pen is
// then chosen from the current attributes in sdwWriter. No brush is selected, since a line has no
// interior.
short ConvertSDWLine(SDWNODE *node)
{
    auto *line = static_cast<SDWLINEDATA *>(node->lpData);
    if (short rc = ResolveSDWAttributes(node->lpAttributes, node->nAttributes)) return rc;
    if (short rc = SelectSDWPen(sdwWriter.lpLineStyle)) return rc;
    // Line ends are kept in the drawing but not drawn.
    if (short rc = WMFMoveTo(line->x1, line->y1)) return rc;
    return WMFLineTo(line->x2, line->y2);
}

// The points stay with the drawing, flattened, so that a second save of the
// same drawing writes the same records.
short ConvertSDWCurve(SDWNODE *node)
{
    auto *curve = static_cast<SDWCURVEDATA *>(node->lpData);
    // An empty curve returns before any attribute or record is touched.
    if (curve->nPoints == 0) return 0;
    if (short rc = ResolveSDWAttributes(node->lpAttributes, node->nAttributes)) return rc;
    // Flattening can replace lpPoints and change nPoints, so the limit check, the record size and
    // the buffer below must all use the values found after this call.
    if (short rc = FlattenSDWCurve(curve)) return rc;
    if (short rc = SelectSDWPen(sdwWriter.lpLineStyle)) return rc;
    if (short rc = SelectSDWBrush(sdwWriter.lpFill)) return rc;
    // The record stores its point count in one 16-bit word; a larger count is refused with 420
    // before the record head goes out.
    if (curve->nPoints > 0xFFFF) return 420;
    WORD function = (curve->wFlags & 0x100) ? META_POLYGON : META_POLYLINE;
    // Record sizes count 16-bit words and a point takes two of them: 3 points add 6 words here,
    // which are the 12 bytes written at the end.
    DWORD size = WMFGetRecordSize(function) + 2 * curve->nPoints;
    if (short rc = WMFWriteRecordHead(size, function)) return rc;
    if (short rc = WMFPutWord(static_cast<WORD>(curve->nPoints))) return rc;
    SupBlock buf(4 * curve->nPoints);
    if (buf.get() == nullptr) return 64;
    for (DWORD i = 0; i < curve->nPoints; i++) {
        SetINTELWORD(buf.get() + 4 * i, static_cast<WORD>(curve->lpPoints[i].x));
        SetINTELWORD(buf.get() + 4 * i + 2, static_cast<WORD>(curve->lpPoints[i].y));
    }
    return WMFPutBytes(buf.get(), 4 * curve->nPoints);
}

// A group writes no record of its own and selects no pen, brush or font; resolving its attributes
// is its only effect.
short ConvertSDWGroup(SDWNODE *node) { return ResolveSDWAttributes(node->lpAttributes, node->nAttributes); }

short ConvertSDWText(SDWNODE *node)
{
    auto *text = static_cast<SDWTEXTDATA *>(node->lpData);
    // Empty text returns early, so no font or colour records are written for it.
    if (text->nLength == 0 || text->lpText == nullptr) return 0;
    if (short rc = ResolveSDWAttributes(node->lpAttributes, node->nAttributes)) return rc;
    if (short rc = SelectSDWFont(sdwWriter.lpFont)) return rc;
    if (short rc = WMFSetTextColor(sdwWriter.crText)) return rc;
    if (short rc = WMFSetTextAlign(0)) return rc;
    // With a divisor of 1 the call only applies the adjust flag, so a stored 100 with its flag set
    // becomes 101.
    SDWPOINT pt{SDWCoordDivide(text->x1, 1), SDWCoordDivide(text->y1, 1)};
    return SDWWriteTextOut(&pt, text->lpText, text->nLength);
}

// The embedded BMP is checked against its block before anything of it is
// written: headers, a colour table of at most 256 entries and the bits must
// lie in the block (300 otherwise). One byte count serves the record size,
// the bits written and the written header's biSizeImage: stride x |height|,
// or biSizeImage for run-length bitmaps.
short ConvertSDWBitmap(SDWNODE *node)
{
    // The device context is saved before the bitmap is checked. From here on errors are collected
    // in rc instead of returned, so that each path reaches the restore and the SupFree at the end.
    if (short rc = WMFSaveDC()) return rc;
    auto *bitmap = static_cast<SDWBITMAPDATA *>(node->lpData);
    SHORT x1 = SDWCoordDivide(bitmap->dst[0], 1), y1 = SDWCoordDivide(bitmap->dst[1], 1);
    SHORT x2 = SDWCoordDivide(bitmap->dst[2], 1), y2 = SDWCoordDivide(bitmap->dst[3], 1);

    short rc = 0;
    bool palette = false;
    BYTE *work = static_cast<BYTE *>(SupAlloc(1024));
    if (work == nullptr) rc = 64;

    const BYTE *img = bitmap->lpImage;
    const DWORD have = img != nullptr ? bitmap->cbImage : 0;
    // This refers to the shared header in bmpState, not to a local copy; the one field that has to
    // differ in the output is changed in a separate copy further down.
    BITMAPINFOHEADER &bi = bmpState.bmih;
    DWORD count = 0, bytes = 0;
    if (rc == 0) {
        if (have < BMP_FILEHEADER_SIZE + BMP_INFOHEADER_SIZE) {
            rc = 300;
        } else {
            GetBMPFileHeader(&bmpState.bmfh, img);
            GetBMPInfoHeader(&bi, img + BMP_FILEHEADER_SIZE);
            switch (bi.biBitCount) {
            case 1: count = 2; break;
            case 2: count = 4; break;
            case 4: count = 16; break;
            case 8: count = 256; break;
            default: count = 0; break;
            }
            // A non-zero biClrUsed overrides the count implied by the depth: an 8-bit image with
            // 16 colours used has a 64-byte table, and its bits start at 54 + 64.
            if (bi.biClrUsed != 0) count = bi.biClrUsed;
            uint64_t width = bi.biWidth < 0 ? 0 : static_cast<uint64_t>(bi.biWidth);
            // A negative height marks a top-down bitmap, so its magnitude is used. It is widened
            // before the sign change because the lowest 32-bit value has no positive counterpart.
            uint64_t height = bi.biHeight < 0 ? -static_cast<int64_t>(bi.biHeight) : bi.biHeight;
            uint64_t rowBytes = (width * bi.biBitCount + 7) / 8 * (bi.biPlanes == 0 ? 1 : bi.biPlanes);
            // Rows are padded to four bytes. A 24-bit image 5 pixels wide and 3 high has 15 bytes
            // per row, a stride of 16 and 48 bytes of bits, so its block must hold at least 54 +
            // 48 = 102 bytes.
            uint64_t stride = (rowBytes + 3) / 4 * 4;
            uint64_t n = (bi.biCompression == 1 || bi.biCompression == 2) ? bi.biSizeImage : stride * height;
            uint64_t need = 54 + 4 * static_cast<uint64_t>(count) + n;
            if (bi.biWidth < 0 || count > 256 || need > have || n > 0x7FFFFFFF) {
                rc = 300;
            } else {
                bytes = static_cast<DWORD>(n);
                bmpState.wRowBytes = static_cast<DWORD>(rowBytes);
                bmpState.wStride = static_cast<DWORD>(stride);
                GetRGBQuads(bmpState.rgbPalette, img + 54, static_cast<int>(count));
            }
        }
    }
    if (rc == 0 && bi.biBitCount != 24) {
        rc = SDWWriteCreatePalette(6, static_cast<short>(count), bmpState.rgbPalette);
        // Set only once the palette record is out, so the cleanup deletes slot 6 only if it was
        // filled.
        palette = rc == 0;
        if (rc == 0) rc = WMFRealizePalette();
    }
    if (rc == 0) rc = WMFSetStretchBltMode();
    if (rc == 0) {
        // An odd run-length image gets a pad byte, so the record ends on a word.
        DWORD size = (bytes + 1) / 2 + 2 * count + 34;
        rc = WMFWriteRecordHead(size, META_STRETCHDIB);
        WORD usage = (bi.biBitCount == 24 || bi.biBitCount == 0) ? 1 : 0;
        if (rc == 0) rc = WMFPutDWord(0x00CC0020);
        if (rc == 0)
            rc = WMFPutWord(usage);
        if (rc == 0)
            rc = WMFPutWord(static_cast<WORD>(bi.biHeight));
        if (rc == 0)
            rc = WMFPutWord(static_cast<WORD>(bi.biWidth));
        if (rc == 0) rc = WMFPutWord(0);
        if (rc == 0) rc = WMFPutWord(0);
        // The box corners are inclusive, hence the extra one: y1 = 10 and y2 = 19 give a height of
        // 10.
        if (rc == 0) rc = WMFPutWord(static_cast<WORD>(y2 - y1 + 1));
        if (rc == 0) rc = WMFPutWord(static_cast<WORD>(x2 - x1 + 1));
        if (rc == 0) rc = WMFPutWord(static_cast<WORD>(y1));
        if (rc == 0) rc = WMFPutWord(static_cast<WORD>(x1));
        if (rc == 0) {
            // biSizeImage may be zero or differ in the source header; the copy carries the byte
            // count that the record size was computed from.
            BITMAPINFOHEADER out = bi;
            out.biSizeImage = bytes;
            PutBMPInfoHeader(&out, work);
            rc = WMFPutBytes(work, BMP_INFOHEADER_SIZE);
        }
        if (rc == 0 && count > 0) rc = WMFPutBytes(img + 54, 4 * count);
        if (rc == 0 && bytes > 0) rc = HugeStreamWrite(img + 54 + 4 * count, 1, bytes, wmfState.fpOut) == bytes ? 0 : 13;
        if (rc == 0 && (bytes & 1)) rc = WMFPutBytes("", 1);
    }

    // The restore comes before the delete because it takes the palette out of the device context,
    // and a palette still selected cannot be deleted.
    short clean = WMFRestoreDC(-1);
    if (clean == 0 && palette) clean = WMFDeleteObject(6);
    // A cleanup failure is reported as 13 only when nothing failed earlier; otherwise the first
    // error is kept.
    if (rc == 0 && clean != 0) rc = 13;
    SupFree(work);
    return rc;
}

// A colour as stored in the file: red, green, blue, then a fourth byte that
// becomes the top byte (cleared by the record layer).
COLORREF StoredColor(const BYTE *c)
{
    // The result has the COLORREF layout, red lowest: the bytes 0x10, 0x20, 0x30, 0 give
    // 0x00302010.
    return static_cast<COLORREF>(c[0]) | (static_cast<COLORREF>(c[1]) << 8) | (static_cast<COLORREF>(c[2]) << 16) |
           (static_cast<COLORREF>(c[3]) << 24);
}

// The 16-bit form of the adjust rule; zero counts as positive, so a flagged 0 becomes 1.
SHORT Adjusted(SHORT v, SHORT flag)
{
    if (flag == 0) return v;
    return static_cast<SHORT>(v < 0 ? v - 1 : v + 1);
}

}  // namespace

// Rows stand in the order of the SDW_ kind numbers, so a new kind must be added at its own index,
// before the closing null row.
const SDWKINDTYPE SDWKINDTYPES[SDW_KINDS + 1] = {
    {"Arc", 0, ConvertSDWArc},
    {"Curve object", 1, ConvertSDWCurve},
    {"Group", 2, ConvertSDWGroup},
    {"Text", 3, ConvertSDWText},
    {"Line", 4, ConvertSDWLine},
    {"Rectangle", 5, ConvertSDWRectangle},
    {"Bitmap", 6, ConvertSDWBitmap},
    {"Point", 7, ConvertSDWPoint},
    {"Comment", 8, ConvertSDWComment},
    {nullptr, 0, nullptr},
};

SHORT SDWCoordDivide(const SDWCOORD &c, LONG lDivisor)
{
    if (lDivisor == 0) lDivisor = 1;
    LONG q = c.lValue / lDivisor;
    // A remainder and a set flag together still move the result by one unit only: 105 divided by
    // 10 gives 11, with or without the flag, and -105 gives -11.
    if (c.lValue % lDivisor != 0 || c.nFlag != 0) q = c.lValue < 0 ? q - 1 : q + 1;
    return static_cast<SHORT>(q);
}

short SelectSDWPen(const SDWLINESTYLEATTR *lpStyle)
{
    SDWWRITERSTATE &ws = sdwWriter;
    // Style 5 is the null pen, used when the object has no line style. Stored styles above 6 fall
    // back to 0, a solid pen.
    WORD style = 5;
    SHORT width = 0, widthY = 0;
    COLORREF color = 0;
    if (lpStyle != nullptr) {
        style = lpStyle->wStyle <= 6 ? (lpStyle->wStyle & 0x0F) : 0;
        width = Adjusted(lpStyle->nWidth, lpStyle->nWidthFlag);
        // lWidth packs two values, the second width in the low word and its adjust flag in the
        // high word: 0x00010003 gives 3 with a flag, so 4.
        widthY = Adjusted(static_cast<SHORT>(lpStyle->lWidth & 0xFFFF), static_cast<SHORT>(lpStyle->lWidth >> 16));
        color = StoredColor(lpStyle->color);
    }
    // An unchanged pen writes nothing. The cache must therefore match the pen in slot 0, and
    // anything else that replaces that pen has to update it.
    if (style == ws.pen.style && width == ws.pen.width && widthY == ws.pen.widthY && color == ws.pen.color) return 0;
    ws.pen = {style, width, widthY, color};
    if (short rc = WMFFreeObjectSlot(0, 3)) return rc;
    return PicWMFCreatePenIndirect(style, width, widthY, color, 0);
}

short SelectSDWBrush(const SDWFILLATTR *lpFill)
{
    SDWWRITERSTATE &ws = sdwWriter;
    WORD style = 1, hatch = 0;
    COLORREF color = 0x00FFFFFF;
    const SDWPATTERN *pattern = nullptr;
    if (lpFill != nullptr) {
        color = StoredColor(lpFill->color);
        switch (lpFill->wFlags & 0xF0) {
        // The hatch number sits in bits 8 to 11: 0x3C0 selects this case and gives hatch 3.
        case 0xC0: style = 2, hatch = static_cast<WORD>((lpFill->wFlags >> 8) & 0x0F); break;
        case 0x10:
            style = 5, pattern = lpFill->lpPattern;
            color = static_cast<COLORREF>(reinterpret_cast<uintptr_t>(pattern));
            break;
        case 0x40: style = 0; break;
        default: style = 1; break;
        }
    }
    // Pattern brushes skip this comparison and are written anew each time.
    if (style != 5 && style == ws.brush.style && color == ws.brush.color && hatch == ws.brush.hatch) return 0;
    ws.brush = {style, color, hatch};
    if (short rc = WMFFreeObjectSlot(1, 3)) return rc;
    if (style == 5) {
        if (short rc = WMFSetBkColor(ws.crBack)) return rc;
        if (short rc = WMFSetTextColor(ws.crText)) return rc;
        if (pattern == nullptr) return 64;
        return SDWWriteDIBPatternBrush(pattern, 1);
    }
    return WMFCreateBrushIndirect(style, color, hatch, 1);
}

short SelectSDWFont(const SDWFONTATTR *lpFont)
{
    // Without a font attribute no record is written, and the font selected before stays in use.
    // Unlike pens and brushes, fonts have no cache, so each call with a font writes a new one to
    // slot 2.
    if (lpFont == nullptr) return 0;
    LOGFONT lf{};
    lf.lfHeight = Adjusted(lpFont->nHeight, lpFont->nHeightFlag);
    lf.lfWidth = Adjusted(lpFont->nWidth, lpFont->nWidthFlag);
    lf.lfEscapement = lpFont->nAngle;
    lf.lfOrientation = lpFont->nOrientation;
    lf.lfWeight = (lpFont->wStyle & 1) ? 700 : 400;
    lf.lfItalic = (lpFont->wStyle & 2) ? 1 : 0;
    lf.lfUnderline = (lpFont->wStyle & 8) ? 1 : 0;
    lf.lfStrikeOut = (lpFont->wStyle & 4) ? 1 : 0;
    lf.lfClipPrecision = 0;
    lf.lfQuality = 1;

    SHORT trueType = IsTrueTypeEnabled();
    // The face field holds 32 bytes, not always with a zero among them; the
    // LOGFONT takes at most 31 characters and a zero.
    char face[LF_FACESIZE];
    std::memcpy(face, lpFont->szFace, LF_FACESIZE - 1);
    face[LF_FACESIZE - 1] = 0;
    SHORT pitch = 0x30;
    if (face[0] != 0) {
        MapFaceNameIn(PlainFaceMap, face, &pitch, lf.lfFaceName, trueType);
    } else {
        std::strcpy(lf.lfFaceName, trueType ? "Arial" : "system");
    }
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    if (trueType) {
        lf.lfCharSet = 0;
        lf.lfPitchAndFamily = static_cast<BYTE>(pitch | 4);
        lf.lfOutPrecision = 4;
    } else {
        lf.lfCharSet = lpFont->bCharSet == 1 ? 0 : 255;
        lf.lfPitchAndFamily = static_cast<BYTE>(pitch);
        lf.lfOutPrecision = 0;
    }
    if (short rc = WMFFreeObjectSlot(2, 3)) return rc;
    FILTEROPTION *opt = sdwWriter.lpOption;
    if (opt != nullptr && opt->cbFontMap != nullptr) opt->cbFontMap(2, 0, reinterpret_cast<char *>(&lf));
    // The callback receives the LOGFONT itself and may rewrite the face name, so the closing zero
    // is set once more before the record is written.
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    return WMFCreateFontIndirect(lf, 2);
}
