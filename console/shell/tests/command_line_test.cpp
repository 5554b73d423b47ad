/*
 * Checks the text rules of the console's start-up with fixed inputs and expected results. Argument
 * lists go through ParseQuotedArgs, whose result is empty on refusal and otherwise hands out
 * values through Argument, counted from 1. ParseSessionMode takes the mode word and the option
 * text as two pointers that may be null, so each half is tested without the other. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/shell/command_line.h"
#include "console/shell/control_callback.h"
#include "console/shell/help_opener.h"

namespace {

using console::CommandLine;
using console::ParseQuotedArgs;
using console::ParseSessionMode;

// Each value names its own position, so Args(3) gives a1, a2, a3 and a shifted argument shows up
// in the comparison.
std::vector<std::string> Args(int count) {
    std::vector<std::string> args;
    for (int i = 1; i <= count; ++i) args.push_back("a" + std::to_string(i));
    return args;
}

TEST(CommandLine, ArgumentCounts) {
    // None or one: the player ("Standalone", "en"); one is the recording path, kept as given.
    auto none = ParseQuotedArgs({});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none->Argument(6), "Standalone");
    EXPECT_EQ(*none->Argument(7), "en");
    EXPECT_FALSE(none->recordingPath);
    // Argument returns a pointer: positions 6 and 7 have defaults, while position 1 has none and
    // gives null.
    EXPECT_EQ(none->Argument(1), nullptr);

    auto one = ParseQuotedArgs({"/home/ann/Meine Aufnahme \xC3\xA4.rec"});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->recordingPath, "/home/ann/Meine Aufnahme \xC3\xA4.rec");
    EXPECT_EQ(one->Argument(1), nullptr);
    EXPECT_EQ(*one->Argument(6), "Standalone");

    // Two to six values are neither a lone recording path nor a full set of seven, so they are
    // refused rather than filled up with defaults.
    for (int count = 2; count <= 6; ++count) {
        EXPECT_FALSE(ParseQuotedArgs(Args(count))) << count << " arguments";
    }
    for (int count : {7, 8}) {
        auto line = ParseQuotedArgs(Args(count));
        ASSERT_TRUE(line) << count;
        for (int i = 1; i <= 7; ++i) EXPECT_EQ(*line->Argument(i), "a" + std::to_string(i));
        EXPECT_FALSE(line->recordingPath);
    }
}

TEST(CommandLine, QuotesAndTheCodePage) {
    std::vector<std::string> args = {"\"web.example\"", "\"srv\"", "\"\"",     "\"S1\"",
                                     "\"Z\xC3\xBCrich\"", "Host",   "\"en\""};
    auto line = ParseQuotedArgs(args);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line->Argument(1), "web.example");
    EXPECT_EQ(*line->Argument(3), "");
    EXPECT_EQ(*line->Argument(5), "Z\xFCrich");  // Windows-1252 on the wire
    EXPECT_EQ(*line->Argument(6), "Host");
    // A session id or user id that Windows-1252 cannot represent is refused.
    for (int index : {3, 4}) {
        // A fresh copy keeps one bad value per pass. The vector counts from 0, so indexes 3 and 4
        // are Argument(4) and Argument(5).
        auto bad = args;
        bad[index] = "\xE4\xB8\xAD";  // a CJK character
        EXPECT_FALSE(ParseQuotedArgs(bad)) << index;
    }
}

TEST(CommandLine, ModeWordsAndOptions) {
    // "HostXYZ" still gives 1, but "user" gives -1 because case counts. Text after the colon lands
    // in leadId for yqUser and in queueList for yqHost.
    const struct {
        const char* word;
        int mode;
        const char* lead;
        const char* queues;
    } modes[] = {
        {"User", 0, "", ""},          {"HostXYZ", 1, "", ""},      {"user", -1, "", ""},
        {"yqUser", 2, "", ""},        {"yqUser:", 2, "", ""},      {"yqUser:L42", 2, "L42", ""},
        {"yqHost:q1,q2", 3, "", "q1,q2"}, {"vkUser", 4, "", ""},   {"Test", 5, "", ""},
        {"Hide", 6, "", ""},          {"Standalone", 7, "", ""},   {"", -1, "", ""},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.word);
        const std::string word = m.word;
        const auto mode = ParseSessionMode(&word, nullptr);
        EXPECT_EQ(mode.mode, m.mode);
        EXPECT_EQ(mode.leadId, m.lead);
        EXPECT_EQ(mode.queueList, m.queues);
    }

    // Without oem= the variant is 1. The key is found in any case and without a space before it:
    // "del=x" gives an upper-case 'X', and "enDEL=", with nothing after the sign, gives '='
    // itself.
    const struct {
        const char* options;
        int variant;
        const char* scheme;
        std::optional<char> del;
    } options[] = {
        {"en oem=4 ssl=true del=x", 4, "https://", 'X'},
        {"enDEL=", 1, "http://", '='},
        {"en", 1, "http://", std::nullopt},
        {"en UAC=1", 1, "http://", std::nullopt},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.options);
        const std::string text = o.options;
        const auto mode = ParseSessionMode(nullptr, &text);
        EXPECT_EQ(mode.oemVariant, o.variant);
        EXPECT_EQ(mode.scheme, o.scheme);
        EXPECT_EQ(mode.https, std::string(o.scheme) == "https://");
        EXPECT_EQ(mode.delCharacter, o.del);
    }
    const auto absent = ParseSessionMode(nullptr, nullptr);
    EXPECT_FALSE(absent.modeSet);
    EXPECT_EQ(absent.scheme, "http://");
    EXPECT_FALSE(absent.delCharacter);
}

TEST(CommandLine, ProfileSections) {
    const std::pair<int, const char*> sections[] = {
        {0, "CommandBarsWCU"}, {1, "CommandBarsWCH"}, {2, "CommandBarsRSU"},
        {3, "CommandBarsRSH"}, {4, "CommandBarsRSU"}, {5, "CommandBarsWCU"},
        {6, "CommandBarsWCU"}, {7, "CommandBarsREC"},
    };
    for (const auto& [mode, section] : sections) {
        // Both sides are C strings, so the characters must be compared, not the pointers.
        EXPECT_STREQ(console::ProfileSectionOf(mode), section) << mode;
    }
}

TEST(CommandLine, WebAddressesOnly) {
    for (const char* good : {"http://x/y", "HTTPS://example.org/a b"}) {
        EXPECT_TRUE(console::IsWebAddress(good)) << good;
    }
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "http://", "-h", "",
                            "ftp://x", " http://x"}) {
        EXPECT_FALSE(console::IsWebAddress(bad)) << bad;
        // The opener has to refuse these addresses itself, even when a caller has not asked
        // IsWebAddress first.
        EXPECT_FALSE(console::OpenWebAddress(bad)) << bad;
    }
}

TEST(CommandLine, ConnectionNumberInsideAUserId) {
    // The number stands between the first two colons. Zero is a valid result, so failure is -1: a
    // missing second colon, an empty field or a non-digit all give it.
    EXPECT_EQ(console::ConnectionNumberOfUserId("ann:17:x"), 17);
    EXPECT_EQ(console::ConnectionNumberOfUserId("a:0:"), 0);
    for (const char* other : {"ann", "ann:17", "ann::x", "ann:1a:x", ":x:y"}) {
        EXPECT_EQ(console::ConnectionNumberOfUserId(other), -1) << other;
    }
}

}  // namespace
