/*
 * Plays wave files one at a time on a worker thread through ALSA, the newest request winning.
 * PlayAsync puts the path in a single slot and wakes Run, which takes it out and calls Play
 * without the lock. Between chunks Play asks Interrupted, so a newer sound or the destructor cuts
 * the current one short. `mutex_` guards `next_` and `stopping_`. A file that cannot be read,
 * parsed or played is dropped, and the thread waits for the next.
 */
#include <alsa/asoundlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/debug.h"
#include "platform/read_file.h"
#include "platform/sound_player.h"
#include "platform/wav_file.h"

namespace platform {
namespace {

// Latency asked of ALSA, 0.2 seconds. A chunk of 1024 frames lasts about 23 ms at 44100 Hz, which
// sets how often Interrupted is asked.
constexpr unsigned kLatencyUs = 200000;
constexpr snd_pcm_uframes_t kChunkFrames = 1024;

class AlsaSoundPlayer final : public SoundPlayer {
  public:
    AlsaSoundPlayer() : thread_([this] { Run(); }) {}
    ~AlsaSoundPlayer() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void PlayAsync(const std::filesystem::path& file) override {
        {
            std::lock_guard lock(mutex_);
            // Replaces a sound not yet started: if B and then C are requested while A plays, A is
            // cut off and B may never be heard.
            next_ = file;
        }
        wake_.notify_all();
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || next_; });
            // Tested before the slot is used, so a sound still waiting at destruction is not
            // played.
            if (stopping_) return;
            const std::filesystem::path file = *next_;
            next_.reset();
            // Play calls Interrupted, which locks this same non-recursive mutex; holding it here
            // would deadlock, and would block PlayAsync for the length of the sound.
            lock.unlock();
            Play(file);
            lock.lock();
        }
    }

    // Whether playing should end now: the player goes, or a newer sound waits.
    bool Interrupted() {
        std::lock_guard lock(mutex_);
        return stopping_ || next_.has_value();
    }

    void Play(const std::filesystem::path& file) {
        std::string bytes;
        if (ReadWholeFile(file, kMaxWaveFileBytes, bytes) != 0) return;
        const auto wave = ReadPcmWave(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size()));
        if (!wave) {
            DebugLine("sound: not a PCM wave file");
            return;
        }
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return;
        // 8-bit wave samples are unsigned; everything else is handed over as signed 16-bit
        // little-endian.
        const snd_pcm_format_t format =
            wave->bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
        // The 1 lets ALSA resample when the device lacks the file's rate.
        if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, wave->channels,
                               wave->samplesPerSec, 1, kLatencyUs) < 0) {
            snd_pcm_close(pcm);
            return;
        }
        const std::size_t frameBytes = wave->FrameBytes();
        std::size_t done = 0;
        const std::size_t frames = wave->Frames();
        bool interrupted = false;
        while (done < frames) {
            if (Interrupted()) {
                interrupted = true;
                break;
            }
            // The last chunk may be short: 2500 frames go out as 1024, 1024 and 452.
            const snd_pcm_uframes_t count = std::min<std::size_t>(kChunkFrames, frames - done);
            const snd_pcm_sframes_t written =
                snd_pcm_writei(pcm, wave->samples.data() + done * frameBytes, count);
            if (written < 0) {
                // Recovers from an underrun, a suspend or an interrupted call. `done` has not
                // moved, so the same chunk is tried again.
                if (snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0) break;
                continue;
            }
            done += static_cast<std::size_t>(written);
        }
        // Drop discards what is still buffered so the next sound can start at once; drain waits
        // until the buffer has been heard.
        if (interrupted) {
            snd_pcm_drop(pcm);
        } else {
            snd_pcm_drain(pcm);
        }
        snd_pcm_close(pcm);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::filesystem::path> next_;
    bool stopping_ = false;
    // Declared last because members are built in this order: the thread starts in the constructor,
    // and Run uses the members above at once.
    std::thread thread_;
};

}  // namespace

std::unique_ptr<SoundPlayer> MakeAlsaSoundPlayer() { return std::make_unique<AlsaSoundPlayer>(); }

}  // namespace platform
