// The mixer panel on a fake sound card (an ALSA external control plug-in whose layout comes
// from a state file): source names, source selection, the speaker set-up, the slider, changes
// from outside, the failures and the level shown.
#include "plugins/media/audio/mixer_wnd.h"

#include <gtest/gtest.h>

#include "plugins/media/audio/tests/fake_card.h"
#include "plugins/media/audio/tests/recorder_fixture.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "tests/support/alsa_test_config.h"

namespace audio {
namespace {

using tandelo_test::AlsaTestConfig;
using test::FakeCard;
using test::kExclusive;
using test::kLineOut;
using test::kNoMicrophone;
using test::kNoRecording;
using test::kPlainSwitches;

// Keeps the last range and position the panel set. The mutex is there because a change on the card
// can move the slider while the test thread waits. The fields start at -1, which no range or
// position expected here contains.
class TestSlider : public VolumeSlider {
  public:
    void SetSliderRange(int minimum, int maximum) override {
        std::lock_guard lock(mutex_);
        min_ = minimum;
        max_ = maximum;
    }
    void SetSliderPos(int position) override {
        std::lock_guard lock(mutex_);
        pos_ = position;
        changed_.notify_all();
    }
    // Returns at once if the slider is already there. Only the latest position is kept, so one
    // that is overwritten before the waiter looks is missed.
    bool WaitForPos(int position) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return pos_ == position; });
    }
    int Pos() {
        std::lock_guard lock(mutex_);
        return pos_;
    }
    // Both ends are read under one lock, so they come from the same SetSliderRange call.
    std::pair<int, int> Range() {
        std::lock_guard lock(mutex_);
        return {min_, max_};
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int min_ = -1, max_ = -1, pos_ = -1;
};

// The first layout names its sources as items of one capture enum, the second through separate
// capture switches; both must give the same names.
TEST(MixerPanel, FindsTheWaveAndLineInSources) {
    struct Case {
        const char* layout;
        const char* wave;
        const char* lineIn;
    } cases[] = {
        {kExclusive, "Stereo Mix", "Line In"},
        {kPlainSwitches, "Stereo Mix", "Line In"},
        {kLineOut, "Line Out", ""},  // the wave source through its kind; no line-in search
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        FakeCard card(c.layout);
        CMixerWnd panel(VideoconfVariant());
        ASSERT_TRUE(panel.Create(0, 0, 140, 40, {}, CMixerWnd::kMicrophone, "Mic"));
        EXPECT_TRUE(panel.HasMixer());
        EXPECT_EQ(panel.WaveSourceName(), c.wave);
        EXPECT_EQ(panel.LineInSourceName(), c.lineIn);
    }
}

// The first layout has one enum for all sources, so selecting one drops the last. The second has a
// switch for each, so selecting only adds. Both variants run because they differ in whether a
// selection also sets the meter's range.
TEST(MixerPanel, SelectingASourceSwitchesItOnAndBindsTheSlider) {
    for (const AudioVariant* v : {&VideoconfVariant(), &VoicechatVariant()}) {
        SCOPED_TRACE(v->name);
        {
            FakeCard card(kExclusive);
            CMixerWnd panel(*v);
            TestSlider slider;
            test::TestMeter meter;
            panel.UseOutsideControls(&meter, &slider);
            ASSERT_TRUE(panel.Create(0, 0, 140, 40, {}, CMixerWnd::kMicrophone, "Mic"));
            // Create selected the microphone: item 0 of the exclusive group.
            EXPECT_EQ(card.Value("Capture Source"), 0);
            // The range and position are those of Mic Capture Volume in the layout, 0 to 64 at 10.
            EXPECT_EQ(slider.Range(), std::make_pair(0, 64));
            EXPECT_EQ(slider.Pos(), 10);
            // A range that no selection sets, so that it shows below whether selecting changed it:
            // the wave source sets 30000 and the microphone 15000, or the 50 stays.
            panel.SetMeterRange(0, 50);
            ASSERT_TRUE(panel.SelectWave());
            EXPECT_EQ(card.Value("Capture Source"), 2);
            EXPECT_EQ(slider.Range(), std::make_pair(0, 31));  // no volume of its own: "Capture"
            EXPECT_EQ(slider.Pos(), 20);
            EXPECT_EQ(meter.Max(), v->setsMeterRangeOnSelect ? 30000 : 50);
            ASSERT_TRUE(panel.SelectMicrophone());
            EXPECT_EQ(card.Value("Capture Source"), 0);
            EXPECT_EQ(meter.Max(), v->setsMeterRangeOnSelect ? 15000 : 50);
            ASSERT_TRUE(panel.SelectLineIn());
            EXPECT_EQ(card.Value("Capture Source"), 1);
        }
        {
            FakeCard card(kPlainSwitches);
            CMixerWnd panel(*v);
            TestSlider slider;
            panel.UseOutsideControls(nullptr, &slider);
            ASSERT_TRUE(panel.Create(0, 0, 140, 40, {}, CMixerWnd::kMicrophone, "Mic"));
            // The layout starts with this switch off, so the 1 comes from Create.
            EXPECT_EQ(card.Value("Mic Capture Switch"), 1);
            EXPECT_EQ(card.Value("Line In Capture Switch"), 1);  // the others keep their state
            ASSERT_TRUE(panel.SelectWave());
            EXPECT_EQ(card.Value("Stereo Mix Capture Switch"), 1);
            EXPECT_EQ(card.Value("Mic Capture Switch"), 1);
            // Stereo Mix has no volume of its own in this layout either, so the slider shows the
            // general Capture Volume, 20.
            EXPECT_EQ(slider.Pos(), 20);
        }
    }
}

// The panel lives in an inner block so that its destructor runs while the card still exists.
// Master starts at 40, is raised to 100 by Create, and must be 40 again at the end, although the
// test moves it in between.
TEST(MixerPanel, SpeakersAreRaisedWhileThePanelExistsAndPutBackAfter) {
    FakeCard card(kExclusive);
    {
        CMixerWnd panel(VideoconfVariant());
        TestSlider slider;
        panel.UseOutsideControls(nullptr, &slider);
        ASSERT_TRUE(panel.Create(0, 0, 140, 40, {}, CMixerWnd::kSpeakers, "Speakers"));
        EXPECT_EQ(card.Value("Master Playback Switch"), 1);
        EXPECT_EQ(card.Value("Master Playback Volume"), 100);
        EXPECT_EQ(card.Value("PCM Playback Switch"), 1);
        EXPECT_EQ(slider.Range(), std::make_pair(0, 255));  // bound to the wave output "PCM"
        EXPECT_EQ(slider.Pos(), 200);

        // The moves build on each other. 256 and -1 lie outside the range of 0 to 255 and must
        // leave the 150 set by the first move; both ends of the range are accepted.
        struct Move {
            int position;
            long volume;
        } moves[] = {{150, 150}, {256, 150}, {-1, 150}, {0, 0}, {255, 255}};  // 255: top of the slider
        for (const Move& m : moves) {
            panel.OnSliderMoved(m.position);
            EXPECT_EQ(card.Value("PCM Playback Volume"), m.volume) << m.position;
        }

        // A change from outside moves the slider.
        card.SetFromOutside("PCM Playback Volume", 77);
        // The change reaches the panel through the card's event, so the test has to wait for it.
        EXPECT_TRUE(slider.WaitForPos(77));

        // These two act on Master, not on the PCM volume the slider is bound to.
        panel.VolumeMinimum();
        EXPECT_EQ(card.Value("Master Playback Volume"), 0);
        panel.VolumeMaximum();
        EXPECT_EQ(card.Value("Master Playback Volume"), 100);
        // The slider is declared after the panel and so is destroyed before it; the panel must let
        // go of it first.
        panel.ReleaseOutsideControls();
    }
    EXPECT_EQ(card.Value("Master Playback Volume"), 40);
}

TEST(MixerPanel, FailuresLeaveAMeterOrNoPanel) {
    {
        AlsaTestConfig config("ctl.!default { type hw; card 31 }\n");
        CMixerWnd panel(VideoconfVariant());
        test::TestMeter meter;
        panel.UseOutsideControls(&meter, nullptr);
        // Without a control device the speaker panel is still created, only without a mixer:
        // slider moves have nothing to set, but the meter goes on showing levels.
        ASSERT_TRUE(panel.Create(0, 0, 140, 40, {}, CMixerWnd::kSpeakers, "Speakers"));
        EXPECT_FALSE(panel.HasMixer());
        panel.OnSliderMoved(10);
        // 16384 is half of 32768, full scale for 16 bits, so the level is 50.
        EXPECT_EQ(panel.ShowLevel(test::Bytes(std::vector<std::int16_t>(10, 16384)), 16), 50);
        EXPECT_EQ(meter.Positions(), std::vector<int>{50});
    }
    for (const char* layout : {kNoMicrophone, kNoRecording}) {
        FakeCard card(layout);
        CMixerWnd panel(VoicechatVariant());
        // One layout offers only a line-in source and the other no capture controls at all, so
        // there is no microphone to bind to.
        EXPECT_FALSE(panel.Create(0, 0, 140, 40, {}, CMixerWnd::kMicrophone, "Mic"));
        // The recorder works without its panel.
        std::vector<std::int16_t> speech = test::SpeechLike(3000 * 30, 12000);
        // 90000 samples are 30 packets of 6000 bytes. How many are captured before Stop depends on
        // timing, so only three are asked for.
        tandelo_test::WriteFileBytes(card.Config().Path("in.raw"), speech.data(), speech.size() * 2);
        test::TestPacker packer(6000);
        CWaveRecorder recorder(VoicechatVariant(), packer, {});
        ASSERT_TRUE(recorder.Open());
        recorder.Stop();
        recorder.Close();
        EXPECT_GE(packer.Packets().size(), 3u);
    }
    FakeCard card(kNoRecording);
    CMixerWnd speakers(VoicechatVariant());
    // The layout that was no use for a microphone is enough here, since it has the Master
    // controls.
    EXPECT_TRUE(speakers.Create(0, 0, 140, 40, {}, CMixerWnd::kSpeakers, "Speakers"));
    CMixerWnd other(VoicechatVariant());
    EXPECT_FALSE(other.Create(0, 0, 140, 40, {}, 0x1002, "Line"));
}

TEST(MixerPanel, ShowsTheLevelOfABufferWithinTheMetersRange) {
    // The scales part near the top: 32767 rounds to 100, but its high byte is 127, and 127 * 100 /
    // 128 gives 99. For -32768 the magnitude is 32768, which does not fit in 16 signed bits; both
    // scales must still give 100. At 1000, about 3 percent of full scale, both show 0.
    struct Case {
        std::int16_t loudest;
        int rounded, highByte;  // videoconf, voicechat
    } cases[] = {{1000, 0, 0},     {-1000, 0, 0},    {16384, 50, 50},
                 {-16384, 50, 50}, {32767, 100, 99}, {-32768, 100, 100}};
    for (const AudioVariant* v : {&VideoconfVariant(), &VoicechatVariant()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v->name) + " " + std::to_string(c.loudest));
            // One loud sample among quiet ones: the level must come from the peak, not from an
            // average or the first sample.
            std::vector<std::int16_t> samples(100, 3);
            samples[40] = c.loudest;
            EXPECT_EQ(LevelOf(test::Bytes(samples), 16, v->levelScale),
                      v->levelScale == LevelScale::Rounded ? c.rounded : c.highByte);
        }
    }
    // 8-bit samples are unsigned around 128. The 0 lies 128 below the middle and is full scale,
    // while 255 is only 127 above it.
    EXPECT_EQ(LevelOf(std::vector<std::uint8_t>{128, 130, 255, 0}, 8, LevelScale::Rounded), 100);

    AlsaTestConfig config("ctl.!default { type hw; card 31 }\n");
    CMixerWnd panel(VoicechatVariant());
    test::TestMeter meter;
    panel.UseOutsideControls(&meter, nullptr);
    ASSERT_TRUE(panel.Create(0, 0, 140, 40, {}, CMixerWnd::kSpeakers, "Speakers"));
    EXPECT_EQ(meter.Max(), CMixerWnd::kOwnMeterMax);
    panel.ShowLevel(test::Bytes(std::vector<std::int16_t>(10, -32768)), 16);
    EXPECT_EQ(meter.Positions(), std::vector<int>{50});  // above the range: its maximum
}

TEST(MixerPanel, TheRecordersMeterRangeReachesAMeterHandedOverLater) {
    FakeCard card(kExclusive);
    test::TestPacker packer(6000);
    CWaveRecorder recorder(VoicechatVariant(), packer, {});
    test::TestMeter meter;
    recorder.Panel().UseOutsideControls(&meter, nullptr);
    // The recorder set this range before any meter was there, so the panel has to remember it and
    // pass it on when the meter comes.
    EXPECT_EQ(meter.Max(), 15000);
    // 20000 is above the range, so the meter gets its maximum, 15000.
    recorder.Panel().SetLevel(20000);
    EXPECT_EQ(meter.Positions(), std::vector<int>{15000});

    // Controls taken back are never touched again (ASan sees any use of the freed ones).
    auto console = std::make_unique<test::TestMeter>();
    auto slider = std::make_unique<TestSlider>();
    recorder.Panel().UseOutsideControls(console.get(), slider.get());
    recorder.Panel().ReleaseOutsideControls();
    console.reset();
    slider.reset();
    // The calls from here on take the paths that would reach the controls: the level and range go
    // to the meter, the selection and the outside change to the slider. Nothing is compared; a use
    // of freed memory is what would fail.
    recorder.Panel().SetLevel(100);
    recorder.Panel().SelectWave();
    card.SetFromOutside("Capture Volume", 3);
    recorder.Panel().SetMeterRange(0, 15000);
}

TEST(MixerPanel, GeometryOfTheMeterAndSlider) {
    const PanelRect meter = MeterGeometry(140, 40);
    // The divisions are whole-number ones: the left edge is 10 + 1 = 11, and the right edge is 140
    // - 129 / 13 - 2 = 140 - 9 - 2 = 129.
    EXPECT_EQ(meter.left, 140 / 14 + 1);
    EXPECT_EQ(meter.right, 140 - (140 - 11) / 13 - 2);
    EXPECT_EQ(meter.bottom - meter.top, 7);
    const PanelRect slider = SliderGeometry(140, 40);
    EXPECT_EQ(slider.top, 8);
    EXPECT_EQ(slider.bottom - slider.top, 18);
    const SliderSteps steps = SliderStepsFor(65535);
    // A tenth of the range, rounded down from 6553.5; the page step is a fifth, 13107 exactly.
    EXPECT_EQ(steps.tickFrequency, 6553);
    EXPECT_EQ(steps.lineSize, 250);
    EXPECT_EQ(steps.pageSize, 13107);
}

}  // namespace
}  // namespace audio
