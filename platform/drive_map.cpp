#include "platform/drive_map.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/codepage.h"
#include "platform/test_variables.h"

namespace platform {
namespace {

std::optional<std::string> TestRoot() {
    const char* root = TestVariable("TANDELO_FILEXFER_ROOT");
    if (root == nullptr || root[0] != '/') return std::nullopt;
    std::string r = root;
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    return r;
}

// mountinfo escapes blanks and the like as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && std::all_of(oct.begin(), oct.end(),
                                               [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(oct, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

struct Mount {
    std::string point, type, source;
};

// The mount table in its order (a later mount on a point covers an earlier one).
std::vector<Mount> ReadMounts() {
    std::vector<Mount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        fields >> id >> parent >> devno >> root >> point;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        Mount m;
        tail >> m.type >> m.source;
        m.point = Unescape(point);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

bool Under(const std::string& point, const std::string& path) {
    if (point == "/") return !path.empty() && path[0] == '/';
    return path == point ||
           (path.size() > point.size() && path.compare(0, point.size(), point) == 0 &&
            path[point.size()] == '/');
}

// The file-system type of the mount that holds the folder.
std::string FsTypeOf(const std::vector<Mount>& mounts, const std::string& folder) {
    const Mount* best = nullptr;
    for (const Mount& m : mounts)
        if (Under(m.point, folder) && (best == nullptr || m.point.size() >= best->point.size()))
            best = &m;
    return best ? best->type : std::string();
}

bool BadWireChar(char c) {
    return c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
           c == '|' || c == '/';
}

}  // namespace

std::vector<Drive> ListDrives() {
    const std::vector<Mount> mounts = ReadMounts();
    if (auto root = TestRoot()) return {Drive{'C', *root, FsTypeOf(mounts, *root)}};
    std::vector<Drive> drives;
    drives.push_back(Drive{'C', "/", FsTypeOf(mounts, "/")});
    for (const Mount& m : mounts) {
        if (m.point == "/" || m.source.rfind("/dev/", 0) != 0) continue;
        struct stat st {};
        if (::stat(m.point.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        auto same = std::find_if(drives.begin(), drives.end(),
                                 [&](const Drive& d) { return d.mountPoint == m.point; });
        if (same != drives.end()) {
            same->fsType = m.type;
            continue;
        }
        if (drives.back().letter == 'Z') continue;
        drives.push_back(Drive{static_cast<char>(drives.back().letter + 1), m.point, m.type});
    }
    return drives;
}

std::optional<std::string> WireName(std::string_view localName) {
    auto cp = Utf8ToCp1252(localName);
    if (!cp) return std::nullopt;
    for (char c : *cp)
        if (BadWireChar(c) || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    return cp;
}

namespace {

// Where a drive letter's folder lies. C: needs no look at the mount table: it is the root
// file system (or the test root), which keeps a file's every path lookup off /proc.
std::optional<std::string> MountPointOf(char letter) {
    if (letter == 'C') return TestRoot().value_or("/");
    const auto drives = ListDrives();
    auto drive = std::find_if(drives.begin(), drives.end(),
                              [&](const Drive& d) { return d.letter == letter; });
    if (drive == drives.end()) return std::nullopt;
    return drive->mountPoint;
}

}  // namespace

std::optional<std::string> WireToLocal(std::string_view wire) {
    if (wire.size() < 2 || wire[1] != ':') return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(wire[0])));
    const auto mountPoint = MountPointOf(letter);
    if (!mountPoint) return std::nullopt;
    std::string local = *mountPoint == "/" ? "" : *mountPoint;
    std::string_view rest = wire.substr(2);
    std::string component;
    auto flush = [&]() -> bool {
        if (component.empty()) return true;
        std::string utf8 = Cp1252ToUtf8(component);
        if (utf8.find('\0') != std::string::npos) return false;
        local += "/" + utf8;
        component.clear();
        return true;
    };
    for (char c : rest) {
        if (c == '\\' || c == '/') {
            if (!flush()) return std::nullopt;
        } else {
            component.push_back(c);
        }
    }
    if (!flush()) return std::nullopt;
    if (local.empty()) local = "/";
    return local;
}

std::optional<std::string> LocalToWire(std::string_view local, std::size_t maxChars) {
    const auto drives = ListDrives();
    const Drive* best = nullptr;
    for (const auto& d : drives) {
        const std::string& mp = d.mountPoint;
        if (Under(mp, std::string(local)) && (best == nullptr || mp.size() > best->mountPoint.size())) best = &d;
    }
    if (best == nullptr) return std::nullopt;
    std::string wire = {best->letter, ':', '\\'};
    std::string_view rest =
        best->mountPoint == "/" ? local.substr(1) : local.substr(best->mountPoint.size());
    bool first = true;
    while (!rest.empty()) {
        const auto cut = rest.find('/');
        const std::string_view name = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (name.empty()) continue;
        auto w = WireName(name);
        if (!w) return std::nullopt;
        if (!first) wire.push_back('\\');
        wire += *w;
        first = false;
    }
    if (wire.size() > maxChars) return std::nullopt;
    return wire;
}

bool CaseSensitiveFs(std::string_view fsType) {
    static const char* kFolding[] = {"vfat", "msdos", "exfat", "fat", "ntfs", "ntfs3", "fuseblk"};
    for (const char* t : kFolding)
        if (fsType == t) return false;
    return true;
}

}  // namespace platform
