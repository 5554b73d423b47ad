#include "plugins/recovery/store/store_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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
    if (::geteuid() == 0) return "/var/lib/tandelo/RECOVERY";
    // The XDG rule: a relative XDG_DATA_HOME is ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::filesystem::path(data) / "tandelo" / "RECOVERY";
    return HomeFolder() / ".local" / "share" / "tandelo" / "RECOVERY";
}

std::filesystem::path SettingsPath(const std::filesystem::path& recoveryFolder) {
    return recoveryFolder / std::string(kSettingsFileName);
}

}  // namespace recovery
