// The session's settings file: an INI file that the server serves for the session, user and
// role, downloaded once per connection into the image folder as "<session id>.ini" and read
// with role-specific fallbacks. The object owns the downloaded file and removes it when it
// is destroyed, as the connection that holds it is.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "session/download/download.h"

namespace netsession {

// The four defaults of a look-up, each may be absent.
struct IniDefaults {
    const char* plain = nullptr;
    const char* host = nullptr;
    const char* supportUser = nullptr;
    const char* supportHost = nullptr;
};

// The default that applies: the plain one; but when a support-user default is given and the
// prefix is "RS", the support-user default for the role "User" and the support-host default
// for the role "Host"; otherwise, for the role "Host" with a host default given, that one.
const char* ChooseIniDefault(std::string_view prefix, std::string_view role,
                             const IniDefaults& defaults);

// A session id that can name the settings file: no '/', '\', "..", and no control character.
bool IsValidSettingsSessionId(std::string_view sessionId);

// Every byte but the unreserved characters of a URL (letters, digits, "-._~") as %XX.
std::string PercentEncode(std::string_view text);

// "<http|https>://<web server>/dovx$/netsession.asp?SID=<session id>&UID=<user id>&MID=<type>"
// with the session and user ids percent-encoded.
std::string BuildSettingsAddress(bool https, std::string_view webServer, std::string_view sessionId,
                                 std::string_view userId, int sessionType);

struct SettingsRequest {
    std::string webServer;
    std::string sessionId;
    std::string userId;
    int sessionType = 0;
    bool https = false;
    // Where the file goes; empty: the image folder (registry value `Image`).
    std::filesystem::path folder;
    DownloadOptions download;
};

class SettingsFile {
  public:
    SettingsFile() = default;
    ~SettingsFile();  // removes the downloaded file
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // InitIniFile's download: 0 at once when the file is already there; otherwise downloads
    // the settings address into "<session id>.ini" and keeps its path. 87 for a session id
    // that cannot name a file; the error of reading the image folder; or the download's error
    // (the path is then cleared).
    int Init(const SettingsRequest& request);

    bool HasFile() const;
    std::filesystem::path Path() const;

    // GetIniValue's look-up in section: "<prefix>.<role>.<key>", "<role>.<key>",
    // "<prefix>.<key>", then key; the first found is the answer. When none is found, the
    // chosen default, or an empty text when there is none. Without a file, the chosen default
    // or nothing.
    std::optional<std::string> Lookup(std::string_view section, std::string_view key,
                                      std::string_view prefix, std::string_view role,
                                      const IniDefaults& defaults) const;

    // Removes the downloaded file now; Init may fetch it again.
    void Remove();

  private:
    mutable std::mutex mutex_;  // guards path_
    std::mutex initMutex_;      // one download at a time
    std::filesystem::path path_;
};

// GetIniValue's copy into the caller's buffer: the value cut to size - 1 bytes and
// NUL-terminated; the buffer is left as it is when there is no value or no room.
void CopyIniValue(const std::optional<std::string>& value, char* buffer, std::size_t size);

}  // namespace netsession
