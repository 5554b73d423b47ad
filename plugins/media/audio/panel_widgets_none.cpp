// The panel's widgets in a build without a GUI layer (the fuzz build): nothing is built and
// the controls do nothing.
#include "plugins/media/audio/panel_widgets.h"

namespace audio {

struct WidgetMeter::Target {};
struct WidgetSlider::Target {};
struct PanelWindow::Widgets {};

WidgetMeter::WidgetMeter(QProgressBar*) {}
WidgetMeter::~WidgetMeter() = default;
void WidgetMeter::SetMeterRange(int, int) {}
void WidgetMeter::SetMeterPos(int) {}
void WidgetMeter::Release() {}

WidgetSlider::WidgetSlider(QSlider*, std::function<void(int)>) {}
WidgetSlider::~WidgetSlider() = default;
void WidgetSlider::SetSliderRange(int, int) {}
void WidgetSlider::SetSliderPos(int) {}
void WidgetSlider::SetSliderSteps(int, int, int) {}
void WidgetSlider::Release() {}

std::unique_ptr<PanelWindow> PanelWindow::Build(platform::WindowHandle, const PanelRect&, bool,
                                                bool, std::function<void(int)>, unsigned) {
    return nullptr;
}
PanelWindow::~PanelWindow() = default;

}  // namespace audio
