// Helpers of the Dr. Halo tests: pictures and planar files built from their
// byte layouts (no tool writes either), and conversions through the static
// form with a private temporary directory.
#ifndef QVX_HALO_HELPERS_H
#define QVX_HALO_HELPERS_H

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvxfilter.h"
#include "testutil.h"

extern "C" short QVXIMPORTFILTER(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
extern "C" short QVXHALO2BMP(char *szInFile, char *szPlanarFile, FILTEROPTION *lpOption);
extern "C" short QVXISMYFILE(char *szInFile);
short ConvertPlanarFileToDIB(char *szPlanarFile, char *szOutFile, FILTEROPTION *lpOption);

namespace halotest {

using qvxtest::Bytes;

constexpr size_t kBlock = 512;

struct Mode {
    uint8_t card;
    uint16_t mode;
    int width, height;
};
constexpr Mode kModes[] = {
    {21, 2, 320, 200}, {21, 3, 640, 200}, {21, 4, 640, 350}, {21, 10, 640, 350},
    {71, 4, 320, 200}, {71, 5, 640, 200}, {71, 6, 640, 350}, {71, 7, 640, 480},
};

// A Dr. Halo picture written block by block: a 12-byte header ("AH", the
// format byte, the card at 7, the mode at 10-11) at the start of the first
// block, then items; a block ends with an end mark and zero padding.
class HaloWriter {
public:
    HaloWriter(uint8_t card, uint16_t mode, uint8_t format = 0xE0)
    {
        bytes.assign(12, 0);
        bytes[0] = 'A';
        bytes[1] = 'H';
        bytes[2] = format;
        bytes[7] = card;
        bytes[10] = static_cast<uint8_t>(mode);
        bytes[11] = static_cast<uint8_t>(mode >> 8);
    }
    size_t Room() const { return blockStart_ + kBlock - bytes.size(); }
    // Raw item bytes into the current block, as they are.
    HaloWriter &Raw(const Bytes &items)
    {
        bytes.insert(bytes.end(), items.begin(), items.end());
        return *this;
    }
    // One item; a new block first when the current one has no room for it
    // and the end mark.
    HaloWriter &Item(const Bytes &item)
    {
        if (item.size() + 1 > Room()) EndBlock();
        return Raw(item);
    }
    HaloWriter &EndBlock(uint8_t mark = 0x00)
    {
        bytes.push_back(mark);
        bytes.resize(blockStart_ + kBlock, 0);
        blockStart_ += kBlock;
        return *this;
    }
    // A whole plane: runs of up to 127 equal bytes where 3 or more repeat,
    // literal stretches of up to 127 bytes otherwise; then the block ends.
    HaloWriter &Plane(const Bytes &plane)
    {
        size_t i = 0;
        Bytes lit;
        auto flush = [&] {
            for (size_t at = 0; at < lit.size(); at += 127) {
                size_t n = std::min<size_t>(127, lit.size() - at);
                Bytes item{static_cast<uint8_t>(n)};
                item.insert(item.end(), lit.begin() + static_cast<long>(at), lit.begin() + static_cast<long>(at + n));
                Item(item);
            }
            lit.clear();
        };
        while (i < plane.size()) {
            size_t j = i;
            while (j < plane.size() && plane[j] == plane[i] && j - i < 127) j++;
            if (j - i >= 3) {
                flush();
                Item({static_cast<uint8_t>(0x80 | (j - i)), plane[i]});
                i = j;
            } else {
                lit.push_back(plane[i++]);
            }
        }
        flush();
        return EndBlock();
    }
    Bytes bytes;

private:
    size_t blockStart_ = 0;
};

// A plane of width / 8 x height bytes of one value.
inline Bytes FilledPlane(int width, int height, uint8_t value)
{
    return Bytes(static_cast<size_t>(width / 8 * height), value);
}

// The BMP palette index of a pixel from its four plane bits (plane 3 is the
// intensity): 8 x p3 + 4 x p0 + 2 x p1 + p2.
inline int PixelIndex(int p0, int p1, int p2, int p3) { return 8 * p3 + 4 * p0 + 2 * p1 + p2; }

// A planar file: the 16-byte header, then the given plane data.
inline Bytes PlanarFile(uint16_t width, uint16_t height, uint16_t lineBytes, uint8_t planes, uint8_t bits,
                        const Bytes &data)
{
    Bytes b(16, 0);
    b[4] = static_cast<uint8_t>(width), b[5] = static_cast<uint8_t>(width >> 8);
    b[6] = static_cast<uint8_t>(height), b[7] = static_cast<uint8_t>(height >> 8);
    b[8] = static_cast<uint8_t>(lineBytes), b[9] = static_cast<uint8_t>(lineBytes >> 8);
    b[10] = planes;
    b[11] = bits;
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Names in a folder (no . and ..).
inline std::vector<std::string> ListDir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A fresh, empty $TMPDIR for the filter while it lives; the previous value
// comes back at the end.
class PrivateTmpDir {
public:
    PrivateTmpDir()
    {
        const char *old = std::getenv("TMPDIR");
        if (old) saved_ = old, hadOld_ = true;
        setenv("TMPDIR", dir_.Dir().c_str(), 1);
    }
    ~PrivateTmpDir()
    {
        if (hadOld_)
            setenv("TMPDIR", saved_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    PrivateTmpDir(const PrivateTmpDir &) = delete;
    PrivateTmpDir &operator=(const PrivateTmpDir &) = delete;
    const std::string &Dir() const { return dir_.Dir(); }
    std::vector<std::string> Files() const { return ListDir(dir_.Dir()); }

private:
    qvxtest::TempDir dir_;  // made before TMPDIR changes
    std::string saved_;
    bool hadOld_ = false;
};

struct Result : qvxtest::Conversion {
    std::vector<std::string> tmpLeft;  // what the conversion left in its $TMPDIR
};

// Converts with QVXIMPORTFILTER of the static form, in a private $TMPDIR.
inline Result ConvertBytes(const Bytes &picture, FILTEROPTION *opt = nullptr)
{
    qvxtest::TempDir work;
    qvxtest::WriteFile(work.Path("in.cut"), picture);
    std::string in = work.Path("in.cut"), out = work.Path("out.bmp");
    Result r;
    {
        PrivateTmpDir tmp;
        r.rc = QVXIMPORTFILTER(in.data(), out.data(), opt);
        r.tmpLeft = tmp.Files();
    }
    r.out = qvxtest::ReadFile(out);
    r.bmp = qvxtest::ParseBmp(r.out);
    return r;
}

// The first phase alone: the planar file.
inline short ToPlanar(const Bytes &picture, Bytes &planar, FILTEROPTION *opt = nullptr)
{
    qvxtest::TempDir work;
    qvxtest::WriteFile(work.Path("in.cut"), picture);
    std::string in = work.Path("in.cut"), out = work.Path("planar.bin");
    short rc = QVXHALO2BMP(in.data(), out.data(), opt);
    planar = qvxtest::ReadFile(out);
    return rc;
}

// The second phase alone, on a planar file.
inline Result FromPlanar(const Bytes &planar, FILTEROPTION *opt = nullptr)
{
    Result r;
    static_cast<qvxtest::Conversion &>(r) = qvxtest::ConvertBytes(ConvertPlanarFileToDIB, planar, "planar.bin", opt);
    return r;
}

}  // namespace halotest

#endif  // QVX_HALO_HELPERS_H
