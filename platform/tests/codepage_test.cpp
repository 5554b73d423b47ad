#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/nocase.h"

namespace platform {
namespace {

TEST(Codepage, KnownCharactersConvertBothWays) {
    const struct {
        std::string cp1252;
        std::string utf8;
    } cases[] = {
        {"plain ASCII 123", "plain ASCII 123"},
        {"\x80", "\xE2\x82\xAC"},          // euro sign
        {"caf\xE9", "caf\xC3\xA9"},        // e acute
        {"\x9F\xFF", "\xC5\xB8\xC3\xBF"},  // Y and y with diaeresis
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
        {"\xA0\xA9", "\xC2\xA0\xC2\xA9"},  // no-break space, copyright
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined bytes
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(Codepage, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Codepage, InvalidOrUnrepresentableTextIsRefused) {
    const struct {
        const char* what;
        std::string utf8;
    } cases[] = {
        {"lone continuation byte", "a\x80"},
        {"truncated sequence", "a\xC3"},
        {"truncated three-byte sequence", "\xE2\x82"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"invalid lead byte", "\xFF"},
        {"Greek omega", "\xCE\xA9"},
        {"C1 control U+0080 (its byte is the euro sign)", "\xC2\x80"},
        {"emoji", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), std::nullopt) << c.what;
}

TEST(NoCase, FoldsWindows1252Letters) {
    EXPECT_TRUE(EqualNoCase("Software\\Halvern", "SOFTWARE\\halvern"));
    EXPECT_TRUE(
        EqualNoCase("\xC9"
                    "cole",
                    "\xE9"
                    "COLE"));                                          // E acute
    EXPECT_TRUE(EqualNoCase("\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF"));  // S, OE, Z caron, Y
    EXPECT_FALSE(EqualNoCase("\xD7", "\xF7"));  // multiplication and division signs
    EXPECT_FALSE(EqualNoCase("abc", "abd"));
    EXPECT_FALSE(EqualNoCase("abc", "ab"));
}

}  // namespace
}  // namespace platform
