// A private-profile (INI) file with the semantics of the Windows profile functions (see
// ini_document.h). Every call reads the file afresh; every change rewrites it atomically.
// A missing file reads as empty and is created by the first write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_document.h"

namespace platform {

class IniFile {
  public:
    explicit IniFile(std::filesystem::path path);

    // nullopt when the file, the section or the key is missing.
    std::optional<std::string> Lookup(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue = {}) const;
    // GetPrivateProfileInt: the default when the key is missing or its value empty, else the
    // value's optional sign and leading digits (0 when there are none).
    int ReadInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;
    std::vector<IniEntry> ReadSection(std::string_view section) const;

    // The writers return 0 or a Win32 code: 87 (and nothing written) for a name or value that
    // holds CR or LF or is otherwise unfit (IsValidIni...), the error of reading the file when
    // it exists but cannot be read (it is then left alone), or the error of saving it.
    // Deleting what is not there succeeds and leaves the file untouched, as on Windows.
    int WriteString(std::string_view section, std::string_view key, std::string_view value);
    int DeleteKey(std::string_view section, std::string_view key);
    int DeleteSection(std::string_view section);
    int WriteSection(std::string_view section, const std::vector<IniEntry>& entries);

    const std::filesystem::path& Path() const { return path_; }

  private:
    // The document, or the error that kept it from being read (a missing file is empty).
    int Load(IniDocument& doc) const;
    int Save(const IniDocument& doc) const;

    std::filesystem::path path_;
};

}  // namespace platform
