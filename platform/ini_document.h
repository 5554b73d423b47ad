// The text of a private-profile (INI) file, read and edited with the semantics of the Windows
// profile functions: section and key names compare without regard to case and the first match
// wins; whitespace around names and values is trimmed; a value in matching double or single
// quotes is read without them; lines starting with ';' are comments. Lines that are not
// changed are written back byte for byte, with their own line endings. Text is 8-bit and is
// never converted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using IniEntry = std::pair<std::string, std::string>;  // key, value

class IniDocument {
  public:
    IniDocument() = default;
    static IniDocument Parse(std::string_view text);
    std::string Serialize() const;

    // The value of the first such key in the first such section, unquoted.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const;
    // Every section header, in file order.
    std::vector<std::string> SectionNames() const;
    // The keys of the first such section, in file order.
    std::vector<std::string> KeyNames(std::string_view section) const;
    // The entries of the first such section, in file order, values unquoted.
    std::vector<IniEntry> ReadSection(std::string_view section) const;

    // The editors take names and values already checked (IsValidIni...). Set replaces the first
    // such key's value or adds the key at the end of the section, creating the section at the
    // end of the file.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    // False when there was no such key.
    bool DeleteKey(std::string_view section, std::string_view key);
    // Removes every section of that name with its lines; false when there was none.
    bool DeleteSection(std::string_view section);
    // The first such section gets exactly these entries (created when missing); later
    // sections of the same name go.
    void ReplaceSection(std::string_view section, const std::vector<IniEntry>& entries);

  private:
    enum class Kind { Other, Header, Entry };
    struct Line {
        std::string text;    // without its line ending
        std::string ending;  // "\r\n", "\n", or "" for a last line without one
        Kind kind = Kind::Other;
        std::string name;   // section name (header) or key (entry), trimmed
        std::string value;  // entry value, trimmed, quotes kept
    };
    static Line Classify(std::string text, std::string ending);
    Line MakeEntry(std::string_view key, std::string_view value) const;
    Line MakeHeader(std::string_view section) const;
    // Index of the first header with that name, or npos.
    std::size_t FindSection(std::string_view section, std::size_t from = 0) const;
    // One past the section's last line.
    std::size_t SectionEnd(std::size_t header) const;
    void EndLastLine();

    std::vector<Line> lines_;
    std::string newline_ = "\r\n";
};

// Names and values that a profile file can hold: no CR or LF anywhere; a section name that is
// not empty and holds no ']'; a key that is not empty, holds no '=' and does not start with
// ';' or '['.
bool IsValidIniSection(std::string_view section);
bool IsValidIniKey(std::string_view key);
bool IsValidIniValue(std::string_view value);

// GetPrivateProfileInt's reading of a value: optional sign, then the leading decimal digits
// (32-bit arithmetic); 0 when there are none.
int ParseProfileInt(std::string_view value);

}  // namespace platform
