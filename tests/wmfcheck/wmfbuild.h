// Hand-built placeable metafiles for the checker's own tests: the layout the
// display-list writers produce (window records, SaveDC, the six default
// objects, the picture's records, RestoreDC, the deletes, end of file), with
// every header field computed from the records, so that a test can break
// exactly one thing.
#ifndef QVX_WMFBUILD_H
#define QVX_WMFBUILD_H

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wmfcheck.h"

namespace wmfbuild {

using Bytes = std::vector<uint8_t>;

struct Rec {
    uint16_t function = 0;
    std::vector<uint16_t> words;       // parameters
    std::optional<uint32_t> size;      // size field; default 3 + words
};

inline void Put16(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(Bytes &b, uint32_t v)
{
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}
inline void Set16(Bytes &b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Set32(Bytes &b, size_t at, uint32_t v)
{
    Set16(b, at, static_cast<uint16_t>(v));
    Set16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
inline uint16_t Lo(uint32_t v) { return static_cast<uint16_t>(v); }
inline uint16_t Hi(uint32_t v) { return static_cast<uint16_t>(v >> 16); }
inline uint16_t W(int v) { return static_cast<uint16_t>(v); }

// Little-endian words of a byte string, zero-padded to a whole word.
inline std::vector<uint16_t> WordsOf(const Bytes &bytes)
{
    std::vector<uint16_t> w;
    for (size_t i = 0; i < bytes.size(); i += 2)
        w.push_back(static_cast<uint16_t>(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)));
    return w;
}

using namespace qvxtest;

inline Rec Pen(uint16_t style, int width, uint32_t colour) { return {kWmfCreatePenIndirect, {style, W(width), 0, Lo(colour), Hi(colour)}, {}}; }
inline Rec Brush(uint16_t style, uint32_t colour, uint16_t hatch = 0) { return {kWmfCreateBrushIndirect, {style, Lo(colour), Hi(colour), hatch}, {}}; }
inline Rec Font()
{
    // The default LOGFONT: weight 350, character set 255, quality 1, pitch
    // and family 0x30, empty face name.
    std::vector<uint16_t> w = {0, 0, 0, 0, 350, 0x0000, 0xFF00, 0x0000, 0x3001};
    w.resize(25, 0);
    return {kWmfCreateFontIndirect, w, {}};
}
inline Rec Select(int i) { return {kWmfSelectObject, {W(i)}, {}}; }
inline Rec Delete(int i) { return {kWmfDeleteObject, {W(i)}, {}}; }
inline Rec Rectangle(int l, int t, int r, int b) { return {kWmfRectangle, {W(b), W(r), W(t), W(l)}, {}}; }
inline Rec Poly(uint16_t fn, const std::vector<std::pair<int, int>> &pts)
{
    Rec r{fn, {W(static_cast<int>(pts.size()))}, {}};
    for (auto [x, y] : pts) {
        r.words.push_back(W(x));
        r.words.push_back(W(y));
    }
    return r;
}
inline Rec TextOut(const std::string &s, int x, int y)
{
    Rec r{kWmfTextOut, {W(static_cast<int>(s.size()))}, {}};
    auto w = WordsOf(Bytes(s.begin(), s.end()));
    r.words.insert(r.words.end(), w.begin(), w.end());
    r.words.push_back(W(y));
    r.words.push_back(W(x));
    return r;
}
inline Rec Escape(uint16_t fn, const Bytes &data)
{
    Rec r{kWmfEscape, {fn, W(static_cast<int>(data.size()))}, {}};
    auto w = WordsOf(data);
    r.words.insert(r.words.end(), w.begin(), w.end());
    return r;
}

// A packed DIB: a 40-byte info header, a grey colour table (bpp <= 8),
// bitsBytes zero bytes of bits; biSizeImage as given.
inline Bytes Dib(int w, int h, int bpp, uint32_t sizeImage, size_t bitsBytes)
{
    Bytes dib;
    auto p32 = [&](uint32_t v) { Put32(dib, v); };
    auto p16 = [&](uint16_t v) { Put16(dib, v); };
    p32(40);
    p32(static_cast<uint32_t>(w));
    p32(static_cast<uint32_t>(h));
    p16(1);
    p16(static_cast<uint16_t>(bpp));
    p32(0);
    p32(sizeImage);
    p32(2835);
    p32(2835);
    p32(0);
    p32(0);
    uint32_t colours = bpp <= 8 ? 1u << bpp : 0;
    for (uint32_t i = 0; i < colours; i++) {
        uint8_t g = static_cast<uint8_t>(colours > 1 ? i * 255 / (colours - 1) : 0);
        dib.insert(dib.end(), {g, g, g, 0});
    }
    dib.resize(dib.size() + bitsBytes, 0);
    return dib;
}

// A StretchDIBits record (SRCCOPY) of Dib(w, h, bpp, sizeImage, bitsBytes)
// onto (dx, dy) with extent (dw, dh).
inline Rec StretchDib(int w, int h, int bpp, uint32_t sizeImage, int dx, int dy, int dw, int dh, size_t bitsBytes)
{
    Rec r{kWmfStretchDIBits, {0x0020, 0x00CC, 0, W(h), W(w), 0, 0, W(dh), W(dw), W(dy), W(dx)}, {}};
    auto words = WordsOf(Dib(w, h, bpp, sizeImage, bitsBytes));
    r.words.insert(r.words.end(), words.begin(), words.end());
    return r;
}

// A DIB pattern brush as the writers make it: style 3, colour use 0.
inline Rec DibPatternBrush(int w, int h, int bpp, uint32_t sizeImage, size_t bitsBytes)
{
    Rec r{kWmfDIBCreatePatternBrush, {3, 0}, {}};
    auto words = WordsOf(Dib(w, h, bpp, sizeImage, bitsBytes));
    r.words.insert(r.words.end(), words.begin(), words.end());
    return r;
}

// ExtTextOut at (x, y) with options, an optional rectangle (options 2 or
// 4) and optional character advances.
inline Rec ExtTextOut(const std::string &s, int x, int y, uint16_t options, bool withDx)
{
    Rec r{kWmfExtTextOut, {W(y), W(x), W(static_cast<int>(s.size())), options}, {}};
    if (options & 6) r.words.insert(r.words.end(), {0, 0, 100, 100});
    auto w = WordsOf(Bytes(s.begin(), s.end()));
    r.words.insert(r.words.end(), w.begin(), w.end());
    if (withDx) r.words.insert(r.words.end(), s.size(), 10);
    return r;
}

// Picture box in metafile units as the writer keeps it (top the largest y).
struct Box {
    int left = 0, top = 1000, right = 2000, bottom = 0;
};

struct Layout {
    Box box;
    uint16_t inch = 1440;
    uint16_t objects = 6;
    std::vector<Rec> records;  // every record after the metafile header, EOF included
};

// The opening sequence (window records, SaveDC, default objects, modes),
// then `picture`, then the closing sequence and EOF.
inline Layout WriterLayout(const std::vector<Rec> &picture, Box box = {})
{
    Layout l;
    l.box = box;
    auto &r = l.records;
    r.push_back({kWmfSetWindowOrg, {W(box.top), W(box.left)}, {}});
    r.push_back({kWmfSetWindowExt, {W(box.bottom - box.top), W(box.right - box.left)}, {}});
    r.push_back({kWmfSaveDC, {}, {}});
    for (int pass = 0; pass < 2; pass++) {
        r.push_back(Pen(0, 1, 0));
        r.push_back(Select(3 * pass + 0));
        r.push_back(Brush(0, 0));
        r.push_back(Select(3 * pass + 1));
        r.push_back(Font());
        r.push_back(Select(3 * pass + 2));
    }
    r.push_back({kWmfSetBkMode, {1}, {}});
    r.push_back({kWmfSetROP2, {13}, {}});
    r.insert(r.end(), picture.begin(), picture.end());
    r.push_back({kWmfRestoreDC, {0xFFFF}, {}});
    for (int s : {3, 4, 5, 0, 1, 2}) r.push_back(Delete(s));
    r.push_back({kWmfEof, {}, {}});
    return l;
}

inline uint32_t SizeOf(const Rec &r) { return r.size ? *r.size : 3 + static_cast<uint32_t>(r.words.size()); }

// Serialises the layout with every header field right.
inline Bytes Build(const Layout &l)
{
    Bytes b;
    Put32(b, 0x9AC6CDD7);
    Put16(b, 0);
    Put16(b, W(std::min(l.box.left, l.box.right)));
    Put16(b, W(std::min(l.box.top, l.box.bottom)));
    Put16(b, W(std::max(l.box.left, l.box.right)));
    Put16(b, W(std::max(l.box.top, l.box.bottom)));
    Put16(b, l.inch);
    Put32(b, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
    Put16(b, sum);
    uint32_t largest = 0, words = 9;
    for (const auto &r : l.records) {
        largest = std::max(largest, SizeOf(r));
        words += 3 + static_cast<uint32_t>(r.words.size());
    }
    Put16(b, 1);
    Put16(b, 9);
    Put16(b, 0x0300);
    Put32(b, words);
    Put16(b, l.objects);
    Put32(b, largest);
    Put16(b, 0);
    for (const auto &r : l.records) {
        Put32(b, SizeOf(r));
        Put16(b, r.function);
        for (uint16_t w : r.words) Put16(b, w);
    }
    return b;
}

// Offsets of fields in a built file.
constexpr size_t kChecksumAt = 20, kFileSizeAt = 22 + 6, kObjectsAt = 22 + 10, kLargestAt = 22 + 12;

// Rewrites the placeable checksum after a test changed the placeable header.
inline void FixChecksum(Bytes &b)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
    Set16(b, kChecksumAt, sum);
}

}  // namespace wmfbuild

#endif
