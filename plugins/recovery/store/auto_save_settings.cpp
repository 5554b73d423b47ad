#include "plugins/recovery/store/auto_save_settings.h"

#include <string>
#include <utility>

#include "platform/errors.h"
#include "plugins/recovery/store/store_paths.h"

namespace recovery {
namespace {

constexpr char kKeyAutoSave[] = "AutoSave";
constexpr char kKeyWeekDay[] = "WeekDay";
constexpr char kKeyMonthDay[] = "MonthDay";
constexpr char kKeyMaxConfigs[] = "MaxConfigs";

// The stored value, or the default when it is missing or outside its range.
int ReadRanged(const platform::IniFile& file, const char* key, int defaultValue,
               bool (*isValid)(int)) {
    const int value = file.ReadInt(kSectionSalvanto, key, defaultValue);
    return isValid(value) ? value : defaultValue;
}

}  // namespace

CAutoSaveSettings::CAutoSaveSettings(const std::filesystem::path& recoveryFolder)
    : file_(SettingsPath(recoveryFolder)) {
    autoSave_ = file_.ReadInt(kSectionSalvanto, kKeyAutoSave, kDefaultAutoSave);
    weekDay_ = ReadRanged(file_, kKeyWeekDay, kDefaultWeekDay, &IsValidWeekDay);
    monthDay_ = ReadRanged(file_, kKeyMonthDay, kDefaultMonthDay, &IsValidMonthDay);
    maxConfigs_ = ReadRanged(file_, kKeyMaxConfigs, kDefaultMaxConfigs, &IsValidMaxConfigs);
}

int CAutoSaveSettings::Write(const char* key, int value) {
    return file_.WriteString(kSectionSalvanto, key, std::to_string(value));
}

int CAutoSaveSettings::SetAutoSave(int value) {
    const int rc = Write(kKeyAutoSave, value);
    if (rc == platform::kErrorSuccess) autoSave_ = value;
    return rc;
}

int CAutoSaveSettings::SetWeekDay(int value) {
    if (!IsValidWeekDay(value)) return platform::kErrorInvalidParameter;
    const int rc = Write(kKeyWeekDay, value);
    if (rc == platform::kErrorSuccess) weekDay_ = value;
    return rc;
}

int CAutoSaveSettings::SetMonthDay(int value) {
    if (!IsValidMonthDay(value)) return platform::kErrorInvalidParameter;
    const int rc = Write(kKeyMonthDay, value);
    if (rc == platform::kErrorSuccess) monthDay_ = value;
    return rc;
}

int CAutoSaveSettings::SetMaxConfigs(int value) {
    if (!IsValidMaxConfigs(value)) return platform::kErrorInvalidParameter;
    const int rc = Write(kKeyMaxConfigs, value);
    if (rc == platform::kErrorSuccess) maxConfigs_ = value;
    return rc;
}

int CAutoSaveSettings::WriteAll() {
    const std::pair<const char*, int> values[] = {{kKeyAutoSave, autoSave_},
                                                  {kKeyWeekDay, weekDay_},
                                                  {kKeyMonthDay, monthDay_},
                                                  {kKeyMaxConfigs, maxConfigs_}};
    for (const auto& [key, value] : values) {
        if (const int rc = Write(key, value); rc != platform::kErrorSuccess) return rc;
    }
    return platform::kErrorSuccess;
}

}  // namespace recovery
