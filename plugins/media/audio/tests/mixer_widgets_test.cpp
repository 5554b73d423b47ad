// The mixer panel's widgets under this program's own Xvfb, on the fake sound card: the panel's
// own meter and slider where the panel puts them, levels from other threads, the user's moves
// and outside changes, and the console's controls in their place. Each panel is also saved as
// a screenshot (PNG) in the build's screenshot folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProgressBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/widget_window.h"
#include "plugins/media/audio/mixer_wnd.h"
#include "plugins/media/audio/tests/fake_card.h"
#include "plugins/media/audio/tests/recorder_fixture.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/media/audio/wave_player.h"
#include "plugins/media/audio/wave_recorder.h"

namespace audio {
namespace {

using test::FakeCard;
using test::kExclusive;

constexpr int kBoundMs = 20000;

void Screenshot(QWidget& window, const std::string& name) {
    QTest::qWait(100);
    std::filesystem::create_directories(TANDELO_SCREENSHOT_DIR);
    window.grab().save(QString::fromStdString(std::string(TANDELO_SCREENSHOT_DIR) + "/" + name + ".png"));
}

// A plug-in's window that the panels are built in.
class ParentWindow {
  public:
    ParentWindow() {
        widget_.resize(320, 120);
        widget_.setWindowTitle("voice");
        widget_.show();
        handle_ = platform::qt::BindWidget(&widget_, [](auto...) -> platform::LRESULT { return 0; });
    }
    QWidget& Widget() { return widget_; }
    platform::WindowHandle Handle() const { return handle_; }
    QWidget* Panel() { return widget_.findChild<QWidget*>("Mixer Wnd"); }
    QProgressBar* Meter() { return widget_.findChild<QProgressBar*>("meter"); }
    QSlider* Slider() { return widget_.findChild<QSlider*>("volume"); }

  private:
    QWidget widget_;
    platform::WindowHandle handle_{};
};

std::vector<std::uint8_t> LevelBuffer(std::int16_t loudest) {
    std::vector<std::int16_t> samples(100, 3);
    samples[50] = loudest;
    return test::Bytes(samples);
}

QRgb PixelAt(QWidget* w, int x, int y) { return w->grab().toImage().pixel(x, y); }

TEST(MixerWidgets, OwnMeterAndSliderSitWhereThePanelPutsThem) {
    FakeCard card(kExclusive);
    ParentWindow parent;
    CMixerWnd panel(VoicechatVariant());
    ASSERT_TRUE(panel.Create(20, 30, 160, 70, parent.Handle(), CMixerWnd::kSpeakers, "Speakers"));
    QWidget* window = parent.Panel();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), QRect(20, 30, 140, 40));

    QProgressBar* meter = parent.Meter();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->geometry(), QRect(140 / 14 + 1, 0, 140 - (140 - 11) / 13 - 2 - 11, 7));
    EXPECT_EQ(meter->minimum(), 0);
    EXPECT_EQ(meter->maximum(), 50);

    // The speakers' slider is bound to "PCM" (0 ... 255, at 200).
    QSlider* slider = parent.Slider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->geometry(), QRect(0, 40 / 5, 140, 18));
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->maximum() == 255 && slider->value() == 200; }, kBoundMs));
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->tickInterval(), 25);
    EXPECT_EQ(slider->singleStep(), 250);
    EXPECT_EQ(slider->pageStep(), 51);

    // Green on black: empty it is black, full it is green from end to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PixelAt(meter, meter->width() / 2, 3) == qRgb(0, 0, 0); }, kBoundMs));
    panel.ShowLevel(LevelBuffer(32767), 16);  // 99: above the range, so its maximum
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->value() == 50; }, kBoundMs));
    EXPECT_EQ(PixelAt(meter, meter->width() - 2, 3), qRgb(0, 255, 0));
    EXPECT_EQ(PixelAt(meter, 1, 3), qRgb(0, 255, 0));
    panel.ShowLevel(LevelBuffer(8192), 16);  // 25
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->value() == 25; }, kBoundMs));
    Screenshot(parent.Widget(), "mixer_panel_speakers");
}

TEST(MixerWidgets, LevelsFromOtherThreadsReachTheMeterAsQueuedCalls) {
    FakeCard card(kExclusive);
    for (const AudioVariant* v : {&VoicechatVariant(), &VideoconfVariant()}) {
        SCOPED_TRACE(v->name);
        ParentWindow parent;
        CMixerWnd panel(*v);
        ASSERT_TRUE(panel.Create(0, 0, 140, 40, parent.Handle(), CMixerWnd::kSpeakers, "Speakers"));
        QProgressBar* meter = parent.Meter();
        ASSERT_NE(meter, nullptr);
        std::vector<int> shown;
        std::thread player([&] {
            shown.push_back(panel.ShowLevel(LevelBuffer(1000), 16));
            shown.push_back(panel.ShowLevel(LevelBuffer(16384), 16));
        });
        player.join();
        EXPECT_EQ(shown, (std::vector<int>{0, 50}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return meter->value() == 50; }, kBoundMs));
        std::thread([&] { panel.ShowLevel(LevelBuffer(1000), 16); }).join();
        EXPECT_TRUE(QTest::qWaitFor([&] { return meter->value() == 0; }, kBoundMs));
    }
}

TEST(MixerWidgets, TheUsersMovesSetTheVolumeAndOutsideChangesMoveTheSlider) {
    FakeCard card(kExclusive);
    ParentWindow parent;
    test::TestPacker packer(6000);
    CWaveRecorder recorder(VideoconfVariant(), packer, {20, 30, 160, 70}, nullptr, nullptr,
                           parent.Handle());
    QSlider* slider = parent.Slider();
    QProgressBar* meter = parent.Meter();
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(meter, nullptr);
    // The recorder's meter range and the microphone's capture volume (0 ... 64, at 10).
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter->maximum() == 15000; }, kBoundMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->maximum() == 64 && slider->value() == 10; }, kBoundMs));

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(card.Value("Mic Capture Volume"), 64);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(card.Value("Mic Capture Volume"), 0);

    // Another program changes the volume: the slider follows, and does not write it back.
    card.SetFromOutside("Mic Capture Volume", 33);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->value() == 33; }, kBoundMs));
    EXPECT_EQ(card.Value("Mic Capture Volume"), 33);

    // Selecting the wave source binds the slider to "Capture" (0 ... 31, at 20); videoconf
    // gives the meter 0 ... 30000.
    ASSERT_TRUE(recorder.Panel().SelectWave());
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider->maximum() == 31 && slider->value() == 20; }, kBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return meter->maximum() == 30000; }, kBoundMs));
    recorder.Panel().SetLevel(12000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return meter->value() == 12000; }, kBoundMs));
    Screenshot(parent.Widget(), "mixer_panel_microphone");
}

// The console's voice-bar controls: a meter and a vertical slider.
struct ConsoleControls {
    ConsoleControls() {
        bar.resize(200, 200);
        meter = new QProgressBar(&bar);
        meter->setGeometry(10, 10, 20, 150);
        meter->setOrientation(Qt::Vertical);
        meter->setRange(0, 30000);
        slider = new QSlider(Qt::Vertical, &bar);
        slider->setGeometry(50, 10, 24, 150);
        bar.show();
    }
    QWidget bar;
    QProgressBar* meter;
    QSlider* slider;
};

// Where the slider's handle is drawn.
QRect HandleOf(QSlider* slider) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.upsideDown = slider->orientation() == Qt::Vertical ? !slider->invertedAppearance()
                                                               : slider->invertedAppearance();
    option.subControls = QStyle::SC_SliderHandle | QStyle::SC_SliderGroove;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

TEST(MixerWidgets, TheConsolesControlsTakeThePlaceOfTheOwn) {
    FakeCard card(kExclusive);
    ParentWindow parent;
    ConsoleControls console;
    test::TestPacker packer(6000);
    CWaveRecorder recorder(VoicechatVariant(), packer, {}, nullptr, nullptr, {});
    recorder.Panel().UseOutsideWidgets(console.meter, console.slider);
    // A meter handed over after the recorder exists gets the recorder's range.
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.meter->maximum() == 15000; }, kBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.slider->maximum() == 64 && console.slider->value() == 10; }, kBoundMs));

    // A panel built with both controls handed in makes none of its own. (It is gone before
    // the outside change below: the fake card tells one listener of each change.)
    {
        CMixerWnd speakers(VoicechatVariant());
        ConsoleControls speakerBar;
        speakers.UseOutsideWidgets(speakerBar.meter, speakerBar.slider);
        ASSERT_TRUE(speakers.Create(0, 0, 140, 40, parent.Handle(), CMixerWnd::kSpeakers, "Speakers"));
        QCoreApplication::processEvents();
        EXPECT_EQ(parent.Meter(), nullptr);
        EXPECT_EQ(parent.Slider(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return speakerBar.slider->maximum() == 255 && speakerBar.slider->value() == 200; }, kBoundMs));
        std::thread([&] { speakers.ShowLevel(LevelBuffer(16384), 16); }).join();
        EXPECT_TRUE(QTest::qWaitFor([&] { return speakerBar.meter->value() == 50; }, kBoundMs));
    }

    // The user pushes the console's vertical slider up to its top: the loudest.
    console.slider->setFocus();
    for (int i = 0; i < 100 && console.slider->value() < console.slider->maximum(); ++i)
        QTest::keyClick(console.slider, Qt::Key_Up);
    EXPECT_EQ(console.slider->value(), 64);
    EXPECT_LE(HandleOf(console.slider).top(), 2) << "the handle sits at the top";
    EXPECT_EQ(card.Value("Mic Capture Volume"), 64);
    card.SetFromOutside("Mic Capture Volume", 5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return console.slider->value() == 5; }, kBoundMs));
    Screenshot(console.bar, "mixer_panel_console_controls");
}

TEST(MixerWidgets, TheConsolesControlsAreLeftAloneOnceTakenBack) {
    FakeCard card(kExclusive);
    test::TestPacker packer(6000);
    CWaveRecorder recorder(VoicechatVariant(), packer, {});
    CMixerWnd& panel = recorder.Panel();

    // Taken back while calls for them are still queued, then destroyed: nothing reaches them
    // (ASan sees any use of the freed widgets).
    {
        ConsoleControls console;
        panel.UseOutsideWidgets(console.meter, console.slider);
        std::thread([&] {
            for (int i = 0; i < 200; ++i) panel.SetLevel(i * 50);
        }).join();
        panel.ReleaseOutsideControls();
    }
    QCoreApplication::processEvents();

    // Taken back and still alive: neither the level, nor the mixer, nor a user's move goes
    // through them any more.
    ConsoleControls console;
    panel.UseOutsideWidgets(console.meter, console.slider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.meter->maximum() == 15000 && console.slider->value() == 10; }, kBoundMs));
    panel.SetLevel(700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return console.meter->value() == 700; }, kBoundMs));
    panel.SetLevel(900);
    panel.ReleaseOutsideControls();
    panel.SetLevel(1200);
    card.SetFromOutside("Mic Capture Volume", 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.Volume() == 40; }, kBoundMs));
    QTest::qWait(300);
    EXPECT_EQ(console.meter->value(), 700);
    EXPECT_EQ(console.slider->value(), 10);
    console.slider->setValue(3);
    EXPECT_EQ(card.Value("Mic Capture Volume"), 40);
}

}  // namespace
}  // namespace audio
