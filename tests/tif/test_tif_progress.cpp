// Progress, stopping, the planar path's two halves, repeated conversions and
// the failures the platform hooks bring about.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "hookedtest.h"
#include "tif_helpers.h"

namespace {

using qvxtest::Bytes;

class TifProgress : public qvxtest::HookedTest {};

std::string Corpus(const char *name) { return qvxtest::CorpusPath(std::string("tif/") + name); }

TEST_F(TifProgress, ValuesRiseOnePerRowAndEndAtEnd)
{
    for (const char *name : {"tiffcp_gray_none.tif", "tiffcp_mono_g4.tif", "tiffcp_rgb_lzw_pred2.tif"}) {
        FILTEROPTION opt = qvxtest::MakeOption(10, 90);
        qvxtest::ProgressRun r = qvxtest::ConvertWithProgress(QVXLOADTIF, Corpus(name), opt);
        ASSERT_EQ(r.rc, 0) << name;
        ASSERT_GE(r.values.size(), 2u);
        for (size_t i = 1; i < r.values.size(); i++) EXPECT_GT(r.values[i], r.values[i - 1]) << name;
        EXPECT_GE(r.values.front(), 10);
        EXPECT_EQ(r.values.back(), 90);
    }
}

TEST_F(TifProgress, StopAtTheFirstCallGives998WithTheHeadersWritten)
{
    for (const char *name : {"tiffcp_pal8_lzw.tif", "tiffcp_fax_g3.tif", "tiffcp_rgb_planar_sep.tif"}) {
        FILTEROPTION opt = qvxtest::MakeOption(0, 100);
        qvxtest::ProgressRun r = qvxtest::ConvertWithProgress(QVXLOADTIF, Corpus(name), opt, 1, 7);
        EXPECT_EQ(r.rc, 998) << name;
        EXPECT_EQ(r.values.size(), 1u);
        ASSERT_GE(r.out.size(), 54u);
        EXPECT_EQ(r.out[0], 'B');
        EXPECT_EQ(r.out[1], 'M');
    }
}

// The planar path reads in the first half of the range and writes in the
// second; the record keeps the second half's start.
TEST_F(TifProgress, PlanarHalvesAndTheRecordTheyLeave)
{
    FILTEROPTION opt = qvxtest::MakeOption(0, 100);
    qvxtest::ProgressRun r = qvxtest::ConvertWithProgress(QVXLOADTIF, Corpus("tiffcp_rgb_planar_sep.tif"), opt);
    ASSERT_EQ(r.rc, 0);
    const int start = opt.start, end = opt.end;  // packed fields: no references to them
    EXPECT_EQ(start, 50);
    EXPECT_EQ(end, 100);
    size_t half = 0;
    while (half < r.values.size() && r.values[half] <= 50) half++;
    ASSERT_GT(half, 1u);
    EXPECT_EQ(r.values[half - 1], 50);
    EXPECT_EQ(r.values.back(), 100);
}

TEST_F(TifProgress, ARepeatedConversionWritesTheSameFile)
{
    for (const char *name : {"tiffcp_mono_g3_1d.tif", "tiffcp_rgb_planar_sep.tif", "pil_hopper.tif"}) {
        qvxtest::Conversion a = qvxtest::ConvertPath(QVXLOADTIF, Corpus(name));
        qvxtest::Conversion b = qvxtest::ConvertPath(QVXLOADTIF, Corpus(name));
        ASSERT_EQ(a.rc, 0) << name;
        EXPECT_EQ(a.out, b.out) << name;
    }
}

// Little memory, failing writes and failing seeks end with their codes and
// leave no block behind (the fixture checks the blocks).
TEST_F(TifProgress, HookedFailures)
{
    const char *names[] = {"tiffcp_rgb_lzw_pred2.tif", "tiffcp_mono_g4.tif", "tiffcp_fax_g3.tif",
                           "tiffcp_rgb_planar_sep.tif", "tiffcp_pal8_packbits.tif"};
    for (const char *name : names) {
        for (size_t limit : {size_t{0}, size_t{2000}, size_t{20000}, size_t{300000}}) {
            qvxtest::MemoryLimit cap(limit);
            short rc = qvxtest::ConvertPath(QVXLOADTIF, Corpus(name)).rc;
            EXPECT_TRUE(rc == 64 || rc == 0) << name << " " << limit << ": " << rc;
        }
        {
            qvxtest::MemoryLimit cap(0);
            EXPECT_EQ(qvxtest::ConvertPath(QVXLOADTIF, Corpus(name)).rc, 64) << name;
        }
        for (long bytes : {0L, 54L, 2000L}) {
            qvxtest::FailWritesAfter fail(bytes);
            EXPECT_EQ(qvxtest::ConvertPath(QVXLOADTIF, Corpus(name)).rc, 13) << name << " " << bytes;
        }
        {
            qvxtest::FailSeeksAfter fail(0);
            EXPECT_EQ(qvxtest::ConvertPath(QVXLOADTIF, Corpus(name)).rc, 7) << name;
        }
        for (long seeks : {3L, 8L, 20L}) {
            qvxtest::FailSeeksAfter fail(seeks);
            short rc = qvxtest::ConvertPath(QVXLOADTIF, Corpus(name)).rc;
            // A seek the stream makes inside a read shows as a failed read.
            EXPECT_TRUE(rc == 0 || rc == 7 || rc == 8 || rc == 11 || rc == 13) << name << " " << seeks << ": " << rc;
        }
    }
}

}  // namespace
