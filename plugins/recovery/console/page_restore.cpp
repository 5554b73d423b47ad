#include "plugins/recovery/console/page_restore.h"

#include "plugins/recovery/console/console_texts.h"

namespace recovery::console {

using namespace protocol;

void FillBackupList(PageState& state, const std::vector<SConfigRecord>& records, bool keepRow) {
    const int keptRow = state.selected;
    const std::int64_t keptId =
        keptRow >= 0 && keptRow < static_cast<int>(state.lines.size()) ? state.lines[keptRow].data : -1;
    state.lines.clear();
    int noted = -1;
    for (const SConfigRecord& record : records) {
        if (keptId >= 0 && record.id == keptId) noted = static_cast<int>(state.lines.size());
        state.lines.push_back({BackupLine(record.dateId, record.description), record.id});
    }
    if (state.lines.empty()) {
        state.lines.push_back({StringText(IDS_NONE_AVAILABLE), -1});
        state.selected = -1;
        return;
    }
    int row = noted;
    if (row < 0 && keepRow && keptRow < static_cast<int>(state.lines.size())) row = keptRow;
    state.selected = row;
}

bool BackupSelected(const PageState& state) {
    return state.selected >= 0 && state.selected < static_cast<int>(state.lines.size()) &&
           state.lines[state.selected].data != -1;
}

CPageRestore::CPageRestore(PageHost& host) : host_(host) {
    // Until the user's PC names an undo backup there is nothing to undo.
    state_.disabled[IDC_UNDO] = true;
    state_.disabled[IDC_UNDO_CHECK] = true;
}

void CPageRestore::Send(std::uint8_t type) {
    host_.Send(WriteHeader({type, kAgentTag, kRestoreTag, 0}));
}

void CPageRestore::OnActivate() {
    if (state_.lines.empty()) {
        state_.lines = {{StringText(IDS_REQUESTING), -1}};
        state_.selected = -1;
    }
    Changed();
    Send(RC_LIST);
    Send(RC_GET_UNDO);
}

void CPageRestore::OnCommand(int id) {
    switch (id) {
        case IDC_RESTORE:
            if (!BackupSelected(state_)) return;
            host_.Send(WriteRecordMessage({RC_RESTORE, kAgentTag, kRestoreTag, 0},
                                          {static_cast<std::uint32_t>(state_.lines[state_.selected].data),
                                           "", "", host_.Now()}));
            host_.SetBusy();
            return;
        case IDC_UNDO:
            host_.Send(WriteRecordMessage({RC_UNDO, kAgentTag, kRestoreTag, 0}, {0, "", "", host_.Now()}));
            host_.SetBusy();
            return;
        case IDC_RESTORE_REFRESH:
            state_.selected = -1;
            Send(RC_LIST);
            state_.checked[IDC_UNDO_CHECK] = false;
            UpdateButtons();
            Send(RC_GET_UNDO);
            return;
        case IDC_EXIT:
            host_.Exit();
            return;
        default:
            return;
    }
}

void CPageRestore::OnCheckClicked(int id, bool checked) {
    if (id != IDC_UNDO_CHECK || !state_.Enabled(IDC_UNDO_CHECK)) return;
    state_.checked[id] = checked;
    UpdateButtons();
}

void CPageRestore::OnSelectLine(int row) {
    state_.selected = row >= 0 && row < static_cast<int>(state_.lines.size()) ? row : -1;
}

void CPageRestore::UpdateButtons() {
    const bool undo = state_.Checked(IDC_UNDO_CHECK);
    state_.disabled[IDC_UNDO] = !undo;
    state_.disabled[IDC_RESTORE] = undo || !hasRecords_;
    Changed();
}

void CPageRestore::OnReply(const Reply& reply) {
    switch (reply.header.type) {
        case RC_LIST_REPLY:
            if (reply.statusOnly) return;
            FillBackupList(state_, reply.records, true);
            hasRecords_ = !reply.records.empty();
            state_.disabled[IDC_RESTORE] = !hasRecords_ || state_.Checked(IDC_UNDO_CHECK);
            Changed();
            return;
        case RC_GET_UNDO_REPLY:
            OnUndoRecord(reply);
            return;
        case RC_RESTORE_REPLY:
            OnRestoreReply(reply.header.status);
            return;
        case RC_UNDO_REPLY:
            OnUndoReply(reply.header.status);
            return;
        default:
            return;
    }
}

void CPageRestore::OnUndoRecord(const Reply& reply) {
    if (reply.header.status != 0) {
        host_.Message(SheetPart::Restore, StringText(IDS_UNDO_NOT_FOUND, reply.header.status),
                      Icon::Error);
        return;
    }
    if (!reply.records.empty()) {
        const SConfigRecord& undo = reply.records.front();
        state_.texts[IDC_UNDO_LINE] = UndoLine(undo.dateId, undo.description);
        hasUndo_ = true;
        state_.disabled[IDC_UNDO_CHECK] = false;
    } else {
        hasUndo_ = false;
        state_.checked[IDC_UNDO_CHECK] = false;
        state_.disabled[IDC_UNDO_CHECK] = true;
        state_.texts[IDC_UNDO_LINE] = StringText(IDS_NONE_AVAILABLE);
    }
    UpdateButtons();
}

void CPageRestore::OnRestoreReply(int status) {
    switch (status) {
        case 0:
        case 34:
            host_.Message(SheetPart::Restore, StringText(status == 0 ? IDS_RESTORED : IDS_RESTORED_RESTART),
                          Icon::Information);
            Send(RC_GET_UNDO);
            Send(RC_LIST);
            return;
        case 1:
            host_.Message(SheetPart::Restore, StringText(IDS_RESTORE_SIZE), Icon::Error);
            Send(RC_LIST);
            return;
        case 38:
            host_.Message(SheetPart::Restore, StringText(IDS_RESTORE_REBOOT_PENDING), Icon::Error);
            return;
        default:
            host_.Message(SheetPart::Restore, StringText(IDS_RESTORE_FAILED, status), Icon::Error);
            return;
    }
}

void CPageRestore::OnUndoReply(int status) {
    switch (status) {
        case 0:
        case 34:
            host_.Message(SheetPart::Restore, StringText(status == 0 ? IDS_UNDONE : IDS_UNDONE_RESTART),
                          Icon::Information);
            Send(RC_GET_UNDO);
            return;
        case 1:
            host_.Message(SheetPart::Restore, StringText(IDS_UNDO_SIZE), Icon::Error);
            Send(RC_GET_UNDO);
            return;
        case 38:
            host_.Message(SheetPart::Restore, StringText(IDS_UNDO_REBOOT_PENDING), Icon::Error);
            return;
        default:
            host_.Message(SheetPart::Restore, StringText(IDS_UNDO_FAILED, status), Icon::Error);
            return;
    }
}

}  // namespace recovery::console
