#include "console/shell/rs_buttons_bar.h"

#include <QMessageBox>
#include <QPointer>
#include <QToolBar>

#include "console/shell/console_messages.h"
#include "console/shell/feature_starts.h"
#include "console/shell/main_frame.h"
#include "console/shell/message_boxes.h"
#include "console/shell/string_table.h"
#include "session/netsession.h"

namespace console {
namespace {

constexpr int kViewerChannel = 0;
constexpr int kCoBrowsingSlot = 5;
constexpr int kServerChannel = 6;
constexpr int kFileTransferSlot = 7;
constexpr int kRecoverySlot = 9;
constexpr int kVideoSlot = 10;
constexpr int kSystemInfoSlot = 12;
constexpr int kHostSlot = 4;

constexpr int kViewDesktop = 31;
constexpr int kRebootRequest = 34;
constexpr int kStartFeature = 35;

bool IsSessionButton(int command) { return command <= CRSButtonsBar::kRecorder; }

}  // namespace

CRSButtonsBar::CRSButtonsBar(CMainFrame& frame)
    : CFeatureBar("Remote Support Controls", &frame, 24), frame_(frame) {
    if (const CSessionSettings* settings = frame.Settings()) {
        switches_ = settings->Values().support;
        hideDisabled_ = settings->Values().hideDisabledButtons;
    }
    const struct {
        int command;
        Glyph glyph;
        const char* label;
        void (CRSButtonsBar::*handler)();
    } buttons[] = {
        {kShowDesktop, Glyph::Desktop, "My Desktop", &CRSButtonsBar::OnShowDesktop},
        {kVoice, Glyph::Voice, "Voice", &CRSButtonsBar::OnVoice},
        {kVideo, Glyph::Video, "Video", &CRSButtonsBar::OnVideo},
        {kCoBrowsing, Glyph::CoBrowse, "Co-browse", &CRSButtonsBar::OnCoBrowsing},
        {kRecorder, Glyph::Recorder, "Recorder", &CRSButtonsBar::OnRecorder},
        {kRemoteControl, Glyph::RemoteControl, "Control", &CRSButtonsBar::OnRemoteControl},
        {kFileTransfer, Glyph::FileTransfer, "Files", &CRSButtonsBar::OnFileTransfer},
        {kRecovery, Glyph::Recovery, "Recovery", &CRSButtonsBar::OnRecovery},
        {kSystemInfo, Glyph::SystemInfo, "Sys Info", &CRSButtonsBar::OnSystemInfo},
        {kReboot, Glyph::Reboot, "Reboot", &CRSButtonsBar::OnReboot},
    };
    for (const auto& b : buttons) {
        AddButton(b.command, b.glyph, b.label, ConsoleString(b.command),
                  [this, handler = b.handler] { (this->*handler)(); });
        states_[b.command] = IsSessionButton(b.command) ? 1 : 0;
        if (!IsSessionButton(b.command)) ShowLook(b.command, ButtonLook::Unavailable);
    }
}

int CRSButtonsBar::State(int command) const {
    const auto found = states_.find(command);
    return found == states_.end() ? 3 : found->second;
}

void CRSButtonsBar::SetButtonState(int command, int state) {
    if (!states_.count(command)) return;
    if (state == 0 && IsSessionButton(command)) state = 1;
    states_[command] = state;
    if (state == 3 && hideDisabled_) {
        SetButtonHidden(command, true);
        return;
    }
    SetButtonHidden(command, false);
    ShowLook(command, state == 1   ? ButtonLook::Available
                      : state == 2 ? ButtonLook::Running
                                   : ButtonLook::Unavailable);
}

void CRSButtonsBar::UpdateButtonStates(bool oneUserChosen, bool force) {
    const struct {
        int command;
        bool on;
    } userButtons[] = {{kRemoteControl, switches_.remoteControl},
                       {kFileTransfer, switches_.fileTransfer},
                       {kRecovery, switches_.systemRecovery},
                       {kSystemInfo, switches_.systemInfo},
                       {kReboot, switches_.reboot}};
    for (const auto& b : userButtons) {
        if (!force && State(b.command) == 2) continue;
        SetButtonState(b.command, b.on ? (oneUserChosen ? 1 : 0) : 3);
    }
    if (!force) return;
    const struct {
        int command;
        bool on;
    } sessionButtons[] = {{kShowDesktop, switches_.screenSharing},
                          {kVoice, switches_.voiceChat},
                          {kVideo, switches_.video},
                          {kCoBrowsing, switches_.coBrowsing},
                          {kRecorder, switches_.recorder}};
    for (const auto& b : sessionButtons) SetButtonState(b.command, b.on ? 1 : 3);
}

void CRSButtonsBar::MarkRequestPending(const std::string& userId) {
    AttendeeListPane* attendees = frame_.AttendeeList();
    if (attendees && attendees->AttendeeRecordString(userId) == "Enable!") return;
    frame_.State().requestPending = true;
}

bool CRSButtonsBar::Ignored(int command) const {
    const int state = State(command);
    return state == 0 || state == 3 || frame_.ConnectionHandle() == nullptr;
}

std::string CRSButtonsBar::ChosenUser() const {
    AttendeeListPane* attendees = frame_.AttendeeList();
    if (!attendees) return {};
    const std::vector<std::string> ticked = attendees->GetCheckedUsers(-1, false);
    return ticked.size() == 1 ? ticked.front() : std::string();
}

bool CRSButtonsBar::RefusedAsPending() {
    if (!frame_.State().requestPending) return false;
    ShowMessageBox(&frame_, "Request Pending", "There is another request pending.",
                   MB_ICONEXCLAMATION);
    return true;
}

void CRSButtonsBar::SwitchSlot(int slot, bool start) {
    frame_.RunOnWorker([slot, start](void* handle) -> std::intptr_t {
        if (!handle) return 0;
        const bool active = DllActive(handle, slot) != 0;
        if (start && !active) return StartDll(handle, slot, 1);
        if (!start && active) return StartDll(handle, slot, 0);
        return 0;
    });
}

void CRSButtonsBar::RequestFeature(int slot, const std::string& userId, bool askConsent) {
    if (AttendeeListPane* attendees = frame_.AttendeeList()) {
        attendees->SetModuleAudience(slot, userId, true);
    }
    if (askConsent) MarkRequestPending(userId);
    // The accept must come from this user to start anything here.
    frame_.State().RememberRequest(slot, ConnectionNumberOfUserId(userId));
    frame_.RunOnWorker([slot, userId](void* handle) -> std::intptr_t {
        if (!handle) return 0;
        return Send(handle, slot, kStartFeature, const_cast<char*>(userId.c_str()), 1);
    });
}

void CRSButtonsBar::OnShowDesktop() {
    if (!Ignored(kShowDesktop)) ToggleScreenSharing(frame_, State(kShowDesktop) == 2);
}

void CRSButtonsBar::OnVoice() {
    if (!Ignored(kVoice)) ToggleVoice(frame_, State(kVoice) == 2);
}

void CRSButtonsBar::OnVideo() {
    if (Ignored(kVideo)) return;
    if (State(kVideo) == 2) {
        SwitchSlot(kVideoSlot, false);
    } else {
        frame_.StartVideo();  // only while slot 10 is idle
    }
}

void CRSButtonsBar::OnCoBrowsing() {
    if (!Ignored(kCoBrowsing)) SwitchSlot(kCoBrowsingSlot, State(kCoBrowsing) != 2);
}

void CRSButtonsBar::OnRecorder() {
    if (Ignored(kRecorder)) return;
    QToolBar* recorder = frame_.RecorderBar();
    if (!recorder) return;
    const bool show = State(kRecorder) != 2;
    recorder->setVisible(show);
    if (AttendeeListPane* attendees = frame_.AttendeeList()) {
        platform::PostMessage(attendees->Window(), UM_BUTTON_STATE, kRecorder, show ? 1 : 0);
    } else {
        SetButtonState(kRecorder, show ? 2 : 1);
    }
}

void CRSButtonsBar::OnRemoteControl() {
    if (Ignored(kRemoteControl)) return;
    const bool running = State(kRemoteControl) == 2;
    const std::string user = running ? std::string() : ChosenUser();
    frame_.UpdateViewerHook();
    if (running) {
        frame_.RunOnWorker([](void* handle) -> std::intptr_t {
            return handle ? Send(handle, kViewerChannel, kViewDesktop, nullptr, 0) : 0;
        });
        return;
    }
    if (user.empty()) return;
    if (RefusedAsPending()) return;
    const CSessionSettings* settings = frame_.Settings();
    if (settings && settings->Values().prompts.remoteControl && !frame_.State().grantScreen) {
        MarkRequestPending(user);
    }
    frame_.State().RememberRequest(kHostSlot, ConnectionNumberOfUserId(user));
    frame_.RunOnWorker([user](void* handle) -> std::intptr_t {
        if (!handle) return 0;
        return Send(handle, kViewerChannel, kViewDesktop, const_cast<char*>(user.c_str()), 1);
    });
}

void CRSButtonsBar::OnUserFeature(int command, int slot,
                                  std::function<void(CRSButtonsBar&, const std::string&)> request) {
    if (Ignored(command)) return;
    if (State(command) == 2) {
        SwitchSlot(slot, false);
        return;
    }
    const std::string user = ChosenUser();
    if (user.empty()) return;
    QPointer<CRSButtonsBar> self(this);
    frame_.RunOnWorker(
        [slot](void* handle) -> std::intptr_t {
            return !handle || DllActive(handle, slot) ? 1 : 0;
        },
        [self, user, request = std::move(request)](std::intptr_t busy) {
            if (!self || busy != 0 || self->RefusedAsPending()) return;
            request(*self, user);
        });
}

void CRSButtonsBar::OnFileTransfer() {
    OnUserFeature(
        kFileTransfer, kFileTransferSlot, [](CRSButtonsBar& bar, const std::string& user) {
            CSessionSettings* settings = bar.frame_.Settings();
            if (!settings) return;
            // The plug-in reads the user id when it starts, after the user accepted: the block
            // points to the settings object's own copy.
            settings->SetFileTransferUser(user);
            bar.RequestFeature(
                kFileTransferSlot, user,
                settings->Values().prompts.fileTransfer && !bar.frame_.State().grantFiles);
        });
}

void CRSButtonsBar::OnRecovery() {
    OnUserFeature(kRecovery, kRecoverySlot, [](CRSButtonsBar& bar, const std::string& user) {
        const CSessionSettings* settings = bar.frame_.Settings();
        if (!settings) return;
        bar.RequestFeature(
            kRecoverySlot, user,
            settings->Values().prompts.systemRecovery && !bar.frame_.State().grantRecovery);
    });
}

void CRSButtonsBar::OnSystemInfo() {
    // Reading the user's PC always asks the user; the host's plug-in starts on the accept.
    OnUserFeature(kSystemInfo, kSystemInfoSlot, [](CRSButtonsBar& bar, const std::string& user) {
        bar.RequestFeature(kSystemInfoSlot, user, true);
    });
}

void CRSButtonsBar::OnReboot() {
    if (Ignored(kReboot)) return;
    const std::string user = ChosenUser();
    if (user.empty() || RefusedAsPending()) return;
    AttendeeListPane* attendees = frame_.AttendeeList();
    if (!attendees) return;
    const std::string rejoins = attendees->AttendeeRecordString(user);
    const QString text =
        rejoins == "Enable!" || rejoins == "Enable"
            ? QStringLiteral("The remote PC will reboot. Do you wish to continue?")
            : QStringLiteral("The remote PC will require assistance from the remote user to "
                             "login after rebooting.\nDo you wish to continue?");
    QPointer<CRSButtonsBar> self(this);
    QMessageBox ask(QMessageBox::Question, "Confirm Remote Reboot", text,
                    QMessageBox::Yes | QMessageBox::No, &frame_);
    ask.setObjectName("ConfirmRemoteReboot");
    ask.setTextFormat(Qt::PlainText);
    if (ask.exec() != QMessageBox::Yes || !self) return;
    AttendeeListPane* list = frame_.AttendeeList();
    std::shared_ptr<CMessage> record = list ? list->AttendeeRecord(user) : nullptr;
    if (!record || !record->link) return;  // the user left meanwhile
    const CSessionSettings* settings = frame_.Settings();
    if (settings && settings->Values().prompts.reboot) MarkRequestPending(user);
    const std::string webServer = frame_.WebServer();
    frame_.RunOnWorker([record, webServer](void* handle) -> std::intptr_t {
        if (!handle) return 0;
        const void* parts[3] = {record->link, nullptr, webServer.c_str()};
        return Send(handle, kServerChannel, kRebootRequest, const_cast<void**>(parts), 2);
    });
}

}  // namespace console
