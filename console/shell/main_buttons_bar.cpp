/*
 * Turns clicks on the conference bar into feature starts and stops, and turns the frame's state
 * messages into button looks. A click first passes Usable, then hands netsession calls to the
 * frame's worker, calls a helper of the frame, or posts a message to it. The handlers never write
 * the new state themselves: after construction it changes in SetButtonState, which UM_BUTTON_STATE
 * reaches through the bound window, so the next click acts on the last state reported.
 */
#include "console/shell/main_buttons_bar.h"

#include <QPointer>

#include "console/shell/console_messages.h"
#include "console/shell/feature_starts.h"
#include "console/shell/main_frame.h"
#include "console/shell/selection_dialogs.h"
#include "console/shell/string_table.h"
#include "platform/qt/widget_window.h"
#include "session/netsession.h"

namespace console {
namespace {

constexpr int kCoBrowsingSlot = 5;
constexpr int kFileTransferSlot = 7;
constexpr int kVideoSlot = 10;
constexpr int kPollingSlot = 14;
constexpr int kDocManagerSlot = 16;

// Answers of the worker's checks.
constexpr std::intptr_t kBusy = 1;
constexpr std::intptr_t kIdle = 0;

}  // namespace

CMainButtonsBar::CMainButtonsBar(CMainFrame& frame, bool player)
    : CFeatureBar("Web Conferencing Controls", &frame, 38), frame_(frame) {
    // Without settings the switches keep their defaults and hideDisabled_ stays true.
    if (const CSessionSettings* settings = frame.Settings()) {
        switches_ = settings->Values().conference;
        hideDisabled_ = settings->Values().hideDisabledButtons;
    }
    auto add = [this](int command, Glyph glyph, const char* label, int tip, void (CMainButtonsBar::*handler)()) {
        AddButton(command, glyph, label, ConsoleString(tip), [this, handler] { (this->*handler)(); });
        // The entry also marks the command as present on this bar. SetButtonState ignores commands
        // without one, so RefreshAfterLayout can name polling, files and co-browsing on the
        // player's bar without effect.
        states_[command] = 1;
    };
    add(kSharing, Glyph::Desktop, "Sharing", 61213, &CMainButtonsBar::OnSharing);
    add(kVoice, Glyph::Voice, "Voice", 61214, &CMainButtonsBar::OnVoice);
    add(kVideo, Glyph::Video, "Video", 61215, &CMainButtonsBar::OnVideo);
    if (player) {
        add(kChat, Glyph::Chat, "Chat", 61219, &CMainButtonsBar::OnChat);
    } else {
        add(kPolling, Glyph::Polling, "Polling", 61216, &CMainButtonsBar::OnPolling);
        add(kFiles, Glyph::Files, "Files", 61217, &CMainButtonsBar::OnFiles);
        add(kCoBrowsing, Glyph::CoBrowse, "Co-browse", 61218, &CMainButtonsBar::OnCoBrowsing);
    }
    window_ = platform::qt::BindWidget(
        this, [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM w,
                     platform::LPARAM l) -> platform::LRESULT {
            if (message == UM_BUTTON_STATE) {
                SetButtonState(static_cast<int>(w), static_cast<int>(l));
            }
            return 0;
        });
}

CMainButtonsBar::~CMainButtonsBar() = default;

int CMainButtonsBar::State(int command) const {
    const auto found = states_.find(command);
    return found == states_.end() ? 0 : found->second;
}

void CMainButtonsBar::SetButtonState(int command, int state) {
    if (!states_.count(command)) return;
    if (state != 1 && state != 2 && hideDisabled_) {
        SetButtonHidden(command, true);  // the state word stays as it was
        return;
    }
    ShowLook(command, state == 1   ? ButtonLook::Available
                      : state == 2 ? ButtonLook::Running
                                   : ButtonLook::Unavailable);
    // Values other than 1 and 2 are stored as 0: a state of 7 shows the unavailable look and reads
    // back as 0.
    states_[command] = state == 1 || state == 2 ? state : 0;
}

void CMainButtonsBar::RefreshAfterLayout() {
    const struct {
        int command;
        bool on;
    } features[] = {
        {kSharing, switches_.screenSharing},
        {kVoice, switches_.voiceChat},
        {kVideo, switches_.video},
        {kPolling, switches_.polling},
        {kFiles, switches_.fileTransfer || switches_.docManager},
        {kCoBrowsing, switches_.coBrowsing},
    };
    for (const auto& feature : features) {
        // This only takes features away. A feature that is switched on keeps the state it has, so
        // a running one is not reset to available.
        if (!feature.on) SetButtonState(feature.command, 0);
    }
}

bool CMainButtonsBar::Usable(int command) const {
    // The handle is checked now, on the GUI thread, but the connection may go before the worker
    // gets to the job. That is why the worker lambdas test their handle again.
    return State(command) != 0 && frame_.ConnectionHandle() != nullptr;
}

void CMainButtonsBar::OnSharing() {
    if (Usable(kSharing)) ToggleScreenSharing(frame_, State(kSharing) == 2);
}

void CMainButtonsBar::OnVoice() {
    if (Usable(kVoice)) ToggleVoice(frame_, State(kVoice) == 2);
}

void CMainButtonsBar::OnVideo() {
    if (!Usable(kVideo)) return;
    if (State(kVideo) == 2) {
        frame_.RunOnWorker([](void* handle) -> std::intptr_t {
            if (handle && DllActive(handle, kVideoSlot)) StartDll(handle, kVideoSlot, 0);
            return 0;
        });
        return;
    }
    frame_.StartVideo();  // it starts only while slot 10 is idle
}

void CMainButtonsBar::OnPolling() {
    if (!Usable(kPolling)) return;
    const int start = State(kPolling) == 2 ? 0 : 1;
    frame_.RunOnWorker([start](void* handle) -> std::intptr_t {
        return handle ? StartDll(handle, kPollingSlot, start) : 0;
    });
}

void CMainButtonsBar::OnFiles() {
    if (!Usable(kFiles)) return;
    if (State(kFiles) == 2) {
        frame_.RunOnWorker([](void* handle) -> std::intptr_t {
            if (!handle) return 0;
            // One button stands for two plug-ins, so a stop must find out which one runs: slot 7
            // if it is active, otherwise slot 16.
            StartDll(handle, DllActive(handle, kFileTransferSlot) ? kFileTransferSlot
                                                                  : kDocManagerSlot,
                     0);
            return 0;
        });
        return;
    }
    QPointer<CMainButtonsBar> self(this);
    frame_.RunOnWorker(
        [](void* handle) -> std::intptr_t {
            // A missing connection counts as busy, so the second step starts nothing.
            if (!handle) return kBusy;
            return DllActive(handle, kFileTransferSlot) || DllActive(handle, kDocManagerSlot)
                       ? kBusy
                       : kIdle;
        },
        [self](std::intptr_t busy) {
            // The answer arrives later on the GUI thread, and the bar may have been deleted by
            // then.
            if (!self || busy != kIdle) return;
            CSessionSettings* settings = self->frame_.Settings();
            if (!settings) return;
            SelectionChoices& choices = settings->Values().choices;
            const bool transfer = self->switches_.fileTransfer;
            const bool documents = self->switches_.docManager;
            if (!choices.filesSkipDialog && transfer && documents) {
                CFileUtilityDlg dialog(choices, &self->frame_);
                // exec runs its own event loop, in which the bar can be deleted, so self is tested
                // again before it is used.
                if (dialog.exec() != QDialog::Accepted || !self) return;
            }
            // With both features on, filesStart decides: 0 starts the file transfer, 1 the
            // document manager. With only one on, that one starts whatever filesStart holds.
            if (transfer && (!documents || choices.filesStart == 0)) {
                self->frame_.StartFileTransfer();
            } else {
                self->frame_.RunOnWorker([](void* handle) -> std::intptr_t {
                    return handle ? StartDll(handle, kDocManagerSlot, 1) : 0;
                });
            }
        });
}

void CMainButtonsBar::OnCoBrowsing() {
    if (!Usable(kCoBrowsing)) return;
    const bool running = State(kCoBrowsing) == 2;
    frame_.RunOnWorker([running](void* handle) -> std::intptr_t {
        if (!handle) return 0;
        const bool active = DllActive(handle, kCoBrowsingSlot) != 0;
        // The click's intent and the plug-in's real state must agree. If the button showed running
        // but the plug-in has already ended, neither line sends anything, so a late click cannot
        // start it again.
        if (running && active) StartDll(handle, kCoBrowsingSlot, 0);
        if (!running && !active) StartDll(handle, kCoBrowsingSlot, 1);
        return 0;
    });
}

void CMainButtonsBar::OnChat() {
    if (!Usable(kChat)) return;
    platform::PostMessage(frame_.Window(), UM_SHOW_CHAT, State(kChat) == 2 ? 0 : 1, 0);
}

}  // namespace console
