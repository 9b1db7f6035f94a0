// Hostile sizes: elements whose parameters announce huge work end within
// bounded time and memory with a code from the table; cuts and flipped bits
// of corpus files give a code from the table.
#include <chrono>
#include <set>

#include "cgm_helpers.h"

using namespace cgmtest;

namespace {

// HookedTest compares the platform blocks in use before and after each test, so a conversion that
// is refused must also free what it had allocated.
class CgmHostile : public qvxtest::HookedTest {};

// 0 belongs here because a damaged file may still convert; the tests then check the output too.
const std::set<short> kCodes = {0, 8, 11, 13, 64, 350};

Bytes Repeat(const Bytes &unit, size_t n)
{
    Bytes out;
    out.reserve(unit.size() * n);
    for (size_t i = 0; i < n; i++) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

TEST_F(CgmHostile, BoundedWork)
{
    Bytes nested = El(5, 4, U8({2}));
    // A CGM short-form header holds a length of at most 30 bytes, so longer content needs the long
    // form. With the wrapper added in the table the nesting is 3001 deep.
    for (int i = 0; i < 3000; i++) nested = El(1, 12, nested, nested.size() > 30);
    // The -1, -1 of the CELL ARRAY read as unsigned 16-bit counts are 65535 x 65535 cells, with
    // only 30 bytes of cell data behind them. The last three cases really hold the data they
    // announce.
    struct {
        const char *name;
        Bytes body;
        Bytes descriptor;
    } cases[] = {
        {"65535 x 65535 CELL ARRAY", El(4, 9, Cat({I16({-32768, -32768, 32767, 32767, 0, 0, -1, -1, 24, 1}), Bytes(30, 9)})), {}},
        {"32767 x 32767 PATTERN TABLE", Cat({El(5, 32, I16({1, 32767, 32767, 1, 5})), El(5, 22, I16({2})),
                                             El(4, 11, I16({0, 0, 9, 9}))}), {}},
        {"nested MDRs", El(1, 12, nested, true), {}},
        {"20 MB long form", El(7, 2, Bytes(20u << 20, 1), true), {}},
        {"100000-point POLYLINE", El(4, 1, Repeat(I16({1, 2, 3, 4}), 50000), true), {}},
        {"a POLYGON of 40000 points", El(4, 7, Repeat(I16({1, 2, 3, 4}), 20000), true), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto t0 = std::chrono::steady_clock::now();
        CgmRun r = Convert(Metafile(c.body, c.descriptor));
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(kCodes.count(r.rc), 1u) << r.rc;
        EXPECT_LT(s, 10.0);
        if (r.rc == 0) {
            EXPECT_TRUE(r.check.ok) << r.check.error;
        }
    }
    // Precisions 0 to 64 of every kind, each with a few primitives.
    Bytes prims = Cat({El(5, 4, U8({1, 2, 3, 4})), El(4, 1, I16({1, 2, 3, 4, 5, 6})), El(4, 12, I16({1, 2, 3})),
                       El(4, 4, Cat({I16({1, 2, 3}), Str("ab")})), El(5, 34, Bytes(13, 1)), El(1, 10, Bytes(12, 2)),
                       El(5, 16, Bytes(16, 3)), El(4, 9, Bytes(28, 4))});
    for (int cls_id : {0x14, 0x16, 0x17, 0x18, 0x31, 0x15, 0x32}) {
        for (int p = 0; p <= 64; p += 1) {
            // The high hex digit is the element class, the low one its id: 0x31 is class 3, id 1.
            // The real precisions 0x15 and 0x32 take a form first, 0 for floating point, so p goes
            // only into the two widths behind it.
            Bytes d = El(cls_id >> 4, cls_id & 0xF, I16({cls_id == 0x15 || cls_id == 0x32 ? 0 : p, p, p}));
            CgmRun r = Convert(Metafile(prims, d));
            EXPECT_EQ(kCodes.count(r.rc), 1u) << cls_id << " " << p << " " << r.rc;
            if (r.rc == 0) {
            EXPECT_TRUE(r.check.ok) << cls_id << " " << p << " " << r.check.error;
        }
        }
    }
}

TEST_F(CgmHostile, CutsAndFlippedBits)
{
    for (const char *name : {"plotutils_graph.cgm", "gnuplot_mono_3d.cgm", "plotutils_v1.cgm"}) {
        Bytes whole = qvxtest::ReadFile(qvxtest::CorpusPath(std::string("cgm/") + name));
        ASSERT_FALSE(whole.empty()) << name;
        // The step is at least 1 and gives at most 97 cuts: 970 bytes give a step of 11 and 89
        // cuts, the first an empty file.
        for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 97 + 1) {
            CgmRun r = Convert(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
            EXPECT_EQ(kCodes.count(r.rc), 1u) << name << " cut " << cut << " " << r.rc;
            if (r.rc == 0) {
            EXPECT_TRUE(r.check.ok) << name << " cut " << cut << " " << r.check.error;
        }
        }
        uint32_t seed = 12345;
        for (int k = 0; k < 60; k++) {
            Bytes b = whole;
            for (int j = 0; j < 4; j++) {
                // The fixed seed repeats the same flips on every run. The low three bits run
                // through all eight values, starting 6, 7, 4, 5, so the four flips in one copy
                // cannot undo each other.
                seed = seed * 1103515245u + 12345u;
                size_t at = (seed >> 8) % b.size();
                b[at] ^= static_cast<uint8_t>(1u << (seed & 7));
            }
            CgmRun r = Convert(b);
            EXPECT_EQ(kCodes.count(r.rc), 1u) << name << " flip " << k << " " << r.rc;
            if (r.rc == 0) {
            EXPECT_TRUE(r.check.ok) << name << " flip " << k << " " << r.check.error;
        }
        }
    }
}

}  // namespace
