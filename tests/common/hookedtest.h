// A test fixture for code that runs on the platform layer: the hooks start
// and end at their defaults, and a test that leaves platform blocks
// allocated fails. Also hooks set for the life of a scope.
#ifndef QVX_HOOKEDTEST_H
#define QVX_HOOKEDTEST_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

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

// A hook set to `value` for the life of a scope, and back to `off` at its
// end.
template <typename T, void (*Set)(T), T off>
class ScopedHook {
public:
    explicit ScopedHook(T value) { Set(value); }
    ~ScopedHook() { Set(off); }
    ScopedHook(const ScopedHook &) = delete;
    ScopedHook &operator=(const ScopedHook &) = delete;
};

// Platform writes fail once the given number of bytes is written.
using FailWritesAfter = ScopedHook<long, QvxHookFailWritesAfter, -1>;
// Platform seeks fail after the given number of seeks.
using FailSeeksAfter = ScopedHook<long, QvxHookFailSeeksAfter, -1>;
// Platform memory is limited to the given number of bytes in use.
using MemoryLimit = ScopedHook<size_t, QvxHookSetMemoryLimit, SIZE_MAX>;

}  // namespace qvxtest

#endif
