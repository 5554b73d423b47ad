// The manage page (CPageDelete): deleting and renaming the backups kept on the user's PC, and
// how many backups it keeps. The rename dialog and the delete question each keep the
// configuration ID of the line they were opened for, so that a list that changes meanwhile
// never redirects them to another backup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/recovery/console/reply_check.h"
#include "plugins/recovery/console/sheet_view.h"

namespace recovery::console {

// Control ids of the manage page and the rename dialog.
inline constexpr int IDC_MANAGE_REFRESH = 223;
inline constexpr int IDC_DELETE = 214;
inline constexpr int IDC_RENAME = 215;
inline constexpr int IDC_MAX_CONFIGS = 224;
inline constexpr int IDC_APPLY = 253;
inline constexpr int IDC_RENAME_EDIT = 247;
inline constexpr int IDC_RENAME_OK = 245;
inline constexpr int IDC_RENAME_CANCEL = 246;
// The drop-down list holds "10" to "99": entry n is n + 10.
inline constexpr int kMinMaxConfigs = 10;
inline constexpr int kMaxMaxConfigs = 99;

class CPageDelete {
  public:
    explicit CPageDelete(PageHost& host);

    const PageState& State() const { return state_; }
    void OnActivate();
    void OnCommand(int id);
    void OnSelectLine(int row);
    void OnComboSelect(int index);
    void OnReply(const Reply& reply);
    // The rename dialog's OK with its text, and its Cancel.
    void OnRenameOk(const std::string& text);
    void OnRenameCancel();
    bool RenameOpen() const { return renameId_.has_value(); }

  private:
    void Send(std::uint8_t type);
    void SendRecord(std::uint8_t type, std::uint32_t id, const std::string& description);
    void Delete();
    void Rename();
    void Apply();
    void UpdateApply();
    void Status(int status, int ok, int badSize, int initial9x, int initial, int initialStatus,
                int failed);
    void Changed() { host_.Changed(SheetPart::Manage); }

    PageHost& host_;
    PageState state_;
    bool hasRecords_ = false;
    std::optional<protocol::SAutoSaveMsg> settings_;  // the last settings reply
    std::optional<std::uint32_t> renameId_;
    std::string renameCurrent_;
};

}  // namespace recovery::console
