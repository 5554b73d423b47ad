// The console's voice-bar controls as a voice plug-in holds them once the console has handed
// them over (UM_VOICE_COMMAND with the voice control record): 13 pointer-sized values, entries
// 1 to 10 the bar's widgets, 11 and 12 the microphone-on and microphone-off icons.
//
// The controls belong to the console. They are used on the GUI thread only, each through a
// QPointer, and the plug-in lets go of all of them (`Release`) before the console's bar goes;
// nothing touches them afterwards.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSlider>

#include <cstdint>

namespace audio {

// The meter's colours: green on black while the microphone runs, grey when it is off or failed.
inline constexpr const char* kConsoleMeterGreen =
    "QProgressBar { background-color: #000000; border: none; }"
    "QProgressBar::chunk { background-color: #00ff00; }";
inline constexpr const char* kConsoleMeterGrey =
    "QProgressBar { background-color: #c0c0c0; border: none; }"
    "QProgressBar::chunk { background-color: #c0c0c0; }";

class ConsoleVoiceControls {
  public:
    // Entries of the record.
    static constexpr int kTalkIcon = 1, kSpeakerMeter = 2, kMicMeter = 3, kSpeakerSlider = 4,
                         kMicSlider = 5, kSpeakerMute = 6, kMicMute = 7, kSourceMic = 8,
                         kSourceWave = 9, kSourceLineIn = 10, kTalkingIcon = 11,
                         kNotTalkingIcon = 12;
    static constexpr int kRecordEntries = 13;

    // Takes the controls of a record (null: none held). Entries that are not the widgets
    // they should be stay empty.
    void Take(const std::intptr_t* record);
    void Release() { *this = ConsoleVoiceControls{}; }
    bool Held() const { return held_; }

    // The microphone's controls on or off: its mute box, slider and source buttons enabled
    // (wave-out and line-in only when the mixer names them), the meter green on black or grey,
    // the microphone-on or -off icon.
    void ShowMicrophone(bool enabled, bool wave, bool lineIn);
    void ShowTalkIcon(bool talking);

    QPointer<QLabel> talkIcon;
    QPointer<QProgressBar> speakerMeter, micMeter;
    QPointer<QSlider> speakerSlider, micSlider;
    QPointer<QAbstractButton> speakerMute, micMute, mic, wave, lineIn;
    QIcon talking, notTalking;

  private:
    bool held_ = false;
};

}  // namespace audio
