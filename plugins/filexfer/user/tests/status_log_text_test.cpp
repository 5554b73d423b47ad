#include "plugins/filexfer/user/status_log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ftxuser {
namespace {

TEST(StatusLogText, LinesAreAppendedAndTheOlderHalfGoesPastTheLimit) {
    StatusLogText log;
    log.AppendLine("Communications Started.");
    log.AppendLine("Deleting C:\\a.txt.");
    EXPECT_EQ(log.Text(), "Communications Started.\r\nDeleting C:\\a.txt.\r\n");

    log.Clear();
    // 100-character lines with their numbers: 164 lines hold 16,400 characters, so the 165th
    // line is the first one appended to a log past the limit.
    const auto line = [](int n) {
        std::string text = std::to_string(n);
        return text + std::string(98 - text.size(), '.');
    };
    int n = 0;
    while (log.Text().size() <= StatusLogText::kTrimAbove) log.AppendLine(line(n++));
    ASSERT_EQ(n, 164);
    EXPECT_NE(log.Text().find(line(0)), std::string::npos);  // nothing dropped yet
    log.AppendLine(line(n++));
    // 165 lines, line count 166 in the control: lines 0 to 82 go, 83 to 164 stay.
    EXPECT_EQ(log.Text().rfind(line(83), 0), 0u);
    EXPECT_EQ(log.Text().size(), 82u * 100);
    EXPECT_EQ(log.Text().substr(log.Text().size() - 100), line(164) + "\r\n");
    log.Clear();
    EXPECT_EQ(log.Text(), "");
}

}  // namespace
}  // namespace ftxuser
