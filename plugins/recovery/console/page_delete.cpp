#include "plugins/recovery/console/page_delete.h"

#include "plugins/recovery/console/console_texts.h"
#include "plugins/recovery/console/page_restore.h"

namespace recovery::console {

using namespace protocol;

CPageDelete::CPageDelete(PageHost& host) : host_(host) {
    // Apply changes only the maximum: it waits for the user PC's settings.
    state_.disabled[IDC_APPLY] = true;
}

void CPageDelete::Send(std::uint8_t type) { host_.Send(WriteHeader({type, kAgentTag, kManageTag, 0})); }

void CPageDelete::SendRecord(std::uint8_t type, std::uint32_t id, const std::string& description) {
    host_.Send(WriteRecordMessage({type, kAgentTag, kManageTag, 0}, {id, description, "", host_.Now()}));
}

void CPageDelete::OnActivate() {
    if (state_.lines.empty()) {
        state_.lines = {{StringText(IDS_REQUESTING), -1}};
        state_.selected = -1;
    }
    Changed();
    Send(RC_LIST);
    host_.Send(WriteAutoSaveMsg({{RC_GET_AUTOSAVE, kAgentTag, kManageTag, 0}, 0, 0, 0, 0}));
}

void CPageDelete::OnCommand(int id) {
    switch (id) {
        case IDC_DELETE: Delete(); return;
        case IDC_RENAME: Rename(); return;
        case IDC_APPLY: Apply(); return;
        case IDC_MANAGE_REFRESH:
            state_.selected = -1;
            Changed();
            Send(RC_LIST);
            return;
        case IDC_EXIT: host_.Exit(); return;
        default: return;
    }
}

void CPageDelete::OnSelectLine(int row) {
    state_.selected = row >= 0 && row < static_cast<int>(state_.lines.size()) ? row : -1;
}

void CPageDelete::OnComboSelect(int index) {
    state_.comboIndex = index >= 0 && index <= kMaxMaxConfigs - kMinMaxConfigs ? index : -1;
    UpdateApply();
}

void CPageDelete::UpdateApply() {
    state_.disabled[IDC_APPLY] = !settings_ || state_.comboIndex < 0;
    Changed();
}

void CPageDelete::Delete() {
    if (!BackupSelected(state_)) return;
    const ListLine line = state_.lines[state_.selected];
    const auto id = static_cast<std::uint32_t>(line.data);
    host_.Message(SheetPart::Manage, AskDeleteText(line.text), Icon::Question,
                  [this, id](bool ok) {
                      if (ok) SendRecord(RC_DELETE, id, "");
                  },
                  true);
}

void CPageDelete::Rename() {
    if (!BackupSelected(state_)) return;
    const ListLine& line = state_.lines[state_.selected];
    renameId_ = static_cast<std::uint32_t>(line.data);
    renameCurrent_ = line.text.size() > kListPrefixChars ? line.text.substr(kListPrefixChars) : "";
    host_.View().OpenRenameDialog(renameCurrent_);
}

void CPageDelete::OnRenameOk(const std::string& text) {
    if (!renameId_) return;
    if (text.empty()) {
        host_.Message(SheetPart::RenameDialog, StringText(IDS_DESCRIPTION_INVALID), Icon::Error);
        return;
    }
    if (text == renameCurrent_) {
        host_.Message(SheetPart::RenameDialog, StringText(IDS_DESCRIPTION_SAME), Icon::Information);
        return;
    }
    const std::uint32_t id = *renameId_;
    renameId_.reset();
    host_.View().CloseRenameDialog();
    SendRecord(RC_RENAME, id, text.substr(0, kDescriptionField));
}

void CPageDelete::OnRenameCancel() {
    if (!renameId_) return;
    renameId_.reset();
    host_.View().CloseRenameDialog();
}

void CPageDelete::Apply() {
    if (!settings_ || state_.comboIndex < 0) return;
    SAutoSaveMsg message = *settings_;
    message.header = {RC_SET_AUTOSAVE, kAgentTag, kManageTag, 0};
    message.maxConfigs = static_cast<std::uint32_t>(state_.comboIndex + kMinMaxConfigs);
    host_.Send(WriteAutoSaveMsg(message));
    host_.SetBusy();
}

void CPageDelete::Status(int status, int ok, int badSize, int initial9x, int initial,
                         int initialStatus, int failed) {
    if (status == 0) {
        host_.Message(SheetPart::Manage, StringText(ok), Icon::Information);
        Send(RC_LIST);
    } else if (status == 1) {
        host_.Message(SheetPart::Manage, StringText(badSize), Icon::Error);
    } else if (status == initialStatus) {
        host_.Message(SheetPart::Manage, StringText(host_.Windows9x() ? initial9x : initial), Icon::Error);
    } else {
        host_.Message(SheetPart::Manage, StringText(failed, status), Icon::Error);
    }
}

void CPageDelete::OnReply(const Reply& reply) {
    switch (reply.header.type) {
        case RC_LIST_REPLY:
            if (reply.statusOnly) return;
            FillBackupList(state_, reply.records, false);
            hasRecords_ = !reply.records.empty();
            state_.disabled[IDC_DELETE] = !hasRecords_;
            state_.disabled[IDC_RENAME] = !hasRecords_;
            Changed();
            return;
        case RC_GET_AUTOSAVE_REPLY:
            if (reply.statusOnly) return;
            settings_ = reply.autoSave;
            // A maximum outside the list selects nothing, and Apply waits for a choice.
            state_.comboIndex = reply.autoSave.maxConfigs >= kMinMaxConfigs &&
                                        reply.autoSave.maxConfigs <= kMaxMaxConfigs
                                    ? static_cast<int>(reply.autoSave.maxConfigs) - kMinMaxConfigs
                                    : -1;
            UpdateApply();
            return;
        case RC_DELETE_REPLY:
            Status(reply.header.status, IDS_DELETED, IDS_DELETE_SIZE, IDS_DELETE_INITIAL_9X,
                   IDS_DELETE_INITIAL, 32, IDS_DELETE_FAILED);
            return;
        case RC_RENAME_REPLY:
            Status(reply.header.status, IDS_RENAMED, IDS_RENAME_SIZE, IDS_RENAME_INITIAL_9X,
                   IDS_RENAME_INITIAL, 33, IDS_RENAME_FAILED);
            return;
        default:
            return;
    }
}

}  // namespace recovery::console
