#include "plugins/media/audio/panel_widgets.h"

#include <QProgressBar>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "plugins/media/audio/mixer_wnd.h"

namespace audio {

struct WidgetMeter::Target {
    std::atomic<bool> released{false};
    QPointer<QProgressBar> bar;
    std::shared_ptr<platform::WindowExecutor> gui;
};

struct WidgetSlider::Target {
    std::atomic<bool> released{false};
    QPointer<QSlider> slider;
    std::shared_ptr<platform::WindowExecutor> gui;
    // GUI thread only from here on.
    std::function<void(int)> moved;
    bool applying = false;  // the panel is setting the slider: not a move of the user's
    QMetaObject::Connection connection;
};

struct PanelWindow::Widgets {
    QPointer<QWidget> window;  // GUI thread only
    std::atomic<bool> made{false};
};

namespace {

constexpr unsigned kDestroyBoundMs = 5000;

// Runs `work` on the GUI thread as a queued call, unless the control was let go of by then.
template <class Target, class Work>
void Queue(const std::shared_ptr<Target>& target, Work work) {
    if (!target->gui || target->released) return;
    platform::ExecutorTask task;
    task.run = [target, work = std::move(work)] {
        if (!target->released) work(*target);
    };
    target->gui->PostTask(std::move(task));
}

// Runs `work` at once on the GUI thread, else queued there.
void OnGui(const std::shared_ptr<platform::WindowExecutor>& gui, std::function<void()> work) {
    if (!gui) return;
    if (gui->RunsOnCurrentThread()) {
        work();
        return;
    }
    gui->PostTask({std::move(work), {}});
}

void Connect(const std::shared_ptr<WidgetSlider::Target>& target) {
    if (target->released || !target->slider) return;
    std::weak_ptr<WidgetSlider::Target> weak = target;
    target->connection = QObject::connect(target->slider.data(), &QSlider::valueChanged, [weak](int value) {
        auto t = weak.lock();
        if (!t || t->released || t->applying || !t->moved) return;
        t->moved(value);
    });
}

}  // namespace

WidgetMeter::WidgetMeter(QProgressBar* bar) : target_(std::make_shared<Target>()) {
    target_->bar = bar;
    target_->gui = platform::qt::GuiExecutor();
}

WidgetMeter::~WidgetMeter() { Release(); }

void WidgetMeter::SetMeterRange(int minimum, int maximum) {
    Queue(target_, [minimum, maximum](Target& t) {
        if (t.bar) t.bar->setRange(minimum, maximum);
    });
}

void WidgetMeter::SetMeterPos(int position) {
    Queue(target_, [position](Target& t) {
        if (t.bar) t.bar->setValue(std::clamp(position, t.bar->minimum(), t.bar->maximum()));
    });
}

void WidgetMeter::Release() { target_->released = true; }

WidgetSlider::WidgetSlider(QSlider* slider, std::function<void(int)> moved)
    : target_(std::make_shared<Target>()) {
    target_->slider = slider;
    target_->gui = platform::qt::GuiExecutor();
    target_->moved = std::move(moved);
    auto target = target_;
    OnGui(target_->gui, [target] { Connect(target); });
}

WidgetSlider::~WidgetSlider() { Release(); }

void WidgetSlider::SetSliderRange(int minimum, int maximum) {
    Queue(target_, [minimum, maximum](Target& t) {
        if (!t.slider) return;
        t.applying = true;
        t.slider->setRange(minimum, maximum);
        t.applying = false;
    });
}

void WidgetSlider::SetSliderPos(int position) {
    Queue(target_, [position](Target& t) {
        if (!t.slider) return;
        t.applying = true;
        t.slider->setValue(position);
        t.applying = false;
    });
}

void WidgetSlider::SetSliderSteps(int tickFrequency, int lineSize, int pageSize) {
    Queue(target_, [=](Target& t) {
        if (!t.slider) return;
        t.slider->setTickInterval(tickFrequency);
        t.slider->setSingleStep(lineSize);
        t.slider->setPageStep(pageSize);
    });
}

void WidgetSlider::Release() {
    if (target_->released.exchange(true)) return;
    auto target = target_;
    OnGui(target_->gui, [target] {
        QObject::disconnect(target->connection);
        target->moved = nullptr;
    });
}

std::unique_ptr<PanelWindow> PanelWindow::Build(platform::WindowHandle parent,
                                                const PanelRect& rect, bool withMeter,
                                                bool withSlider,
                                                std::function<void(int)> sliderMoved,
                                                unsigned timeoutMs) {
    if (!platform::qt::GuiExecutor() || parent == platform::WindowHandle{}) return nullptr;
    std::shared_ptr<PanelWindow> built(new PanelWindow);
    built->widgets_ = std::make_shared<Widgets>();
    auto work = [built, parent, rect, withMeter, withSlider, moved = std::move(sliderMoved)] {
        QWidget* parentWidget = platform::qt::WidgetFromHandle(parent);
        if (!parentWidget) return;
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        auto* window = new QWidget(parentWidget);
        window->setObjectName("Mixer Wnd");
        window->hide();
        window->setGeometry(rect.left, rect.top, width, height);
        if (withMeter) {
            auto* bar = new QProgressBar(window);
            bar->setObjectName("meter");
            const PanelRect r = MeterGeometry(width, height);
            bar->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
            bar->setRange(0, CMixerWnd::kOwnMeterMax);
            bar->setValue(0);
            bar->setTextVisible(false);
            bar->setStyleSheet(
                "QProgressBar { background-color: #000000; border: none; }"
                "QProgressBar::chunk { background-color: #00ff00; }");
            built->meter_ = std::make_unique<WidgetMeter>(bar);
        }
        if (withSlider) {
            auto* slider = new QSlider(Qt::Horizontal, window);
            slider->setObjectName("volume");
            const PanelRect r = SliderGeometry(width, height);
            slider->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
            slider->setTickPosition(QSlider::NoTicks);
            built->slider_ = std::make_unique<WidgetSlider>(slider, moved);
        }
        window->show();
        built->widgets_->window = window;
        built->widgets_->made = true;
    };
    const auto status = platform::qt::RunOnGuiThread(work, timeoutMs);
    if (status == platform::qt::GuiCallStatus::Done && built->widgets_->made) {
        auto panel = std::unique_ptr<PanelWindow>(new PanelWindow);
        panel->widgets_ = std::move(built->widgets_);
        panel->meter_ = std::move(built->meter_);
        panel->slider_ = std::move(built->slider_);
        return panel;
    }
    // Too late, or no parent any more: whatever the work still makes is destroyed with `built`
    // once the work lets go of it.
    return nullptr;
}

PanelWindow::~PanelWindow() {
    if (meter_) meter_->Release();
    if (slider_) slider_->Release();
    if (!widgets_ || !widgets_->made) return;
    auto widgets = widgets_;
    auto destroy = [widgets] { delete widgets->window.data(); };
    const auto status = platform::qt::RunOnGuiThread(destroy, kDestroyBoundMs);
    if (status == platform::qt::GuiCallStatus::TimedOut) {
        if (auto gui = platform::qt::GuiExecutor()) gui->PostTask({destroy, {}});
    }
}

}  // namespace audio
