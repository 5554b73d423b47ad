// One received voice packet after decoding, on its way to the player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio {

struct DecodedPacket {
    std::vector<std::uint8_t> pcm;  // 16-bit mono samples; its size is the PCM length
    std::string sender;             // a copy of the sender's user id
};

}  // namespace audio
