// The placeable metafile around a picture: placeable header, METAHEADER and
// the opening records at the start; the closing records, the end-of-file
// record and the patched header values at the end.
#include <cstring>
#include <initializer_list>

#include "gen1.h"

namespace {

constexpr DWORD kPlaceableKey = 0x9AC6CDD7;
constexpr DWORD kPlaceableSize = 22;

// The LOGFONT of slots 2 and 5 at the start of a file.
LOGFONT DefaultLogFont()
{
    LOGFONT lf{};
    lf.lfWeight = 350;
    lf.lfCharSet = 255;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = 0x30;
    return lf;
}

WORD Inch(FILTEROPTION *opt, WORD wDefault)
{
    return opt != nullptr && opt->dpi != 0 ? opt->dpi : wDefault;
}

WORD Checksum(const BYTE *header)
{
    WORD sum = 0;
    for (int i = 0; i < 10; i++) sum ^= GetINTELWORD(header + 2 * i);
    return sum;
}

SHORT Abs16(SHORT v) { return v < 0 ? static_cast<SHORT>(-v) : v; }

SHORT SeekTo(DWORD pos) { return StmSeek(wmfState.fpOut, static_cast<long>(pos), 0) == 0 ? 0 : 11; }

SHORT PutWords(std::initializer_list<WORD> words)
{
    for (WORD w : words) {
        if (SHORT rc = WMFPutWord(w)) return rc;
    }
    return 0;
}

}  // namespace

SHORT PicWritePlaceableHeader(STREAM out)
{
    const PICWRITERSTATE &ps = picState;
    BYTE b[kPlaceableSize];
    SetINTELDWORD(b + 0, kPlaceableKey);
    SetINTELWORD(b + 4, 0);
    SetINTELWORD(b + 6, 0);
    SetINTELWORD(b + 8, 0);
    SetINTELWORD(b + 10, static_cast<WORD>(Abs16(static_cast<SHORT>(ps.right - ps.left))));
    SetINTELWORD(b + 12, static_cast<WORD>(Abs16(static_cast<SHORT>(ps.top - ps.bottom))));
    SetINTELWORD(b + 14, Inch(ps.lpOption, 72));
    SetINTELDWORD(b + 16, 0);
    SetINTELWORD(b + 20, Checksum(b));
    return StmWrite(b, 1, sizeof b, out) == sizeof b ? 0 : 13;
}

SHORT PicBeginMetafile(SHORT withWindow)
{
    PICWRITERSTATE &ps = picState;
    if (SHORT rc = PicWritePlaceableHeader(wmfState.fpOut)) return rc;

    ps.dwMetaHeaderPos = kPlaceableSize;
    if (SHORT rc = WMFWriteMetaHeaderPlaceholder(0)) return rc;

    ps.pen = PICPEN{0, 1, 0, 0};
    ps.brush = PICBRUSH{0, 0, 0};
    ps.lf = DefaultLogFont();

    if (withWindow) {
        if (SHORT rc = WMFWriteWindowPlaceholders(&ps.dwWindowOrgPos, &ps.dwWindowExtPos)) return rc;
    }

    if (SHORT rc = WMFSaveDC()) return rc;
    for (SHORT base : {SHORT{0}, SHORT{3}}) {
        if (SHORT rc = PicWMFCreatePenIndirect(ps.pen.style, ps.pen.width, ps.pen.widthY, ps.pen.color, base))
            return rc;
        if (SHORT rc = WMFCreateBrushIndirect(ps.brush.style, ps.brush.color, ps.brush.hatch,
                                              static_cast<SHORT>(base + 1)))
            return rc;
        if (SHORT rc = WMFCreateFontIndirect(ps.lf, static_cast<SHORT>(base + 2))) return rc;
    }
    if (SHORT rc = WMFSetBkMode(1)) return rc;
    return WMFSetROP2(13);
}

// Every write and seek of the closing sequence is checked: a file that ends
// without its closing records, its end-of-file record or its patched header
// values is a failed conversion (13 for a write, 11 for a seek).
SHORT PicEndMetafile(SHORT withWindow)
{
    PICWRITERSTATE &ps = picState;
    if (SHORT rc = DeleteDefaultObjects()) return rc;
    if (SHORT rc = WMFPutDWord(3)) return rc;
    if (SHORT rc = WMFPutWord(META_EOF)) return rc;

    long end = StmTell(wmfState.fpOut);
    if (end < 0) return 11;
    DWORD size = static_cast<DWORD>(end);
#ifdef QVX_SDW
    // The Ami Pro drawing writer's size counts the whole file, placeable
    // header included.
#else
    if (ps.dwMetaHeaderPos == kPlaceableSize) size -= kPlaceableSize;
#endif
    size /= 2;

    if (ps.dwMetaHeaderPos == kPlaceableSize) {
#ifdef QVX_SDW
        // Ami Pro drawing bounds are unsigned 16-bit values and are ordered
        // so; the units per inch follow their 16-bit differences.
        WORD l = static_cast<WORD>(ps.left), r = static_cast<WORD>(ps.right);
        WORD t = static_cast<WORD>(ps.top), b16 = static_cast<WORD>(ps.bottom);
        SHORT left = static_cast<SHORT>(l < r ? l : r), right = static_cast<SHORT>(l < r ? r : l);
        SHORT top = static_cast<SHORT>(t < b16 ? t : b16), bottom = static_cast<SHORT>(t < b16 ? b16 : t);
        bool large = static_cast<SHORT>(right - left) > 1440 || static_cast<SHORT>(bottom - top) > 1440;
#else
        SHORT left = ps.left < ps.right ? ps.left : ps.right;
        SHORT right = ps.left < ps.right ? ps.right : ps.left;
        SHORT top = ps.top < ps.bottom ? ps.top : ps.bottom;
        SHORT bottom = ps.top < ps.bottom ? ps.bottom : ps.top;
        bool large = (right - left) > 1440 || (bottom - top) > 1440;
#endif
        WORD inch = Inch(ps.lpOption, large ? 1440 : 72);

        BYTE b[kPlaceableSize];
        SetINTELDWORD(b + 0, kPlaceableKey);
        SetINTELWORD(b + 4, 0);
        SetINTELWORD(b + 6, static_cast<WORD>(left));
        SetINTELWORD(b + 8, static_cast<WORD>(top));
        SetINTELWORD(b + 10, static_cast<WORD>(right));
        SetINTELWORD(b + 12, static_cast<WORD>(bottom));
        SetINTELWORD(b + 14, inch);
        SetINTELDWORD(b + 16, 0);
        if (SHORT rc = SeekTo(6)) return rc;
        if (SHORT rc = WMFPutBytes(b + 6, 10)) return rc;
        if (SHORT rc = SeekTo(20)) return rc;
        if (SHORT rc = WMFPutWord(Checksum(b))) return rc;
    }

    if (SHORT rc = SeekTo(ps.dwMetaHeaderPos + 6)) return rc;
    if (SHORT rc = WMFPutDWord(size)) return rc;
    if (SHORT rc = WMFPutWord(wmfState.nObjects)) return rc;

    if (withWindow) {
        if (SHORT rc = SeekTo(ps.dwWindowExtPos + 6)) return rc;
        if (SHORT rc = PutWords({static_cast<WORD>(ps.bottom - ps.top), static_cast<WORD>(ps.right - ps.left)}))
            return rc;
        if (SHORT rc = SeekTo(ps.dwWindowOrgPos + 6)) return rc;
        if (SHORT rc = PutWords({static_cast<WORD>(ps.top), static_cast<WORD>(ps.left)})) return rc;
    }

    if (SHORT rc = SeekTo(ps.dwMetaHeaderPos + 12)) return rc;
    return WMFPutDWord(wmfState.dwMaxRecord);
}
