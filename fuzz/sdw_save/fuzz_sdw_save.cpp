// fuzz_sdw_save.cpp - libFuzzer harness of the Ami Pro drawing filter's two
// phases, as a host that loads and then saves calls them.
//
// The input is the drawing file; a first byte of 0xC0 or more (drawings
// start with 'S') chooses a memory cap for the load, and the rest is the
// file. The harness runs QVXLOADSDW, then QVXSAVEWMF twice on
// whatever was handed out (also after a failed load), then frees the
// drawing. Besides the sanitizers' reports these are findings (the harness
// prints what broke and calls abort()):
//   - a result code outside the filter's table;
//   - platform blocks still in use after the drawing is freed;
//   - two saves of one drawing that give different results or bytes;
//   - a successful save whose file is not a complete placeable metafile
//     (key, checksum, a size that counts the whole file, records that fill
//     the file and end with the end-of-file record).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qvxhooks.h"
#include "sdw.h"

namespace {

constexpr short kResults[] = {0, 4, 8, 11, 13, 14, 16, 64, 300, 350, 420};

std::string g_in, g_out;

[[noreturn]] void Finding(const char *what, long value)
{
    std::fprintf(stderr, "==fuzz_sdw_save== %s (%ld)\n", what, value);
    std::abort();
}

void CheckCode(const char *what, short rc)
{
    for (short r : kResults)
        if (r == rc) return;
    Finding(what, rc);
}

std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::vector<uint8_t> b;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

uint32_t Le16(const std::vector<uint8_t> &b, size_t i) { return b[i] | (b[i + 1] << 8); }
uint32_t Le32(const std::vector<uint8_t> &b, size_t i) { return Le16(b, i) | (Le16(b, i + 2) << 16); }

void CheckMetafile(const std::vector<uint8_t> &b)
{
    if (b.size() < 22 + 18 + 6 || (b.size() & 1)) Finding("metafile too short or odd", static_cast<long>(b.size()));
    if (Le32(b, 0) != 0x9AC6CDD7) Finding("placeable key", static_cast<long>(Le32(b, 0)));
    uint32_t sum = 0;
    for (int i = 0; i < 10; i++) sum ^= Le16(b, 2 * i);
    if (sum != Le16(b, 20)) Finding("placeable checksum", static_cast<long>(sum));
    if (Le32(b, 22 + 6) != b.size() / 2) Finding("metafile size", static_cast<long>(Le32(b, 28)));
    uint32_t largest = Le32(b, 22 + 12);
    size_t pos = 40;
    while (true) {
        if (pos + 6 > b.size()) Finding("record past the end", static_cast<long>(pos));
        uint32_t size = Le32(b, pos);
        if (size < 3 || pos + 2 * static_cast<size_t>(size) > b.size()) Finding("record size", static_cast<long>(size));
        if (size > largest) Finding("record larger than the largest", static_cast<long>(size));
        if (Le16(b, pos + 4) == 0) {
            if (pos + 6 != b.size()) Finding("end-of-file record before the end", static_cast<long>(pos));
            return;
        }
        pos += 2 * static_cast<size_t>(size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *base = std::getenv("QVX_FUZZ_TMPROOT");
    if (base == nullptr) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string stem = std::string(base) + "/fuzz_sdw_save." + std::to_string(getpid());
    g_in = stem + ".sdw";
    g_out = stem + ".wmf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t cap = 0;
    if (size > 0 && data[0] >= 0xC0) {
        cap = data[0];
        data++;
        size--;
    }
    QvxHookReset();
    size_t blocks = QvxHookBlocksInUse();
    FILE *f = std::fopen(g_in.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    SDWDRAWING *d = nullptr;
    short rc;
    {
        // Caps of a few KB reach the allocation failures of a small drawing.
        if (cap != 0) QvxHookSetMemoryLimit(QvxHookMemoryInUse() + 64u * (cap - 0xC0));
        rc = QVXLOADSDW(g_in.data(), &d, nullptr);
        QvxHookSetMemoryLimit(SIZE_MAX);
    }
    CheckCode("QVXLOADSDW", rc);
    if (d != nullptr) {
        short a = QVXSAVEWMF(g_out.data(), d, nullptr);
        CheckCode("first QVXSAVEWMF", a);
        std::vector<uint8_t> first = ReadAll(g_out);
        if (a == 0) CheckMetafile(first);
        short b = QVXSAVEWMF(g_out.data(), d, nullptr);
        if (a != b) Finding("the second save gave another result", b);
        if (a == 0 && ReadAll(g_out) != first) Finding("the second save wrote other bytes", 0);
        FreeSDWDrawing(d);
    }
    std::remove(g_out.c_str());
    if (QvxHookBlocksInUse() != blocks) Finding("platform blocks left", static_cast<long>(QvxHookBlocksInUse() - blocks));
    return 0;
}
