// fuzz_recorder.cpp - libFuzzer harness of the direct metafile recorder.
//
// The input is a recipe of recorder calls between MFBeginMetafile and
// MFEndMetafile: shapes, lines, polylines and polygons of any count the
// recipe gives (with point arrays that hold them), text of any length,
// objects, palettes, pattern brushes and MFStretchDIBits on a packed DIB
// whose descriptor and block sizes the recipe chooses, or on a BMP file
// written from the recipe. The recipe also chooses the option record, a
// memory cap and writes or seeks of the platform that fail.
//
// Besides the sanitizers' reports, these are findings (printed, then
// abort()): a result code the recorder does not give; platform memory
// blocks still in use at the end; and a conversion in which every call
// answered 0 whose file is not a complete metafile (sizes, records that fill
// the file, an end-of-file record at its end). QVX_FUZZ_DUMP=PATH writes
// the metafile being checked to PATH, to look at a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvxhooks.h"
#include "recorder.h"

namespace {

// The codes a recorder call may return. OneCall also gives 0 for a call it skips for lack of
// memory.
constexpr short kResults[] = {0, 8, 11, 13, 18, 64, 300, 350};

[[noreturn]] void Finding(const char *what, long value)
{
    std::fprintf(stderr, "==fuzz_recorder== %s (%ld)\n", what, value);
    std::abort();
}

// Reads past the end give 0, so loops that should stop with the input have to ask More themselves.
struct Recipe {
    const uint8_t *p;
    size_t n, i = 0;
    uint8_t U8() { return i < n ? p[i++] : 0; }
    uint16_t U16()
    {
        uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    SHORT S16() { return static_cast<SHORT>(U16()); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    bool More() const { return i < n; }
};

// Scratch directory, made on the first input and used by all later ones in the process.
std::string g_dir;

// Does no bounds check: the caller must know that at + 1 lies inside d, or at + 3 for Le32.
uint16_t Le16(const std::string &d, size_t at) { return static_cast<uint16_t>(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8); }
uint32_t Le32(const std::string &d, size_t at) { return Le16(d, at) | static_cast<uint32_t>(Le16(d, at + 2)) << 16; }

// Follows the records from the header to the end-of-file record. Each length is tested before the
// reads that rely on it, and Finding does not return, so later lines may count on earlier tests.
void CheckComplete(const std::string &d)
{
    size_t at = d.size() >= 4 && Le32(d, 0) == 0x9AC6CDD7u ? 22 : 0;
    // The dump comes before the first test, so a file that fails any of them has already been
    // saved.
    if (const char *dump = std::getenv("QVX_FUZZ_DUMP")) {
        if (FILE *f = std::fopen(dump, "wb")) {
            std::fwrite(d.data(), 1, d.size(), f);
            std::fclose(f);
        }
    }
    if (d.size() < at + 18) Finding("metafile shorter than its header", static_cast<long>(d.size()));
    // The size field counts 16-bit words and leaves out the placeable header: a bare 24-byte
    // metafile must say 12. The product is taken in 64 bits so that a huge field cannot wrap round
    // to a match.
    if (static_cast<uint64_t>(Le32(d, at + 6)) * 2 != d.size() - at) Finding("size in words", Le32(d, at + 6));
    size_t pos = at + 18;
    for (;;) {
        if (pos + 6 > d.size()) Finding("no end-of-file record", static_cast<long>(pos));
        uint32_t size = Le32(d, pos);
        // Dividing the bytes left, rather than doubling size, avoids overflow. With 10 bytes left
        // a record may have at most 5 words.
        if (size < 3 || size > (d.size() - pos) / 2) Finding("record past the file", static_cast<long>(pos));
        if (size > Le32(d, at + 12)) Finding("record larger than the largest record", size);
        uint16_t fn = Le16(d, pos + 4);
        pos += size * 2ull;
        if (fn == 0) {
            if (pos != d.size()) Finding("bytes after the end-of-file record", static_cast<long>(pos));
            return;
        }
    }
}

// Fills a new block from the recipe; bytes the recipe no longer covers stay zero. A size of 0
// still allocates one byte, so the caller gets a real handle. The caller frees it.
HGLOBAL Block(Recipe &r, DWORD size)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size ? size : 1);
    if (h == nullptr) return nullptr;
    BYTE *p = static_cast<BYTE *>(GlobalLock(h));
    for (DWORD k = 0; k < size && r.More(); k++) p[k] = r.U8();
    GlobalUnlock(h);
    return h;
}

// The first failure of two calls made one after the other.
short Then(short a, short b) { return a != 0 ? a : b; }

// One byte selects the call, and the remaining bytes become its arguments. Polylines and polygons,
// and DIBs in memory, hold two of the 24 selectors each and so come up more often. Blocks made
// here are freed here, whatever the recorder answers.
short OneCall(Recipe &r, STREAM fp)
{
    switch (r.U8() % 24) {
    case 0: return MFArc(fp, r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16());
    case 1: return MFChord(fp, r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16());
    case 2: return MFPie(fp, r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16());
    case 3: return MFEllipse(fp, r.S16(), r.S16(), r.S16(), r.S16());
    case 4: return MFRectangle(fp, r.S16(), r.S16(), r.S16(), r.S16());
    case 5: return MFRoundRect(fp, r.S16(), r.S16(), r.S16(), r.S16(), r.S16(), r.S16());
    case 6: return Then(MFMoveTo(fp, r.S16(), r.S16()), MFLineTo(fp, r.S16(), r.S16()));
    case 7:
    case 8: {
        // A first byte of 255 gives 32760 to 33015 points, which straddles 32767, the largest
        // signed 16-bit count. Other bytes give up to 255 points, zero included.
        LONG count = r.U8() == 255 ? 32760 + r.U8() : r.U8();
        std::vector<MFPOINT> pts(static_cast<size_t>(count > 0 ? count : 1));
        for (auto &pt : pts) pt = MFPOINT{r.S16(), r.S16()};
        return r.U8() & 1 ? MFPolyline(fp, count, pts.data()) : MFPolygon(fp, count, pts.data());
    }
    case 9: return MFSetPixel(fp, r.S16(), r.S16(), r.U32());
    case 10: return Then(MFSetBkColor(fp, r.U32()), MFSetTextColor(fp, r.U32()));
    case 11: return Then(Then(MFSetBkMode(fp, r.S16()), MFSetROP2(fp, r.S16())), MFSetTextAlign(fp, r.U16()));
    case 12: {
        std::string s(r.U8(), 'a');
        for (char &c : s) c = static_cast<char>(r.U8());
        SHORT spacing[1] = {r.S16()};
        SHORT n = static_cast<SHORT>(s.size());
        switch (r.U8() % 3) {
        case 0: return MFTextOut(fp, n, s.data(), r.S16(), r.S16());
        case 1: return MFDrawText(fp, s.data(), n, r.S16(), r.S16(), r.S16(), r.S16(), r.U16());
        default:
            return MFExtTextOut(fp, r.S16(), r.S16(), r.U16(), r.S16(), r.S16(), r.S16(), r.S16(), s.data(), n, spacing);
        }
    }
    case 13: return Then(MFSaveDC(), MFRestoreDC(-1));
    // Pens use slot 0, brushes of all sorts slot 1 and fonts slot 2. Both calls are arguments of
    // Then, so both are made even if one fails, and Then only picks the result to report.
    case 14: return Then(MFFreeObjectSlot(0, 3), MFCreatePenIndirect(LOGPEN{r.U16(), r.S16(), r.S16(), r.U32()}, 0));
    case 15: {
        WORD style = r.U16() % 3;
        return Then(MFFreeObjectSlot(1, 3), MFCreateBrushIndirect(LOGBRUSH{style, r.U32(), r.U16()}, 1));
    }
    case 16: {
        LOGFONT lf{};
        Recipe &q = r;
        lf.lfHeight = q.S16();
        lf.lfWeight = q.S16();
        // The loop fills the whole array, so the face name may have no terminator.
        for (char &c : lf.lfFaceName) c = static_cast<char>(q.U8() & 0x7F);
        return Then(MFFreeObjectSlot(2, 3), MFCreateFontIndirect(lf, 2));
    }
    case 17: {
        // The count goes up to 299, beyond the 256 colours of an 8-bit palette, while the loop
        // below fills the array whatever the count is.
        bmpState.wPaletteSize = r.U16() % 300;
        for (auto &q : bmpState.rgbPalette) q = RGBQUAD{r.U8(), r.U8(), r.U8(), 0};
        return Then(Then(MFCreatePalette(6), MFRealizePalette()), MFDeleteObject(6));
    }
    case 18: {
        WORD words[40];
        for (WORD &w : words) w = r.U16();
        return Then(MFFreeObjectSlot(1, 3), MFCreatePatternBrush(words, 1));
    }
    case 19: {
        // At most 255 bytes, often fewer than a 40-byte DIB header needs.
        HGLOBAL dib = Block(r, r.U8());
        // Under a memory cap the harness's own allocation can fail. That says nothing about the
        // recorder, so the call is skipped and counts as a success.
        if (dib == nullptr) return 0;
        short rc = Then(MFFreeObjectSlot(1, 3), MFCreateDIBPatternBrush(LOGBRUSH{5, 0, WMFHatchFromHandle(dib)}, 1));
        GlobalFree(dib);
        return rc;
    }
    case 20:
    case 21: {
        DWORD size = r.U16();
        HGLOBAL dib = Block(r, size);
        if (dib == nullptr) return 0;
        // The first field tells the two sources apart: 0 for a DIB in memory, 1 for a file name as
        // in case 22. The sizes are read independently of the block, so they may contradict its
        // contents.
        MFBITMAPDESC d{0, r.S16(), r.S16(), r.S16(), r.S16(), r.U32(), dib, r.U16(), r.U16(), r.U16(), r.U16(), r.U32()};
        short rc = MFStretchDIBits(&d);
        GlobalFree(dib);
        return rc;
    }
    case 22: {
        std::string bmp = g_dir + "/pic.bmp";
        if (FILE *f = std::fopen(bmp.c_str(), "wb")) {
            size_t n = r.U16();
            for (size_t k = 0; k < n && r.More(); k++) std::fputc(r.U8(), f);
            std::fclose(f);
        }
        // The extra zeroed byte ends the name, since the copy below leaves out the terminator.
        HGLOBAL name = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bmp.size() + 1);
        if (name == nullptr) return 0;
        std::memcpy(GlobalLock(name), bmp.c_str(), bmp.size());
        GlobalUnlock(name);
        MFBITMAPDESC d{1, r.S16(), r.S16(), r.S16(), r.S16(), r.U32(), name, 0, 0, 0, 0, 0};
        short rc = MFStretchDIBits(&d);
        GlobalFree(name);
        unlink(bmp.c_str());
        return rc;
    }
    default: return MFSetViewportOrg(fp, r.S16(), r.S16());
    }
}

bool IsResult(short rc)
{
    for (short c : kResults)
        if (c == rc) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_dir.empty()) {
        char templ[] = "/tmp/qvxfuzz.recorder.XXXXXX";
        if (mkdtemp(templ) == nullptr) return 0;
        g_dir = templ;
    }
    Recipe r{data, size};
    QvxHookReset();
    size_t blocks = QvxHookBlocksInUse();
    // The low three bits choose a fault, and the next three the option value, a missing option
    // record and the flag for begin and end.
    uint8_t faults = r.U8();
    // Allows 64 bytes to 512 KB beyond what is already in use. The faults are set before the
    // stream is opened, so opening can fail as well.
    if ((faults & 7) == 1) QvxHookSetMemoryLimit(QvxHookMemoryInUse() + (size_t(1) << (6 + r.U8() % 14)));
    if ((faults & 7) == 2) QvxHookFailWritesAfter(r.U16());
    if ((faults & 7) == 3) QvxHookFailSeeksAfter(r.U8() % 8);
    FILTEROPTION opt;
    std::memset(&opt, 0, sizeof opt);
    opt.dwOption = faults & 8 ? 1 : r.U8();
    opt.dpi = r.U16();
    mfState.lpOption = faults & 16 ? nullptr : &opt;
    std::string out = g_dir + "/out.wmf";
    STREAM fp = StmOpen(out.c_str(), "wb+");
    if (fp == nullptr) return 0;
    // MFStretchDIBits and the object calls take no stream argument, so the stream is also put in
    // the shared state.
    wmfState.fpOut = fp;
    SHORT flag = faults & 32 ? 1 : 0;
    bool allOk = true;
    short rc = MFBeginMetafile(flag);
    if (!IsResult(rc)) Finding("begin result", rc);
    allOk = rc == 0;
    // Recording stops at the first call that fails, at the end of the recipe or after 400 calls.
    for (int calls = 0; allOk && r.More() && calls < 400; calls++) {
        rc = OneCall(r, fp);
        if (!IsResult(rc)) Finding("call result", rc);
        allOk = rc == 0;
    }
    // Called even after a failed begin or call, with the same flag as the begin. Blocks still held
    // after this count as a finding.
    rc = MFEndMetafile(flag);
    if (!IsResult(rc)) Finding("end result", rc);
    // rc now holds only the last answer, so allOk has to carry any earlier failure.
    allOk = allOk && rc == 0;
    int closed = StmClose(fp);
    wmfState.fpOut = nullptr;
    QvxHookReset();
    // Runs with faults are checked too: if a write failed but every call answered 0, the broken
    // file gives it away. The stream is closed by now, so the bytes read back are final.
    if (allOk && closed == 0) {
        std::string bytes;
        if (FILE *f = std::fopen(out.c_str(), "rb")) {
            char buf[65536];
            size_t k;
            while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, k);
            std::fclose(f);
        }
        CheckComplete(bytes);
    }
    unlink(out.c_str());
    if (QvxHookBlocksInUse() != blocks) Finding("blocks left", static_cast<long>(QvxHookBlocksInUse() - blocks));
    return 0;
}
