// fuzz_filter.cpp - one libFuzzer harness for every filter library.
//
// Compiled once per filter and linked with that filter's static form, so the
// exports below resolve to that filter. Definitions set by fuzz/CMakeLists.txt:
//   QVX_FUZZ_FILTER     the library's name, for messages ("qvxitga")
//   QVX_FUZZ_ISMYFILE   1 when the library exports QVXISMYFILE, else 0
//   QVX_FUZZ_OPTION_BITS  dwOption bits set for a hashed half of the inputs
//                       (the EPS filter's preview copy: 8); default none
//
// A filter with an interpreter may define QvxEpsHookSetBudget: the harness
// then lowers its execution budget, so that every input ends well inside the
// time-out.
//
// Each input is written to a file in a private folder of this process and run
// through QVXISMYFILE and QVXIMPORTFILTER as a host would run it. Besides the
// crashes and reports of the sanitizers, these broken invariants are findings
// (the harness prints what broke and calls abort()):
//   - a result code that is not a result code of the family (nor the value
//     that Disp answered when it asked to stop);
//   - platform memory blocks still in use after a call;
//   - a file descriptor left open by a call;
//   - a temporary file left behind in $TMPDIR by a call;
//   - an output file that grows past 4 GiB (see kMaxFileBytes);
//   - a result of 0 with a metafile output that is incomplete: placeable key
//     and checksum, a header whose size in words matches the file, records
//     that fill the file and an end-of-file record at its end.
//
// With QVX_FUZZ_MEMFILES=1 (the filters whose streams are virtual files) the
// hash also chooses memory-file descriptors for the input, the output or
// both.
//
// Everything the harness varies is derived from a hash of the input, so a
// run is reproducible from the input alone: whether Disp is there, whether
// and at which call it asks to stop and with which value, whether the option
// record is there at all, and now and then a small memory cap or a failing
// write or seek of the platform layer. QVX_FUZZ_VERBOSE=1 prints the choices.
//
// Environment:
//   QVX_FUZZ_TMPROOT    folder for the private folder (default: /dev/shm when
//                       writable, else $TMPDIR, else /tmp)
//   QVX_FUZZ_MEMORY_MB  the platform memory available to a call (default 256)
//   QVX_FUZZ_VERBOSE    print the choices made for each input to stderr
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvxfilter.h"
#include "qvxhooks.h"

#ifndef QVX_FUZZ_FILTER
#define QVX_FUZZ_FILTER "filter"
#endif
#ifndef QVX_FUZZ_ISMYFILE
#define QVX_FUZZ_ISMYFILE 1
#endif
#ifndef QVX_FUZZ_OPTION_BITS
#define QVX_FUZZ_OPTION_BITS 0
#endif
#ifndef QVX_FUZZ_MEMFILES
#define QVX_FUZZ_MEMFILES 0
#endif

// The filter's exports (C linkage, from the filter's static library).
extern "C" short QVXIMPORTFILTER(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);
#if QVX_FUZZ_ISMYFILE
extern "C" short QVXISMYFILE(char *szInFile);
#endif
// The execution budget of the PostScript interpreter (operations), when the
// filter has one.
extern "C" void QvxEpsHookSetBudget(unsigned long nOps) __attribute__((weak));
constexpr unsigned long kFuzzBudget = 1ul << 20;

namespace {

// Every result code of the family.
constexpr short kResultCodes[] = {0,   1,   3,   4,   7,   8,   9,   10,  11,  12,  13,  14,
                                  16,  18,  19,  21,  34,  35,  36,  64,  300, 307, 311, 321,
                                  350, 353, 354, 355, 420, 431, 620, 850, 980, 998};

// The size fields of a BMP are 32-bit, so no output reaches past 4 GiB (plus a
// row or so beyond a wrapped size). Top-down images are written from the end
// backwards, so an output may legitimately be a sparse file that large. A
// file that grows past this cap is a finding (libFuzzer reports the SIGXFSZ
// as "file size exceeded"); the cap also keeps a runaway writer from filling
// the memory-backed folder.
constexpr rlim_t kMaxFileBytes = (rlim_t(4) << 30) + (rlim_t(64) << 20);

std::string g_root;     // the private folder
std::string g_in;       // input file
std::string g_out;      // output file
std::string g_tmp;      // $TMPDIR for the filter during a call
size_t g_memLimit = size_t(256) << 20;
// Output cap: a few header bytes may announce a picture of hundreds of
// megabytes that the filter rightly writes in full (rows of zeros where the
// data ends). Past the cap writes fail, so such inputs test the failed-write
// path instead of timing out.
long g_outLimit = long(8) << 20;
bool g_verbose = false;

// Disp's behaviour for the current input.
struct DispPlan {
    unsigned stopAt = 0;      // 1-based call that first answers non-zero; 0 = never
    short stopValue = 0;      // the answer from then on
    unsigned calls = 0;
    bool asked = false;       // answered non-zero at least once
};
DispPlan g_disp;

short FuzzDisp(short nValue)
{
    (void)nValue;
    g_disp.calls++;
    if (g_disp.stopAt != 0 && g_disp.calls >= g_disp.stopAt) {
        g_disp.asked = true;
        return g_disp.stopValue;
    }
    return 0;
}

[[noreturn]] void Finding(const char *what, const char *detail)
{
    std::fprintf(stderr, "==fuzz_filter== %s: %s: %s\n", QVX_FUZZ_FILTER, what, detail);
    std::fflush(stderr);
    std::abort();
}

bool IsResultCode(short rc)
{
    for (short c : kResultCodes)
        if (c == rc) return true;
    return false;
}

int CountOpenFds()
{
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;  // includes the descriptor of the listing itself, the same each time
}

// Names of the entries of a folder, for messages; empty when there are none.
std::string ListFolder(const std::string &dir)
{
    std::string names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent *e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!names.empty()) names += ' ';
        names += e->d_name;
    }
    closedir(d);
    return names;
}

void RemoveTree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d)) {
                if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
                RemoveTree(path + "/" + e->d_name);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

void EmptyFolder(const std::string &dir)
{
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            RemoveTree(dir + "/" + e->d_name);
        }
        closedir(d);
    }
}

void RemoveRoot()
{
    if (!g_root.empty()) RemoveTree(g_root);
}

bool Writable(const char *dir)
{
    struct stat st;
    return dir != nullptr && dir[0] != 0 && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
           access(dir, W_OK | X_OK) == 0;
}

void MakeRoot()
{
    const char *base = nullptr;
    const char *env = std::getenv("QVX_FUZZ_TMPROOT");
    if (Writable(env))
        base = env;
    else if (Writable("/dev/shm"))
        base = "/dev/shm";
    else if (Writable(std::getenv("TMPDIR")))
        base = std::getenv("TMPDIR");
    else
        base = "/tmp";
    std::string templ = std::string(base) + "/qvxfuzz." + QVX_FUZZ_FILTER + ".XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        std::fprintf(stderr, "fuzz_filter: cannot create a folder in %s: %s\n", base, std::strerror(errno));
        std::exit(1);
    }
    g_root = templ;
    g_in = g_root + "/input";
    g_out = g_root + "/output";
    g_tmp = g_root + "/tmp";
    if (mkdir(g_tmp.c_str(), 0700) != 0) {
        std::fprintf(stderr, "fuzz_filter: cannot create %s: %s\n", g_tmp.c_str(), std::strerror(errno));
        RemoveTree(g_root);
        std::exit(1);
    }
    std::atexit(RemoveRoot);
}

bool WriteInput(const uint8_t *data, size_t size)
{
    int fd = open(g_in.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done == size;
}

// FNV-1a over the input, then mixed, as the source of every choice.
uint64_t Hash(const uint8_t *data, size_t size)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; i++) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// Takes `bits` bits from the hash.
unsigned Take(uint64_t &h, unsigned bits)
{
    unsigned v = static_cast<unsigned>(h & ((uint64_t(1) << bits) - 1));
    h >>= bits;
    return v;
}

// Values Disp may answer when it asks to stop: common ones, one that is a
// result code of its own, and some that are not.
constexpr short kStopValues[] = {1, -1, 2, 998, 5, 0x7fff, 1000, -32768};

// Runs one call of the filter with the checks that hold around every call.
class CallCheck {
public:
    explicit CallCheck(const char *name) : name_(name)
    {
        prevTmp_ = std::getenv("TMPDIR");
        if (prevTmp_ != nullptr) savedTmp_ = prevTmp_;
        setenv("TMPDIR", g_tmp.c_str(), 1);
        fds_ = CountOpenFds();
        blocks_ = QvxHookBlocksInUse();
    }
    void Done()
    {
        size_t blocks = QvxHookBlocksInUse();
        int fds = CountOpenFds();
        if (prevTmp_ != nullptr)
            setenv("TMPDIR", savedTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        char detail[256];
        if (blocks != blocks_) {
            std::snprintf(detail, sizeof detail, "%zu platform memory blocks in use after the call, %zu before",
                          blocks, blocks_);
            Finding(name_, detail);
        }
        if (fds != fds_) {
            std::snprintf(detail, sizeof detail, "%d file descriptors open after the call, %d before", fds, fds_);
            Finding(name_, detail);
        }
        std::string left = ListFolder(g_tmp);
        if (!left.empty()) {
            std::snprintf(detail, sizeof detail, "temporary files left behind: %s", left.c_str());
            EmptyFolder(g_tmp);
            Finding(name_, detail);
        }
    }

private:
    const char *name_;
    const char *prevTmp_ = nullptr;
    std::string savedTmp_;
    int fds_ = 0;
    size_t blocks_ = 0;
};

uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t *p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }

// What is wrong with a placeable metafile ("" when it is complete); outputs
// that are not metafiles are not looked at.
std::string MetafileProblem(const uint8_t *d, size_t n)
{
    if (n < 4 || Le32(d) != 0x9AC6CDD7u) return "";
    if (n < 40) return "metafile shorter than its headers";
    uint16_t sum = 0;
    for (int i = 0; i < 10; i++) sum ^= Le16(d + 2 * i);
    if (sum != Le16(d + 20)) return "placeable checksum";
    const uint8_t *h = d + 22;
    if (Le16(h) != 1 || Le16(h + 2) != 9) return "metafile header";
    // The size in words counts from the metafile header on, or (the Ami Pro
    // drawing writer's) the whole file.
    uint64_t words = Le32(h + 6);
    if (words * 2 != n - 22 && words * 2 != n) return "metafile size in words";
    size_t pos = 40;
    for (;;) {
        if (pos + 6 > n) return "records end without an end-of-file record";
        uint32_t size = Le32(d + pos);
        if (size < 3 || size > (n - pos) / 2) return "a record runs past the file";
        uint16_t fn = Le16(d + pos + 4);
        pos += static_cast<size_t>(size) * 2;
        if (fn == 0) return pos == n ? "" : "bytes after the end-of-file record";
    }
}

// The output when it is a placeable metafile, else nothing: a BMP that a
// filter completed to its size can be a sparse file of gigabytes.
std::string ReadMetafile(const std::string &path)
{
    std::string bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t k = std::fread(buf, 1, 4, f);
        if (k == 4 && Le32(reinterpret_cast<const uint8_t *>(buf)) == 0x9AC6CDD7u) {
            bytes.append(buf, k);
            while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, k);
        }
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (const char *mb = std::getenv("QVX_FUZZ_MEMORY_MB")) {
        long v = std::strtol(mb, nullptr, 10);
        if (v > 0) g_memLimit = static_cast<size_t>(v) << 20;
    }
    if (const char *mb = std::getenv("QVX_FUZZ_OUTPUT_MB")) {
        long v = std::strtol(mb, nullptr, 10);
        if (v > 0) g_outLimit = v << 20;
    }
    g_verbose = std::getenv("QVX_FUZZ_VERBOSE") != nullptr;
    // The profile file must not depend on who runs the fuzzer.
    unsetenv("QVX_WININI");
    struct rlimit rl;
    if (getrlimit(RLIMIT_FSIZE, &rl) == 0 && (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > kMaxFileBytes)) {
        rl.rlim_cur = kMaxFileBytes;
        setrlimit(RLIMIT_FSIZE, &rl);
    }
    MakeRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_root.empty()) MakeRoot();
    if (!WriteInput(data, size)) return 0;

    uint64_t h = Hash(data, size);
    // Disp: absent 1 in 8; asks to stop 3 in 8, at one of the first 32 calls.
    unsigned dispMode = Take(h, 3);
    bool haveDisp = dispMode != 0;
    g_disp = DispPlan();
    if (dispMode >= 5) {
        g_disp.stopAt = 1 + Take(h, 5);
        g_disp.stopValue = kStopValues[Take(h, 3)];
    } else {
        Take(h, 8);
    }
    // No option record at all 1 in 16.
    bool haveOption = Take(h, 4) != 0;
    // Platform faults, 1 in 16 each: a small memory cap, writes that fail after
    // some bytes, seeks that fail after some calls.
    unsigned fault = Take(h, 4);
    size_t memLimit = g_memLimit;
    long writesAfter = g_outLimit, seeksAfter = -1;
    if (fault == 1) memLimit = size_t(1) << (8 + Take(h, 4));            // 256 B .. 4 MB
    if (fault == 2) writesAfter = static_cast<long>(Take(h, 14)) * 4;    // 0 .. 64 KB
    if (fault == 3) seeksAfter = static_cast<long>(Take(h, 4));          // 0 .. 15
    // The filter's option bits, for half of the inputs.
    uint32_t optionBits = QVX_FUZZ_OPTION_BITS != 0 && Take(h, 1) ? QVX_FUZZ_OPTION_BITS : 0;
    if (QvxEpsHookSetBudget) QvxEpsHookSetBudget(kFuzzBudget);
    if (g_verbose)
        std::fprintf(stderr,
                     "fuzz_filter: %zu bytes: Disp %s stopAt %u stopValue %d, option %s, memory %zu, "
                     "writes fail after %ld, seeks fail after %ld\n",
                     size, haveDisp ? "yes" : "no", g_disp.stopAt, g_disp.stopValue, haveOption ? "yes" : "no",
                     memLimit, writesAfter, seeksAfter);

    QvxHookReset();
    QvxHookSetMemoryLimit(memLimit);
    QvxHookFailWritesAfter(writesAfter);
    QvxHookFailSeeksAfter(seeksAfter);

#if QVX_FUZZ_ISMYFILE
    {
        CallCheck check("QVXISMYFILE");
        (void)QVXISMYFILE(g_in.data());
        check.Done();
    }
#endif

    FILTEROPTION opt;
    std::memset(&opt, 0, sizeof opt);
    opt.start = 0;
    opt.end = 100;
    opt.Disp = haveDisp ? FuzzDisp : nullptr;
    opt.dwOption = optionBits;
    // Memory files: 0 none, 1 the input, 2 the output, 3 both.
    unsigned memMode = QVX_FUZZ_MEMFILES ? Take(h, 2) : 0;
    MEMFILEDESC inDesc, outDesc;
    std::memset(&inDesc, 0, sizeof inDesc);
    std::memset(&outDesc, 0, sizeof outDesc);
    inDesc.kind = outDesc.kind = 'm';
    if (memMode & 1) {
        inDesc.data = std::malloc(size ? size : 1);
        if (size) std::memcpy(inDesc.data, data, size);
        inDesc.size = static_cast<uint32_t>(size);
        inDesc.fFree = static_cast<uint16_t>(Take(h, 1));
    }
    char *inName = (memMode & 1) ? reinterpret_cast<char *>(&inDesc) : g_in.data();
    char *outName = (memMode & 2) ? reinterpret_cast<char *>(&outDesc) : g_out.data();
    short rc;
    {
        CallCheck check("QVXIMPORTFILTER");
        rc = QVXIMPORTFILTER(inName, outName, haveOption ? &opt : nullptr);
        check.Done();
    }
    std::string out;
    if (memMode & 2) {
        if (outDesc.data != nullptr) out.assign(static_cast<const char *>(outDesc.data), outDesc.size);
        std::free(outDesc.data);
    } else if (rc == 0) {
        out = ReadMetafile(g_out);
    }
    if (memMode & 1) std::free(inDesc.data);
    unlink(g_out.c_str());
    if (rc == 0) {
        std::string why = MetafileProblem(reinterpret_cast<const uint8_t *>(out.data()), out.size());
        if (!why.empty()) Finding("QVXIMPORTFILTER", ("result 0 with an incomplete metafile: " + why).c_str());
    }
    if (g_verbose)
        std::fprintf(stderr, "fuzz_filter: result %d after %u Disp calls%s\n", rc, g_disp.calls,
                     g_disp.asked ? " (Disp asked to stop)" : "");
    if (!IsResultCode(rc) && !(g_disp.asked && rc == g_disp.stopValue)) {
        char detail[128];
        std::snprintf(detail, sizeof detail, "result %d is not a result code%s", rc,
                      g_disp.asked ? " nor the value that Disp answered" : "");
        Finding("QVXIMPORTFILTER", detail);
    }

    QvxHookReset();
    QvxHookSetMemoryLimit(SIZE_MAX);
    QvxHookFailWritesAfter(-1);
    QvxHookFailSeeksAfter(-1);
    return 0;
}
