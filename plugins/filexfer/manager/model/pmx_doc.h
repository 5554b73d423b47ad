// What the file manager knows of one drive of one computer: the drive's facts and free space
// and the tree of nodes listed so far. Replies of remote file operations are applied here,
// and every change is told to the views (the folder tree and the file list) as an update
// notice. A removal is told before the node is freed, so that a view drops every reference
// it holds; only then is the node deleted.
//
// One further document, the attendee document, has no drive: its single node is the root
// of the attendee list and it answers that node for every path.
//
// Documents belong to the file manager's GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/filexfer/engine/rfo_record.h"
#include "plugins/filexfer/manager/model/dir_node.h"
#include "plugins/filexfer/manager/model/drop_record.h"
#include "plugins/filexfer/manager/model/locale_format.h"

namespace ftx {

// Kinds of update notice.
enum eDirUpdate : std::int32_t {
    kUpdateLabel = 0,
    kUpdateFolderAdded = 1,
    kUpdateFolderMade = 2,
    kUpdateRenamed = 3,
    kUpdateFolderRemoved = 4,
    kUpdateFileAdded = 5,
    kUpdateFileDeleted = 6,
    kUpdateListingEnded = 7,
    kUpdateRow = 8,
    kUpdateFolderCleared = 9,
};

struct SDirUpdate {
    std::int32_t kind = 0;
    CDir* node = nullptr;  // for kinds 4 and 6 an identity only: freed after the notice
    std::optional<std::string> path;
    std::uint32_t value = 0;
};

class CPmxDoc;

// A view of a document.
class DirView {
  public:
    virtual ~DirView() = default;
    // `hint` is the parent node (the folder itself for kind 7), or null.
    virtual void OnUpdate(CPmxDoc& doc, const SDirUpdate& update, CDir* hint) = 0;
};

// The drive fields of one drives reply.
struct SDriveInfo {
    std::uint32_t number = 3;  // 1 = A
    std::uint32_t type = 0;
    std::string fsName;
    std::uint32_t fsFlags = 0;
    std::uint32_t maxComponent = 0;
    std::string label;
    std::uint32_t serial = 0;
    std::uint32_t sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    std::string curDir;

    char Letter() const { return static_cast<char>('A' + (number - 1) % 26); }
};
// The drive fields of a GET_DRIVES_RESP record; nullopt for another type or broken texts.
std::optional<SDriveInfo> ReadDriveInfo(const RfoRecord& reply);

// File-system flag: names are looked up with regard to case.
inline constexpr std::uint32_t kFsCaseSensitiveSearch = 0x1;

class CPmxDoc {
  public:
    // A drive document (Init makes its root) or the attendee document.
    explicit CPmxDoc(std::shared_ptr<const CLocaleFormat> locale, bool attendeeDocument = false);
    ~CPmxDoc();
    CPmxDoc(const CPmxDoc&) = delete;
    CPmxDoc& operator=(const CPmxDoc&) = delete;

    // `header` is the drive list's header of the computer ("This PC:  <name>").
    void Init(const SDriveInfo& drive, bool isLocal, const std::string& header = {});

    void AddView(DirView* view);
    void RemoveView(DirView* view);

    CDir* FindNode(std::string_view path) const;
    CDir* Root() const { return root_.get(); }

    // Each takes the reply block and frees it.
    void LabelDriveResp(const RfoRecord& reply);
    void FindFileResp(std::unique_ptr<RfoRecord> reply, SDropRecord* drop);
    void NewFolderResp(std::unique_ptr<RfoRecord> reply, bool madeByUser);
    void RenameResp(std::unique_ptr<RfoRecord> reply);
    void DeltreeResp(std::unique_ptr<RfoRecord> reply);
    void DelfileResp(std::unique_ptr<RfoRecord> reply);
    void TransferResp(std::unique_ptr<RfoRecord> block) {}
    void RemoveNode(CDir* node);
    void ClearFolder(CDir* node);

    const SDriveInfo& Drive() const { return drive_; }
    const std::string& Title() const { return title_; }
    int IsLocal() const { return isLocal_; }  // -1 before Init
    bool IsAttendeeDocument() const { return attendee_; }
    bool CaseSensitive() const { return (drive_.fsFlags & kFsCaseSensitiveSearch) != 0; }
    double TotalBytes() const { return totalBytes_; }
    double FreeBytes() const { return freeBytes_; }
    const CLocaleFormat& Locale() const { return *locale_; }

  private:
    void UpdateAllViews(const SDirUpdate& update, CDir* hint);
    // The node of the folder part of an entry's path ("C:\a\" of "C:\a\b").
    CDir* ParentOf(std::string_view entryPath) const;
    // Removes the node after telling the views with `update` (kind 4 or 6).
    void Remove(CDir* node, SDirUpdate update);

    std::shared_ptr<const CLocaleFormat> locale_;
    bool attendee_;
    int isLocal_ = -1;
    SDriveInfo drive_;
    std::string title_;
    double totalBytes_ = 0, freeBytes_ = 0;
    std::unique_ptr<CDir> root_;
    std::vector<DirView*> views_;
};

// A find-files reply's last entry is its summary when the reply ends its request.
bool FindReplyIsFinal(const RfoRecord& reply);

}  // namespace ftx
