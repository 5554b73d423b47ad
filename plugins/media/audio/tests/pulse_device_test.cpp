// The player on PulseAudio null sinks through ALSA's pulse plug-in: a device that keeps real
// time, a sink that is stalled, and a server that goes away.
#include <gtest/gtest.h>

#include <chrono>

#include "plugins/media/audio/codec_state.h"
#include "plugins/media/audio/tests/recorder_fixture.h"
#include "plugins/media/audio/voice_packet.h"
#include "plugins/media/audio/wave_player.h"
#include "tests/support/alsa_test_config.h"
#include "tests/support/pulse_fixture.h"

namespace audio {
namespace {

// The null sink "voice" (or its monitor, for capture) of the fixture's server.
std::string PulseDeviceConfig(const testsupport::PulseFixture& pulse, const char* device) {
    return "pcm.!default { type pulse; server \"" + pulse.Server() + "\"; device \"" + device +
           "\" }\nctl.!default { type hw; card 31 }\n";
}

class PulseDevice : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pulse_.Start()) << pulse_.Error(); }
    testsupport::PulseFixture pulse_;
    tandelo_test::AlsaTestConfig config_{PulseDeviceConfig(pulse_, "voice")};
};

std::vector<std::uint8_t> Packet(std::size_t bytes, std::uint8_t fill) {
    return std::vector<std::uint8_t>(bytes, fill);
}

TEST_F(PulseDevice, AStalledSinkFillsTheDeviceThenTheQueueUpToItsLimit) {
    for (const AudioVariant* v : {&VoicechatVariant(), &VideoconfVariant()}) {
        SCOPED_TRACE(v->name);
        const std::size_t bytes = v->MsAdpcmRow().pcmBytes;
        CWavePlayer player(*v, {});
        player.SetPcmBytesPerPacket(static_cast<std::uint32_t>(bytes));
        ASSERT_TRUE(player.Open());
        ASSERT_EQ(player.PreparedBuffers(), 16);
        ASSERT_TRUE(pulse_.SuspendSink("voice", true));
        for (int i = 0; i < 16; ++i) player.WavePlay(Packet(bytes, 1));
        EXPECT_EQ(player.QueuedCount(), 0u);
        // The server may have taken a little into its own buffer before the sink stalled.
        const int outstanding = player.Outstanding();
        EXPECT_GE(outstanding, 12);
        EXPECT_LE(outstanding, 16);
        for (std::size_t i = 0; i < v->queueLimit; ++i) player.WavePlay(Packet(bytes, 2));
        EXPECT_EQ(player.QueuedCount(), v->queueLimit);
        player.WavePlay(Packet(bytes, 3));  // the queue is emptied before it is appended
        EXPECT_EQ(player.QueuedCount(), 1u);
        EXPECT_GT(player.Outstanding(), 0);  // still stalled, never dry

        // Drain waits at most 20 steps of 50 ms on a stalled device, then drops it all.
        const auto start = std::chrono::steady_clock::now();
        player.Drain(true);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(500));
        EXPECT_LT(waited, std::chrono::seconds(10));
        EXPECT_EQ(player.Outstanding(), 0);
        ASSERT_TRUE(pulse_.SuspendSink("voice", false));
    }
}

TEST_F(PulseDevice, DrainWaitsUntilARealTimeDeviceHasPlayed) {
    const AudioVariant& v = VideoconfVariant();
    CWavePlayer player(v, {});
    player.SetPcmBytesPerPacket(1000);
    ASSERT_TRUE(player.Open());
    for (int i = 0; i < 3; ++i) player.WavePlay(Packet(1000, 5));  // the third starts all three
    EXPECT_EQ(player.QueuedCount(), 0u);
    EXPECT_GT(player.Outstanding(), 0);
    player.Drain(true);
    EXPECT_EQ(player.Outstanding(), 0);
    EXPECT_TRUE(player.TestOpen());
}

TEST_F(PulseDevice, ASwitchWhosePlayerCannotReopenReportsAudioUnavailable) {
    const AudioVariant& v = VoicechatVariant();
    std::mutex sendingLock;
    CodecState state(v, sendingLock);
    int unavailable = 0;
    state.SetAudioUnavailableHandler([&] { ++unavailable; });
    ASSERT_TRUE(state.SetUpAtStart(1u << 2));
    CWavePlayer player(v, {});
    player.SetPcmBytesPerPacket(state.ReceivePcmBytes());
    ASSERT_TRUE(player.Open());
    pulse_.Stop();
    const auto message = WriteVoicePacket(VOICE_AUDIO, std::vector<std::uint8_t>(160, 0xff));
    state.Receive(message, "bob", {nullptr, &player});
    EXPECT_EQ(unavailable, 1);
    EXPECT_FALSE(player.IsOpen());
    EXPECT_EQ(state.ReceivePcmBytes(), 320u);
}

TEST_F(PulseDevice, OpenFailsWhenTheDeviceGrantsFewerThanTwoPackets) {
    // Packets larger than half the largest buffer the pulse plug-in grants.
    CWavePlayer player(VoicechatVariant(), {});
    player.SetPcmBytesPerPacket(3'000'000);
    EXPECT_FALSE(player.Open());
    EXPECT_FALSE(player.IsOpen());

    // The same for capture from the sink's monitor; with packets of a usual size it opens.
    tandelo_test::AlsaTestConfig monitor(PulseDeviceConfig(pulse_, "voice.monitor"));
    test::TestPacker packer(3'000'000);
    CWaveRecorder recorder(VoicechatVariant(), packer, {});
    EXPECT_FALSE(recorder.Open());
    EXPECT_FALSE(recorder.IsOpen());
    packer.SetPcmBytes(6000);
    EXPECT_TRUE(recorder.Open());
    EXPECT_EQ(recorder.PreparedBuffers(), 16);
    recorder.Stop();
    recorder.Close();
}

}  // namespace
}  // namespace audio
