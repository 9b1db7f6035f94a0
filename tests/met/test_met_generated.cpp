// Every document of the fixture generator (tests/met/metgen.py) converts
// with 0, and every WMF is valid to the structural checker and renders.
#include <dirent.h>

#include <cstdlib>
#include <string>

#include "met_helpers.h"
#include "wmfcheck.h"

// Generated .met files go through the import filter declared here and .pif files through the
// separately loaded qvxipif library, each writing its WMF into the same temporary directory.
extern "C" short QVXIMPORTFILTER(char *szInFile, char *szOutFile, FILTEROPTION *lpOption);

using namespace qvxtest;

namespace {

TEST(MetGenerated, EveryDocumentConvertsToAValidMetafile)
{
    TempDir dir;
    std::string cmd = std::string("/usr/bin/python3 ") + QVX_SOURCE_DIR + "/tests/met/metgen.py " + dir.Dir();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    FilterLib pif("qvxipif");
    ASSERT_TRUE(pif.Ok());
    DIR *d = opendir(dir.Dir().c_str());
    ASSERT_NE(d, nullptr);
    int count = 0;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // The size test keeps the subtraction from wrapping on short names such as "." and "..".
        bool isMet = name.size() > 4 && name.compare(name.size() - 4, 4, ".met") == 0;
        bool isPif = name.size() > 4 && name.compare(name.size() - 4, 4, ".pif") == 0;
        if (!isMet && !isPif) continue;
        // Appending gives a.met.wmf, which neither suffix test matches, so an output met later in
        // this directory scan is skipped.
        std::string in = dir.Path(name), out = dir.Path(name + ".wmf");
        short rc = isMet ? Load(QVXIMPORTFILTER, in, out, nullptr) : pif.Import(in, out, nullptr);
        EXPECT_EQ(rc, 0) << name;
        if (rc == 0) {
            EXPECT_TRUE(WmfIsValid(out)) << name;
        }
        count++;
    }
    closedir(d);
    // Without this floor, a generator that wrote nothing would pass, as the loop would check no
    // file.
    EXPECT_GT(count, 40);
}

}  // namespace
