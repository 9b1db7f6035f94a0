// Helpers of the JPEG tests: pictures encoded by cjpeg at test time, and
// conversions through the static form, from files and from memory files.
#ifndef QVX_JPG_HELPERS_H
#define QVX_JPG_HELPERS_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvxfilter.h"
#include "testutil.h"

short QVXLoadjpg(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
short QVXISMYFILE(char *szInFile);

namespace jpgtest {

using qvxtest::Bytes;

// A w x h PPM (or PGM) picture of gradients.
inline Bytes Picture(int w, int h, bool grey = false)
{
    std::string head = std::string(grey ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes b(head.begin(), head.end());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            b.push_back(static_cast<uint8_t>(x * 7 + y * 3));
            if (grey) continue;
            b.push_back(static_cast<uint8_t>(y * 9));
            b.push_back(static_cast<uint8_t>((x ^ y) * 5));
        }
    return b;
}

// The picture encoded by cjpeg with the given options, at dir/name.
inline std::string Cjpeg(const qvxtest::TempDir &dir, const std::string &name, int w, int h, bool grey = false,
                         const std::string &options = "")
{
    std::string src = dir.Path(name + (grey ? ".pgm" : ".ppm")), out = dir.Path(name);
    qvxtest::WriteFile(src, Picture(w, h, grey));
    std::string cmd = "cjpeg " + options + " -outfile '" + out + "' '" + src + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "";
    return out;
}

using qvxtest::MemFile;

inline qvxtest::Conversion ConvertPath(const std::string &path, FILTEROPTION *opt = nullptr)
{
    return qvxtest::ConvertPath(QVXLoadjpg, path, opt);
}

}  // namespace jpgtest

#endif  // QVX_JPG_HELPERS_H
