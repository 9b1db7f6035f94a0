// The generated drawings of sdwgen.py, converted and rendered by libwmf
// (wmf2gd) and ImageMagick, against the pictures that Pillow paints from the
// drawings' own descriptions: every metafile is valid, the ink of each
// picture lies in the other's, and filled shapes and bitmaps show their
// colours.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hookedtest.h"
#include "sdw_helpers.h"

using namespace sdwtest;

namespace {

// A binary PPM (P6, maxval 255), as Pillow and ImageMagick write it.
bool ParsePpm(const Bytes &b, qvxtest::RgbImage &img)
{
    std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 64));
    std::istringstream in(head);
    std::string magic;
    int w = 0, h = 0, max = 0;
    if (!(in >> magic >> w >> h >> max) || magic != "P6" || max != 255 || w <= 0 || h <= 0) return false;
    size_t off = static_cast<size_t>(in.tellg()) + 1;
    if (b.size() < off + static_cast<size_t>(w) * h * 3) return false;
    img.width = w;
    img.height = h;
    img.rgb.assign(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off) + 3L * w * h);
    return true;
}

// Ink: pixels whose grey is below 200.
std::vector<bool> Ink(const qvxtest::RgbImage &img)
{
    std::vector<bool> ink(static_cast<size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            uint32_t c = img.at(x, y);
            double grey = 0.299 * (c >> 16) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
            ink[static_cast<size_t>(y) * img.width + x] = grey < 200;
        }
    return ink;
}

// The share of a's ink that lies in b's ink grown by r pixels.
double InkWithin(const std::vector<bool> &a, const std::vector<bool> &b, int w, int h, int r)
{
    size_t total = 0, inside = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (!a[static_cast<size_t>(y) * w + x]) continue;
            total++;
            bool near = false;
            for (int dy = -r; dy <= r && !near; dy++)
                for (int dx = -r; dx <= r && !near; dx++) {
                    int xx = x + dx, yy = y + dy;
                    near = xx >= 0 && yy >= 0 && xx < w && yy < h && b[static_cast<size_t>(yy) * w + xx];
                }
            if (near) inside++;
        }
    return total == 0 ? 1.0 : static_cast<double>(inside) / total;
}

bool Near(uint32_t a, uint32_t b, int tol)
{
    for (int s : {16, 8, 0}) {
        int d = static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF);
        if (d < -tol || d > tol) return false;
    }
    return true;
}

class SdwRender : public qvxtest::HookedTest {
protected:
    void SetUp() override
    {
        qvxtest::HookedTest::SetUp();
        std::string cmd = "/usr/bin/python3 " + std::string(QVX_SOURCE_DIR) + "/tests/sdw/sdwgen.py " + dir_.Dir();
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        DIR *d = opendir(dir_.Dir().c_str());
        ASSERT_NE(d, nullptr);
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".sdw") == 0) names_.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
        std::sort(names_.begin(), names_.end());
        ASSERT_GT(names_.size(), 20u);
    }
    std::string Path(const std::string &name, const std::string &ext) const { return dir_.Path(name + ext); }

    qvxtest::TempDir dir_;
    std::vector<std::string> names_;
};

TEST_F(SdwRender, EveryDrawingGivesAValidMetafile)
{
    for (const std::string &n : names_) {
        ASSERT_EQ(qvxtest::Load(QVXIMPORTFILTER, Path(n, ".sdw"), Path(n, ".wmf")), 0) << n;
        EXPECT_TRUE(qvxtest::WmfIsValid(Path(n, ".wmf"), SdwCheckOptions())) << n;
    }
}

TEST_F(SdwRender, RenderingsShowTheDrawing)
{
    int compared = 0;
    for (const std::string &n : names_) {
        std::ifstream check(Path(n, ".check"));
        if (!check) continue;
        ASSERT_EQ(qvxtest::Load(QVXIMPORTFILTER, Path(n, ".sdw"), Path(n, ".wmf")), 0) << n;
        qvxtest::RgbImage ref, got;
        ASSERT_TRUE(ParsePpm(qvxtest::ReadFile(Path(n, ".ref.ppm")), ref)) << n;
        std::vector<std::pair<std::string, std::pair<int, int>>> points;
        std::string kind;
        int x, y;
        bool bitmap = false;
        while (check >> kind >> x >> y) {
            points.push_back({kind, {x, y}});
            bitmap = bitmap || kind == "bitmap";
        }
        std::string err;
        if (bitmap) {
            // wmf2gd draws no 4-bit DIB; ImageMagick draws them all, at its
            // own size (it misplaces bitmaps when asked for another density).
            ASSERT_TRUE(qvxtest::RenderWmfConvert(Path(n, ".wmf"), got, err, 72)) << n << ": " << err;
        } else {
            ASSERT_TRUE(qvxtest::RenderWmf(Path(n, ".wmf"), got, err, 400)) << n << ": " << err;
        }
        if (!bitmap) {
            ASSERT_EQ(got.width, ref.width) << n;
            ASSERT_EQ(got.height, ref.height) << n;
            auto a = Ink(ref), b = Ink(got);
            EXPECT_GE(InkWithin(a, b, ref.width, ref.height, 2), 0.95) << n << ": expected ink not drawn";
            EXPECT_GE(InkWithin(b, a, ref.width, ref.height, 2), 0.95) << n << ": ink drawn where none is expected";
        }
        for (const auto &[k, p] : points) {
            int gx = p.first * got.width / ref.width, gy = p.second * got.height / ref.height;
            EXPECT_TRUE(Near(got.at(gx, gy), ref.at(p.first, p.second), 8))
                << n << ": " << k << " at (" << p.first << ", " << p.second << ") is " << std::hex << got.at(gx, gy)
                << ", expected " << ref.at(p.first, p.second);
        }
        compared++;
    }
    EXPECT_GT(compared, 15);
}

// wmf2gd draws patterns black and white; ImageMagick shows their colours:
// the pattern of red and green stays red and green.
TEST_F(SdwRender, PatternColoursInImageMagick)
{
    ASSERT_EQ(qvxtest::Load(QVXIMPORTFILTER, Path("pattern", ".sdw"), Path("pattern", ".wmf")), 0);
    qvxtest::RgbImage got;
    std::string err;
    ASSERT_TRUE(qvxtest::RenderWmfConvert(Path("pattern", ".wmf"), got, err, 72)) << err;
    int red = 0, green = 0, blue = 0;
    for (int y = got.height * 3 / 10; y < got.height * 7 / 10; y++)
        for (int x = got.width * 2 / 10; x < got.width * 8 / 10; x++) {
            uint32_t c = got.at(x, y);
            red += Near(c, 0xFF0000, 40);
            green += Near(c, 0x009900, 40);
            blue += Near(c, 0x0000FF, 40);
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(green, 0);
    EXPECT_EQ(blue, 0);
}

}  // namespace
