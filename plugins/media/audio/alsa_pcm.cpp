/*
 * Plays and captures 16-bit audio in fixed-size packets on ALSA's "default" device without
 * blocking. Open fixes the packet size and the caller's rate and channels (the engine side);
 * Configure negotiates the device side and sets up a resampler when the two differ. WritePacket
 * converts into deviceBuffer_ and writes it, while ReadPacket gathers converted bytes in pending_
 * until a packet is full. Frame counts therefore come in two units, engine frames and device
 * frames, and must not be mixed. Playback starts with the first write, but capture needs
 * StartCapture.
 */
#include "plugins/media/audio/alsa_pcm.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "platform/debug.h"

namespace audio {

namespace {

// Both the buffer size asked of the device and the upper limit of packets_.
constexpr int kWantedPackets = 16;

std::string AlsaError(const char* what, int rc) {
    return std::string(what) + ": " + snd_strerror(rc);
}

}  // namespace

std::unique_ptr<AlsaPcm> AlsaPcm::Open(Direction direction, std::size_t packetBytes,
                                       std::string& error, PcmShape shape) {
    std::unique_ptr<AlsaPcm> pcm(new AlsaPcm());
    // Checked before anything else, as Configure divides by the rate and the frame size.
    if (shape.rate == 0 || shape.channels == 0) {
        error = "no sample format";
        return nullptr;
    }
    pcm->shape_ = shape;
    if (packetBytes < pcm->EngineFrameBytes()) {
        error = "no packet size";
        return nullptr;
    }
    if (!pcm->Configure(direction, packetBytes, error)) return nullptr;
    return pcm;
}

// Returns false with error set on failure; Open then destroys the object, which closes whatever
// was opened.
bool AlsaPcm::Configure(Direction direction, std::size_t packetBytes, std::string& error) {
    direction_ = direction;
    // Rounds down to whole frames: with 2-byte frames, 321 bytes become 320, or 160 frames.
    packetBytes_ = packetBytes / EngineFrameBytes() * EngineFrameBytes();
    packetFrames_ = packetBytes_ / EngineFrameBytes();
    const unsigned engineRate = shape_.rate;
    const auto stream =
        direction == Direction::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int rc = snd_pcm_open(&pcm_, "default", stream, SND_PCM_NONBLOCK);
    if (rc < 0) {
        pcm_ = nullptr;
        error = AlsaError("open", rc);
        return false;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    if ((rc = snd_pcm_hw_params_any(pcm_, hw)) < 0) return error = AlsaError("hw", rc), false;
    // Turns off ALSA's own rate conversion, so that the rate granted is the device's and the
    // resampler here does the work.
    snd_pcm_hw_params_set_rate_resample(pcm_, hw, 0);
    if ((rc = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
        return error = AlsaError("access", rc), false;
    if ((rc = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE)) < 0)
        return error = AlsaError("format", rc), false;
    channels_ = shape_.channels;
    // Asks for the exact channel count first and settles for the nearest one; the rate below is
    // handled the same way.
    if (snd_pcm_hw_params_set_channels(pcm_, hw, shape_.channels) < 0) {
        if ((rc = snd_pcm_hw_params_set_channels_near(pcm_, hw, &channels_)) < 0)
            return error = AlsaError("channels", rc), false;
    }
    rate_ = engineRate;
    if (snd_pcm_hw_params_set_rate(pcm_, hw, engineRate, 0) < 0) {
        int dir = 0;
        if ((rc = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate_, &dir)) < 0)
            return error = AlsaError("rate", rc), false;
    }
    // One packet's length in device frames, rounded up so that it never falls short: 100 frames at
    // 8000 Hz are 137.8 at 11025 Hz, hence 138.
    devicePacketFrames_ = (packetFrames_ * rate_ + engineRate - 1) / engineRate;
    snd_pcm_uframes_t period = devicePacketFrames_;
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir);
    snd_pcm_uframes_t buffer = devicePacketFrames_ * kWantedPackets;
    snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
    if ((rc = snd_pcm_hw_params(pcm_, hw)) < 0) return error = AlsaError("hw params", rc), false;
    // The device may grant another size than asked. With 4096 frames granted and 960 to a packet,
    // packets_ becomes 4.
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    packets_ = static_cast<int>(std::min<snd_pcm_uframes_t>(buffer / devicePacketFrames_,
                                                            kWantedPackets));
    if (packets_ < 2) {
        error = "the device grants " + std::to_string(buffer) + " frames, fewer than 2 packets";
        return false;
    }

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm_, sw);
    // Wakes a poller when a whole packet can be moved, not for every few frames.
    snd_pcm_sw_params_set_avail_min(pcm_, sw, devicePacketFrames_);
    // Playback runs from the first frame written. For capture the threshold is the full buffer, so
    // a smaller read does not start the device.
    snd_pcm_sw_params_set_start_threshold(pcm_, sw, direction == Direction::Playback ? 1 : buffer);
    if ((rc = snd_pcm_sw_params(pcm_, sw)) < 0) return error = AlsaError("sw params", rc), false;

    // resampler_ stays null when both sides agree, and the read and write paths test it to skip
    // conversion.
    if (rate_ != engineRate || channels_ != shape_.channels) {
        AVChannelLayout engine, device;
        av_channel_layout_default(&engine, static_cast<int>(shape_.channels));
        av_channel_layout_default(&device, static_cast<int>(channels_));
        const bool toDevice = direction == Direction::Playback;
        const int rate = static_cast<int>(rate_);
        const int ours = static_cast<int>(engineRate);
        rc = swr_alloc_set_opts2(&resampler_, toDevice ? &device : &engine, AV_SAMPLE_FMT_S16,
                                 toDevice ? rate : ours, toDevice ? &engine : &device,
                                 AV_SAMPLE_FMT_S16, toDevice ? ours : rate, 0, nullptr);
        av_channel_layout_uninit(&device);
        av_channel_layout_uninit(&engine);
        if (rc < 0 || swr_init(resampler_) < 0) return error = "no resampler", false;
    }
    // Counted in 16-bit samples. The spare room takes frames that the resampler held back earlier
    // and hands out with a later packet.
    deviceBuffer_.resize((devicePacketFrames_ + 64) * channels_ * 2);
    return true;
}

AlsaPcm::~AlsaPcm() {
    // Null when opening failed. The drop discards queued audio instead of waiting for it to play.
    if (pcm_) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
    swr_free(&resampler_);
}

std::size_t AlsaPcm::Convert(const std::int16_t* in, std::size_t frames, bool toDevice) {
    // Into deviceBuffer_ (to the device) or onto pending_ (from it); returns frames made.
    if (toDevice) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(in);
        auto* dst = reinterpret_cast<std::uint8_t*>(deviceBuffer_.data());
        const int room = static_cast<int>(deviceBuffer_.size() / channels_);
        int made = swr_convert(resampler_, &dst, room, &src, static_cast<int>(frames));
        return made > 0 ? static_cast<std::size_t>(made) : 0;
    }
    const auto* src = reinterpret_cast<const std::uint8_t*>(in);
    // An upper bound for the output: 882 frames at 44100 Hz make 160 at 8000 Hz, plus 64 spare for
    // frames the resampler still held.
    std::vector<std::int16_t> out((frames * shape_.rate / rate_ + 64) * shape_.channels);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    int made = swr_convert(resampler_, &dst, static_cast<int>(out.size() / shape_.channels), &src,
                           static_cast<int>(frames));
    if (made <= 0) return 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(out.data());
    pending_.insert(pending_.end(), bytes, bytes + static_cast<std::size_t>(made) * EngineFrameBytes());
    return static_cast<std::size_t>(made);
}

// Queues one packet. NoRoom means the device buffer is too full for now; bytes beyond packetBytes_
// are ignored.
AlsaPcm::WriteResult AlsaPcm::WritePacket(std::span<const std::uint8_t> pcm) {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail == -EPIPE || snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) {
        snd_pcm_prepare(pcm_);  // ran dry: start over
        avail = snd_pcm_avail_update(pcm_);
    }
    if (avail < 0) {
        if (snd_pcm_recover(pcm_, static_cast<int>(avail), 1) < 0) return WriteResult::Failed;
        avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) return WriteResult::Failed;
    }
    // Tested before Convert, so that a full buffer leaves the resampler's state untouched.
    if (static_cast<std::size_t>(avail) < devicePacketFrames_) return WriteResult::NoRoom;

    const std::int16_t* frames = reinterpret_cast<const std::int16_t*>(pcm.data());
    std::size_t count = std::min(pcm.size(), packetBytes_) / EngineFrameBytes();
    // Kept apart because count turns into device frames after conversion, while written_ counts
    // engine frames.
    const auto engineFrames = static_cast<std::int64_t>(count);
    if (resampler_) {
        count = Convert(frames, count, true);
        frames = deviceBuffer_.data();
    }
    while (count > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, count);
        // The device ran dry in the middle of the packet; after the prepare the loop goes on with
        // the frames that are left.
        if (n == -EPIPE) {
            snd_pcm_prepare(pcm_);
            continue;
        }
        if (n == -EAGAIN) return WriteResult::NoRoom;
        if (n < 0) {
            platform::DebugLine(AlsaError("voice: a packet was not played", static_cast<int>(n)));
            return WriteResult::Failed;
        }
        // The pointer moves by samples and count by frames, hence the factor of channels_.
        frames += static_cast<std::size_t>(n) * channels_;
        count -= static_cast<std::size_t>(n);
    }
    written_ += engineFrames;
    return WriteResult::Written;
}

// Packets still queued, with a part of one counted as whole: a delay of 961 frames at 960 to a
// packet gives 2. States other than running, draining or prepared count as an empty queue.
int AlsaPcm::Outstanding() {
    snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_DRAINING &&
        state != SND_PCM_STATE_PREPARED)
        return 0;
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay <= 0) return 0;
    const auto packets = (static_cast<std::size_t>(delay) + devicePacketFrames_ - 1) /
                         devicePacketFrames_;
    return static_cast<int>(std::min<std::size_t>(packets, static_cast<std::size_t>(packets_)));
}

// Engine frames heard so far: those written less those the device still holds. With 1600 written
// at 8000 Hz and a delay of 4800 at 48000 Hz, 800 are held and 800 played. In a stopped state the
// delay stays 0 and everything written counts as played.
std::optional<std::int64_t> AlsaPcm::PlayedSamples() {
    snd_pcm_sframes_t delay = 0;
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING ||
        state == SND_PCM_STATE_PREPARED) {
        if (snd_pcm_delay(pcm_, &delay) < 0) return std::nullopt;
    }
    // The delay is counted at the device's rate.
    const std::int64_t held = std::max<std::int64_t>(0, delay) * shape_.rate / rate_;
    return std::max<std::int64_t>(0, written_ - held);
}

void AlsaPcm::Reset() {
    // Dropping leaves the device stopped, and it takes no frames again until it is prepared.
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    pending_.clear();
    written_ = 0;
}

bool AlsaPcm::StartCapture() {
    // Bytes left from an earlier capture must not open the new one.
    pending_.clear();
    snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (state != SND_PCM_STATE_PREPARED) snd_pcm_prepare(pcm_);
    int rc = snd_pcm_start(pcm_);
    if (rc < 0) platform::DebugLine(AlsaError("voice: capture did not start", rc));
    return rc >= 0;
}

std::vector<pollfd> AlsaPcm::PollDescriptors() const {
    int n = snd_pcm_poll_descriptors_count(pcm_);
    std::vector<pollfd> fds(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0) snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(n));
    return fds;
}

// ALSA's descriptors need not map directly to readiness, so the raw poll results go through its
// own translation. An error counts as readable, which lets ReadPacket meet it and recover.
bool AlsaPcm::Readable(std::vector<pollfd>& fds) const {
    unsigned short revents = 0;
    if (snd_pcm_poll_descriptors_revents(pcm_, fds.data(), static_cast<unsigned>(fds.size()),
                                         &revents) < 0)
        return true;  // let the read tell
    return (revents & (POLLIN | POLLERR)) != 0;
}

// Can return a packet without touching the device when pending_ already holds one, so the poll
// descriptors may be silent while a packet waits.
AlsaPcm::ReadResult AlsaPcm::ReadPacket(std::vector<std::uint8_t>& out) {
    while (pending_.size() < packetBytes_) {
        // Without a resampler just the missing frames are read: 200 of 320 bytes pending with
        // 2-byte frames leaves 60.
        const std::size_t wanted =
            resampler_ ? devicePacketFrames_ : (packetBytes_ - pending_.size()) / EngineFrameBytes();
        snd_pcm_sframes_t n = snd_pcm_readi(pcm_, deviceBuffer_.data(), wanted);
        // What has been gathered so far stays in pending_ for the next call.
        if (n == -EAGAIN || n == 0) return ReadResult::Again;
        if (n == -EPIPE || n == -ESTRPIPE) {
            if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return ReadResult::Failed;
            // Recovery leaves the device prepared but not running, and capture has to be started
            // explicitly.
            snd_pcm_start(pcm_);
            continue;
        }
        if (n < 0) {
            platform::DebugLine(AlsaError("voice: capture failed", static_cast<int>(n)));
            return ReadResult::Failed;
        }
        if (resampler_) {
            Convert(deviceBuffer_.data(), static_cast<std::size_t>(n), false);
        } else {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(deviceBuffer_.data());
            pending_.insert(pending_.end(), bytes, bytes + static_cast<std::size_t>(n) * EngineFrameBytes());
        }
    }
    out.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(packetBytes_));
    // Conversion can yield more than a packet; the surplus becomes the start of the next one.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(packetBytes_));
    return ReadResult::Packet;
}

}  // namespace audio
