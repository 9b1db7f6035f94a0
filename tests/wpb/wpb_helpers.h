// Helpers of the WordPerfect bitmap tests: version 1 graphics files built
// from the format's byte layout, and conversions through the static form.
#ifndef QVX_WPB_HELPERS_H
#define QVX_WPB_HELPERS_H

#include <cstdint>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADWPB(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace wpbtest {

using qvxtest::Bytes;
using qvxtest::Cat;

inline Bytes Words(std::initializer_list<uint16_t> ws)
{
    Bytes b;
    for (uint16_t w : ws) b.insert(b.end(), {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    return b;
}

// A record with its length in the 8-, 16- or 32-bit form (0: the shortest).
inline Bytes Record(uint8_t type, const Bytes &data, int form = 0)
{
    uint32_t n = static_cast<uint32_t>(data.size());
    if (form == 0) form = n < 0xFF ? 8 : n < 0x8000 ? 16 : 32;
    Bytes b{type};
    if (form == 8) b.push_back(static_cast<uint8_t>(n));
    else if (form == 16) b = Cat({b, {0xFF}, Words({static_cast<uint16_t>(n)})});
    else b = Cat({b, {0xFF}, Words({static_cast<uint16_t>(0x8000 | (n >> 16)), static_cast<uint16_t>(n)})});
    return Cat({b, data});
}

inline Bytes Header(uint8_t version = 1)
{
    return Cat({{0xFF, 'W', 'P', 'C'}, {16, 0, 0, 0, 1, 0x16, version, 0}, Words({0, 0}),
                Record(0x0F, Cat({{1, 0}, Words({100, 100})}))});
}

// A colour map of the given entries (r, g, b each).
inline Bytes ColorMap(const Bytes &rgb) { return Record(0x0E, Cat({Words({0, static_cast<uint16_t>(rgb.size() / 3)}), rgb})); }

inline Bytes Bitmap(uint16_t w, uint16_t h, uint16_t depth, const Bytes &items, int form = 0)
{
    return Record(11, Cat({Words({w, h, depth, 75, 75}), items}), form);
}
inline Bytes Bitmap2(uint16_t rotation, uint16_t w, uint16_t h, uint16_t depth, const Bytes &items)
{
    return Record(20, Cat({Words({rotation, 0, 0, w, h, w, h, depth, 75, 75}), items}));
}

inline Bytes End() { return Record(0x10, {}); }

inline qvxtest::Conversion ConvertBytes(const Bytes &wpg, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertBytes(QVXLOADWPB, wpg, "in.wpg", opt);
}

}  // namespace wpbtest

#endif  // QVX_WPB_HELPERS_H
