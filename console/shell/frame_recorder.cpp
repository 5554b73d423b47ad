// The main frame's side of the recorder: the bar's host (its netsession calls on the console's
// worker and what it asks of the frame), the bar's set-up for the mode, the Show Recorder
// command, the Options popup's commands and the recorder's preferences pages.
#include <QAction>
#include <QCheckBox>
#include <QLayout>
#include <QMenuBar>
#include <QTimer>

#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/recorder_bar.h"
#include "console/shell/recorder_pages.h"
#include "console/shell/rs_buttons_bar.h"
#include "console/shell/voice_chat_bar.h"
#include "platform/qt/widget_window.h"
#include "session/delivery/hook_delivery.h"
#include "session/netsession.h"

namespace console {
namespace {

constexpr int kControlSlot = 0;
constexpr int kStopViewing = 31;
// Serves both as the index into hooks_ and as the slot number given to UpdateHook, so the stored
// entry and the live hook stay the same one.
constexpr int kRecorderSlot = 13;
// Names the button in both directions: RemoteControlRunning asks the buttons bar for its state,
// and StopViewing posts it to the attendee pane.
constexpr int kRemoteControlButton = 32843;
// Compared with Role(); a match selects the support settings instead of the conference ones in
// RecorderContext.
constexpr int kSupportHost = 3;

}  // namespace

// The recorder bar's host: the frame, and netsession's recorder on the console's worker.
class FrameRecorderHost final : public RecorderHost {
  public:
    explicit FrameRecorderHost(CMainFrame& frame) : frame_(frame) {}

    int StartMode() const override { return frame_.StartMode(); }
    int Role() const override { return frame_.Role(); }
    int OemVariant() const override { return frame_.OemVariant(); }
    std::uint32_t LocalLimit() const override {
        return frame_.Settings() ? frame_.Settings()->Values().localLimit : 0;
    }
    std::uint32_t RemoteLimit() const override {
        return frame_.Settings() ? frame_.Settings()->Values().remoteLimit : 0;
    }
    std::string ServerDescription() const override {
        return frame_.Settings() ? frame_.Settings()->ReadString("Record Playback", "Description")
                                 : std::string();
    }
    std::string ServerOwner() const override {
        return frame_.Settings() ? frame_.Settings()->ReadString("Record Playback", "Owner")
                                 : std::string();
    }

    // The arguments are captured by value because the closure runs on the worker, after this
    // function may have returned. Without a session handle the closure yields -1, which Finish
    // filters out, so done is not called in that case.
    void Recorder(int command, std::intptr_t argument, bool quiet,
                  std::function<void(int)> done) override {
        frame_.RunOnWorker(
            [command, argument, quiet](void* handle) -> std::intptr_t {
                if (!handle) return -1;
                return ::Recorder(handle, static_cast<RECORDER_COMMAND>(command), argument,
                                  quiet ? 1 : 0);
            },
            Finish(std::move(done)));
    }
    // The job moves into the closure, so it still exists when the worker takes the address of what
    // Bound() returns; the closure is mutable so that the captured job is not const. Play works
    // the same way.
    void Record(RecorderJob job, std::function<void(int)> done) override {
        frame_.RunOnWorker(
            [job = std::move(job)](void* handle) mutable -> std::intptr_t {
                if (!handle) return -1;
                return ::Record(handle, &job.Bound(), 0);
            },
            Finish(std::move(done)));
    }
    void Play(RecorderJob job, bool exportFlag, std::function<void(int)> done) override {
        frame_.RunOnWorker(
            [job = std::move(job), exportFlag](void* handle) mutable -> std::intptr_t {
                if (!handle) return -1;
                return ::Play(handle, &job.Bound(), exportFlag ? 1 : 0);
            },
            Finish(std::move(done)));
    }

    bool RemoteControlRunning() const override {
        return frame_.RSButtons() && frame_.RSButtons()->State(kRemoteControlButton) == 2;
    }
    // The message to the session is queued without a completion callback, and the button state 0
    // is posted to the attendee pane straight away. The pane's button therefore does not wait for,
    // or depend on, the result of the send.
    void StopViewing() override {
        frame_.RunOnWorker([](void* handle) -> std::intptr_t {
            return handle ? ::Send(handle, kControlSlot, kStopViewing, nullptr, 0) : 0;
        });
        if (AttendeeListPane* attendees = frame_.AttendeeList())
            platform::PostMessage(attendees->Window(), UM_BUTTON_STATE, kRemoteControlButton, 0);
    }
    void PrepareReplay() override {
        frame_.MuteVideoSound();
        frame_.DisableViewerWhiteboard();
    }
    void ShowMainWindow() override { frame_.show(); }
    void HideMainWindow() override { frame_.hide(); }
    void BringToFront() override { frame_.BringToFront(); }
    // True means that this call did the muting; false means there is no voice bar or the speaker
    // was already muted. Qt's setChecked emits no clicked or triggered signal, so the command is
    // run explicitly after the check mark changes.
    bool MuteSpeaker() override {
        CVoiceChatBar* voice = frame_.VoiceChatBar();
        if (!voice || voice->SpeakerMute()->isChecked()) return false;
        voice->SpeakerMute()->setChecked(true);
        voice->SpeakerMuteCommand();
        return true;
    }
    // Does not look at the present state, so it also lifts a mute the user set. A caller that
    // wants to keep the user's mute calls this only after MuteSpeaker returned true.
    void UnmuteSpeaker() override {
        CVoiceChatBar* voice = frame_.VoiceChatBar();
        if (!voice) return;
        voice->SpeakerMute()->setChecked(false);
        voice->SpeakerMuteCommand();
    }

  private:
    // Adapts a caller's int callback to the worker's result type. Negative results are dropped: 0
    // reaches the caller as done(0), while -1 produces no call at all, so a caller must not count
    // on done to learn of a failure. An empty done gives an empty function.
    static std::function<void(std::intptr_t)> Finish(std::function<void(int)> done) {
        if (!done) return {};
        return [done = std::move(done)](std::intptr_t result) {
            if (result >= 0) done(static_cast<int>(result));
        };
    }

    // A plain reference: the frame owns this host through recorderHost_, so the host must not be
    // used once the frame is gone.
    CMainFrame& frame_;
};

// The host is created before the bar because the bar's constructor is handed a reference to it.
// Without settings the preferences are built from default choices. recorder_ and recorderBar_
// point to the same object afterwards, which is why other methods test one and use the other.
void CMainFrame::BuildRecorderBar() {
    recorderHost_ = std::make_unique<FrameRecorderHost>(*this);
    // The role's recorder preferences, read from the registry when the bar is built.
    RecorderChoices choices;
    if (settings_) choices = settings_->ReadRecorderChoices(Role());
    recorder_ = new CRecorderBar(this, window_, *recorderHost_,
                                 RecorderPreferences::From(choices, oemVariant_), StartMode(),
                                 fonts_.bold);
    recorder_->setAllowedAreas(Qt::BottomToolBarArea);
    recorder_->setFloatable(true);
    addToolBar(Qt::BottomToolBarArea, recorder_);
    recorderBar_ = recorder_;
    // Show Recorder is checked while the bar is visible, whoever shows or hides it.
    connect(recorder_, &QToolBar::visibilityChanged, this, [this](bool visible) {
        if (showRecorder_) showRecorder_->setChecked(visible);
        // Docked below the panes, the bar takes its rows from them: the frame grows to keep
        // the panes' own minimum, so that nothing is drawn over the panes' tabs.
        if (visible) QTimer::singleShot(0, this, [this] { GrowForLayout(); });
    });
}

// Changes the height alone and only upwards: with 680 needed, a frame 600 high becomes 680 and one
// 700 high stays as it is. Full-screen and maximized frames keep the size that their window state
// gives them. It is started by a zero timer, so it measures after the event that showed the bar
// has been handled.
void CMainFrame::GrowForLayout() {
    if (!layout() || isFullScreen() || isMaximized()) return;
    const int needed = layout()->minimumSize().height();
    if (height() < needed) resize(width(), needed);
}

// Modes 6 and 7 have the recorder whatever the settings say, even when there are none. Modes 0 and
// 1 depend on the conference flag and mode 3 on the support flag; mode 2, for example, gives
// false.
bool CMainFrame::RecorderAvailable() const {
    const int mode = StartMode();
    if (!settings_) return mode == 6 || mode == 7;
    const SessionValues& values = settings_->Values();
    return ((mode == 0 || mode == 1) && values.conference.recorder) ||
           (mode == 3 && values.support.recorder) || mode == 6 || mode == 7;
}

// Needs the bar to exist, so it comes after BuildRecorderBar. The target is changed in hooks_ on
// this thread and in the live session on the worker; without a session handle only the stored
// entry changes. The closure captures the window handle alone, so it does not touch the frame from
// the worker.
void CMainFrame::ConnectRecorder() {
    if (!recorder_ || !RecorderAvailable()) return;
    recorder_->Logic().SetControlled(true);
    control_.recorderControl = true;
    // Hook 13's target becomes the bar: the recorder's status messages come to its window.
    const platform::WindowHandle window = recorder_->Window();
    hooks_[kRecorderSlot].target = platform::WindowHandleToPointer(window);
    RunOnWorker([window](void* handle) -> std::intptr_t {
        if (handle) {
            UpdateHook(handle, kRecorderSlot, platform::WindowHandleToPointer(window),
                       netsession::kUpdateTarget);
        }
        return 0;
    });
}

// Acts in start mode 7 alone. A path that was not given and one that is empty are both ignored
// without a message.
void CMainFrame::PlayGivenRecording() {
    if (!recorder_ || StartMode() != 7 || !line_.recordingPath) return;
    if (line_.recordingPath->empty()) return;
    // The path is opened as given; only the label shows it in upper case.
    recorder_->Logic().StartWithPath(*line_.recordingPath);
}

void CMainFrame::ToggleRecorder() {
    if (!recorderBar_) return;
    // isHidden reads the bar's own flag. isVisible would also be false for a shown bar whose frame
    // is hidden, and the toggle would then show the bar again instead of hiding it.
    recorderBar_->setVisible(recorderBar_->isHidden());
    if (showRecorder_) showRecorder_->setChecked(recorderBar_->isVisible());
}

bool CMainFrame::ShowRecorderEnabled() const {
    if (StartMode() == 7) return true;
    return settings_ && settings_->Values().conference.recorder;
}

void CMainFrame::OnRecorderCommand(int id) {
    if (!recorder_) return;
    switch (id) {
        case kRecorderOpen:
            // The command is silently ignored until ConnectRecorder has marked the logic as
            // controlled.
            if (recorder_->Logic().Controlled()) recorder_->Logic().OnOpen();
            return;
        case kRecorderPreferences:
            ShowRecorderPreferences();
            return;
        case kRecorderExport:
            recorder_->Logic().OnExport();
            return;
        case kRecorderCloseBar:
            recorderBar_->hide();
            if (showRecorder_) showRecorder_->setChecked(false);
            // For role 3 the attendee pane has a recorder button of its own to reset; closing the
            // bar posts state 0 for it.
            if (Role() == kSupportHost && attendees_)
                platform::PostMessage(attendees_->Window(), UM_BUTTON_STATE,
                                      CRSButtonsBar::kRecorder, 0);
            return;
        default:
            return;
    }
}

// Gathers what the preferences pages need for the present role. Without settings the media flags
// and the choices pointer keep the defaults of RecorderPageContext.
RecorderPageContext CMainFrame::RecorderContext() {
    RecorderPageContext context;
    context.startMode = StartMode();
    context.oemVariant = oemVariant_;
    if (settings_) {
        SessionValues& values = settings_->Values();
        context.noAudio = values.noAudio;
        const bool support = Role() == kSupportHost;
        context.screenSharing =
            support ? values.support.screenSharing : values.conference.screenSharing;
        context.keyboardChat =
            support ? values.support.keyboardChat : values.conference.keyboardChat;
        context.video = support ? values.support.video : values.conference.video;
        context.voiceChat = support ? values.support.voiceChat : values.conference.voiceChat;
        // Building the context can change the settings: missing choices are created here so that
        // there is something to point to. The pointer leads into the settings' own values, so
        // edits through it land there, and it is valid only while that optional keeps its value.
        if (!values.recorder) values.recorder = RecorderChoices{};
        context.choices = &*values.recorder;
    }
    return context;
}

void CMainFrame::ShowRecorderPreferences() {
    if (!recorder_) return;
    CRecorderPropertySheet sheet(recorder_->Logic().Preferences(), RecorderContext(), this);
    sheet.exec();
}

// Tests the role, not the start mode, and requires settings even for roles 6 and 7, unlike
// RecorderAvailable. AddRecorderPages relies on this: with settings present, RecorderContext sets
// the choices pointer.
bool CMainFrame::RecorderPagesWanted() const {
    if (!recorder_ || !settings_) return false;
    const int role = Role();
    const SessionValues& values = settings_->Values();
    return ((role == 0 || role == 1) && values.conference.recorder) ||
           (role == 3 && values.support.recorder) || role == 6 || role == 7;
}

// Appends raw pointers to the caller's list; nothing here keeps or deletes the pages. Both pages
// work on the same preferences object, the one held by the bar's logic.
void CMainFrame::AddRecorderPages(std::vector<std::pair<QString, CPreferencePage*>>& pages) {
    if (!RecorderPagesWanted()) return;
    const RecorderPageContext context = RecorderContext();
    RecorderPreferences& preferences = recorder_->Logic().Preferences();
    pages.emplace_back("Playback", new CPlayPropertyPage(preferences, context));
    pages.emplace_back("Record", new CRecPropertyPage(preferences, context));
}

bool CMainFrame::RecordingActive() {
    // Loaded once, so the null test and the call use the same handle. The call is made directly
    // instead of through RunOnWorker because the caller needs the answer as the return value.
    void* connection = connection_.load();
    return connection && ::Recorder(connection, static_cast<RECORDER_COMMAND>(6), 1, 0) != 0;
}

void CMainFrame::StopRecording() {
    if (recorder_) recorder_->Logic().OnStop();
}

bool CMainFrame::RecorderSpeakerMuted() const {
    return recorder_ && recorder_->Logic().SpeakerMuted();
}

}  // namespace console
