// Helpers of the PCX tests: PCX files built from the header layout and from
// pixel values, and conversions through the static form.
#ifndef QVX_PCX_HELPERS_H
#define QVX_PCX_HELPERS_H

#include <cstdint>
#include <functional>
#include <string>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADPCX(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace pcxtest {

using qvxtest::Bytes;
using qvxtest::Cat;

// The fields of a 128-byte PCX header.
struct PcxHeader {
    uint8_t manufacturer = 0x0A, version = 5, encoding = 1, bits = 8;
    uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    uint8_t planes = 1;
    uint16_t bytesPerLine = 0;
    uint8_t palette[48] = {};

    // Sets the extent for a width x height image.
    PcxHeader &Size(int w, int h)
    {
        xmax = static_cast<uint16_t>(xmin + w - 1);
        ymax = static_cast<uint16_t>(ymin + h - 1);
        return *this;
    }
    // Header colour i as 0xRRGGBB.
    PcxHeader &Colour(int i, uint32_t rgb)
    {
        palette[3 * i] = static_cast<uint8_t>(rgb >> 16);
        palette[3 * i + 1] = static_cast<uint8_t>(rgb >> 8);
        palette[3 * i + 2] = static_cast<uint8_t>(rgb);
        return *this;
    }
    int Width() const { return xmax - xmin + 1; }
    int Height() const { return ymax - ymin + 1; }
    uint32_t HeaderColour(int i) const
    {
        return (palette[3 * i] << 16) | (palette[3 * i + 1] << 8) | palette[3 * i + 2];
    }
};

inline Bytes HeaderBytes(const PcxHeader &h)
{
    Bytes b(128, 0);
    b[0] = h.manufacturer, b[1] = h.version, b[2] = h.encoding, b[3] = h.bits;
    auto word = [&b](size_t o, uint16_t v) {
        b[o] = static_cast<uint8_t>(v);
        b[o + 1] = static_cast<uint8_t>(v >> 8);
    };
    word(4, h.xmin), word(6, h.ymin), word(8, h.xmax), word(10, h.ymax);
    word(12, 72), word(14, 72);
    for (int i = 0; i < 48; i++) b[16 + i] = h.palette[i];
    b[65] = h.planes;
    word(66, h.bytesPerLine);
    word(68, 1);
    return b;
}

// The plane lines of every scan line, uncompressed: planes x bytes-per-line
// bytes a line. value(x, y) is the pixel's colour index (1 to 8 bits; for
// 3 or 4 planes of 8 bits, 0xIIRRGGBB). Bytes behind the pixels of a plane
// line are `filler`.
inline Bytes PlaneLines(const PcxHeader &h, const std::function<uint32_t(int, int)> &value, uint8_t filler = 0)
{
    const int w = h.Width(), rows = h.Height(), bits = h.bits, planes = h.planes, bpl = h.bytesPerLine;
    const int used = (w * bits + 7) / 8;
    Bytes raw;
    for (int y = 0; y < rows; y++) {
        for (int p = 0; p < planes; p++) {
            Bytes line(bpl, 0);
            for (int i = used; i < bpl; i++) line[i] = filler;
            for (int x = 0; x < w; x++) {
                uint32_t v = value(x, y);
                if (bits == 8) {
                    // One plane: the index; several: red, green, blue, then the weight.
                    static const int shift[4] = {16, 8, 0, 24};
                    if (x < bpl) line[x] = static_cast<uint8_t>(planes == 1 ? v : v >> shift[p]);
                    continue;
                }
                uint32_t field = planes == 1 ? v : (v >> p) & 1;
                int bit = x * bits;  // from the top bit of the line
                if (bit / 8 < bpl)
                    line[bit / 8] |= static_cast<uint8_t>(field << (8 - bits - bit % 8));
            }
            raw.insert(raw.end(), line.begin(), line.end());
        }
    }
    return raw;
}

// Run-length codes a byte string: runs of up to 63, bytes with the two top
// bits set always as a run. Runs go on across plane lines and scan lines.
inline Bytes Rle(const Bytes &raw)
{
    Bytes out;
    for (size_t i = 0; i < raw.size();) {
        size_t n = 1;
        while (i + n < raw.size() && raw[i + n] == raw[i] && n < 63) n++;
        if (n > 1 || raw[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | n));
        out.push_back(raw[i]);
        i += n;
    }
    return out;
}

// A whole file: the header and the coded plane lines.
inline Bytes PcxFile(const PcxHeader &h, const std::function<uint32_t(int, int)> &value, uint8_t filler = 0)
{
    return Cat({HeaderBytes(h), Rle(PlaneLines(h, value, filler))});
}

// The 769-byte palette behind the image: the marker 12 and 256 colours.
inline Bytes Trailer(const std::function<uint32_t(int)> &colour)
{
    Bytes t{12};
    for (int i = 0; i < 256; i++) {
        uint32_t c = colour(i);
        t.push_back(static_cast<uint8_t>(c >> 16));
        t.push_back(static_cast<uint8_t>(c >> 8));
        t.push_back(static_cast<uint8_t>(c));
    }
    return t;
}

// Conversions through the static form.
using Result = qvxtest::Conversion;
inline Result ConvertBytes(const Bytes &pcx, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertBytes(QVXLOADPCX, pcx, "in.pcx", opt);
}

}  // namespace pcxtest

#endif  // QVX_PCX_HELPERS_H
