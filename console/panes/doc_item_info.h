// DocItemInfo: what the document manager knows of one item of the store (from a listing) or
// of a local file (from the file system), and the texts the document dialogs make of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct _CLINK;

namespace console {

struct DocItemInfo {
    bool listingRequested = false;  // a listing of this folder was asked for
    bool isFolder = false;
    std::string name;
    std::string parentPath;  // display form
    std::string description;
    std::uint64_t size = 0;  // bytes of a file, items of a folder
    std::string timeText;
    std::string fourth;  // the store's fourth string: kept, never shown
    std::string owner;
    bool readable = false;
    bool writeable = false;
    bool uploadable = false;
};

// The facts of a listing (1206: the listed folder) or of one of its entries (GetChild): the
// flag bytes 'D', 'R', 'W', 'U' at the start of the body, the size, strings 0 to 4 (the name
// with its slashes turned). Only the facts; the caller sets the parent path.
DocItemInfo ItemFromListing(const _CLINK* message);

// A local file's facts: a mount point counts as a folder that is readable, writeable and
// uploadable unless its mount is read-only. Nothing (name empty) when the path does not exist.
DocItemInfo ItemFromLocalFile(const std::filesystem::path& path);

// Whether a local folder takes files: writable, on a mount that is not read-only.
bool IsWriteableLocalFolder(const std::filesystem::path& path);

// The replace prompt's size: "1023 Bytes", "1.00 KB", "1.00 MB", "4.00 GB".
std::string ReplaceSizeText(std::uint64_t size);

// The properties dialog's texts.
std::string PropertiesSizeText(const DocItemInfo& item);  // "%llu Items" or "%llu Bytes"
std::string AttributesText(const DocItemInfo& item);      // "Readable Writeable"

// The replace prompt's sentence about the existing file.
std::string ExistingFileSentence(const DocItemInfo& existing);

}  // namespace console
