#include "plugins/recovery/console/prop_sheet.h"

#include <ctime>

#include "plugins/recovery/console/console_texts.h"

namespace recovery::console {

using namespace protocol;

CPropSheet::CPropSheet(SheetView& view, SheetOwner& owner, std::function<std::uint32_t()> clock)
    : view_(view),
      owner_(owner),
      clock_(std::move(clock)),
      config98_(*this, SheetPart::Config98),
      configNt_(*this, SheetPart::ConfigNt),
      restore_(*this),
      manage_(*this) {}

std::uint32_t CPropSheet::Now() const {
    return clock_ ? clock_() : static_cast<std::uint32_t>(std::time(nullptr));
}

SheetPart CPropSheet::BackupPart() const {
    return Windows9x() ? SheetPart::Config98 : SheetPart::ConfigNt;
}

const CPageConfig& CPropSheet::BackupPage() const { return Windows9x() ? config98_ : configNt_; }

void CPropSheet::StartPoll() {
    if (polling_ || pagesShown_ || closed_) return;
    polling_ = true;
    owner_.StartPollTimer();
}

void CPropSheet::OnPollTick() {
    if (!polling_ || closed_) return;
    ++ticks_;
    if (ticks_ > 1 && AnyFlag()) {
        EndPoll();
        return;
    }
    if (ticks_ * kPollTickMs > kPollGiveUpMs) {
        owner_.NoticeConsole(kNoAnswerText, kNoAnswerStyle);
        EndPoll();
        return;
    }
    sinceSendMs_ += kPollTickMs;
    if (sinceSendMs_ >= intervalMs_) {
        owner_.SendRequest(WriteHeader({RC_HELLO, kAgentTag, kSheetTag, 0}));
        sinceSendMs_ = 0;
        intervalMs_ *= 2;
    }
}

void CPropSheet::EndPoll() {
    polling_ = false;
    owner_.StopPollTimer();
    pagesShown_ = true;
    // The pages are chosen once, by the flags the poll saw.
    view_.ShowPages(BackupPart());
}

void CPropSheet::RouteReply(const Reply& reply) {
    if (closed_) return;
    const std::uint8_t to = reply.header.to;
    if (to == kSheetTag) {
        if (reply.header.type == MSG_BUSY) {
            ClearBusy();
            Message(SheetPart::Sheet, StringText(IDS_BUSY), Icon::Error, {}, false);
        } else if (reply.header.type == RC_HELLO_REPLY) {
            flags_[0] = reply.hello.nt5OrLater;
            flags_[1] = reply.hello.nt4OrLater;
            // The family decides which backup page the sheet has: it stays as shown.
            if (!pagesShown_) flags_[2] = reply.hello.windows9x;
        }
        return;
    }
    if (!pagesShown_) return;
    switch (to) {
        case kRestoreTag:
            ClearBusy();
            restore_.OnReply(reply);
            return;
        case kManageTag:
            ClearBusy();
            manage_.OnReply(reply);
            return;
        case kConfig98Tag:
        case kConfigNtTag:
            // Only the page the sheet shows takes its replies.
            if (to != BackupPage().Tag()) return;
            ClearBusy();
            (Windows9x() ? config98_ : configNt_).OnReply(reply);
            return;
        default:
            return;
    }
}

bool CPropSheet::TakesInput(SheetPart page) const {
    if (closed_ || !pagesShown_ || busy_) return false;
    if (page == SheetPart::Config98 || page == SheetPart::ConfigNt) return page == BackupPart();
    return true;
}

void CPropSheet::OnPageActivated(SheetPart page) {
    if (closed_ || !pagesShown_) return;
    switch (page) {
        case SheetPart::Config98:
        case SheetPart::ConfigNt:
            if (page == BackupPart()) (Windows9x() ? config98_ : configNt_).OnActivate();
            return;
        case SheetPart::Restore: restore_.OnActivate(); return;
        case SheetPart::Manage: manage_.OnActivate(); return;
        default: return;
    }
}

void CPropSheet::OnCommand(SheetPart page, int id) {
    // Exit works whatever the state.
    const bool exit = (page == SheetPart::Config98 || page == SheetPart::ConfigNt)
                          ? id == IDC_CONFIG_EXIT
                          : id == IDC_EXIT;
    if (exit && (page == SheetPart::Restore || page == SheetPart::Manage || page == BackupPart())) {
        OnCloseRequested();
        return;
    }
    if (!TakesInput(page)) return;
    switch (page) {
        case SheetPart::Config98:
        case SheetPart::ConfigNt: (Windows9x() ? config98_ : configNt_).OnCommand(id); return;
        case SheetPart::Restore: restore_.OnCommand(id); return;
        case SheetPart::Manage: manage_.OnCommand(id); return;
        default: return;
    }
}

void CPropSheet::OnCheckClicked(SheetPart page, int id, bool checked) {
    if (!TakesInput(page)) {
        Changed(page);  // the view shows the state as it stands
        return;
    }
    if (page == SheetPart::Restore) restore_.OnCheckClicked(id, checked);
    else if (page == BackupPart()) (Windows9x() ? config98_ : configNt_).OnCheckClicked(id, checked);
}

void CPropSheet::OnSelectLine(SheetPart page, int row) {
    if (closed_ || !pagesShown_) return;
    if (page == SheetPart::Restore) restore_.OnSelectLine(row);
    else if (page == SheetPart::Manage) manage_.OnSelectLine(row);
    else if (page == BackupPart()) (Windows9x() ? config98_ : configNt_).OnSelectLine(row);
}

void CPropSheet::OnComboSelect(int index) {
    if (!TakesInput(SheetPart::Manage)) return;
    manage_.OnComboSelect(index);
}

void CPropSheet::OnEditChanged(SheetPart page, int id, std::string text) {
    if (closed_ || !pagesShown_ || page != BackupPart()) return;
    (Windows9x() ? config98_ : configNt_).OnEditChanged(id, std::move(text));
}

void CPropSheet::OnRenameOk(const std::string& text) {
    if (!closed_) manage_.OnRenameOk(text);
}

void CPropSheet::OnRenameCancel() {
    if (!closed_) manage_.OnRenameCancel();
}

void CPropSheet::OnCloseRequested() {
    if (closed_) return;
    closed_ = true;
    if (polling_) {
        polling_ = false;
        owner_.StopPollTimer();
    }
    view_.CloseSheet();
    owner_.SheetClosed();
}

const PageState& CPropSheet::State(SheetPart page) const {
    switch (page) {
        case SheetPart::Config98: return config98_.State();
        case SheetPart::Restore: return restore_.State();
        case SheetPart::Manage: return manage_.State();
        default: return configNt_.State();
    }
}

void CPropSheet::Send(Bytes request) {
    if (!closed_) owner_.SendRequest(std::move(request));
}

void CPropSheet::SetBusy() {
    if (busy_) return;
    busy_ = true;
    view_.BusyChanged(true);
}

void CPropSheet::ClearBusy() {
    if (!busy_) return;
    busy_ = false;
    view_.BusyChanged(false);
}

void CPropSheet::Message(SheetPart owner, const std::string& text, Icon icon,
                         std::function<void(bool ok)> done, bool question) {
    if (!done) done = [](bool) {};
    view_.ShowMessage(owner, text, icon, question, std::move(done));
}

void CPropSheet::Changed(SheetPart page) { view_.PageChanged(page); }

}  // namespace recovery::console
