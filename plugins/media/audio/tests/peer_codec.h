// Speech as a peer sends it and as a peer's player gets it: one codec row of a variant through
// the engine's codec state on libavcodec.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/codec_state.h"

namespace audio::test {

class PeerCodec {
  public:
    PeerCodec(const AudioVariant& variant, std::size_t row) : state_(variant, lock_) {
        state_.SetUp(variant.rows[row]);
    }
    // One packet of this type from PCM (padded or cut to the packet's size).
    std::vector<std::uint8_t> Encode(std::uint8_t type, const std::vector<std::uint8_t>& pcm) {
        auto packet = state_.Send(type, pcm);
        return packet ? *packet : std::vector<std::uint8_t>{};
    }
    // The PCM of one received packet; empty when it was dropped.
    std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& packet) {
        auto decoded = state_.Receive(packet, "ref", {});
        return decoded ? decoded->pcm : std::vector<std::uint8_t>{};
    }
    std::uint32_t PcmBytes() const { return state_.SendPcmBytes(); }

  private:
    std::mutex lock_;
    CodecState state_;
};

}  // namespace audio::test
