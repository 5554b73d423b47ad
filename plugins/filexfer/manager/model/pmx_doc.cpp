#include "plugins/filexfer/manager/model/pmx_doc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugins/common/debug_trace.h"
#include "plugins/filexfer/engine/path_text.h"

namespace ftx {
namespace {

constexpr std::size_t kNameField = 260;
// A listing asked for without a file-depth limit keeps a depth left above this.
constexpr std::uint32_t kUnlimitedDepthLeft = 2147482647u;
constexpr std::uint32_t kListingModeBelow = 2;

struct Entry {
    SDirFacts facts;
    std::uint32_t reserved0 = 0, reserved1 = 0;
    std::string path;
    bool named = false;  // the name field ends inside its 260 bytes
};

Entry ReadEntry(std::span<const std::uint8_t> in) {
    Entry e;
    e.facts.attributes = GetU32(in, find::kAttributes);
    e.facts.creation = GetU64(in, find::kCreation);
    e.facts.access = GetU64(in, find::kAccess);
    e.facts.write = GetU64(in, find::kWrite);
    e.facts.sizeHigh = GetU32(in, find::kSizeHigh);
    e.facts.sizeLow = GetU32(in, find::kSizeLow);
    e.reserved0 = GetU32(in, find::kReserved0);
    e.reserved1 = GetU32(in, find::kReserved1);
    e.named = GetText(in, find::kName, kNameField, e.path);
    return e;
}

// The bytes a reply travels with.
std::span<const std::uint8_t> Held(const RfoRecord& r) {
    return std::span<const std::uint8_t>(r.bytes).first(std::min(r.length, r.bytes.size()));
}

// The entries a find-files reply holds, or nullopt when its count runs past the record.
std::optional<std::uint32_t> EntryCount(const RfoRecord& r) {
    const auto held = Held(r);
    if (held.size() < kRfoHeadSize) return std::nullopt;
    const std::uint32_t count = r.U32(kRfoCountOffset);
    if (count > (held.size() - kRfoHeadSize) / kFindDataSize) return std::nullopt;
    return count;
}

std::span<const std::uint8_t> EntryBytes(const RfoRecord& r, std::uint32_t i) {
    return Held(r).subspan(kRfoDataOffset + std::size_t(i) * kFindDataSize, kFindDataSize);
}

bool TypeIs(const RfoRecord& r, std::uint32_t type, const char* where) {
    if (r.Type() == type) return true;
    plugin::DebugLog(plugin::kTraceImportant, "CPmxDoc::%s(), Wrong reply type (eRfoType=%u)!\n", where,
                     r.Type());
    return false;
}

bool HasParts(std::string_view path) { return path.find_first_of("\\/") != std::string_view::npos; }

std::string FolderPart(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string NamePart(std::string_view path) {
    const auto cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

double Bytes(std::uint32_t clusters, const SDriveInfo& d) {
    return double(clusters) * double(d.sectorsPerCluster) * double(d.bytesPerSector);
}

}  // namespace

bool FindReplyIsFinal(const RfoRecord& reply) {
    if (reply.Status() != kRfoComplete) return false;
    if (reply.Type() != FIND_FILES_RESP) return true;
    const auto count = EntryCount(reply);
    if (!count || *count == 0) return true;
    return ReadEntry(EntryBytes(reply, *count - 1)).reserved0 != kListingModeBelow;
}

std::optional<SDriveInfo> ReadDriveInfo(const RfoRecord& r) {
    if (r.Type() != GET_DRIVES_RESP) return std::nullopt;
    SDriveInfo d;
    d.number = r.bytes.size() > rfo::kDrvNumber ? r.bytes[rfo::kDrvNumber] : 0;
    if (d.number < 1 || d.number > 26) return std::nullopt;
    d.type = r.U32(rfo::kDrvType);
    d.fsFlags = r.U32(rfo::kDrvFsFlags);
    d.maxComponent = r.U32(rfo::kDrvMaxComponent);
    d.serial = r.U32(rfo::kDrvSerial);
    d.sectorsPerCluster = r.U32(rfo::kDrvSectorsPerCluster);
    d.bytesPerSector = r.U32(rfo::kDrvBytesPerSector);
    d.freeClusters = r.U32(rfo::kDrvFreeClusters);
    d.totalClusters = r.U32(rfo::kDrvTotalClusters);
    if (!r.Text(rfo::kDrvFsName, 260, d.fsName) || !r.Text(rfo::kDrvDisplay, 260, d.label) ||
        !r.Text(rfo::kDrvCurDir, 260, d.curDir))
        return std::nullopt;
    return d;
}

CPmxDoc::CPmxDoc(std::shared_ptr<const CLocaleFormat> locale, bool attendeeDocument)
    : locale_(locale ? std::move(locale) : std::make_shared<CLocaleFormat>()),
      attendee_(attendeeDocument) {
    if (attendee_) {
        SNodeKind kind;
        kind.isLocal = true;
        kind.listRoot = true;
        SDirFacts facts;
        facts.attributes = kAttrDirectory;
        root_ = std::make_unique<CDir>(facts, "Attendees", nullptr, kind, locale_.get());
        isLocal_ = 1;
    }
}

CPmxDoc::~CPmxDoc() = default;

void CPmxDoc::Init(const SDriveInfo& drive, bool isLocal, const std::string& header) {
    drive_ = drive;
    isLocal_ = isLocal ? 1 : 0;
    title_ = header + "  " + std::string(1, drive.Letter()) + ":    ";
    totalBytes_ = Bytes(drive.totalClusters, drive);
    freeBytes_ = Bytes(drive.freeClusters, drive);
    if (root_) return;
    SNodeKind kind;
    kind.isLocal = isLocal;
    kind.caseSensitive = CaseSensitive();
    SDirFacts facts;
    facts.attributes = kAttrDirectory;
    root_ = std::make_unique<CDir>(facts, std::string(1, drive.Letter()) + ":\\", nullptr, kind,
                                   locale_.get());
}

void CPmxDoc::AddView(DirView* view) {
    if (std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CPmxDoc::RemoveView(DirView* view) { std::erase(views_, view); }

void CPmxDoc::UpdateAllViews(const SDirUpdate& update, CDir* hint) {
    const auto views = views_;  // a view may detach itself while it is told
    for (DirView* v : views)
        if (std::find(views_.begin(), views_.end(), v) != views_.end()) v->OnUpdate(*this, update, hint);
}

CDir* CPmxDoc::FindNode(std::string_view path) const {
    if (!root_) return nullptr;
    if (attendee_) return root_.get();
    if (path.size() == 3) return root_.get();
    std::string rest(path);
    PopPathComponent(rest);
    if (rest.empty()) return nullptr;
    return root_->FindByPath(rest);
}

CDir* CPmxDoc::ParentOf(std::string_view entryPath) const {
    const std::string folder = FolderPart(entryPath);
    if (folder.empty()) return nullptr;
    return FindNode(folder);
}

void CPmxDoc::LabelDriveResp(const RfoRecord& reply) {
    if (!TypeIs(reply, SET_VOL_LABEL_RESP, "LabelDriveResp")) return;
    std::string label;
    if (!reply.Text(rfo::kLabelText, kPathField, label)) return;
    drive_.label = label;
    UpdateAllViews({kUpdateLabel, nullptr, std::nullopt, reply.U32(kRfoValueOffset)}, nullptr);
}

void CPmxDoc::FindFileResp(std::unique_ptr<RfoRecord> reply, SDropRecord* drop) {
    if (!reply || !TypeIs(*reply, FIND_FILES_RESP, "FindFileResp")) return;
    const auto count = EntryCount(*reply);
    if (!count) {
        plugin::DebugLog(plugin::kTraceImportant, "CPmxDoc::FindFileResp(), Entry count beyond the reply!\n");
        return;
    }
    const std::uint32_t status = reply->Status();
    const std::uint32_t value = reply->U32(kRfoValueOffset);
    const bool hasSummary = status != kRfoMore && *count > 0;
    const std::uint32_t items = hasSummary ? *count - 1 : *count;
    for (std::uint32_t i = 0; i < items; ++i) {
        const Entry e = ReadEntry(EntryBytes(*reply, i));
        if (!e.named || e.path.empty()) {
            plugin::DebugLog(plugin::kTraceTidyUp, "CPmxDoc::FindFileResp(), Entry %u, file name blank!\n", i);
            continue;
        }
        const std::string name = NamePart(e.path);
        CDir* parent = HasParts(e.path) ? ParentOf(e.path) : nullptr;
        if (!parent || !AcceptableEntryName(name)) {
            plugin::DebugLog(plugin::kTraceTidyUp, "CPmxDoc::FindFileResp(), Entry %u skipped: %s\n", i,
                             e.path.c_str());
            continue;
        }
        CDir* node = parent->AddChild(e.facts, name);
        UpdateAllViews({node->IsFolder() ? kUpdateFolderAdded : kUpdateFileAdded, node, std::nullopt, value},
                       parent);
    }
    if (status != kRfoComplete || !hasSummary) return;
    const Entry summary = ReadEntry(EntryBytes(*reply, *count - 1));
    freeBytes_ = Bytes(summary.facts.sizeHigh, drive_);
    drive_.freeClusters = summary.facts.sizeHigh;
    CDir* folder = summary.named ? FindNode(summary.path) : nullptr;
    if (!folder) return;
    const std::uint32_t mode = summary.reserved0;
    if (mode != kListingModeBelow || summary.reserved1 > kUnlimitedDepthLeft) folder->listingComplete = true;
    if (mode == kListingModeBelow) return;
    UpdateAllViews({kUpdateListingEnded, folder, summary.path, value}, folder);
    if (drop) {
        if (folder == drop->dragFolder)
            drop->dragListed = true;
        else
            drop->dropListed = true;
    }
}

void CPmxDoc::NewFolderResp(std::unique_ptr<RfoRecord> reply, bool madeByUser) {
    if (!reply || !TypeIs(*reply, CREATE_DIR_RESP, "NewFolderResp") || reply->Status() != kRfoComplete)
        return;
    const Entry e = ReadEntry(std::span<const std::uint8_t>(reply->bytes).subspan(
        std::min(rfo::kMkdirRespFind, reply->bytes.size())));
    const std::string name = NamePart(e.path);
    CDir* parent = e.named && HasParts(e.path) ? ParentOf(e.path) : nullptr;
    if (!parent || !AcceptableEntryName(name)) return;
    CDir* node = parent->AddChild(e.facts, name);
    node->listingComplete = true;
    UpdateAllViews({madeByUser ? kUpdateFolderMade : kUpdateFolderAdded, node, std::nullopt,
                    reply->U32(kRfoValueOffset)},
                   parent);
}

void CPmxDoc::RenameResp(std::unique_ptr<RfoRecord> reply) {
    if (!reply || !TypeIs(*reply, MOVE_FILEEX_RESP, "RenameResp") || reply->Status() != kRfoComplete)
        return;
    std::string from;
    if (!reply->Text(rfo::kMoveOld, kPathField, from)) return;
    CDir* node = FindNode(from);
    if (!node || !node->Parent()) return;
    const Entry e = ReadEntry(std::span<const std::uint8_t>(reply->bytes).subspan(
        std::min(rfo::kMoveRespFind, reply->bytes.size())));
    const std::string name = NamePart(e.path);
    if (!e.named || !AcceptableEntryName(name)) return;
    CDir* parent = node->Parent();
    const std::string oldPath = node->GetFullPath();
    // A node that held the new name (on disk it is gone) leaves first.
    if (CDir* holder = parent->FindChild(name); holder && holder != node)
        Remove(holder, {holder->IsFolder() ? kUpdateFolderRemoved : kUpdateFileDeleted, holder,
                        holder->GetFullPath(), 0});
    parent->RenameChild(node, name);
    UpdateAllViews({kUpdateRenamed, node, oldPath, reply->U32(kRfoValueOffset)}, parent);
}

void CPmxDoc::DeltreeResp(std::unique_ptr<RfoRecord> reply) {
    if (!reply || !TypeIs(*reply, REMOVE_DIR_RESP, "DeltreeResp") || reply->Status() != kRfoComplete)
        return;
    std::string path;
    if (!reply->Text(rfo::kRmdirPath, kPathField, path)) return;
    CDir* node = FindNode(path);
    if (!node || !node->Parent()) return;
    const std::uint64_t raw = reply->U64At(rfo::kRmdirBytes);
    double freed;
    std::memcpy(&freed, &raw, sizeof freed);
    if (std::isfinite(freed) && freed > 0) freeBytes_ += freed;
    RemoveNode(node);
}

void CPmxDoc::DelfileResp(std::unique_ptr<RfoRecord> reply) {
    if (!reply || !TypeIs(*reply, DEL_FILE_RESP, "DelfileResp") || reply->Status() != kRfoComplete)
        return;
    std::string path;
    if (!reply->Text(rfo::kDelPath, kPathField, path)) return;
    CDir* node = FindNode(path);
    if (!node || !node->Parent()) return;
    freeBytes_ += node->GetSize();
    Remove(node, {kUpdateFileDeleted, node, path, reply->U32(kRfoValueOffset)});
}

void CPmxDoc::RemoveNode(CDir* node) {
    if (!node || !node->Parent()) return;
    Remove(node, {kUpdateFolderRemoved, node, node->GetFullPath(), 0});
}

void CPmxDoc::Remove(CDir* node, SDirUpdate update) {
    CDir* parent = node->Parent();
    UpdateAllViews(update, parent);
    parent->RemoveChild(node);
}

void CPmxDoc::ClearFolder(CDir* node) {
    if (!node) return;
    // The views drop what they hold of the folder's subtree first; then it is freed.
    UpdateAllViews({kUpdateFolderCleared, node, node->GetFullPath(), 0}, node->Parent());
    node->DeleteChildren();
}

}  // namespace ftx
