// Downloading an address into a file (the session's settings file, banners, other files the
// server offers), and the client's image folder that such files are kept in.
//
// The file is never half-written: the download goes to a temporary beside it, which is
// renamed over it only when the whole answer arrived with a success status. A failed or
// stopped download leaves an old file as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/event.h"
#include "session/proxy/proxy_request.h"
#include "session/util/export.h"

namespace netsession {

// The key of the client's own values, and its value that names the image folder.
inline constexpr const char* kClientKey = "Software\\Halvern\\Tandelo32";
inline constexpr const char* kImageFolderValue = "Image";
// The image folder's name in the user's cache when the registry names none.
inline constexpr const char* kDefaultImageFolderName = "tandelo";

inline constexpr std::uint32_t kDownloadConnectTimeoutMs = 30000;
// A download that receives nothing for this long is given up.
inline constexpr std::uint32_t kDownloadStallTimeoutMs = 60000;
inline constexpr long kDownloadMaxRedirects = 10;
// Bounds of each kind of download, on its size and on its whole time: the settings page is a
// few lines of text; other files the server offers (banners, pages) are larger.
inline constexpr std::uint64_t kServerFileMaxBytes = 256u << 20;
inline constexpr std::uint32_t kServerFileTimeoutMs = 10 * 60'000;
inline constexpr std::uint64_t kSettingsFileMaxBytes = 1u << 20;
inline constexpr std::uint32_t kSettingsFileTimeoutMs = 2 * 60'000;

struct DownloadOptions {
    // The proxy as "host:port"; empty for none; nothing for the system's setting.
    std::optional<std::string> proxy;
    // Credentials for the proxy's demand (407) only; a web server's 401 never gets them.
    ProxyCredentials proxyCredentials;
    std::uint32_t connectTimeoutMs = kDownloadConnectTimeoutMs;
    std::uint32_t stallTimeoutMs = kDownloadStallTimeoutMs;
    std::uint64_t maxBytes = kServerFileMaxBytes;      // a larger answer ends with 223
    std::uint32_t totalTimeoutMs = kServerFileTimeoutMs;  // a longer download ends with 258
    const platform::Event* stop = nullptr;  // set: the download ends with 995
    mode_t mode = 0644;                     // of a new file, less the umask
};

// Downloads an http or https address (following up to 10 redirects of the same kinds) into
// file. Returns 0, or: 87 for another kind of address; 2 for 404 and 410; 5 for 403; 1244
// for 401 and 407; 58 for any other status that is not a success or a bad answer; 258 when
// the server stalled or the whole download took longer than its bound; 223 for an answer
// larger than its bound; 995 when stopped; kWsaHostNotFound, kWsaConnectionRefused and other
// socket errors; or the error of creating or writing the file (2 when its folder is missing).
int Download(std::string_view address, const std::filesystem::path& file,
             const DownloadOptions& options = {});

// The image folder: the string value `Image` of the client key under HKEY_CURRENT_USER,
// else under HKEY_LOCAL_MACHINE, else DefaultImageFolder. 0 and the folder, or the error.
// Exported: the console keeps its client files in the same folder.
NETSESSION_API int ReadImageFolder(std::filesystem::path& folder);

// $XDG_CACHE_HOME/tandelo, else $HOME/.cache/tandelo; made with mode 0700 when missing.
// 0 and the folder; 2 when neither variable names an absolute folder; 3 when the name is
// taken by something that is no folder; or the error of making it.
int DefaultImageFolder(std::filesystem::path& folder);

// The path of a file named name in the image folder. 0; 87 when name is not a plain file
// name (empty, "." or "..", or holding '/' or a NUL); or the error of ReadImageFolder.
int ImageFolderFile(std::string_view name, std::filesystem::path& path);

}  // namespace netsession
