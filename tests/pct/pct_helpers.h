// Helpers of the PICTOR tests: a builder of PICTOR files from their byte
// layout (no tool here writes the format), conversions through the static
// form, and access to the BMP rows in the order the file stores them.
#ifndef QVX_PCT_HELPERS_H
#define QVX_PCT_HELPERS_H

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADPICTOR(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace pcttest {

using qvxtest::Bytes;

// One block: its data as stored, the unpacked size and the run marker its
// header gives. packedSize 0 means "5 + data.size()".
struct Block {
    Bytes data;
    uint16_t unpacked = 0;
    uint8_t marker = 0;
    uint32_t packedSize = 0;
};

// A block that stores its bytes as they are (marker 0 is not among them in
// the callers' data, or the caller says which marker to use).
inline Block Literal(const Bytes &b, uint8_t marker = 0xAA)
{
    Block k;
    k.data = b;
    k.unpacked = static_cast<uint16_t>(b.size());
    k.marker = marker;
    return k;
}

// A PICTOR file: the 17-byte header, the palette data, the block count and
// the blocks.
struct Pictor {
    uint16_t magic = 0x1234;
    uint16_t width = 0, height = 0;
    uint8_t planeInfo = 0;
    uint8_t palFlag = 0xFF;
    char mode = 'C';
    uint16_t palType = 0;
    Bytes palette;
    int32_t palSize = -1;   // -1: the palette's size
    int32_t nBlocks = -1;   // -1: the blocks' number; -2: no count at all
    std::vector<Block> blocks;

    Bytes Build() const
    {
        Bytes b;
        auto w = [&b](uint32_t v) {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        };
        w(magic);
        w(width);
        w(height);
        w(0);
        w(0);
        b.push_back(planeInfo);
        b.push_back(palFlag);
        b.push_back(static_cast<uint8_t>(mode));
        w(palType);
        w(palSize >= 0 ? static_cast<uint32_t>(palSize) : static_cast<uint32_t>(palette.size()));
        b.insert(b.end(), palette.begin(), palette.end());
        if (nBlocks == -2) return b;
        w(nBlocks >= 0 ? static_cast<uint32_t>(nBlocks) : static_cast<uint32_t>(blocks.size()));
        for (const Block &k : blocks) {
            w(k.packedSize != 0 ? k.packedSize : static_cast<uint32_t>(5 + k.data.size()));
            w(k.unpacked);
            b.push_back(k.marker);
            b.insert(b.end(), k.data.begin(), k.data.end());
        }
        return b;
    }
};

// Run-length codes with the given marker, the way an encoder would: runs of
// 4 or more (and every marker byte) as marker items, short counts in one
// byte, longer ones as 0 and a WORD.
inline Bytes EncodeRuns(const Bytes &raw, uint8_t marker)
{
    Bytes out;
    size_t i = 0;
    while (i < raw.size()) {
        size_t j = i;
        while (j < raw.size() && raw[j] == raw[i] && j - i < 65535) j++;
        size_t n = j - i;
        if (n >= 4 || raw[i] == marker) {
            out.push_back(marker);
            if (n <= 255) {
                out.push_back(static_cast<uint8_t>(n));
            } else {
                out.push_back(0);
                out.push_back(static_cast<uint8_t>(n));
                out.push_back(static_cast<uint8_t>(n >> 8));
            }
            out.push_back(raw[i]);
        } else {
            out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(i), raw.begin() + static_cast<std::ptrdiff_t>(j));
        }
        i = j;
    }
    return out;
}

// Cuts raw pixel data into run-length coded blocks of at most cbBlock
// unpacked bytes each.
inline std::vector<Block> RunBlocks(const Bytes &raw, size_t cbBlock, uint8_t marker)
{
    std::vector<Block> v;
    for (size_t at = 0; at < raw.size(); at += cbBlock) {
        size_t n = std::min(cbBlock, raw.size() - at);
        Bytes part(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        Block k;
        k.data = EncodeRuns(part, marker);
        k.unpacked = static_cast<uint16_t>(n);
        k.marker = marker;
        v.push_back(k);
    }
    return v;
}

// The result of one conversion, with the BMP read field by field.
struct Result : qvxtest::Conversion {

    uint32_t U32(size_t o) const
    {
        return out[o] | (out[o + 1] << 8) | (out[o + 2] << 16) | (uint32_t(out[o + 3]) << 24);
    }
    uint16_t U16(size_t o) const { return static_cast<uint16_t>(out[o] | (out[o + 1] << 8)); }
    int32_t Width() const { return static_cast<int32_t>(U32(18)); }
    int32_t Height() const { return static_cast<int32_t>(U32(22)); }
    uint16_t BitCount() const { return U16(28); }
    uint32_t OffBits() const { return U32(10); }
    uint32_t SizeImage() const { return U32(34); }
    uint32_t Stride() const { return ((static_cast<uint32_t>(Width()) * BitCount() + 7) / 8 + 3) & ~3u; }
    // Palette entry i as stored: blue, green, red, 0.
    Bytes Quad(size_t i) const { return Bytes(out.begin() + 54 + 4 * i, out.begin() + 58 + 4 * i); }
    // The pixel bytes of the image.
    Bytes Pixels() const { return Bytes(out.begin() + OffBits(), out.end()); }
    // Stored row k (0 = the first in the file = the bottom row), stride bytes.
    Bytes Row(size_t k) const
    {
        size_t o = OffBits() + k * Stride();
        return Bytes(out.begin() + static_cast<std::ptrdiff_t>(o),
                     out.begin() + static_cast<std::ptrdiff_t>(o + Stride()));
    }
};

inline Result ConvertBytes(const Bytes &pct, FILTEROPTION *opt = nullptr)
{
    Result r;
    static_cast<qvxtest::Conversion &>(r) = qvxtest::ConvertBytes(QVXLOADPICTOR, pct, "in.pic", opt);
    return r;
}

inline Result Convert(const Pictor &p, FILTEROPTION *opt = nullptr) { return ConvertBytes(p.Build(), opt); }

}  // namespace pcttest

#endif  // QVX_PCT_HELPERS_H
