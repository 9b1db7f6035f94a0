/*
 * Runs import filters on files in temporary directories and brings back their result code, output
 * bytes and parsed BMP. ConvertBytes stores its data as a file and goes on to ConvertPath, which
 * calls the filter, reads the output and parses it. The progress variants all pass through
 * RunWithProgress, which also records the values the filter reports. That recording uses one
 * global log pointer, so such runs must not overlap. Results hold their own copies and outlive the
 * directories.
 */
#include "testutil.h"

#include <dlfcn.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>

namespace qvxtest {

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvxtest.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = buf.data();
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits the contents before their directory, which can only be removed when empty.
    // FTW_PHYS does not follow symbolic links, so a link is removed and its target stays.
    nftw(
        dir_.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A file that cannot be opened gives empty Bytes, which is how a conversion without output shows
// up in ConvertPath.
Bytes ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

std::string CorpusPath(const std::string &rel) { return std::string(QVX_CORPUS_DIR) + "/" + rel; }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

FilterLib::FilterLib(const std::string &name)
{
    std::string path = std::string(QVX_LIB_DIR) + "/" + name + ".so";
    // RTLD_LOCAL keeps the entry points, which have the same names in each filter, apart. A failed
    // load leaves a null handle; Sym then returns null, and Import and IsMyFile return -1.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

FilterLib::~FilterLib()
{
    if (handle_) dlclose(handle_);
}

void *FilterLib::Sym(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

short FilterLib::Import(const std::string &in, const std::string &out, FILTEROPTION *opt) const
{
    auto fn = reinterpret_cast<QVXIMPORTFILTERPROC>(Sym("QVXIMPORTFILTER"));
    if (!fn) return -1;
    std::string a = in, b = out;
    return fn(a.data(), b.data(), opt);
}

short FilterLib::IsMyFile(const std::string &in) const
{
    auto fn = reinterpret_cast<QVXISMYFILEPROC>(Sym("QVXISMYFILE"));
    if (!fn) return -1;
    std::string a = in;
    return fn(a.data());
}

FreshFilterLib::FreshFilterLib(const std::string &name)
{
    // A name of its own: the loader shares a library it has loaded from the
    // same path.
    static int n = 0;
    std::string copy = name + "_copy" + std::to_string(++n);
    std::filesystem::copy_file(std::string(QVX_LIB_DIR) + "/" + name + ".so", dir_.Path(copy + ".so"));
    // FilterLib puts QVX_LIB_DIR in front and ".so" behind, so the copy is named relative to that
    // directory and without its suffix.
    lib_ = std::make_unique<FilterLib>(std::filesystem::relative(dir_.Path(copy), QVX_LIB_DIR).string());
}

namespace {
// The callback receives only the progress value, so the log has to be reached through a global. It
// is borrowed, and null outside a run.
ProgressLog *g_log = nullptr;
short RecordDisp(short v)
{
    if (!g_log) return 0;
    g_log->values.push_back(v);
    // The value just stored counts: with stopAt 2 the first call returns 0 and the second
    // stopValue. A stopAt of 0 never stops.
    if (g_log->stopAt != 0 && static_cast<int>(g_log->values.size()) == g_log->stopAt) return g_log->stopValue;
    return 0;
}
}  // namespace

// The log must stay alive until a call with null takes it out again.
void UseProgressLog(FILTEROPTION &opt, ProgressLog *log)
{
    g_log = log;
    opt.Disp = log ? RecordDisp : nullptr;
}

MemFile::MemFile(const Bytes *data)
{
    desc_.marker = 0;
    desc_.kind = 'm';
    if (data != nullptr) {
        // An empty file still gets one byte, because malloc(0) may return null and the pointer
        // would then look like no data.
        desc_.data = std::malloc(data->empty() ? 1 : data->size());
        if (desc_.data != nullptr && !data->empty()) std::memcpy(desc_.data, data->data(), data->size());
        desc_.size = static_cast<uint32_t>(data->size());
    }
}

// Frees whatever block the descriptor holds at the end, so a block put there in between must come
// from malloc.
MemFile::~MemFile() { std::free(desc_.data); }

Bytes MemFile::Contents() const
{
    const auto *p = static_cast<const uint8_t *>(desc_.data);
    return p != nullptr ? Bytes(p, p + desc_.size) : Bytes();
}

FILTEROPTION MakeOption(uint16_t start, uint16_t end)
{
    FILTEROPTION opt;
    std::memset(&opt, 0, sizeof opt);
    opt.start = start;
    opt.end = end;
    return opt;
}

namespace {
// The top byte is widened to unsigned first, since 128 or more shifted by 24 would overflow an
// int. There is no bounds check; callers make sure that four bytes follow o.
uint32_t U32(const Bytes &d, size_t o) { return d[o] | (d[o + 1] << 8) | (d[o + 2] << 16) | (uint32_t(d[o + 3]) << 24); }
uint16_t U16(const Bytes &d, size_t o) { return static_cast<uint16_t>(d[o] | (d[o + 1] << 8)); }
}  // namespace

// Expects a 40-byte info header, so the palette starts at 54. Fields read before a failed check
// keep their values; ok is set only after the last one.
Bmp ParseBmp(const Bytes &d)
{
    Bmp b;
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') {
        b.error = "not a BMP";
        return b;
    }
    b.fileSize = U32(d, 2);
    b.offBits = U32(d, 10);
    b.width = static_cast<int32_t>(U32(d, 18));
    b.height = static_cast<int32_t>(U32(d, 22));
    b.bitCount = U16(d, 28);
    b.sizeImage = U32(d, 34);
    uint32_t clrUsed = U32(d, 46);
    // A colour count of 0 means a full palette up to 8 bits, so 16 entries at 4 bits, and none
    // above.
    size_t entries = clrUsed ? clrUsed : (b.bitCount <= 8 ? (1u << b.bitCount) : 0);
    if (54 + 4 * entries > d.size()) {
        b.error = "palette past the end";
        return b;
    }
    for (size_t i = 0; i < entries; i++) {
        size_t o = 54 + 4 * i;
        b.palette.push_back((d[o + 2] << 16) | (d[o + 1] << 8) | d[o]);
    }
    // A negative height, which marks a top-down BMP, is refused here too.
    if (b.width <= 0 || b.height <= 0) {
        b.error = "bad size";
        return b;
    }
    size_t rowBytes = (static_cast<size_t>(b.width) * b.bitCount + 7) / 8;
    // Rows are padded to 4 bytes: 9 pixels of 1 bit take 2 bytes and a stride of 4.
    size_t stride = (rowBytes + 3) & ~size_t{3};
    if (b.offBits + stride * b.height > d.size()) {
        b.error = "pixels past the end";
        return b;
    }
    for (int32_t y = 0; y < b.height; y++) {
        // The file stores the bottom row first; rows[0] becomes the top one, without its padding.
        size_t o = b.offBits + stride * static_cast<size_t>(b.height - 1 - y);
        b.rows.emplace_back(d.begin() + o, d.begin() + o + rowBytes);
    }
    b.ok = true;
    return b;
}

// Gives 0xRRGGBB, as the palette does. The leftmost pixel sits in the highest bits: at 4 bits, x =
// 3 is the low half of byte 1. Depths not listed give 0.
uint32_t Bmp::Pixel(int x, int y) const
{
    const Bytes &r = rows.at(y);
    switch (bitCount) {
    case 24: return (r[3 * x + 2] << 16) | (r[3 * x + 1] << 8) | r[3 * x];
    case 8: return palette.at(r[x]);
    case 4: return palette.at((x & 1) ? (r[x / 2] & 15) : (r[x / 2] >> 4));
    case 1: return palette.at((r[x / 8] >> (7 - x % 8)) & 1);
    default: return 0;
    }
}

short Load(ImportProc fn, const std::string &in, const std::string &out, FILTEROPTION *opt)
{
    std::string a = in, b = out;
    return fn(a.data(), b.data(), opt);
}

Conversion ConvertPath(ImportProc fn, const std::string &path, FILTEROPTION *opt)
{
    TempDir dir;
    Conversion r;
    r.rc = Load(fn, path, dir.Path("out.bmp"), opt);
    r.out = ReadFile(dir.Path("out.bmp"));
    r.bmp = ParseBmp(r.out);
    return r;
}

Conversion ConvertBytes(ImportProc fn, const Bytes &data, const std::string &inName, FILTEROPTION *opt)
{
    TempDir dir;
    WriteFile(dir.Path(inName), data);
    return ConvertPath(fn, dir.Path(inName), opt);
}

// Unlike Bmp::rows this keeps the padding. The stride comes from the header's image size, so
// height must not be 0: with 8 bytes, 2 rows and offBits 62, row 0 starts at 66. A row past the
// end comes back empty.
Bytes StrideRow(const Conversion &r, int y)
{
    uint32_t stride = r.bmp.sizeImage / static_cast<uint32_t>(r.bmp.height);
    size_t at = r.bmp.offBits + static_cast<size_t>(stride) * static_cast<size_t>(r.bmp.height - 1 - y);
    if (at + stride > r.out.size()) return {};
    auto from = r.out.begin() + static_cast<std::ptrdiff_t>(at);
    return Bytes(from, from + static_cast<std::ptrdiff_t>(stride));
}

// Both ends are included: 3 to 6 gives four values.
std::vector<short> Range(short from, short to)
{
    std::vector<short> v(static_cast<size_t>(to - from + 1));
    std::iota(v.begin(), v.end(), from);
    return v;
}

std::vector<short> Concat(std::vector<short> a, const std::vector<short> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

namespace {
template <typename Convert>
ProgressRun RunWithProgress(const Convert &convert, FILTEROPTION &opt, int stopAt, short stopValue)
{
    TempDir dir;
    ProgressLog log;
    log.stopAt = stopAt;
    log.stopValue = stopValue;
    UseProgressLog(opt, &log);
    ProgressRun r;
    r.rc = convert(dir.Path("out.bmp"), &opt);
    // The log is a local, so it is taken out before it goes away; opt comes back with a null Disp.
    UseProgressLog(opt, nullptr);
    r.values = log.values;
    r.out = ReadFile(dir.Path("out.bmp"));
    return r;
}
}  // namespace

ProgressRun ConvertWithProgress(ImportProc fn, const std::string &in, FILTEROPTION &opt, int stopAt, short stopValue)
{
    return RunWithProgress([&](const std::string &out, FILTEROPTION *o) { return Load(fn, in, out, o); }, opt, stopAt,
                           stopValue);
}

ProgressRun ConvertWithProgress(const FilterLib &lib, const std::string &in, FILTEROPTION &opt, int stopAt,
                                short stopValue)
{
    return RunWithProgress([&](const std::string &out, FILTEROPTION *o) { return lib.Import(in, out, o); }, opt, stopAt,
                           stopValue);
}

ProgressRun ConvertWithProgress(const FilterLib &lib, const std::string &in, uint16_t start, uint16_t end, int stopAt,
                                short stopValue)
{
    FILTEROPTION opt = MakeOption(start, end);
    return ConvertWithProgress(lib, in, opt, stopAt, stopValue);
}

ProgressRun ConvertWithoutOption(const FilterLib &lib, const std::string &in)
{
    // Only RunWithProgress sees this option, to hang its log on; the library is given null.
    FILTEROPTION unused = MakeOption(0, 100);
    return RunWithProgress([&](const std::string &out, FILTEROPTION *) { return lib.Import(in, out, nullptr); }, unused,
                           0, 0);
}

}  // namespace qvxtest
