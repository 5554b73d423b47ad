// The codec switch on receipt with a real recorder and player on ALSA's file plug-in: both are
// brought back to their state with the new packet sizes.
#include <gtest/gtest.h>

#include "plugins/media/audio/codec_state.h"
#include "plugins/media/audio/tests/device_configs.h"
#include "plugins/media/audio/tests/recorder_fixture.h"
#include "plugins/media/audio/tests/test_signals.h"
#include "plugins/media/audio/voice_packet.h"
#include "plugins/media/audio/wave_player.h"
#include "plugins/media/audio/wave_recorder.h"
#include "tests/support/alsa_test_config.h"

namespace audio {
namespace {

using tandelo_test::AlsaTestConfig;

// The plug-in's packer: the recorder's buffers through the codec state.
class CodecPacker : public RecorderOwner {
  public:
    // Keeps only a reference, so the state must outlive the packer.
    explicit CodecPacker(CodecState& state) : state_(state) {}
    // Asks the state on each call, so after a switch the recorder gets the new size here without
    // being handed it.
    std::uint32_t PcmBytesPerPacket() override { return state_.SendPcmBytes(); }
    // Send runs before `mutex_` is taken, so the packer never calls into the codec state with its
    // own lock held. A buffer that gives no packet adds no size; the waiters are woken all the
    // same and check again.
    void PackVoice(std::uint8_t type, std::span<const std::uint8_t> pcm, std::stop_token) override {
        auto packet = state_.Send(type, pcm);
        std::lock_guard lock(mutex_);
        if (packet) sizes_.push_back(packet->size());
        changed_.notify_all();
    }
    // Waits (at most 30 s) for a packet of this size among those sent after `from`.
    bool WaitForSize(std::size_t size, std::size_t from) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            // `from` is held to the number of sizes so far, so the search never starts beyond the
            // end of the vector.
            return std::find(sizes_.begin() + std::min(from, sizes_.size()), sizes_.end(), size) !=
                   sizes_.end();
        });
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return sizes_.size();
    }

  private:
    CodecState& state_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::size_t> sizes_;
};

enum class RecorderWas { Capturing, Stopped, Closed };

// Runs the same switch, ADPCM to mu-law, with the recorder in each of its three states; the player
// is open each time. The declarations are in order of use: recorder and player go first at the end
// of a round, then the packer, the state and the lock.
TEST(CodecSwitch, BringsTheRecorderAndPlayerBackToTheirState) {
    for (RecorderWas was : {RecorderWas::Capturing, RecorderWas::Stopped, RecorderWas::Closed}) {
        SCOPED_TRACE(static_cast<int>(was));
        AlsaTestConfig config(test::kFileDevice);
        // 160000 samples are 320000 bytes, enough for 53 ADPCM packets of 6000. WriteFileBytes
        // counts bytes, hence the `* 2`.
        auto speech = test::SpeechLike(8000 * 20, 12000);
        tandelo_test::WriteFileBytes(config.Path("in.raw"), speech.data(), speech.size() * 2);

        const AudioVariant& v = VoicechatVariant();
        std::mutex sendingLock;
        CodecState state(v, sendingLock);
        int unavailable = 0;
        state.SetAudioUnavailableHandler([&] { ++unavailable; });
        ASSERT_TRUE(state.SetUpAtStart(1u << 2));
        CodecPacker packer(state);
        CWaveRecorder recorder(v, packer, {});
        CWavePlayer player(v, {});
        // The player is told its packet size, 6000 here, whereas the recorder asks its owner.
        player.SetPcmBytesPerPacket(state.ReceivePcmBytes());
        ASSERT_TRUE(player.Open());
        if (was != RecorderWas::Closed) {
            ASSERT_TRUE(recorder.Open());
            // Proves that capture ran with the old codec, so that the 165-byte packet awaited
            // later can only come from the switch.
            ASSERT_TRUE(packer.WaitForSize(1541, 0));
            if (was == RecorderWas::Stopped) recorder.Stop();
        }

        // Packets of the old size may still arrive between this count and the switch; the wait
        // below passes over them, as it looks for the new size.
        const std::size_t before = packer.Count();
        // 160 bytes of data pick the mu-law row. Both devices are handed over so that the state
        // can bring them to the new sizes, 320 PCM bytes each way.
        auto decoded = state.Receive(WriteVoicePacket(VOICE_AUDIO, std::vector<std::uint8_t>(160, 0xff)),
                                     "bob", {&recorder, &player});
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->pcm.size(), 320u);
        EXPECT_EQ(unavailable, 0);
        EXPECT_TRUE(player.IsOpen());
        EXPECT_EQ(player.PcmBytesPerPacket(), 320u);
        switch (was) {
        case RecorderWas::Capturing:
            EXPECT_TRUE(recorder.IsOpen());
            EXPECT_FALSE(recorder.IsStopped());
            EXPECT_TRUE(packer.WaitForSize(165, before));
            break;
        case RecorderWas::Stopped:
            EXPECT_TRUE(recorder.IsOpen());
            EXPECT_TRUE(recorder.IsStopped());
            break;
        case RecorderWas::Closed:
            EXPECT_FALSE(recorder.IsOpen());
            // The recorder was never opened, and a switch must not start it, so no packet was sent
            // in the whole round.
            EXPECT_EQ(packer.Count(), 0u);
            break;
        }
        recorder.Stop();
        recorder.Close();
    }
}

}  // namespace
}  // namespace audio
