// Helpers of the recorder tests (every build form): recording calls into a
// file and spelling out expected record bytes.
#ifndef QVX_RECORDER_HELPERS_H
#define QVX_RECORDER_HELPERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "qvxhooks.h"
#include "recorder.h"
#include "testutil.h"
#include "wmfcheck.h"

namespace rec {

using qvxtest::Bytes;

// Little-endian words and double words, one after the other.
inline Bytes W(std::initializer_list<int> words)
{
    Bytes b;
    for (int w : words) {
        b.push_back(static_cast<uint8_t>(w & 0xFF));
        b.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
    }
    return b;
}

inline Bytes D(uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A record: size in words, function, then the parameter bytes.
inline Bytes Rec(uint32_t size, uint16_t function, const Bytes &params = {})
{
    return qvxtest::Cat({D(size), W({function}), params});
}

// What the calls wrote to a fresh output file (the recorder's stream);
// rc receives the last call's result.
struct Recording {
    short rc = 0;
    Bytes bytes;
};

inline Recording Record(const std::function<short(STREAM)> &calls, FILTEROPTION *opt = nullptr)
{
    qvxtest::TempDir dir;
    std::string path = dir.Path("out.wmf");
    Recording r;
    STREAM fp = StmOpen(path.c_str(), "wb+");
    EXPECT_NE(fp, nullptr);
    if (fp == nullptr) return r;
    wmfState.fpOut = fp;
    mfState.lpOption = opt;
    r.rc = calls(fp);
    QvxHookFailWritesAfter(-1);
    QvxHookFailSeeksAfter(-1);
    StmClose(fp);
    wmfState.fpOut = nullptr;
    r.bytes = qvxtest::ReadFile(path);
    return r;
}

// The records MFBeginMetafile(1) writes after the METAHEADER: placeholders,
// SaveDC, the default objects twice, SetBkMode(1), SetROP2(13). pen, brush
// and font are the 10-, 8- and 50-byte bodies of the form's defaults.
inline Bytes BeginRecords(const Bytes &pen, const Bytes &brush, const Bytes &font, int orgY = 0, int orgX = 0,
                          int extY = 0x7FFF, int extX = 0x7FFF)
{
    Bytes out = qvxtest::Cat({Rec(5, 0x020B, W({orgY, orgX})), Rec(5, 0x020C, W({extY, extX})), Rec(3, 0x001E)});
    for (int base : {0, 3}) {
        out = qvxtest::Cat({out, Rec(8, 0x02FA, pen), Rec(4, 0x012D, W({base})), Rec(7, 0x02FC, brush),
                            Rec(4, 0x012D, W({base + 1})), Rec(28, 0x02FB, font), Rec(4, 0x012D, W({base + 2}))});
    }
    return qvxtest::Cat({out, Rec(4, 0x0102, W({1})), Rec(4, 0x0104, W({13}))});
}

// A LOGFONT body: the five words, the eight bytes, an empty face.
inline Bytes FontBody(int height, int width, int weight)
{
    Bytes b = W({height, width, 0, 0, weight});
    Bytes tail = {0, 0, 0, 255, 0, 0, 1, 0x30};
    b.insert(b.end(), tail.begin(), tail.end());
    b.resize(50, 0);
    return b;
}

}  // namespace rec

#endif
