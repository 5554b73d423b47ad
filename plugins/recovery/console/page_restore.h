// The restore page (CPageRestore): the backups kept on the user's PC, restoring one of them,
// and undoing the last restore.
#pragma once

#include "plugins/recovery/console/reply_check.h"
#include "plugins/recovery/console/sheet_view.h"

namespace recovery::console {

// Control ids of the restore page.
inline constexpr int IDC_BACKUP_LIST = 212;
inline constexpr int IDC_RESTORE_REFRESH = 238;
inline constexpr int IDC_UNDO = 210;
inline constexpr int IDC_RESTORE = 209;
inline constexpr int IDC_UNDO_CHECK = 243;
inline constexpr int IDC_UNDO_LINE = 244;
inline constexpr int IDC_EXIT = 225;

// Fills the list of a restore or manage page from a list reply. The line to select is the
// one whose ID was selected before; `keepRow` falls back to the row selected before.
void FillBackupList(PageState& state, const std::vector<protocol::SConfigRecord>& records,
                    bool keepRow);
// True when the page's selected line is a backup (not a filler line).
bool BackupSelected(const PageState& state);

class CPageRestore {
  public:
    explicit CPageRestore(PageHost& host);

    const PageState& State() const { return state_; }
    void OnActivate();
    void OnCommand(int id);
    void OnCheckClicked(int id, bool checked);
    void OnSelectLine(int row);
    void OnReply(const Reply& reply);

  private:
    void Send(std::uint8_t type);
    void UpdateButtons();
    void OnUndoRecord(const Reply& reply);
    void OnRestoreReply(int status);
    void OnUndoReply(int status);
    void Changed() { host_.Changed(SheetPart::Restore); }

    PageHost& host_;
    PageState state_;
    bool hasRecords_ = false;
    bool hasUndo_ = false;
};

}  // namespace recovery::console
