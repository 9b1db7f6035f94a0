// Helpers shared by the test programs: temporary folders and files, loading
// a filter library as a host does, recording progress calls, reading a BMP
// back for checks, and running a filter's conversions.
#ifndef QVX_TESTUTIL_H
#define QVX_TESTUTIL_H

#include <cstdint>
#include <initializer_list>
#include <memory>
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

// The byte strings one after the other.
Bytes Cat(std::initializer_list<Bytes> parts);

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

// A private copy of build/lib/<name>.so, loaded as a host loads it: its
// static data (the kept progress values) starts as at library load, whatever
// other tests did with the library before.
class FreshFilterLib {
public:
    explicit FreshFilterLib(const std::string &name);  // "qvxitga"
    const FilterLib &operator*() const { return *lib_; }
    const FilterLib *operator->() const { return lib_.get(); }

private:
    TempDir dir_;
    std::unique_ptr<FilterLib> lib_;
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

// A conversion entry of a filter, as QVXIMPORTFILTER or a QVXLOADxxx of its
// static form.
using ImportProc = short (*)(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

// Calls the entry with copies of the names (it takes them as char *).
short Load(ImportProc fn, const std::string &in, const std::string &out, FILTEROPTION *opt = nullptr);

// One conversion: the result, the output file as written (empty when there
// is none) and as parsed.
struct Conversion {
    short rc = -1;
    Bytes out;
    Bmp bmp;
};
// Converts the file at path into a fresh folder.
Conversion ConvertPath(ImportProc fn, const std::string &path, FILTEROPTION *opt = nullptr);
// Converts the bytes, written to a fresh folder as inName ("in.tga").
Conversion ConvertBytes(ImportProc fn, const Bytes &data, const std::string &inName, FILTEROPTION *opt = nullptr);
// The stride bytes of image line y (0 = top) as the BMP stores them, for a
// bottom-up BMP whose rows all have the same size; empty when they are not
// all in the file.
Bytes StrideRow(const Conversion &r, int y);

// A memory-file descriptor (MEMFILEDESC) for the filters on virtual files:
// with data, an input whose bytes (copied into a malloc block) the filter
// takes over; without, an output whose block the filter hands back at its
// close. Whatever block the descriptor holds at the end of scope is freed.
class MemFile {
public:
    explicit MemFile(const Bytes *data = nullptr);
    ~MemFile();
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;
    char *Arg() { return reinterpret_cast<char *>(&desc_); }
    Bytes Contents() const;  // the bytes the descriptor holds now

private:
    MEMFILEDESC desc_{};
};

// Progress values: from, from + 1, ..., to; and a followed by b.
std::vector<short> Range(short from, short to);
std::vector<short> Concat(std::vector<short> a, const std::vector<short> &b);

// A conversion with its progress: the result, the values passed to Disp and
// the output file.
struct ProgressRun {
    short rc = -1;
    std::vector<short> values;
    Bytes out;
};
// Converts in into a fresh folder with opt, whose Disp records the values
// and answers stopValue on call number stopAt (1-based; 0 = never).
ProgressRun ConvertWithProgress(ImportProc fn, const std::string &in, FILTEROPTION &opt, int stopAt = 0,
                                short stopValue = 0);
ProgressRun ConvertWithProgress(const FilterLib &lib, const std::string &in, FILTEROPTION &opt, int stopAt = 0,
                                short stopValue = 0);
// The same with a record of the range start..end.
ProgressRun ConvertWithProgress(const FilterLib &lib, const std::string &in, uint16_t start = 0, uint16_t end = 100,
                                int stopAt = 0, short stopValue = 0);
// Converts without an option record while a recording Disp is installed on
// another record: the values show whether the filter reached a Disp anyway.
ProgressRun ConvertWithoutOption(const FilterLib &lib, const std::string &in);

}  // namespace qvxtest

#endif
