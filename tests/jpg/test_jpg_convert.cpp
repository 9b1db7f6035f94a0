// The JPEG filter through its static form: the BMP it writes, memory files,
// the result codes of the library's errors and of the platform's failures,
// and progress.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "jpg_helpers.h"
#include "qvxhooks.h"

using namespace qvxtest;
using namespace jpgtest;

namespace {

class QvxijpgTest : public HookedTest {
protected:
    short Load(const std::string &in, FILTEROPTION *opt = nullptr)
    {
        return qvxtest::Load(QVXLoadjpg, in, dir_.Path("out.bmp"), opt);
    }
    // The file with the bytes at the given offsets replaced.
    std::string Patched(const std::string &in, const std::string &name, size_t at, std::initializer_list<uint8_t> v)
    {
        Bytes b = ReadFile(in);
        for (uint8_t c : v) b.at(at++) = c;
        WriteFile(dir_.Path(name), b);
        return dir_.Path(name);
    }
    TempDir dir_;
};

size_t Find(const Bytes &b, uint8_t marker)
{
    for (size_t i = 0; i + 1 < b.size(); i++)
        if (b[i] == 0xFF && b[i + 1] == marker) return i;
    return SIZE_MAX;
}

}  // namespace

TEST_F(QvxijpgTest, GreyAndColourLayout)
{
    std::string grey = Cjpeg(dir_, "g.jpg", 9, 5, true), colour = Cjpeg(dir_, "c.jpg", 1, 3);
    ASSERT_FALSE(grey.empty());
    ASSERT_FALSE(colour.empty());
    Conversion g = ConvertPath(grey);
    ExpectBmpLayout(g, 9, 5, 8);
    ASSERT_EQ(g.bmp.palette.size(), 256u);
    for (uint32_t i = 0; i < 256; i++) EXPECT_EQ(g.bmp.palette[i], i * 0x010101u);
    // Width 1 at 24 bits: rows of 4 bytes, the last one zero.
    Conversion c = ConvertPath(colour);
    ExpectBmpLayout(c, 1, 3, 24);
    for (int y = 0; y < 3; y++) EXPECT_EQ(StrideRow(c, y).at(3), 0);
    EXPECT_EQ(QVXISMYFILE(grey.data()), 1);
    std::string ppm = dir_.Path("g.jpg.pgm");
    EXPECT_EQ(QVXISMYFILE(ppm.data()), 0);
}

// A memory file gives the same bytes as a file, for input and output.
TEST_F(QvxijpgTest, MemoryFiles)
{
    std::string in = Cjpeg(dir_, "m.jpg", 33, 17, false, "-sample 2x2");
    Conversion file = ConvertPath(in);
    ASSERT_EQ(file.rc, 0);
    Bytes data = ReadFile(in);
    MemFile memIn(&data), memOut;
    EXPECT_EQ(QVXLoadjpg(memIn.Arg(), memOut.Arg(), nullptr), 0);
    EXPECT_EQ(memOut.Contents(), file.out);
    MemFile memIn2(&data);
    std::string out = dir_.Path("fromMem.bmp");
    EXPECT_EQ(QVXLoadjpg(memIn2.Arg(), out.data(), nullptr), 0);
    EXPECT_EQ(ReadFile(out), file.out);
}

TEST_F(QvxijpgTest, Names)
{
    std::string in = Cjpeg(dir_, "n.jpg", 4, 4), out = dir_.Path("o.bmp"), missing = dir_.Path("none.jpg"),
                noDir = dir_.Path("no/dir/o.bmp");
    char noName[] = {0, 'x', 0};
    EXPECT_EQ(QVXLoadjpg(nullptr, out.data(), nullptr), 3);
    EXPECT_EQ(QVXLoadjpg(noName, out.data(), nullptr), 3);
    EXPECT_EQ(QVXLoadjpg(in.data(), nullptr, nullptr), 4);
    EXPECT_EQ(QVXLoadjpg(in.data(), noName, nullptr), 4);
    EXPECT_EQ(QVXLoadjpg(missing.data(), out.data(), nullptr), 10);
    EXPECT_EQ(QVXLoadjpg(in.data(), noDir.data(), nullptr), 14);
}

// The library's errors by their meaning.
TEST_F(QvxijpgTest, LibraryErrors)
{
    std::string in = Cjpeg(dir_, "e.jpg", 16, 16);
    Bytes b = ReadFile(in);
    size_t sof = Find(b, 0xC0), dht = Find(b, 0xC4), sos = Find(b, 0xDA);
    ASSERT_NE(sof, SIZE_MAX);
    ASSERT_NE(dht, SIZE_MAX);
    WriteFile(dir_.Path("empty.jpg"), {});
    WriteFile(dir_.Path("headers.jpg"), Bytes(b.begin(), b.begin() + static_cast<long>(sos)));
    struct Case {
        std::string file;
        short want;
    } cases[] = {
        {Patched(in, "lossless.jpg", sof + 1, {0xC3}), 350},   // a frame type the library does not decode
        {Patched(in, "nosoi.jpg", 1, {0xD9}), 350},            // no start of image
        {Patched(in, "precision.jpg", sof + 4, {12}), 350},    // 12-bit samples
        {Patched(in, "huffman.jpg", dht + 5, {0xFF}), 311},    // code counts past what a table holds
        {Patched(in, "comps.jpg", sof + 9, {2}), 36},          // a frame that lies about its components
        {Cjpeg(dir_, "p.jpg", 8, 8, false, "-progressive"), 350},
        {Cjpeg(dir_, "a.jpg", 8, 8, false, "-arithmetic"), 350},
        {dir_.Path("empty.jpg"), 36},
        {dir_.Path("headers.jpg"), 36},                        // tables but no image
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Load(c.file), c.want);
    }
}

// A picture cut inside its scan data converts in full: the library decodes
// what is there and the rest from the end of the data.
TEST_F(QvxijpgTest, CutInScanData)
{
    std::string in = Cjpeg(dir_, "cut.jpg", 40, 40);
    Bytes b = ReadFile(in);
    size_t sos = Find(b, 0xDA);
    ASSERT_NE(sos, SIZE_MAX);
    b.resize(sos + (b.size() - sos) / 2);
    WriteFile(dir_.Path("half.jpg"), b);
    ExpectBmpLayout(ConvertPath(dir_.Path("half.jpg")), 40, 40, 24);
}

// Whole-image buffers of a file with several scans come from the memory the
// platform has left: without it, 64.
TEST_F(QvxijpgTest, MultiScanMemory)
{
    WriteFile(dir_.Path("scans.txt"), Bytes{'0', ';', '1', ';', '2', ';', '\n'});
    std::string in = Cjpeg(dir_, "scans.jpg", 200, 200, false, "-scans '" + dir_.Path("scans.txt") + "'");
    ASSERT_FALSE(in.empty());
    ExpectBmpLayout(ConvertPath(in), 200, 200, 24);
    MemoryLimit limit(150000);
    EXPECT_EQ(Load(in), 64);
}

// A BMP that its 32-bit fields cannot hold is refused before anything is
// written.
TEST_F(QvxijpgTest, HugePicture)
{
    std::string in = Cjpeg(dir_, "h.jpg", 8, 8);
    Bytes b = ReadFile(in);
    size_t sof = Find(b, 0xC0);
    // 65000 x 65000 at 24 bits.
    std::string big = Patched(in, "big.jpg", sof + 5, {0xFD, 0xE8, 0xFD, 0xE8});
    EXPECT_EQ(Load(big), 350);
    EXPECT_EQ(ReadFile(dir_.Path("out.bmp")).size(), 0u);
}

// Failed writes and seeks of the output; the close writes what the virtual
// file still holds, so its failure is a failed write too.
TEST_F(QvxijpgTest, OutputFailures)
{
    std::string in = Cjpeg(dir_, "w.jpg", 300, 200);
    Conversion whole = ConvertPath(in);
    ASSERT_EQ(whole.rc, 0);
    for (long allowed : {0L, 54L, 100000L}) {
        FailWritesAfter fail(allowed);
        EXPECT_EQ(Load(in), 13) << allowed;
    }
    // Seeks: opening the input, creating the output, reading the input (a
    // read that fails ends the data where the library expects more), then
    // placing the rows.
    struct Case {
        long allowed;
        short want;
    } cases[] = {{0, 10}, {1, 14}, {3, 14}, {4, 36}, {6, 11}, {7, 11}, {100, 11}};
    for (const Case &c : cases) {
        FailSeeksAfter fail(c.allowed);
        EXPECT_EQ(Load(in), c.want) << c.allowed;
    }
}

// Progress: Disp(start), the rows written as they pass the highest value
// reported since the library was loaded, Disp(end); a stop is 998.
TEST_F(QvxijpgTest, Progress)
{
    std::string in = Cjpeg(dir_, "pr.jpg", 8, 4);
    ExpectTwoConversions("qvxijpg", in, {0, 25, 50, 75, 100, 100}, {0, 100});
    FreshFilterLib lib("qvxijpg");
    ProgressRun stop = ConvertWithProgress(*lib, in, 0, 100, 3, 7);
    EXPECT_EQ(stop.rc, 998);
    EXPECT_EQ(stop.values, (std::vector<short>{0, 25, 50}));
}
