// One node of a drive's directory tree as the file manager knows it: a folder or a file of
// this PC or of the other PC, with the facts its last listing reported and the texts the
// views show. A node owns its children; its parent deletes it. Children are keyed by name:
// exactly on a drive whose file system tells names apart by case, else without regard to
// case, so that a re-listing refreshes the nodes in place.
//
// Nodes belong to the file manager's GUI thread; nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <QString>

namespace ftx {

class CLocaleFormat;

// What a listing reports of one item.
struct SDirFacts {
    std::uint32_t attributes = 0;
    std::uint64_t creation = 0, access = 0, write = 0;  // FILETIME
    std::uint32_t sizeHigh = 0, sizeLow = 0;
};

// Ways a node is made.
struct SNodeKind {
    bool isLocal = false;        // on this PC
    bool caseSensitive = true;   // how its children's names are keyed
    bool listRoot = false;       // the attendee root
};

class CDir {
  public:
    using ChildMap = std::unordered_map<std::string, std::unique_ptr<CDir>>;
    using Position = ChildMap::const_iterator;

    CDir(const SDirFacts& facts, std::string name, CDir* parent, const SNodeKind& kind,
         const CLocaleFormat* locale);
    ~CDir();
    CDir(const CDir&) = delete;
    CDir& operator=(const CDir&) = delete;

    // Adds an entry or refreshes the one under the same key (its texts are resolved again).
    CDir* AddChild(const SDirFacts& facts, const std::string& name);
    // Moves the child to its new name's key. When another node held that key it is taken
    // out and handed back (the caller tells the views before it is freed).
    std::unique_ptr<CDir> RenameChild(CDir* child, const std::string& newName);
    // Takes the child (and its subtree) out of the map; the caller frees it.
    std::unique_ptr<CDir> TakeChild(CDir* child);
    void RemoveChild(CDir* child) { TakeChild(child); }
    void DeleteChildren();

    // The next child with every `mustHave` bit and no `mustNot` bit; begin with
    // ChildrenBegin() and stop at ChildrenEnd().
    CDir* GetNextChild(Position& pos, std::uint32_t mustHave, std::uint32_t mustNot) const;
    Position ChildrenBegin() const { return children_.cbegin(); }
    Position ChildrenEnd() const { return children_.cend(); }
    std::size_t ChildCount() const { return children_.size(); }
    bool HasSubfolders() const;
    std::size_t CountDescendants() const;

    std::string GetPath(bool withName) const;
    std::string GetFullPath() const;
    const std::string& GetName() const { return name_; }
    std::uint32_t GetAttributes() const { return facts_.attributes; }
    const SDirFacts& Facts() const { return facts_; }
    bool IsFolder() const;
    double GetSize() const;
    std::string GetExtension() const;
    CDir* Parent() const { return parent_; }
    bool IsLocal() const { return kind_.isLocal; }
    bool IsListRoot() const { return kind_.listRoot; }

    // The shell texts, resolved on first use: the name's and the size's at once, the type's
    // (type name and icons) when first asked for.
    void ResolveShellInfo();
    void ResolveTypeInfo();
    const QString& GetDisplayName();
    const QString& GetTypeName();
    const QString& GetIconName();
    const QString& GetGenericIconName();
    const QString& GetSizeText();
    const QString& GetDateText();
    bool TextsResolved() const { return resolved_; }
    // The parent folder's path in proper case with a trailing backslash, and the display name.
    QString GetDisplayFolder();
    // The word of the protected-item warning ("system", "read-only", "hidden"), or empty.
    std::string ProtectedWord() const;

    CDir* FindByPath(std::string_view path);
    CDir* FindFirstUnloaded(std::string_view path);
    CDir* FindChild(std::string_view name) const;

    bool listingComplete = false;
    bool entry = false, ticked = false;  // attendee rows
    std::string nodeName;                // an attendee's user id

  private:
    std::string Key(std::string_view name) const;

    SDirFacts facts_;
    std::string name_;
    CDir* parent_;
    SNodeKind kind_;
    const CLocaleFormat* locale_;
    ChildMap children_;

    bool resolved_ = false, typeResolved_ = false;
    QString displayName_, typeName_, iconName_, genericIconName_, sizeText_, dateText_;
};

// An entry name that may enter the model: not empty, ".", "..", and without a path
// separator, a drive colon or a control character.
bool AcceptableEntryName(std::string_view name);

}  // namespace ftx
