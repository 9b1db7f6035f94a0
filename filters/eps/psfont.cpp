// Fonts and text: the font directory of the 15 standard fonts, the font
// table and the font records, the font operators, escape decoding, the
// glyph list, and the text operators that turn a string into one Label node.
//
// There are no glyph metrics: widths follow a fixed rule per character.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "eps.h"

namespace {

// The position in this list matters: BuildFontDirectory stores it as each font's FontType and
// record index, and entry 4, Helvetica, is what FindFontIndex and op_currentfont fall back on.
// Reordering the names changes the default face.
constexpr const char *kStandardFonts[15] = {
    "Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic", "Helvetica", "Helvetica-Oblique",
    "Helvetica-Bold", "Helvetica-BoldOblique", "Courier", "Courier-Oblique", "Courier-Bold",
    "Courier-BoldOblique", "Symbol", "NewCenturySchlbk-BoldItalic", "AvantGarde-Book"};

// Pairs a glyph name with the byte that stands for it in the label text. A code of 0x20 marks a
// name without a usable byte, and GetGlyphCode gives the same value for a name it can't find.
struct GLYPH {
    const char *name;
    BYTE code;
};
// Searched from the front with a case-sensitive compare, so the order is free but a repeated name
// would hide its later entry. Plain letters and digits aren't listed; for those EncodedEscape
// keeps the numeric value of the escape.
constexpr GLYPH kGlyphs[] = {
    {"aacute", 0xE1}, {"acircumflex", 0xE2}, {"acute", 0x20}, {"adieresis", 0xE4}, {"ae", 0xE6}, {"agrave", 0xE0},
    {"aring", 0xE5}, {"atilde", 0xE3}, {"Aacute", 0xC1}, {"Acircumflex", 0xC2}, {"Adieresis", 0xC4}, {"AE", 0xC6},
    {"Agrave", 0xC0}, {"Aring", 0xC5}, {"Atilde", 0xC3}, {"breve", 0x20}, {"bullet", 0xB7}, {"caron", 0x20},
    {"ccedilla", 0xE7}, {"cedilla", 0xB8}, {"cent", 0xA2}, {"circumflex", 0x5E}, {"copyright", 0xA9},
    {"currency", 0xA4}, {"Ccedilla", 0xC7}, {"dagger", 0x20}, {"daggerdbl", 0x20}, {"degree", 0xB0},
    {"dieresis", 0xA8}, {"divide", 0x20}, {"dotlessi", 0xB9}, {"dotaccent", 0xB7}, {"eacute", 0xE9},
    {"ecircumflex", 0xEA}, {"edieresis", 0xEB}, {"egrave", 0xE8}, {"ellipsis", 0x20}, {"endash", 0xAD},
    {"emdash", 0xAD}, {"exclamdown", 0xA1}, {"Eacute", 0xC9}, {"Ecircumflex", 0xCA}, {"Edieresis", 0xCB},
    {"Egrave", 0xC8}, {"fi", 0x20}, {"fl", 0x20}, {"florin", 0x20}, {"fraction", 0x2F}, {"germandbls", 0xDF},
    {"grave", 0xB4}, {"guillemotleft", 0xAB}, {"guillemotright", 0xBB}, {"guilsinglleft", 0x3C},
    {"guilsinglright", 0x3E}, {"hungarumlaut", 0x22}, {"iacute", 0xED}, {"icircumflex", 0xEE},
    {"idieresis", 0xEF}, {"igrave", 0xEC}, {"Iacute", 0xCD}, {"Icircumflex", 0xCE}, {"Idieresis", 0xCF},
    {"Igrave", 0xCC}, {"logicalnot", 0xAC}, {"macron", 0xAF}, {"mu", 0x4D}, {"ntilde", 0xF1}, {"Ntilde", 0xD1},
    {"oacute", 0xF3}, {"ocircumflex", 0xF4}, {"odieresis", 0xF6}, {"oe", 0x20}, {"ogonek", 0x20},
    {"ograve", 0xF2}, {"ordfeminine", 0xAA}, {"ordmasculine", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5},
    {"Oacute", 0xD3}, {"Ocircumflex", 0xD4}, {"Odieresis", 0xD6}, {"OE", 0x20}, {"Ograve", 0xD2},
    {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"paragraph", 0xB6}, {"periodcentered", 0xB7}, {"perthousand", 0x20},
    {"plusminus", 0xB1}, {"questiondown", 0xBF}, {"quotedblbase", 0x22}, {"quotedblleft", 0x22},
    {"quotedblright", 0x22}, {"quoteleft", 0x60}, {"quoteright", 0x27}, {"quotesingle", 0x27},
    {"quotesinglbase", 0x27}, {"registered", 0xAE}, {"ring", 0xB0}, {"section", 0xA7}, {"sterling", 0x20},
    {"tilde", 0x7E}, {"trademark", 0xAE}, {"uacute", 0xFA}, {"ucircumflex", 0xFB}, {"udieresis", 0xFC},
    {"ugrave", 0xF9}, {"Uacute", 0xDA}, {"Ucircumflex", 0xDB}, {"Udieresis", 0xDC}, {"Ugrave", 0xD9},
    {"yen", 0xA5}, {"ydieresis", 0xFF}, {"Ydieresis", 0xDD},
};
static_assert(sizeof kGlyphs / sizeof kGlyphs[0] == 114, "the glyph list has 114 entries");

// The font table: 15 records, one more for every definefont. Its blocks are
// the conversion's; the table holds a reference to each.
PSFONTREC *g_fonts = nullptr;
WORD g_fontCount = 0;
// The font under construction: findfont fills it, scalefont and makefont change its size, and
// setfont copies it into the graphics state. It borrows the blocks of a table record and takes no
// reference of its own.
PSFONTREC g_pending{};
PSBLOCK *g_directory = nullptr;
// One dictionary of glyph names, shared by the font dictionaries of all 15 standard fonts.
PSBLOCK *g_charStrings = nullptr;
FLOAT g_makefontMatrix[6] = {0, 0, 0, 0, 0, 0};

// Stores one entry under a C string key. A non-null valueBlock is stored as the handle and value
// is ignored; otherwise value is stored as a number. The temporary key block is released whatever
// DictPut returns. As elsewhere here, 64 reports that memory ran out.
short Put(PSBLOCK *dict, const char *key, SHORT type, SHORT attribute, PSBLOCK *valueBlock, LONG value)
{
    PSBLOCK *k = PsNewText(key, static_cast<DWORD>(std::strlen(key)));
    if (k == nullptr) return 64;
    PSOBJECT v{};
    v.type = type;
    v.attribute = attribute;
    if (valueBlock != nullptr)
        v.h = valueBlock;
    else
        v.l = value;
    short rc = DictPut(k, type, attribute, v, dict);
    PsRelease(k);
    return rc;
}

// Arrays are kept as text with blanks between the elements, so three elements become "NULL NULL
// NULL", 14 bytes. EncodedEscape counts words in this form, which is why the separator goes before
// each element but the first.
PSBLOCK *NullArray(int n)
{
    PSBUF text;
    for (int i = 0; i < n; i++) text.Add(i == 0 ? "NULL" : " NULL", i == 0 ? 4 : 5);
    return PsNewText(text.Str(), text.len);
}

// Builds one font dictionary. On success the caller owns the reference in *out; on failure *out is
// left untouched and the partly filled dictionary is released.
short BuildFontDict(PSBLOCK **out, short fontType)
{
    PSBLOCK *d = PsNewDict(3);
    if (d == nullptr) return 64;
    PSBLOCK *matrix = NullArray(6), *bbox = NullArray(4), *encoding = NullArray(256);
    // Starting from 64 lets a failed allocation skip the entries and still reach the common
    // cleanup below.
    short rc = 64;
    if (matrix != nullptr && bbox != nullptr && encoding != nullptr) {
        rc = Put(d, "FontMatrix", PS_ARRAY, 6, matrix, 0);
        if (rc == 0) rc = Put(d, "FontType", PS_INTEGER, 1, nullptr, fontType);
        if (rc == 0) rc = Put(d, "FontBBox", PS_ARRAY, 4, bbox, 0);
        if (rc == 0) rc = Put(d, "Encoding", PS_ARRAY, 256, encoding, 0);
        // g_charStrings must exist before the first font dictionary is built. 49 repeats its
        // bucket count, as PushDictObject does with nBuckets for dictionaries on the stack.
        if (rc == 0) rc = Put(d, "CharStrings", PS_DICT, 49, g_charStrings, 0);
    }
    PsRelease(matrix);
    PsRelease(bbox);
    PsRelease(encoding);
    if (rc != 0) {
        PsRelease(d);
        return rc;
    }
    *out = d;
    return 0;
}

// Appends a record holding its own copy of the name and its own reference to dict, so the caller
// keeps and must still release the reference it came with.
short AddFontRecord(const char *name, SHORT size, SHORT index, PSBLOCK *dict)
{
    DWORD cb = static_cast<DWORD>(g_fontCount + 1) * sizeof(PSFONTREC);
    // The allocator takes its size as a WORD. A larger table would have its size cut to 16 bits
    // and get too small a block.
    if (cb > 0xFFFF) return 64;
    auto *grown = static_cast<PSFONTREC *>(g_fonts == nullptr ? OptiMemCalloc(1, static_cast<WORD>(cb))
                                                              : OptiMemReAlloc(g_fonts, static_cast<WORD>(cb)));
    if (grown == nullptr) return 64;
    // The new pointer is stored before anything else can fail, because the old one may be invalid
    // after the reallocation. The count still excludes the new slot, so a failed name allocation
    // leaves the table consistent.
    g_fonts = grown;
    PSBLOCK *n = PsNewText(name, static_cast<DWORD>(std::strlen(name)));
    if (n == nullptr) return 64;
    PsRef(dict);
    g_fonts[g_fontCount++] = PSFONTREC{n, size, index, dict};
    return 0;
}

// Drops everything before the first letter, so "/Helvetica" and "_1Helvetica" both give
// "Helvetica". The cast is needed because isalpha is undefined for negative char values. The
// result points into s.
const char *SkipNonLetters(const char *s)
{
    while (*s != 0 && !std::isalpha(static_cast<unsigned char>(*s))) s++;
    return s;
}

// Returns the first record whose name matches exactly, case included. An unknown name gives 4,
// Helvetica, so callers get no error, but the table must already hold the standard fonts.
short FindFontIndex(const char *name)
{
    const char *n = SkipNonLetters(name);
    for (WORD i = 0; i < g_fontCount; i++)
        if (std::strcmp(PsText(g_fonts[i].hName), n) == 0) return static_cast<short>(i);
    return 4;
}

// Room is checked before the reference is taken, so a full stack leaves the count of d unchanged.
// The new reference belongs to the pushed object.
short PushDictObject(PSBLOCK *d)
{
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    PsRef(d);
    return PsPushBlock(PS_DICT, static_cast<SHORT>(d->nBuckets), d);
}

}  // namespace

PSBLOCK *PsFontDirectory(void) { return g_directory; }

// Resets the state without freeing it, so FreeFontDirectory has to run between two builds or the
// earlier table is lost. CharStrings is filled first and the fonts that share it follow. After an
// error the partly built table stays in g_fonts for FreeFontDirectory.
short BuildFontDirectory(void)
{
    g_fonts = nullptr;
    g_fontCount = 0;
    g_pending = PSFONTREC{};
    std::memset(g_makefontMatrix, 0, sizeof g_makefontMatrix);
    g_directory = PsNewDict(7);
    g_charStrings = PsNewDict(49);
    if (g_directory == nullptr || g_charStrings == nullptr) return 64;
    // A single block serves as the value under all the glyph names.
    PSBLOCK *placeholder = PsNewText("", 0);
    if (placeholder == nullptr) return 64;
    short rc = 0;
    for (const GLYPH &g : kGlyphs) {
        rc = Put(g_charStrings, g.name, PS_STRING, 1, placeholder, 0);
        if (rc != 0) break;
    }
    PsRelease(placeholder);
    // The test on rc also covers the glyph loop above: if that failed, no font is built.
    for (int i = 0; i < 15 && rc == 0; i++) {
        PSBLOCK *d = nullptr;
        rc = BuildFontDict(&d, static_cast<short>(i));
        if (rc != 0) break;
        rc = AddFontRecord(kStandardFonts[i], 1, static_cast<SHORT>(i), d);
        if (rc == 0) rc = Put(g_directory, kStandardFonts[i], PS_DICT, 3, d, 0);
        // AddFontRecord holds its own reference by now, so the one from BuildFontDict can go, on
        // success and on failure alike.
        PsRelease(d);
    }
    return rc;
}

void FreeFontDirectory(void)
{
    // The blocks go with the conversion's blocks; the table is ours.
    if (g_fonts != nullptr) OptiMemFree(g_fonts);
    // Clearing the pointers keeps later calls from reaching released blocks; PsFontDirectory
    // returns null until the next build.
    g_fonts = nullptr;
    g_fontCount = 0;
    g_pending = PSFONTREC{};
    g_directory = g_charStrings = nullptr;
}

// ---------------------------------------------------------------- font operators

short op_findfont()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    const char *name;
    if (PsKeyText(PsTop(), &name) != 0) return PSE_TYPE;
    // A font that isn't in the table is no error: the index is then that of Helvetica and findfont
    // succeeds. The lookup comes before the operand is released, since name may point into its
    // text.
    short i = FindFontIndex(name);
    g_pending = g_fonts[i];
    // A record added by definefont carries the size that was pending at that time. Going back to 1
    // gives the next scalefont a neutral start: 12 scalefont then yields 12.
    g_pending.size = 1;
    PSBLOCK *d = g_fonts[i].hFontDict;
    PsRef(d);
    PsReleaseObject(PsTop());
    PsTop().type = PS_DICT;
    PsTop().attribute = static_cast<SHORT>(d->nBuckets);
    PsTop().h = d;
    return 0;
}

// The dictionary stays on the stack unchanged; the size goes into g_pending alone. Calls multiply:
// after findfont, 12 scalefont and then 2 scalefont give 24.
short op_scalefont()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    const PSOBJECT &s = PsTop();
    if (PsTop(1).type != PS_DICT || (s.type != PS_INTEGER && s.type != PS_REAL)) return PSE_TYPE;
    // Positive reals round to the nearest integer, halves upward: 11.5 becomes 12 and 10.4 becomes
    // 10.
    LONG n = s.type == PS_INTEGER ? s.l : TruncLong(static_cast<double>(s.f) + 0.5);
    // The size is 0 before the first findfont, or after a makefont whose fourth matrix entry is
    // below 1. Taking it as 1 keeps the product from sticking at 0, and the next line does the
    // same for an operand such as 0.3.
    if (g_pending.size == 0) g_pending.size = 1;
    if (n == 0) n = 1;
    // The product is kept in 16 bits; higher bits are dropped.
    g_pending.size = static_cast<SHORT>(static_cast<WORD>(n * g_pending.size));
    PsPop(1);
    return 0;
}

// Pops the matrix and leaves the object below it as the result. Unlike scalefont it replaces the
// pending size instead of multiplying it.
short op_makefont()
{
    if (CheckStackRoom(2)) return PSE_STACKFULL;
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    const PSOBJECT &m = PsTop();
    if (m.type == PS_MATRIX || (m.type == PS_ARRAY && m.attribute == 6)) PsReadMatrixText(m, g_makefontMatrix);
    // Of the six entries the fourth, the vertical scale, sets the size, without its sign: [10 0 0
    // -12 0 0] gives 12.
    long d = TruncLong(g_makefontMatrix[3]);
    g_pending.size = static_cast<SHORT>(d < 0 ? -d : d);
    PsPop(1);
    return 0;
}

// Only the type of the dictionary operand is checked. The font itself comes from g_pending, so
// what counts is the last findfont, scalefont or makefont. An operand of the wrong type is popped
// too.
short op_setfont()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    bool dict = PsTop().type == PS_DICT;
    PsPop(1);
    if (!dict) return PSE_TYPE;
    // This is a copy, so a later scalefont or makefont changes the current font only after another
    // setfont.
    gs.currentFont = g_pending;
    return 0;
}

// Record 4 is Helvetica, the face MakeLabel also uses while no font name is set. The font table
// must have been built.
short op_currentfont()
{
    // Before the first setfont the default face's dictionary stands in.
    PSBLOCK *d = gs.currentFont.hFontDict != nullptr ? gs.currentFont.hFontDict : g_fonts[4].hFontDict;
    return PushDictObject(d);
}

short op_FontDirectory() { return PushDictObject(g_directory); }

// Lets PsDef do the work: the font directory goes on top of the dictionary stack for a moment, so
// the name and dictionary are defined there. The font is then pushed back as the result and gets a
// record that findfont can find.
short op_definefont()
{
    if (CheckOperands(2)) return PSE_UNDERFLOW;
    const char *name;
    if (PsKeyText(PsTop(1), &name) != 0) return PSE_TYPE;
    if (PsTop().type != PS_DICT) return PSE_FONT;
    if (ps.dictTop >= PS_DICTSTACK - 1) return PSE_DICTFULL;
    // PsDef consumes the operands and name may point into one of them, so the name is copied for
    // AddFontRecord.
    PSBUF key;
    if (!key.AddStr(SkipNonLetters(name))) return 64;
    PSBLOCK *font = PsTop().h;
    // Keeps the font alive while PsDef takes the operand away; released at the end.
    PsRef(font);
    SHORT depth = ps.dictTop;
    ps.dictStack[++ps.dictTop].dict = g_directory;
    PsRef(g_directory);
    short rc = PsDef();
    // Unwinds to the saved depth whether or not PsDef succeeded, so the font directory never stays
    // behind as the current dictionary.
    while (ps.dictTop > depth) {
        PSBLOCK *d = ps.dictStack[ps.dictTop].dict;
        ps.dictStack[ps.dictTop--].dict = nullptr;
        PsRelease(d);
    }
    if (rc == 0) {
        // This second reference belongs to the pushed object and is separate from the one released
        // below.
        PsRef(font);
        rc = PsPushBlock(PS_DICT, static_cast<SHORT>(font->nBuckets), font);
    }
    // The record inherits the size and index of the pending font, since the dictionary isn't
    // examined for either.
    if (rc == 0) rc = AddFontRecord(key.Str(), g_pending.size, g_pending.fontIndex, font);
    PsRelease(font);
    return rc;
}

// ---------------------------------------------------------------- escapes, glyphs, styles

BYTE GetGlyphCode(const char *name)
{
    for (const GLYPH &g : kGlyphs)
        if (std::strcmp(g.name, name) == 0) return g.code;
    return 0x20;
}

namespace {

// Decodes an escape without an encoding. Three octal digits give their value when it falls in 041
// to 0176 or 0241 to 0376, so 101 gives 65, "A"; others become a blank, as do digits 8 and 9. A
// run cut short, as in \12x, reads as 012, which is 10, and gives a blank.
BYTE FixedEscape(const char *digits)
{
    int n = 0;
    for (int i = 0; i < 3 && digits[i] >= '0' && digits[i] <= '9'; i++) n = n * 10 + (digits[i] - '0');
    // The digits were gathered as a decimal number so that these three can be compared as written.
    // They have to be caught before the octal reading, which would turn 277 into 191.
    if (n == 277) return 176;
    if (n == 337) return 208;
    if (n == 377) return 240;
    int a = n / 100, b = n / 10 % 10, c = n % 10;
    if (a > 7 || b > 7 || c > 7) return 0x20;
    int v = a * 64 + b * 8 + c;
    if ((v >= 041 && v <= 0176) || (v >= 0241 && v <= 0376)) return static_cast<BYTE>(v);
    return 0x20;
}

// Uses the octal value as an index into the blank-separated encoding. With "a b eacute", the
// escape \002 skips two words, finds eacute and returns 0xE9.
BYTE EncodedEscape(const char *digits, const char *encoding)
{
    int v = (digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0');
    const char *p = encoding;
    // Each pass drops one word with the blanks before it. If the encoding has too few words, p
    // stops at its end and the name stays empty, which matches no glyph.
    for (int i = 0; i < v && *p != 0; i++) {
        while (*p == ' ') p++;
        while (*p != 0 && *p != ' ') p++;
    }
    while (*p == ' ') p++;
    // Longer words are cut at 63 characters. The listed names are far shorter, so a cut word can't
    // match one by accident.
    char name[64];
    size_t n = 0;
    while (p[n] != 0 && p[n] != ' ' && n + 1 < sizeof name) {
        name[n] = p[n];
        n++;
    }
    name[n] = 0;
    BYTE code = GetGlyphCode(name);
    // A blank means that no byte is known for the name, so the escape's own value is used. In an
    // encoding of NULL words, as built for the standard fonts, \341 therefore gives 225.
    return code != 0x20 ? code : static_cast<BYTE>(v);
}

}  // namespace

// Decodes the escapes of a string as shown: \( \) and \\ give the byte after
// the backslash; in strings of four bytes or more \0.. to \3.. are octal
// escapes of three characters (through the encoding when one is given), \4
// to \7 are dropped with their digit; any other backslash stays.
void DecodeEscapes(const char *text, PSBUF &out, const char *encoding)
{
    out.Clear();
    size_t len = std::strlen(text);
    for (size_t i = 0; i < len; i++) {
        char c = text[i];
        // A backslash as the last byte has nothing to escape and is copied like any other
        // character.
        if (c != '\\' || i + 1 >= len) {
            out.Add(c);
            continue;
        }
        char d = text[i + 1];
        if (d == '(' || d == ')' || d == '\\') {
            out.Add(d);
            i++;
            continue;
        }
        if (len >= 4 && d >= '0' && d <= '3') {
            // Three characters must follow the backslash. In "ab\12" only two do, so the backslash
            // is copied and 1 and 2 follow as ordinary text.
            if (i + 3 >= len) {
                // Cut by the string's end: copied as it is.
                out.Add(c);
                continue;
            }
            const char *digits = text + i + 1;
            out.Add(static_cast<char>(encoding != nullptr ? EncodedEscape(digits, encoding) : FixedEscape(digits)));
            // With the loop's own step this passes the backslash and all three characters, even
            // where FixedEscape stopped at a non-digit.
            i += 3;
            continue;
        }
        if (len >= 4 && d >= '4' && d <= '7') {
            // Only the backslash and one digit are dropped; what follows is copied, so \456 leaves
            // 56.
            i++;
            continue;
        }
        // Copies the backslash alone; the character after it is handled by the next pass.
        out.Add(c);
    }
    out.Str();
}

// Turns a font name into an uppercase face name and style bits. "Times-BoldItalic" loses "-BOLD",
// then "ITALIC", and leaves TIMES with style 3. Bits are only added to *style, so the caller must
// set it first. One leading underscore is dropped.
void SplitFontStyle(PSBUF &name, BYTE *style)
{
    PSBUF work;
    const char *s = name.Str();
    if (*s == '_') s++;
    for (; *s != 0; s++) work.Add(static_cast<char>(std::toupper(static_cast<unsigned char>(*s))));
    const struct {
        const char *word;
        BYTE bit;
    } words[] = {{"BOLD", 1}, {"ITALIC", 2}, {"OBLIQUE", 2}, {"UNDERLINE", 8}, {"STRIKE", 4}};
    for (const auto &w : words) {
        char *t = const_cast<char *>(work.Str());
        char *at = std::strstr(t, w.word);
        if (at == nullptr) continue;
        *style |= w.bit;
        size_t wl = std::strlen(w.word);
        // The end of the word is fixed before at moves back over a hyphen; computed afterwards it
        // would leave the last letter behind.
        char *from = at + wl;
        if (at > t && at[-1] == '-') at--;
        // The two ranges overlap, hence memmove; the extra byte carries the terminator along.
        std::memmove(at, from, std::strlen(from) + 1);
        // The text was shortened behind the buffer's back, so its length has to be brought up to
        // date before the next Add or Str.
        work.len = static_cast<DWORD>(std::strlen(t));
    }
    name.Clear();
    name.Add(work.Str(), work.len);
    name.Str();
}

// ---------------------------------------------------------------- text

namespace {

constexpr double kPi = 3.141596;

// Converts radians to tenths of a degree, the unit of the label angles.
SHORT Tenths(double r) { return TruncShort(r * 1800.0 * (1.0 / kPi)); }
// Brings an angle into 0 to 3599, negative ones included: -300 becomes 3300.
SHORT Normal(int t) { return static_cast<SHORT>(((t % 3600) + 3600) % 3600); }

// Splits the linear part of the current matrix into an angle, two scales and two extra factors.
// The scales may be negative; MakeLabel uses their size only. k1 and k2 stay 0 outside the general
// case, and MakeLabel reads 0 as "no factor". The translation is not used here.
void DecomposeTextMatrix(SHORT *angle, FLOAT *sx, FLOAT *sy, FLOAT *k1, FLOAT *k2)
{
    FLOAT a = gs.ctm[0], b = gs.ctm[1], c = gs.ctm[2], d = gs.ctm[3];
    *k1 = *k2 = 0.0f;
    if (b != 0 && c != 0) {
        if (a == 0) {
            *angle = c < 0 ? 2700 : 900;
            *sx = b;
            *sy = c;
        } else if (a * c + d * b == 0) {
            // The rows are perpendicular, a rotation with scaling. For [3 4 -4 3] t is about 53.1
            // degrees, the angle becomes 3600 - 531 = 3069, and both scales are 3 / 0.6 = 5.
            double t = std::atan(static_cast<double>(b) / a);
            *angle = Normal(-Tenths(t));
            *sx = static_cast<FLOAT>(a / std::cos(t));
            *sy = static_cast<FLOAT>(d / std::cos(t));
        } else {
            double t = std::atan(static_cast<double>(d) / b);
            if (d * c + a * b == 0)
                *angle = Normal(Tenths(t) + (b < 0 ? 1800 : 0));
            else
                *angle = Normal(Tenths(t) + (b < 0 ? 900 : 2700));
            // In the general case one scale serves both directions and k1 and k2 carry the
            // difference. Each is left at 0 where its divisor would be 0.
            FLOAT s = static_cast<FLOAT>(std::sin(t) * c + std::cos(t) * a);
            *sx = *sy = s;
            double ct = std::cos(t), st = std::sin(t);
            *k1 = ct != 0 && s != 0 ? static_cast<FLOAT>((b - st * s) / (s * ct)) : 0.0f;
            *k2 = st != 0 && s != 0 ? static_cast<FLOAT>((a - s * ct) / (s * st)) : 0.0f;
        }
    } else if (b != 0 && c == 0 && a != 0) {
        // Only b is set off the diagonal. a / cos(t) is the length of (a, b) with the sign of a: 3
        // and 4 give 5.
        double t = std::atan(static_cast<double>(b) / a);
        *angle = Normal(a > 0 ? -Tenths(t) : Tenths(t));
        *sx = static_cast<FLOAT>(a / std::cos(t));
        *sy = static_cast<FLOAT>(d / std::cos(t));
    } else if (b == 0 && c != 0 && d != 0) {
        // The mirrored case: the angle is measured against d, and d / cos(t) is the length of (c,
        // d) with the sign of d.
        double t = std::atan(static_cast<double>(c) / d);
        *angle = Normal(d > 0 ? -Tenths(t) : Tenths(t));
        *sx = static_cast<FLOAT>(a / std::cos(t));
        *sy = static_cast<FLOAT>(d / std::cos(t));
    } else if (a < 0 && d < 0) {
        *angle = 1800;
        *sx = -a;
        *sy = -d;
    } else {
        *angle = 0;
        *sx = a;
        *sy = d;
    }
}

// Gives the label's top for show and ashow from the picture point in device units. The point is
// moved 0.8 of the height along the text's up direction: at angle 0 a height of 100 adds 80 to y.
// At exactly 900 the full height is used, adding 100 to x.
PICPOINTF AnchorFromPicturePoint(SHORT height, SHORT angle)
{
    FLOAT scale = static_cast<FLOAT>(ps.DeviceScale);
    PICPOINTF p{gs.picturePoint[0] * scale, gs.picturePoint[1] * scale};
    double t = Normal(angle) * 0.1 * kPi / 180.0;
    if (Normal(angle) == 0) {
        p.y += 0.8f * height;
    } else if (Normal(angle) == 900) {
        p.x += static_cast<FLOAT>(height * std::sin(t));
        p.y += static_cast<FLOAT>(height * std::cos(t));
    } else {
        p.x += static_cast<FLOAT>(0.8 * height * std::sin(t));
        p.y += static_cast<FLOAT>(0.8 * height * std::cos(t));
    }
    return p;
}

// The counterpart for awidthshow, starting from the transformed user point. The 0.8 shift applies
// at 0, from 1 to 899 and from 2700 up; between 900 and 2699 the point is used as it is.
PICPOINTF AnchorFromUserPoint(SHORT height, SHORT angle)
{
    PICPOINTF p;
    TransformPSPoint(gs.userPoint[0], gs.userPoint[1], &p.x, &p.y);
    SHORT a = Normal(angle);
    double t = a * 0.1 * kPi / 180.0;
    if (a == 0) {
        p.y += 0.8f * height;
    } else if ((a >= 1 && a <= 899) || a >= 2700) {
        p.x += static_cast<FLOAT>(0.8 * height * std::sin(t));
        p.y += static_cast<FLOAT>(0.8 * height * std::cos(t));
    }
    return p;
}

// Adds an estimated width to *x. The divisions are integer ones: with size 10 a blank adds 2, "i"
// 3, "j" 5 and other characters 10, so "Mil" adds 16. Counting stops at the first zero byte.
void AddTextWidth(FLOAT *x, const char *text, SHORT size)
{
    for (const char *p = text; *p != 0; p++) {
        switch (*p) {
        case ' ': *x += size / 4; break;
        case 'I': case 'i': case 'l': *x += size / 3; break;
        case 'j': *x += size / 2; break;
        default: *x += size; break;
        }
    }
}

// GHND zeroes the memory, so the byte beyond len already ends the text. The caller owns the
// returned handle.
HGLOBAL NewTextBlock(const char *text, DWORD len)
{
    HGLOBAL h = GlobalAlloc(GHND, len + 1);
    if (h == nullptr) return nullptr;
    void *p = GlobalLock(h);
    if (p == nullptr) {
        GlobalFree(h);
        return nullptr;
    }
    std::memcpy(p, text, len);
    GlobalUnlock(h);
    return h;
}

SHORT Sat(double v) { return TruncShort(v); }

// The kind selects the rule for height and width, the anchor point, and whether the user point
// advances.
enum class Show { Show, AShow, AWidthShow };

// One Label node for the string on top; every failure draws nothing.
void MakeLabel(Show kind, const PSOBJECT &str)
{
    if (str.type != PS_STRING) return;
    const char *encoding = nullptr;
    if (gs.currentFont.hFontDict != nullptr)
        if (PSDICTSLOT *s = DictFind("Encoding", gs.currentFont.hFontDict); s != nullptr && PsHasText(s->type))
            encoding = PsText(s->h);
    PSBUF text;
    DecodeEscapes(PsText(str.h), text, encoding);
    if (text.len == 0) return;
    SHORT angle;
    FLOAT sx, sy, k1, k2;
    DecomposeTextMatrix(&angle, &sx, &sy, &k1, &k2);
    PICOBJECT *n = PicNewObject(PIC_LABEL);
    if (n == nullptr) return;
    n->angle = angle;
    n->penColor = gs.colorRef;
    n->label.hText = NewTextBlock(text.p, text.len);
    // The count is a SHORT, so it stops at 32767 while the block keeps the whole text.
    n->label.cchText = static_cast<SHORT>(text.len > 0x7FFF ? 0x7FFF : text.len);
    PSBUF face;
    BYTE style = 0;
    if (gs.currentFont.hName != nullptr) {
        face.AddStr(PsText(gs.currentFont.hName));
        SplitFontStyle(face, &style);
    } else {
        face.AddStr("HELVETICA");
    }
    n->style = style;
    n->label.hFace = NewTextBlock(face.Str(), face.len);
    // Both blocks are checked together. The node isn't linked into the path yet, so freeing it
    // here leaves the list untouched.
    if (n->label.hText == nullptr || n->label.hFace == nullptr) {
        PicFreeObjectList(n);
        return;
    }
    double base = static_cast<double>(ps.DeviceScale) * gs.currentFont.size;
    SHORT h, w;
    // The matrix scales the glyphs alike in both directions (scalefont, a
    // uniform scale, a rotation or a mirror): the font keeps its own shape.
    bool uniform = false;
    if (kind == Show::AShow) {
        // A factor of 0 counts as 1, otherwise an unset k1 or k2 would wipe out the size.
        double F = (k2 != 0 ? std::fabs(k2) : 1.0) * (sy != 0 ? std::fabs(sy) : 1.0);
        double G = (k1 != 0 ? std::fabs(k1) : 1.0) * (sx != 0 ? std::fabs(sx) : 1.0);
        h = Sat(base * F);
        w = Sat(base * G);
        // With a base of 100 and no scaling, h is 100 and w is 100, then 40. Doubled horizontally,
        // w is 200, which exceeds 110, so it is halved to 100 and again ends at 40.
        if (Sat(h * 1.1) < w) w = static_cast<SHORT>(w / 2);
        w = static_cast<SHORT>(2 * w / 5);
    } else {
        // Height starts at the base and width at half of it, and each factor is applied with its
        // own conversion to SHORT. A width above the height is reset to half the height: base 100
        // with sx 5 gives 250, then 50.
        h = Sat(base);
        if (k2 != 0) h = Sat(h * std::fabs(k2));
        if (sy != 0) h = Sat(h * std::fabs(sy));
        w = static_cast<SHORT>(Sat(base) / 2);
        if (k1 != 0) w = Sat(w * std::fabs(k1));
        if (sx != 0) w = Sat(w * std::fabs(sx));
        if (h < w) w = static_cast<SHORT>(kind == Show::Show ? std::abs(h / 2) : h / 2);
        // The scales are compared again as doubles because h and w have been truncated and perhaps
        // reset. The tolerance is relative, so 12 and 12.001 still count as uniform.
        double across = (k1 != 0 ? std::fabs(k1) : 1.0) * (sx != 0 ? std::fabs(sx) : 1.0);
        double up = (k2 != 0 ? std::fabs(k2) : 1.0) * (sy != 0 ? std::fabs(sy) : 1.0);
        uniform = std::fabs(across - up) <= 1e-4 * std::max(across, up);
    }
    // A missing font size or a very small scale can leave no height. The vertical axis scale then
    // stands in for the size.
    if (h == 0) {
        h = Sat(static_cast<double>(ps.DeviceScale) * TruncShort(gs.axisScale[1]));
        w = static_cast<SHORT>(h / 2);
    }
    n->label.fontHeight = h;
    // w, half the height, is the rule width that the box and the advance
    // count with. As a metafile font's width it would reshape the glyphs:
    // Windows reads it as the average character width, which half the cell
    // height matches only for some faces, and libwmf (wmf2gd, ImageMagick)
    // as the em width, which halves every glyph. A uniform matrix draws the
    // face in its own proportions, so it asks for width 0, the face's own
    // width at that height; a matrix that stretches one direction, and
    // ashow's narrowed faces, keep w.
    n->label.fontWidth = uniform ? static_cast<SHORT>(0) : w;
    PICPOINTF anchor = kind == Show::AWidthShow ? AnchorFromUserPoint(h, angle) : AnchorFromPicturePoint(h, angle);
    n->xOrg = anchor.x;
    n->yOrg = anchor.y;
    // show and ashow advance the user point by the estimated widths, with w as the character size;
    // awidthshow leaves it where it was.
    if (kind != Show::AWidthShow) AddTextWidth(&gs.userPoint[0], text.Str(), w);
    n->penWidth = n->penWidthY = TruncShort(gs.lineWidth);
    // The box counts every character at the full w, unlike the advance above: 10 characters at 50
    // make 500.
    double extent = kind == Show::AWidthShow ? static_cast<WORD>(n->label.cchText * w)
                                             : static_cast<double>(n->label.cchText) * w;
    // The writer aligns the label's top with the anchor, and the picture's
    // y grows upward, so the text cell lies below the anchor: the box spans
    // the h device units under it (the same for all three operators), and a
    // label at the foot of the picture stays inside the picture's bounds.
    n->rcBox.left = anchor.x;
    n->rcBox.right = static_cast<FLOAT>(anchor.x + extent);
    n->rcBox.bottom = anchor.y;
    n->rcBox.top = anchor.y - h;
    UpdatePictureExtents(n);
    // Linking comes last, once the node is complete. The path must already have a last node to
    // append to.
    n->lpNext = nullptr;
    psPath.lastNode->lpNext = n;
    psPath.lastNode = n;
    psPath.paintedMark = psPath.paintBase;
}

// Too few operands is not an error here: the stack stays as it is and 0 is returned. Otherwise all
// operands are popped, even if no label was made, and only after MakeLabel has read the string
// through its reference.
short ShowOperator(Show kind, int operands)
{
    if (ps.top + 1 < operands) return 0;
    if (kind == Show::AShow) {
        // The two spacing operands of ashow must be numbers for the label to be drawn, but their
        // values don't affect it.
        const PSOBJECT &ax = PsTop(2), &ay = PsTop(1);
        bool numbers = (ax.type == PS_INTEGER || ax.type == PS_REAL) && (ay.type == PS_INTEGER || ay.type == PS_REAL);
        if (numbers) MakeLabel(kind, PsTop());
    } else {
        MakeLabel(kind, PsTop());
    }
    PsPop(operands);
    return 0;
}

}  // namespace

short op_show() { return ShowOperator(Show::Show, 1); }
short op_ashow() { return ShowOperator(Show::AShow, 3); }
short op_awidthshow() { return ShowOperator(Show::AWidthShow, 6); }

// Replaces the string with an estimated width and pushes 0 as the vertical part. Characters count
// at three quarters of the font size: at size 12 that is 9, so "Hi" gives 9 + 3 = 12.
short op_stringwidth()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    if (PsTop().type != PS_STRING) return PSE_TYPE;
    // Checked before the operand is overwritten, since the result takes one slot more than the
    // string did.
    if (CheckStackRoom(1)) return PSE_STACKFULL;
    SHORT n = Sat(gs.currentFont.size * 0.75);
    FLOAT wx = 0.0f;
    AddTextWidth(&wx, PsText(PsTop().h), n);
    PsReleaseObject(PsTop());
    PsTop().type = PS_REAL;
    PsTop().attribute = 1;
    PsTop().h = nullptr;
    PsTop().f = wx;
    return PsPushReal(0.0f);
}

// Turns a length into a string object of that length; 0 is accepted. The operand is changed only
// after the allocation succeeds, so on an error the integer is still on the stack.
short op_string()
{
    if (CheckOperands(1)) return PSE_UNDERFLOW;
    PSOBJECT &o = PsTop();
    if (o.type != PS_INTEGER) return PSE_TYPE;
    if (o.l < 0 || o.l > static_cast<LONG>(PS_MAXSTRING)) return PSE_RANGE;
    PSBLOCK *b = PsNewText("", 0, static_cast<DWORD>(o.l) + 1);
    if (b == nullptr) return 64;
    o.type = PS_STRING;
    // The length is read from o.l before o.h is written, as the two may share storage.
    o.attribute = static_cast<SHORT>(o.l);
    o.h = b;
    return 0;
}
