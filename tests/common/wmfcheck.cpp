/*
 * Checks a Windows metafile held in memory and, separately, has outside programs draw it so that
 * tests can look at pixels. Checker makes one pass over the bytes: the headers first, then the
 * records in file order, testing sizes through RuleFor while it replays how objects are created,
 * selected and deleted. Its findings are gathered as text in a WmfCheck. The render functions
 * start command-line tools through Run in a temporary folder, where needed on copies adjusted by
 * AnchorToWindow and FramesForConvert, which use CheckWmf to find the records. WmfIsValid joins
 * the two halves: the checker runs first, then both renderers.
 */
#include "wmfcheck.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "testutil.h"

// Handed to posix_spawn in Run, so that the tools inherit the environment of the test program.
extern char **environ;

namespace qvxtest {

// A word that is not wholly inside the parameters reads as 0. The size rules and the object
// tracking depend on this, because they read words of records whose size may be wrong.
uint16_t WmfRecord::Word(size_t i) const
{
    if (2 * i + 1 >= params.size()) return 0;
    return static_cast<uint16_t>(params[2 * i] | (params[2 * i + 1] << 8));
}

// The low word comes first: words 0x5678 and 0x1234 give 0x12345678. A missing half reads as 0.
uint32_t WmfRecord::Dword(size_t i) const { return Word(i) | (static_cast<uint32_t>(Word(i + 1)) << 16); }

// The pointers lead into records, so they hold only while this WmfCheck exists and its records
// vector is not changed.
std::vector<const WmfRecord *> WmfCheck::Find(uint16_t function) const
{
    std::vector<const WmfRecord *> out;
    for (const auto &r : records)
        if (r.function == function) out.push_back(&r);
    return out;
}

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableBytes = 22;
constexpr size_t kMetaHeaderBytes = 18;
// Keeps the list short for a file that is broken throughout. Later findings are dropped; the first
// one, which becomes the error text, stays.
constexpr size_t kMaxProblems = 64;

// Neither reader checks bounds; the caller must have made sure that two or four bytes are there.
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t *p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }

// digits is a minimum width, padded with zeros: 0x300 prints as 0x0300, while a larger value
// prints in full. The longest result, 0x and eight digits, fits the buffer.
std::string Hex(uint32_t v, int digits = 4)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// Names of the record kinds the checker knows, for its messages.
const char *FunctionName(uint16_t f)
{
    static const std::map<uint16_t, const char *> names = {
        {kWmfEof, "EOF"},
        {kWmfSaveDC, "SaveDC"},
        {kWmfRealizePalette, "RealizePalette"},
        {kWmfSetPaletteEntries, "SetPaletteEntries"},
        {kWmfCreatePalette, "CreatePalette"},
        {kWmfSetBkMode, "SetBkMode"},
        {kWmfSetMapMode, "SetMapMode"},
        {kWmfSetROP2, "SetROP2"},
        {kWmfSetRelAbs, "SetRelAbs"},
        {kWmfSetPolyFillMode, "SetPolyFillMode"},
        {kWmfSetStretchBltMode, "SetStretchBltMode"},
        {kWmfSetTextCharExtra, "SetTextCharExtra"},
        {kWmfRestoreDC, "RestoreDC"},
        {kWmfInvertRegion, "InvertRegion"},
        {kWmfPaintRegion, "PaintRegion"},
        {kWmfSelectClipRegion, "SelectClipRegion"},
        {kWmfSelectObject, "SelectObject"},
        {kWmfSetTextAlign, "SetTextAlign"},
        {kWmfResizePalette, "ResizePalette"},
        {kWmfDIBCreatePatternBrush, "DIBCreatePatternBrush"},
        {kWmfDeleteObject, "DeleteObject"},
        {kWmfCreatePatternBrush, "CreatePatternBrush"},
        {kWmfSetBkColor, "SetBkColor"},
        {kWmfSetTextColor, "SetTextColor"},
        {kWmfSetTextJustification, "SetTextJustification"},
        {kWmfSetWindowOrg, "SetWindowOrg"},
        {kWmfSetWindowExt, "SetWindowExt"},
        {kWmfSetViewportOrg, "SetViewportOrg"},
        {kWmfSetViewportExt, "SetViewportExt"},
        {kWmfOffsetWindowOrg, "OffsetWindowOrg"},
        {kWmfOffsetViewportOrg, "OffsetViewportOrg"},
        {kWmfLineTo, "LineTo"},
        {kWmfMoveTo, "MoveTo"},
        {kWmfOffsetClipRgn, "OffsetClipRgn"},
        {kWmfFillRegion, "FillRegion"},
        {kWmfSetMapperFlags, "SetMapperFlags"},
        {kWmfSelectPalette, "SelectPalette"},
        {kWmfCreatePenIndirect, "CreatePenIndirect"},
        {kWmfCreateFontIndirect, "CreateFontIndirect"},
        {kWmfCreateBrushIndirect, "CreateBrushIndirect"},
        {kWmfPolygon, "Polygon"},
        {kWmfPolyline, "Polyline"},
        {kWmfScaleWindowExt, "ScaleWindowExt"},
        {kWmfScaleViewportExt, "ScaleViewportExt"},
        {kWmfExcludeClipRect, "ExcludeClipRect"},
        {kWmfIntersectClipRect, "IntersectClipRect"},
        {kWmfEllipse, "Ellipse"},
        {kWmfFloodFill, "FloodFill"},
        {kWmfRectangle, "Rectangle"},
        {kWmfSetPixel, "SetPixel"},
        {kWmfFrameRegion, "FrameRegion"},
        {kWmfAnimatePalette, "AnimatePalette"},
        {kWmfTextOut, "TextOut"},
        {kWmfPolyPolygon, "PolyPolygon"},
        {kWmfExtFloodFill, "ExtFloodFill"},
        {kWmfRoundRect, "RoundRect"},
        {kWmfPatBlt, "PatBlt"},
        {kWmfEscape, "Escape"},
        {kWmfCreateRegion, "CreateRegion"},
        {kWmfArc, "Arc"},
        {kWmfPie, "Pie"},
        {kWmfChord, "Chord"},
        {kWmfBitBlt, "BitBlt"},
        {kWmfDIBBitBlt, "DIBBitBlt"},
        {kWmfExtTextOut, "ExtTextOut"},
        {kWmfStretchBlt, "StretchBlt"},
        {kWmfDIBStretchBlt, "DIBStretchBlt"},
        {kWmfSetDIBitsToDevice, "SetDIBitsToDevice"},
        {kWmfStretchDIBits, "StretchDIBits"},
    };
    // An unknown function gives nullptr, and At then prints its number instead.
    auto it = names.find(f);
    return it == names.end() ? nullptr : it->second;
}

// The parameter sizes a record kind allows, in words: a fixed range, or a
// size computed from the parameters (why says from what), or a finding that
// the parameters contradict themselves.
struct SizeRule {
    bool known = false;
    bool bad = false;                     // the parameters contradict themselves (why)
    // These counts leave out the three words of the record header; CheckSize adds them back for
    // its message.
    uint64_t minWords = 0, maxWords = 0;  // allowed parameter words
    std::string why;                      // what the sizes were derived from
};

// hi = 0 means that lo is the one size allowed, so Fixed(2) accepts 2 words and Fixed(1, 2)
// accepts 1 or 2.
SizeRule Fixed(uint64_t lo, uint64_t hi = 0)
{
    SizeRule r;
    r.known = true;
    r.minWords = lo;
    r.maxWords = hi ? hi : lo;
    return r;
}

// The reason is kept for the message, so that a wrong size is reported together with the count or
// the bitmap it was worked out from.
SizeRule Exact(uint64_t words, std::string why)
{
    SizeRule r = Fixed(words);
    r.minWords = r.maxWords = words;
    r.why = std::move(why);
    return r;
}

// known is set as well, since CheckSize looks at it first and would otherwise report an unknown
// function instead of the reason.
SizeRule Bad(std::string why)
{
    SizeRule r;
    r.known = r.bad = true;
    r.why = std::move(why);
    return r;
}

// Records are made of whole words, so an odd byte count takes one more byte of padding: 5 bytes
// need 3 words.
uint64_t Ceil2(uint64_t bytes) { return (bytes + 1) / 2; }

// The bytes of a device-independent bitmap that starts at byte offset off of
// the record's parameters: info header, colour table and bits. Returns 0 and
// sets why when the header is not usable.
uint64_t DibBytes(const WmfRecord &r, size_t off, uint16_t colorUse, std::string &why, uint64_t scanLines = 0)
{
    const auto &p = r.params;
    // The first four bytes hold the header's own size, and they must be present before that size
    // can choose the layout.
    if (off + 4 > p.size()) {
        why = "no room for a bitmap info header";
        return 0;
    }
    uint32_t hdr = Le32(&p[off]);
    // The accepted sizes are the core header (12), the info header (40) and its version 4 and 5
    // forms (108 and 124).
    if (hdr != 40 && hdr != 12 && hdr != 108 && hdr != 124) {
        why = "bitmap info header size " + std::to_string(hdr);
        return 0;
    }
    if (off + hdr > p.size()) {
        why = "bitmap info header of " + std::to_string(hdr) + " bytes does not fit";
        return 0;
    }
    // 64 bits wide, so that the smallest 32-bit height can be negated below without overflow.
    int64_t width, height;
    uint32_t bitCount, compression = 0, clrUsed = 0, sizeImage = 0;
    // The core header has 16-bit dimensions and no compression, image size or colour count, so
    // those three stay 0.
    if (hdr == 12) {
        width = Le16(&p[off + 4]);
        height = static_cast<int16_t>(Le16(&p[off + 6]));
        bitCount = Le16(&p[off + 10]);
    } else {
        width = static_cast<int32_t>(Le32(&p[off + 4]));
        height = static_cast<int32_t>(Le32(&p[off + 8]));
        bitCount = Le16(&p[off + 14]);
        compression = Le32(&p[off + 16]);
        sizeImage = Le32(&p[off + 20]);
        clrUsed = Le32(&p[off + 32]);
    }
    // A negative height is allowed: it marks a bitmap stored top row first. Its absolute value
    // gives the row count further down.
    if (width <= 0 || height == 0) {
        why = "bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return 0;
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
        why = "bitmap of " + std::to_string(bitCount) + " bits per pixel";
        return 0;
    }
    // A colour count of 0 stands for the full table at up to 8 bits per pixel, so 4 bits give 16
    // entries, and for no table at higher depths.
    uint64_t colours = clrUsed ? clrUsed : (bitCount <= 8 ? (1u << bitCount) : 0);
    // Core headers go with 3-byte entries. Otherwise colour use 1 means a table of 16-bit palette
    // indexes, and other values mean 4-byte colours.
    uint64_t entry = hdr == 12 ? 3 : (colorUse == 1 ? 2 : 4);
    uint64_t table = colours * entry;
    // The longer headers carry the masks in fields of their own, so just the 40-byte form has them
    // between header and bits.
    if (compression == 3 && hdr == 40) table += 12;  // the three bit-field masks
    uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    // A record may carry fewer rows than the header's height. A scanLines of 0 leaves the height
    // in force.
    if (scanLines) rows = std::min(rows, scanLines);
    // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which gives (240 + 31) /
    // 32 = 8 units, or 32 bytes.
    uint64_t stride = ((static_cast<uint64_t>(width) * bitCount + 31) / 32) * 4;
    uint64_t bits;
    if (compression == 0 || compression == 3) {
        bits = stride * rows;
        // A stated image size must match the full height. 0 is accepted as not given, and the test
        // is skipped for partial bitmaps, where the stated size need not describe the rows
        // carried.
        if (sizeImage != 0 && sizeImage != stride * static_cast<uint64_t>(height < 0 ? -height : height) && !scanLines) {
            why = "biSizeImage " + std::to_string(sizeImage) + " against " + std::to_string(stride * rows) +
                  " bytes of rows";
            return 0;
        }
    } else {
        // The length of compressed data does not follow from the dimensions, so the header's own
        // figure is used.
        bits = sizeImage;
    }
    // On success why describes the bitmap instead of a fault; RuleFor passes it on as the reason
    // for the size.
    why = std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(bitCount) + " bits, " +
          std::to_string(colours) + " colours, " + std::to_string(bits) + " bytes of bits";
    // For 8 x 8 pixels at 1 bit with a 40-byte header this is 40 + 2 * 4 + 4 * 8 = 80 bytes. A
    // usable bitmap cannot give 0, so 0 can serve as the failure value.
    return hdr + table + bits;
}

// A bitmap in the old device-dependent form (BITMAP16) at byte offset off.
uint64_t Bitmap16Bytes(const WmfRecord &r, size_t off, std::string &why)
{
    const auto &p = r.params;
    if (off + 10 > p.size()) {
        why = "no room for a bitmap header";
        return 0;
    }
    // The row length is taken from the header and not worked out from the width. The plane count
    // is a single byte.
    uint64_t height = Le16(&p[off + 4]), widthBytes = Le16(&p[off + 6]), planes = p[off + 8];
    why = std::to_string(widthBytes) + " bytes by " + std::to_string(height) + " rows";
    // A plane count of 0 is treated as 1. The ten header bytes keep a successful result above 0,
    // which callers read as failure.
    return 10 + widthBytes * height * std::max<uint64_t>(planes, 1);
}

// Works out the allowed size from the record's kind and, for variable kinds, from the counts
// inside it. When a record is too short to hold such a count, the rule asks for the smallest size
// that would hold it, so CheckSize is sure to report the record and name the absent field.
SizeRule RuleFor(const WmfRecord &r)
{
    const uint16_t f = r.function;
    const size_t n = r.WordCount();
    std::string why;
    switch (f) {
    case kWmfEof:
    case kWmfSaveDC:
    case kWmfRealizePalette:
        return Fixed(0);
    // One mode word; Windows itself writes some of them with a reserved word.
    case kWmfSetBkMode:
    case kWmfSetROP2:
    case kWmfSetRelAbs:
    case kWmfSetPolyFillMode:
    case kWmfSetStretchBltMode:
    case kWmfSetTextAlign:
        return Fixed(1, 2);
    case kWmfSetMapMode:
    case kWmfSetTextCharExtra:
    case kWmfRestoreDC:
    case kWmfInvertRegion:
    case kWmfPaintRegion:
    case kWmfSelectClipRegion:
    case kWmfSelectObject:
    case kWmfResizePalette:
    case kWmfDeleteObject:
    case kWmfSelectPalette:
        return Fixed(1);
    case kWmfSetBkColor:
    case kWmfSetTextColor:
    case kWmfSetTextJustification:
    case kWmfSetWindowOrg:
    case kWmfSetWindowExt:
    case kWmfSetViewportOrg:
    case kWmfSetViewportExt:
    case kWmfOffsetWindowOrg:
    case kWmfOffsetViewportOrg:
    case kWmfLineTo:
    case kWmfMoveTo:
    case kWmfOffsetClipRgn:
    case kWmfFillRegion:
    case kWmfSetMapperFlags:
        return Fixed(2);
    case kWmfScaleWindowExt:
    case kWmfScaleViewportExt:
    case kWmfExcludeClipRect:
    case kWmfIntersectClipRect:
    case kWmfEllipse:
    case kWmfFloodFill:
    case kWmfRectangle:
    case kWmfSetPixel:
    case kWmfFrameRegion:
    case kWmfCreateBrushIndirect:
        return Fixed(4);
    case kWmfCreatePenIndirect:
    case kWmfExtFloodFill:
        return Fixed(5);
    case kWmfRoundRect:
    case kWmfPatBlt:
        return Fixed(6);
    case kWmfArc:
    case kWmfPie:
    case kWmfChord:
        return Fixed(8);
    case kWmfCreateFontIndirect:
        // 18 bytes of fields and a face name of 1 to 32 bytes.
        return Fixed(10, 25);
    case kWmfPolygon:
    case kWmfPolyline:
        if (n < 1) return Exact(1, "a point count");
        // One count word and two words for each point: 3 points need 7 parameter words.
        return Exact(1 + 2ull * r.Word(0), std::to_string(r.Word(0)) + " points");
    case kWmfPolyPolygon: {
        if (n < 1) return Exact(1, "a polygon count");
        uint64_t polys = r.Word(0), points = 0;
        // The point counts must all be present before they are summed, since absent ones would
        // read as 0 and give too small a size.
        if (n < 1 + polys) return Exact(1 + polys, std::to_string(polys) + " polygon counts");
        for (size_t i = 0; i < polys; i++) points += r.Word(1 + i);
        // Two polygons of 3 and 4 points need 1 + 2 + 14 = 17 words.
        return Exact(1 + polys + 2 * points,
                     std::to_string(polys) + " polygons of " + std::to_string(points) + " points");
    }
    case kWmfTextOut: {
        if (n < 1) return Exact(1, "a string length");
        uint64_t len = r.Word(0);
        // The length word, the padded string and two coordinates: 5 bytes of text need 1 + 3 + 2 =
        // 6 words.
        return Exact(1 + Ceil2(len) + 2, "a string of " + std::to_string(len) + " bytes");
    }
    case kWmfExtTextOut: {
        if (n < 4) return Exact(4, "the fixed fields");
        uint64_t len = r.Word(2), opts = r.Word(3);
        // Either of the two option bits, opaque or clipped, means that a rectangle of four words
        // stands before the string.
        uint64_t base = 4 + ((opts & 0x0006) ? 4 : 0) + Ceil2(len);
        SizeRule s = Fixed(base, base + len);
        s.why = "a string of " + std::to_string(len) + " bytes";
        // Two sizes are valid, without character spacings or with one word per character, and
        // nothing between them. For 5 bytes and no rectangle these are 7 and 12 words, so a record
        // of 9 falls inside the range above and has to be turned down here.
        if (n != base && n != base + len) return Exact(base, s.why);
        return s;
    }
    case kWmfEscape: {
        if (n < 2) return Exact(2, "an escape function and a byte count");
        uint64_t count = r.Word(1);
        return Exact(2 + Ceil2(count), std::to_string(count) + " bytes of escape data");
    }
    case kWmfCreatePalette:
    case kWmfSetPaletteEntries:
    case kWmfAnimatePalette: {
        if (n < 2) return Exact(2, "a start or version word and an entry count");
        uint64_t count = r.Word(1);
        // Two words per entry after the two leading words: 256 entries need 514.
        return Exact(2 + 2 * count, std::to_string(count) + " palette entries");
    }
    case kWmfCreateRegion: {
        if (n < 11) return Exact(11, "a region header");
        // The fixed part of a region is 22 bytes, and its sixth word holds the number of scans.
        uint64_t scans = r.Word(5), bytes = 22;
        for (uint64_t i = 0; i < scans; i++) {
            // The length of a scan is known only from its own first word, so each one is located
            // from the end of the previous one. If that word lies past the end, the size returned
            // exceeds the record's and the record is reported.
            if (bytes + 2 > r.params.size()) return Exact(Ceil2(bytes + 2), std::to_string(scans) + " scans");
            // A scan has four fixed words and as many coordinate words as its count says. One scan
            // with a count of 2 brings the total to 22 + 8 + 4 = 34 bytes, or 17 words.
            bytes += 8 + 2ull * Le16(&r.params[bytes]);
        }
        return Exact(Ceil2(bytes), std::to_string(scans) + " scans");
    }
    case kWmfDIBCreatePatternBrush: {
        // The bitmap follows two words, the second of which says how its colour table is stored.
        uint64_t dib = DibBytes(r, 4, r.Word(1), why);
        if (!dib) return Bad(why);
        return Exact(Ceil2(4 + dib), why);
    }
    case kWmfCreatePatternBrush: {
        uint64_t bm = Bitmap16Bytes(r, 0, why);
        if (!bm) return Bad(why);
        // The two parts named at the right make 32 bytes before the pixels. Bitmap16Bytes has
        // already counted 10 of them, which leaves 22 to add.
        return Exact(Ceil2(bm + 22), why);  // a 14-byte bitmap header, 18 reserved bytes
    }
    case kWmfStretchDIBits: {
        // Eleven fixed words come before the bitmap, hence byte offset 22; word 2 tells how the
        // colour table is stored.
        uint64_t dib = DibBytes(r, 22, r.Word(2), why);
        if (!dib) return Bad(why);
        return Exact(11 + Ceil2(dib), why);
    }
    case kWmfSetDIBitsToDevice: {
        // Word 1 is the number of scan lines the record carries and limits the rows that DibBytes
        // counts.
        uint64_t dib = DibBytes(r, 18, r.Word(0), why, r.Word(1));
        if (!dib) return Bad(why);
        return Exact(9 + Ceil2(dib), why);
    }
    case kWmfDIBBitBlt:
    case kWmfDIBStretchBlt: {
        uint64_t fixedWords = f == kWmfDIBBitBlt ? 8 : 10;
        if (n == fixedWords + 1) return Fixed(n);  // no bitmap: a reserved word
        uint64_t dib = DibBytes(r, 2 * fixedWords, 0, why);
        // The size without a bitmap was ruled out just above, so asking for it here is sure to
        // fail. The message then gives the bitmap's fault as the reason.
        if (!dib) return Exact(fixedWords + 1, why);
        return Exact(fixedWords + Ceil2(dib), why);
    }
    case kWmfBitBlt:
    case kWmfStretchBlt: {
        uint64_t fixedWords = f == kWmfBitBlt ? 8 : 10;
        if (n == fixedWords + 1) return Fixed(n);
        uint64_t bm = Bitmap16Bytes(r, 2 * fixedWords, why);
        if (!bm) return Exact(fixedWords + 1, why);
        return Exact(fixedWords + Ceil2(bm), why);
    }
    default:
        // known stays false, which CheckSize reports as an unknown function.
        return SizeRule{};
    }
}

// Object-table bookkeeping. Each created object gets a serial number so
// that an index reused by a later create is not mistaken for the old one.
enum class ObjKind { Pen, Brush, Font, Palette, Region };

const char *KindName(ObjKind k)
{
    switch (k) {
    case ObjKind::Pen: return "pen";
    case ObjKind::Brush: return "brush";
    case ObjKind::Font: return "font";
    case ObjKind::Palette: return "palette";
    case ObjKind::Region: return "region";
    }
    return "?";
}

struct Obj {
    ObjKind kind;
    uint64_t serial;
};

// What the device context has selected: serial numbers, 0 = the stock object.
struct DcState {
    uint64_t pen = 0, brush = 0, font = 0, palette = 0;
};

// Makes one pass over one file. It keeps references to the bytes, the options and the result, so
// these must outlive it. The object table, the serial counter and the saved states carry over from
// record to record and are not cleared, so a Checker serves for a single Run.
class Checker {
public:
    Checker(const std::vector<uint8_t> &bytes, const WmfCheckOptions &opt, WmfCheck &out)
        : b_(bytes), opt_(opt), out_(out)
    {
    }

    // Finish is called on both paths, so that ok and error are filled in even when the headers
    // stop the pass.
    void Run()
    {
        out_.fileBytes = b_.size();
        size_t pos = 0;
        if (!Header(pos)) return Finish();
        Records(pos);
        Finish();
    }

private:
    void Problem(const std::string &what)
    {
        if (out_.problems.size() < kMaxProblems) out_.problems.push_back(what);
    }

    std::string At(size_t index, const WmfRecord &r) const
    {
        const char *name = FunctionName(r.function);
        return "record " + std::to_string(index) + " at offset " + std::to_string(r.offset) + " (" +
               (name ? name : "function " + Hex(r.function)) + "): ";
    }

    // Returns false only when there are too few bytes to go on. A wrong field value is recorded
    // and reading continues, so one pass can show several faults. On success pos stands at the
    // first record.
    bool Header(size_t &pos)
    {
        // Stored even when it is not the placeable key, so that a test can see what the file has
        // in its place.
        if (b_.size() >= 4) out_.key = Le32(b_.data());
        out_.placeable = b_.size() >= 4 && out_.key == kPlaceableKey;
        if (out_.placeable) {
            if (b_.size() < kPlaceableBytes) {
                Problem("file of " + std::to_string(b_.size()) + " bytes is shorter than the placeable header");
                return false;
            }
            const uint8_t *p = b_.data();
            out_.handle = Le16(p + 4);
            out_.left = static_cast<int16_t>(Le16(p + 6));
            out_.top = static_cast<int16_t>(Le16(p + 8));
            out_.right = static_cast<int16_t>(Le16(p + 10));
            out_.bottom = static_cast<int16_t>(Le16(p + 12));
            out_.inch = Le16(p + 14);
            out_.reserved = Le32(p + 16);
            out_.checksum = Le16(p + 20);
            uint16_t x = 0;
            // The checksum is the XOR of the ten words before it, bytes 0 to 19, and is itself
            // stored at byte 20.
            for (int i = 0; i < 10; i++) x ^= Le16(p + 2 * i);
            out_.checksumComputed = x;
            if (x != out_.checksum)
                Problem("placeable header checksum " + Hex(out_.checksum) + ", the XOR of its ten words is " + Hex(x));
            if (out_.inch == 0) Problem("placeable header gives 0 units per inch");
            // Equal edges pass; an empty box is not counted as inverted.
            if (out_.right < out_.left || out_.bottom < out_.top)
                Problem("placeable header box (" + std::to_string(out_.left) + ", " + std::to_string(out_.top) +
                        ", " + std::to_string(out_.right) + ", " + std::to_string(out_.bottom) + ") is inverted");
            pos = kPlaceableBytes;
        } else {
            if (opt_.requirePlaceable) {
                Problem(b_.size() >= 4 ? "placeable header key " + Hex(Le32(b_.data()), 8) + ", not 0x9AC6CDD7"
                                       : "file of " + std::to_string(b_.size()) + " bytes has no placeable header");
                // With fewer than four bytes the file is already reported, and stopping here
                // avoids a second message about the metafile header.
                if (b_.size() < 4) return false;
                // Go on with a metafile header after a bad placeable header
                // when there is one, so that the other faults show too.
                pos = b_.size() >= kPlaceableBytes + kMetaHeaderBytes && Le16(&b_[22]) == 1 ? kPlaceableBytes : 0;
            }
        }
        out_.headerOffset = pos;
        if (b_.size() < pos + kMetaHeaderBytes) {
            Problem("file of " + std::to_string(b_.size()) + " bytes ends inside the metafile header");
            return false;
        }
        const uint8_t *m = b_.data() + pos;
        out_.type = Le16(m);
        out_.headerSize = Le16(m + 2);
        out_.version = Le16(m + 4);
        out_.fileSize = Le32(m + 6);
        out_.objects = Le16(m + 10);
        out_.largestRecord = Le32(m + 12);
        out_.parameters = Le16(m + 16);
        if (out_.type != 1) Problem("metafile header type " + std::to_string(out_.type) + ", not 1");
        if (out_.headerSize != 9) Problem("metafile header size " + std::to_string(out_.headerSize) + ", not 9");
        if (out_.version != 0x0300) Problem("metafile version " + Hex(out_.version) + ", not 0x0300");
        if (out_.parameters != 0) Problem("metafile header parameter count " + std::to_string(out_.parameters));
        // The header counts words from its own start or, with sizeCountsPlaceable, from the start
        // of the file. A placeable file of 22 + 18 + 6 = 46 bytes must state 12 words in the first
        // case and 23 in the second.
        uint64_t words = (b_.size() - (opt_.sizeCountsPlaceable ? 0 : pos)) / 2;
        if ((b_.size() - pos) % 2) Problem("metafile of " + std::to_string(b_.size() - pos) + " bytes, not whole words");
        if (out_.fileSize != words)
            Problem("metafile header gives " + std::to_string(out_.fileSize) + " words, the file holds " +
                    std::to_string(words));
        pos += kMetaHeaderBytes;
        // One free slot for each object the header announces. Records naming an index beyond this
        // are reported by Live.
        table_.assign(out_.objects, std::nullopt);
        return true;
    }

    // Walks from record to record by their stated sizes. Once a size cannot be used there is no
    // way to find the next record, so the walk stops at such a fault, whereas a wrong size for the
    // record's kind is reported and passed over.
    void Records(size_t pos)
    {
        bool sawEof = false;
        while (pos < b_.size()) {
            size_t index = out_.records.size();
            if (b_.size() - pos < 6) {
                Problem("record " + std::to_string(index) + " at offset " + std::to_string(pos) + ": only " +
                        std::to_string(b_.size() - pos) + " bytes left for a 6-byte record header");
                return;
            }
            WmfRecord r;
            r.offset = pos;
            r.size = Le32(&b_[pos]);
            r.function = Le16(&b_[pos + 4]);
            // A record cannot be smaller than its three header words, and a size of 0 would keep
            // the loop at the same place for ever. The record is still stored, without parameters,
            // so that its header can be inspected.
            if (r.size < 3) {
                out_.records.push_back(r);
                Problem(At(index, r) + "size " + std::to_string(r.size) + " words is smaller than its header");
                return;
            }
            // Computed in 64 bits, because doubling a large 32-bit size would wrap round and could
            // pass the test below.
            uint64_t bytes = 2ull * r.size;
            if (bytes > b_.size() - pos) {
                out_.records.push_back(r);
                Problem(At(index, r) + "size " + std::to_string(r.size) + " words runs past the end of the file (" +
                        std::to_string(b_.size() - pos) + " bytes left)");
                return;
            }
            // The six header bytes are left out, so word 0 of the parameters is the first word
            // after the function number.
            r.params.assign(b_.begin() + static_cast<std::ptrdiff_t>(pos + 6),
                            b_.begin() + static_cast<std::ptrdiff_t>(pos + bytes));
            // Counts the end-of-file record too, and is compared with the header's figure in
            // Finish.
            out_.largestActual = std::max(out_.largestActual, r.size);
            out_.records.push_back(std::move(r));
            // r has been moved from, so the stored record is used from here on. The reference
            // holds until the next push_back.
            const WmfRecord &rec = out_.records.back();
            CheckSize(index, rec);
            // The end-of-file record ends the walk whatever follows it. Bytes after it are
            // reported but not read as records.
            if (rec.function == kWmfEof) {
                sawEof = true;
                if (pos + bytes != b_.size())
                    Problem(At(index, rec) + "end-of-file record followed by " +
                            std::to_string(b_.size() - pos - bytes) + " more bytes");
                return;
            }
            // Runs even when CheckSize has complained, so that later object indexes still match.
            // Missing parameters read as 0. The stored record is passed because its objectIndex is
            // filled in.
            Objects(index, out_.records.back());
            pos += bytes;
        }
        // Reached when the bytes run out exactly between two records; the other ways out return
        // from inside the loop.
        if (!sawEof) Problem("no end-of-file record (size 3, function 0) at the end");
    }

    // Order matters here: an unknown kind and contradicting parameters have no usable size range,
    // so both are dealt with before the sizes are compared.
    void CheckSize(size_t index, const WmfRecord &r)
    {
        SizeRule rule = RuleFor(r);
        if (!rule.known) {
            Problem(At(index, r) + "unknown record function");
            return;
        }
        if (rule.bad) {
            Problem(At(index, r) + rule.why);
            return;
        }
        uint64_t n = r.WordCount();
        if (n >= rule.minWords && n <= rule.maxWords) return;
        // The three header words are added to match the size stored in the record: a Polyline of 3
        // points needs 7 parameter words and is reported as needing 10.
        std::string need = rule.minWords == rule.maxWords
                               ? std::to_string(rule.minWords + 3)
                               : std::to_string(rule.minWords + 3) + " to " + std::to_string(rule.maxWords + 3);
        Problem(At(index, r) + "size " + std::to_string(r.size) + " words, " +
                (rule.why.empty() ? std::string("its kind") : rule.why) + " needs " + need);
    }

    // The index of a live object named by the record, or an error.
    const Obj *Live(size_t index, const WmfRecord &r, uint16_t i)
    {
        if (i >= table_.size()) {
            Problem(At(index, r) + "object index " + std::to_string(i) + " is outside the table of " +
                    std::to_string(table_.size()));
            return nullptr;
        }
        if (!table_[i]) {
            Problem(At(index, r) + "object index " + std::to_string(i) + " holds no object");
            return nullptr;
        }
        // Points into the table, so it must not be used after the slot is emptied.
        return &*table_[i];
    }

    // A new object takes the lowest free index, as when a metafile is played, and later records
    // refer to it by that index. Changing this order would make them point at the wrong objects.
    // With no slot free the creation is reported and nothing is stored.
    void Create(size_t index, WmfRecord &r, ObjKind kind)
    {
        for (size_t i = 0; i < table_.size(); i++) {
            if (!table_[i]) {
                // Serials start at 1, since 0 in DcState stands for the stock object.
                table_[i] = Obj{kind, ++serial_};
                r.objectIndex = static_cast<int>(i);
                // Holds the highest index used so far plus one, which is the table size the file
                // really needs.
                out_.objectsUsedMax = std::max<unsigned>(out_.objectsUsedMax, static_cast<unsigned>(i + 1));
                return;
            }
        }
        Problem(At(index, r) + "creates a " + KindName(kind) + " with all " + std::to_string(table_.size()) +
                " object slots of the header in use");
    }

    // A region has no slot here, so its selection is checked for a live object but not remembered.
    uint64_t *Slot(ObjKind k)
    {
        switch (k) {
        case ObjKind::Pen: return &dc_.pen;
        case ObjKind::Brush: return &dc_.brush;
        case ObjKind::Font: return &dc_.font;
        case ObjKind::Palette: return &dc_.palette;
        case ObjKind::Region: return nullptr;
        }
        return nullptr;
    }

    // Looks for the serial and not the index. If pen 1 in slot 0 is selected and deleted, and a
    // new pen 2 then takes slot 0, the selected serial 1 is no longer found although the slot is
    // filled.
    bool IsLiveSerial(uint64_t serial) const
    {
        if (serial == 0) return true;
        for (const auto &o : table_)
            if (o && o->serial == serial) return true;
        return false;
    }

    // The flags say which selected tools the record draws with; one record can give more than one
    // finding. Stock objects pass, because their serial is 0.
    void Uses(size_t index, const WmfRecord &r, bool pen, bool brush, bool font)
    {
        if (pen && !IsLiveSerial(dc_.pen)) Problem(At(index, r) + "draws with a deleted pen");
        if (brush && !IsLiveSerial(dc_.brush)) Problem(At(index, r) + "fills with a deleted brush");
        if (font && !IsLiveSerial(dc_.font)) Problem(At(index, r) + "writes with a deleted font");
    }

    // Replays what a record does to the object table and the device context. Drawing records
    // change nothing and are checked against the current selection.
    void Objects(size_t index, WmfRecord &r)
    {
        switch (r.function) {
        case kWmfCreatePenIndirect: return Create(index, r, ObjKind::Pen);
        case kWmfCreateBrushIndirect:
        case kWmfDIBCreatePatternBrush:
        case kWmfCreatePatternBrush: return Create(index, r, ObjKind::Brush);
        case kWmfCreateFontIndirect: return Create(index, r, ObjKind::Font);
        case kWmfCreatePalette: return Create(index, r, ObjKind::Palette);
        case kWmfCreateRegion: return Create(index, r, ObjKind::Region);
        case kWmfSelectObject: {
            // Set before the index is checked, so that the record shows the index it named even if
            // no object is there.
            r.objectIndex = r.Word(0);
            const Obj *o = Live(index, r, r.Word(0));
            if (!o) return;
            // Palettes are selected by a record kind of their own, which is handled below.
            if (o->kind == ObjKind::Palette) {
                Problem(At(index, r) + "selects palette " + std::to_string(r.Word(0)) + " as a drawing object");
                return;
            }
            if (uint64_t *s = Slot(o->kind)) *s = o->serial;
            return;
        }
        case kWmfSelectPalette: {
            r.objectIndex = r.Word(0);
            const Obj *o = Live(index, r, r.Word(0));
            if (!o) return;
            if (o->kind != ObjKind::Palette) {
                Problem(At(index, r) + "selects " + KindName(o->kind) + " " + std::to_string(r.Word(0)) +
                        " as a palette");
                return;
            }
            dc_.palette = o->serial;
            return;
        }
        case kWmfSelectClipRegion:
        case kWmfInvertRegion:
        case kWmfPaintRegion: {
            r.objectIndex = r.Word(0);
            const Obj *o = Live(index, r, r.Word(0));
            if (o && o->kind != ObjKind::Region)
                Problem(At(index, r) + "names " + KindName(o->kind) + " " + std::to_string(r.Word(0)) +
                        " as a region");
            return;
        }
        case kWmfDeleteObject: {
            r.objectIndex = r.Word(0);
            const Obj *o = Live(index, r, r.Word(0));
            if (!o) return;
            uint64_t *s = Slot(o->kind);
            // Even when the option allows this, the context keeps the serial, so drawing with the
            // object afterwards is still reported. Only the current selection is looked at here,
            // not the saved states.
            if (s && *s == o->serial && !opt_.allowDeleteSelected)
                Problem(At(index, r) + "deletes " + KindName(o->kind) + " " + std::to_string(r.Word(0)) +
                        " while it is selected");
            // Done last, because o points into this slot and the message above still reads it. The
            // index is free for the next creation.
            table_[r.Word(0)].reset();
            return;
        }
        case kWmfSaveDC: saved_.push_back(dc_); return;
        case kWmfRestoreDC: {
            // A negative level counts back from the latest saved state; a positive one is the
            // position of a state, starting at 1. With 3 states saved, -1 gives keep = 2 and
            // restores the third, while 1 gives keep = 0 and restores the first.
            int16_t level = r.Short(0);
            size_t depth = saved_.size();
            size_t keep;
            if (level < 0) {
                // Widened to int before the sign is changed, as -32768 has no positive counterpart
                // in 16 bits.
                size_t back = static_cast<size_t>(-static_cast<int>(level));
                if (back > depth) {
                    Problem(At(index, r) + "goes back " + std::to_string(back) + " saved states with " +
                            std::to_string(depth) + " saved");
                    return;
                }
                keep = depth - back;
            } else {
                if (level == 0 || static_cast<size_t>(level) > depth) {
                    Problem(At(index, r) + "restores state " + std::to_string(level) + " with " +
                            std::to_string(depth) + " saved");
                    return;
                }
                keep = static_cast<size_t>(level) - 1;
            }
            // The state is copied before the stack is cut, since the cut drops that state together
            // with those saved after it. It may bring back the serial of an object deleted
            // meanwhile, which the next drawing record then reveals.
            dc_ = saved_[keep];
            saved_.resize(keep);
            return;
        }
        case kWmfLineTo:
        case kWmfPolyline:
        // Lines need a pen, closed shapes a pen and a brush, fills a brush and text a font; the
        // cases below follow this grouping.
        case kWmfArc: return Uses(index, r, true, false, false);
        case kWmfPolygon:
        case kWmfPolyPolygon:
        case kWmfRectangle:
        case kWmfRoundRect:
        case kWmfEllipse:
        case kWmfPie:
        case kWmfChord: return Uses(index, r, true, true, false);
        case kWmfPatBlt:
        case kWmfFloodFill:
        case kWmfExtFloodFill: return Uses(index, r, false, true, false);
        case kWmfTextOut:
        case kWmfExtTextOut: return Uses(index, r, false, false, true);
        default: return;
        }
    }

    void Finish()
    {
        // Objects left undeleted are listed for the caller but not counted as a problem.
        // AnchorToWindow uses the list to find free indexes.
        for (size_t i = 0; i < table_.size(); i++)
            if (table_[i]) out_.objectsLiveAtEnd.push_back(static_cast<unsigned>(i));
        // Must come before ok is set, because it can add a problem. It is skipped when no record
        // was read and there is nothing to compare.
        if (!out_.records.empty() && out_.largestRecord != out_.largestActual)
            Problem("metafile header gives a largest record of " + std::to_string(out_.largestRecord) +
                    " words, the largest record is " + std::to_string(out_.largestActual));
        out_.ok = out_.problems.empty();
        out_.error = out_.ok ? "" : out_.problems.front();
    }

    const std::vector<uint8_t> &b_;
    const WmfCheckOptions &opt_;
    WmfCheck &out_;
    // The position is the object index that records use; an empty entry is free for the next
    // creation.
    std::vector<std::optional<Obj>> table_;
    uint64_t serial_ = 0;
    DcState dc_;
    std::vector<DcState> saved_;
};

// Runs argv with stdout into outPath and stderr into errPath, under a time
// limit. Returns the exit status, or -1 when it could not be started or
// ended by a signal.
int Run(const std::vector<std::string> &argv, const std::string &outPath, const std::string &errPath)
{
    // The timeout program itself is started, with a limit of 120 seconds. A tool that runs too
    // long therefore gives the exit status of timeout, 124, and not -1; a missing tool likewise
    // shows as a status from timeout.
    std::vector<std::string> full = {"/usr/bin/timeout", "120"};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char *> args;
    // These pointers lead into the strings of full, which must not change until the process has
    // been started.
    for (auto &a : full) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // An empty standard input keeps a tool from waiting for something to be typed.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    // A signal may interrupt the wait, which is then repeated. Giving up would leave the child
    // uncollected and its status unknown.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const std::string &path)
{
    Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

bool Executable(const char *path) { return access(path, X_OK) == 0; }

// What a tool's output says about failure: libwmf prints "ERROR: ...",
// ImageMagick "... @ error/...".
bool SaysError(const std::string &text)
{
    return text.find("ERROR") != std::string::npos || text.find("@ error/") != std::string::npos ||
           text.find("@ fatal") != std::string::npos;
}

std::string Describe(const std::string &tool, int rc, const std::string &output)
{
    std::string s = tool + " exited with " + std::to_string(rc);
    // Cut to 2000 characters so that a talkative tool does not swamp the test report.
    if (!output.empty()) s += ": " + output.substr(0, 2000);
    return s;
}

// Reads a PNM file (P4, P5 or P6 with maxval up to 255) into RGB pixels.
bool ParsePnm(const Bytes &d, RgbImage &img, std::string &err)
{
    size_t p = 0;
    auto skipSpace = [&] {
        while (p < d.size()) {
            // A comment in the header runs to the end of its line; the line break itself is
            // skipped as white space on the next turn.
            if (d[p] == '#') {
                while (p < d.size() && d[p] != '\n') p++;
            } else if (d[p] == ' ' || d[p] == '\t' || d[p] == '\n' || d[p] == '\r') {
                p++;
            } else {
                break;
            }
        }
    };
    // Skips leading space and fails when no digit follows. Reading stops once the value reaches
    // 1000000, which bounds it to seven digits and rules out overflow.
    auto number = [&](long &v) {
        skipSpace();
        if (p >= d.size() || d[p] < '0' || d[p] > '9') return false;
        v = 0;
        while (p < d.size() && d[p] >= '0' && d[p] <= '9' && v < 1000000) v = v * 10 + (d[p++] - '0');
        return true;
    };
    if (d.size() < 2 || d[0] != 'P' || (d[1] != '4' && d[1] != '5' && d[1] != '6')) {
        err = "pngtopnm wrote no binary PNM";
        return false;
    }
    char kind = static_cast<char>(d[1]);
    p = 2;
    long w, h, maxval = 1;
    // P4 has no maximum value in its header, so it is not read there and stays 1.
    if (!number(w) || !number(h) || (kind != '4' && !number(maxval)) || w <= 0 || h <= 0 || maxval <= 0 ||
        maxval > 255) {
        err = "unreadable PNM header";
        return false;
    }
    p++;  // the single white-space byte before the raster
    // P4 packs eight pixels into a byte and starts each row on a new byte: 10 pixels take 2 bytes.
    // The other kinds use one or three bytes per pixel.
    size_t rowBytes = kind == '4' ? static_cast<size_t>((w + 7) / 8) : static_cast<size_t>(w) * (kind == '5' ? 1 : 3);
    // p can be one past the end when the header is the last thing in the file, so this is tested
    // before the unsigned subtraction. Dividing the rest by the row size avoids a large product.
    if (p > d.size() || (d.size() - p) / rowBytes < static_cast<size_t>(h)) {
        err = "PNM raster is short";
        return false;
    }
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    img.rgb.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0);
    for (long y = 0; y < h; y++) {
        const uint8_t *row = &d[p + static_cast<size_t>(y) * rowBytes];
        for (long x = 0; x < w; x++) {
            uint8_t r, g, b;
            if (kind == '4') {
                // The leftmost pixel is the highest bit, and a set bit means black in this format.
                r = g = b = (row[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
            } else if (kind == '5') {
                // Scales to the range 0 to 255: with a maximum of 15, a value of 7 becomes 7 * 255
                // / 15 = 119.
                r = g = b = static_cast<uint8_t>(row[x] * 255 / maxval);
            } else {
                r = static_cast<uint8_t>(row[3 * x] * 255 / maxval);
                g = static_cast<uint8_t>(row[3 * x + 1] * 255 / maxval);
                b = static_cast<uint8_t>(row[3 * x + 2] * 255 / maxval);
            }
            uint8_t *o = &img.rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
            o[0] = r;
            o[1] = g;
            o[2] = b;
        }
    }
    return true;
}

}  // namespace

WmfCheck CheckWmf(const std::vector<uint8_t> &bytes, const WmfCheckOptions &options)
{
    WmfCheck out;
    Checker(bytes, options, out).Run();
    return out;
}

WmfCheck CheckWmf(const std::vector<uint8_t> &bytes) { return CheckWmf(bytes, WmfCheckOptions{}); }

WmfCheck CheckWmfFile(const std::string &path, const WmfCheckOptions &options)
{
    struct stat st;
    // A missing path or a folder becomes a failed check with a message of its own, before ReadFile
    // is called. Header fields and records are then left unfilled.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        WmfCheck out;
        out.error = "cannot read " + path;
        out.problems.push_back(out.error);
        return out;
    }
    return CheckWmf(ReadFile(path), options);
}

WmfCheck CheckWmfFile(const std::string &path) { return CheckWmfFile(path, WmfCheckOptions{}); }

uint32_t RgbImage::at(int x, int y) const
{
    // A position outside the image gives 0, which cannot be told apart from a black pixel.
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t *p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

namespace {

// libwmf scales the bounding box of what is drawn to the whole image, not
// the placeable box. To give the tests a fixed mapping, the rendered copy
// gets an invisible rectangle (null pen, null brush) over the window just
// before its end-of-file record, so that the drawn box is at least the
// window. Returns the file unchanged when it is not a placeable metafile
// that ends in its end-of-file record.
Bytes AnchorToWindow(const Bytes &file)
{
    WmfCheck c = CheckWmf(file);
    if (!c.placeable || c.records.empty() || c.records.back().function != kWmfEof ||
        c.records.back().offset + 6 != file.size())
        return file;
    // The placeable box serves as the window when the file sets none.
    int orgX = c.left, orgY = c.top, extX = c.right - c.left, extY = c.bottom - c.top;
    // The last setting of each kind wins, since the rectangle is drawn at the end. Both records
    // store y before x.
    for (const auto &r : c.records) {
        if (r.function == kWmfSetWindowOrg) {
            orgY = r.Short(0);
            orgX = r.Short(1);
        } else if (r.function == kWmfSetWindowExt) {
            extY = r.Short(0);
            extX = r.Short(1);
        }
    }
    // Corners can leave the 16-bit range when origin and extent are added: 32000 + 2000 is held at
    // 32767 and does not wrap to a negative value.
    auto clamp = [](int v) { return static_cast<uint16_t>(std::clamp(v, -32768, 32767)); };
    // The two new objects go into the lowest free indexes, in a table made
    // two entries larger.
    std::vector<bool> used(c.objects + 2u, false);
    for (unsigned i : c.objectsLiveAtEnd) used[i] = true;
    // Two indexes are sure to be found, as the list is two longer than the header's object count
    // and live objects lie below that count.
    std::vector<uint16_t> freeIdx;
    for (unsigned i = 0; i < used.size() && freeIdx.size() < 2; i++)
        if (!used[i]) freeIdx.push_back(static_cast<uint16_t>(i));
    // Each row is a record in words: the size in two halves, the function and the parameters.
    // Style 5 makes the null pen and style 1 the null brush. The pen is created first and so gets
    // the lower of the two free indexes; the order of creation and selection must match freeIdx.
    std::vector<std::vector<uint16_t>> recs = {
        {8, 0, kWmfCreatePenIndirect, 5, 0, 0, 0, 0},
        {4, 0, kWmfSelectObject, freeIdx[0]},
        {7, 0, kWmfCreateBrushIndirect, 1, 0, 0, 0},
        {4, 0, kWmfSelectObject, freeIdx[1]},
        {7, 0, kWmfRectangle, clamp(orgY + extY), clamp(orgX + extX), clamp(orgY), clamp(orgX)},
    };
    Bytes extra;
    for (const auto &r : recs)
        for (uint16_t w : r) {
            extra.push_back(static_cast<uint8_t>(w));
            extra.push_back(static_cast<uint8_t>(w >> 8));
        }
    // The new records go in before the end-of-file record, because a player stops there.
    Bytes b(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.records.back().offset));
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), file.begin() + static_cast<std::ptrdiff_t>(c.records.back().offset), file.end());
    auto set16 = [&](size_t at, uint32_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    size_t h = c.headerOffset;
    // The five records add 8 + 4 + 7 + 4 + 7 = 30 words. The placeable header needs no change, as
    // its checksum covers only its own words.
    uint32_t words = c.fileSize + static_cast<uint32_t>(extra.size() / 2);
    set16(h + 6, words & 0xFFFF);
    set16(h + 8, words >> 16);
    // Without the two extra table entries, a file whose slots are all in use would have no room
    // for the pen and the brush.
    set16(h + 10, c.objects + 2u);
    // The largest added record is the pen with 8 words, so the header's figure must be at least
    // that.
    uint32_t largest = std::max<uint32_t>(c.largestRecord, 8);
    set16(h + 12, largest & 0xFFFF);
    set16(h + 14, largest >> 16);
    return b;
}

// The file a renderer reads: the metafile itself, or its anchored copy in
// tmp.
bool RenderInput(const std::string &wmfPath, const TempDir &tmp, bool mapWindow, std::string &input,
                 std::string &err)
{
    // input may name a file inside tmp, so the folder must stay in scope until the renderer has
    // finished. The caller's metafile is read but not written.
    struct stat st;
    if (stat(wmfPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        err = "cannot read " + wmfPath;
        return false;
    }
    input = wmfPath;
    if (mapWindow) {
        input = tmp.Path("anchored.wmf");
        WriteFile(input, AnchorToWindow(ReadFile(wmfPath)));
    }
    return true;
}

// ImageMagick refuses an Ellipse whose frame has its top below its bottom
// in a picture whose window y extent is negative (y up). The copy it reads
// stores Ellipse and RoundRect frames with the top as the larger y there.
Bytes FramesForConvert(const Bytes &file)
{
    WmfCheck c = CheckWmf(file);
    bool yUp = false;
    // One setting, the last in the file, decides for the whole picture.
    for (const auto &r : c.records)
        if (r.function == kWmfSetWindowExt) yUp = r.Short(0) < 0;
    if (!yUp) return file;
    Bytes b = file;
    for (const auto &r : c.records) {
        size_t bottom, top;
        // Bottom and top are words 0 and 2 of an Ellipse. A RoundRect starts with two words for
        // its corner size, which moves them to 2 and 4. The word counts make sure that both writes
        // stay inside the record.
        if (r.function == kWmfEllipse && r.WordCount() >= 4) {
            bottom = 0;
            top = 2;
        } else if (r.function == kWmfRoundRect && r.WordCount() >= 6) {
            bottom = 2;
            top = 4;
        } else {
            continue;
        }
        int16_t vb = r.Short(bottom), vt = r.Short(top);
        // Frames with the larger y on top are left alone. A bottom of 100 and a top of 20 are
        // exchanged, which keeps the same box and needs no change to sizes or header.
        if (vt >= vb) continue;
        // Skips the six bytes of record header to reach the parameters.
        size_t at = r.offset + 6;
        auto put = [&](size_t i, int16_t v) {
            b[at + 2 * i] = static_cast<uint8_t>(v);
            b[at + 2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        };
        put(bottom, vt);
        put(top, vb);
    }
    return b;
}

}  // namespace

bool RenderWmf(const std::string &wmfPath, RgbImage &out, std::string &err, int maxSize, bool mapWindow)
{
    // Clears what an earlier call left, so that a failed run does not show an old picture.
    out = RgbImage{};
    if (!Executable("/usr/bin/wmf2gd") || !Executable("/usr/bin/pngtopnm")) {
        err = "wmf2gd or pngtopnm is not installed (Debian packages libwmf-bin, netpbm)";
        return false;
    }
    TempDir tmp;
    std::string png = tmp.Path("render.png"), ppm = tmp.Path("render.ppm"), log = tmp.Path("log.txt");
    std::string input;
    if (!RenderInput(wmfPath, tmp, mapWindow, input, err)) return false;
    std::vector<std::string> args = {"/usr/bin/wmf2gd", "-t", "png"};
    // Limits both sides and keeps the aspect ratio. With 0 or less the tool picks the size.
    if (maxSize > 0) {
        args.push_back("--maxwidth=" + std::to_string(maxSize));
        args.push_back("--maxheight=" + std::to_string(maxSize));
        args.push_back("--maxpect");
    }
    args.insert(args.end(), {"-o", png, input});
    int rc = Run(args, log, log);
    std::string said = Text(log);
    if (rc != 0 || SaysError(said)) {
        err = Describe("wmf2gd", rc, said);
        return false;
    }
    // pngtopnm writes the picture to its standard output, which Run directs into the ppm file. The
    // log is overwritten, but the earlier text has been taken into said.
    rc = Run({"/usr/bin/pngtopnm", png}, ppm, log);
    if (rc != 0) {
        err = Describe("pngtopnm", rc, Text(log));
        return false;
    }
    // The picture is read into memory before tmp goes out of scope and removes the files.
    return ParsePnm(ReadFile(ppm), out, err);
}

std::string WmfDiagnostics(const std::string &wmfPath)
{
    if (!Executable("/usr/bin/wmf2svg")) return "wmf2svg is not installed (Debian package libwmf-bin)";
    TempDir tmp;
    std::string log = tmp.Path("diag.txt");
    // The exit status is not looked at: the text is wanted for a report, and it matters most when
    // the tool has failed.
    Run({"/usr/bin/wmf2svg", "--wmf-diagnostics", "-o", tmp.Path("out.svg"), wmfPath}, log, log);
    return Text(log);
}

bool RenderWmfConvert(const std::string &wmfPath, std::string &err, bool mapWindow)
{
    RgbImage unused;
    // A density of 0 asks just whether the conversion works; no pixels are read back.
    return RenderWmfConvert(wmfPath, unused, err, 0, mapWindow);
}

// out is written only by ParsePnm at the end, so it keeps its old contents on failure and when
// density is 0 or less.
bool RenderWmfConvert(const std::string &wmfPath, RgbImage &out, std::string &err, int density, bool mapWindow)
{
    if (!Executable("/usr/bin/convert")) {
        err = "/usr/bin/convert is not installed (Debian package imagemagick)";
        return false;
    }
    TempDir tmp;
    std::string png = tmp.Path("convert.png"), log = tmp.Path("log.txt"), input;
    if (!RenderInput(wmfPath, tmp, mapWindow, input, err)) return false;
    std::string framed = tmp.Path("framed.wmf");
    // Reads whatever RenderInput chose, so the frames are adjusted in the anchored copy when there
    // is one.
    WriteFile(framed, FramesForConvert(ReadFile(input)));
    input = framed;
    std::vector<std::string> args = {"/usr/bin/convert"};
    if (density > 0) {
        args.push_back("-density");
        args.push_back(std::to_string(density));
    }
    // The prefixes fix both formats whatever the file names say. A depth of 8 bits keeps the
    // maximum value within the 255 that ParsePnm accepts.
    args.insert(args.end(), {"wmf:" + input, "-depth", "8", "png:" + png});
    int rc = Run(args, log, log);
    std::string said = Text(log);
    // Tested before the general error, so that the reader learns which package to install and not
    // just that the conversion failed.
    if (said.find("no decode delegate") != std::string::npos) {
        err = "/usr/bin/convert cannot read WMF here (its WMF coder comes with Debian package "
              "libmagickcore-6.q16-6-extra): " + said;
        return false;
    }
    if (rc != 0 || SaysError(said)) {
        err = Describe("/usr/bin/convert", rc, said);
        if (said.find("improper image header") != std::string::npos)
            err += " (ImageMagick refuses a metafile in which libwmf finds nothing drawn)";
        return false;
    }
    // An exit status of 0 is not enough; a PNG that is absent or empty counts as a failure too.
    struct stat st;
    if (stat(png.c_str(), &st) != 0 || st.st_size == 0) {
        err = "/usr/bin/convert wrote no image" + (said.empty() ? "" : ": " + said);
        return false;
    }
    // Stopping here also means that pngtopnm need not be installed for a plain check.
    if (density <= 0) return true;
    std::string ppm = tmp.Path("convert.ppm");
    rc = Run({"/usr/bin/pngtopnm", png}, ppm, log);
    if (rc != 0) {
        err = Describe("pngtopnm", rc, Text(log));
        return false;
    }
    return ParsePnm(ReadFile(ppm), out, err);
}

::testing::AssertionResult WmfIsValid(const std::string &path) { return WmfIsValid(path, WmfCheckOptions{}); }

::testing::AssertionResult WmfIsValid(const std::string &path, const WmfCheckOptions &options)
{
    // The checker goes first because it can name the faulty record. The renderers run only on a
    // file it accepts, and the first failure ends the test.
    WmfCheck c = CheckWmfFile(path, options);
    if (!c.ok) {
        auto r = ::testing::AssertionFailure() << path << ": checker: " << c.error;
        // Starts at 1 because problem 0 is the error already printed, and adds at most seven more.
        for (size_t i = 1; i < c.problems.size() && i < 8; i++) r << "\n  also: " << c.problems[i];
        return r;
    }
    // The pixels are not examined; what counts is that both programs can read and draw the file.
    RgbImage img;
    std::string err;
    if (!RenderWmf(path, img, err)) return ::testing::AssertionFailure() << path << ": " << err;
    if (!RenderWmfConvert(path, err)) return ::testing::AssertionFailure() << path << ": " << err;
    return ::testing::AssertionSuccess();
}

}  // namespace qvxtest
