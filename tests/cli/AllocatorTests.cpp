#include "apps/common/Allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Anonymous memory resident now, in KiB (the heap and private mappings).
long residentAnonymousKB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "RssAnon:") {
            long kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// A block of a few MiB freed goes back to the system at once, the second and third time
// too: glibc by itself raises its threshold past the first such block freed, and keeps
// every later one in the heap.
TEST(AllocatorTests, LargeBlocksGoBackToTheSystemEveryTime) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator ignores these settings";
#endif
    configureAllocator();
    constexpr std::size_t size = 8u << 20;
    for (int round = 0; round < 3; ++round) {
        const long before = residentAnonymousKB();
        void* block = std::malloc(size);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, size);
        asm volatile("" : : "r"(block) : "memory");  // the block is used, not optimised away
        EXPECT_GT(residentAnonymousKB(), before + 6 * 1024) << "round " << round;
        std::free(block);
        EXPECT_LT(residentAnonymousKB(), before + 2 * 1024) << "round " << round;
    }
}

}  // namespace
