#include "platform/registry_tree.h"

#include <zlib.h>

#include <algorithm>

#include "platform/byte_io.h"
#include "platform/errors.h"
#include "platform/nocase.h"

namespace platform {
namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'R', 'E', 'G'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 16;

std::string JoinPath(const std::vector<std::string>& names) {
    std::string path;
    for (const auto& name : names) {
        if (!path.empty()) path += '\\';
        path += name;
    }
    return path;
}

// The folded form of a valid path, which is the key of the map.
std::optional<std::string> FoldedPath(std::string_view keyPath) {
    auto names = SplitKeyPath(keyPath);
    if (!names) return std::nullopt;
    return FoldCase(JoinPath(*names));
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes the length as a 32-bit count; feed large buffers in pieces.
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
        bytes = bytes.subspan(n);
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

RegValue RegValue::FromString(std::string_view text) {
    RegValue v;
    v.type = RegType::String;
    v.data.assign(text.begin(), text.end());
    v.data.push_back(0);
    return v;
}

RegValue RegValue::FromNumber(std::uint32_t number) {
    RegValue v;
    v.type = RegType::Number;
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    return v;
}

RegValue RegValue::FromBinary(std::span<const std::uint8_t> bytes) {
    RegValue v;
    v.type = RegType::Binary;
    v.data.assign(bytes.begin(), bytes.end());
    return v;
}

std::string RegValue::Text() const {
    if (type != RegType::String) return {};
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    return std::string(data.begin(), end);
}

std::optional<std::uint32_t> RegValue::Number() const {
    if (type != RegType::Number || data.size() != 4) return std::nullopt;
    std::uint32_t n = 0;
    ByteReader(data).ReadU32(n);
    return n;
}

std::optional<std::vector<std::string>> SplitKeyPath(std::string_view keyPath) {
    if (!keyPath.empty() && keyPath.back() == '\\') keyPath.remove_suffix(1);
    std::vector<std::string> names;
    if (keyPath.empty()) return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = keyPath.find('\\', start);
        const std::string_view name = keyPath.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.empty() || name.size() > kMaxKeyNameLength ||
            name.find('\0') != std::string_view::npos)
            return std::nullopt;
        names.emplace_back(name);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return names;
}

bool IsValidValueName(std::string_view name) {
    return name.size() <= kMaxValueNameLength && name.find('\0') == std::string_view::npos;
}

RegistryTree::RegistryTree() {
    keys_.emplace(std::string(), Key{});
}

const RegistryTree::Key* RegistryTree::Find(std::string_view keyPath) const {
    const auto folded = FoldedPath(keyPath);
    if (!folded) return nullptr;
    const auto it = keys_.find(*folded);
    return it == keys_.end() ? nullptr : &it->second;
}

RegistryTree::Key* RegistryTree::Find(std::string_view keyPath) {
    return const_cast<Key*>(std::as_const(*this).Find(keyPath));
}

bool RegistryTree::KeyExists(std::string_view keyPath) const {
    return Find(keyPath) != nullptr;
}

void RegistryTree::CreateKey(std::string_view keyPath) {
    const auto names = SplitKeyPath(keyPath);
    if (!names) return;
    std::vector<std::string> prefix;
    for (const auto& name : *names) {
        prefix.push_back(name);
        const std::string path = JoinPath(prefix);
        keys_.try_emplace(FoldCase(path), Key{path, {}});
    }
}

bool RegistryTree::DeleteKey(std::string_view keyPath) {
    const auto folded = FoldedPath(keyPath);
    if (!folded || folded->empty() || !keys_.contains(*folded)) return false;
    const std::string below = *folded + '\\';
    for (auto it = keys_.lower_bound(below); it != keys_.end() && it->first.starts_with(below);)
        it = keys_.erase(it);
    keys_.erase(*folded);
    return true;
}

const RegValue* RegistryTree::FindValue(std::string_view keyPath, std::string_view name) const {
    const Key* key = Find(keyPath);
    if (key == nullptr) return nullptr;
    for (const auto& [valueName, value] : key->values)
        if (EqualNoCase(valueName, name)) return &value;
    return nullptr;
}

void RegistryTree::SetValue(std::string_view keyPath, std::string_view name, RegValue value) {
    if (!IsValidValueName(name)) return;
    CreateKey(keyPath);
    Key* key = Find(keyPath);
    if (key == nullptr) return;
    for (auto& [valueName, existing] : key->values) {
        if (EqualNoCase(valueName, name)) {
            existing = std::move(value);
            return;
        }
    }
    key->values.emplace_back(std::string(name), std::move(value));
}

bool RegistryTree::DeleteValue(std::string_view keyPath, std::string_view name) {
    Key* key = Find(keyPath);
    if (key == nullptr) return false;
    const auto it = std::find_if(key->values.begin(), key->values.end(),
                                 [&](const auto& v) { return EqualNoCase(v.first, name); });
    if (it == key->values.end()) return false;
    key->values.erase(it);
    return true;
}

std::vector<std::string> RegistryTree::SubkeyNames(std::string_view keyPath) const {
    std::vector<std::string> names;
    const auto folded = FoldedPath(keyPath);
    if (!folded || !keys_.contains(*folded)) return names;
    const std::string below = folded->empty() ? std::string() : *folded + '\\';
    for (auto it = keys_.lower_bound(below); it != keys_.end() && it->first.starts_with(below);
         ++it) {
        if (it->first.size() == below.size()) continue;  // the root itself
        if (it->first.find('\\', below.size()) != std::string::npos) continue;
        names.push_back(it->second.path.substr(below.size()));
    }
    return names;
}

std::vector<std::string> RegistryTree::ValueNames(std::string_view keyPath) const {
    std::vector<std::string> names;
    if (const Key* key = Find(keyPath))
        for (const auto& value : key->values) names.push_back(value.first);
    return names;
}

RegistryTree RegistryTree::Subtree(std::string_view keyPath) const {
    RegistryTree subtree;
    const auto folded = FoldedPath(keyPath);
    if (!folded) return subtree;
    const auto top = keys_.find(*folded);
    if (top == keys_.end()) return subtree;
    subtree.keys_.begin()->second.values = top->second.values;
    const std::size_t prefix = folded->empty() ? 0 : folded->size() + 1;
    const std::string below = folded->empty() ? std::string() : *folded + '\\';
    for (auto it = keys_.lower_bound(below); it != keys_.end() && it->first.starts_with(below);
         ++it) {
        if (it->first.size() == below.size()) continue;  // the whole tree's root
        Key key{it->second.path.substr(prefix), it->second.values};
        subtree.keys_.emplace(it->first.substr(prefix), std::move(key));
    }
    return subtree;
}

void RegistryTree::ReplaceSubtree(std::string_view keyPath, const RegistryTree& subtree) {
    const auto folded = FoldedPath(keyPath);
    if (!folded) return;
    if (folded->empty()) {
        keys_ = subtree.keys_;
        return;
    }
    CreateKey(keyPath);
    Key& top = keys_.at(*folded);
    const std::string below = *folded + '\\';
    for (auto it = keys_.lower_bound(below); it != keys_.end() && it->first.starts_with(below);)
        it = keys_.erase(it);
    const std::string topPath = top.path;
    top.values.clear();
    for (const auto& [foldedName, key] : subtree.keys_) {
        if (foldedName.empty()) {
            top.values = key.values;
            continue;
        }
        keys_.insert_or_assign(below + foldedName, Key{topPath + '\\' + key.path, key.values});
    }
}

std::vector<std::uint8_t> RegistryTree::Serialize() const {
    ByteWriter payload;
    payload.PutU32(static_cast<std::uint32_t>(keys_.size()));
    for (const auto& [folded, key] : keys_) {
        payload.PutU32(static_cast<std::uint32_t>(key.path.size()));
        payload.PutBytes(key.path);
        payload.PutU32(static_cast<std::uint32_t>(key.values.size()));
        for (const auto& [name, value] : key.values) {
            payload.PutU32(static_cast<std::uint32_t>(name.size()));
            payload.PutBytes(name);
            payload.PutU32(static_cast<std::uint32_t>(value.type));
            payload.PutU32(static_cast<std::uint32_t>(value.data.size()));
            payload.PutBytes(value.data);
        }
    }
    ByteWriter file;
    file.PutBytes(kMagic);
    file.PutU32(kVersion);
    file.PutU32(static_cast<std::uint32_t>(payload.Size()));
    file.PutU32(Crc32(payload.Bytes()));
    file.PutBytes(payload.Bytes());
    return file.Take();
}

int RegistryTree::Parse(std::span<const std::uint8_t> file) {
    ByteReader header(file);
    std::span<const std::uint8_t> magic;
    std::uint32_t version = 0, length = 0, crc = 0;
    if (!header.ReadBytes(4, magic) || !std::equal(magic.begin(), magic.end(), kMagic) ||
        !header.ReadU32(version) || version != kVersion || !header.ReadU32(length) ||
        !header.ReadU32(crc) || length != header.Remaining())
        return kErrorBadFormat;
    const auto payload = file.subspan(kHeaderSize);
    if (Crc32(payload) != crc) return kErrorBadFormat;

    ByteReader in(payload);
    std::map<std::string, Key> keys;
    std::uint32_t keyCount = 0;
    if (!in.ReadU32(keyCount)) return kErrorBadFormat;
    for (std::uint32_t k = 0; k < keyCount; ++k) {
        std::uint32_t pathLength = 0, valueCount = 0;
        Key key;
        if (!in.ReadU32(pathLength) || !in.ReadString(pathLength, key.path) ||
            !in.ReadU32(valueCount))
            return kErrorBadFormat;
        const auto names = SplitKeyPath(key.path);
        if (!names || JoinPath(*names) != key.path) return kErrorBadFormat;
        for (std::uint32_t v = 0; v < valueCount; ++v) {
            std::uint32_t nameLength = 0, type = 0, dataLength = 0;
            std::string name;
            std::span<const std::uint8_t> data;
            if (!in.ReadU32(nameLength) || !in.ReadString(nameLength, name) || !in.ReadU32(type) ||
                !in.ReadU32(dataLength) || !in.ReadBytes(dataLength, data))
                return kErrorBadFormat;
            if (!IsValidValueName(name)) return kErrorBadFormat;
            RegValue value;
            switch (static_cast<RegType>(type)) {
                case RegType::String:
                case RegType::Binary:
                    break;
                case RegType::Number:
                    if (dataLength != 4) return kErrorBadFormat;
                    break;
                default:
                    return kErrorBadFormat;
            }
            value.type = static_cast<RegType>(type);
            value.data.assign(data.begin(), data.end());
            for (const auto& existing : key.values)
                if (EqualNoCase(existing.first, name)) return kErrorBadFormat;
            key.values.emplace_back(std::move(name), std::move(value));
        }
        std::string folded = FoldCase(key.path);
        if (!keys.emplace(std::move(folded), std::move(key)).second) return kErrorBadFormat;
    }
    if (!in.AtEnd()) return kErrorBadFormat;

    // Every key above a stored key exists, as on Windows.
    std::vector<std::pair<std::string, Key>> parents;
    for (const auto& [folded, key] : keys) {
        auto names = *SplitKeyPath(key.path);
        while (!names.empty()) {
            names.pop_back();
            const std::string path = JoinPath(names);
            if (!keys.contains(FoldCase(path))) parents.emplace_back(FoldCase(path), Key{path, {}});
        }
    }
    for (auto& [folded, key] : parents) keys.try_emplace(std::move(folded), std::move(key));
    keys_ = std::move(keys);
    return kErrorSuccess;
}

}  // namespace platform
