// A small binary CGM writer for the CGM filter's fixtures, and conversions
// through the filter's static form with the records read back.
#ifndef QVX_CGM_HELPERS_H
#define QVX_CGM_HELPERS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cgm.h"
#include "hookedtest.h"
#include "qvxhooks.h"
#include "testutil.h"
#include "wmfcheck.h"

extern "C" short QVXLOADCGM(LPSTR szInFile, LPSTR szOutFile, FILTEROPTION *lpOption);
extern "C" short QVXISMYFILE(LPSTR szInFile);

namespace cgmtest {

using qvxtest::Bytes;
using qvxtest::Cat;

// Parameter bytes: big-endian 16-bit words, 32-bit values, single bytes,
// CGM strings (a length byte and the characters).
inline Bytes I16(std::initializer_list<int> v)
{
    Bytes b(2 * v.size());
    size_t i = 0;
    for (int x : v) b[i++] = uint8_t(x >> 8), b[i++] = uint8_t(x);
    return b;
}
inline Bytes I32(std::initializer_list<long long> v)
{
    Bytes b(4 * v.size());
    size_t i = 0;
    for (long long x : v) b[i++] = uint8_t(x >> 24), b[i++] = uint8_t(x >> 16), b[i++] = uint8_t(x >> 8), b[i++] = uint8_t(x);
    return b;
}
inline Bytes U8(std::initializer_list<int> v)
{
    Bytes b(v.size());
    size_t i = 0;
    for (int x : v) b[i++] = uint8_t(x);
    return b;
}
inline Bytes Str(const std::string &s)
{
    Bytes b(s.size() + 1);
    b[0] = uint8_t(s.size());
    std::copy(s.begin(), s.end(), b.begin() + 1);
    return b;
}

// One element: the short form up to 30 bytes, else partitions of at most
// `partition` bytes (the long form is also forced with longForm).
inline Bytes El(int cls, int id, const Bytes &p = {}, bool longForm = false, size_t partition = 32766)
{
    Bytes out;
    out.reserve(p.size() + 4 + 4 * (p.size() / partition + 1));
    auto word = [&](unsigned w) { out.push_back(uint8_t(w >> 8)), out.push_back(uint8_t(w)); };
    if (p.size() <= 30 && !longForm) {
        word(unsigned(cls) << 12 | unsigned(id) << 5 | unsigned(p.size()));
        out.insert(out.end(), p.begin(), p.end());
        if (p.size() & 1) out.push_back(0);
        return out;
    }
    word(unsigned(cls) << 12 | unsigned(id) << 5 | 31u);
    size_t at = 0;
    do {
        size_t n = p.size() - at < partition ? p.size() - at : partition;
        bool more = at + n < p.size();
        word((more ? 0x8000u : 0u) | unsigned(n));
        out.insert(out.end(), p.begin() + long(at), p.begin() + long(at + n));
        if (n & 1) out.push_back(0);
        at += n;
    } while (at < p.size());
    return out;
}

// BEGIN METAFILE, BEGIN PICTURE, BEGIN PICTURE BODY, the body, END
// PICTURE, END METAFILE; `descriptor` goes after BEGIN METAFILE.
inline Bytes Metafile(const Bytes &body, const Bytes &descriptor = {}, const std::string &name = "test")
{
    return Cat({El(0, 1, Str(name)), descriptor, El(0, 3, Str("p")), El(0, 4), body, El(0, 5), El(0, 2)});
}

// The conversion of CGM bytes: result, output bytes and the checker's view.
struct CgmRun {
    short rc = -1;
    Bytes out;
    qvxtest::WmfCheck check;
    std::vector<const qvxtest::WmfRecord *> Find(uint16_t f) const { return check.Find(f); }
    // The records after the frame's begin records: what the picture drew.
    std::vector<uint16_t> Functions() const
    {
        std::vector<uint16_t> f;
        for (const auto &r : check.records) f.push_back(r.function);
        return f;
    }
};

inline CgmRun Convert(const Bytes &cgm, uint32_t dwOption = 0, bool withOption = true)
{
    FILTEROPTION opt = qvxtest::MakeOption();
    opt.dwOption = dwOption;
    qvxtest::Conversion c = qvxtest::ConvertBytes(QVXLOADCGM, cgm, "in.cgm", withOption ? &opt : nullptr);
    CgmRun r;
    r.rc = c.rc;
    r.out = c.out;
    qvxtest::WmfCheckOptions o;
    o.requirePlaceable = !c.out.empty() && c.out[0] == 0xD7;
    r.check = qvxtest::CheckWmf(c.out, o);
    return r;
}

// Records of a function in a run, in order.
inline std::vector<std::vector<int>> Params(const CgmRun &r, uint16_t f)
{
    std::vector<std::vector<int>> all;
    for (const auto *rec : r.Find(f)) {
        std::vector<int> w;
        for (size_t i = 0; i < rec->WordCount(); i++) w.push_back(rec->Short(i));
        all.push_back(w);
    }
    return all;
}

}  // namespace cgmtest


#endif
