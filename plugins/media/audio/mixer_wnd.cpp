/*
 * Binds a panel to one ALSA mixer volume and keeps a level meter and a volume slider in step with
 * it. Create binds the mixer, builds the panel's own controls where none were handed in from
 * outside, and starts a watcher thread. Slider moves reach the mixer through SliderLink and
 * OnSliderMoved; changes made elsewhere come back through Watch and ApplySlider. mutex_ guards the
 * mixer, the chosen volume and the control pointers, and must not be held while joining the
 * watcher or waiting for the GUI thread.
 */
#include "plugins/media/audio/mixer_wnd.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins/media/audio/panel_widgets.h"

namespace audio {

namespace {
// How long a plug-in thread waits for the GUI thread to build the panel's window.
constexpr unsigned kBuildBoundMs = 5000;
}  // namespace

// Slider callbacks share ownership of this link instead of pointing at the panel, so one that
// arrives late finds panel null and does nothing. The mutex is held through OnSliderMoved, so the
// destructor cannot clear panel while a move is being handled.
struct CMixerWnd::SliderLink {
    std::mutex mutex;
    CMixerWnd* panel = nullptr;

    std::function<void(int)> Moved(const std::shared_ptr<SliderLink>& self) {
        return [self](int position) {
            std::lock_guard lock(self->mutex);
            if (self->panel) self->panel->OnSliderMoved(position);
        };
    }
};

// Integer division sets the edges: a panel 140 wide gives left 140/14 + 1 = 11 and right 140 -
// 129/13 - 2 = 129.
PanelRect MeterGeometry(int width, int height) {
    const int left = width / 14 + 1;
    const int right = width - (width - left) / 13 - 2;
    return {left, 0, right, 7};
}

PanelRect SliderGeometry(int width, int height) { return {0, height / 5, width, height / 5 + 18}; }

SliderSteps SliderStepsFor(long maximum) {
    return {static_cast<int>(maximum / 10), 250, static_cast<int>(maximum / 5)};
}

// Gives the loudest sample on a scale of 0 to 100, with results under 5 shown as 0. A 16-bit
// sample of -32768 scales to -128 and gives 100; a loudest level of 7 gives 700/128 = 5, while 6
// gives 4 and so 0. An empty buffer or another sample size gives 0, and an odd last byte of 16-bit
// data is left out.
int LevelOf(std::span<const std::uint8_t> buffer, int bitsPerSample, LevelScale scale) {
    int loudest = 0;
    if (bitsPerSample == 16) {
        for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
            const auto s = static_cast<std::int16_t>(buffer[i] | (buffer[i + 1] << 8));
            int level = scale == LevelScale::Rounded
                            ? static_cast<int>(std::lround(s * 128.0 / 32768.0))
                            : (s >> 8);
            loudest = std::max(loudest, std::abs(level));
        }
    } else if (bitsPerSample == 8) {
        for (std::uint8_t b : buffer) loudest = std::max(loudest, std::abs(b - 128));
    }
    const int value = loudest * 100 / 128;
    return value < 5 ? 0 : value;
}

CMixerWnd::CMixerWnd(const AudioVariant& variant)
    : variant_(variant), link_(std::make_shared<SliderLink>()) {
    link_->panel = this;
}

CMixerWnd::~CMixerWnd() {
    {
        std::lock_guard lock(link_->mutex);
        link_->panel = nullptr;
    }
    // The watcher takes mutex_ itself, so it is joined before the lock is taken here; joining with
    // the lock held could wait for ever.
    StopWatching();
    std::unique_ptr<PanelWindow> window;
    {
        std::lock_guard lock(mutex_);
        if (mixer_ && kind_ == kSpeakers && savedMaster_) {
            AlsaMixer::Volume master = mixer_->PlaybackVolume("Master");
            mixer_->Set(master, *savedMaster_);
        }
        mixer_.reset();
        ownMeter_ = nullptr;
        ownSlider_ = nullptr;
        outsideMeter_ = nullptr;
        outsideSlider_ = nullptr;
        window = std::move(window_);
    }
    // Waits (bounded) for the GUI thread; never while holding the panel's lock.
    window.reset();
}

bool CMixerWnd::HasMixer() const {
    std::lock_guard lock(mutex_);
    return mixer_ != nullptr;
}

void CMixerWnd::UseOutsideControls(LevelMeter* meter, VolumeSlider* slider) {
    std::lock_guard lock(mutex_);
    outsideMeter_ = meter;
    outsideSlider_ = slider;
    if (meter) meter->SetMeterRange(meterMin_, meterMax_);
    ApplySlider();
}

void CMixerWnd::UseOwnControls(LevelMeter* meter, VolumeSlider* slider) {
    std::lock_guard lock(mutex_);
    ownMeter_ = meter;
    ownSlider_ = slider;
    if (meter && !outsideMeter_) meter->SetMeterRange(meterMin_, meterMax_);
    if (!outsideSlider_) ApplySlider();
}

void CMixerWnd::UseOutsideWidgets(QProgressBar* meter, QSlider* slider) {
    ReleaseOutsideControls();
    auto meterWidget = meter ? std::make_unique<WidgetMeter>(meter) : nullptr;
    auto sliderWidget = slider ? std::make_unique<WidgetSlider>(slider, link_->Moved(link_)) : nullptr;
    UseOutsideControls(meterWidget.get(), sliderWidget.get());
    std::lock_guard lock(mutex_);
    outsideMeterWidget_ = std::move(meterWidget);
    outsideSliderWidget_ = std::move(sliderWidget);
}

void CMixerWnd::ReleaseOutsideControls() {
    std::lock_guard lock(mutex_);
    // The pointers are cleared under the lock that SetLevel and ApplySlider's callers hold, so
    // neither can reach a wrapper that is being destroyed.
    outsideMeter_ = nullptr;
    outsideSlider_ = nullptr;
    if (outsideMeterWidget_) outsideMeterWidget_->Release();
    if (outsideSliderWidget_) outsideSliderWidget_->Release();
    outsideMeterWidget_.reset();
    outsideSliderWidget_.reset();
}

bool CMixerWnd::Create(int left, int top, int right, int bottom, platform::WindowHandle parent,
                       std::uint32_t kind, std::string text) {
    // Binding comes first so that volume_ has its range when UseOwnControls applies it to the
    // slider. A panel without a mixer or a window still counts as created.
    if (!BindMixer(kind, std::move(text))) return false;
    bool ownMeter = false, ownSlider = false;
    {
        std::lock_guard lock(mutex_);
        ownMeter = !outsideMeter_;
        ownSlider = !outsideSlider_;
    }
    if (ownMeter || ownSlider) {
        auto window = PanelWindow::Build(parent, {left, top, right, bottom}, ownMeter, ownSlider,
                                         link_->Moved(link_), kBuildBoundMs);
        if (window) {
            LevelMeter* meter = window->Meter();
            VolumeSlider* slider = window->Slider();
            {
                std::lock_guard lock(mutex_);
                window_ = std::move(window);
            }
            UseOwnControls(meter, slider);
        }
    }
    if (HasMixer()) StartWatching();
    return true;
}

bool CMixerWnd::BindMixer(std::uint32_t kind, std::string text) {
    std::lock_guard lock(mutex_);
    kind_ = kind;
    text_ = std::move(text);
    if (kind != kSpeakers && kind != kMicrophone) return false;
    mixer_ = AlsaMixer::Open();
    if (mixer_) {
        if (kind == kSpeakers) {
            // Speakers: unmuted, their volume saved and raised to the maximum.
            AlsaMixer::Volume master = mixer_->PlaybackVolume("Master");
            if (!master) return false;
            mixer_->UnmutePlayback("Master");
            // Read before the raise to the maximum, since the destructor puts this value back.
            savedMaster_ = mixer_->Get(master);
            mixer_->Set(master, master.maximum);
            AlsaMixer::Volume wave = mixer_->PlaybackVolume("PCM");
            if (wave) {
                mixer_->UnmutePlayback("PCM");
                volume_ = wave;
            } else {
                volume_ = master;
            }
        } else {
            if (!SelectSource(nullptr)) return false;
            // Kind 0 turns off matching by component, so the first try goes by name alone; only
            // when it finds nothing may a wave-out component match.
            waveSource_ = FindSourceName({"Stereo", "Wave", "Mixer", "Mono", "Sum"}, 0);
            if (waveSource_.empty()) waveSource_ = FindSourceName({"Stereo"}, kComponentWaveOut);
            // A wave source that begins with "Line" would be offered twice, so line-in then stays
            // empty.
            if (waveSource_.rfind("Line", 0) != 0)
                lineInSource_ = FindSourceName({"Line In", "Line-In"}, kComponentLine);
        }
    }
    ApplySlider();
    return true;
}

// Names are tried in order, each against all sources, and at most four characters are compared:
// "Stereo" finds "Stereo Mix", and "Line In" and "Line-In" are the same search. With a nonzero
// kind, a source of that kind matches in the first round whatever its name. The caller holds
// mutex_ and has an open mixer; an empty result means no match.
std::string CMixerWnd::FindSourceName(std::initializer_list<const char*> names,
                                      std::uint32_t kind) {
    const auto sources = mixer_->Sources();
    for (const char* name : names)
        for (const auto& s : sources)
            if (s.name.compare(0, 4, name, 0, 4) == 0 || (kind && s.kind == kind)) return s.name;
    return {};
}

// The caller holds mutex_. A null name picks the first microphone component. volume_ is replaced
// last, so a failed choice leaves the slider on the former volume.
bool CMixerWnd::SelectSource(const char* name) {
    if (!mixer_) return false;
    const auto sources = mixer_->Sources();
    if (sources.empty()) return false;  // no recording destination
    const AlsaMixer::Source* chosen = nullptr;
    for (const auto& s : sources) {
        const bool match = name ? s.name.compare(0, 4, name, 0, 4) == 0
                                : s.kind == kComponentMicrophone;
        if (match) {
            chosen = &s;
            break;
        }
    }
    if (!chosen) return false;
    mixer_->SelectSource(sources, *chosen);
    AlsaMixer::Volume v = mixer_->CaptureVolume(*chosen);
    if (!v) return false;
    volume_ = v;
    return true;
}

bool CMixerWnd::SelectAndBind(const char* name, int meterMax) {
    std::lock_guard lock(mutex_);
    if (!SelectSource(name)) return false;
    ApplySlider();
    if (variant_.setsMeterRangeOnSelect) {
        meterMin_ = 0;
        meterMax_ = meterMax;
        if (LevelMeter* m = Meter()) m->SetMeterRange(0, meterMax);
    }
    return true;
}

bool CMixerWnd::SelectMicrophone() { return SelectAndBind(nullptr, 15000); }

bool CMixerWnd::SelectWave() {
    // The name is copied and the lock released first, because SelectAndBind takes the lock itself.
    const std::string name = WaveSourceName();
    return !name.empty() && SelectAndBind(name.c_str(), 30000);
}

bool CMixerWnd::SelectLineIn() {
    const std::string name = LineInSourceName();
    return !name.empty() && SelectAndBind(name.c_str(), 30000);
}

bool CMixerWnd::SelectSourceOfCommand(int command) {
    if (command == kCommandSourceWave) return SelectWave();
    if (command == kCommandSourceLineIn) return SelectLineIn();
    return SelectMicrophone();
}

std::string CMixerWnd::WaveSourceName() const {
    std::lock_guard lock(mutex_);
    return waveSource_;
}

std::string CMixerWnd::LineInSourceName() const {
    std::lock_guard lock(mutex_);
    return lineInSource_;
}

// Runs with mutex_ held. The range is set before the position, which is read from the mixer and
// belongs to the new range.
void CMixerWnd::ApplySlider() {
    VolumeSlider* slider = Slider();
    if (!slider || !mixer_ || !volume_) return;
    slider->SetSliderRange(static_cast<int>(volume_.minimum), static_cast<int>(volume_.maximum));
    if (slider == ownSlider_) {
        const SliderSteps steps = SliderStepsFor(volume_.maximum);
        slider->SetSliderSteps(steps.tickFrequency, steps.lineSize, steps.pageSize);
    }
    slider->SetSliderPos(static_cast<int>(mixer_->Get(volume_)));
}

int CMixerWnd::ShowLevel(std::span<const std::uint8_t> buffer, int bitsPerSample) {
    const int value = LevelOf(buffer, bitsPerSample, variant_.levelScale);
    SetLevel(value);
    return value;
}

void CMixerWnd::SetLevel(int value) {
    std::lock_guard lock(mutex_);
    if (LevelMeter* m = Meter()) m->SetMeterPos(std::clamp(value, meterMin_, meterMax_));
}

void CMixerWnd::SetMeterRange(int minimum, int maximum) {
    std::lock_guard lock(mutex_);
    meterMin_ = minimum;
    meterMax_ = maximum;
    if (LevelMeter* m = Meter()) m->SetMeterRange(minimum, maximum);
}

// ALSA controls have ranges of their own: the master volume goes to its own minimum or maximum.
void CMixerWnd::VolumeMinimum() {
    std::lock_guard lock(mutex_);
    if (!mixer_) return;
    AlsaMixer::Volume master = mixer_->PlaybackVolume("Master");
    mixer_->Set(master, master.minimum);
}

void CMixerWnd::VolumeMaximum() {
    std::lock_guard lock(mutex_);
    if (!mixer_) return;
    AlsaMixer::Volume master = mixer_->PlaybackVolume("Master");
    mixer_->Set(master, master.maximum);
}

long CMixerWnd::Volume() {
    std::lock_guard lock(mutex_);
    return mixer_ ? mixer_->Get(volume_) : 0;
}

void CMixerWnd::SetVolume(long value) {
    std::lock_guard lock(mutex_);
    if (mixer_) mixer_->Set(volume_, value);
}

void CMixerWnd::OnSliderMoved(int position) {
    std::lock_guard lock(mutex_);
    if (!mixer_ || !volume_) return;
    // A move queued before a source change can carry a position of the former range. With a volume
    // of 0 to 63, a position of 80 is ignored, not clamped.
    if (position < volume_.minimum || position > volume_.maximum) return;
    mixer_->Set(volume_, position);
}

void CMixerWnd::StartWatching() {
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    // Without this descriptor the watcher could not be told to stop, so none is started and the
    // slider does not follow outside changes.
    if (stopFd_ < 0) return;
    watcher_ = std::thread([this] { Watch(); });
}

void CMixerWnd::StopWatching() {
    if (stopFd_ < 0) return;
    // The write makes the descriptor readable, which wakes poll at once. The join comes before
    // close so that the watcher does not poll a closed descriptor, and the -1 makes a second call
    // do nothing.
    const std::uint64_t one = 1;
    (void)!write(stopFd_, &one, sizeof one);
    if (watcher_.joinable()) watcher_.join();
    close(stopFd_);
    stopFd_ = -1;
}

void CMixerWnd::Watch() {
    for (;;) {
        std::vector<pollfd> fds;
        {
            std::lock_guard lock(mutex_);
            // The descriptors are fetched afresh each round, and the lock is dropped before poll
            // so that other threads can use the mixer during the wait of up to a second.
            if (mixer_) fds = mixer_->PollDescriptors();
        }
        fds.push_back({stopFd_, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 1000) < 0) continue;
        // stopFd_ was added last, so back() is its entry however many descriptors the mixer gave.
        if (fds.back().revents & POLLIN) return;
        std::lock_guard lock(mutex_);
        if (mixer_ && mixer_->HandleEvents()) ApplySlider();
    }
}

}  // namespace audio
