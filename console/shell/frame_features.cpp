// The main frame and the feature plug-ins: the plug-ins' windows in their panes (viewer,
// video, the screen-sharing host's application picker), the voice chat bar wired to the voice
// window, the start and stop notices, the per-user notices, the windows kept out of the
// shared picture, and the starts that the bars call.
//
// Every netsession call that can wait (GetDllData, StartDll, Send) runs on the console
// worker; the GUI thread only posts to plug-in windows, or sends to those that live on it
// (bounded).
#include <QApplication>
#include <QCheckBox>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QToolBar>

#include "console/shell/console_messages.h"
#include "console/shell/docking_panes.h"
#include "console/shell/forward_button.h"
#include "console/shell/main_frame.h"
#include "console/shell/message_boxes.h"
#include "console/shell/small_windows.h"
#include "console/shell/voice_chat_bar.h"
#include "platform/qt/widget_window.h"
#include "session/netsession.h"

namespace console {
namespace {

bool Exists(platform::WindowHandle window) { return window != platform::WindowHandle{}; }

// A send to a plug-in window: its widgets live on the GUI thread, so this is a direct call;
// a window elsewhere gets a bounded wait.
platform::LRESULT SendToPlugin(platform::WindowHandle window, std::uint32_t message,
                               platform::WPARAM w, platform::LPARAM l) {
    platform::SendOptions options;
    options.timeoutMs = 5000;
    const platform::SendOutcome outcome = platform::SendMessageEx(window, message, w, l, options);
    return outcome.status == platform::SendStatus::Handled ? outcome.result : 0;
}

constexpr int kVoiceBarSlot = 2;
constexpr int kVideoSlot = 10;
constexpr int kViewerSlot = 3;
constexpr int kHostSlot = 4;

}  // namespace

void CMainFrame::QueryPluginWindow(int slot,
                                   std::function<void(platform::WindowHandle, bool)> done) {
    const platform::WindowHandle frame = window_;
    auto playback = std::make_shared<bool>(false);
    RunOnWorker(
        [slot, frame, playback](void* handle) -> std::intptr_t {
            if (!handle) return 0;
            // A recording being played back: the recorder active and not recording.
            *playback = Recorder(handle, static_cast<RECORDER_COMMAND>(6), 0, 0) != 0 &&
                        Recorder(handle, static_cast<RECORDER_COMMAND>(6), 1, 0) == 0;
            return reinterpret_cast<std::intptr_t>(
                GetDllData(handle, slot, platform::WindowHandleToPointer(frame)));
        },
        [done = std::move(done), playback](std::intptr_t result) {
            done(platform::WindowHandleFromPointer(reinterpret_cast<void*>(result)), *playback);
        });
}

void CMainFrame::ToAttendees(int command, int state) {
    if (attendees_) {
        platform::PostMessage(attendees_->Window(), UM_BUTTON_STATE,
                              static_cast<platform::WPARAM>(command), state);
    }
}

void CMainFrame::ToMainBar(int command, int state) {
    if (Exists(mainBarWindow_)) {
        platform::PostMessage(mainBarWindow_, UM_BUTTON_STATE,
                              static_cast<platform::WPARAM>(command), state);
    }
}

std::string CMainFrame::OwnUserId() const {
    void* handle = connection_.load();
    const char* id = handle ? GetProperty(handle, 0) : nullptr;
    return id ? id : "";
}

// ---- Viewer ----

void CMainFrame::OnViewerStarted() {
    QueryPluginWindow(kViewerSlot, [this](platform::WindowHandle window, bool playback) {
        if (closing_) return;
        viewerWindow_ = window;
        const int mode = StartMode();
        const int role = Role();
        const bool detached =
            settings_ && settings_->Values().viewerDetached && mode != 6 && mode != 7;
        if (Exists(window) && !detached && platform::qt::WidgetFromHandle(window)) {
            const KeyDefaults size = KeyDefaults::All("400");
            const QSize requested(
                settings_ ? static_cast<int>(settings_->ReadNumber("Viewer", "Width", size)) : 400,
                settings_ ? static_cast<int>(settings_->ReadNumber("Viewer", "Height", size))
                          : 400);
            const bool wasOpen = panes_->IsOpen(kPaneViewer);
            CDockingPane* pane =
                NewPane(kPaneViewer, {350, 240}, role == 1 || role == 3 || role == 7);
            bool attached = false;
            if (panes_->IsDockedAndVisible(kPaneDocManager)) {
                tabifyDockWidget(panes_->Find(kPaneDocManager), pane);
                pane->raise();
                attached = true;
            }
            if (!attached) {
                if (!wasOpen) FitFrameToPanes(requested, false);
                if (QWidget* widget = pane->Content()) {  // repaint in its new place
                    widget->hide();
                    widget->show();
                }
            }
        }
        BringWindowToFront(this);
        if ((role == 1 || role == 3) && !viewerStarter_.empty() && attendees_) {
            starterFlag5_ = attendees_->GetUserFlag(5, viewerStarter_);
            starterFlag4_ = attendees_->GetUserFlag(4, viewerStarter_);
            attendees_->SetUserImage(viewerStarter_, 2, 3);
        }
        if (role == 3 && !playback) {
            ToAttendees(32843, 1);
            if (attendees_ && !hostUserId_.empty()) attendees_->SetUserImage(hostUserId_, 2, 4);
        }
    });
}

void CMainFrame::OnViewerStopped() {
    const int role = Role();
    RemoveFeaturePane(kPaneViewer);
    viewerWindow_ = {};
    viewerDocked_ = false;
    if ((role == 1 || role == 3) && attendees_) {
        attendees_->ToggleUserFlag(0, "", true);
        if (!viewerStarter_.empty()) {
            if (starterFlag5_) {
                attendees_->ToggleUserFlag(5, viewerStarter_, false);
            } else if (starterFlag4_) {
                attendees_->ToggleUserFlag(4, viewerStarter_, false);
            }
        }
    }
    starterFlag5_ = starterFlag4_ = false;
    if (role == 3) ToAttendees(32843, 0);
    if (role == 1 || role == 3) {
        RunOnWorker([](void* handle) -> std::intptr_t {
            return handle ? Send(handle, 0, 31, nullptr, 0) : 0;
        });
    }
}

void CMainFrame::RemoveFeaturePane(int id) {
    CDockingPane* pane = panes_->Find(id);
    if (!pane) return;
    const bool docked = !pane->isHidden() && !pane->isFloating();
    panes_->Save(id);
    const SavedPane saved = *panes_->Saved(id);
    panes_->Remove(id);  // the plug-in's widget is handed back, never deleted
    if (docked) FitFrameToRemovedPane(saved);
    platform::PostMessage(window_, UM_COLOR_PANES, 0, 0);
}

// ---- Video ----

void CMainFrame::OnVideoStarted() {
    QueryPluginWindow(kVideoSlot, [this](platform::WindowHandle window, bool playback) {
        if (closing_) return;
        const int mode = StartMode();
        const int role = Role();
        videoWindow_ = window;
        if (Exists(window) && platform::qt::WidgetFromHandle(window)) {
            const QSize requested(261, 416);
            const bool wasOpen = panes_->IsOpen(kPaneVideo);
            CDockingPane* pane = NewPane(kPaneVideo, requested, role == 1 || role == 3 || role == 7);
            pane->setMinimumSize(requested);  // while the frame is fitted around it
            bool attached = false;
            if (mode != 6 && mode != 7) {
                for (const int other : {kPaneChat, kPaneAttendees, kPaneQueues, kPanePicker,
                                        kPanePolling, kPaneDocManager, kPaneViewer}) {
                    if (panes_->IsDockedAndVisible(other)) {
                        tabifyDockWidget(panes_->Find(other), pane);
                        pane->raise();
                        attached = true;
                        break;
                    }
                }
            }
            if (!wasOpen) FitFrameToPanes(requested, attached);
            pane->setMinimumSize(100, 100);
            if (Exists(hostWindow_) && settings_ && settings_->Values().screen.hideVideo) {
                HideWindowFromSharing(window, true);
            }
        }
        if (attendees_) attendees_->UpdateButtons();
        if (role == 3) ToAttendees(32840, 1);
        if (role == 1 || role == 7) ToMainBar(32785, 2);
        const bool voiceAllowed =
            (role == 1 && settings_ && settings_->Values().conference.voiceChat) ||
            (role == 3 && settings_ && settings_->Values().support.voiceChat) || role == 7;
        if (playback || ((startVoiceWithVideo_ || voiceWasRunning_) && voiceAllowed)) {
            platform::PostMessage(window_, UM_VOICE_STARTED, 0, 0);
        }
    });
}

void CMainFrame::OnVideoStopped() {
    const int role = Role();
    if (Exists(videoWindow_) && Exists(hostWindow_) && settings_ &&
        settings_->Values().screen.hideVideo) {
        HideWindowFromSharing(videoWindow_, false);
    }
    // The voice it carried stops while the video window is still known.
    if (voiceChatBar_ && voiceChatBar_->isVisible()) {
        OnVoiceStopped();
        voiceWasRunning_ = false;
    }
    RemoveFeaturePane(kPaneVideo);
    videoWindow_ = {};
    videoDocked_ = false;
    if (attendees_) {
        attendees_->UpdateButtonsFor(10);
        attendees_->ToggleUserFlag(3, "", true);
        attendees_->ToggleUserFlag(2, "", true);
    }
    if (role == 3) ToAttendees(32840, 0);
    if (role == 1 || role == 7) ToMainBar(32785, 1);
}

// ---- Screen-sharing host ----

void CMainFrame::OnHostStarted() {
    const platform::WindowHandle frame = window_;
    const QColor colour = BackgroundColour();
    const std::intptr_t windowsColour = colour.red() | (colour.green() << 8) | (colour.blue() << 16);
    auto picker = std::make_shared<platform::WindowHandle>();
    // The host's window lives with the plug-in: it is asked for the picker from the worker.
    RunOnWorker(
        [frame, picker, windowsColour](void* handle) -> std::intptr_t {
            if (!handle) return 0;
            const platform::WindowHandle host = platform::WindowHandleFromPointer(
                GetDllData(handle, kHostSlot, platform::WindowHandleToPointer(frame)));
            if (!Exists(host)) return 0;
            *picker = platform::WindowHandleFromPointer(reinterpret_cast<void*>(
                SendToPlugin(host, UM_GET_APP_PICKER, 0, 0)));
            if (Exists(*picker)) {
                SendToPlugin(*picker, UM_SET_BACKGROUND, static_cast<platform::WPARAM>(windowsColour), 0);
            }
            return static_cast<std::intptr_t>(host);
        },
        [this, picker](std::intptr_t result) {
            if (closing_) return;
            const int role = Role();
            hostWindow_ = static_cast<platform::WindowHandle>(result);
            if (Exists(hostWindow_) && Exists(*picker) && platform::qt::WidgetFromHandle(*picker)) {
                pickerWindow_ = *picker;
                const QSize requested(261, 416);
                const bool wasOpen = panes_->IsOpen(kPanePicker);
                CDockingPane* pane =
                    NewPane(kPanePicker, requested, role == 1 || role == 3 || role == 7);
                pane->setMinimumSize(requested);
                if (!wasOpen) FitFrameToPanes(requested, false);
                pane->setMinimumSize(100, 100);
            }
            if (Exists(hostWindow_)) HidePanesFromParticipants();
            if (attendees_) {
                if (role != 1 && role != 3) attendees_->ShowControlButtons(true);
                attendees_->SetUserImage(OwnUserId(), 2, 3);
                attendees_->UpdateButtons();
            }
            if (role == 3) ToAttendees(32838, 1);
            if (role == 1 || role == 7) ToMainBar(32775, 2);
        });
}

void CMainFrame::OnHostStopped(platform::WPARAM w, platform::LPARAM l) {
    const int role = Role();
    hostWindow_ = {};
    const std::uint32_t type = settings_ ? settings_->Values().screen.viewportType : 0;
    if (type == 2) {
        RemoveFeaturePane(kPanePicker);
        pickerWindow_ = {};
    } else if ((role == 1 || role == 3 || role == 7) && type == 1 && settings_) {
        const auto left = static_cast<std::int16_t>(w & 0xFFFF);
        const auto top = static_cast<std::int16_t>((w >> 16) & 0xFFFF);
        const auto width = static_cast<std::uint32_t>(l & 0xFFFF);
        const auto height = static_cast<std::uint32_t>((l >> 16) & 0xFFFF);
        if (width >= 1 && height >= 1 && left >= 0 && top >= 0) {
            ScreenSharingValues& screen = settings_->Values().screen;
            screen.left = static_cast<std::uint32_t>(left);
            screen.top = static_cast<std::uint32_t>(top);
            screen.width = width;
            screen.height = height;
            settings_->PrepareScreenSharing(type);  // the host's Init records carry them
        }
    }
    if (attendees_) {
        if (role != 1 && role != 3) attendees_->ShowControlButtons(false);
        attendees_->UpdateButtonsFor(3);
        attendees_->ToggleUserFlag(1, "", true);
        attendees_->ToggleUserFlag(0, "", true);
    }
    if (role == 3) ToAttendees(32838, 0);
    if (role == 1 || role == 7) ToMainBar(32775, 1);
}

void CMainFrame::HideWindowFromSharing(platform::WindowHandle window, bool hide) {
    if (!Exists(hostWindow_)) return;
    const std::uint32_t id = platform::qt::NativeWindowId(window);
    if (id != 0) platform::PostMessage(hostWindow_, UM_HIDE_FROM_PARTICIPANTS, id, hide ? 1 : 0);
}

void CMainFrame::HidePanesFromParticipants() {
    if (!Exists(hostWindow_) || !settings_) return;
    const ScreenSharingValues& screen = settings_->Values().screen;
    auto hide = [this](PaneDialog* pane, bool flag) {
        if (pane) HideFromSharing(pane->WindowsToHide(), flag);
    };
    if (Exists(videoWindow_)) HideWindowFromSharing(videoWindow_, screen.hideVideo);
    hide(chat_.get(), screen.hideKeyboardChat);
    hide(attendees_.get(), screen.hideAttendees);
    hide(queues_.get(), screen.hideQueues);
    hide(docManager_.get(), screen.hideDocManager);
    hide(polling_.get(), screen.hidePolling);
    for (const auto& window : privateChats_) hide(window.get(), true);
}

// ---- Voice ----

void CMainFrame::OnVoiceStarted(bool voicePlugin) {
    QueryPluginWindow(voicePlugin ? kVoiceBarSlot : kVideoSlot,
                      [this](platform::WindowHandle window, bool) {
        if (closing_) return;
        const int role = Role();
        if (voiceChatBar_ && Exists(window) && settings_) {
            voiceRecord_ = voiceChatBar_->Record();
            const platform::LRESULT accepted = SendToPlugin(
                window, UM_VOICE_COMMAND,
                reinterpret_cast<platform::WPARAM>(voiceRecord_.data()), 0);
            if (accepted == 0) return;  // refused: bar and buttons stay as they are
            voiceWindow_ = window;
            voiceChatBar_->SetVoiceWindow(window);
            voiceChatBar_->Reset();
            const std::uint32_t type = settings_->Values().voiceType;
            if (type == 2 || type == 3) voiceChatBar_->MicrophoneMute()->setChecked(false);
            if (recorderBar_ && !voiceChatBar_->SourceMic()->isChecked()) {
                if (role == 1 || role == 3 || role == 7) {
                    const int command = voiceChatBar_->SourceWave()->isChecked() ? 1049 : 1050;
                    platform::PostMessage(window, WM_COMMAND,
                                          static_cast<platform::WPARAM>(command), 0);
                } else {
                    voiceChatBar_->SourceMic()->setChecked(true);
                }
            }
            if (RecorderSpeakerMuted()) {
                voiceChatBar_->SpeakerMute()->setChecked(true);
                voiceChatBar_->SpeakerMuteCommand();
            }
            voiceChatBar_->show();
            PlaceVoiceBar();
        }
        BringWindowToFront(this);
        if (attendees_) attendees_->UpdateButtons();
        if (role == 3) ToAttendees(32839, 1);
        if (role == 1 || role == 7) ToMainBar(32784, 2);
    });
}

void CMainFrame::OnVoiceStopped() {
    const int role = Role();
    if (voiceChatBar_) {
        voiceChatBar_->hide();
        voiceChatBar_->SetVoiceWindow({});
    }
    voiceWindow_ = {};
    if (attendees_) {
        attendees_->UpdateButtonsFor(2);
        attendees_->ToggleUserFlag(2, "", true);
    }
    if (role == 3) ToAttendees(32839, 0);
    if (Exists(videoWindow_)) SendToPlugin(videoWindow_, UM_VOICE_COMMAND, 0, 0);
    if (role == 1 || role == 7) ToMainBar(32784, 1);
}

void CMainFrame::PlaceVoiceBar() {
    if (!voiceChatBar_ || voiceChatBar_->isHidden() || voiceChatBar_->isFloating()) return;
    const bool recorderDocked = recorderBar_ && !recorderBar_->isHidden() &&
                                !recorderBar_->isFloating() &&
                                toolBarArea(recorderBar_) == Qt::BottomToolBarArea;
    if (!recorderDocked) return;  // the voice bar keeps the start of its own row
    const bool fits = recorderBar_->sizeHint().width() + voiceChatBar_->sizeHint().width() <=
                      width();
    const QRect voice = voiceChatBar_->geometry();
    const QRect recorder = recorderBar_->geometry();
    const bool sameRow = voice.top() == recorder.top() && voice.left() > recorder.left();
    const bool above = voice.bottom() < recorder.top();
    if ((fits && sameRow) || (!fits && above)) return;
    removeToolBar(voiceChatBar_);
    removeToolBar(recorderBar_);
    if (fits) {
        addToolBar(Qt::BottomToolBarArea, recorderBar_);
        addToolBar(Qt::BottomToolBarArea, voiceChatBar_);  // to its right
    } else {
        // The bottom area's first row is the outermost: the voice bar's row comes above it.
        addToolBar(Qt::BottomToolBarArea, recorderBar_);
        addToolBarBreak(Qt::BottomToolBarArea);
        addToolBar(Qt::BottomToolBarArea, voiceChatBar_);
    }
    recorderBar_->show();
    voiceChatBar_->show();
}

// ---- The other plug-ins ----

void CMainFrame::OnPluginNotice(std::uint32_t message) {
    static constexpr struct {
        std::uint32_t message;
        int slot;  // GetDllData for a start; 0 for a stop
        int attendeeCommand, attendeeState;
        int barCommand, barState;  // 0: none
    } kNotices[] = {
        {UM_FILE_TRANSFER_STARTED, 7, 32844, 1, 32776, 2},
        {UM_FILE_TRANSFER_STOPPED, 0, 32844, 0, 32776, 1},
        {UM_COBROWSING_STARTED, 5, 32841, 1, 32781, 2},
        {UM_COBROWSING_STOPPED, 0, 32841, 0, 32781, 1},
        {UM_RECOVERY_STARTED, 9, 32845, 1, 0, 0},
        {UM_RECOVERY_STOPPED, 0, 32845, 0, 0, 0},
        {UM_SYSINFO_STARTED, 12, 32846, 1, 0, 0},
        {UM_SYSINFO_STOPPED, 0, 32846, 0, 0, 0},
    };
    for (const auto& notice : kNotices) {
        if (notice.message != message) continue;
        // GetDllData only hands the plug-in the frame's window for its notices.
        if (notice.slot != 0) QueryPluginWindow(notice.slot, [](platform::WindowHandle, bool) {});
        if (Role() == 3) ToAttendees(notice.attendeeCommand, notice.attendeeState);
        if (Role() == 1 && notice.barCommand != 0) ToMainBar(notice.barCommand, notice.barState);
        return;
    }
}

// ---- Per-user notices, sent (or posted) by the plug-ins with texts of their own ----

platform::LRESULT CMainFrame::OnUserNotice(std::uint32_t message, platform::WPARAM w,
                                           platform::LPARAM l) {
    if (!attendees_) return 0;
    const char* text = reinterpret_cast<const char*>(w);
    const std::string own = OwnUserId();
    const std::string user = text && *text ? std::string(text) : own;  // copied now
    const bool isOwn = user == own;
    const int role = Role();
    auto value = [l] {
        return l ? *reinterpret_cast<const std::int32_t*>(l) : 0;
    };
    switch (message) {
        case UM_USER_CONTROL_STATE: {
            const std::int32_t state = value();
            attendees_->SetUserImage(user, 2, state != 0 ? 4 : 0);
            attendees_->SetUserFlag(0, user, state != 0);
            return 0;
        }
        case UM_USER_WHITEBOARD_STATE: {
            const std::int32_t state = value();
            // The state comes from a viewer: only -1 (none) to 7 name an image.
            if (state < -1 || state > 7) return 0;
            attendees_->SetUserImage(user, 3, state == -1 ? 0 : state + 5);
            attendees_->SetUserFlag(1, user, state != -1);
            return 0;
        }
        case UM_USER_CAMERA_STATE:
            attendees_->SetUserImage(user, 5, l != 0 ? 16 : 0);
            attendees_->SetUserFlag(3, user, l != 0);
            return 0;
        case UM_USER_CAMERA_VIEW:
            attendees_->SetUserImage(user, 5, l != 0 ? 22 : 20);
            return 0;
        case UM_USER_TALK_STATE:
            attendees_->SetUserImage(user, 4, l == 2 ? 23 : l != 0 ? 14 : 0);
            attendees_->SetUserFlag(2, user, l != 0 && l != 2);
            if (l == 2 && isOwn && (role == 1 || role == 3 || role == 7)) {
                // Shown once the plug-in's call has returned.
                PostToFrame([this] {
                    ShowMessageBox(this, "Audio Error", "Microphone could not be enabled",
                                   MB_ICONERROR);
                });
            }
            return 0;
        case UM_AUDIO_FAILED:
            attendees_->SetUserImage(user, 4, 21);
            if (isOwn) {
                RunOnWorker(
                    [](void* handle) -> std::intptr_t {
                        if (!handle || !DllActive(handle, kVoiceBarSlot)) return 0;
                        StartDll(handle, kVoiceBarSlot, 0);
                        return 1;
                    },
                    [this](std::intptr_t stopped) {
                        if (!stopped) OnVoiceStopped();
                    });
                PostToFrame([this] {
                    BringWindowToFront(this);
                    ShowMessageBox(this, "Audio Error", "Audio could not be initialized.",
                                   MB_ICONERROR);
                });
            }
            return 0;
        default:
            return 0;
    }
}

void CMainFrame::OnTakeControlBack(bool everyone) {
    if (attendees_) {
        if (everyone) {
            attendees_->RevokeRemoteControl();
        } else {
            attendees_->ClearHostControl();
        }
        return;
    }
    if (hostUserId_.empty()) return;
    const std::string host = hostUserId_;
    RunOnWorker([host](void* handle) -> std::intptr_t {
        if (!handle) return 0;
        const char* users[] = {host.c_str()};
        return Send(handle, 3, 23, const_cast<char**>(users), 1);
    });
}

// ---- The starts the bars call ----

void CMainFrame::StartScreenSharing(int kind) {
    if (settings_) settings_->PrepareScreenSharing(static_cast<std::uint32_t>(kind));
    RunOnWorker([](void* handle) -> std::intptr_t {
        return handle ? StartDll(handle, kHostSlot, 1) : 0;
    });
}

void CMainFrame::StartSlot(int slot) {
    RunOnWorker([slot](void* handle) -> std::intptr_t {
        return handle ? StartDll(handle, slot, 1) : 0;
    });
}

void CMainFrame::StartVideo() {
    RunOnWorker(
        [](void* handle) -> std::intptr_t {
            if (!handle) return -1;
            if (DllActive(handle, kVideoSlot)) return -1;
            return DllActive(handle, kVoiceBarSlot) ? 1 : 0;
        },
        [this](std::intptr_t voiceRunning) {
            if (voiceRunning < 0 || closing_) return;
            if (attendees_) attendees_->ToggleUserFlag(3, "", true);
            if (settings_) settings_->RestoreVideoTypeWord();
            if (voiceRunning) voiceWasRunning_ = true;
            StartSlot(kVideoSlot);
        });
}

void CMainFrame::MuteVideoSound() {
    if (settings_) settings_->MuteVideoSound();
}

void CMainFrame::DisableViewerWhiteboard() {
    if (settings_) settings_->DisableViewerWhiteboard();
}

// ---- Frame events ----

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (viewerDocked_ && Exists(viewerWindow_)) {
        platform::PostMessage(viewerWindow_, UM_DOCKED_STATE, 1, 0);
    }
    if (videoDocked_ && Exists(videoWindow_)) {
        platform::PostMessage(videoWindow_, UM_DOCKED_STATE, 1, 0);
    }
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (voiceChatBar_ && voiceChatBar_->isVisible()) {
        PostToFrame([this] { PlaceVoiceBar(); });
    }
}

void CMainFrame::OnApplicationDeactivated() {
    if (attendees_) attendees_->HideBalloonTips();
    if (queues_) queues_->HideBalloonTip();
}

}  // namespace console
