// The four automated-backup settings of "duvidu.ini" ([SALVANTO]): when the agent makes
// backups on its own and how many backups it keeps. Built for one request or one check and
// discarded after it; the file is the only state, and every setter writes through at once.
//
// Each value has a range: WeekDay 0 (Sunday) to 6, MonthDay 0 (the 1st) to 30 (the 31st),
// MaxConfigs 1 to 9,998 (backup folders are numbered in four digits and 9999 is the undo set's).
// A value outside its range in the file reads as the default, and a setter refuses it: a day
// outside the week would keep the schedule's date search from ending, and a MaxConfigs of 0 would
// let the pruning delete every backup. AutoSave is free: 4 or more means no automated backup.
#pragma once

#include <filesystem>

#include "platform/ini_file.h"

namespace recovery {

class CAutoSaveSettings {
  public:
    static constexpr int kDefaultAutoSave = 3;  // monthly
    static constexpr int kDefaultWeekDay = 1;   // Monday
    static constexpr int kDefaultMonthDay = 1;  // the 2nd
    static constexpr int kDefaultMaxConfigs = 10;
    static constexpr int kMaxMaxConfigs = 9998;

    // AutoSave values.
    static constexpr int kAutoSaveAtBoot = 0;
    static constexpr int kAutoSaveDaily = 1;
    static constexpr int kAutoSaveWeekly = 2;
    static constexpr int kAutoSaveMonthly = 3;
    static constexpr int kAutoSaveNone = 4;  // and above

    // Reads the four values from the settings file in the recovery folder, each with its default.
    explicit CAutoSaveSettings(const std::filesystem::path& recoveryFolder);

    int GetAutoSave() const { return autoSave_; }
    int GetWeekDay() const { return weekDay_; }
    int GetMonthDay() const { return monthDay_; }
    int GetMaxConfigs() const { return maxConfigs_; }

    // Each sets its field and writes it to its key at once. 0, 87 (ERROR_INVALID_PARAMETER) for
    // a value outside its range (nothing changes), or the error of writing the file (the field
    // keeps its old value, so it always shows what is stored).
    int SetAutoSave(int value);
    int SetWeekDay(int value);
    int SetMonthDay(int value);
    int SetMaxConfigs(int value);
    // Writes the four values; the first error, or 0.
    int WriteAll();

    static bool IsValidWeekDay(int value) { return value >= 0 && value <= 6; }
    static bool IsValidMonthDay(int value) { return value >= 0 && value <= 30; }
    static bool IsValidMaxConfigs(int value) { return value >= 1 && value <= kMaxMaxConfigs; }

    const std::filesystem::path& SettingsFile() const { return file_.Path(); }

  private:
    int Write(const char* key, int value);

    platform::IniFile file_;
    int autoSave_ = kDefaultAutoSave;
    int weekDay_ = kDefaultWeekDay;
    int monthDay_ = kDefaultMonthDay;
    int maxConfigs_ = kDefaultMaxConfigs;
};

}  // namespace recovery
