// Helpers of the Sun raster tests: rasters built from the format's byte
// layout, and conversions through the static form.
#ifndef QVX_RAS_HELPERS_H
#define QVX_RAS_HELPERS_H

#include <cstdint>
#include <string>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADRAS(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace rastest {

using qvxtest::Bytes;
using qvxtest::Cat;

inline void PutBE32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Header, map and data; the length field holds the data's size.
inline Bytes Ras(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, const Bytes &map, const Bytes &data,
                 uint32_t magic = 0x59A66A95)
{
    Bytes b;
    for (uint32_t v : {magic, width, height, depth, static_cast<uint32_t>(data.size()), type,
                       map.empty() ? 0u : 1u, static_cast<uint32_t>(map.size())})
        PutBE32(b, v);
    return Cat({b, map, data});
}

inline qvxtest::Conversion ConvertBytes(const Bytes &ras, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertBytes(QVXLOADRAS, ras, "in.ras", opt);
}

}  // namespace rastest

#endif  // QVX_RAS_HELPERS_H
