// Helpers of the GEM IMG tests: GEM IMG files built from the format's byte
// layout (no tool here writes four planes, pattern runs or a 9-word header),
// conversions through the static form and through a fresh copy of the
// shared library.
#ifndef QVX_IMG_HELPERS_H
#define QVX_IMG_HELPERS_H

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXLOADIMG(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

namespace imgtest {

using qvxtest::Bytes;

// The eight header words.
struct ImgHeader {
    uint16_t version = 1, headerWords = 8, planes = 1, patternLength = 1;
    uint16_t pixelWidth = 85, pixelHeight = 85, width = 8, lines = 1;
};

// Concatenates byte strings.
inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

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

// The result of one conversion.
struct Result {
    short rc = -1;
    Bytes out;         // the output file as written
    qvxtest::Bmp bmp;  // the output parsed
};

inline Result ConvertPath(const std::string &path, FILTEROPTION *opt = nullptr)
{
    qvxtest::TempDir dir;
    std::string in = path, out = dir.Path("out.bmp");
    Result r;
    r.rc = QVXLOADIMG(in.data(), out.data(), opt);
    r.out = qvxtest::ReadFile(out);
    r.bmp = qvxtest::ParseBmp(r.out);
    return r;
}

inline Result ConvertBytes(const Bytes &img, FILTEROPTION *opt = nullptr)
{
    qvxtest::TempDir dir;
    qvxtest::WriteFile(dir.Path("in.img"), img);
    return ConvertPath(dir.Path("in.img"), opt);
}

// A private copy of build/lib/qvxiimg.so, loaded as a host loads it: its
// static data starts as at library load, whatever other tests did before.
class FreshImgLib {
public:
    FreshImgLib()
    {
        static int n = 0;
        std::string name = "qvxiimg_copy" + std::to_string(++n);
        std::filesystem::copy_file(std::string(QVX_LIB_DIR) + "/qvxiimg.so", dir_.Path(name + ".so"));
        std::string rel = std::filesystem::relative(dir_.Path(name), QVX_LIB_DIR).string();
        lib_ = std::make_unique<qvxtest::FilterLib>(rel);
    }
    const qvxtest::FilterLib &operator*() const { return *lib_; }
    const qvxtest::FilterLib *operator->() const { return lib_.get(); }

private:
    qvxtest::TempDir dir_;
    std::unique_ptr<qvxtest::FilterLib> lib_;
};

}  // namespace imgtest

#endif  // QVX_IMG_HELPERS_H
