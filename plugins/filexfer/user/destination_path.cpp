#include "plugins/filexfer/user/destination_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <vector>

#include "platform/codepage.h"
#include "plugins/filexfer/engine/path_text.h"

namespace ftxuser {
namespace {

// Splits on the separator; "a\\b" gives {"a", "", "b"}.
std::vector<std::string_view> Components(std::string_view path, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find(separator, start);
        parts.push_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<std::string> RerootPath(std::string_view folder, std::string_view received,
                                      std::size_t maxChars) {
    while (!received.empty() && received.front() == '\\') received.remove_prefix(1);
    if (received.empty() || folder.empty()) return std::nullopt;
    for (const std::string_view part : Components(received, '\\')) {
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (part.find(':') != std::string_view::npos) return std::nullopt;  // a drive or a stream
    }
    std::string joined(folder);
    if (joined.back() != '\\') joined += '\\';
    joined += received;
    if (joined.size() > maxChars) return std::nullopt;
    return joined;
}

FolderCheck CheckTypedFolder(std::string_view typed) {
    FolderCheck check;
    if (typed.empty() || typed.front() != '/') {
        check.messageId = 49;
        return check;
    }
    std::vector<std::string_view> parts = Components(typed.substr(1), '/');
    // Only the last component may be empty: that is a trailing "/" (or the root itself).
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty()) {
            check.messageId = 49;
            return check;
        }
    }
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    std::string folder = "/";
    if (!parts.front().empty() && !IsDirectory(folder + std::string(parts.front()))) {
        check.messageId = 210;
        return check;
    }
    for (const std::string_view part : parts) {
        if (part.find_first_of(":*?\"<>|\\") != std::string_view::npos) {
            check.messageId = 55;
            return check;
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) folder += '/';
        folder += parts[i];
    }
    check.folder = std::move(folder);
    return check;
}

bool FitsWindows1252(std::string_view utf8) {
    return platform::Utf8ToCp1252(utf8).has_value();
}

std::string ProposedFolder(std::string_view wireSource, std::string_view home) {
    std::string folder(home);
    if (ftx::GetDriveLetter(wireSource) == '\0') return folder;
    // "D:\Reports\q1.doc" -> "Reports\": the source's folder below its drive's root.
    std::string below = ftx::GetDriveDir(wireSource);
    below.erase(0, below.size() >= 3 && below[2] == '\\' ? 3 : 2);
    if (below.empty()) return folder;
    for (char& c : below) {
        if (c == '\\') c = '/';
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + platform::Cp1252ToUtf8(below);
}

bool ProbeFolderWritable(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    const std::string base = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = base + ".tandelo-probe-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

std::string_view DestinationMessage(int messageId) {
    switch (messageId) {
        case 49:
            return "Drive name is invalid - please type a full path with drive letter, like "
                   "C:\\temp";
        case 55:
            return "A folder name cannot contain any of the follwing characters:\n"
                   "                    : * / \\ ? \" < > |";
        case 210:
            return "Invalid drive. Please re-enter drive letter, like C:\\";
        default:
            return {};
    }
}

}  // namespace ftxuser
