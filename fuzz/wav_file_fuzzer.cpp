// Sound files of any shape: the reader refuses or returns whole frames inside the input.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto wave = platform::ReadPcmWave(std::span(data, size));
    if (!wave) return 0;
    if (wave->FrameBytes() == 0 || wave->samples.size() % wave->FrameBytes() != 0) std::abort();
    if (wave->samples.size() > size) std::abort();
    return 0;
}
