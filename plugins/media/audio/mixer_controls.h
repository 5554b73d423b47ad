// The two controls of a mixer panel as the engine sees them: a level meter and a volume
// slider. The panel's own widgets and controls handed in from outside (the console's voice
// bar) both stand behind these; an implementation of a widget on the GUI thread turns each call
// into a queued call there.
#pragma once

namespace audio {

class LevelMeter {
  public:
    virtual ~LevelMeter() = default;
    virtual void SetMeterRange(int minimum, int maximum) = 0;
    // Always within the range last set.
    virtual void SetMeterPos(int position) = 0;
};

class VolumeSlider {
  public:
    virtual ~VolumeSlider() = default;
    virtual void SetSliderRange(int minimum, int maximum) = 0;
    virtual void SetSliderPos(int position) = 0;
    // The tick frequency, line size and page size; only the panel's own slider gets them.
    virtual void SetSliderSteps(int /*tickFrequency*/, int /*lineSize*/, int /*pageSize*/) {}
};

}  // namespace audio
