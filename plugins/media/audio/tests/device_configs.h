// ALSA configurations of the voice engine's tests. Each defines the default PCM and control
// device itself, so that the system's own defaults (PulseAudio when one answers) play no part.
#pragma once

namespace audio::test {

// The file plug-in over null: captures in.raw, plays into out.raw; no control device.
inline constexpr const char* kFileDevice = R"(
pcm.!default { type file; slave.pcm "null"; file "@DIR@/out.raw"; infile "@DIR@/in.raw"; format "raw" }
ctl.!default { type hw; card 31 }
)";

// A PCM naming a card that does not exist.
inline constexpr const char* kMissingCard = R"(
pcm.!default { type hw; card 31 }
ctl.!default { type hw; card 31 }
)";

// A device that takes only 48000 Hz: the file plug-in behind a plug whose slave fixes the rate.
inline constexpr const char* kDevice48k = R"(
pcm.file48 { type file; slave.pcm "null"; file "@DIR@/out.raw"; infile "@DIR@/in.raw"; format "raw" }
pcm.!default { type plug; slave { pcm "file48"; rate 48000 } }
ctl.!default { type hw; card 31 }
)";

}  // namespace audio::test
