// Why the real files of the corpus end as they do. A file that ends with 354
// stops at a name outside the operator table that the file does not define,
// or at an operand the interpreter refuses; the files that use only the
// operators of the table convert.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "eps.h"
#include "epsdebug.h"
#include "hookedtest.h"
#include "testutil.h"
#include "epswmf.h"
#include "wmfcheck.h"

using namespace qvxtest;

namespace {

class EpsReasons : public HookedTest {};

bool DefinesName(const std::string &file, const std::string &name)
{
    std::string key = "/" + name;
    for (size_t at = file.find(key); at != std::string::npos; at = file.find(key, at + 1)) {
        size_t end = at + key.size();
        if (end >= file.size()) return true;
        unsigned char c = static_cast<unsigned char>(file[end]);
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return true;
    }
    return false;
}

}  // namespace

TEST_F(EpsReasons, CorpusFiles)
{
    std::string dir = CorpusPath("eps");
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".eps") == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    TempDir tmp;
    for (const std::string &n : names) {
        std::string in = dir + "/" + n;
        FILTEROPTION opt = MakeOption();
        short rc = Load(QVXIMPORTFILTER, in, tmp.Path("out.wmf"), &opt);
        std::string why = EpsLastFailure();
        // pil_reqd_showpage.eps has a "%!PS-Adobe-2.0" header that the header
        // test refuses; chosen by name, the filter converts it.
        if (n == "im_input.eps" || n == "pil_reqd_showpage.eps") {
            EXPECT_EQ(rc, 0) << n << ": " << why;
            WriteFile(tmp.Path("normalised.wmf"), NormalisedFrames(ReadFile(tmp.Path("out.wmf"))));
            EXPECT_TRUE(WmfIsValid(tmp.Path("normalised.wmf"))) << n;
            continue;
        }
        if (n == "pil_pil_sample_cmyk.eps") {
            EXPECT_EQ(rc, 350) << n;
            continue;
        }
        if (rc != 354) continue;
        size_t blank = why.rfind(' ');
        ASSERT_NE(blank, std::string::npos) << n << ": " << why;
        std::string name = why.substr(0, blank);
        int code = std::stoi(why.substr(blank + 1));
        if (code == 1021) {
            Bytes data = ReadFile(in);
            std::string file(data.begin(), data.end());
            EXPECT_LT(FindOperator(name.c_str()), 0) << n << ": " << why;
            EXPECT_FALSE(DefinesName(file, name)) << n << ": " << why;
        } else {
            EXPECT_TRUE(code == 1017 || code == 1020 || code == 1007 || code == 1010) << n << ": " << why;
        }
    }
}
