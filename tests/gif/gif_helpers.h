// Helpers of the GIF tests: GIF files built from their blocks (for what no
// encoder writes), memory files, and conversions through the static form.
#ifndef QVX_GIF_HELPERS_H
#define QVX_GIF_HELPERS_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADGIF(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
extern "C" short QVXISMYFILE(char *szInFile);

namespace giftest {

using qvxtest::Bytes;

// A GIF file: a screen with an optional global table, one image with an
// optional local table, and its pixels as an LZW stream of literal codes
// (a clear code before the table would widen the codes).
struct GifSpec {
    const char *version = "GIF89a";
    uint16_t width = 4, height = 3;
    std::vector<uint32_t> global, local;  // 0xRRGGBB; sizes of 2^k entries
    bool interlaced = false;
    int codeSize = 2;
    std::vector<int> pixels;     // as many as the stream holds
    bool endCode = true;
    bool trailer = true;
    Bytes extra;                 // behind the image data, ahead of the trailer
};

inline int TableBits(size_t n)
{
    int b = 0;
    while ((2u << b) < n) b++;
    return b;
}

inline void PutWord(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutTable(Bytes &b, const std::vector<uint32_t> &t)
{
    for (uint32_t c : t) {
        b.push_back(static_cast<uint8_t>(c >> 16));
        b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(static_cast<uint8_t>(c));
    }
}

// Codes of the given width, least significant bit first, into sub-blocks.
class CodeWriter {
public:
    void Put(int code, int bits)
    {
        acc_ |= static_cast<uint32_t>(code) << n_;
        n_ += bits;
        while (n_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            n_ -= 8;
        }
    }
    Bytes Blocks()
    {
        if (n_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_));
        n_ = 0;
        Bytes b;
        for (size_t i = 0; i < bytes_.size(); i += 255) {
            size_t n = std::min<size_t>(255, bytes_.size() - i);
            b.push_back(static_cast<uint8_t>(n));
            b.insert(b.end(), bytes_.begin() + static_cast<long>(i), bytes_.begin() + static_cast<long>(i + n));
        }
        b.push_back(0);
        return b;
    }

private:
    Bytes bytes_;
    uint32_t acc_ = 0;
    int n_ = 0;
};

inline Bytes LiteralStream(int m, const std::vector<int> &pixels, bool endCode)
{
    CodeWriter w;
    int clear = 1 << m, bits = m + 1, perClear = (1 << m) - 2;
    int run = 0;
    w.Put(clear, bits);
    for (int p : pixels) {
        if (run == perClear) {
            w.Put(clear, bits);
            run = 0;
        }
        w.Put(p, bits);
        run++;
    }
    if (endCode) w.Put(clear + 1, bits);
    return w.Blocks();
}

inline Bytes GifBytes(const GifSpec &s)
{
    Bytes b(s.version, s.version + 6);
    PutWord(b, s.width);
    PutWord(b, s.height);
    b.push_back(static_cast<uint8_t>(s.global.empty() ? 0 : 0x80 | TableBits(s.global.size())));
    b.push_back(0);
    b.push_back(0);
    PutTable(b, s.global);
    b.push_back(',');
    PutWord(b, 0);
    PutWord(b, 0);
    PutWord(b, s.width);
    PutWord(b, s.height);
    b.push_back(static_cast<uint8_t>((s.local.empty() ? 0 : 0x80 | TableBits(s.local.size())) |
                                     (s.interlaced ? 0x40 : 0)));
    PutTable(b, s.local);
    b.push_back(static_cast<uint8_t>(s.codeSize));
    Bytes data = LiteralStream(s.codeSize, s.pixels, s.endCode);
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), s.extra.begin(), s.extra.end());
    if (s.trailer) b.push_back(';');
    return b;
}

using qvxtest::MemFile;

inline qvxtest::Conversion ConvertBytes(const Bytes &gif, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertBytes(QVXLOADGIF, gif, "in.gif", opt);
}

}  // namespace giftest

#endif  // QVX_GIF_HELPERS_H
