#include "session/download/settings_file.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/errors.h"
#include "platform/ini_file.h"

namespace netsession {
namespace {

constexpr std::string_view kSettingsPage = "/dovx$/netsession.asp";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

const char* ChooseIniDefault(std::string_view prefix, std::string_view role,
                             const IniDefaults& defaults) {
    if (defaults.supportUser != nullptr && prefix == "RS") {
        if (role == "User") return defaults.supportUser;
        if (role == "Host") return defaults.supportHost;
    } else if (defaults.host != nullptr && role == "Host") {
        return defaults.host;
    }
    return defaults.plain;
}

bool IsValidSettingsSessionId(std::string_view sessionId) {
    if (sessionId.find("..") != std::string_view::npos) return false;
    return std::none_of(sessionId.begin(), sessionId.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (IsUnreserved(u)) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        }
    }
    return out;
}

std::string BuildSettingsAddress(bool https, std::string_view webServer, std::string_view sessionId,
                                 std::string_view userId, int sessionType) {
    std::string address = https ? "https://" : "http://";
    address.append(webServer).append(kSettingsPage);
    address.append("?SID=").append(PercentEncode(sessionId));
    address.append("&UID=").append(PercentEncode(userId));
    address.append("&MID=").append(std::to_string(sessionType));
    return address;
}

SettingsFile::~SettingsFile() {
    Remove();
}

int SettingsFile::Init(const SettingsRequest& request) {
    std::lock_guard initLock(initMutex_);
    if (HasFile()) return platform::kErrorSuccess;
    if (!IsValidSettingsSessionId(request.sessionId)) return platform::kErrorInvalidParameter;

    const std::string name = request.sessionId + ".ini";
    std::filesystem::path target;
    if (request.folder.empty()) {
        if (const int found = ImageFolderFile(name, target); found != 0) return found;
    } else {
        target = request.folder / name;
    }
    const std::string address = BuildSettingsAddress(
        request.https, request.webServer, request.sessionId, request.userId, request.sessionType);
    // The bounds of its kind, and a file for the user only: it holds the session's settings.
    DownloadOptions options = request.download;
    options.maxBytes = std::min(options.maxBytes, kSettingsFileMaxBytes);
    options.totalTimeoutMs = std::min(options.totalTimeoutMs, kSettingsFileTimeoutMs);
    options.mode = 0600;
    const int downloaded = Download(address, target, options);
    std::lock_guard lock(mutex_);
    if (downloaded != 0) {
        path_.clear();
        return downloaded;
    }
    path_ = std::move(target);
    return platform::kErrorSuccess;
}

bool SettingsFile::HasFile() const {
    std::lock_guard lock(mutex_);
    return !path_.empty();
}

std::filesystem::path SettingsFile::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::optional<std::string> SettingsFile::Lookup(std::string_view section, std::string_view key,
                                                std::string_view prefix, std::string_view role,
                                                const IniDefaults& defaults) const {
    const char* chosen = ChooseIniDefault(prefix, role, defaults);
    const std::filesystem::path path = Path();
    if (path.empty()) {
        if (chosen == nullptr) return std::nullopt;
        return std::string(chosen);
    }
    const platform::IniFile file(path);
    const std::string k(key);
    const std::string p(prefix);
    const std::string r(role);
    for (const std::string& name : {p + "." + r + "." + k, r + "." + k, p + "." + k, k}) {
        if (std::optional<std::string> value = file.Lookup(section, name)) return value;
    }
    return std::string(chosen != nullptr ? chosen : "");
}

void SettingsFile::Remove() {
    std::lock_guard lock(mutex_);
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    path_.clear();
}

void CopyIniValue(const std::optional<std::string>& value, char* buffer, std::size_t size) {
    if (!value || buffer == nullptr || size == 0) return;
    const std::size_t length = std::min(value->size(), size - 1);
    std::memcpy(buffer, value->data(), length);
    buffer[length] = '\0';
}

}  // namespace netsession
