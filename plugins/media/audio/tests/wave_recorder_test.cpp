// The wave recorder capturing from a prepared file through ALSA's file plug-in, and the voice
// detector on its own.
#include "plugins/media/audio/wave_recorder.h"

#include <gtest/gtest.h>

#include <random>

#include "plugins/media/audio/tests/device_configs.h"
#include "plugins/media/audio/tests/recorder_fixture.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/media/audio/voice_activity.h"
#include "tests/support/alsa_test_config.h"

namespace audio {
namespace {

using tandelo_test::AlsaTestConfig;

std::vector<std::int16_t> Noise(std::size_t n, int amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    std::vector<std::int16_t> out(n);
    for (auto& s : out) s = static_cast<std::int16_t>(d(random));
    return out;
}

TEST(VoiceActivity, PeaksEnergyAndThresholdDecideSpeech) {
    VoiceActivity detector;
    int peak = 0;
    // Digital silence keeps the threshold at 0, so the first non-zero sample is speech.
    std::vector<std::int16_t> silence(500, 0);
    EXPECT_FALSE(detector.IsVoiced(silence, peak));
    EXPECT_EQ(detector.Threshold(), 0);
    std::vector<std::int16_t> one = silence;
    one[250] = 3;
    EXPECT_TRUE(detector.IsVoiced(one, peak));
    EXPECT_EQ(peak, 3);

    // A steady noise stops counting as speech once the threshold has settled near four times
    // its energy.
    bool voiced = true;
    for (int i = 0; i < 60; ++i) voiced = detector.IsVoiced(Noise(500, 1000, i), peak);
    EXPECT_FALSE(voiced);
    const std::int32_t settled = detector.Threshold();
    EXPECT_NEAR(settled, 4 * detector.Energy(), settled / 3);

    struct Case {
        const char* name;
        std::int16_t spike;  // put into a buffer of the same noise
        bool voiced;
        int peak;
    } cases[] = {
        {"15000 is not loud enough", 15000, false, 15000},
        {"above 15000", 15001, true, 15001},
        {"below -15000", -15001, true, 15001},
        {"full scale negative", -32768, true, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = Noise(500, 1000, 99);
        buffer[400] = c.spike;
        EXPECT_EQ(detector.IsVoiced(buffer, peak), c.voiced);
        EXPECT_EQ(peak, c.peak);
        for (int i = 0; i < 10; ++i) detector.IsVoiced(Noise(500, 1000, 200 + i), peak);
    }
    // A rise of the noise above the threshold is speech again.
    EXPECT_TRUE(detector.IsVoiced(Noise(500, 6000, 7), peak));
}

// One recorder buffer of each kind, written into the capture file.
struct Script {
    std::vector<std::int16_t> samples;
    std::size_t packetSamples;
    void Silence(int packets = 1) { samples.resize(samples.size() + packets * packetSamples, 0); }
    void Speech() {
        // It ends in 64 zero samples, so the detector's energy is back at 0 when it ends.
        auto s = test::SpeechLike(packetSamples, 12000);
        std::fill(s.end() - 64, s.end(), 0);
        samples.insert(samples.end(), s.begin(), s.end());
    }
};

TEST(WaveRecorder, SendsSpeechWithItsHangoverAndTheClosingSilence) {
    for (const AudioVariant* v : {&VoicechatVariant(), &VideoconfVariant()}) {
        SCOPED_TRACE(v->name);
        AlsaTestConfig config(test::kFileDevice);
        const std::size_t packet = v->MsAdpcmRow().pcmBytes;
        Script script{{}, packet / 2};
        script.Silence(2);
        script.Speech();
        script.Speech();
        script.Silence(v->hangover + 2);
        script.Speech();
        const std::size_t buffers = script.samples.size() / script.packetSamples;
        script.Silence(40);  // past the end the file plug-in repeats stale ring data
        tandelo_test::WriteFileBytes(config.Path("in.raw"), script.samples.data(),
                                     script.samples.size() * 2);

        test::TestPacker packer(static_cast<std::uint32_t>(packet));
        test::TestMeter meter;
        CWaveRecorder recorder(*v, packer, {}, &meter);
        EXPECT_EQ(meter.Max(), 15000);
        ASSERT_TRUE(recorder.Open());
        EXPECT_EQ(recorder.PreparedBuffers(), 16);
        ASSERT_TRUE(meter.WaitFor(buffers + v->hangover + 2));
        recorder.Stop();
        const auto positions = meter.Positions();
        const auto packets = packer.Packets();
        recorder.Close();

        // Meter: the peak of each voiced buffer, 0 for each silent one.
        auto peakOf = [&](std::size_t buffer) {
            int peak = 0;
            for (std::size_t i = 0; i < script.packetSamples; ++i)
                peak = std::max(peak, std::abs(int(script.samples[buffer * script.packetSamples + i])));
            return peak;
        };
        EXPECT_EQ(positions[0], 0);
        EXPECT_EQ(positions[2], std::min(peakOf(2), 15000));
        EXPECT_EQ(positions[4], 0);

        // Types: first-after-silence, speech, the hang-over, nothing, first-after-silence,
        // then after the silence that follows: its hang-over and the three closing packets.
        std::vector<std::uint8_t> expected = {v->firstSpeechType, v->speechType};
        for (int i = 0; i < v->hangover; ++i) expected.push_back(v->speechType);
        expected.push_back(v->firstSpeechType);
        for (int i = 0; i < v->hangover + 3; ++i) expected.push_back(v->speechType);
        std::vector<std::uint8_t> types;
        for (const auto& p : packets) types.push_back(p.type);
        EXPECT_EQ(types, expected);
        ASSERT_GE(packets.size(), 2u);
        const auto* speech = reinterpret_cast<const std::uint8_t*>(script.samples.data()) + 2 * packet;
        EXPECT_EQ(packets[0].pcm, std::vector<std::uint8_t>(speech, speech + packet));
        for (std::size_t i = packets.size() - 3; i < packets.size(); ++i)
            EXPECT_EQ(packets[i].pcm, std::vector<std::uint8_t>(packet, 0));
    }
}

TEST(WaveRecorder, StopSendsThreeSilentPacketsEvenWhenNobodySpoke) {
    AlsaTestConfig config(test::kFileDevice);
    const std::vector<std::int16_t> silence(3000 * 40, 0);
    tandelo_test::WriteFileBytes(config.Path("in.raw"), silence.data(), silence.size() * 2);
    test::TestPacker packer(6000);
    test::TestMeter meter;
    CWaveRecorder recorder(VoicechatVariant(), packer, {}, &meter);
    ASSERT_TRUE(recorder.Open());
    ASSERT_TRUE(meter.WaitFor(5));
    EXPECT_TRUE(packer.Packets().empty());
    recorder.Stop();
    EXPECT_TRUE(recorder.IsStopped());
    recorder.Stop();  // already stopped: nothing more
    const auto packets = packer.Packets();
    ASSERT_EQ(packets.size(), 3u);
    for (const auto& p : packets) EXPECT_EQ(p.type, VoicechatVariant().speechType);
    const std::size_t meterAfterStop = meter.Positions().size();
    recorder.Close();
    EXPECT_EQ(meter.Positions().size(), meterAfterStop);
    EXPECT_EQ(packer.Packets().size(), 3u);
}

TEST(WaveRecorder, OpenFailsOnACaptureDeviceThatCannotBeOpened) {
    AlsaTestConfig config(test::kMissingCard);
    test::TestPacker packer(6000);
    CWaveRecorder recorder(VoicechatVariant(), packer, {});
    EXPECT_FALSE(recorder.Open());
    EXPECT_FALSE(recorder.IsOpen());
    recorder.Start();  // nothing when closed
    recorder.Stop();
    recorder.Close();
    EXPECT_TRUE(packer.Packets().empty());
}

TEST(WaveRecorder, StartStopAndCloseFromOtherThreadsWhileCapturing) {
    AlsaTestConfig config(test::kFileDevice);
    auto speech = test::SpeechLike(500 * 200, 12000);
    tandelo_test::WriteFileBytes(config.Path("in.raw"), speech.data(), speech.size() * 2);
    test::TestPacker packer(1000);
    test::TestMeter meter;
    CWaveRecorder recorder(VideoconfVariant(), packer, {}, &meter);
    ASSERT_TRUE(recorder.Open());
    std::thread other([&] {
        for (int i = 0; i < 5; ++i) {
            recorder.Stop();
            recorder.Start();
        }
        recorder.Stop();
        recorder.Close();
    });
    other.join();
    EXPECT_FALSE(recorder.IsOpen());
    // Every stop ended with its three silent packets and nothing after the last.
    const auto packets = packer.Packets();
    ASSERT_GE(packets.size(), 18u);
    for (std::size_t i = packets.size() - 3; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].pcm, std::vector<std::uint8_t>(1000, 0));
}

TEST(WaveRecorder, CapturesFromADeviceOfOnly48000Hz) {
    AlsaTestConfig config(test::kDevice48k);
    auto tone = test::Tone(48000 * 3, 1000, 12000, 48000);
    tandelo_test::WriteFileBytes(config.Path("in.raw"), tone.data(), tone.size() * 2);
    test::TestPacker packer(1000);
    test::TestMeter meter;
    CWaveRecorder recorder(VideoconfVariant(), packer, {}, &meter);
    ASSERT_TRUE(recorder.Open());
    ASSERT_TRUE(meter.WaitFor(20));
    recorder.Stop();
    recorder.Close();
    const auto packets = packer.Packets();
    ASSERT_GE(packets.size(), 10u);
    std::vector<std::int16_t> captured;
    for (std::size_t i = 2; i < 8; ++i) {  // speech packets past the converter's start-up
        auto s = test::Samples(packets[i].pcm);
        captured.insert(captured.end(), s.begin(), s.end());
    }
    int crossings = 0;
    for (std::size_t i = 1; i < captured.size(); ++i)
        if (captured[i - 1] < 0 && captured[i] >= 0) ++crossings;
    // 6 packets of 62.5 ms: 375 ms of a 1 kHz tone.
    EXPECT_NEAR(crossings, 375, 3);
}

}  // namespace
}  // namespace audio
