// CVoiceChatBar: the small "Voice Chat" toolbar with the speaker and microphone controls. It
// holds no audio logic: the voice plug-in (or the video plug-in carrying the voice) drives
// the controls itself once the frame has handed it the voice control record, and the bar
// forwards the user's slider moves and mute clicks to that plug-in's window.
//
// The frame owns the bar (GUI thread); the record's pointers stay valid while the bar
// exists, and the frame tells the plug-in (UM_VOICE_COMMAND with 0) before the bar goes.
#pragma once

#include <QIcon>
#include <QToolBar>

#include <array>
#include <cstdint>

#include "platform/window_messages.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QSlider;
class QToolButton;

namespace console {

class CForwardButton;

// The record handed to the voice window: 13 pointer-sized values. Entries 1 to 10 are the
// bar's controls (QWidget*), 11 and 12 the microphone icons (QIcon*); entry 0 is 0.
using VoiceControlRecord = std::array<std::intptr_t, 13>;

class CVoiceChatBar final : public QToolBar {
  public:
    // Forwarding buttons post their ids to `frame`.
    CVoiceChatBar(QWidget* parent, platform::WindowHandle frame, const QFont& font);
    ~CVoiceChatBar() override;

    // The plug-in window the controls forward to; none when no voice runs.
    void SetVoiceWindow(platform::WindowHandle window) { voiceWindow_ = window; }
    platform::WindowHandle VoiceWindow() const { return voiceWindow_; }

    // Entries 1 to 12 as the table of the voice control record orders them.
    VoiceControlRecord Record();
    // The state after the plug-in accepted the record: speaker mute unticked; the
    // microphone's mute box, slider and meter disabled, its icon the start icon; the source
    // buttons disabled; the microphone meter grey on grey.
    void Reset();

    // The speaker mute box's command (32795): forwards its click to the plug-in's window.
    void SpeakerMuteCommand();

    QLabel* SpeakerIcon() const { return speakerIcon_; }
    QProgressBar* SpeakerMeter() const { return speakerMeter_; }
    QSlider* SpeakerVolume() const { return speakerVolume_; }
    QCheckBox* SpeakerMute() const { return speakerMute_; }
    QLabel* MicrophoneIcon() const { return microphoneIcon_; }
    QProgressBar* MicrophoneMeter() const { return microphoneMeter_; }
    QSlider* MicrophoneVolume() const { return microphoneVolume_; }
    QCheckBox* MicrophoneMute() const { return microphoneMute_; }
    QToolButton* SourceButton() const { return source_; }
    CForwardButton* SourceMic() const { return mic_; }
    CForwardButton* SourceWave() const { return wave_; }
    CForwardButton* SourceLineIn() const { return lineIn_; }

  private:
    void ForwardScroll(QSlider* slider, int action);
    void ForwardCommand(QCheckBox* box, int command);

    platform::WindowHandle voiceWindow_{};
    QLabel* speakerIcon_ = nullptr;
    QProgressBar* speakerMeter_ = nullptr;
    QSlider* speakerVolume_ = nullptr;
    QCheckBox* speakerMute_ = nullptr;
    QLabel* microphoneIcon_ = nullptr;
    QProgressBar* microphoneMeter_ = nullptr;
    QSlider* microphoneVolume_ = nullptr;
    QCheckBox* microphoneMute_ = nullptr;
    QToolButton* source_ = nullptr;
    QWidget* sourcePanel_ = nullptr;
    CForwardButton* mic_ = nullptr;
    CForwardButton* wave_ = nullptr;
    CForwardButton* lineIn_ = nullptr;
    platform::WindowHandle speakerSlider_{};
    platform::WindowHandle microphoneSlider_{};
    QIcon microphoneOther_;  // icon 201
    QIcon microphoneStart_;  // icon 203
};

}  // namespace console
