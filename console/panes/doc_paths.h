// Paths of the document manager's store tree. A display path joins the tree's item texts
// from the root with backslashes ("ConnectionPoint\Session (42)\notes.txt"); the store knows
// the session's own items directly under its root ("ConnectionPoint\notes.txt"), next to the
// shared folders "Public" and "Private". The mapper turns one form into the other; in the
// hidden recording client there is no session node and both forms are the same.
#pragma once

#include <string>
#include <string_view>

namespace console {

inline constexpr std::string_view kStoreRoot = "ConnectionPoint";

// Every forward slash made a backslash (store paths arrive with forward slashes).
std::string ToBackslashes(std::string path);

// The part after the last backslash (the whole path when it has none).
std::string LastComponent(std::string_view path);

// The part before the last backslash ("" when it has none).
std::string ParentOf(std::string_view path);

// Whether a name from the store may become a local file name: not empty, and no "/", "\",
// ".." or control character.
bool IsSafeStoreName(std::string_view name);

class DocPathMapper {
  public:
    // An empty session id's node is still "Session ()"; mapped false: no session node.
    DocPathMapper(const std::string& sessionId, bool mapped);

    bool Mapped() const { return mapped_; }
    // "Session (<id>)".
    const std::string& SessionNodeName() const { return sessionNode_; }
    // "ConnectionPoint\Session (<id>)", or the root when unmapped.
    std::string SessionNodePath() const;

    // Before every request: drops the session node's component below the root.
    std::string DisplayToStore(std::string_view display) const;
    // The display path of a listed folder (its store path, either slash).
    std::string ListedFolderToDisplay(std::string_view storePath) const;
    // The display path of the parent of a listed entry called `name`.
    std::string EntryParentToDisplay(std::string_view parentStorePath, std::string_view name) const;

  private:
    std::string Deeper(const std::string& path) const;

    std::string sessionNode_;
    bool mapped_;
};

}  // namespace console
