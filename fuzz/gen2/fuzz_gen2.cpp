// fuzz_gen2.cpp - libFuzzer harness of the second-generation display-list
// metafile writer, in the form it is linked with (fuzz/gen2: plain;
// fuzz/gen2_om: the HP-GL form, which includes this file).
//
// The input is a recipe for a display list: node kinds (also beyond the
// kind table), coordinates, angles, sizes, fills, point blocks (their counts
// sometimes larger than the block), label texts and faces, bitmap and
// comment blocks, and nesting of composites and paths past the writer's
// stacks. The list is written with WriteMetafile and released with
// FreeObjectList, under option records, progress answers, memory caps and
// failing writes or seeks that the input chooses.
//
// Findings besides the sanitizers' reports (the harness aborts):
//   - a result code the writer does not give (nor the answer of Disp);
//   - platform memory blocks still in use after the list is released;
//   - a successful result whose file is not a complete metafile.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gen2.h"
#include "qvxhooks.h"

namespace {

// Reads values off the input one byte at a time. Once the input is used up, U8 gives 0 and never
// reads past the end, so a recipe cut short still builds a list, with zeros for the rest.
struct Recipe {
    const uint8_t *p;
    size_t n, i = 0;
    uint8_t U8() { return i < n ? p[i++] : 0; }
    uint16_t U16()
    {
        // The low byte is read in a statement of its own, which fixes the order: input bytes 34 12
        // give 0x1234.
        uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    // A selector byte below 200 keeps the value within -1999..1999, so that many shapes have
    // ordinary sizes; from 200 on the full 16-bit range is used. The bytes 88 13 (5000) give 1000
    // after selector 10, but 5000 after selector 200.
    SHORT Coord()
    {
        uint8_t sel = U8();
        if (sel < 200) return static_cast<SHORT>(static_cast<int16_t>(U16()) % 2000);
        return static_cast<SHORT>(U16());
    }
    bool More() const { return i < n; }
};

int g_dispCalls = 0, g_stopAt = 0;
short g_stopValue = 0;

// Progress callback that answers g_stopValue on call number g_stopAt and 0 on the others. With
// g_stopAt 3, calls one and two give 0 and the third gives the stop value; a g_stopAt of 0 never
// stops.
short Disp(short)
{
    g_dispCalls++;
    return (g_stopAt != 0 && g_dispCalls == g_stopAt) ? g_stopValue : 0;
}

short Comment(char **, short *, short *) { return 0; }
// Changes the face name in place, so a mapped "helv" becomes "Aelv".
short FontMap(uint16_t, uint16_t, char *face)
{
    face[0] = 'A';
    return 0;
}

// Copies n bytes into a new platform block. The handle goes into a node, and from then on
// FreeObjectList has to release it; a block it misses shows in the count at the end of the run.
HGLOBAL Block(const void *data, size_t n)
{
    HGLOBAL h = G2AllocBlock(static_cast<DWORD>(n));
    void *p = G2LockBlock(h);
    if (p != nullptr) std::memcpy(p, data, n);
    G2UnlockBlock(h);
    return h;
}

// Builds the display list from the recipe. List and Node call each other for nested kinds, and
// nodes counts across all levels, so the limit of 400 holds for the whole tree and not for each
// list.
struct Builder {
    Recipe &r;
    int nodes = 0;

    // Returns the point block and sets *count, which may disagree with it. With n = 0 no block is
    // made, yet the count can still come out positive, so a null handle with points claimed is
    // among the cases.
    HGLOBAL Points(SHORT *count)
    {
        int n = r.U8() % 40;
        // A second byte of 255 replaces the usual 0..39 points by 4000..23999. Even with 255 added
        // below, the count stays within a SHORT.
        if (r.U8() == 255) n = 4000 + r.U16() % 20000;
        std::vector<G2POINT> pts(static_cast<size_t>(n > 0 ? n : 1));
        for (auto &q : pts) q = {r.Coord(), r.Coord()};
        *count = static_cast<SHORT>(n);
        if (r.U8() % 16 == 0) *count = static_cast<SHORT>(n + r.U8());  // a count past the block
        return n > 0 ? Block(pts.data(), pts.size() * sizeof(G2POINT)) : nullptr;
    }

    // Makes a BMP file image: scattered recipe bytes first, then the header fields on top, so that
    // the image gets past the first format checks. The size is at least 54 bytes, which keeps the
    // fixed offsets below inside the vector.
    HGLOBAL Bitmap(DRAWOBJECT *node)
    {
        std::vector<BYTE> b(54 + r.U8() * 4 + r.U16() % 2048, 0);
        for (size_t k = 0; k < b.size() && r.More(); k += 1 + r.U8() % 16) b[k] = r.U8();
        b[0] = 'B';
        b[1] = 'M';
        b[14] = 40;
        // Only the low bytes of width and height are set here. The bytes above them keep what the
        // scatter loop left, so the header may claim a far larger picture than rcSource, which
        // uses the low bytes alone.
        b[18] = r.U8() % 40;
        b[22] = r.U8() % 40;
        b[26] = 1;
        static const BYTE bits[] = {1, 4, 8, 24, 2, 0, 32};
        b[28] = bits[r.U8() % 7];
        // One time in four the colour count in the info header is set, to at most 511, which is
        // more than an 8-bit palette holds.
        if (r.U8() % 4 == 0) {
            b[46] = r.U8();
            b[47] = r.U8() % 2;
        }
        node->bmp.rcSource = {0, 0, b[18], b[22]};
        return Block(b.data(), b.size());
    }

    // Makes one node: fields common to the kinds first, then those its kind uses. The order of
    // reads defines the input format, so moving or adding one changes what every saved input
    // means.
    DRAWOBJECT *Node(int depth)
    {
        DRAWOBJECT *n = NewDrawObject();
        if (n == nullptr) return nullptr;
        nodes++;
        uint8_t k = r.U8();
        // Bytes below 200 fold onto kinds 0..52, so 59 becomes kind 6, a line; bytes from 200 up
        // are kept as kinds outside the table.
        n->bKind = k < 200 ? k % 53 : k;
        n->bStyle = r.U8();
        if (n->bKind == DK_BITMAP || n->bKind == DK_VBM) n->bStyle &= 2;  // no file paths here
        n->xOrg = r.Coord();
        n->yOrg = r.Coord();
        n->rcBox = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
        // An odd byte takes any 16-bit angle, an even one a multiple of 450 from 0 to 3150.
        n->nAngle = (r.U8() & 1) ? static_cast<SHORT>(r.U16()) : static_cast<SHORT>((r.U8() % 8) * 450);
        n->dxSize = r.Coord();
        n->dySize = r.Coord();
        n->crColor = r.U16() | (static_cast<COLORREF>(r.U16()) << 16);
        n->nPenWidth = static_cast<SHORT>(r.U8() % 20);
        n->nPenWidthY = static_cast<SHORT>(r.U8() % 3);
        n->xCenter = r.Coord();
        n->yCenter = r.Coord();
        n->crPattern = r.U16();
        BYTE kind = n->bKind;
        // Read for every kind, also those without a fill, because the pattern brush test after the
        // switch needs it.
        BYTE fill = r.U8();
        switch (kind) {
        case 1: case 8: case 16: case 19: case 23: case 24: case 30:
            n->poly.bFill = fill;
            n->poly.crFill = r.U16();
            n->poly.hPoints = Points(&n->poly.nPoints);
            break;
        case 15: case 18:
            n->parab.bFill = fill;
            for (auto &q : n->parab.pt) q = {r.Coord(), r.Coord()};
            break;
        case 3: case 10: case 11:
            n->frame.bFill = fill;
            n->frame.rcFrame = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
            n->frame.nCorner = r.Coord();
            break;
        case 0: case 9: case 13: case 14:
            n->arc.bFill = fill;
            n->arc.ptStart = {r.Coord(), r.Coord()};
            n->arc.ptEnd = {r.Coord(), r.Coord()};
            n->arc.rcFrame = {r.Coord(), r.Coord(), r.Coord(), r.Coord()};
            break;
        case 6:
            n->line.ptStart = {r.Coord(), r.Coord()};
            n->line.ptEnd = {r.Coord(), r.Coord()};
            break;
        case 5: {
            std::string text(r.U8() % 60, 'x');
            for (char &c : text) c = static_cast<char>(r.U8());
            n->label.hText = text.empty() ? nullptr : Block(text.data(), text.size());
            // One selector in 16 claims five characters more than the block holds. A used-up
            // recipe reads as 0 and takes this branch too: no text block, but a count of 5.
            n->label.cchText = static_cast<SHORT>(text.size() + (r.U8() % 16 == 0 ? 5 : 0));
            if (r.U8() & 1) {
                char face[16] = {};
                // The longer name is 15 characters and its terminator, which fills face exactly; a
                // longer one needs a larger array.
                std::strcpy(face, (r.U8() & 1) ? "helv" : "Times New Roman");
                n->label.hFace = Block(face, sizeof face);
            }
            n->label.nHeight = r.Coord();
            n->label.nWidth = r.Coord();
            n->label.bAlign = r.U8();
            break;
        }
        case 22: case 26:
            n->bmp.hBitmap = Bitmap(n);
            n->bmp.dwRop = 0x00CC0020;
            break;
        case 51: {
            std::string text(r.U8() % 50, 'c');
            n->hAux = text.empty() ? nullptr : Block(text.data(), text.size());
            // For this kind crColor carries the byte count of the block in hAux, at times three
            // too many.
            n->crColor = static_cast<COLORREF>(text.size() + (r.U8() % 8 == 0 ? 3 : 0));
            break;
        }
        case 2: case 17: case 20: case 27: case 28:
            n->poly.bFill = fill;
            n->poly.crFill = r.U16();
            // Nodes at depth 0 to 19 may have children, so lists nest at most 21 deep. This bounds
            // the recursion here as well as the nesting given to the writer.
            if (depth < 20) n->lpChild = List(depth + 1);
            break;
        default:
            break;
        }
        // Pattern brushes belong to the drawn kinds that own their DIB.
        static const BYTE patterned[] = {0, 1, 3, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19, 23, 24, 30};
        bool drawn = std::memchr(patterned, kind, sizeof patterned) != nullptr;
        // Kind 51 keeps its comment block in hAux and is not among the patterned kinds, so this
        // assignment cannot overwrite that handle and leak the block.
        if (fill == DF_PATTERN && drawn) {
            // A packed 2 by 2 DIB of one bit per pixel: a 40-byte header, two 4-byte colours, and
            // two rows padded to 4 bytes each, 56 bytes in all.
            BYTE dib[40 + 8 + 8] = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1};
            n->hAux = Block(dib, sizeof dib);
        }
        return n;
    }

    DRAWOBJECT *List(int depth)
    {
        DRAWOBJECT *first = nullptr, *last = nullptr;
        int count = r.U8() % 8;
        for (int k = 0; k < count && r.More() && nodes < 400; k++) {
            DRAWOBJECT *n = Node(depth);
            if (n == nullptr) break;
            if (last != nullptr) last->lpNext = n;
            else first = n;
            last = n;
        }
        return first;
    }
};

// The stop value counts as a result only when this input chose a stop.
bool Known(short rc)
{
    static const short codes[] = {0, 11, 13, 18, 64, 300, 350, 420, 850, 8};
    for (short c : codes)
        if (rc == c) return true;
    return g_stopAt != 0 && rc == g_stopValue;
}

// Walks the file record by record and aborts at the first inconsistency. A file that cannot be
// opened reads as empty and fails the length test.
void Check(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    std::vector<uint8_t> b;
    int c;
    while (f != nullptr && (c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    if (f != nullptr) std::fclose(f);
    // Gives 0 for a read past the end, so a walk that runs off the file sees a record size of 0
    // and is reported.
    auto w16 = [&](size_t at) { return at + 1 < b.size() ? static_cast<uint32_t>(b[at] | (b[at + 1] << 8)) : 0u; };
    // A placeable header takes 22 bytes before the metafile proper; the size in the standard
    // header does not count them.
    size_t h = w16(0) == 0xCDD7 && w16(2) == 0x9AC6 ? 22 : 0;
    if (b.size() < h + 18 + 6) {
        std::fprintf(stderr, "short metafile of %zu bytes\n", b.size());
        std::abort();
    }
    uint32_t words = w16(h + 6) | (w16(h + 8) << 16);
    uint32_t largest = w16(h + 12) | (w16(h + 14) << 16);
    if (static_cast<size_t>(words) * 2 != b.size() - h) {
        std::fprintf(stderr, "header says %u words, file holds %zu bytes\n", words, b.size() - h);
        std::abort();
    }
    size_t at = h + 18;
    for (;;) {
        uint32_t size = w16(at) | (w16(at + 2) << 16);
        uint32_t fn = w16(at + 4);
        // A record has at least three words, two for its size and one for its function. Refusing
        // less also ensures that each pass moves forward.
        if (size < 3 || at + static_cast<size_t>(size) * 2 > b.size() || size > largest) {
            std::fprintf(stderr, "record at %zu of %u words (largest %u)\n", at, size, largest);
            std::abort();
        }
        at += static_cast<size_t>(size) * 2;
        if (fn == 0) break;
    }
    if (at != b.size()) {
        std::fprintf(stderr, "bytes after the end-of-file record\n");
        std::abort();
    }
}

// The process id keeps fuzzers running side by side from writing to each other's file.
std::string OutPath()
{
    static std::string path;
    if (path.empty()) {
        const char *base = std::getenv("TMPDIR");
        if (base == nullptr) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(base) + "/fuzz_gen2." + std::to_string(getpid()) + ".wmf";
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QvxHookReset();
    size_t blocks = QvxHookBlocksInUse();
    Recipe r{data, size};
    uint8_t how = r.U8(), faults = r.U8();
    FILTEROPTION opt{};
    opt.Disp = (how & 2) ? Disp : nullptr;
    opt.cbComment = (how & 4) ? Comment : nullptr;
    opt.cbFontMap = (how & 8) ? FontMap : nullptr;
    opt.start = (how & 16) ? r.U16() : 0;
    opt.end = (how & 16) ? r.U16() : 100;
    opt.dpi = (how & 32) ? r.U16() : 0;
    opt.dwOption = 1;
    g_dispCalls = 0;
    g_stopAt = (how & 64) ? 1 + r.U8() % 40 : 0;
    // The lowest bit is forced on, so a stop can never look like the success code 0.
    g_stopValue = static_cast<short>(r.U16() | 1);
    QvxHookSetVersion((how & 128) ? 0x0A03 : 0x0003);
    SetMetafileExtents(r.Coord(), r.Coord(), r.Coord(), r.Coord());

    Builder b{r};
    DRAWOBJECT *list = b.List(0);
    // Faults are set only once the list is built, so they strike the writer and not the builder.
    switch (faults & 7) {
    case 1: QvxHookSetMemoryLimit(QvxHookMemoryInUse() + r.U16() * 4u); break;
    case 2: QvxHookFailWritesAfter(static_cast<long>(r.U16()) * 4); break;
    case 3: QvxHookFailSeeksAfter(r.U8() % 12); break;
    default: break;
    }
    if (std::getenv("QVX_FUZZ_VERBOSE")) {
        std::fprintf(stderr, "option %d disp %d faults %d, kinds:", how & 1, opt.Disp != nullptr, faults & 7);
        for (DRAWOBJECT *n = list; n != nullptr; n = n->lpNext) std::fprintf(stderr, " %d", n->bKind);
        std::fprintf(stderr, "\n");
    }
    std::string path = OutPath();
    STREAM fp = StmOpen(path.c_str(), "wb+");
    // Stands if the stream cannot be opened; it is a known code, and the list is still released
    // below.
    short rc = 64;
    if (fp != nullptr) {
        g2State.lpOption = (how & 1) ? &opt : nullptr;
        g2State.fYUp = (faults >> 3) & 1;
        g2State.fScaleNodes = (faults >> 4) & 1;
        rc = WriteMetafile(fp, list);
        // A failed close turns success into 13 but does not hide an earlier error.
        if (StmClose(fp) != 0 && rc == 0) rc = 13;
    }
    bool faulted = (faults & 7) != 0;
    QvxHookReset();
    FreeObjectList(list);
    if (!Known(rc)) {
        std::fprintf(stderr, "result %d is not a result of the writer\n", rc);
        std::abort();
    }
    if (rc == 0 && !faulted) Check(path);
    if (QvxHookBlocksInUse() != blocks) {
        std::fprintf(stderr, "%zu platform blocks left\n", QvxHookBlocksInUse() - blocks);
        std::abort();
    }
    // opt is a local of this call, so the global must not keep pointing to it.
    g2State.lpOption = nullptr;
    return 0;
}
