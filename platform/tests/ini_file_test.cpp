#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/read_file.h"
#include "platform/tests/read_back.h"
#include "platform/tests/temp_dir.h"

namespace platform {
namespace {

using testing::Slurp;

// A settings file as a Windows server writes it: CRLF, comments, odd spacing, duplicates.
constexpr const char* kSample =
    "orphan=before any section\r\n"
    "; a comment line\r\n"
    "[Common]\r\n"
    "  RemoteControlPrompt = True  \r\n"
    "Title=\"  quoted title  \"\r\n"
    "Single='x'\r\n"
    "Mixed=\"x'\r\n"
    "; Hidden=commented out\r\n"
    "NoEquals\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "DUP=second\r\n"
    "\r\n"
    "[ Host ]\r\n"
    "Type=2\r\n"
    "Number=  -17xyz\r\n"
    "\r\n"
    "[common]\r\n"
    "Late=never seen\r\n";

class Ini : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(WriteFileAtomic(path_, kSample), kErrorSuccess); }
    testing::TempDir dir_;
    std::filesystem::path path_ = dir_ / "settings.ini";
    IniFile ini_{path_};
};

TEST_F(Ini, ReadsWithWindowsProfileSemantics) {
    const struct {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"Common", "RemoteControlPrompt", "True"},
        {"COMMON", "remotecontrolprompt", "True"},
        {"Common", "Title", "  quoted title  "},
        {"Common", "Single", "x"},
        {"Common", "Mixed", "\"x'"},
        {"Common", "Hidden", std::nullopt},
        {"Common", "NoEquals", std::nullopt},
        {"Common", "Empty", ""},
        {"Common", "Dup", "first"},
        {"Common", "Late", std::nullopt},  // only the first [Common] counts
        {"Host", "Type", "2"},
        {"Common", "orphan", std::nullopt},
        {"Missing", "Type", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini_.Lookup(c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(ini_.ReadString("Host", "Nothing", "fallback"), "fallback");
    EXPECT_EQ(ini_.ReadString("Host", "Type", "fallback"), "2");
}

TEST_F(Ini, ReadIntTakesSignAndLeadingDigits) {
    ASSERT_EQ(ini_.WriteSection("Numbers", {{"plain", "42"},
                                            {"negative", "-7"},
                                            {"plus", "+5"},
                                            {"trailing", "12abc"},
                                            {"letters", "abc"},
                                            {"empty", ""},
                                            {"quoted", "\"9\""},
                                            {"wraps", "4294967297"}}),
              kErrorSuccess);
    const struct {
        const char* key;
        int expected;
    } cases[] = {
        {"plain", 42}, {"negative", -7}, {"plus", 5},   {"trailing", 12}, {"letters", 0},
        {"empty", 99}, {"missing", 99},  {"quoted", 9}, {"wraps", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ini_.ReadInt("numbers", c.key, 99), c.expected) << c.key;
    EXPECT_EQ(ini_.ReadInt("Host", "Number", 0), -17);
}

TEST_F(Ini, ListsSectionsKeysAndWholeSections) {
    EXPECT_EQ(ini_.SectionNames(), (std::vector<std::string>{"Common", "Host", "common"}));
    EXPECT_EQ(ini_.KeyNames("common"),
              (std::vector<std::string>{"RemoteControlPrompt", "Title", "Single", "Mixed", "Empty",
                                        "Dup", "DUP"}));
    EXPECT_EQ(ini_.ReadSection("HOST"),
              (std::vector<IniEntry>{{"Type", "2"}, {"Number", "-17xyz"}}));
    EXPECT_TRUE(ini_.KeyNames("Missing").empty());
    EXPECT_TRUE(IniFile(dir_ / "absent.ini").SectionNames().empty());
}

TEST_F(Ini, WritesChangeOnlyTheirLinesAndSurviveAReread) {
    ASSERT_EQ(ini_.WriteString("COMMON", "dup", "replaced"), kErrorSuccess);  // first match
    ASSERT_EQ(ini_.WriteString("Host", "Added", "new"), kErrorSuccess);       // before blank
    ASSERT_EQ(ini_.WriteString("Fresh", "Key", "v"), kErrorSuccess);          // new section
    const std::string expected =
        "orphan=before any section\r\n"
        "; a comment line\r\n"
        "[Common]\r\n"
        "  RemoteControlPrompt = True  \r\n"
        "Title=\"  quoted title  \"\r\n"
        "Single='x'\r\n"
        "Mixed=\"x'\r\n"
        "; Hidden=commented out\r\n"
        "NoEquals\r\n"
        "Empty=\r\n"
        "Dup=replaced\r\n"
        "DUP=second\r\n"
        "\r\n"
        "[ Host ]\r\n"
        "Type=2\r\n"
        "Number=  -17xyz\r\n"
        "Added=new\r\n"
        "\r\n"
        "[common]\r\n"
        "Late=never seen\r\n"
        "[Fresh]\r\n"
        "Key=v\r\n";
    EXPECT_EQ(Slurp(path_), expected);
    IniFile reread(path_);
    EXPECT_EQ(reread.ReadString("common", "DUP"), "replaced");
    EXPECT_EQ(reread.ReadString("host", "added"), "new");
    EXPECT_EQ(reread.ReadString("FRESH", "key"), "v");
}

TEST_F(Ini, DeletesKeysAndSectionsAndReplacesSections) {
    ASSERT_EQ(ini_.DeleteKey("Common", "dup"), kErrorSuccess);
    EXPECT_EQ(ini_.ReadString("Common", "Dup"), "second");
    ASSERT_EQ(ini_.DeleteSection("COMMON"), kErrorSuccess);  // both [Common] sections go
    EXPECT_EQ(ini_.SectionNames(), std::vector<std::string>{"Host"});
    EXPECT_EQ(ini_.DeleteKey("Common", "Title"), kErrorSuccess);  // nothing there: no change
    ASSERT_EQ(ini_.WriteSection("host", {{"A", "1"}, {"B", "two words"}}), kErrorSuccess);
    EXPECT_EQ(ini_.ReadSection("Host"), (std::vector<IniEntry>{{"A", "1"}, {"B", "two words"}}));
    EXPECT_EQ(Slurp(path_),
              "orphan=before any section\r\n"
              "; a comment line\r\n"
              "[ Host ]\r\n"
              "A=1\r\n"
              "B=two words\r\n");
}

TEST(IniFile, LineFeedFilesStayLineFeedAndNewFilesAreCreated) {
    testing::TempDir dir;
    const auto unixFile = dir / "unix.ini";
    ASSERT_EQ(WriteFileAtomic(unixFile, "[A]\nx=1"), kErrorSuccess);
    IniFile ini(unixFile);
    EXPECT_EQ(ini.ReadString("a", "X"), "1");
    ASSERT_EQ(ini.WriteString("A", "y", "2"), kErrorSuccess);
    EXPECT_EQ(Slurp(unixFile), "[A]\nx=1\ny=2\n");

    IniFile fresh(dir / "new.ini");
    ASSERT_EQ(fresh.WriteString("S", "k", "v"), kErrorSuccess);
    EXPECT_EQ(Slurp(dir / "new.ini"), "[S]\r\nk=v\r\n");
}

TEST(IniFile, EightBitTextIsKeptAsItIs) {
    testing::TempDir dir;
    IniFile ini(dir / "cp1252.ini");
    const std::string value = "caf\xE9 \x80 5";
    ASSERT_EQ(ini.WriteString("Caf\xC9", "Na\xEFve", value), kErrorSuccess);
    EXPECT_EQ(ini.ReadString("caf\xE9", "NA\xCFVE"), value);  // accented letters fold too
    EXPECT_NE(Slurp(dir / "cp1252.ini").find(value), std::string::npos);
}

TEST_F(Ini, LineBreaksAndUnfitNamesAreRefusedAndNothingIsWritten) {
    const struct {
        const char* what;
        std::string section, key, value;
    } cases[] = {
        {"LF in value", "Common", "Title", "one\ntwo"},
        {"CR in value", "Common", "Title", "one\rtwo"},
        {"LF in key", "Common", "Ti\ntle", "x"},
        {"CR in section", "Com\rmon", "Title", "x"},
        {"LF in section", "New\nSection", "k", "x"},
        {"= in key", "Common", "a=b", "x"},
        {"] in section", "Com]mon", "k", "x"},
        {"empty key", "Common", " ", "x"},
        {"empty section", "", "k", "x"},
        {"comment key", "Common", ";k", "x"},
    };
    IniFile absent(dir_ / "absent.ini");
    for (const auto& c : cases) {
        EXPECT_EQ(ini_.WriteString(c.section, c.key, c.value), kErrorInvalidParameter) << c.what;
        EXPECT_EQ(ini_.WriteSection(c.section, {{c.key, c.value}}), kErrorInvalidParameter)
            << c.what;
        EXPECT_EQ(absent.WriteString(c.section, c.key, c.value), kErrorInvalidParameter) << c.what;
    }
    EXPECT_EQ(ini_.DeleteKey("Common", "Ti\ntle"), kErrorInvalidParameter);
    EXPECT_EQ(ini_.DeleteSection("Com\nmon"), kErrorInvalidParameter);
    EXPECT_EQ(Slurp(path_), kSample);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.ini"));
}

}  // namespace
}  // namespace platform
