// Playing a short sound file in place of PlaySound with SND_ASYNC: the call returns at once,
// and a new sound ends the one still playing. The real player plays PCM WAVE files on ALSA's
// default device; tests use a fake that records what it was asked to play.
#pragma once

#include <filesystem>
#include <memory>

namespace platform {

class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    // Starts playing the file; a missing or unreadable file, or one that is not PCM WAVE,
    // plays nothing.
    virtual void PlayAsync(const std::filesystem::path& file) = 0;
};

// The ALSA player: one thread of its own plays the latest request; the destructor stops it.
std::unique_ptr<SoundPlayer> MakeAlsaSoundPlayer();

}  // namespace platform
