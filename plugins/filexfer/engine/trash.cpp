// The freedesktop trash, on top of the file-operations interface.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "plugins/filexfer/engine/file_ops.h"

namespace ftx {
namespace {

std::string Parent(const std::string& path) {
    const auto cut = path.find_last_of('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return path.substr(0, cut);
}

std::string BaseName(const std::string& path) {
    const auto cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string DataHome() {
    if (const char* v = std::getenv("XDG_DATA_HOME"); v != nullptr && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
}

// The device of the path, or of its nearest existing ancestor.
int DeviceOf(FileOps& files, std::string path, std::uint64_t& device) {
    for (;;) {
        FileFacts f;
        if (files.Stat(path, f) == 0) {
            device = f.device;
            return 0;
        }
        if (path == "/" || path.empty()) return ENOENT;
        path = Parent(path);
    }
}

// The top folder of the mount that holds path's parent.
std::string MountTop(FileOps& files, const std::string& path, std::uint64_t device) {
    std::string top = Parent(path);
    while (top != "/") {
        const std::string up = Parent(top);
        FileFacts f;
        if (files.Stat(up, f) != 0 || f.device != device) break;
        top = up;
    }
    return top;
}

int MakeDirs(FileOps& files, const std::string& path, mode_t mode) {
    FileFacts f;
    if (files.Lstat(path, f) == 0) return f.isDir ? 0 : ENOTDIR;
    if (path != "/") {
        if (int rc = MakeDirs(files, Parent(path), mode); rc != 0) return rc;
    }
    const int rc = files.MakeDir(path, mode);
    return rc == EEXIST ? 0 : rc;
}

std::string EscapePath(const std::string& path) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string DeletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

int TrashInto(FileOps& files, const std::string& trash, const std::string& path) {
    const std::string filesDir = trash + "/files", infoDir = trash + "/info";
    if (int rc = MakeDirs(files, filesDir, 0700); rc != 0) return rc;
    if (int rc = MakeDirs(files, infoDir, 0700); rc != 0) return rc;
    const std::string base = BaseName(path);
    const std::string info = "[Trash Info]\nPath=" + EscapePath(path) +
                             "\nDeletionDate=" + DeletionDate() + "\n";
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const std::string infoPath = infoDir + "/" + name + ".trashinfo";
        int fd = -1;
        int rc = files.CreateExclusive(infoPath, 0600, fd);
        if (rc == EEXIST) continue;
        if (rc != 0) return rc;
        rc = files.WriteAt(fd, 0, {reinterpret_cast<const std::uint8_t*>(info.data()), info.size()});
        files.Close(fd);
        if (rc == 0) {
            rc = files.Rename(path, filesDir + "/" + name, true);
            if (rc == EEXIST) {
                files.Unlink(infoPath);
                continue;
            }
        }
        if (rc != 0) files.Unlink(infoPath);
        return rc;
    }
    return EEXIST;
}

}  // namespace

int MoveToTrash(FileOps& files, const std::string& path) {
    FileFacts target;
    if (int rc = files.Lstat(path, target); rc != 0) return rc;
    const std::string home = DataHome();
    std::uint64_t homeDevice = 0;
    if (DeviceOf(files, home, homeDevice) == 0 && homeDevice == target.device)
        return TrashInto(files, home + "/Trash", path);
    const std::string top = MountTop(files, path, target.device);
    const std::string trash =
        (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(::getuid());
    return TrashInto(files, trash, path);
}

}  // namespace ftx
