// Helpers of the Targa tests: fixtures, hand-built files for what no encoder
// writes, and conversions through the static form.
#ifndef QVX_TGA_HELPERS_H
#define QVX_TGA_HELPERS_H

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "qvxfilter.h"
#include "testutil.h"

// Builds Targa input for the tests and runs it through the filter. A test fills in a TgaHeader,
// TgaBytes joins it to the data blocks, and ConvertBytes passes the result to QVXLOADTGA;
// ConvertPath does the same for a file on disk. The pixel formulas give the values expected from
// generated fixtures.
extern "C" short QVXLOADTGA(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace tgatest {

using qvxtest::Bytes;

// A fixture made by tests/tga/data/generate.sh.
inline std::string Fixture(const std::string &name) { return std::string(QVX_SOURCE_DIR) + "/tests/tga/data/" + name; }

// Pixel values of the generated fixtures (the formulas of generate.sh).
inline uint32_t RgbFixturePixel(int x, int y)
{
    // No channel is masked, so x may reach 9 and y 5 before red or green passes 255 and spills
    // into its neighbour. Pixel (2, 1) is 57, 52, 24, or 0x393418.
    uint32_t r = 28 * x + 1, g = 50 * y + 2, b = 7 * (x + y) + 3;
    return (r << 16) | (g << 8) | b;
}
inline uint8_t GreyFixturePixel(int x, int y) { return static_cast<uint8_t>((x * 30 + y * 11) & 255); }
inline uint32_t Cmap16FixturePixel(int x, int y)
{
    // 17 * 15 is 255, so the 16 diagonals span the full range before repeating.
    uint32_t v = 17 * ((x + y) % 16);
    return (v << 16) | ((255 - v) << 8) | 60;
}

// An 18-byte Targa header.
struct TgaHeader {
    uint8_t idLength = 0, mapType = 0, imageType = 2;
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapEntrySize = 0;
    uint16_t width = 1, height = 1;
    uint8_t depth = 24, descriptor = 0;
};

// Nothing checks the parts against the header, so a test can declare five rows and supply two. An
// idLength or mapLength above 0 needs its bytes passed as parts, ahead of the pixels.
inline Bytes TgaBytes(const TgaHeader &h, std::initializer_list<Bytes> parts = {})
{
    // Written byte by byte, low byte first, so neither struct padding nor host byte order matters:
    // width 1000 becomes E8 03.
    const uint8_t header[] = {h.idLength,
               h.mapType,
               h.imageType,
               static_cast<uint8_t>(h.mapFirst),
               static_cast<uint8_t>(h.mapFirst >> 8),
               static_cast<uint8_t>(h.mapLength),
               static_cast<uint8_t>(h.mapLength >> 8),
               h.mapEntrySize,
               0, 0, 0, 0,
               static_cast<uint8_t>(h.width),
               static_cast<uint8_t>(h.width >> 8),
               static_cast<uint8_t>(h.height),
               static_cast<uint8_t>(h.height >> 8),
               h.depth,
               h.descriptor};
    size_t size = sizeof header;
    for (const Bytes &p : parts) size += p.size();
    Bytes b(size);
    std::copy(std::begin(header), std::end(header), b.begin());
    size_t at = sizeof header;
    for (const Bytes &p : parts) {
        std::copy(p.begin(), p.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        at += p.size();
    }
    return b;
}

// Little-endian 16-bit words as bytes.
inline Bytes Words(std::initializer_list<uint16_t> ws)
{
    Bytes b;
    for (uint16_t w : ws) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

// Conversions through the static form.
using Result = qvxtest::Conversion;
inline Result ConvertPath(const std::string &path, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertPath(QVXLOADTGA, path, opt);
}

inline Result ConvertBytes(const Bytes &tga, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertBytes(QVXLOADTGA, tga, "in.tga", opt);
}

}  // namespace tgatest

#endif  // QVX_TGA_HELPERS_H
