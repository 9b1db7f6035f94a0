// Helpers of the Microsoft Paint tests: MSP files built from the format's
// byte layout (no tool here writes version 2), and conversions through the
// static form.
#ifndef QVX_MSP_HELPERS_H
#define QVX_MSP_HELPERS_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADMSP(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace msptest {

using qvxtest::Bytes;
using qvxtest::Cat;

// The 32-byte header: key, width, height, then 24 bytes the filter does not
// read (aspect ratios, printer sizes, checksum, padding), filled with 1s.
inline Bytes MspHeader(const char *key, uint16_t width, uint16_t height)
{
    Bytes b(32, 0x01);
    std::memcpy(b.data(), key, 4);
    b[4] = static_cast<uint8_t>(width), b[5] = static_cast<uint8_t>(width >> 8);
    b[6] = static_cast<uint8_t>(height), b[7] = static_cast<uint8_t>(height >> 8);
    return b;
}

// Version 1: the rows as they are.
inline Bytes MspV1(uint16_t width, uint16_t height, const Bytes &rows)
{
    return Cat({MspHeader("DanM", width, height), rows});
}

// Version 2: the map of line lengths, then the lines. A length of -1 stands
// for the length of the line's items.
inline Bytes MspV2(uint16_t width, uint16_t height, const std::vector<Bytes> &lines, std::vector<int> lengths = {})
{
    Bytes map, data;
    for (size_t i = 0; i < height; i++) {
        const Bytes line = i < lines.size() ? lines[i] : Bytes{};
        int n = i < lengths.size() && lengths[i] >= 0 ? lengths[i] : static_cast<int>(line.size());
        map.push_back(static_cast<uint8_t>(n));
        map.push_back(static_cast<uint8_t>(n >> 8));
        data.insert(data.end(), line.begin(), line.end());
    }
    return Cat({MspHeader("LinS", width, height), map, data});
}

// Items of a version 2 line.
inline Bytes Literal(const Bytes &bytes) { return Cat({{static_cast<uint8_t>(bytes.size())}, bytes}); }
inline Bytes RunItem(uint8_t count, uint8_t value) { return {0x00, count, value}; }

// Conversions through the static form.
using Result = qvxtest::Conversion;
inline Result ConvertBytes(const Bytes &msp, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertBytes(QVXLOADMSP, msp, "in.msp", opt);
}

}  // namespace msptest

#endif  // QVX_MSP_HELPERS_H
