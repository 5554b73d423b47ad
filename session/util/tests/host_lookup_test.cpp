#include "session/util/host_lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace netsession {
namespace {

TEST(LookupHostAddress, LocalhostGivesLoopback) {
    EXPECT_EQ(LookupHostAddress("localhost"), std::optional<std::string>("127.0.0.1"));
}

TEST(LookupHostAddress, DottedTextGivesItself) {
    EXPECT_EQ(LookupHostAddress("192.0.2.7"), std::optional<std::string>("192.0.2.7"));
}

TEST(LookupHostAddress, UnresolvableNamesGiveNothing) {
    EXPECT_EQ(LookupHostAddress("no-such-host.invalid"), std::nullopt);
    EXPECT_EQ(LookupHostAddress(""), std::nullopt);
    EXPECT_EQ(LookupHostAddress(std::string_view("localhost\0evil", 14)), std::nullopt);
}

}  // namespace
}  // namespace netsession
