// CMixerWnd: the small volume panel that each wave player and wave recorder owns. A player's
// panel binds its slider to the wave output's playback volume and keeps the speakers' master
// volume at its maximum while it exists; a recorder's panel selects the recording source and
// binds the slider to that source's capture volume. Its meter shows the level of what is played
// or captured.
//
// The panel works on ALSA's "default" control device. Without one it is a level meter only.
// Its meter and slider are the controls handed in from outside, or else its own widgets, which
// `Create` builds on the GUI thread in the parent window it is given; without a QApplication
// (or without a parent) the panel has no widgets and keeps its binding and its level
// computation. Changes made to the control elsewhere move the slider; a thread of the panel
// watches the mixer for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/window_messages.h"
#include "plugins/media/audio/alsa_mixer.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/mixer_controls.h"

class QProgressBar;
class QSlider;

namespace audio {

class PanelWindow;
class WidgetMeter;
class WidgetSlider;

struct PanelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Where the panel's own meter and slider sit in a panel of this size.
PanelRect MeterGeometry(int width, int height);
PanelRect SliderGeometry(int width, int height);

// The slider's steps for a control of this maximum.
struct SliderSteps {
    int tickFrequency, lineSize, pageSize;
};
SliderSteps SliderStepsFor(long maximum);

// The value the meter shows for a buffer of samples (0 ... 100; below 5 shows 0).
int LevelOf(std::span<const std::uint8_t> buffer, int bitsPerSample, LevelScale scale);

class CMixerWnd {
  public:
    static constexpr std::uint32_t kSpeakers = kComponentSpeakers;
    static constexpr std::uint32_t kMicrophone = kComponentMicrophone;
    static constexpr int kOwnMeterMax = 50;

    explicit CMixerWnd(const AudioVariant& variant);
    ~CMixerWnd();
    CMixerWnd(const CMixerWnd&) = delete;
    CMixerWnd& operator=(const CMixerWnd&) = delete;

    // Controls of the console to use in place of the panel's own (either may be null). The
    // panel puts its meter range and slider position on them at once.
    void UseOutsideControls(LevelMeter* meter, VolumeSlider* slider);
    // The panel's own controls, built by a GUI for this panel; used when none came from outside.
    void UseOwnControls(LevelMeter* meter, VolumeSlider* slider);
    // The console's own widgets in place of the panel's (either may be null); they are used
    // on the GUI thread only, and the user's moves of the slider set the volume.
    void UseOutsideWidgets(QProgressBar* meter, QSlider* slider);
    // Forgets the controls handed in from outside; they are never touched again.
    void ReleaseOutsideControls();

    // Binds the panel to the mixer for this kind and, when a GUI runs and the parent window
    // is live, builds its own meter and slider (those not handed in) there.
    bool Create(int left, int top, int right, int bottom, platform::WindowHandle parent,
                std::uint32_t kind, std::string text);

    bool SelectMicrophone();
    bool SelectWave();
    bool SelectLineIn();
    // The console's source buttons: 1049 wave-out, 1050 line-in, any other the microphone.
    static constexpr int kCommandSourceWave = 1049;
    static constexpr int kCommandSourceLineIn = 1050;
    bool SelectSourceOfCommand(int command);
    std::string WaveSourceName() const;
    std::string LineInSourceName() const;

    // Shows the level of a buffer on the meter in use; returns the value shown.
    int ShowLevel(std::span<const std::uint8_t> buffer, int bitsPerSample);
    // Puts a value on the meter in use, within its range.
    void SetLevel(int value);
    void SetMeterRange(int minimum, int maximum);

    // The speakers' master volume to the volume control's minimum or maximum.
    void VolumeMinimum();
    void VolumeMaximum();

    // The value of the bound volume control, read from the mixer, and setting it.
    long Volume();
    void SetVolume(long value);
    // The slider moved to this position: inside the control's range it becomes the volume.
    void OnSliderMoved(int position);

    bool HasMixer() const;
    long VolumeMinimumValue() const { return volume_.minimum; }
    long VolumeMaximumValue() const { return volume_.maximum; }
    int MeterMaximum() const { return meterMax_; }
    std::uint32_t Kind() const { return kind_; }

  private:
    // Opens the mixer for this kind and runs its set-up (the speakers, or the microphone and
    // the source names); false as Create answers.
    bool BindMixer(std::uint32_t kind, std::string text);
    bool SelectSource(const char* name);
    // Selects a source (none: the microphone), binds the slider to it and, for videoconf, sets
    // the meter's range.
    bool SelectAndBind(const char* name, int meterMax);
    std::string FindSourceName(std::initializer_list<const char*> names, std::uint32_t kind);
    void ApplySlider();
    LevelMeter* Meter() const { return outsideMeter_ ? outsideMeter_ : ownMeter_; }
    VolumeSlider* Slider() const { return outsideSlider_ ? outsideSlider_ : ownSlider_; }
    void StartWatching();
    void StopWatching();
    void Watch();

    const AudioVariant& variant_;
    mutable std::mutex mutex_;  // the mixer, the binding and the controls
    std::unique_ptr<AlsaMixer> mixer_;
    std::uint32_t kind_ = 0;
    std::string text_;
    AlsaMixer::Volume volume_;
    std::string waveSource_;
    std::string lineInSource_;
    std::optional<long> savedMaster_;
    int meterMin_ = 0;
    int meterMax_ = kOwnMeterMax;
    LevelMeter* ownMeter_ = nullptr;
    VolumeSlider* ownSlider_ = nullptr;
    LevelMeter* outsideMeter_ = nullptr;
    VolumeSlider* outsideSlider_ = nullptr;

    int stopFd_ = -1;
    std::thread watcher_;

    // The GUI side: the panel's own window, and the console's widgets wrapped as controls.
    // The link lets the sliders reach the panel only while it exists.
    struct SliderLink;
    std::shared_ptr<SliderLink> link_;
    std::unique_ptr<PanelWindow> window_;
    std::unique_ptr<WidgetMeter> outsideMeterWidget_;
    std::unique_ptr<WidgetSlider> outsideSliderWidget_;
};

}  // namespace audio
