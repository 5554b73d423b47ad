// This PC's drives and the Windows form of its paths, as they travel on the wire and stand in
// files that name paths in Windows form. C: is the root file system; other mounted
// block-device file systems get D: onward. Under TANDELO_TEST the variable
// TANDELO_FILEXFER_ROOT maps C:\ to a folder (and there are no other drives), so two
// processes on one machine can each serve their own folder.
//
// Wire paths are Windows-1252 with backslashes and at most 259 characters. A local name that
// cannot travel (outside Windows-1252, or holding \ : * ? " < > |) is never altered: it is
// refused (error 123), and so is any path too long for its field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::uint32_t kErrorInvalidName = 123;

struct Drive {
    char letter = 'C';
    std::string mountPoint;  // local folder, no trailing slash except for "/"
    std::string fsType;
};

std::vector<Drive> ListDrives();

// "C:\home\ann" -> "/home/ann"; nullopt for a path without a known drive.
std::optional<std::string> WireToLocal(std::string_view wirePath);
// "/home/ann" -> "C:\home\ann" under its longest mount prefix; nullopt when a name cannot
// travel or the result exceeds maxChars.
std::optional<std::string> LocalToWire(std::string_view localPath, std::size_t maxChars = 259);
// A local name's wire form, or nullopt when it cannot travel.
std::optional<std::string> WireName(std::string_view localName);
// Whether names on the file system differ by case (vfat and its kin do not).
bool CaseSensitiveFs(std::string_view fsType);

}  // namespace platform
