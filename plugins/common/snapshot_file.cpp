#include "plugins/common/snapshot_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/test_variables.h"

namespace plugin {
namespace {

constexpr int kMaxCounter = 1000;

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A uniquely named temporary in the folder, open for writing; -1 when none can be made.
int MakeTemporary(const std::filesystem::path& folder, std::string& path) {
    std::string pattern = (folder / ".tandelo-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) path = pattern;
    return fd;
}

std::string CountedName(const std::string& name, int counter) {
    if (counter < 2) return name;
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    return stem + " (" + std::to_string(counter) + ")" + ext;
}

}  // namespace

std::uint64_t SnapshotClockMs() {
    if (const char* fixed = platform::TestVariable(kSnapshotClockVariable)) {
        std::uint64_t value = 0;
        const char* end = fixed + std::char_traits<char>::length(fixed);
        if (std::from_chars(fixed, end, value).ec == std::errc()) return value;
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

std::string SnapshotName(std::uint64_t unixMs, const char* prefix) {
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s %.2d%.2d%.4d-%.2d%.2d%.2d%.3d.bmp", prefix, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(unixMs % 1000));
    return text;
}

bool FolderWritable(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::string path;
    const int fd = MakeTemporary(folder, path);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(path.c_str());
    return true;
}

std::optional<std::filesystem::path> WriteSnapshot(const std::filesystem::path& folder,
                                                   const std::string& name,
                                                   std::span<const std::uint8_t> bytes) {
    std::string temporary;
    const int fd = MakeTemporary(folder, temporary);
    if (fd < 0) return std::nullopt;
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    std::optional<std::filesystem::path> result;
    if (written) {
        // link() refuses an existing name: the first file of a name stays.
        for (int counter = 1; counter <= kMaxCounter && !result; ++counter) {
            const std::filesystem::path target = folder / CountedName(name, counter);
            if (::link(temporary.c_str(), target.c_str()) == 0) {
                ::chmod(target.c_str(), 0644);
                result = target;
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    ::unlink(temporary.c_str());
    return result;
}

}  // namespace plugin
