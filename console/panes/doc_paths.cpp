#include "console/panes/doc_paths.h"

#include <algorithm>
#include <cctype>

namespace console {
namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool IsSharedFolderName(std::string_view name) {
    const std::string lower = Lower(name);
    return lower == "public" || lower == "private";
}

}  // namespace

std::string ToBackslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string LastComponent(std::string_view path) {
    const auto slash = path.rfind('\\');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ParentOf(std::string_view path) {
    const auto slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

bool IsSafeStoreName(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

DocPathMapper::DocPathMapper(const std::string& sessionId, bool mapped)
    : sessionNode_("Session (" + sessionId + ")"), mapped_(mapped) {}

std::string DocPathMapper::SessionNodePath() const {
    std::string root(kStoreRoot);
    return mapped_ ? root + "\\" + sessionNode_ : root;
}

std::string DocPathMapper::DisplayToStore(std::string_view display) const {
    std::string path(display);
    if (!mapped_) return path;
    const std::string prefix = std::string(kStoreRoot) + "\\" + sessionNode_;
    if (path == prefix) return std::string(kStoreRoot);
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
        path[prefix.size()] == '\\') {
        return std::string(kStoreRoot) + path.substr(prefix.size());
    }
    return path;
}

std::string DocPathMapper::Deeper(const std::string& path) const {
    // "ConnectionPoint\first\..." gets the session node after the root unless first is a
    // shared folder.
    const std::size_t rootEnd = kStoreRoot.size();
    if (path.size() <= rootEnd || path[rootEnd] != '\\') return path;
    const std::size_t firstEnd = path.find('\\', rootEnd + 1);
    const std::string first = path.substr(rootEnd + 1, firstEnd == std::string::npos
                                                           ? std::string::npos
                                                           : firstEnd - rootEnd - 1);
    if (IsSharedFolderName(first)) return path;
    return path.substr(0, rootEnd) + "\\" + sessionNode_ + path.substr(rootEnd);
}

std::string DocPathMapper::ListedFolderToDisplay(std::string_view storePath) const {
    std::string path = ToBackslashes(std::string(storePath));
    if (!mapped_) return path;
    if (path == kStoreRoot) return SessionNodePath();
    return Deeper(path);
}

std::string DocPathMapper::EntryParentToDisplay(std::string_view parentStorePath,
                                                std::string_view name) const {
    std::string path = ToBackslashes(std::string(parentStorePath));
    if (!mapped_) return path;
    if (path == kStoreRoot) return IsSharedFolderName(name) ? path : SessionNodePath();
    return Deeper(path);
}

}  // namespace console
