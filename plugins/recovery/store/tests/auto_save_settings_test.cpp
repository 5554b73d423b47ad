/*
 * Checks how the auto-save settings are read from and written to the recovery folder's settings
 * file, using real files in a temporary folder for each case. The read test feeds file texts
 * through a newly made settings object and compares four values at once. The write tests call
 * setters on one object, then look at the file through other objects, so a value kept only in
 * memory would not pass. Refused and failed writes are checked on both sides: the status that
 * comes back and the values that must stay.
 */
#include "plugins/recovery/store/auto_save_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "platform/ini_file.h"
#include "platform/tests/temp_dir.h"
#include "plugins/recovery/store/store_paths.h"
#include "plugins/recovery/store/tests/text_files.h"

namespace recovery {
namespace {

using platform::testing::TempDir;
using testfiles::ReadText;
using testfiles::WriteText;

// The order here is the order of every braced expectation below: {2, 5, 14, 50} means AutoSave 2,
// WeekDay 5, MonthDay 14, MaxConfigs 50. The defaulted comparison lets one check cover all four.
struct Values {
    int autoSave, weekDay, monthDay, maxConfigs;
    bool operator==(const Values&) const = default;
};

// Makes a new settings object on each call, so the answer comes from what the folder holds now and
// not from an object that has already run its setters.
Values Read(const std::filesystem::path& folder) {
    CAutoSaveSettings settings(folder);
    return {settings.GetAutoSave(), settings.GetWeekDay(), settings.GetMonthDay(),
            settings.GetMaxConfigs()};
}

TEST(AutoSaveSettingsRead, DefaultsAndRanges) {
    const struct {
        const char* name;
        const char* settings;  // nullptr: no settings file
        Values expected;
    } cases[] = {
        {"no settings file", nullptr, {3, 1, 1, 10}},
        {"no [SALVANTO]", "[IDDIR_MAPS]\r\n$_$_0000=12345678\r\n", {3, 1, 1, 10}},
        {"stored values", "[SALVANTO]\r\nAutoSave=2\r\nWeekDay=5\r\nMonthDay=14\r\nMaxConfigs=50\r\n",
         {2, 5, 14, 50}},
        {"the ends of each range",
         "[salvanto]\r\nautosave=0\r\nweekday=6\r\nmonthday=30\r\nmaxconfigs=9998\r\n",
         {0, 6, 30, 9998}},
        {"the low ends", "[SALVANTO]\r\nWeekDay=0\r\nMonthDay=0\r\nMaxConfigs=1\r\n", {3, 0, 0, 1}},
        {"out of range values read as their defaults",
         "[SALVANTO]\r\nWeekDay=7\r\nMonthDay=31\r\nMaxConfigs=0\r\n", {3, 1, 1, 10}},
        {"far out of range", "[SALVANTO]\r\nWeekDay=-1\r\nMonthDay=-5\r\nMaxConfigs=100000\r\n",
         {3, 1, 1, 10}},
        {"9999 is the undo set's folder", "[SALVANTO]\r\nMaxConfigs=9999\r\n", {3, 1, 1, 10}},
        {"AutoSave 4 or more is kept: no automated backup", "[SALVANTO]\r\nAutoSave=9\r\n",
         {9, 1, 1, 10}},
        {"empty values read as defaults, text as 0",
         "[SALVANTO]\r\nAutoSave=\r\nWeekDay=x\r\nMaxConfigs=12abc\r\n", {3, 0, 1, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A null text leaves the folder without a settings file, which is a different case from a
        // file that lacks the section.
        if (c.settings != nullptr) WriteText(SettingsPath(dir.Path()), c.settings);
        EXPECT_EQ(Read(dir.Path()), c.expected);
    }
}

TEST(AutoSaveSettingsWrite, SettersWriteThroughAndRefuseOutOfRange) {
    TempDir dir;
    const auto file = SettingsPath(dir.Path());
    // Starts with a section the setters do not own, to show below that writing [SALVANTO] keeps
    // it.
    WriteText(file, "[CUSTOM_FILES]\r\nFile0=C:\\a\r\n");
    CAutoSaveSettings settings(dir.Path());

    EXPECT_EQ(settings.SetAutoSave(1), 0);
    EXPECT_EQ(settings.SetWeekDay(6), 0);
    EXPECT_EQ(settings.SetMonthDay(30), 0);
    EXPECT_EQ(settings.SetMaxConfigs(99), 0);
    EXPECT_EQ(Read(dir.Path()), (Values{1, 6, 30, 99}));
    EXPECT_EQ(platform::IniFile(file).Lookup("SALVANTO", "MaxConfigs"), "99");
    EXPECT_EQ(platform::IniFile(file).Lookup("CUSTOM_FILES", "File0"), "C:\\a");

    // The file's whole text is kept, so a refused call that rewrote even an unchanged value in
    // another form would show.
    const std::string before = ReadText(file);
    const struct {
        const char* name;
        int (CAutoSaveSettings::*set)(int);
        int value;
    } refused[] = {
        {"WeekDay 7", &CAutoSaveSettings::SetWeekDay, 7},
        {"WeekDay -1", &CAutoSaveSettings::SetWeekDay, -1},
        {"MonthDay 31", &CAutoSaveSettings::SetMonthDay, 31},
        {"MaxConfigs 0", &CAutoSaveSettings::SetMaxConfigs, 0},
        {"MaxConfigs -3", &CAutoSaveSettings::SetMaxConfigs, -3},
        {"MaxConfigs 9999", &CAutoSaveSettings::SetMaxConfigs, 9999},
        {"MaxConfigs 100000", &CAutoSaveSettings::SetMaxConfigs, 100000},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((settings.*c.set)(c.value), platform::kErrorInvalidParameter);
    }
    EXPECT_EQ(ReadText(file), before);
    // Asks the same object that refused the values: it must still answer with the last accepted
    // ones, not only leave the file alone.
    EXPECT_EQ((Values{settings.GetAutoSave(), settings.GetWeekDay(), settings.GetMonthDay(),
                      settings.GetMaxConfigs()}),
              (Values{1, 6, 30, 99}));
}

TEST(AutoSaveSettingsWrite, WriteAllStoresTheDefaultsOnAFirstRun) {
    TempDir dir;
    CAutoSaveSettings settings(dir.Path());
    ASSERT_EQ(settings.WriteAll(), 0);
    platform::IniFile file(SettingsPath(dir.Path()));
    EXPECT_EQ(file.ReadSection("SALVANTO"),
              (std::vector<platform::IniEntry>{
                  {"AutoSave", "3"}, {"WeekDay", "1"}, {"MonthDay", "1"}, {"MaxConfigs", "10"}}));
}

TEST(AutoSaveSettingsWrite, FailedWriteKeepsTheStoredValue) {
    TempDir dir;
    // A regular file stands where a parent folder would be needed, so the settings file cannot be
    // created whatever rights the test runs with.
    WriteText(dir / "plain", "x");
    CAutoSaveSettings settings(dir / "plain" / "RECOVERY");
    EXPECT_NE(settings.SetWeekDay(4), 0);
    EXPECT_NE(settings.SetAutoSave(0), 0);
    EXPECT_NE(settings.WriteAll(), 0);
    // Nothing could be stored, so the getters still give the defaults, 1 and 3, and not the 4 and
    // 0 just tried.
    EXPECT_EQ(settings.GetWeekDay(), 1);
    EXPECT_EQ(settings.GetAutoSave(), 3);
}

}  // namespace
}  // namespace recovery
