#include "session/util/time_text.h"

#include <gtest/gtest.h>

#include <ctime>

namespace netsession {
namespace {

TEST(TimeText, FixedTimes) {
    const std::pair<std::time_t, const char*> cases[] = {
        {0, "Thu Jan  1 00:00:00 1970"},
        {1700000000, "Tue Nov 14 22:13:20 2023"},
        {951782400, "Tue Feb 29 00:00:00 2000"},
        {253402300799, "Fri Dec 31 23:59:59 9999"},
    };
    for (const auto& [seconds, want] : cases) {
        EXPECT_EQ(AscTimeText(seconds), want);
    }
    EXPECT_EQ(AscTimeText(253402300800), "");  // year 10000 has no 24-character form
}

TEST(TimeText, AgreesWithTheCLibrary) {
    for (std::time_t t = 0; t < 4102444800; t += 86400 * 37 + 3671) {
        std::tm parts{};
        ASSERT_NE(gmtime_r(&t, &parts), nullptr);
        char buffer[64];
        ASSERT_NE(asctime_r(&parts, buffer), nullptr);
        EXPECT_EQ(AscTimeText(t) + "\n", buffer);
    }
}

TEST(TimeText, CurrentTimeEndsWithALineFeed) {
    const std::time_t before = std::time(nullptr);
    const std::string text = TimeText();
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(text.size(), 25u);
    EXPECT_EQ(text.back(), '\n');
    const std::string body = text.substr(0, 24);
    EXPECT_TRUE(body == AscTimeText(before) || body == AscTimeText(after)) << text;
}

}  // namespace
}  // namespace netsession
