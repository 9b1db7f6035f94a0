// The checker on metafiles that other programs wrote: the EPS preview that
// epstool embedded (a plain metafile without placeable header, extracted by
// deark) and Inkscape's WMF export (data/, see generate.sh there).
#include <gtest/gtest.h>

#include "testutil.h"
#include "wmfcheck.h"

using namespace qvxtest;

namespace {

std::string Data(const std::string &name) { return std::string(QVX_SOURCE_DIR) + "/tests/wmfcheck/data/" + name; }

TEST(WmfCheckIndependent, EpstoolPreviewIsAPlainMetafile)
{
    const std::string path = CorpusPath("eps/dos_epstool_wmf.eps.ref-preview.wmf");
    // Our writers' files must be placeable: this one is not, and that is
    // the only problem.
    WmfCheck strict = CheckWmfFile(path);
    EXPECT_FALSE(strict.ok);
    EXPECT_EQ(strict.problems.size(), 1u) << ::testing::PrintToString(strict.problems);
    EXPECT_NE(strict.error.find("placeable header key 0x00090001"), std::string::npos) << strict.error;

    WmfCheckOptions plain;
    plain.requirePlaceable = false;
    WmfCheck c = CheckWmfFile(path, plain);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_FALSE(c.placeable);
    EXPECT_EQ(c.headerOffset, 0u);
    EXPECT_EQ(c.fileSize, 136272u);
    EXPECT_EQ(c.fileBytes, 272544u);
    EXPECT_EQ(c.objects, 0);
    EXPECT_EQ(c.largestRecord, 31894u);
    EXPECT_EQ(c.largestActual, 31894u);
    ASSERT_EQ(c.records.size(), 8u);
    EXPECT_EQ(c.Count(kWmfStretchDIBits), 5u);
    // The bitmap records are sized from their info headers: five bands of
    // one 360 x 252 picture at 24 bits, 1080 bytes a row.
    int rows = 0;
    for (const WmfRecord *r : c.Find(kWmfStretchDIBits)) {
        EXPECT_EQ(r->Dword(11), 40u);   // biSize
        EXPECT_EQ(r->Dword(13), 360u);  // biWidth
        EXPECT_EQ(r->Word(18), 24);     // biBitCount
        int h = static_cast<int>(r->Dword(15));
        EXPECT_EQ(r->size, 3u + 11u + (40u + 1080u * static_cast<unsigned>(h)) / 2);
        rows += h;
    }
    EXPECT_EQ(rows, 252);
}

// Inkscape writes two things that our writers must not: the header's file
// size counts the placeable header too (11 words more than the metafile
// holds), and objects are deleted while selected. With deletes of selected
// objects allowed, the file size is its only problem: every record has the
// size its kind and parameters give, and every select and delete names a
// live object.
TEST(WmfCheckIndependent, InkscapeExportsHaveOnlyTheirKnownQuirks)
{
    struct Case {
        const char *file;
        size_t records;
        uint16_t kind;  // a variable-size kind the file holds
    } cases[] = {
        {"inkscape-shapes.wmf", 48, kWmfPolyPolygon},
        {"inkscape-image.wmf", 25, kWmfStretchDIBits},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.file);
        WmfCheckOptions relaxed;
        relaxed.allowDeleteSelected = true;
        WmfCheck c = CheckWmfFile(Data(k.file), relaxed);
        ASSERT_EQ(c.problems.size(), 1u) << ::testing::PrintToString(c.problems);
        EXPECT_NE(c.error.find("metafile header gives"), std::string::npos) << c.error;
        EXPECT_TRUE(c.placeable);
        EXPECT_EQ(c.checksum, c.checksumComputed);
        EXPECT_EQ(c.fileSize, c.fileBytes / 2);
        EXPECT_EQ(c.records.size(), k.records);
        EXPECT_GE(c.Count(k.kind), 1u);
        EXPECT_EQ(c.largestRecord, c.largestActual);
        EXPECT_LE(c.objectsUsedMax, c.objects);

        WmfCheck strict = CheckWmfFile(Data(k.file));
        EXPECT_GT(strict.problems.size(), 1u);
        for (size_t i = 1; i < strict.problems.size(); i++)
            EXPECT_NE(strict.problems[i].find("while it is selected"), std::string::npos) << strict.problems[i];
    }
}

// libwmf and ImageMagick read these files; the checker's verdict is not
// theirs, so only the renderers are asked here.
TEST(WmfCheckIndependent, IndependentFilesRender)
{
    for (const std::string &path : {Data("inkscape-shapes.wmf"), Data("inkscape-image.wmf"),
                                    CorpusPath("eps/dos_epstool_wmf.eps.ref-preview.wmf")}) {
        RgbImage img;
        std::string err;
        EXPECT_TRUE(RenderWmf(path, img, err)) << path << ": " << err;
        EXPECT_TRUE(RenderWmfConvert(path, err)) << path << ": " << err;
    }
}

}  // namespace
