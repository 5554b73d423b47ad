#include "plugins/filexfer/manager/model/shell_texts.h"

#include <QMimeDatabase>

#include "platform/codepage.h"
#include "plugins/filexfer/engine/records.h"

namespace ftx {
namespace {

QMimeType TypeOf(std::string_view wireName, std::uint32_t attributes) {
    static const QMimeDatabase db;  // thread-safe; reads the MIME tables once
    if (attributes & kAttrDirectory) return db.mimeTypeForName(QStringLiteral("inode/directory"));
    return db.mimeTypeForFile(QString::fromStdString(platform::Cp1252ToUtf8(wireName)),
                              QMimeDatabase::MatchExtension);
}

ShellInfo InfoOf(const QMimeType& type, QString displayName) {
    return {std::move(displayName), type.comment(), type.iconName(), type.genericIconName()};
}

}  // namespace

bool ShowableName(std::string_view wireName) {
    for (unsigned char c : wireName)
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return false;
    return true;
}

std::optional<ShellInfo> GetShellInfo(std::string_view wireName, std::uint32_t attributes) {
    if (!ShowableName(wireName)) return std::nullopt;
    return InfoOf(TypeOf(wireName, attributes),
                  QString::fromStdString(platform::Cp1252ToUtf8(wireName)));
}

ShellInfo FolderShellInfo() { return InfoOf(TypeOf(".", kAttrDirectory), QStringLiteral(".")); }

QString ShellTypeName(std::string_view wireName, std::uint32_t attributes) {
    return TypeOf(wireName, attributes).comment();
}

}  // namespace ftx
