// Helpers of the MacPaint tests: MacPaint files built from their layout for
// the cases no encoder here writes, and conversions through the static form.
#ifndef QVX_MAC_HELPERS_H
#define QVX_MAC_HELPERS_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADMAC(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace mactest {

using qvxtest::Bytes;
using qvxtest::Cat;

constexpr size_t kLineBytes = 72;
constexpr size_t kLines = 720;
constexpr size_t kBmpSize = 62 + kLineBytes * kLines;  // 51902

// A 512-byte MacPaint header: the version, big-endian, then zeros (no
// patterns).
inline Bytes MacHeader(uint32_t version)
{
    Bytes h(512, 0);
    h[0] = static_cast<uint8_t>(version >> 24);
    h[1] = static_cast<uint8_t>(version >> 16);
    h[2] = static_cast<uint8_t>(version >> 8);
    h[3] = static_cast<uint8_t>(version);
    return h;
}

// A 128-byte MacBinary header: version 0, the file name, type and creator,
// the data fork length (big-endian at 83).
inline Bytes MacBinaryHeader(const std::string &name, const char *type, const char *creator, uint32_t dataLength)
{
    Bytes h(128, 0);
    h[1] = static_cast<uint8_t>(name.size());
    std::memcpy(h.data() + 2, name.data(), name.size());
    std::memcpy(h.data() + 65, type, 4);
    std::memcpy(h.data() + 69, creator, 4);
    for (int i = 0; i < 4; i++) h[83 + i] = static_cast<uint8_t>(dataLength >> (24 - 8 * i));
    return h;
}

// Items for one line of 72 bytes that are all the same: a run of 72.
inline Bytes RunLine(uint8_t value) { return Bytes{0xB9, value}; }

// Items for one line given as its 72 bytes: one literal of 72 bytes.
inline Bytes LiteralLine(const Bytes &line)
{
    Bytes b{static_cast<uint8_t>(line.size() - 1)};
    b.insert(b.end(), line.begin(), line.end());
    return b;
}

// n copies of the items.
inline Bytes Repeat(const Bytes &items, size_t n)
{
    Bytes b;
    for (size_t i = 0; i < n; i++) b.insert(b.end(), items.begin(), items.end());
    return b;
}

// Line y of the test picture: a byte pattern that differs per line and per
// column, so that a line in the wrong place or a shifted start shows.
inline Bytes PatternLine(size_t y)
{
    Bytes line(kLineBytes);
    for (size_t x = 0; x < kLineBytes; x++) line[x] = static_cast<uint8_t>(x * 5 + y * 3 + (y >> 8));
    return line;
}

// The items of the whole test picture, one literal per line.
inline Bytes PatternItems(size_t lines = kLines)
{
    Bytes b;
    for (size_t y = 0; y < lines; y++) {
        Bytes l = LiteralLine(PatternLine(y));
        b.insert(b.end(), l.begin(), l.end());
    }
    return b;
}

// The BMP row of picture line y as the filter writes it: inverted.
inline Bytes InvertedLine(const Bytes &line)
{
    Bytes b(line);
    for (uint8_t &v : b) v = static_cast<uint8_t>(~v);
    return b;
}

// Conversions through the static form.
using Result = qvxtest::Conversion;
inline Result ConvertBytes(const Bytes &mac, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertBytes(QVXLOADMAC, mac, "in.mac", opt);
}

}  // namespace mactest

#endif  // QVX_MAC_HELPERS_H
