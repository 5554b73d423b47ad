// The content of one registry root in memory (keys, their values) and its file form. Key and
// value names keep the case they were created with and are found without regard to case.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Value types, numbered as the Win32 REG_ constants.
enum class RegType : std::uint32_t { String = 1, Binary = 3, Number = 4 };

struct RegValue {
    RegType type = RegType::Binary;
    // The bytes as stored; a string includes its terminating NUL, a number is 4 bytes
    // little-endian.
    std::vector<std::uint8_t> data;

    static RegValue FromString(std::string_view text);
    static RegValue FromNumber(std::uint32_t number);
    static RegValue FromBinary(std::span<const std::uint8_t> bytes);
    // The text of a string value, up to its first NUL; empty for other types.
    std::string Text() const;
    // The number of a number value; nullopt for other types.
    std::optional<std::uint32_t> Number() const;

    friend bool operator==(const RegValue&, const RegValue&) = default;
};

inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;

// The key path as its names ("Software\Halvern" gives two; "" is the root itself), or nullopt
// when a name is empty, too long or holds a NUL. One trailing backslash is allowed.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view keyPath);
bool IsValidValueName(std::string_view name);

class RegistryTree {
  public:
    RegistryTree();

    // Paths given to these members must be valid (SplitKeyPath); invalid ones act as missing.
    bool KeyExists(std::string_view keyPath) const;
    // Creates the key and every missing key above it.
    void CreateKey(std::string_view keyPath);
    // Removes the key with its subtree; false when it does not exist. The root cannot go.
    bool DeleteKey(std::string_view keyPath);
    const RegValue* FindValue(std::string_view keyPath, std::string_view name) const;
    // Creates the key when missing; replaces a value of the same name (keeping its old name).
    void SetValue(std::string_view keyPath, std::string_view name, RegValue value);
    bool DeleteValue(std::string_view keyPath, std::string_view name);
    // Names of the direct subkeys, ordered without regard to case.
    std::vector<std::string> SubkeyNames(std::string_view keyPath) const;
    // Names of the values, in the order they were created.
    std::vector<std::string> ValueNames(std::string_view keyPath) const;

    // The key's subtree as a tree of its own: the key becomes the root, the names below it
    // keep their case. An empty tree when the key does not exist.
    RegistryTree Subtree(std::string_view keyPath) const;
    // Replaces the key's values and everything below it with `subtree`'s content (the key
    // itself keeps its name; it is created when missing). "" replaces the whole tree.
    void ReplaceSubtree(std::string_view keyPath, const RegistryTree& subtree);

    // The file form: magic, version, payload length and CRC-32, then the keys, all
    // little-endian.
    std::vector<std::uint8_t> Serialize() const;
    // Replaces the content with the file's; kErrorBadFormat (11) for a damaged file, and the
    // content is then left unchanged.
    int Parse(std::span<const std::uint8_t> file);

  private:
    struct Key {
        std::string path;  // as created
        std::vector<std::pair<std::string, RegValue>> values;
    };
    const Key* Find(std::string_view keyPath) const;
    Key* Find(std::string_view keyPath);

    std::map<std::string, Key> keys_;  // by folded path; the root "" is always present
};

}  // namespace platform
