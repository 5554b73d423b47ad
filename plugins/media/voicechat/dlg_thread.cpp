/*
 * Runs the voice chat's devices on one thread, driven by window messages. Start launches the
 * thread, which creates the player, signals readiness and then loops; Handle turns each message
 * into a talk, mute or source step until a quit message ends the loop and the devices are
 * released. The receiving lock guards the devices against readers on other threads, and the
 * panels' own mutex guards the pointers lent to the dialog. Where both are needed, the receiving
 * lock is taken first.
 */
#include "plugins/media/voicechat/dlg_thread.h"

#include <string>

#include "platform/debug.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/voice_packet.h"
#include "plugins/media/voicechat/voice_ctrl.h"
#include "plugins/media/voicechat/voice_messages_ui.h"

namespace voicechat {

namespace {
// Where the panels stand in the dialog (pixels).
constexpr audio::PanelRect kSpeakerPanel{20, 5, 90, 50};
constexpr audio::PanelRect kMicrophonePanel{159, 5, 229, 50};
// How long Start waits for the new thread to have its queue.
constexpr std::uint32_t kQueueWaitMs = 5000;
}  // namespace

CDlgThread::CDlgThread(CVoiceCtrl& ctrl, platform::WindowHandle dialog,
                       std::shared_ptr<PanelAccess> panels)
    : ctrl_(ctrl), dialog_(dialog), panels_(std::move(panels)) {}

CDlgThread::~CDlgThread() {
    Quit(kDialogThreadEndWaitMs);
    if (!thread_.joinable()) return;
    // Run sets this event as its last step, so the join is brief. A thread still joinable when its
    // std::thread is destroyed would terminate the process, hence the detach otherwise.
    if (ended_.IsSet()) {
        thread_.join();
    } else {
        platform::DebugLine("voicechat: the audio thread did not end");
        thread_.detach();
    }
}

void CDlgThread::Start() {
    platform::Event queued(platform::ResetMode::Manual, false);
    thread_ = std::thread([this, &queued] {
        queue_ = platform::CurrentThreadQueueId();
        // Set after queue_, which is a plain field: whoever reads true here also sees the finished
        // id.
        queueKnown_ = true;
        queued.Set();
        Run();
    });
    queued.Wait(kQueueWaitMs);
}

// True at once when the thread was never started. After a timeout the call can be repeated,
// because the ended event stays set once the thread is through.
bool CDlgThread::Quit(std::uint32_t waitMs) {
    if (!thread_.joinable()) return true;
    if (queueKnown_) platform::PostQuitMessage(queue_, 0);
    return ended_.Wait(waitMs);
}

void CDlgThread::Run() {
    window_ = platform::CreateMessageWindow(
        [this](platform::WindowHandle, std::uint32_t message, platform::WPARAM wParam,
               platform::LPARAM lParam) { return Handle(message, wParam, lParam); });
    {
        std::lock_guard lock(ctrl_.ReceivingLock());
        player_ = std::make_unique<audio::CWavePlayer>(audio::VoicechatVariant(), kSpeakerPanel,
                                                       nullptr, nullptr, dialog_);
        player_->SetPcmBytesPerPacket(ctrl_.PlayerPcmBytes());
        // The panel is published only for an opened player. On failure Player() stays null, but
        // the loop still runs and talk can still be started.
        if (player_->Open()) {
            audioOpened_ = true;
            std::lock_guard panels(panels_->mutex);
            panels_->speakers = &player_->Panel();
        } else {
            platform::DebugLine("Open Output Device FAILED!!!");
            player_.reset();
        }
    }
    // Set whether or not the player opened, so a waiter is never held up by a missing device; it
    // learns the result from AudioOpened().
    dialogReady_.Set();

    platform::RunMessageLoop();

    {
        // After a cancel command the devices are already gone and this second release finds only
        // null pointers.
        std::lock_guard lock(ctrl_.ReceivingLock());
        ReleaseDevicesLocked();
    }
    ctrl_.ForgetDialog();
    // Posted once both devices are deleted and their panel pointers cleared, so the dialog finds
    // neither panel from here on.
    PostToDialog(UM_DEVICES_RELEASED, 0, 0);
    ctrl_.StopFromDialog();
    platform::DestroyWindow(window_.load());
    ended_.Set();
}

void CDlgThread::PostToDialog(std::uint32_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam) {
    if (dialog_ != platform::WindowHandle{}) platform::PostMessage(dialog_, message, wParam, lParam);
}

platform::LRESULT CDlgThread::Handle(std::uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam) {
    switch (message) {
        case UM_TALK_START:
            TalkStart();
            return 0;
        case UM_TALK_STOP:
            TalkStop();
            return 0;
        case UM_SET_SPEAKER_MUTE:
            SetSpeakerMute(wParam != 0);
            return 0;
        case UM_SET_MICROPHONE_MUTE:
            SetMicrophoneMute(wParam != 0);
            return 0;
        case WM_COMMAND:
            // The command is in the low 16 bits: a wParam of 0x10005 is read as command 5.
            switch (static_cast<int>(wParam & 0xFFFF)) {
                case kCommandCancel: {
                    std::lock_guard lock(ctrl_.ReceivingLock());
                    ReleaseDevicesLocked();
                    ctrl_.SetStopping();
                    platform::PostQuitMessage(0);
                    return 0;
                }
                // Without a dialog there are no boxes: each command turns its state over.
                case kCommandSpeakerMute:
                    SetSpeakerMute(!speakersMuted_);
                    return 0;
                case kCommandMicrophoneMute:
                    SetMicrophoneMute(!microphoneMuted_);
                    return 0;
                case kCommandSourceMic:
                case kCommandSourceWave:
                case kCommandSourceLineIn:
                    SelectSource(static_cast<int>(wParam & 0xFFFF));
                    return 0;
                default:
                    return 0;
            }
        default:
            return 0;  // UM_VOICE_COMMAND among them: without a dialog there is nothing to embed
    }
}

// Opens the recorder and reports the outcome three ways: a talk state to the session, a notice
// through the control object and a message to the dialog. A repeated start while talking does
// nothing. The notice of success is posted only when embedded, that of failure in either case.
void CDlgThread::TalkStart() {
    if (talking_) return;
    bool capturing = false;
    platform::LPARAM sources = 0;
    {
        std::lock_guard lock(ctrl_.ReceivingLock());
        talking_ = true;
        // TalkStop closes the recorder but keeps it, so a later start reopens the same one and its
        // panel stays published.
        if (!recorder_) {
            // Embedded, the console's controls take the place of the panel's own.
            const platform::WindowHandle parent = ctrl_.Embedded() ? platform::WindowHandle{} : dialog_;
            recorder_ = std::make_unique<audio::CWaveRecorder>(
                audio::VoicechatVariant(), ctrl_, kMicrophonePanel, nullptr, nullptr, parent);
            std::lock_guard panels(panels_->mutex);
            panels_->microphone = &recorder_->Panel();
        }
        const bool opened = recorder_->Open();
        // An opened device without an encoder counts as a failure too: the recorder is deleted and
        // the microphone reported as failed.
        if (opened && ctrl_.HasEncoder()) {
            if (!recorder_->Panel().WaveSourceName().empty()) sources |= kHasWave;
            if (!recorder_->Panel().LineInSourceName().empty()) sources |= kHasLineIn;
            if (ctrl_.Embedded()) ctrl_.PostNotice(UM_USER_TALK_STATE, audio::kTalkStarted);
            const std::uint8_t state = audio::kTalkStarted;
            ctrl_.SendMsg(audio::VOICE_TALK_STATE, std::span(&state, 1));
            capturing = true;
            // Each successful start begins unmuted, even if the previous talk ended muted.
            microphoneMuted_ = false;
        } else {
            DeleteRecorderLocked();
            ctrl_.PostNotice(UM_USER_TALK_STATE, audio::kTalkMicFailed);
            const std::uint8_t state = audio::kTalkMicFailed;
            ctrl_.SendMsg(audio::VOICE_TALK_STATE, std::span(&state, 1));
            talking_ = false;  // a later talk start tries again
        }
    }
    // Posted on failure as well, with wParam 0. With a wave source but no line-in, for example,
    // the dialog gets 1 and kHasWave.
    PostToDialog(UM_TALK_STARTED, capturing ? 1 : 0, sources);
}

void CDlgThread::TalkStop() {
    // Read without the lock, which is enough here because only this thread changes either field.
    if (!recorder_ || !talking_) return;
    {
        std::lock_guard lock(ctrl_.ReceivingLock());
        recorder_->Stop();  // its closing silence
        recorder_->Close();
        talking_ = false;
        const std::uint8_t state = audio::kTalkStopped;
        ctrl_.SendMsg(audio::VOICE_TALK_STATE, std::span(&state, 1));
    }
    PostToDialog(UM_TALK_STOPPED, 0, 0);
}

void CDlgThread::SetSpeakerMute(bool muted) {
    std::lock_guard lock(ctrl_.ReceivingLock());
    // Kept even without a player, so that the toggle command goes on alternating.
    speakersMuted_ = muted;
    if (!player_) return;
    if (muted) {
        player_->Close();
        // Speech still queued at the mute is dropped, so it is not played when the device is
        // opened again.
        player_->FlushBufferQueue();
        player_->Panel().SetLevel(0);
    } else {
        player_->Open();
    }
}

void CDlgThread::SetMicrophoneMute(bool muted) {
    std::lock_guard lock(ctrl_.ReceivingLock());
    // Unlike the speakers' state, the microphone's is left unchanged without a recorder, so a
    // toggle before the first talk start has no effect.
    if (!recorder_) return;
    microphoneMuted_ = muted;
    if (muted) {
        recorder_->Stop();
        recorder_->Panel().SetLevel(0);
    } else {
        recorder_->Start();
    }
}

void CDlgThread::SelectSource(int command) {
    std::lock_guard lock(ctrl_.ReceivingLock());
    if (recorder_) recorder_->Panel().SelectSourceOfCommand(command);
}

// The caller holds the receiving lock. The panels' mutex is let go before the recorder is deleted:
// once the pointer is null the dialog can no longer reach the panel, and it need not wait for the
// deletion.
void CDlgThread::DeleteRecorderLocked() {
    {
        std::lock_guard panels(panels_->mutex);
        panels_->microphone = nullptr;
    }
    recorder_.reset();
}

// Needs the receiving lock held, and may be called repeatedly. Clearing talking_ keeps a later
// stop from acting on a deleted recorder.
void CDlgThread::ReleaseDevicesLocked() {
    DeleteRecorderLocked();
    {
        std::lock_guard panels(panels_->mutex);
        panels_->speakers = nullptr;
    }
    player_.reset();
    talking_ = false;
}

}  // namespace voicechat
