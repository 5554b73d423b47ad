// Qt widgets behind the mixer panel's meter and slider.
//
// The engine calls its controls from any thread: the recorder's capture thread, the player's
// caller, the panel's mixer watcher. Each call here becomes a queued call on the GUI thread,
// and the widget is reached there through a QPointer, so a widget that is gone is never
// touched. A control that the panel lets go of (`Release`) drops its pending calls and stops
// reporting moves, so a console's controls taken back are never touched again either.
//
// `PanelWindow` is the panel's own window, "Mixer Wnd": a hidden-then-shown child of the
// plug-in's window holding a green-on-black progress bar and a horizontal slider. It is built
// and destroyed on the GUI thread; the engine object that owns it may live on any thread.
// Without a QApplication nothing is built and every call does nothing.
#pragma once

#include <functional>
#include <memory>

#include "platform/window_messages.h"
#include "plugins/media/audio/mixer_controls.h"

class QProgressBar;
class QSlider;

namespace audio {

struct PanelRect;

// A QProgressBar as a level meter. Positions are clamped to the bar's range before they are
// set (a QProgressBar ignores a value outside it and keeps the old one).
class WidgetMeter final : public LevelMeter {
  public:
    explicit WidgetMeter(QProgressBar* bar);
    ~WidgetMeter() override;
    WidgetMeter(const WidgetMeter&) = delete;
    WidgetMeter& operator=(const WidgetMeter&) = delete;

    void SetMeterRange(int minimum, int maximum) override;
    void SetMeterPos(int position) override;
    // Pending and later calls leave the bar alone.
    void Release();

    struct Target;

  private:
    std::shared_ptr<Target> target_;
};

// A QSlider as a volume slider. Its value is the volume: a vertical QSlider has its maximum at
// the top, so the top is the loudest. A value the user sets (mouse, keys, wheel) goes to
// `moved` on the GUI thread; values the panel puts on it do not.
class WidgetSlider final : public VolumeSlider {
  public:
    WidgetSlider(QSlider* slider, std::function<void(int)> moved);
    ~WidgetSlider() override;
    WidgetSlider(const WidgetSlider&) = delete;
    WidgetSlider& operator=(const WidgetSlider&) = delete;

    void SetSliderRange(int minimum, int maximum) override;
    void SetSliderPos(int position) override;
    void SetSliderSteps(int tickFrequency, int lineSize, int pageSize) override;
    // Pending and later calls leave the slider alone, and its moves are no longer reported.
    void Release();

    struct Target;

  private:
    std::shared_ptr<Target> target_;
};

// The panel's own window with the controls it was asked for.
class PanelWindow {
  public:
    // Builds the window on the GUI thread, waiting for it at most timeoutMs. Nothing (null)
    // without a QApplication, without a live parent, or when the bound passed.
    static std::unique_ptr<PanelWindow> Build(platform::WindowHandle parent, const PanelRect& rect,
                                              bool withMeter, bool withSlider,
                                              std::function<void(int)> sliderMoved,
                                              unsigned timeoutMs);
    // Lets go of the controls and destroys the window on the GUI thread (waiting with a bound).
    ~PanelWindow();
    PanelWindow(const PanelWindow&) = delete;
    PanelWindow& operator=(const PanelWindow&) = delete;

    WidgetMeter* Meter() const { return meter_.get(); }
    WidgetSlider* Slider() const { return slider_.get(); }

    struct Widgets;

  private:
    PanelWindow() = default;

    std::shared_ptr<Widgets> widgets_;
    std::unique_ptr<WidgetMeter> meter_;
    std::unique_ptr<WidgetSlider> slider_;
};

}  // namespace audio
