/*
 * Runs one thread that turns the microphone's packets into a stream of typed speech packets. Open,
 * Start, Stop and Close hold the mutex while they change the device and the thread; the capture
 * loop takes no lock, so they can join it while holding theirs. For the same reason PackVoice,
 * which the loop calls, must not call back into a method that locks. Stopping uses a flag, a stop
 * token and an event descriptor together.
 */
#include "plugins/media/audio/wave_recorder.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/debug.h"
#include "plugins/media/audio/alsa_pcm.h"

namespace audio {

CWaveRecorder::CWaveRecorder(const AudioVariant& variant, RecorderOwner& owner, PanelRect panel,
                             LevelMeter* outsideMeter, VolumeSlider* outsideSlider,
                             platform::WindowHandle parent)
    : variant_(variant), owner_(owner), panel_(variant) {
    panel_.UseOutsideControls(outsideMeter, outsideSlider);
    panel_.Create(panel.left, panel.top, panel.right, panel.bottom, parent, CMixerWnd::kMicrophone,
                  "Mic");
    panel_.SetMeterRange(0, variant.recorderMeterMax);
}

CWaveRecorder::~CWaveRecorder() {
    Stop();
    Close();
}

bool CWaveRecorder::IsOpen() const {
    std::lock_guard lock(mutex_);
    return pcm_ != nullptr;
}

int CWaveRecorder::PreparedBuffers() const {
    std::lock_guard lock(mutex_);
    return pcm_ ? pcm_->Packets() : 0;
}

bool CWaveRecorder::Open() {
    std::lock_guard lock(mutex_);
    // An open recorder counts as success even while it is stopped; capture then resumes through
    // Start.
    if (pcm_) return true;
    std::string error;
    pcm_ = AlsaPcm::Open(AlsaPcm::Direction::Capture, owner_.PcmBytesPerPacket(), error);
    if (!pcm_) {
        platform::DebugLine("voice: the microphone did not open: " + error);
        return false;
    }
    silence_.assign(pcm_->PacketBytes(), 0);
    StartLocked();
    return true;
}

void CWaveRecorder::Start() {
    std::lock_guard lock(mutex_);
    if (!pcm_ || !stopping_.load()) return;
    StartLocked();
}

void CWaveRecorder::StartLocked() {
    // A count already at the limit keeps silence before the first speech from being sent.
    hangoverCount_ = variant_.hangover;  // as if silent for a while
    firstAfterSilence_ = true;
    stopping_ = false;
    if (!pcm_->StartCapture()) return;
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) return;
    thread_ = std::jthread([this](std::stop_token stop) { Capture(stop); });
}

void CWaveRecorder::StopThread() {
    stopping_ = true;
    if (thread_.joinable()) {
        // The token releases a PackVoice that is blocked, and the write below wakes the poll,
        // which could otherwise sleep for up to 1000 ms before the join succeeds.
        thread_.request_stop();
        const std::uint64_t one = 1;
        (void)!write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    // Closed only after the join, because the thread polls it.
    if (stopFd_ >= 0) close(stopFd_);
    stopFd_ = -1;
}

void CWaveRecorder::Stop() {
    std::lock_guard lock(mutex_);
    if (!pcm_ || stopping_.load()) return;
    // Joined first, so that the silence comes after the last captured packet.
    StopThread();
    pcm_->Reset();
    // The closing silence, which follows the last speech through the receivers' delay queue.
    for (int i = 0; i < 3; ++i) owner_.PackVoice(variant_.speechType, silence_, {});
}

void CWaveRecorder::Close() {
    std::lock_guard lock(mutex_);
    if (!pcm_) return;
    StopThread();
    pcm_.reset();
}

void CWaveRecorder::Capture(std::stop_token stop) {
    std::vector<std::uint8_t> packet;
    while (!stop.stop_requested()) {
        std::vector<pollfd> fds = pcm_->PollDescriptors();
        // Added last, so that it can be checked and taken off again before the PCM examines its
        // own descriptors.
        fds.push_back({stopFd_, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 1000) < 0) continue;
        if (fds.back().revents & POLLIN) return;
        fds.pop_back();
        if (!pcm_->Readable(fds)) continue;
        for (;;) {
            const AlsaPcm::ReadResult r = pcm_->ReadPacket(packet);
            if (r == AlsaPcm::ReadResult::Failed) return;
            if (r == AlsaPcm::ReadResult::Again) break;
            if (stopping_.load() || stop.stop_requested()) return;
            std::span<const std::int16_t> samples(
                reinterpret_cast<const std::int16_t*>(packet.data()), packet.size() / 2);
            int peak = 0;
            int type = -1;
            if (detector_.IsVoiced(samples, peak)) {
                panel_.SetLevel(peak);
                type = firstAfterSilence_ ? variant_.firstSpeechType : variant_.speechType;
                firstAfterSilence_ = false;
                hangoverCount_ = 0;
            } else {
                panel_.SetLevel(0);
                // With a hang-over of 3, silent packets 1 to 3 after speech go out as speechType;
                // the fourth finds the count at 3, is dropped, and makes the next voiced packet a
                // first one.
                if (hangoverCount_ >= variant_.hangover) {
                    firstAfterSilence_ = true;
                } else {
                    firstAfterSilence_ = false;
                    ++hangoverCount_;
                    type = variant_.speechType;
                }
            }
            if (type >= 0 && !packet.empty())
                owner_.PackVoice(static_cast<std::uint8_t>(type), packet, stop);
        }
    }
}

}  // namespace audio
