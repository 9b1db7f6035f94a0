// Helpers shared by the test programs: temporary folders and files, loading
// a filter library as a host does, recording progress calls, and reading a
// BMP back for checks.
#ifndef QVX_TESTUTIL_H
#define QVX_TESTUTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "qvxfilter.h"

namespace qvxtest {

using Bytes = std::vector<uint8_t>;

// A fresh folder under $TMPDIR, removed with its files at the end of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &Dir() const { return dir_; }

private:
    std::string dir_;
};

Bytes ReadFile(const std::string &path);
void WriteFile(const std::string &path, const Bytes &data);
bool FileExists(const std::string &path);
std::string CorpusPath(const std::string &rel);  // ../shared/corpus/<rel>

// A filter library opened with dlopen, as a host opens it.
class FilterLib {
public:
    explicit FilterLib(const std::string &name);  // "qvxitga"
    ~FilterLib();
    FilterLib(const FilterLib &) = delete;
    FilterLib &operator=(const FilterLib &) = delete;
    bool Ok() const { return handle_ != nullptr; }
    void *Sym(const char *name) const;
    short Import(const std::string &in, const std::string &out, FILTEROPTION *opt) const;
    short IsMyFile(const std::string &in) const;

private:
    void *handle_ = nullptr;
};

// Records the values passed to Disp; answers stopValue on call number stopAt
// (1-based; 0 = never).
struct ProgressLog {
    std::vector<short> values;
    int stopAt = 0;
    short stopValue = 0;
};
// Installs a Disp that records into log (one log at a time).
void UseProgressLog(FILTEROPTION &opt, ProgressLog *log);

FILTEROPTION MakeOption(uint16_t start = 0, uint16_t end = 100);

// A BMP file as read back: header fields, palette and pixel rows top-down,
// each row as raw bytes of the BMP row (without padding).
struct Bmp {
    bool ok = false;
    std::string error;
    uint32_t fileSize = 0, offBits = 0, sizeImage = 0;
    int32_t width = 0, height = 0;
    uint16_t bitCount = 0;
    std::vector<uint32_t> palette;  // 0xRRGGBB
    std::vector<Bytes> rows;        // top row first
    // Colour of pixel (x, y) with y counted from the top, as 0xRRGGBB.
    uint32_t Pixel(int x, int y) const;
};
Bmp ParseBmp(const Bytes &data);

}  // namespace qvxtest

#endif
