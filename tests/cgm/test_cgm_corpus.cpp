// The metafiles of the corpus files and of files the producers write now
// pass the structural checker and render with wmf2gd and /usr/bin/convert
// (on a copy whose Ellipse and Arc frames store top above bottom, which
// ImageMagick needs when the window's y axis points up).
#include <cstdlib>

#include "cgm_helpers.h"

using namespace cgmtest;

namespace {

// Turns real CGM files into WMF and asks outside renderers to accept the result, beyond the
// structural check. One test takes stored corpus files, the other runs plotting programs through
// the shell to make new ones. Both hand the bytes to ExpectValid, which converts them, requires a
// zero result and a passing structure, then writes the copy from Normalised into a temporary
// directory for WmfIsValid.
class CgmCorpus : public qvxtest::HookedTest {};

// A negative y extent in the last SetWindowExt marks a y-up window; otherwise the bytes come back
// unchanged.
Bytes Normalised(const Bytes &wmf, const qvxtest::WmfCheck &check)
{
    Bytes out = wmf;
    bool yUp = false;
    for (const auto &r : check.records) {
        if (r.function == qvxtest::kWmfSetWindowExt) yUp = r.Short(0) < 0;
    }
    if (!yUp) return out;
    for (const auto &r : check.records) {
        if (r.function != qvxtest::kWmfEllipse && r.function != qvxtest::kWmfArc && r.function != qvxtest::kWmfPie &&
            r.function != qvxtest::kWmfChord)
            continue;
        size_t n = r.WordCount();
        // These records end with bottom, right, top, left, so counting from the end works for
        // Ellipse's four words and for the eight of Arc, Pie and Chord.
        int16_t bottom = r.Short(n - 4), top = r.Short(n - 2);
        if (top >= bottom) continue;
        // A record starts with a 4-byte size and a 2-byte function, hence the 6. The bottom word
        // is at `at` and the top word 4 bytes on, both little-endian.
        size_t at = r.offset + 6 + 2 * (n - 4);
        out[at] = uint8_t(top), out[at + 1] = uint8_t(uint16_t(top) >> 8);
        out[at + 4] = uint8_t(bottom), out[at + 5] = uint8_t(uint16_t(bottom) >> 8);
    }
    return out;
}

void ExpectValid(const std::string &tag, const Bytes &cgm)
{
    SCOPED_TRACE(tag);
    CgmRun r = Convert(cgm, 1);
    ASSERT_EQ(r.rc, 0);
    ASSERT_TRUE(r.check.ok) << r.check.error;
    qvxtest::TempDir dir;
    std::string path = dir.Path(tag + ".wmf");
    qvxtest::WriteFile(path, Normalised(r.out, r.check));
    EXPECT_TRUE(qvxtest::WmfIsValid(path));
}

TEST_F(CgmCorpus, CorpusFilesAreValidMetafiles)
{
    for (const char *name : {"gnuplot_mono_3d.cgm", "plotutils_font.cgm", "plotutils_graph.cgm",
                             "plotutils_tek_usmap.cgm", "plotutils_v1.cgm"}) {
        Bytes cgm = qvxtest::ReadFile(qvxtest::CorpusPath(std::string("cgm/") + name));
        ASSERT_FALSE(cgm.empty()) << name;
        ExpectValid(name, cgm);
    }
}

TEST_F(CgmCorpus, ProducerFilesAreValidMetafiles)
{
    qvxtest::TempDir dir;
    std::string xy = dir.Path("xy.dat");
    std::string data;
    for (int i = 0; i < 40; i++) data += std::to_string(i) + " " + std::to_string((i * 37) % 23) + "\n";
    qvxtest::WriteFile(xy, Bytes(data.begin(), data.end()));
    struct {
        const char *tag;
        std::string command;
    } cases[] = {
        {"graph", "graph -T cgm -C -m 1 -S 4 " + xy},
        {"graph_v1", "CGM_MAX_VERSION=1 graph -T cgm -C -m 2 -q 0.3 " + xy},
        {"plotfont", "plotfont -T cgm HersheySans"},
        {"tek2plot", "zcat /usr/share/doc/plotutils/tek2plot/dmerc.tek.gz | tek2plot -T cgm"},
        {"gnuplot_colour", "printf 'set terminal cgm color\\nset style fill solid\\nplot sin(x) with filledcurves, "
                           "cos(x) with points\\n' | gnuplot"},
        {"gnuplot_mono_3d", "printf 'set terminal cgm monochrome\\nsplot x*y\\n' | gnuplot"},
    };
    for (const auto &c : cases) {
        std::string out = dir.Path(std::string(c.tag) + ".cgm");
        // The parentheses send error output from the whole pipe to /dev/null.
        ASSERT_EQ(std::system(("(" + c.command + ") > " + out + " 2>/dev/null").c_str()), 0) << c.command;
        Bytes cgm = qvxtest::ReadFile(out);
        ASSERT_GT(cgm.size(), 100u) << c.command;
        ExpectValid(c.tag, cgm);
    }
}

}  // namespace
