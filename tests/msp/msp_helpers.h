// Helpers of the Microsoft Paint tests: MSP files built from the format's
// byte layout (no tool here writes version 2), conversions through the
// static form and through a fresh copy of the shared library.
#ifndef QVX_MSP_HELPERS_H
#define QVX_MSP_HELPERS_H

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADMSP(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace msptest {

using qvxtest::Bytes;

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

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

struct Result {
    short rc = -1;
    Bytes out;
    qvxtest::Bmp bmp;
};

inline Result ConvertPath(const std::string &path, FILTEROPTION *opt = nullptr)
{
    qvxtest::TempDir dir;
    std::string in = path, out = dir.Path("out.bmp");
    Result r;
    r.rc = QVXLOADMSP(in.data(), out.data(), opt);
    r.out = qvxtest::ReadFile(out);
    r.bmp = qvxtest::ParseBmp(r.out);
    return r;
}

inline Result ConvertBytes(const Bytes &msp, FILTEROPTION *opt = nullptr)
{
    qvxtest::TempDir dir;
    qvxtest::WriteFile(dir.Path("in.msp"), msp);
    return ConvertPath(dir.Path("in.msp"), opt);
}

// A private copy of build/lib/qvximsp.so: its static data starts as at
// library load.
class FreshMspLib {
public:
    FreshMspLib()
    {
        static int n = 0;
        std::string name = "qvximsp_copy" + std::to_string(++n);
        std::filesystem::copy_file(std::string(QVX_LIB_DIR) + "/qvximsp.so", dir_.Path(name + ".so"));
        std::string rel = std::filesystem::relative(dir_.Path(name), QVX_LIB_DIR).string();
        lib_ = std::make_unique<qvxtest::FilterLib>(rel);
    }
    const qvxtest::FilterLib &operator*() const { return *lib_; }
    const qvxtest::FilterLib *operator->() const { return lib_.get(); }

private:
    qvxtest::TempDir dir_;
    std::unique_ptr<qvxtest::FilterLib> lib_;
};

}  // namespace msptest

#endif  // QVX_MSP_HELPERS_H
