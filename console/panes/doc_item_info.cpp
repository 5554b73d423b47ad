/*
 * Fills a DocItemInfo from a store message or from the file system and turns such records into the
 * texts of the dialogs. Both readers start from an empty record and return it as it is when there
 * is nothing to read, so an empty name is the sign of failure. Time and owner are plain text in
 * either case, which lets the dialogs show store and local items alike.
 */
#include "console/panes/doc_item_info.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <cstdio>
#include <ctime>
#include <system_error>

#include "console/panes/doc_paths.h"
#include "session/netsession.h"
#include "session/wire/link_message.h"

namespace console {
namespace {

// A missing string becomes empty, since building a std::string from a null pointer is undefined.
std::string StringOf(const _CLINK* message, int index) {
    const char* text = GetString(message, index);
    return text ? text : "";
}

std::string Format(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// The store's time text form: "Wed Jan  2 03:04:05 2030" (UTC).
std::string LocalTimeText(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!gmtime_r(&t, &utc)) return {};
    char buffer[32];
    if (std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &utc) == 0) return {};
    return buffer;
}

}  // namespace

DocItemInfo ItemFromListing(const _CLINK* message) {
    DocItemInfo item;
    // The length is tested first because the four flag bytes are read straight from the body.
    if (!message || message->tag != kClinkTag || !message->body || message->length < 4) {
        return item;
    }
    const std::uint8_t* flags = message->body;
    item.isFolder = flags[0] == 'D';
    item.readable = flags[1] == 'R';
    item.writeable = flags[2] == 'W';
    item.uploadable = flags[3] == 'U';
    item.size = static_cast<std::uint64_t>(GetInt64(message, 0, 8));
    item.name = ToBackslashes(StringOf(message, 0));
    item.description = StringOf(message, 1);
    item.owner = StringOf(message, 2);
    item.fourth = StringOf(message, 3);
    item.timeText = StringOf(message, 4);
    return item;
}

bool IsWriteableLocalFolder(const std::filesystem::path& path) {
    const QFileInfo info(QString::fromStdString(path.string()));
    if (!info.exists() || !info.isDir() || !info.isWritable()) return false;
    const QStorageInfo storage(info.absoluteFilePath());
    return storage.isValid() && !storage.isReadOnly();
}

DocItemInfo ItemFromLocalFile(const std::filesystem::path& path) {
    DocItemInfo item;
    const QFileInfo info(QString::fromStdString(path.string()));
    if (!info.exists()) return item;
    const QStorageInfo storage(info.absoluteFilePath());
    // A mount root keeps its whole path as name, as fileName() of / is empty.
    const bool mountRoot =
        info.isDir() && storage.isValid() && storage.rootPath() == info.absoluteFilePath();
    item.name = mountRoot ? info.absoluteFilePath().toStdString() : info.fileName().toStdString();
    item.parentPath = info.absolutePath().toStdString();
    item.isFolder = info.isDir();
    item.readable = info.isReadable();
    item.writeable = info.isDir() ? IsWriteableLocalFolder(path) : info.isWritable();
    // Overrides the values above: for a mount root only the mount's read-only state counts, and
    // this is the one place here that sets uploadable for a local item.
    if (mountRoot) {
        item.readable = true;
        item.writeable = item.uploadable = !storage.isReadOnly();
    }
    if (info.isDir()) {
        std::error_code error;
        std::uint64_t count = 0;
        // The error_code forms do not throw on an unreadable folder; the count reached so far
        // stands.
        for (auto it = std::filesystem::directory_iterator(path, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            ++count;
        }
        item.size = count;
    } else {
        item.size = static_cast<std::uint64_t>(info.size());
    }
    item.timeText = LocalTimeText(info.lastModified().toSecsSinceEpoch());
    item.owner = info.owner().toStdString();
    return item;
}

// The unit is chosen before rounding: 1536 gives 1.50 KB, 1048575 gives 1024.00 KB and 1048576
// gives 1.00 MB.
std::string ReplaceSizeText(std::uint64_t size) {
    if (size < 1024) return std::to_string(size) + " Bytes";
    if (size < 1048576) return Format("%3.2f KB", static_cast<double>(size) / 1024.0);
    if (size <= 1073741823) return Format("%3.2f MB", static_cast<double>(size) / 1048576.0);
    return Format("%1.2f GB", static_cast<double>(size) / 1073741824.0);
}

std::string PropertiesSizeText(const DocItemInfo& item) {
    return std::to_string(item.size) + (item.isFolder ? " Items" : " Bytes");
}

std::string AttributesText(const DocItemInfo& item) {
    std::string text;
    if (item.readable) text += "Readable ";
    // A folder counts as writeable when it takes uploads, even if writeable itself is false.
    const bool writeable = item.isFolder ? item.writeable || item.uploadable : item.writeable;
    if (writeable) text += "Writeable";
    return text;
}

std::string ExistingFileSentence(const DocItemInfo& existing) {
    return std::string("This folder already contains a ") +
           (existing.writeable ? "" : "read-only ") + "file named '" + existing.name + "'.";
}

}  // namespace console
