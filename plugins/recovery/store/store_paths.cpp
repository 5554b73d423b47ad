#include "plugins/recovery/store/store_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/test_variables.h"

namespace recovery {
namespace {

std::filesystem::path HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

}  // namespace

std::filesystem::path DefaultRecoveryFolder() {
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    const char* data = std::getenv("XDG_DATA_HOME");
    const bool absoluteData = data != nullptr && data[0] == '/';
    // Root's store is the machine's, except in tests, which may run as root.
    if (::geteuid() == 0 && !(absoluteData && platform::TestVariable(platform::kTestVariable)))
        return "/var/lib/tandelo/RECOVERY";
    if (absoluteData) return std::filesystem::path(data) / "tandelo" / "RECOVERY";
    return HomeFolder() / ".local" / "share" / "tandelo" / "RECOVERY";
}

std::filesystem::path SettingsPath(const std::filesystem::path& recoveryFolder) {
    return recoveryFolder / std::string(kSettingsFileName);
}

}  // namespace recovery
