// CDlgThread: the voice chat's audio thread. A platform message loop without widgets that owns
// the wave player and the wave recorder: every step that creates, opens, starts, stops, closes
// or deletes them, or that sends a talk state, runs here under the receiving lock. The dialog
// on the GUI thread posts those steps to the thread's window and gets the outcome posted back;
// without a GUI the thread's own window takes the talk and mute commands itself.
//
// Its start creates and opens the player, then sets dialog-ready. Its exit releases the
// devices, makes the control object forget it and ends the plug-in unless the plug-in is
// already stopping; its end sets dialog-thread-ended.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/event.h"
#include "platform/window_messages.h"
#include "plugins/media/audio/codec_state.h"
#include "plugins/media/audio/wave_player.h"
#include "plugins/media/audio/wave_recorder.h"

namespace voicechat {

class CVoiceCtrl;

// The two mixer panels as the GUI thread may reach them: only under this lock, and only while
// the device that owns the panel exists. The audio thread clears a pointer under the lock
// before it deletes the device.
struct PanelAccess {
    std::mutex mutex;
    audio::CMixerWnd* speakers = nullptr;
    audio::CMixerWnd* microphone = nullptr;
};

class CDlgThread {
  public:
    // dialog: the dialog widget's window (the panels' parent and the target of outcomes);
    // none without a GUI.
    CDlgThread(CVoiceCtrl& ctrl, platform::WindowHandle dialog, std::shared_ptr<PanelAccess> panels);
    // Ends the loop and waits (bounded) for the thread.
    ~CDlgThread();
    CDlgThread(const CDlgThread&) = delete;
    CDlgThread& operator=(const CDlgThread&) = delete;

    void Start();
    platform::Event& DialogReady() { return dialogReady_; }
    // After dialog-ready: whether the player opened its device.
    bool AudioOpened() const { return audioOpened_.load(); }
    platform::WindowHandle Window() const { return window_.load(); }
    // Ends the loop; true once the thread has ended within the bound.
    bool Quit(std::uint32_t waitMs);

    // Under the receiving lock, for incoming speech.
    audio::CWavePlayer* Player() const { return player_.get(); }
    audio::VoiceDevices Devices() const { return {recorder_.get(), player_.get()}; }

  private:
    void Run();
    platform::LRESULT Handle(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    void TalkStart();
    void TalkStop();
    void SetSpeakerMute(bool muted);
    void SetMicrophoneMute(bool muted);
    void SelectSource(int command);
    // Deletes the recorder and the player (their panels unpublished first).
    void ReleaseDevicesLocked();
    void DeleteRecorderLocked();
    void PostToDialog(std::uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);

    CVoiceCtrl& ctrl_;
    const platform::WindowHandle dialog_;
    std::shared_ptr<PanelAccess> panels_;
    std::atomic<platform::WindowHandle> window_{platform::WindowHandle{}};
    std::atomic<bool> audioOpened_{false};
    platform::MessageQueueId queue_{};
    std::atomic<bool> queueKnown_{false};
    platform::Event dialogReady_{platform::ResetMode::Manual, false};
    platform::Event ended_{platform::ResetMode::Manual, false};
    std::thread thread_;

    // The thread's own; the devices also under the receiving lock.
    std::unique_ptr<audio::CWavePlayer> player_;
    std::unique_ptr<audio::CWaveRecorder> recorder_;
    bool talking_ = false;
    bool speakersMuted_ = false;
    bool microphoneMuted_ = false;
};

}  // namespace voicechat
