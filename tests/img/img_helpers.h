// Helpers of the GEM IMG tests: GEM IMG files built from the format's byte
// layout (no tool here writes four planes, pattern runs or a 9-word header),
// and conversions through the static form.
#ifndef QVX_IMG_HELPERS_H
#define QVX_IMG_HELPERS_H

#include <cstdint>
#include <initializer_list>
#include <string>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADIMG(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace imgtest {

using qvxtest::Bytes;
using qvxtest::Cat;

// The eight header words.
struct ImgHeader {
    uint16_t version = 1, headerWords = 8, planes = 1, patternLength = 1;
    uint16_t pixelWidth = 85, pixelHeight = 85, width = 8, lines = 1;
};

// A file: the header (big-endian words), the extra header bytes, the data.
inline Bytes ImgFile(const ImgHeader &h, const Bytes &data, const Bytes &extraHeader = {})
{
    Bytes b;
    for (uint16_t w : {h.version, h.headerWords, h.planes, h.patternLength, h.pixelWidth, h.pixelHeight, h.width,
                       h.lines}) {
        b.push_back(static_cast<uint8_t>(w >> 8));
        b.push_back(static_cast<uint8_t>(w));
    }
    return Cat({b, extraHeader, data});
}

// Items of the compressed data.
inline Bytes Solid(bool black, uint8_t n) { return {static_cast<uint8_t>((black ? 0x80 : 0x00) | n)}; }
inline Bytes White(uint8_t n) { return Solid(false, n); }
inline Bytes Black(uint8_t n) { return Solid(true, n); }
inline Bytes BitString(const Bytes &bytes) { return Cat({{0x80, static_cast<uint8_t>(bytes.size())}, bytes}); }
inline Bytes Pattern(uint8_t count, const Bytes &pattern) { return Cat({{0x00, count}, pattern}); }
inline Bytes Repeat(uint8_t count) { return {0x00, 0x00, 0xFF, count}; }

// Conversions through the static form.
using Result = qvxtest::Conversion;
inline Result ConvertBytes(const Bytes &img, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertBytes(QVXLOADIMG, img, "in.img", opt);
}

}  // namespace imgtest

#endif  // QVX_IMG_HELPERS_H
