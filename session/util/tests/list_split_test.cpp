#include "session/util/list_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace netsession {
namespace {

using Pieces = std::vector<std::string>;

TEST(SplitList, Cases) {
    const std::pair<const char*, Pieces> cases[] = {
        {"alpha, beta;gamma  delta", {"alpha", "beta", "gamma", "delta"}},
        {"", {""}},
        {" \t\r\n", {""}},
        {"  one  ", {"one"}},
        {"\tx\ty\r\n", {"x", "y"}},
        {"a;\t b", {"a", "b"}},
        // A comma or semicolon right after another separator gives an empty piece.
        {"a,,b", {"a", "", "b"}},
        {"a ,b", {"a", "", "b"}},
        {"a,b,", {"a", "b", ""}},
        {",a", {"", "a"}},
        {"srv1.example.com:443", {"srv1.example.com:443"}},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SplitList(text), want);
    }
}

TEST(Trim, BlanksAreCodesUpTo32) {
    EXPECT_EQ(Trim("\x01\x1f name \x20\t"), "name");
    EXPECT_EQ(TrimStart("  a b  "), "a b  ");
    EXPECT_EQ(Trim("\x7f"
                   "x"),
              "\x7f"
              "x");  // DEL is no blank
    EXPECT_EQ(Trim(""), "");
}

}  // namespace
}  // namespace netsession
