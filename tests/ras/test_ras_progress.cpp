// The progress of the Sun raster filter through the exported entry of the
// shared library: before row r of h the value start + (end - start) x r / h,
// then end; the last value carries over to the next conversion.
#include <gtest/gtest.h>

#include "filterexpect.h"
#include "ras_helpers.h"

using namespace qvxtest;
using namespace rastest;

TEST(QvxrasProgress, FirstAndSecondConversion)
{
    for (uint32_t type : {1u, 2u}) {
        SCOPED_TRACE(type);
        TempDir dir;
        Bytes data = type == 2 ? Bytes{0x80, 0xFF, 1, 0x80, 0xFF, 1, 0x80, 0xFF, 1, 0x80, 0xFF, 1} : Bytes(1000, 1);
        WriteFile(dir.Path("in.ras"), Ras(1, 500, 8, type, {}, data));
        // 500 rows: 0, 0, 1, 1, ..., 99, 99; the first 0 equals the value
        // kept at load.
        ExpectTwoConversions("qvxiras", dir.Path("in.ras"), Concat(Range(1, 99), {100}),
                             Concat(Range(0, 99), {100}));
    }
}
