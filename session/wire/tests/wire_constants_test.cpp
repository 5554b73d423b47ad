#include "session/wire/wire_constants.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WireConstants, GreetingLeavesRoomForTheHelloHeader) {
    const std::string greeting(netsession::kGreeting.begin(), netsession::kGreeting.end());
    EXPECT_EQ(greeting.substr(0, 47), "TANDELO COLLABORATION LINK 1.00\r\nClient-Hello: ");
    EXPECT_EQ(greeting.substr(47, 16), std::string(16, '.'));
    EXPECT_EQ(greeting.substr(63), "\r\nClient-Build: 1.00 Linux64\r\n\r\n");
}

}  // namespace
