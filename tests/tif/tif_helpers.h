// Helpers of the TIFF tests: a writer of small TIFF files for what no encoder
// writes (and for faults that need a few exact bytes), and the entries of
// the static form.
#ifndef QVX_TIF_HELPERS_H
#define QVX_TIF_HELPERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "testutil.h"

extern "C" short QVXLOADTIF(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
extern "C" short QVXIMPORTFILTER(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace tiftest {

using qvxtest::Bytes;

constexpr uint16_t BYTE_ = 1, ASCII_ = 2, SHORT_ = 3, LONG_ = 4, RATIONAL_ = 5;

// A TIFF file: data blocks after the 8-byte header, then one IFD with the
// tags in the order given, then the values that do not fit an entry.
class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian = false) : be_(bigEndian) { out_.resize(8); }

    // Appends bytes; returns their offset.
    uint32_t Data(const Bytes &b)
    {
        uint32_t at = static_cast<uint32_t>(out_.size());
        out_.insert(out_.end(), b.begin(), b.end());
        return at;
    }
    TiffWriter &Tag(uint16_t tag, uint16_t type, std::vector<uint32_t> values, uint32_t count = UINT32_MAX)
    {
        tags_.push_back({tag, type, count == UINT32_MAX ? static_cast<uint32_t>(values.size()) : count, values});
        return *this;
    }
    // A bilevel, grey or palette picture's usual tags.
    TiffWriter &Image(uint32_t w, uint32_t h, uint16_t bits, uint16_t photometric, uint16_t compression = 1,
                      uint16_t samples = 1)
    {
        Tag(256, LONG_, {w});
        Tag(257, LONG_, {h});
        if (samples == 1) Tag(258, SHORT_, {bits});
        else Tag(258, SHORT_, std::vector<uint32_t>(samples, bits));
        Tag(259, SHORT_, {compression});
        Tag(262, SHORT_, {photometric});
        Tag(277, SHORT_, {samples});
        return *this;
    }
    // The strips as data blocks with their offsets and byte counts.
    TiffWriter &Strips(const std::vector<Bytes> &strips, uint32_t rowsPerStrip)
    {
        std::vector<uint32_t> offs, counts;
        for (const Bytes &s : strips) {
            offs.push_back(Data(s));
            counts.push_back(static_cast<uint32_t>(s.size()));
        }
        Tag(273, LONG_, offs);
        Tag(278, LONG_, {rowsPerStrip});
        Tag(279, LONG_, counts);
        return *this;
    }
    Bytes Build() const;

private:
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint32_t> values;
    };
    void Put(Bytes &b, size_t at, uint32_t v, int size) const
    {
        for (int i = 0; i < size; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * (be_ ? size - 1 - i : i)));
    }
    bool be_;
    Bytes out_;
    std::vector<Entry> tags_;
};

inline Bytes TiffWriter::Build() const
{
    Bytes b = out_;
    if (b.size() & 1) b.push_back(0);
    b[0] = b[1] = be_ ? 'M' : 'I';
    Put(b, 2, 42, 2);
    uint32_t ifd = static_cast<uint32_t>(b.size());
    Put(b, 4, ifd, 4);
    size_t n = tags_.size();
    b.resize(ifd + 2 + 12 * n + 4);
    Put(b, ifd, static_cast<uint32_t>(n), 2);
    for (size_t i = 0; i < n; i++) {
        const Entry &e = tags_[i];
        size_t at = ifd + 2 + 12 * i;
        int size = e.type == SHORT_ ? 2 : e.type == LONG_ ? 4 : e.type == RATIONAL_ ? 8 : 1;
        Put(b, at, e.tag, 2);
        Put(b, at + 2, e.type, 2);
        Put(b, at + 4, e.count, 4);
        size_t bytes = size * e.values.size();
        size_t dst = at + 8;
        if (bytes > 4) {
            Put(b, at + 8, static_cast<uint32_t>(b.size()), 4);
            dst = b.size();
            b.resize(b.size() + bytes + (bytes & 1));
        }
        for (size_t k = 0; k < e.values.size(); k++) {
            if (e.type == RATIONAL_) {
                Put(b, dst + 8 * k, e.values[k], 4);
                Put(b, dst + 8 * k + 4, 1, 4);
            } else {
                Put(b, dst + size * k, e.values[k], size);
            }
        }
    }
    return b;
}

}  // namespace tiftest

#endif
