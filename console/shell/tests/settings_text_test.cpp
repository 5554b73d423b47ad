#include "console/shell/settings_text.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

TEST(SettingsText, FlagsAreOnWhenTheTextBeginsWithTrueInAnyCase) {
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"True", true},   {"TRUE", true}, {"true", true},   {"TrueColor", true},
        {"tRuE1", true},  {"Yes", false}, {"", false},      {"Tru", false},
        {" True", false}, {"1", false},   {"False", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FlagFromText(c.text), c.on) << '"' << c.text << '"';
}

TEST(SettingsText, NumbersAreTheLeadingDigitsAndNothingBeyond32Bits) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"500", 500},
        {"500ms", 500},
        {"x1", 0},
        {"", 0},
        {"-5", 0},
        {"007", 7},
        {"4294967295", 4294967295u},
        {"4294967296", 0},       // one beyond 32 bits
        {"999999999999999", 0},  // 15 digits fill the reader's buffer
        {"12 34", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberFromText(c.text), c.value) << '"' << c.text << '"';
}

TEST(SettingsText, TheColourSwapsItsPairsAndTakesTheDefaultForAnythingButSixHexDigits) {
    const struct {
        const char* text;
        std::uint32_t colour;
    } cases[] = {
        {"FF0000", 0x000000FF},  // red
        {"00FF00", 0x0000FF00},
        {"0000ff", 0x00FF0000},  // blue
        {"006699", 0x00996600},
        {"123456", 0x00563412},
        {"FF00", kDefaultBackgroundColour},  // too short: nothing past the text is read
        {"", kDefaultBackgroundColour},
        {"FF00000", kDefaultBackgroundColour},
        {"GG0000", kDefaultBackgroundColour},
        {"#FF000", kDefaultBackgroundColour},
    };
    for (const auto& c : cases) EXPECT_EQ(ColourFromText(c.text), c.colour) << '"' << c.text << '"';
    EXPECT_EQ(kDefaultBackgroundColour, 0x00996600u);  // red 0x00, green 0x66, blue 0x99
}

}  // namespace
}  // namespace console
