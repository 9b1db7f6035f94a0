// Producer defaults (colour tables and current colours of the programs this
// filter recognises by the metafile name or description) and fonts: the
// font table that FONT LIST fills and the font each TEXT element selects.
#include <cstring>

#include "cgm.h"

namespace {

// One recognised program: the text that a name or description must begin with, and the kind number
// that SetProducerDefaults switches on. Kind 0 has no row, since it is the result when no prefix
// matches.
struct PRODUCER {
    LPCSTR lpszPrefix;
    WORD wKind;
};

constexpr PRODUCER Producers[] = {
    {"GSS*CGM", 1}, {"CDI*CGM", 2}, {"Freelance", 4}, {"APGS", 5}, {"Micrografx", 6}, {"IBM CAD 1.2", 7}, {"HGW", 8},
};

constexpr COLORREF Colours01[] = {0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF,
                                  0xFF00FF, 0xFFFF00, 0x000000, 0xFFFFFF, 0x007F7F, 0xFF007F,
                                  0xFF007F, 0x7F7FFF, 0x7F7F7F, 0x00007F, 0x007F00};
constexpr COLORREF Colours2[] = {0x000000, 0xFFFFFF, 0xFF00FF, 0x00FF00, 0xFF0000, 0x0000FF, 0x00FFFF, 0x0080FF,
                                 0x800000, 0x008080, 0xFF0080, 0x8080FF, 0x808080, 0x000080, 0x008000, 0xFFFF00};
constexpr COLORREF Colours4[] = {0xFFFFFF, 0x000000, 0xFF4A00, 0x388200, 0x2424D9, 0x213DD1, 0x663D3D,
                                 0x730059, 0xFF7300, 0x24D9FF, 0x0D4500, 0x731CC2, 0xFFFFFF};
constexpr COLORREF Colours56[] = {0x000000, 0xFFFFFF, 0xFFFF00, 0xFF00FF, 0x00FF00, 0xFF0000,
                                  0x0000FF, 0x00FFFF, 0x007FFF, 0x7F0000, 0x007F7F, 0xFF007F,
                                  0xFF007F, 0x7F7FFF, 0x7F7F7F, 0x00007F, 0x007F00};
constexpr COLORREF Colours78[] = {0xFFFFFF, 0x000000, 0x0000FF, 0x00FF00, 0xFF0000,
                                  0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000, 0xFFFFFF};

// N is deduced from the array, so the byte count follows the table. Entries of crTable beyond the
// end of a shorter table keep their earlier values: Colours78 replaces entries 0 to 9 alone.
template <size_t N>
void Load(const COLORREF (&table)[N])
{
    std::memcpy(cgmState.crTable, table, sizeof table);
}

// The comma is left out so that it ends a font name just as a control byte does.
bool Printable(BYTE c) { return c >= 32 && c <= 126 && c != ','; }

}  // namespace

// Picks the kind by prefix, loads its colour table, then rebuilds the default pen and brush from
// that table and writes the text colour. The first matching row wins. A failing call returns its
// code at once, leaving the later steps undone.
short SetProducerDefaults(LPCSTR lpsz)
{
    CGMSTATE &cs = cgmState;
    WORD kind = 0;
    for (const PRODUCER &p : Producers) {
        if (std::strncmp(lpsz, p.lpszPrefix, std::strlen(p.lpszPrefix)) == 0) {
            kind = p.wKind;
            break;
        }
    }
    cs.wProducer = kind;
    switch (kind) {
    case 0:
    case 1: Load(Colours01); break;
    case 2: Load(Colours2); break;
    case 4: Load(Colours4); break;
    case 5:
    case 6: Load(Colours56); break;
    default: Load(Colours78); break;
    }
    // This kind starts its extents afresh, which drops points widened earlier. With fXEmpty set,
    // the next x sets both ends.
    if (kind == 6) {
        cs.x1 = cs.y1 = 0x7FFF;
        cs.x2 = cs.y2 = -32767;
        cs.fXEmpty = true;
    }
    // Entry 1 of the table just loaded becomes every current colour, so the load has to come
    // first: kind 2 gets 0xFFFFFF here, kind 0 gets 0.
    cs.crText = cs.crFill = cs.crEdge = cs.crLine = cs.crTable[1];
    mfState.lopnDefault = LOGPEN{0, 1, 0, cs.crTable[1]};
    cs.fPenMade = true;
    // The slot is freed before a new object is made in it. The pen uses slot 0, the brush slot 1
    // and the font slot 2.
    if (short rc = MFFreeObjectSlot(0, 3)) return rc;
    if (short rc = MFCreatePenIndirect(mfState.lopnDefault, 0)) return rc;
    mfState.lbDefault.lbStyle = 1;
    mfState.lbDefault.lbColor = cs.crFill;
    cs.fBrushMade = true;
    if (short rc = MFFreeObjectSlot(1, 3)) return rc;
    if (short rc = MFCreateBrushIndirect(mfState.lbDefault, 1)) return rc;
    return MFSetTextColor(wmfState.fpOut, cs.crText);
}

// Puts Arial in every slot, so that text drawn without a FONT LIST still selects a named face.
void ResetCGMFonts(void)
{
    CGMSTATE &cs = cgmState;
    for (CGMFONT &f : cs.fonts) {
        f = CGMFONT{0x30, 0, 0, 0, 0, {}};
        std::strcpy(f.szFace, "Arial");
    }
    cs.wFonts = 0;
}

// Looks for the first four characters of lpszWord anywhere in the range, ignoring ASCII case. The
// word must have at least four characters; a range shorter than four gives 0.
short MatchCGMFontWord(const BYTE *lpPos, const BYTE *lpEnd, LPCSTR lpszWord)
{
    for (const BYTE *p = lpPos; p + 4 <= lpEnd; p++) {
        bool same = true;
        for (int i = 0; i < 4 && same; i++) {
            BYTE a = p[i], b = static_cast<BYTE>(lpszWord[i]);
            if (a >= 'A' && a <= 'Z') a = static_cast<BYTE>(a + 32);
            if (b >= 'A' && b <= 'Z') b = static_cast<BYTE>(b + 32);
            same = a == b;
        }
        if (same) return 1;
    }
    return 0;
}

// Reads one name starting at d and sets the style of slot e from words found inside it. Bold and
// italic are set but not cleared here, so they build on the state ResetCGMFonts leaves. The caller
// keeps e below CGM_FONTS.
DWORD MapCGMFontName(const BYTE *lpBuf, DWORD d, DWORD dwEnd, WORD e)
{
    CGMFONT &f = cgmState.fonts[e];
    DWORD end = d;
    while (end < dwEnd && Printable(lpBuf[end])) end++;
    const BYTE *s = lpBuf + d, *t = lpBuf + end;
    if (MatchCGMFontWord(s, t, "bold")) f.wBold = 1;
    // "italic" is looked for whole: six characters.
    for (const BYTE *p = s; p + 6 <= t; p++) {
        bool same = true;
        for (int i = 0; i < 6 && same; i++) {
            BYTE a = p[i];
            if (a >= 'A' && a <= 'Z') a = static_cast<BYTE>(a + 32);
            same = a == static_cast<BYTE>("italic"[i]);
        }
        if (same) {
            f.wItalic = 1;
            break;
        }
    }
    // The tests run in order and the first hit decides: a name with both "roma" and "scri" gets
    // 0x10.
    if (MatchCGMFontWord(s, t, "helv") || MatchCGMFontWord(s, t, "mode")) f.wPitchAndFamily = 0x30;
    else if (MatchCGMFontWord(s, t, "tms ") || MatchCGMFontWord(s, t, "roma")) f.wPitchAndFamily = 0x10;
    else if (MatchCGMFontWord(s, t, "scri")) f.wPitchAndFamily = 0x40;
    else f.wPitchAndFamily = 0x30;
    // Steps over the byte that ended the name, so the result can be one past dwEnd.
    return end + 1;
}

short CGMFontList(void)
{
    CGMSTATE &cs = cgmState;
    const BYTE *buf = cs.lpParams;
    DWORD len = cs.dwParamLength;
    // Byte 0 is skipped, and each later name starts after the byte that ended the one before. With
    // the bytes 5 "Arial" 9 "Helvetica", the 9 at offset 6 ends the first name and the second
    // starts at 7.
    DWORD d = 1;
    WORD e = 0;
    while (d < len && buf[d] != 0 && e < CGM_FONTS) {
        DWORD next = MapCGMFontName(buf, d, len, e);
        DWORD stop = next - 1;
        // At most 24 characters of the name are kept; the clearing before the copy leaves zeros
        // after a shorter one.
        DWORD n = stop - d > 24 ? 24 : stop - d;
        std::memset(cs.fonts[e].szFace, 0, sizeof cs.fonts[e].szFace);
        std::memcpy(cs.fonts[e].szFace, buf + d, n);
        d = next;
        e++;
    }
    cs.wFonts = e;
    return 0;
}

short SelectCGMTextFont(void)
{
    CGMSTATE &cs = cgmState;
    LOGFONT &lf = mfState.lfDefault;
    // A font number outside the table falls back to slot 0.
    const CGMFONT &f = cs.fonts[cs.wFont < CGM_FONTS ? cs.wFont : 0];
    lf.lfHeight = CGMSaturate(cs.fCharHeight);
    lf.lfWidth = static_cast<SHORT>(lf.lfHeight / 2);
    // LOGFONT counts tenths of a degree, so an angle of 90 becomes -900.
    lf.lfEscapement = lf.lfOrientation = static_cast<SHORT>(-10 * cs.nTextAngle);
    // Gives 400 for a normal face and 700 for a bold one.
    lf.lfWeight = static_cast<SHORT>(f.wBold * 300 + 400);
    lf.lfItalic = static_cast<BYTE>(f.wItalic);
    lf.lfUnderline = static_cast<BYTE>(f.wUnderline);
    lf.lfStrikeOut = static_cast<BYTE>(f.wStrikeOut);
    lf.lfPitchAndFamily = static_cast<BYTE>(f.wPitchAndFamily);
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, f.szFace, strnlen(f.szFace, sizeof f.szFace));
    lf.lfOutPrecision = 0;
    lf.lfClipPrecision = 16;
    lf.lfQuality = 1;
    // The condition covers both tests: any rotation, or a height above 200, selects 255.
    lf.lfCharSet = lf.lfEscapement != 0 || lf.lfHeight > 200 ? 255 : 0;
    if (short rc = MFFreeObjectSlot(2, 3)) return rc;
    if (short rc = MFCreateFontIndirect(lf, 2)) return rc;
    return MFSetTextColor(wmfState.fpOut, cs.crText);
}
