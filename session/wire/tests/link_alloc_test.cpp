#include "session/wire/link_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace netsession {
namespace {

TEST(LinkAlloc, ZeroFillsAndFailsWithoutLooping) {
    auto* block = static_cast<std::uint8_t*>(LinkAlloc(4096, true));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
    LinkFree(block);

    void* empty = LinkAlloc(0, false);
    EXPECT_NE(empty, nullptr);
    LinkFree(empty);

    // A size no heap can give is a failure answered at once.
    EXPECT_EQ(LinkAlloc(SIZE_MAX, true), nullptr);
    EXPECT_EQ(LinkAlloc(SIZE_MAX / 2 + 1, false), nullptr);
}

}  // namespace
}  // namespace netsession
