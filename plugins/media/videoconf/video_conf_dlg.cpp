/*
 * Runs the local side of a video conference from one message window: it turns messages and menu
 * commands into changes of the panels, the local video source and the audio. Handle passes a
 * message to HandleChange, menu commands go on to OnCommand, and a snapshot from State is then
 * published to the view. The local video comes either from the camera (capture_) or from an AVI
 * file (aviPlayer_), and aviSource_ decides which one the commands act on. localState and
 * capturingIsBroadcast live in the controller and are shared with the worker that carries out a
 * pause. That worker uses capture_ through a plain pointer, so it must be joined before capture_
 * is freed or restarted.
 */
#include "plugins/media/videoconf/video_conf_dlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/byte_io.h"

#include "plugins/media/video/video_settings.h"
#include "plugins/media/videoconf/video_ctrl.h"
#include "plugins/media/videoconf/video_messages_ui.h"

namespace videoconf {

namespace {

constexpr const char* kLocalPanelName = "Local Video";
// The key-frame burst: five forced key frames, this far apart.
constexpr int kBurstFrames = 5;
constexpr std::uint32_t kBurstIntervalMs = 2000;

// A mode without a known picture size falls back to 176 x 144, so callers get a size to build
// displays, captures and players with.
video::PictureSize PictureOf(std::int32_t mode) {
    auto picture = video::PictureOfMode(mode);
    return picture ? *picture : video::PictureSize{176, 144};
}

}  // namespace

CVideoConfDlg::CVideoConfDlg(CQxVideoCtrl& controller) : controller_(controller) {
    window_ = platform::CreateMessageWindow(
        [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
               platform::LPARAM lParam) { return Handle(message, wParam, lParam); });
    // One table item supplies both the interval and the menu command, so the rate shown as chosen
    // is the one the timers really use.
    const video::FrameRateItem& rate = video::FrameRateItemFor(controller.Settings().framesPerSecond);
    intervalMs_ = rate.intervalMs;
    rateCommand_ = rate.command;
    sizeCommand_ = controller.Mode() == video::kModeCif ? kCommandSizeCif : kCommandSizeQcif;
    const int quality = controller.Settings().Quality();
    // A quality that is neither Good nor Best is shown as Better, so one of the three items is
    // marked whatever the settings hold.
    qualityCommand_ = quality == video::kQualityGood   ? kCommandQualityGood
                      : quality == video::kQualityBest ? kCommandQualityBest
                                                       : kCommandQualityBetter;
}

// Publishes at once, so a view attached late shows the present state without waiting for the next
// message. A null view is allowed: Publish then does nothing.
void CVideoConfDlg::SetView(std::shared_ptr<VideoConfView> view) {
    view_ = std::move(view);
    Publish();
}

// Builds the snapshot that the view works from. A panel without a user is the local one; hidden
// panels are not in panels_ and appear only through the hidden list.
DialogState CVideoConfDlg::State() const {
    DialogState state;
    state.status = status_;
    for (const Panel& panel : panels_) {
        PanelState shown;
        shown.id = panel.id;
        shown.name = panel.name;
        shown.local = !panel.user;
        if (panel.user) shown.userId = panel.user->UserId();
        shown.pictureOff = panel.pictureOff;
        shown.display = panel.display;
        state.panels.push_back(std::move(shown));
    }
    state.hidden = hidden_;
    state.localState = controller_.localState.load();
    state.videoEnabled = videoEnabled_;
    state.broadcaster = controller_.IsBroadcaster();
    state.captureExists = capture_ != nullptr;
    state.sizeCommandsEnabled = sizeCommandsEnabled_;
    state.sizeCommand = sizeCommand_;
    state.rateCommand = rateCommand_;
    state.qualityCommand = qualityCommand_;
    state.closing = closing_;
    state.aviSource = aviSource_;
    state.aviRepeat = aviRepeat_;
    // Without a player the position and time fields keep their defaults.
    if (aviPlayer_) {
        state.aviTrackbar = aviPlayer_->TrackbarPosition();
        state.aviTimeText = aviPlayer_->TimeText();
        state.aviWideTime = aviPlayer_->WideTimeText();
    }
    return state;
}

void CVideoConfDlg::Publish() {
    if (view_) view_->Publish(State());
}

// The order matters: the pause worker uses capture_, the controller and the window, so the workers
// are joined before any of these is let go. The window goes last because the worker's final act is
// to post to it.
CVideoConfDlg::~CVideoConfDlg() {
    StopWorkers();
    aviPlayer_.reset();
    if (capture_) capture_->StopCapture();
    capture_.reset();
    controller_.SetLocalDisplay(nullptr);
    platform::DestroyWindow(window_);
}

void CVideoConfDlg::StopWorkers() {
    // Setting the event wakes the burst thread out of its wait, so the join does not last a whole
    // interval. The pause worker has no such signal and is waited for until it has sent its still.
    burstStop_.Set();
    if (burstThread_.joinable()) burstThread_.join();
    if (pauseWorker_.joinable()) pauseWorker_.join();
}

platform::LRESULT CVideoConfDlg::Handle(std::uint32_t message, platform::WPARAM wParam,
                                        platform::LPARAM lParam) {
    switch (message) {
        case WM_GETTEXT:
        case UM_GET_PANEL_VIEW:
            break;  // reads change nothing
        default: {
            // The view follows every change once the message has been handled.
            struct PublishAfter {
                CVideoConfDlg* dialog;
                ~PublishAfter() { dialog->Publish(); }
            } publish{this};
            // The result is computed first and the destructor of publish runs afterwards, so each
            // return path in HandleChange is followed by one publication, however many commands
            // the handler called in turn.
            return HandleChange(message, wParam, lParam);
        }
    }
    return HandleChange(message, wParam, lParam);
}

platform::LRESULT CVideoConfDlg::HandleChange(std::uint32_t message, platform::WPARAM wParam,
                                              platform::LPARAM lParam) {
    switch (message) {
        case UM_VIDEO_SWITCH:
            if (closing_) return 0;
            if (wParam != 0) {
                VideoOn(lParam != 0);
            } else {
                VideoOff();
            }
            return 0;
        case WM_COMMAND:
            // Only the low 16 bits hold the command: 0x00010005 and 0x00000005 both arrive as
            // command 5.
            if (!closing_) OnCommand(static_cast<int>(wParam & 0xFFFF));
            return 0;
        case UM_APPLY_IMAGE_SIZE:
            if (closing_) return 0;
            // Asked for by the peers' size (a frame or a size message); a second request for
            // the size already applied would close the pictures that the first one's key frame
            // is filling.
            if (static_cast<std::int32_t>(wParam) != controller_.Mode())
                ChangeImageSize(static_cast<std::int32_t>(wParam));
            // Outside the size test on purpose: the key frame is asked for even when the size was
            // already applied and nothing was switched.
            if (lParam == kAskKeyFrameAfterSwitch) controller_.SendMsg(video::VIDEO_KEYFRAME_REQUEST);
            return 0;
        case UM_SIZE_COMMANDS:
            sizeCommandsEnabled_ = wParam != 0;
            return 0;
        case UM_KEYFRAME_BURST:
            if (!closing_) StartKeyFrameBurst();
            return 0;
        case UM_ADD_VIDEO_PANEL: {
            // lParam owns a heap object, taken over before closing_ is tested so that it is freed
            // even when the message is ignored. The other messages that hand over an object follow
            // the same pattern; WM_GETTEXT and UM_GET_PANEL_VIEW differ, as their lParam is the
            // caller's buffer.
            std::unique_ptr<std::shared_ptr<CUser>> user(
                reinterpret_cast<std::shared_ptr<CUser>*>(lParam));
            if (!closing_ && user) AddPanel(*user);
            return 0;
        }
        case UM_REMOVE_VIDEO_PANEL: {
            std::unique_ptr<std::string> id(reinterpret_cast<std::string*>(lParam));
            if (id && !id->empty()) RemovePanel(*id);
            return 0;
        }
        case UM_HIDE_VIEWER:
            if (!closing_) HideViewer(static_cast<std::uint64_t>(wParam));
            return 0;
        case UM_FORMAT_CHOSEN: {
            std::unique_ptr<CameraFormat> chosen(reinterpret_cast<CameraFormat*>(lParam));
            if (!closing_) ApplyFormat(chosen.get());
            return 0;
        }
        case UM_SOURCE_CHOSEN: {
            std::unique_ptr<SourceAnswer> chosen(reinterpret_cast<SourceAnswer*>(lParam));
            if (!closing_) ApplySource(chosen.get());
            return 0;
        }
        case UM_SHOW_HIDDEN_VIDEO: {
            std::unique_ptr<std::vector<HiddenEntry>> chosen(
                reinterpret_cast<std::vector<HiddenEntry>*>(lParam));
            if (!closing_) ShowHiddenVideos(chosen ? *chosen : std::vector<HiddenEntry>{});
            return 0;
        }
        case UM_AVI_FILE_CHOSEN: {
            std::unique_ptr<std::string> file(reinterpret_cast<std::string*>(lParam));
            if (!closing_) OnAviFileChosen(file.get());
            return 0;
        }
        case UM_AVI_SCROLL:
            if (aviPlayer_ && !closing_) aviPlayer_->Scroll(static_cast<int>(wParam), lParam != 0);
            return 0;
        case UM_AVI_POSITION:
            if (aviPlayer_) aviPlayer_->SetPosition(static_cast<std::int64_t>(wParam));
            return 0;
        case UM_AVI_VIDEO_END:
            // The end of the file without repeat presses Stop.
            if (aviPlayer_ && !closing_ && aviPlayer_->OnVideoEnd()) OnCommand(kCommandStop);
            return 0;
        case UM_AVI_AUDIO_TICK:
            // The sound track's end without repeat presses Stop too.
            if (aviPlayer_ && !closing_ && aviPlayer_->OnAudioTick()) OnCommand(kCommandStop);
            return 0;
        case UM_SEND_START_MESSAGES:
            controller_.SendStartMessages();
            return 0;
        case UM_PAUSE_DONE:
            // The join makes pauseWorker_ free for the next Pause, which refuses to start while it
            // is joinable. The status is set only if the state is still paused, since another
            // command may have been handled before this message.
            if (pauseWorker_.joinable()) pauseWorker_.join();
            if (controller_.IsPaused()) SetStatus(kStatusPaused);
            return 0;
        case UM_CAMERA_GONE:
            // The camera went away: the video stops as Stop does.
            if (capture_) {
                // Done here and not on the capture thread, because StopVideo joins that thread and
                // a thread cannot join itself. StopVideo writes the Off status, so the camera
                // status has to follow it.
                StopVideo();
                SetStatus(kStatusNoCamera);
            }
            return 0;
        case UM_TALK_START:
            if (!closing_) TalkStart();
            return 0;
        case UM_TALK_STOP:
            TalkStop();
            return 0;
        case UM_VOICE_COMMAND:
            // While closing, a request to start audio is ignored, but a zero wParam still gets
            // through and stops it.
            return closing_ && wParam != 0 ? 0 : OnVoiceCommand(wParam);
        case UM_AUDIO_HANDED_OVER:
            if (!closing_) AfterHandOver();
            return 0;
        case UM_AUDIO_START_FAILED:
            controller_.SendMsg(video::VIDEO_AUDIO_UNAVAILABLE);
            return 0;
        case UM_AUDIO_STOP:
            // Not when the console has handed its controls over again since.
            if (wParam == controller_.HandOvers()) controller_.StopAudio();
            return 0;
        case UM_SET_SPEAKER_MUTE:
            controller_.SetSpeakersMuted(wParam != 0);
            return 0;
        case UM_SET_MICROPHONE_MUTE:
            controller_.SetMicrophoneMuted(wParam != 0);
            return 0;
        case WM_CLOSE:
            Close();
            return 0;
        case UM_VIDEO_DIALOG_CLOSE:
            OnCloseDialog();
            return 0;
        case WM_GETTEXT: {
            // wParam is the buffer size with the terminator. Zero is refused here because wParam -
            // 1 below would wrap to a huge length.
            if (lParam == 0 || wParam == 0) return 0;
            const std::string text = " " + status_;
            // Cuts the text to the buffer and leaves room for the terminator: with status "Paused"
            // and wParam 5 the text " Paused" is cut to " Pau", and 4 is returned.
            const std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
            std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
            reinterpret_cast<char*>(lParam)[n] = '\0';
            return static_cast<platform::LRESULT>(n);
        }
        case UM_GET_PANEL_VIEW:
            return FillPanelView(wParam, reinterpret_cast<PanelView*>(lParam));
        default:
            return 0;
    }
}

// Reached from WM_COMMAND and also directly from other handlers, which use it to press Broadcast
// or Stop. A direct call does not pass the closing_ test of HandleChange, so the callers test it
// or run only before closing. Commands that do not fit the present source or state are ignored.
void CVideoConfDlg::OnCommand(int command) {
    switch (command) {
        case kCommandOk:
        case kCommandCancel:
            return;  // the dialog never ends itself
        case kCommandBroadcast:
            if (!videoEnabled_) return;
            if (aviSource_) {
                AviBroadcastOrPause();
                return;
            }
            // The Broadcast command is a toggle: it pauses while broadcasting and starts or
            // resumes from off, preview or paused. Code that wants to start must therefore leave
            // the broadcasting state first.
            if (controller_.localState.load() == static_cast<int>(LocalState::kBroadcasting)) {
                Pause();
            } else {
                StartCapture(false);
            }
            return;
        case kCommandPreview:
            if (videoEnabled_ && !aviSource_) StartCapture(true);
            return;
        case kCommandStop:
            if (!videoEnabled_) return;
            if (aviSource_) {
                controller_.localState = static_cast<int>(LocalState::kOff);
                // The player object is kept, so a later Broadcast can play the same file again
                // through AviBroadcastOrPause.
                if (aviPlayer_) SetStatus(aviPlayer_->Stop(false).c_str());
                return;
            }
            StopVideo();
            return;
        case kCommandCamera:
            if (videoEnabled_ && aviSource_) SwitchToCamera();
            return;
        case kCommandAviPlayer:
            if (videoEnabled_ && !aviSource_) AskForAviFile(command);
            return;
        case kCommandAviFile:
            if (videoEnabled_ && aviSource_) AskForAviFile(command);
            return;
        case kCommandAviRepeat:
        case kCommandAviSinglePlay:
            aviRepeat_ = command == kCommandAviRepeat;
            if (aviPlayer_) aviPlayer_->SetRepeat(aviRepeat_);
            return;
        case kCommandSizeQcif:
        case kCommandSizeCif:
            // Only the broadcaster has the size items, and only while they are enabled.
            if (!controller_.IsBroadcaster() || !sizeCommandsEnabled_) return;
            ChangeImageSize(command == kCommandSizeCif ? video::kModeCif : video::kModeQcif);
            return;
        case kCommandQualityGood:
            qualityCommand_ = command;
            controller_.SetQuality(video::kQualityGood);
            return;
        case kCommandQualityBetter:
            qualityCommand_ = command;
            controller_.SetQuality(video::kQualityBetter);
            return;
        case kCommandQualityBest:
            qualityCommand_ = command;
            controller_.SetQuality(video::kQualityBest);
            return;
        case kCommandShowHidden:
            return;  // the view opens the list
        case kCommandSourceMic:
        case kCommandSourceWave:
        case kCommandSourceLineIn:
            controller_.SelectAudioSource(command);
            return;
        case kCommandMicrophoneMute:
        case kCommandSpeakerMute:
            return;  // the window reads the console's box and sends its state
        case kCommandVideoFormat:
        case kCommandVideoSource:
            OpenCameraDialog(command);
            return;
        default:
            // The frame-rate items are looked up in their table instead of having cases of their
            // own; a command that is not in it has no effect.
            if (const video::FrameRateItem* item = video::FrameRateItemOfCommand(command)) {
                rateCommand_ = command;
                SetFrameInterval(item->intervalMs);
            }
            return;
    }
}

// Without a view the console's controls never reach the dialog: the audio runs without them.
platform::LRESULT CVideoConfDlg::OnVoiceCommand(platform::WPARAM record) {
    // Only whether the record is zero matters: zero stops the audio, anything else starts it. The
    // result is 1 only when the audio has started, so 0 stands for a stop as well as a failed
    // start.
    if (record == 0) {
        controller_.StopAudio();
        return 0;
    }
    if (!controller_.StartAudio()) return 0;
    controller_.EnableAudio();
    AfterHandOver();
    return 1;
}

void CVideoConfDlg::AfterHandOver() {
    // Nothing is announced and no microphone opened until the audio is enabled, which is why
    // OnVoiceCommand calls EnableAudio first.
    if (!controller_.AudioEnabled()) return;
    if (controller_.IsBroadcaster())
        controller_.SendMsg(video::VIDEO_BROADCAST_AUDIO, std::vector<std::uint8_t>{1});
    if (controller_.Settings().micAtStart) TalkStart();
}

void CVideoConfDlg::TalkStart() {
    bool wave = false, lineIn = false;
    const MicOutcome outcome = controller_.StartMicrophone(wave, lineIn);
    // The microphone has already been started by now; a missing view only means that there is
    // nobody to show the outcome to.
    if (outcome == MicOutcome::kUnchanged || !view_) return;
    view_->ShowMicrophone(outcome == MicOutcome::kOn ? VideoConfView::Microphone::kOn
                                                     : VideoConfView::Microphone::kFailed,
                          wave, lineIn);
}

void CVideoConfDlg::TalkStop() {
    // The controller is asked first, so the microphone stops even without a view.
    if (controller_.StopMicrophone() && view_)
        view_->ShowMicrophone(VideoConfView::Microphone::kOff, false, false);
}

// Returns null while the video is off or the local panel is hidden, so callers test it. The
// pointer leads into panels_ and must not be kept across an insertion or removal there.
Panel* CVideoConfDlg::LocalPanel() {
    for (Panel& panel : panels_)
        if (!panel.user) return &panel;
    return nullptr;
}

void CVideoConfDlg::VideoOn(bool broadcast) {
    if (videoEnabled_) return;
    controller_.localState = static_cast<int>(LocalState::kOff);
    const video::PictureSize picture = PictureOf(controller_.Mode());
    Panel local;
    local.id = nextPanelId_++;
    local.name = kLocalPanelName;
    local.display = std::make_shared<CVideoDisplay>(picture.width, picture.height);
    local.pictureOff = true;
    // Has to come before the panel is moved into panels_, since the move takes the display out of
    // local.
    controller_.SetLocalDisplay(local.display);
    panels_.push_back(std::move(local));
    controller_.EnsureLocalDecoder();
    controller_.SendMsg(video::VIDEO_CAMERA_STATE, std::vector<std::uint8_t>{1});
    controller_.Notify(UM_USER_CAMERA_STATE, "", 1);
    // Must be set before the Broadcast command below, which returns at once while videoEnabled_ is
    // false.
    videoEnabled_ = true;
    if (broadcast) OnCommand(kCommandBroadcast);
}

void CVideoConfDlg::VideoOff() {
    if (!videoEnabled_) return;
    // Leaving the AVI source first undoes what choosing the file changed: the audio source, the
    // receive state and the active notice.
    if (aviSource_) SwitchToCamera();
    aviPlayer_.reset();
    // A pause in progress still works on capture_, which is freed a few lines down.
    if (pauseWorker_.joinable()) pauseWorker_.join();
    controller_.capturingIsBroadcast = false;
    if (capture_) capture_->StopCapture();
    capture_.reset();
    controller_.localState = static_cast<int>(LocalState::kOff);
    controller_.SetLocalDisplay(nullptr);
    std::erase_if(panels_, [](const Panel& p) { return !p.user; });
    // The hidden local panel and its entry in hidden_ are dropped together, because
    // ShowHiddenVideos brings the panel back only when both are there.
    hiddenLocal_.reset();
    std::erase_if(hidden_, [](const HiddenEntry& e) { return !e.userId; });
    videoEnabled_ = false;
    controller_.DeleteLocalDecoder();
    controller_.SendMsg(video::VIDEO_CAMERA_STATE, std::vector<std::uint8_t>{0});
}

// Starts or resumes the camera, for broadcast or preview. capture_ outlives Stop and Pause, so the
// camera is opened and its format negotiated only when no capture exists; otherwise a key frame is
// forced, so that the resumed video begins with a picture that needs no earlier one.
void CVideoConfDlg::StartCapture(bool previewOnly) {
    // Without this join a pause still under way could stop the grabbing that is started below, and
    // clear capturingIsBroadcast after it was set.
    if (pauseWorker_.joinable()) pauseWorker_.join();
    if (!controller_.VideoCodecsReady()) {
        SetStatus(kStatusNoCompression);
        return;
    }
    // Read before localState is overwritten; the preview branch at the end needs the state the
    // video came from.
    const bool fromPreview = controller_.localState.load() == static_cast<int>(LocalState::kPreviewOnly);
    controller_.localState =
        static_cast<int>(previewOnly ? LocalState::kPreviewOnly : LocalState::kBroadcasting);
    if (capture_) {
        controller_.ForceKeyFrame();
    } else {
        controller_.SendReceiveState(false, true, true, true);
        SetStatus(kStatusStarting);
        controller_.captureStarting = true;
        const video::PictureSize picture = PictureOf(controller_.Mode());
        capture_ = std::make_unique<CVideoCapture>(picture.width, picture.height, controller_);
        if (!capture_->Create()) {
            capture_.reset();
            controller_.SendMsg(video::VIDEO_CAMERA_FAILED);
            controller_.Notify(UM_USER_CAMERA_VIEW, "", 1);
        } else if (capture_->NegotiateFormat()) {
            controller_.Notify(UM_USER_CAMERA_STATE, "", 1);
            controller_.SendMsg(video::VIDEO_CAMERA_STATE, std::vector<std::uint8_t>{1});
        }
        controller_.captureStarting = false;
        controller_.SendReceiveState(false, false, true, true);
    }
    const bool runs = capture_ && capture_->IsFormatUsable();
    if (!runs) {
        // A camera that opened but gave no usable format keeps its capture object, because
        // OpenCameraDialog needs one to offer the formats. The status is written after StopVideo,
        // which would otherwise replace it with Off.
        const bool ready = capture_ != nullptr;
        controller_.capturingIsBroadcast = false;
        StopVideo();
        SetStatus(ready ? kStatusChooseFormat : kStatusNoCamera);
        return;
    }
    Panel* local = LocalPanel();
    if (local) local->pictureOff = false;
    // A hidden local panel gets no preview until it is shown again.
    controller_.localPreview = local != nullptr;
    // intervalMs_ is the timer's tick, not the time between pictures: the capture takes a frame
    // every third tick, so 100 with a divisor of 1 gives a picture every 300 ms. The lower bound
    // of 1 covers a division that yields 0.
    capture_->StartGrabbing(static_cast<std::uint32_t>(std::max(1, intervalMs_ / TimeDivisor())));
    if (previewOnly) {
        SetStatus(kStatusPreview);
        // The exchange reads and clears the flag in one step. Going from broadcast or pause to
        // preview sends VIDEO_ENDED; pressing Preview again during a preview finds the flag false
        // and fromPreview true, and sends nothing.
        const bool wasBroadcasting = controller_.capturingIsBroadcast.exchange(false);
        // The peers keep no picture of a preview.
        if (wasBroadcasting || !fromPreview) controller_.SendMsg(video::VIDEO_ENDED);
    } else {
        SetStatus(kStatusBroadcasting);
        controller_.capturingIsBroadcast = true;
    }
}

void CVideoConfDlg::Pause() {
    // pauseWorker_ stays joinable until UM_PAUSE_DONE or another handler joins it, so a second
    // pause cannot overwrite a running thread, which would end the program.
    if (!capture_ || pauseWorker_.joinable()) return;
    // Set at once, before the worker has finished, so that a Broadcast command arriving in the
    // meantime counts as resume and not as another pause.
    controller_.localState = static_cast<int>(LocalState::kPaused);
    // The capture stops and the still goes out on a short worker; the dialog waits for
    // neither.
    CVideoCapture* capture = capture_.get();
    // The worker gets copies of what it needs and never touches the dialog's members. Its pointer
    // to the capture stays valid because each path that frees capture_ joins the worker first.
    platform::WindowHandle window = window_;
    CQxVideoCtrl* controller = &controller_;
    pauseWorker_ = std::thread([capture, window, controller] {
        // StopCapture waits for the frame in progress, so no live picture can follow the still
        // that is sent next.
        capture->StopCapture();
        controller->capturingIsBroadcast = false;
        controller->SendPauseFrame();
        platform::PostMessage(window, UM_PAUSE_DONE, 0, 0);
    });
}

// Stops the video but keeps capture_, so the next start needs no new search for a camera. Callers
// that want a status other than Off set it afterwards.
void CVideoConfDlg::StopVideo() {
    // Waiting here keeps the pause's still picture from going out after VIDEO_ENDED.
    if (pauseWorker_.joinable()) pauseWorker_.join();
    controller_.capturingIsBroadcast = false;
    if (capture_) {
        capture_->StopCapture();
        controller_.SendMsg(video::VIDEO_ENDED);
    }
    SetStatus(kStatusOff);
    controller_.localState = static_cast<int>(LocalState::kOff);
    if (Panel* local = LocalPanel()) local->pictureOff = true;
}

// Moves the whole local side to another picture size. A capture is built for one fixed size, so it
// is destroyed and made anew rather than resized, while the AVI player is kept and told the new
// size. An unknown mode changes nothing.
void CVideoConfDlg::ChangeImageSize(std::int32_t mode) {
    if (!video::IsKnownMode(mode)) return;
    sizeCommand_ = mode == video::kModeCif ? kCommandSizeCif : kCommandSizeQcif;
    if (pauseWorker_.joinable()) pauseWorker_.join();
    const bool hadCapture = capture_ != nullptr;
    // Kept for the end of the method, where it decides whether the camera starts again and whether
    // as preview or broadcast.
    const auto state = static_cast<LocalState>(controller_.localState.load());
    if (capture_) capture_->StopCapture();
    capture_.reset();
    const bool aviWasPlaying = aviPlayer_ && state == LocalState::kBroadcasting;
    if (aviPlayer_) aviPlayer_->Stop(true);
    controller_.SetMode(mode);
    const bool ready = controller_.InitVideoCodecs();
    // The peers' pictures have the old size, so their panels go as well; AddPanel makes new ones
    // at the size then in force.
    for (const std::string& id : controller_.CloseAllPictures()) RemovePanel(id);
    const video::PictureSize picture = PictureOf(mode);
    if (Panel* local = LocalPanel()) local->display->Resize(picture.width, picture.height);
    // The hidden panel returns later with this same display, so it has to follow the size too.
    if (hiddenLocal_) hiddenLocal_->display->Resize(picture.width, picture.height);
    (void)ready;
    // Only the broadcaster announces the size. Other participants get here by following it, and
    // would otherwise send it round again.
    if (controller_.IsBroadcaster()) {
        platform::ByteWriter body;
        body.PutU32(static_cast<std::uint32_t>(mode));
        controller_.SendMsg(video::VIDEO_IMAGE_SIZE, body.Bytes());
    }
    if (aviPlayer_) {
        // The player goes on at the new size: playing when it played, else showing its frame.
        aviPlayer_->Resize(picture.width, picture.height);
        if (aviWasPlaying) {
            SetStatus(aviPlayer_->Play(AviIntervalMs()).c_str());
        } else {
            aviPlayer_->ShowFrameAtSlider();
        }
        return;
    }
    if (!hadCapture && state != LocalState::kPaused) {
        if (videoEnabled_) SetStatus(kStatusOff);
        return;
    }
    // Paused or stopped video is not restarted: capture_ stays empty, and the next Broadcast or
    // Preview opens the camera at the new size.
    if (state == LocalState::kBroadcasting || state == LocalState::kPreviewOnly)
        StartCapture(state == LocalState::kPreviewOnly);
}

void CVideoConfDlg::SetFrameInterval(int intervalMs) {
    intervalMs_ = intervalMs;
    // AviIntervalMs multiplies by three before dividing: 50 ms with a divisor of 4 gives 150 / 4 =
    // 37 ms a frame, whereas dividing first would give 36.
    if (aviPlayer_) aviPlayer_->SetInterval(AviIntervalMs());
    // Only a running broadcast has its timer restarted here; otherwise the new interval is taken
    // up at the next StartGrabbing.
    if (capture_ && capture_->IsGrabbing() && controller_.capturingIsBroadcast.load())
        capture_->StartGrabbing(static_cast<std::uint32_t>(std::max(1, intervalMs_ / TimeDivisor())));
}

void CVideoConfDlg::StartKeyFrameBurst() {
    // A new request replaces a burst still running. The event may be reset only after the join, or
    // the old thread could miss the stop and carry on beside the new one.
    burstStop_.Set();
    if (burstThread_.joinable()) burstThread_.join();
    burstStop_.Reset();
    const std::uint32_t interval = kBurstIntervalMs / TimeDivisor();
    CQxVideoCtrl* controller = &controller_;
    platform::Event* stop = &burstStop_;
    burstThread_ = std::thread([controller, stop, interval] {
        for (int i = 0; i < kBurstFrames; ++i) {
            // The wait is both timer and stop signal: a timeout goes on to the next key frame, a
            // set event ends the thread. With a divisor of 1 the frames are forced about 2, 4, 6,
            // 8 and 10 seconds after the start.
            if (stop->Wait(interval)) return;
            controller->ForceKeyFrame();
        }
    });
}

void CVideoConfDlg::Close() {
    if (closing_) return;
    // Set before anything is torn down, so that later messages can no longer start a capture, a
    // player or a burst.
    closing_ = true;
    // The capture stops first, so that no frame follows the end of the video.
    StopWorkers();
    controller_.capturingIsBroadcast = false;
    if (capture_) capture_->StopCapture();
    aviPlayer_.reset();
    controller_.MarkClosing();
    controller_.SendMsg(video::VIDEO_ENDED);
    // The rest is posted instead of called, so messages already waiting are handled first and the
    // objects they carry are freed.
    platform::PostMessage(window_, UM_VIDEO_DIALOG_CLOSE, 0, 0);
}

void CVideoConfDlg::OnCloseDialog() {
    controller_.SetLocalDisplay(nullptr);
    std::erase_if(panels_, [](const Panel& p) { return !p.user; });
    hiddenLocal_.reset();
    controller_.FinishClose();
}

void CVideoConfDlg::AddPanel(std::shared_ptr<CUser> user) {
    const video::PictureSize picture = PictureOf(controller_.Mode());
    auto display = std::make_shared<CVideoDisplay>(picture.width, picture.height);
    // The controller may refuse the view; the display is then dropped and no panel appears.
    // Otherwise the display is shared between controller and panel.
    if (!controller_.CreateUserView(user, display)) return;
    Panel panel;
    panel.id = nextPanelId_++;
    // The name is read before user is moved away in the next line.
    panel.name = user->name;
    panel.user = std::move(user);
    panel.display = std::move(display);
    panels_.push_back(std::move(panel));
}

void CVideoConfDlg::RemovePanel(const std::string& userId) {
    // The local panel has no user and is never matched here. In the hidden list its entry holds no
    // id, and an empty optional never equals a string.
    std::erase_if(panels_, [&](const Panel& p) { return p.user && p.user->UserId() == userId; });
    // A participant whose video ended or who left is no longer listed as hidden.
    std::erase_if(hidden_, [&](const HiddenEntry& e) { return e.userId == userId; });
}

void CVideoConfDlg::HideViewer(std::uint64_t panelId) {
    // Panel ids come from a counter and are not reused, so a late click on a panel that has gone
    // finds nothing instead of hiding another one.
    auto it = std::find_if(panels_.begin(), panels_.end(),
                           [&](const Panel& p) { return p.id == panelId; });
    if (it == panels_.end()) return;
    Panel panel = std::move(*it);
    panels_.erase(it);
    panel.pictureOff = true;
    // A participant's panel is dropped for good and only name and id are remembered; the
    // controller brings the picture back through ShowUser. The local panel is kept whole in
    // hiddenLocal_ and returns with the same display.
    if (panel.user) {
        hidden_.push_back({panel.name, panel.user->UserId()});
        controller_.HideUser(panel.user->UserId());
        return;
    }
    hidden_.push_back({panel.name, std::nullopt});
    controller_.localPreview = false;
    controller_.DeleteLocalDecoder();
    hiddenLocal_ = std::move(panel);
}

void CVideoConfDlg::OpenCameraDialog(int command) {
    // The camera's dialogs exist only with a window and while a capture exists.
    if (!capture_ || !view_) return;
    if (pauseWorker_.joinable()) pauseWorker_.join();
    // The camera may be asked for its lists only while it is not grabbing. localState is left
    // alone, so that AfterCameraDialog knows what to resume.
    capture_->StopCapture();
    SetStatus("");
    // The lists are read here, off the GUI thread, before the dialog opens.
    if (command == kCommandVideoFormat) {
        view_->ChooseFormat({capture_->Formats(), capture_->Format()});
    } else {
        view_->ChooseSource({capture_->CameraNames(), capture_->CameraIndex(), capture_->Inputs()});
    }
}

void CVideoConfDlg::ApplyFormat(const CameraFormat* chosen) {
    if (!capture_) return;
    if (!chosen) {
        StopVideo();  // cancelling the format presses Stop
        return;
    }
    // Copied by value because Format() returns a reference to the member that SetFormat may
    // change.
    const std::optional<CameraFormat> saved = capture_->Format();
    if (!capture_->SetFormat(*chosen)) {
        if (view_) view_->Warn(kFormatNotSupported);
        // A refused format is not the end: the former one is put back and the video goes on. Only
        // when there was none, or the camera now refuses that too, does the video stop.
        if (!saved || !capture_->SetFormat(*saved)) {
            StopVideo();
            SetStatus(kStatusChooseFormat);
            return;
        }
    }
    AfterCameraDialog();
}

void CVideoConfDlg::ApplySource(const SourceAnswer* chosen) {
    if (!capture_) return;
    // No answer means that the present camera is kept and resumed, unlike a cancelled format,
    // which stops the video. The format is negotiated only once the chosen camera has opened.
    if (chosen && (!capture_->CreateWith(chosen->camera, chosen->input) || !capture_->NegotiateFormat())) {
        StopVideo();
        SetStatus(kStatusChooseFormat);
        return;
    }
    AfterCameraDialog();
}

// Takes up again what OpenCameraDialog interrupted, going by localState: broadcast and preview get
// their timer back, a pause gets only its status. An unusable format, or a state that was already
// off, ends in StopVideo.
void CVideoConfDlg::AfterCameraDialog() {
    const auto state = static_cast<LocalState>(controller_.localState.load());
    const bool runs = capture_ && capture_->IsFormatUsable();
    const auto interval = static_cast<std::uint32_t>(std::max(1, intervalMs_ / TimeDivisor()));
    if (runs && state == LocalState::kBroadcasting) {
        SetStatus(kStatusBroadcasting);
        capture_->StartGrabbing(interval);
    } else if (runs && state == LocalState::kPaused) {
        SetStatus(kStatusPaused);
    } else if (runs && state == LocalState::kPreviewOnly) {
        SetStatus(kStatusPreview);
        capture_->StartGrabbing(interval);
    } else {
        StopVideo();
        SetStatus(kStatusOff);
    }
}

void CVideoConfDlg::ShowHiddenVideos(const std::vector<HiddenEntry>& chosen) {
    for (const HiddenEntry& entry : chosen) {
        if (!entry.userId) {
            auto listed = std::find_if(hidden_.begin(), hidden_.end(),
                                       [](const HiddenEntry& e) { return !e.userId; });
            // Both the list entry and the stored panel must exist. An answer that is out of date,
            // or names the local panel twice, is skipped here.
            if (listed == hidden_.end() || !hiddenLocal_) continue;
            hidden_.erase(listed);
            Panel local = std::move(*hiddenLocal_);
            hiddenLocal_.reset();
            local.pictureOff = controller_.localState.load() == static_cast<int>(LocalState::kOff);
            // HideViewer deleted the decoder, so it has to exist again before the preview is
            // allowed.
            controller_.EnsureLocalDecoder();
            controller_.localPreview = capture_ != nullptr;
            panels_.insert(panels_.begin(), std::move(local));
            continue;
        }
        // By id only: a participant that has left since the click is no longer listed, and
        // the controller looks the id up under its own lock.
        const std::size_t before = hidden_.size();
        std::erase_if(hidden_, [&](const HiddenEntry& e) { return e.userId == entry.userId; });
        // The size shows whether the entry was still listed, so a participant who left, or one
        // named twice in the answer, is not shown again.
        if (hidden_.size() != before) controller_.ShowUser(*entry.userId);
    }
    // The senders' next frame is a key frame that a new decoder can start with.
    controller_.SendReceiveState(false, false, true, false);
    // Sent once after the loop, so several participants shown together need a single request.
    controller_.SendMsg(video::VIDEO_KEYFRAME_REQUEST);
}

// ---- The AVI player as the source ----

std::uint32_t CVideoConfDlg::AviIntervalMs() const {
    // Three frame intervals a frame.
    return static_cast<std::uint32_t>(std::max(1, 3 * intervalMs_ / TimeDivisor()));
}

void CVideoConfDlg::AskForAviFile(int command) {
    // A non-zero aviFileCommand_ means that a file question is open, so a second one is refused.
    // It also records which command asked, since the answer brings only the file.
    if (!view_ || aviFileCommand_ != 0) return;
    aviFileCommand_ = command;
    view_->ChooseAviFile();
}

void CVideoConfDlg::OnAviFileChosen(const std::string* file) {
    const int command = aviFileCommand_;
    // Cleared for every answer, also a cancelled one; otherwise AskForAviFile would refuse for
    // good.
    aviFileCommand_ = 0;
    // No file: the source stays as it was.
    if (!file || !videoEnabled_) return;
    // The source may have changed while the file was being chosen; an answer that no longer fits
    // it is dropped.
    if (command == kCommandAviPlayer && aviSource_) return;
    if (command == kCommandAviFile) {
        if (!aviSource_) return;
        // The Broadcast command below is a toggle, so a player still broadcasting must be stopped
        // first or the new file would be paused instead of played.
        if (controller_.localState.load() != static_cast<int>(LocalState::kOff)) OnCommand(kCommandStop);
        aviPlayer_.reset();
        if (!OpenAviPlayer(*file)) {
            SwitchToCamera();
            return;
        }
        OnCommand(kCommandBroadcast);
        return;
    }
    // From the camera: the capture stops and the codecs start afresh for the file.
    if (pauseWorker_.joinable()) pauseWorker_.join();
    const bool hadCapture = capture_ != nullptr;
    controller_.capturingIsBroadcast = false;
    if (capture_) capture_->StopCapture();
    capture_.reset();
    if (hadCapture) controller_.SendMsg(video::VIDEO_ENDED);
    // The state has to be off for the same toggle: the Broadcast command at the end plays only
    // when localState is not broadcasting.
    controller_.localState = static_cast<int>(LocalState::kOff);
    controller_.InitVideoCodecs();
    // On failure aviSource_ is still false, so the camera stays the source, and the next Broadcast
    // opens it again.
    if (!OpenAviPlayer(*file)) {
        SetStatus(kStatusOff);
        if (Panel* local = LocalPanel()) local->pictureOff = true;
        return;
    }
    // Set before the Broadcast command, which goes by this flag to choose between the player and
    // the camera.
    aviSource_ = true;
    // The peers' speech is not played while the file plays: they hear that this PC wants none,
    // and the recorder takes the wave-out source where the mixer has one.
    controller_.aviSourceActive = true;
    controller_.SendReceiveState(false, true, false, true);
    controller_.SelectAudioSource(kCommandSourceWave);
    controller_.NotifyFlag(UM_VIDEO_ACTIVE, 1);
    OnCommand(kCommandBroadcast);
}

bool CVideoConfDlg::OpenAviPlayer(const std::string& file) {
    const video::PictureSize picture = PictureOf(controller_.Mode());
    // Kept in a local until it proves usable, so a file that cannot be opened never becomes
    // aviPlayer_. Its errors are shown in either case, as a usable file may report some too.
    auto player = std::make_unique<CAviPlayerWnd>(file, picture.width, picture.height, controller_,
                                                  &controller_, window_);
    for (const std::string& error : player->Errors())
        if (view_) view_->Warn(error);
    if (!player->Usable()) return false;
    player->SetRepeat(aviRepeat_);
    aviPlayer_ = std::move(player);
    controller_.EnsureLocalDecoder();
    Panel* local = LocalPanel();
    // A file with sound only leaves the local picture off.
    if (local) local->pictureOff = !aviPlayer_->HasVideo();
    controller_.localPreview = local != nullptr;
    SetStatus(("Stopped: " + aviPlayer_->FileName()).c_str());
    return true;
}

// Leaves the AVI source but does not start the camera: the state ends at off and a Broadcast or
// Preview command has to follow.
void CVideoConfDlg::SwitchToCamera() {
    if (aviPlayer_) aviPlayer_->Stop(false);
    // The player and its file go; the peers learn that the video ended.
    aviPlayer_.reset();
    const bool wasAvi = aviSource_;
    aviSource_ = false;
    // Undoes the settings made when the file became the source, and only if it did. After this the
    // flag is false, so a second call leaves the audio source alone.
    if (wasAvi) {
        controller_.NotifyFlag(UM_VIDEO_ACTIVE, 0);
        controller_.aviSourceActive = false;
        controller_.SelectAudioSource(kCommandSourceMic);
        controller_.SendReceiveState(false, false, false, true);
    }
    controller_.localState = static_cast<int>(LocalState::kOff);
    controller_.capturingIsBroadcast = false;
    if (Panel* local = LocalPanel()) local->pictureOff = true;
    controller_.SendMsg(video::VIDEO_ENDED);
    // The peers dropped the picture with the end of the video: the camera's first frame must be
    // one they can start from.
    controller_.ForceKeyFrame();
    SetStatus("");
}

void CVideoConfDlg::AviBroadcastOrPause() {
    if (!aviPlayer_ || !controller_.VideoCodecsReady()) return;
    Panel* local = LocalPanel();
    // Off and paused both lead to playing; only a file being broadcast is paused.
    if (controller_.localState.load() != static_cast<int>(LocalState::kBroadcasting)) {
        controller_.localState = static_cast<int>(LocalState::kBroadcasting);
        if (local) local->pictureOff = !aviPlayer_->HasVideo();
        SetStatus(aviPlayer_->Play(AviIntervalMs()).c_str());
        return;
    }
    controller_.localState = static_cast<int>(LocalState::kPaused);
    SetStatus(aviPlayer_->Stop(true).c_str());
    // The still is sent directly here, without the worker that Pause uses for the camera. A file
    // without pictures has none to send.
    if (aviPlayer_->HasVideo()) aviPlayer_->SendPauseFrame();
}

platform::LRESULT CVideoConfDlg::FillPanelView(std::size_t index, PanelView* view) {
    // index is the position in panels_, not a panel id. A caller can count up from 0 until 0 is
    // returned, which marks the end of the list.
    if (!view || index >= panels_.size()) return 0;
    const Panel& panel = panels_[index];
    // Names and ids too long for the caller's fixed arrays are cut, and the result is still
    // terminated.
    std::snprintf(view->name, sizeof view->name, "%s", panel.name.c_str());
    std::snprintf(view->userId, sizeof view->userId, "%s",
                  panel.user ? panel.user->UserId().c_str() : "");
    view->local = !panel.user;
    view->pictureOff = panel.pictureOff;
    view->width = panel.display->Width();
    view->height = panel.display->Height();
    view->framesDrawn = panel.display->FramesDrawn();
    // The caller sets picture and pictureCapacity beforehand; with a null picture it gets only the
    // names, flags, size and frame count.
    if (view->picture) panel.display->CopyPicture({view->picture, view->pictureCapacity});
    return 1;
}

}  // namespace videoconf
