#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/read_file.h"

namespace platform {
namespace {

constexpr std::size_t kMaxIniSize = 64u << 20;

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

int IniFile::Load(IniDocument& doc) const {
    std::string text;
    const int rc = ReadWholeFile(path_, kMaxIniSize, text);
    if (rc == kErrorFileNotFound) {
        doc = IniDocument();
        return kErrorSuccess;
    }
    if (rc != kErrorSuccess) return rc;
    doc = IniDocument::Parse(text);
    return kErrorSuccess;
}

int IniFile::Save(const IniDocument& doc) const {
    return WriteFileAtomic(path_, doc.Serialize());
}

std::optional<std::string> IniFile::Lookup(std::string_view section, std::string_view key) const {
    IniDocument doc;
    if (Load(doc) != kErrorSuccess) return std::nullopt;
    return doc.Find(section, key);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    auto value = Lookup(section, key);
    return value ? std::move(*value) : std::string(defaultValue);
}

int IniFile::ReadInt(std::string_view section, std::string_view key, int defaultValue) const {
    const auto value = Lookup(section, key);
    if (!value || value->empty()) return defaultValue;
    return ParseProfileInt(*value);
}

std::vector<std::string> IniFile::SectionNames() const {
    IniDocument doc;
    if (Load(doc) != kErrorSuccess) return {};
    return doc.SectionNames();
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
    IniDocument doc;
    if (Load(doc) != kErrorSuccess) return {};
    return doc.KeyNames(section);
}

std::vector<IniEntry> IniFile::ReadSection(std::string_view section) const {
    IniDocument doc;
    if (Load(doc) != kErrorSuccess) return {};
    return doc.ReadSection(section);
}

int IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!IsValidIniSection(section) || !IsValidIniKey(key) || !IsValidIniValue(value))
        return kErrorInvalidParameter;
    IniDocument doc;
    if (const int rc = Load(doc); rc != kErrorSuccess) return rc;
    doc.Set(section, key, value);
    return Save(doc);
}

int IniFile::DeleteKey(std::string_view section, std::string_view key) {
    if (!IsValidIniSection(section) || !IsValidIniKey(key)) return kErrorInvalidParameter;
    IniDocument doc;
    if (const int rc = Load(doc); rc != kErrorSuccess) return rc;
    if (!doc.DeleteKey(section, key)) return kErrorSuccess;  // nothing to remove
    return Save(doc);
}

int IniFile::DeleteSection(std::string_view section) {
    if (!IsValidIniSection(section)) return kErrorInvalidParameter;
    IniDocument doc;
    if (const int rc = Load(doc); rc != kErrorSuccess) return rc;
    if (!doc.DeleteSection(section)) return kErrorSuccess;
    return Save(doc);
}

int IniFile::WriteSection(std::string_view section, const std::vector<IniEntry>& entries) {
    if (!IsValidIniSection(section)) return kErrorInvalidParameter;
    for (const auto& [key, value] : entries)
        if (!IsValidIniKey(key) || !IsValidIniValue(value)) return kErrorInvalidParameter;
    IniDocument doc;
    if (const int rc = Load(doc); rc != kErrorSuccess) return rc;
    doc.ReplaceSection(section, entries);
    return Save(doc);
}

}  // namespace platform
