// fuzz_gen1.cpp - libFuzzer harness of the first-generation display-list
// metafile writer.
//
// The input is read as a recipe for a display list, the way a front end
// would build one: node kinds (also kinds beyond the kind table), counts,
// coordinates (small, large, and now and then any 32-bit float), angles,
// scales, fills, point blocks, text, bitmap and comment blocks, and nesting
// of composites and paths (deeper than the transform stack too). Every node
// is consistent with its kind, as the front ends guarantee; everything else
// is the input's choice. The list is written with WritePicture and released
// with FreePictureList, under option records, progress answers, memory caps
// and failing writes or seeks that the input chooses too.
//
// Besides the sanitizers' reports, these broken invariants are findings (the
// harness prints what broke and calls abort()):
//   - a result code that the writer does not give (nor the value that Disp
//     answered when it asked to stop);
//   - platform memory blocks still in use after the list is released;
//   - a successful result whose file is not a complete metafile: placeable
//     key and checksum, a header whose size in words matches the file, no
//     record larger than the header's largest record, records that fill the
//     file and an end-of-file record at its end.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gen1.h"
#include "qvxhooks.h"

namespace {

constexpr short kResults[] = {0, 4, 8, 11, 13, 14, 18, 64, 300, 350, 420};
constexpr int kMaxDepth = 40;
constexpr int kMaxNodes = 400;

std::string g_out;

[[noreturn]] void Finding(const char *what, long value)
{
    std::fprintf(stderr, "==fuzz_gen1== %s (%ld)\n", what, value);
    std::abort();
}

// The input, read front to back; past its end every value is 0.
struct Recipe {
    const uint8_t *p;
    size_t n, i = 0;
    uint8_t U8() { return i < n ? p[i++] : 0; }
    uint16_t U16()
    {
        uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    uint32_t U32()
    {
        uint32_t lo = U16();
        return lo | (static_cast<uint32_t>(U16()) << 16);
    }
    bool More() const { return i < n; }
    // A coordinate: mostly a 16-bit value or a small fraction, sometimes a
    // value beyond the 16-bit range, now and then any float.
    FLOAT Coord()
    {
        uint8_t sel = U8();
        if (sel < 160) return static_cast<FLOAT>(static_cast<int16_t>(U16()) % 1200);
        if (sel < 200) return static_cast<FLOAT>(static_cast<int16_t>(U16())) + U8() / 256.0f;
        if (sel < 240) return static_cast<FLOAT>(static_cast<int32_t>(U32()) % 5000000);
        uint32_t bits = U32();
        FLOAT f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    FLOAT Scale()
    {
        uint8_t sel = U8();
        if (sel < 128) return 0.0f;
        if (sel < 200) return (U8() % 40) / 8.0f - 1.0f;
        return Coord();
    }
    SHORT Angle()
    {
        uint8_t sel = U8();
        if (sel < 96) return 0;
        if (sel < 160) return static_cast<SHORT>((static_cast<int>(U8() % 9) - 4) * 900);
        return static_cast<SHORT>(U16());
    }
};

HGLOBAL Block(Recipe &r, size_t size)
{
    HGLOBAL h = GlobalAlloc(GHND, static_cast<DWORD>(size));
    if (h == nullptr) return nullptr;
    auto *p = static_cast<uint8_t *>(GlobalLock(h));
    for (size_t i = 0; i < size; i++) p[i] = r.U8();
    GlobalUnlock(h);
    return h;
}

HGLOBAL Points(Recipe &r, SHORT n)
{
    HGLOBAL h = PicNewPoints(n);
    if (h == nullptr) return nullptr;
    auto *p = static_cast<PICPOINTF *>(GlobalLock(h));
    for (SHORT i = 0; i < n; i++) p[i] = PICPOINTF{r.Coord(), r.Coord()};
    GlobalUnlock(h);
    return h;
}

// A packed DIB for a pattern brush: info header, colour table, bits; its
// header fields as the input says, the block sized to what it announces or
// shorter.
HGLOBAL PatternDib(Recipe &r)
{
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = static_cast<int8_t>(r.U8());
    bi.biHeight = static_cast<int8_t>(r.U8());
    bi.biPlanes = 1;
    const WORD bits[] = {1, 4, 8, 24, 0, 3};
    bi.biBitCount = bits[r.U8() % 6];
    bi.biSizeImage = r.U8() < 128 ? 0 : r.U8();
    bi.biClrUsed = r.U8() < 200 ? 0 : r.U16() % 300;
    size_t size = 40 + r.U16() % 1200;
    HGLOBAL h = Block(r, size);
    if (h != nullptr) PutBMPInfoHeader(&bi, static_cast<BYTE *>(GlobalLock(h)));
    if (h != nullptr) GlobalUnlock(h);
    return h;
}

// A memory bitmap: BITMAPFILEHEADER, BITMAPINFOHEADER, colour table and
// bits, consistent or not as the input says.
HGLOBAL BitmapImage(Recipe &r, PICOBJECT *node)
{
    BITMAPFILEHEADER bf{0x4D42, 0, 0, 0, 0};
    BITMAPINFOHEADER bi{};
    bi.biSize = 40;
    bi.biWidth = 1 + r.U8() % 40;
    bi.biHeight = static_cast<int8_t>(r.U8());
    if (bi.biHeight == 0) bi.biHeight = 1;
    bi.biPlanes = 1;
    const WORD bits[] = {1, 4, 8, 24, 2, 16};
    bi.biBitCount = bits[r.U8() % 6];
    DWORD stride = ((static_cast<DWORD>(bi.biWidth) * bi.biBitCount + 31) / 32) * 4;
    DWORD rows = static_cast<DWORD>(bi.biHeight < 0 ? -bi.biHeight : bi.biHeight);
    bi.biSizeImage = r.U8() < 100 ? 0 : stride * rows;
    if (r.U8() > 240) bi.biSizeImage = r.U32() % 100000;
    bi.biClrUsed = r.U8() < 220 ? 0 : r.U16() % 300;
    DWORD entries = bi.biClrUsed ? bi.biClrUsed : (bi.biBitCount <= 8 ? 1u << bi.biBitCount : 0);
    size_t size = 54 + 4 * entries + stride * rows;
    if (r.U8() > 230) size = r.U16() % (size + 1);
    if (size < 54) size = 54;
    HGLOBAL h = Block(r, size);
    if (h == nullptr) return nullptr;
    auto *p = static_cast<BYTE *>(GlobalLock(h));
    bf.bfSize = static_cast<DWORD>(size);
    bf.bfOffBits = 54 + 4 * entries;
    PutBMPInfoHeader(&bi, PutBMPFileHeader(&bf, p));
    GlobalUnlock(h);
    node->bmp.rcSource = PICRECTF{r.Coord(), r.Coord(), r.Coord(), r.Coord()};
    node->bmp.bitCount = static_cast<SHORT>(r.U8() % 32);
    node->bmp.bytesPerRow = static_cast<SHORT>(r.U8() < 200 ? stride : r.U16());
    node->bmp.height = static_cast<SHORT>(bi.biHeight);
    node->bmp.width = static_cast<SHORT>(bi.biWidth);
    node->bmp.dwRop = r.U32();
    return h;
}

struct Builder {
    Recipe &r;
    int nodes = 0;

    BYTE Fill(PICOBJECT *node)
    {
        uint8_t sel = r.U8();
        BYTE f;
        if (sel < 60) f = 0;
        else if (sel < 130) f = 0x40;
        else if (sel < 170) f = static_cast<BYTE>(0x80 | (r.U8() & 0x0F));
        else if (sel < 210) f = static_cast<BYTE>(0xC0 | (r.U8() % 6));
        else if (sel < 245) f = 0x10;
        else f = r.U8();
        if (f == 0x10) node->hData = PatternDib(r);
        return f;
    }

    void Common(PICOBJECT *n)
    {
        n->style = r.U8();
        n->xOrg = r.U8() < 160 ? 0.0f : r.Coord();
        n->yOrg = r.U8() < 160 ? 0.0f : r.Coord();
        n->rcBox = PICRECTF{r.Coord(), r.Coord(), r.Coord(), r.Coord()};
        n->angle = r.Angle();
        n->xScale = r.Scale();
        n->yScale = r.Scale();
        n->penColor = r.U8() < 200 ? RGB(r.U8(), r.U8(), r.U8()) : r.U32();
        n->patternColor = r.U32();
        n->penWidth = static_cast<SHORT>(r.U8() < 200 ? r.U8() % 8 : r.U16());
        n->penWidthY = static_cast<SHORT>(r.U8() % 3);
        n->xCentre = r.Coord();
        n->yCentre = r.Coord();
    }

    PICOBJECT *Node(int depth)
    {
        BYTE kind = r.U8();
        if (kind < 220) kind = static_cast<BYTE>(kind % 56);
        PICOBJECT *n = PicNewObject(kind);
        if (n == nullptr) return nullptr;
        nodes++;
        Common(n);
        switch (kind) {
        case PIC_POLYGON:
        case PIC_POLYLINE:
        case PIC_CLOSED_SPLINE:
        case PIC_OPEN_SPLINE:
        case PIC_OPEN_BEZIER:
        case PIC_CLOSED_BEZIER: {
            n->poly.fillFlags = Fill(n);
            n->poly.fillColor = r.U32() & 0x00FFFFFF;
            SHORT count = static_cast<SHORT>(r.U8() < 240 ? r.U8() % 40 : r.U16() % 3000);
            n->poly.hPoints = count > 0 ? Points(r, count) : nullptr;
            n->poly.nPoints = n->poly.hPoints ? static_cast<SHORT>(count - (r.U8() > 230 ? r.U8() % (count + 1) : 0)) : 0;
            break;
        }
        case PIC_PAINTRGN: {
            n->poly.fillFlags = Fill(n);
            n->poly.fillColor = r.U32();
            SHORT count = static_cast<SHORT>(r.U8() % 64);
            n->poly.hPoints = count > 0 ? Block(r, 2u * count) : nullptr;
            n->poly.nPoints = n->poly.hPoints ? count : 0;
            break;
        }
        case PIC_RECTANGLE:
        case PIC_ROUNDRECT:
        case PIC_ELLIPSE:
            n->box.fillFlags = Fill(n);
            n->box.fillColor = r.U32();
            n->box.rcFrame = PICRECTF{r.Coord(), r.Coord(), r.Coord(), r.Coord()};
            n->box.cornerSize = static_cast<SHORT>(r.U16());
            break;
        case PIC_ARC:
        case PIC_CLOCKWISE_ARC:
        case PIC_PIE:
        case PIC_CHORD:
            n->arc.fillFlags = Fill(n);
            n->arc.fillColor = r.U32();
            n->arc.ptStart = PICPOINTF{r.Coord(), r.Coord()};
            n->arc.ptEnd = PICPOINTF{r.Coord(), r.Coord()};
            n->arc.rcFrame = PICRECTF{r.Coord(), r.Coord(), r.Coord(), r.Coord()};
            if (r.U8() > 128) n->rcBox = n->arc.rcFrame;
            break;
        case PIC_CLOSED_PARABOLA:
        case PIC_OPEN_PARABOLA:
            n->parab.fillFlags = Fill(n);
            n->parab.fillColor = r.U32();
            for (auto &p : n->parab.pt) p = PICPOINTF{r.Coord(), r.Coord()};
            break;
        case PIC_CLOSED_PATH:
        case PIC_OPEN_PATH:
        case PIC_CLIP_PATH:
        case PIC_TILED_PATH:
            n->path.fillFlags = Fill(n);
            n->path.fillColor = r.U32();
            n->path.lpChild = depth < kMaxDepth ? List(depth + 1) : nullptr;
            break;
        case PIC_COMPOSITE:
            n->comp.lpChild = depth < kMaxDepth ? List(depth + 1) : nullptr;
            break;
        case PIC_LINE:
            n->line.ptStart = PICPOINTF{r.Coord(), r.Coord()};
            n->line.ptEnd = PICPOINTF{r.Coord(), r.Coord()};
            break;
        case PIC_LABEL: {
            SHORT cch = static_cast<SHORT>(r.U8() % 80);
            n->label.hText = cch > 0 ? Block(r, static_cast<size_t>(cch)) : nullptr;
            n->label.cchText = n->label.hText ? cch : 0;
            if (r.U8() > 100) {
                size_t len = r.U8() % 40;
                n->label.hFace = Block(r, len + 1);
                if (n->label.hFace != nullptr) {
                    static_cast<char *>(GlobalLock(n->label.hFace))[len] = 0;
                    GlobalUnlock(n->label.hFace);
                }
            }
            n->label.fontHeight = static_cast<SHORT>(r.U16());
            n->label.fontWidth = static_cast<SHORT>(r.U16());
            n->label.xText = static_cast<SHORT>(r.U8() < 128 ? 0 : r.U16());
            n->label.yText = static_cast<SHORT>(r.U8() < 128 ? 0 : r.U16());
            n->label.textAlign = r.U8();
            break;
        }
        case PIC_TEXT:
            n->text.hText = r.U8() < 64 ? nullptr : Block(r, 12 + r.U8() % 120);
            break;
        case PIC_BITMAP:
        case PIC_VBM:
            n->style = 0;  // the DIB in memory (file bitmaps come from front ends that wrote the file)
            n->bmp.hBitmap = r.U8() < 16 ? nullptr : BitmapImage(r, n);
            n->rcBox = PICRECTF{r.Coord(), r.Coord(), r.Coord(), r.Coord()};
            break;
        case PIC_COMMENT: {
            WORD len = static_cast<WORD>(r.U8() < 240 ? r.U8() : r.U16() % 4000);
            n->hData = Block(r, len + 1u);
            n->penColor = len;
            break;
        }
        default:
            break;
        }
        return n;
    }

    PICOBJECT *List(int depth)
    {
        PICOBJECT *first = nullptr, *last = nullptr;
        int count = r.U8() % 6;
        if (depth == 0) count = 1 + r.U8() % 24;
        for (int i = 0; i < count && nodes < kMaxNodes && r.More(); i++) {
            PICOBJECT *n = Node(depth);
            if (n == nullptr) break;
            if (last) last->lpNext = n;
            else first = n;
            last = n;
        }
        return first;
    }
};

int g_dispCalls = 0, g_stopAt = 0;
short g_stopValue = 0;

short Disp(short)
{
    g_dispCalls++;
    return g_dispCalls == g_stopAt ? g_stopValue : 0;
}

short Comment(char **, short *, short *) { return 0; }

short FontMap(uint16_t, uint16_t, char *lf)
{
    // A host may rewrite the LOGFONT: here its face name, with no terminator
    // inside the 32 bytes.
    LOGFONT *font = reinterpret_cast<LOGFONT *>(lf);
    std::memset(font->lfFaceName, 'A', sizeof font->lfFaceName);
    return 0;
}

uint32_t Le32(const std::vector<uint8_t> &b, size_t o)
{
    return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}
uint16_t Le16(const std::vector<uint8_t> &b, size_t o) { return static_cast<uint16_t>(b[o] | (b[o + 1] << 8)); }

// A complete metafile: the invariants of a successful result.
void CheckFile(void)
{
    FILE *f = std::fopen(g_out.c_str(), "rb");
    if (f == nullptr) Finding("success without an output file", 0);
    std::vector<uint8_t> b;
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + got);
    std::fclose(f);
    if (b.size() < 22 + 18 + 6 || (b.size() & 1)) Finding("metafile too short or odd", static_cast<long>(b.size()));
    if (Le32(b, 0) != 0x9AC6CDD7) Finding("placeable key", 0);
    uint16_t sum = 0;
    for (int i = 0; i < 10; i++) sum ^= Le16(b, 2 * i);
    if (sum != Le16(b, 20)) Finding("placeable checksum", sum);
    if (Le16(b, 22) != 1 || Le16(b, 24) != 9 || Le16(b, 26) != 0x0300) Finding("metafile header", 0);
    uint32_t words = Le32(b, 28), largest = Le32(b, 34);
    if (static_cast<size_t>(words) * 2 + 22 != b.size()) Finding("file size in words", static_cast<long>(words));
    size_t o = 40;
    uint32_t maxSeen = 0;
    uint16_t fn = 0xFFFF;
    while (o + 6 <= b.size()) {
        uint32_t size = Le32(b, o);
        fn = Le16(b, o + 4);
        if (size < 3 || size > (b.size() - o) / 2) Finding("record size", static_cast<long>(o));
        if (size > maxSeen) maxSeen = size;
        o += 2 * static_cast<size_t>(size);
        if (fn == 0) break;
    }
    if (o != b.size() || fn != 0) Finding("records do not end with the end-of-file record", static_cast<long>(o));
    if (maxSeen > largest) Finding("record larger than the header's largest", static_cast<long>(maxSeen));
}

void PrintKinds(const PICOBJECT *n, int depth)
{
    for (; n != nullptr; n = n->lpNext) {
        std::fprintf(stderr, " %d", n->kind);
        const PICOBJECT *child = n->kind == PIC_COMPOSITE ? n->comp.lpChild
                                 : (n->kind == PIC_CLOSED_PATH || n->kind == PIC_OPEN_PATH ||
                                    n->kind == PIC_CLIP_PATH || n->kind == PIC_TILED_PATH)
                                     ? n->path.lpChild
                                     : nullptr;
        if (child != nullptr) {
            std::fprintf(stderr, " (");
            PrintKinds(child, depth + 1);
            std::fprintf(stderr, " )");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *base = std::getenv("QVX_FUZZ_TMPROOT");
    if (base == nullptr) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_out = std::string(base) + "/fuzz_gen1." + std::to_string(getpid()) + ".wmf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QvxHookReset();
    size_t blocks = QvxHookBlocksInUse();
    Recipe r{data, size};

    // The conversion's circumstances come first in the input.
    uint8_t how = r.U8();
    uint8_t faults = r.U8();
    FILTEROPTION opt{};
    bool withOption = (how & 1) != 0;
    opt.Disp = (how & 2) ? Disp : nullptr;
    opt.cbComment = (how & 4) ? Comment : nullptr;
    opt.cbFontMap = (how & 8) ? FontMap : nullptr;
    opt.start = (how & 16) ? r.U16() : 0;
    opt.end = (how & 16) ? r.U16() : 100;
    opt.dpi = (how & 32) ? r.U16() : 0;
    g_dispCalls = 0;
    g_stopAt = (how & 64) ? 1 + r.U8() % 40 : 0;
    g_stopValue = static_cast<short>(r.U16() | 1);
    QvxHookSetVersion((how & 128) ? 0x0A03 : 0x0003);
    PICRECTF bounds{r.Coord(), r.Coord(), r.Coord(), r.Coord()};

    Builder b{r};
    PICOBJECT *list = b.List(0);
    PICTURELIST *pl = PicNewPictureList(&bounds, list);
    if (pl == nullptr) {
        PicFreeObjectList(list);
        return 0;
    }

    switch (faults & 7) {
    case 1: QvxHookSetMemoryLimit(QvxHookMemoryInUse() + r.U16() * 4u); break;
    case 2: QvxHookFailWritesAfter(static_cast<long>(r.U16()) * 4); break;
    case 3: QvxHookFailSeeksAfter(r.U8() % 12); break;
    default: break;
    }
    if (std::getenv("QVX_FUZZ_VERBOSE")) {
        std::fprintf(stderr, "option %d disp %d stop %d/%d faults %d, kinds:", withOption, opt.Disp != nullptr, g_stopAt,
                     g_stopValue, faults & 7);
        PrintKinds(list, 0);
        std::fprintf(stderr, "\n");
    }
    short rc = WritePicture(const_cast<LPSTR>(g_out.c_str()), pl, withOption ? &opt : nullptr);
    QvxHookReset();
    if (std::getenv("QVX_FUZZ_VERBOSE")) std::fprintf(stderr, "result %d\n", rc);
    FreePictureList(pl);

    bool known = false;
    for (short k : kResults) known = known || rc == k;
    if (!known && !(withOption && g_stopAt != 0 && rc == g_stopValue)) Finding("result code", rc);
    if (QvxHookBlocksInUse() != blocks) Finding("platform blocks left in use", static_cast<long>(QvxHookBlocksInUse()));
    if (rc == 0) CheckFile();
    std::remove(g_out.c_str());
    return 0;
}
