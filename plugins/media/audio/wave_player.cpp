#include "plugins/media/audio/wave_player.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/debug.h"
#include "plugins/media/audio/alsa_pcm.h"
#include "plugins/media/audio/pcm_mix.h"

namespace audio {

CWavePlayer::CWavePlayer(const AudioVariant& variant, PanelRect panel, LevelMeter* outsideMeter,
                         VolumeSlider* outsideSlider, platform::WindowHandle parent)
    : variant_(variant), panel_(variant), startThreshold_(variant.startThreshold) {
    panel_.UseOutsideControls(outsideMeter, outsideSlider);
    panel_.Create(panel.left, panel.top, panel.right, panel.bottom, parent, CMixerWnd::kSpeakers,
                  "Speakers");
    if (variant.playerMeterMax) panel_.SetMeterRange(0, *variant.playerMeterMax);
}

CWavePlayer::~CWavePlayer() { Close(); }

bool CWavePlayer::Open() {
    if (pcm_) return true;
    std::string error;
    pcm_ = AlsaPcm::Open(AlsaPcm::Direction::Playback, pcmBytes_, error, shape_);
    if (!pcm_) {
        platform::DebugLine("voice: the speakers did not open: " + error);
        return false;
    }
    outBuffer_.assign(pcm_->PacketBytes(), 0);
    return true;
}

void CWavePlayer::Close() {
    if (!pcm_) return;
    pcm_->Reset();
    pcm_.reset();
}

int CWavePlayer::Outstanding() { return pcm_ ? pcm_->Outstanding() : 0; }

int CWavePlayer::PreparedBuffers() const { return pcm_ ? pcm_->Packets() : 0; }

std::optional<std::int64_t> CWavePlayer::PlayedSamples() {
    if (!pcm_) return std::nullopt;
    return pcm_->PlayedSamples();
}

bool CWavePlayer::TestOpen() {
    Close();
    std::string error;
    return AlsaPcm::Open(AlsaPcm::Direction::Playback, pcmBytes_, error, shape_) != nullptr;
}

void CWavePlayer::Drain(bool wait) {
    if (!pcm_) return;
    for (int step = 0; wait && step < 20 && pcm_->Outstanding() > 0; ++step)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pcm_->Reset();
}

void CWavePlayer::SetSpeakersMuted(bool muted) {
    muted_ = muted;
    if (muted) FlushBufferQueue();
}

void CWavePlayer::FlushBufferQueue() { queue_.clear(); }

void CWavePlayer::ProcessPacket(DecodedPacket r) {
    if (singleSender_) {
        if (!lastSender_.empty() && lastSender_ != r.sender) singleSender_ = false;
        lastSender_ = r.sender;
    }
    const bool already = std::find(mixSet_.begin(), mixSet_.end(), r.sender) != mixSet_.end();
    if (!already) mixSet_.push_back(r.sender);

    if (already || singleSender_) {
        const bool rIsPending = !pending_;
        if (rIsPending) pending_ = std::move(r);
        WavePlay(std::move(pending_->pcm));
        mixSet_.clear();
        pending_.reset();
        if (!singleSender_ && !rIsPending) {
            mixSet_.push_back(r.sender);
            pending_ = std::move(r);
        }
        return;
    }
    if (pending_) {
        auto* p = reinterpret_cast<std::int16_t*>(pending_->pcm.data());
        const auto* q = reinterpret_cast<const std::int16_t*>(r.pcm.data());
        MixInto(std::span(p, pending_->pcm.size() / 2), std::span(q, r.pcm.size() / 2));
        return;
    }
    pending_ = std::move(r);
}

void CWavePlayer::Append(std::vector<std::uint8_t> buffer) {
    if (queue_.size() >= variant_.queueLimit) queue_.clear();
    queue_.push_back(std::move(buffer));
}

CWavePlayer::Write CWavePlayer::WriteBuffer(const std::vector<std::uint8_t>& buffer) {
    if (variant_.writesPacketLength && buffer.empty()) return Write::Written;
    if (!pcm_) return Write::NotWritten;
    if (pcm_->Outstanding() >= pcm_->Packets()) return Write::NotWritten;
    std::fill(outBuffer_.begin(), outBuffer_.end(), 0);
    const std::size_t n = std::min(buffer.size(), outBuffer_.size());
    if (n) std::memcpy(outBuffer_.data(), buffer.data(), n);
    const std::size_t length = variant_.writesPacketLength ? n : outBuffer_.size();
    const std::span<const std::uint8_t> data(outBuffer_.data(), length);
    switch (pcm_->WritePacket(data)) {
    case AlsaPcm::WriteResult::NoRoom:
        return Write::NotWritten;
    case AlsaPcm::WriteResult::Failed:  // dropped; the device said why
    case AlsaPcm::WriteResult::Written:
        break;
    }
    panel_.ShowLevel(data, 16);
    return Write::Written;
}

void CWavePlayer::WavePlay(std::optional<std::vector<std::uint8_t>> buffer) {
    if (muted_) {
        FlushBufferQueue();
        return;
    }
    if (Outstanding() == 0) buffering_ = true;  // ran dry: start over from silence
    if (!buffering_) {
        if (!buffer) return;
        if (WriteBuffer(*buffer) == Write::Written) return;
        buffering_ = force_ = true;
        Append(std::move(*buffer));
        return;
    }
    const bool dropped = !buffer || (variant_.dropsEmptyPacket && buffer->empty());
    if (!dropped) Append(std::move(*buffer));
    if ((queue_.size() < static_cast<std::size_t>(std::max(startThreshold_, 0)) ||
         queue_.empty()) &&
        !force_)
        return;
    force_ = buffering_ = false;
    while (!queue_.empty()) {
        if (WriteBuffer(queue_.front()) == Write::NotWritten) {
            buffering_ = force_ = true;
            return;
        }
        queue_.pop_front();
    }
}

}  // namespace audio
