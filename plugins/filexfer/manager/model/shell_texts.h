// The texts a view shows for an item, found from its name and attributes alone, so that
// they come the same for this PC's items and the other PC's: the display name, the type
// name (the desktop's name of the MIME type matched by the name's extension) and the
// icon name of that type. The disk of neither computer is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <QString>

namespace ftx {

struct ShellInfo {
    QString displayName;
    QString typeName;
    QString iconName;         // the type's theme icon
    QString genericIconName;  // its generic theme icon
};

// Whether the name can be shown: no byte that Windows-1252 leaves undefined.
bool ShowableName(std::string_view wireName);
// nullopt when the name cannot be shown.
std::optional<ShellInfo> GetShellInfo(std::string_view wireName, std::uint32_t attributes);
// The texts of a folder ("." with the folder attribute).
ShellInfo FolderShellInfo();
// The type name alone, as the list compares it.
QString ShellTypeName(std::string_view wireName, std::uint32_t attributes);

}  // namespace ftx
