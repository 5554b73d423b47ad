#include "session/util/optional_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace netsession {
namespace {

TEST(OptionalLibrary, BindsAFunctionByName) {
    const OptionalLibrary libc("libc.so.6");
    ASSERT_TRUE(libc.IsLoaded());
    auto* length = libc.Find<std::size_t(const char*)>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("seven!!"), 7u);
    EXPECT_EQ(libc.Symbol("tandelo_no_such_function"), nullptr);
    EXPECT_EQ(libc.Symbol(nullptr), nullptr);
}

TEST(OptionalLibrary, MissingLibraryGivesNull) {
    for (const char* name : {"libtandelo-no-such-library.so", ""}) {
        const OptionalLibrary missing(name);
        EXPECT_FALSE(missing.IsLoaded());
        EXPECT_EQ(missing.Symbol("strlen"), nullptr);
    }
}

TEST(OptionalLibrary, MovingHandsOverTheHandle) {
    OptionalLibrary first("libc.so.6");
    OptionalLibrary second(std::move(first));
    EXPECT_FALSE(first.IsLoaded());
    EXPECT_NE(second.Symbol("strlen"), nullptr);
    OptionalLibrary third("libtandelo-no-such-library.so");
    third = std::move(second);
    EXPECT_NE(third.Symbol("strlen"), nullptr);
}

}  // namespace
}  // namespace netsession
