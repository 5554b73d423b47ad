#include "plugins/filexfer/manager/model/dir_node.h"

#include "platform/codepage.h"
#include "platform/nocase.h"
#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/engine/path_text.h"
#include "plugins/filexfer/engine/records.h"
#include "plugins/filexfer/host/host_texts.h"
#include "plugins/filexfer/manager/model/locale_format.h"
#include "plugins/filexfer/manager/model/shell_texts.h"

namespace ftx {
namespace {
constexpr std::uint32_t kAttrSystem = 0x4;
constexpr std::size_t kMaxShownName = 259;
QString WireText(std::string_view text) {
    return QString::fromStdString(platform::Cp1252ToUtf8(text));
}
}  // namespace

bool AcceptableEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':') return false;
    return true;
}

CDir::CDir(const SDirFacts& facts, std::string name, CDir* parent, const SNodeKind& kind,
           const CLocaleFormat* locale)
    : facts_(facts), name_(std::move(name)), parent_(parent), kind_(kind), locale_(locale) {}

CDir::~CDir() = default;

std::string CDir::Key(std::string_view name) const {
    return kind_.caseSensitive ? std::string(name) : platform::FoldCase(name);
}

CDir* CDir::AddChild(const SDirFacts& facts, const std::string& name) {
    const std::string key = Key(name);
    SNodeKind kind = kind_;
    kind.listRoot = false;
    if (kind_.listRoot) {
        auto node = std::make_unique<CDir>(facts, name, this, kind, locale_);
        node->entry = node->ticked = true;
        CDir* made = node.get();
        children_[key] = std::move(node);
        return made;
    }
    if (auto it = children_.find(key); it != children_.end()) {
        CDir* node = it->second.get();
        node->facts_ = facts;
        node->name_ = name;
        node->resolved_ = false;
        node->sizeText_.clear();
        return node;
    }
    auto node = std::make_unique<CDir>(facts, name, this, kind, locale_);
    CDir* made = node.get();
    children_.emplace(key, std::move(node));
    return made;
}

std::unique_ptr<CDir> CDir::RenameChild(CDir* child, const std::string& newName) {
    auto it = children_.find(Key(child->name_));
    if (it == children_.end() || it->second.get() != child) return nullptr;
    std::unique_ptr<CDir> moving = std::move(it->second);
    children_.erase(it);
    moving->name_ = newName;
    moving->resolved_ = false;
    moving->sizeText_.clear();
    std::unique_ptr<CDir>& slot = children_[Key(newName)];
    std::unique_ptr<CDir> displaced = std::move(slot);
    slot = std::move(moving);
    return displaced;
}

std::unique_ptr<CDir> CDir::TakeChild(CDir* child) {
    auto it = children_.find(Key(child->name_));
    if (it == children_.end() || it->second.get() != child) return nullptr;
    std::unique_ptr<CDir> taken = std::move(it->second);
    children_.erase(it);
    return taken;
}

void CDir::DeleteChildren() { children_.clear(); }

CDir* CDir::GetNextChild(Position& pos, std::uint32_t mustHave, std::uint32_t mustNot) const {
    while (pos != children_.cend()) {
        CDir* node = pos->second.get();
        ++pos;
        const std::uint32_t a = node->facts_.attributes;
        if ((a & mustHave) == mustHave && (a & mustNot) == 0) return node;
    }
    return nullptr;
}

bool CDir::HasSubfolders() const {
    for (const auto& [key, node] : children_)
        if (node->IsFolder()) return true;
    return false;
}

std::size_t CDir::CountDescendants() const {
    std::size_t n = 0;
    for (const auto& [key, node] : children_) {
        ++n;
        if (node->IsFolder()) n += node->CountDescendants();
    }
    return n;
}

std::string CDir::GetPath(bool withName) const {
    if (!parent_) return withName ? name_ : std::string();
    std::string path = AddBackslash(parent_->GetFullPath());
    if (withName) path += name_;
    return path;
}

std::string CDir::GetFullPath() const {
    if (kind_.listRoot) return {};
    if (!parent_) return name_;
    return GetPath(true);
}

bool CDir::IsFolder() const { return (facts_.attributes & kAttrDirectory) != 0; }

double CDir::GetSize() const {
    return static_cast<double>((std::uint64_t(facts_.sizeHigh) << 32) | facts_.sizeLow);
}

std::string CDir::GetExtension() const {
    const auto dot = name_.rfind('.');
    return dot == std::string::npos ? std::string() : name_.substr(dot);
}

void CDir::ResolveShellInfo() {
    if (resolved_) return;
    displayName_ = WireText(ShowableName(name_) ? name_ : ProperCaseName(name_.substr(0, kMaxShownName)));
    resolved_ = true;
    typeResolved_ = false;
    if (entry) return;
    sizeText_ = QString::fromStdString(FormatSize(GetSize(), true, 1));
    dateText_.clear();  // written when first shown: a local-time conversion per row costs
}

// The type's texts come from the MIME database's name patterns, which cost far more than the
// rest of a row: they are looked up when a view first asks for them (the rows it shows, a
// sort by type), not for every file of a listing.
void CDir::ResolveTypeInfo() {
    ResolveShellInfo();
    if (typeResolved_) return;
    auto info = GetShellInfo(name_, facts_.attributes);
    if (!info) info = FolderShellInfo();
    iconName_ = info->iconName;
    genericIconName_ = info->genericIconName;
    if (!entry) typeName_ = info->typeName;
    typeResolved_ = true;
}

const QString& CDir::GetDisplayName() { return ResolveShellInfo(), displayName_; }
const QString& CDir::GetTypeName() { return ResolveTypeInfo(), typeName_; }
const QString& CDir::GetIconName() { return ResolveTypeInfo(), iconName_; }
const QString& CDir::GetGenericIconName() { return ResolveTypeInfo(), genericIconName_; }
const QString& CDir::GetSizeText() { return ResolveShellInfo(), sizeText_; }
const QString& CDir::GetDateText() {
    ResolveShellInfo();
    if (dateText_.isEmpty() && !entry && locale_) dateText_ = locale_->FormatDate(facts_.write);
    return dateText_;
}

QString CDir::GetDisplayFolder() {
    const std::string folder = AddBackslash(parent_ ? parent_->GetFullPath() : std::string());
    return WireText(ProperCaseName(folder)) + GetDisplayName();
}

std::string CDir::ProtectedWord() const {
    if (facts_.attributes & kAttrSystem) return "system";
    if (facts_.attributes & kAttrReadOnly) return "read-only";
    if (facts_.attributes & kAttrHidden) return "hidden";
    return {};
}

CDir* CDir::FindChild(std::string_view name) const {
    auto it = children_.find(Key(name));
    return it == children_.end() ? nullptr : it->second.get();
}

CDir* CDir::FindByPath(std::string_view path) {
    CDir* node = this;
    std::string rest(path);
    for (;;) {
        std::string part = PopPathComponent(rest);
        if (!part.empty() && part.back() == '\\') part.pop_back();
        CDir* child = node->FindChild(part);
        if (!child) return nullptr;
        if (rest.empty()) return child;
        node = child;
    }
}

CDir* CDir::FindFirstUnloaded(std::string_view path) {
    CDir* node = this;
    std::string rest(path);
    for (;;) {
        std::string part = PopPathComponent(rest);
        if (!part.empty() && part.back() == '\\') part.pop_back();
        CDir* child = node->FindChild(part);
        if (!child) return nullptr;
        if (!child->listingComplete) return child;
        node = child;
    }
}

}  // namespace ftx
