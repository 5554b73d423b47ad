#include "plugins/webshare/favorite_writer.h"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "plugins/webshare/remote_browse.h"

namespace webshare {
namespace fs = std::filesystem;
namespace {

// The longest file name the file systems take, in bytes.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kShortcutSuffix = ".url";

bool HasControl(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

// A folder or title that names one entry inside the Favorites folder.
bool IsPlainName(std::string_view name) {
    return name.find_first_of("\\/:") == std::string_view::npos && name != ".." &&
           !HasControl(name);
}

}  // namespace

std::optional<fs::path> FavoritesFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && *data == '/') return fs::path(data) / "tandelo" / "Favorites";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        return fs::path(home) / ".local" / "share" / "tandelo" / "Favorites";
    return std::nullopt;
}

std::string ShortcutText(std::string_view address) {
    std::string text = "[DEFAULT]\r\nBASEURL=";
    text.append(address).append("\r\n[InternetShortcut]\r\nURL=");
    text.append(address).append("\r\n");
    return text;
}

std::optional<fs::path> WriteFavorite(const fs::path& favorites, std::string_view folder,
                                      std::string_view title, std::string_view address) {
    if (!IsPlainName(folder) || !IsPlainName(title) || title.empty() || title == ".")
        return std::nullopt;
    if (address.find_first_of("\r\n") != std::string_view::npos || HasControl(address) ||
        !IsWebAddress(address))
        return std::nullopt;
    const std::string folderName = platform::Cp1252ToUtf8(folder);
    const std::string fileName = platform::Cp1252ToUtf8(title) + std::string(kShortcutSuffix);
    if (folderName.size() > kMaxNameBytes || fileName.size() > kMaxNameBytes) return std::nullopt;

    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(favorites, ec))) {
        fs::create_directories(favorites, ec);
        if (ec) return std::nullopt;
        ::chmod(favorites.c_str(), 0700);
    }
    fs::path directory = favorites;
    if (!folder.empty() && folder != ".") {
        const fs::path sub = favorites / folderName;
        const fs::file_status status = fs::symlink_status(sub, ec);
        if (status.type() == fs::file_type::not_found) {
            if (fs::create_directory(sub, ec) && !ec) directory = sub;
        } else if (status.type() == fs::file_type::directory) {
            directory = sub;
        }
        // Anything else (a file, a link) leaves the shortcut in the Favorites folder itself.
    }
    const fs::path target = directory / fileName;
    // A temporary beside the shortcut renamed over it: a link of that name is replaced, never
    // followed, and an existing shortcut is replaced whole.
    if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
    if (platform::WriteFileAtomic(target, ShortcutText(address), 0644) != 0) return std::nullopt;
    return target;
}

}  // namespace webshare
