#include "testserver/store_path.h"

namespace testserver {
namespace {

constexpr std::size_t kMaxPartLength = 255;
constexpr std::size_t kMaxDepth = 64;

bool AcceptablePart(std::string_view part) {
    if (part.empty() || part == "." || part == ".." || part.size() > kMaxPartLength) return false;
    for (char c : part)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

}  // namespace

std::optional<std::vector<std::string>> SplitStorePath(std::string_view path) {
    std::vector<std::string> parts;
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    bool first = true;
    while (true) {
        const std::size_t cut = path.find_first_of("\\/");
        const std::string_view part = path.substr(0, cut);
        if (first) {
            if (part != kStoreRootName) return std::nullopt;
            first = false;
        } else {
            if (!AcceptablePart(part) || parts.size() >= kMaxDepth) return std::nullopt;
            parts.emplace_back(part);
        }
        if (cut == std::string_view::npos) break;
        path.remove_prefix(cut + 1);
    }
    return parts;
}

std::filesystem::path LocalStorePath(const std::filesystem::path& storeFolder,
                                     const std::vector<std::string>& parts) {
    std::filesystem::path local = storeFolder;
    for (const std::string& part : parts) local /= part;
    return local;
}

std::string StorePathText(const std::vector<std::string>& parts) {
    std::string text(kStoreRootName);
    for (const std::string& part : parts) {
        text += '/';
        text += part;
    }
    return text;
}

std::optional<std::string> RecordingFileName(std::string_view name) {
    if (!AcceptablePart(name) || name.find_first_of("\\/") != std::string_view::npos)
        return std::nullopt;
    std::string file(name);
    constexpr std::string_view kExtension = ".qrec";
    if (file.size() < kExtension.size() ||
        file.compare(file.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
        file += kExtension;
    if (file.size() > kMaxPartLength) return std::nullopt;
    return file;
}

}  // namespace testserver
