// What the EPS tests share about the metafiles the filter writes.
#ifndef QVX_EPSWMF_H
#define QVX_EPSWMF_H

#include <cstdint>
#include <utility>

#include "testutil.h"
#include "wmfcheck.h"

namespace qvxtest {

// A copy whose Ellipse, Arc, Pie and Chord frames are stored with the top
// above the bottom on the screen and left before right: ImageMagick refuses
// an Ellipse frame stored the other way round ("non-conforming drawing
// primitive"), which the frames of a Y-up picture are.
inline Bytes NormalisedFrames(const Bytes &file)
{
    Bytes out = file;
    WmfCheck c = CheckWmf(file);
    bool yUp = false;
    for (const WmfRecord &r : c.records)
        if (r.function == kWmfSetWindowExt) yUp = r.Short(0) < 0;
    for (const WmfRecord &r : c.records) {
        size_t first;
        if (r.function == kWmfEllipse)
            first = 0;
        else if (r.function == kWmfArc || r.function == kWmfPie || r.function == kWmfChord)
            first = 4;
        else
            continue;
        if (r.WordCount() < first + 4) continue;
        int16_t bottom = r.Short(first), right = r.Short(first + 1), top = r.Short(first + 2), left = r.Short(first + 3);
        // Top above bottom on the screen: in a Y-up window the larger y.
        if (yUp ? top < bottom : top > bottom) std::swap(top, bottom);
        if (left > right) std::swap(left, right);
        int16_t words[4] = {bottom, right, top, left};
        for (int i = 0; i < 4; i++) {
            size_t at = r.offset + 6 + 2 * (first + static_cast<size_t>(i));
            out[at] = static_cast<uint8_t>(words[i]);
            out[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(words[i]) >> 8);
        }
    }
    return out;
}

}  // namespace qvxtest

#endif
