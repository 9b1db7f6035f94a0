// A test fixture for code that runs on the platform layer: the hooks start
// and end at their defaults, and a test that leaves platform blocks
// allocated fails.
#ifndef QVX_HOOKEDTEST_H
#define QVX_HOOKEDTEST_H

#include <gtest/gtest.h>

#include <cstddef>

#include "qvxhooks.h"

namespace qvxtest {

class HookedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QvxHookReset();
        blocks_ = QvxHookBlocksInUse();
    }
    void TearDown() override
    {
        QvxHookReset();
        EXPECT_EQ(QvxHookBlocksInUse(), blocks_) << "platform blocks left allocated";
    }

    size_t blocks_ = 0;
};

}  // namespace qvxtest

#endif
