/*
 * Sets up an encoder and a decoder for one codec row, turns recorder buffers into voice packets
 * and turns received messages back into PCM. The coded length of a message alone picks the codec:
 * when it differs from the current one, Receive looks up its row and Switch rebuilds the streams
 * with the recorder and player closed around it. Set-up, tear-down and Send share the sending
 * lock, while Receive uses the decoder without it and relies on its caller to keep set-ups from
 * elsewhere apart.
 */
#include "plugins/media/audio/codec_state.h"

#include <algorithm>
#include <cstring>

#include "platform/debug.h"
#include "plugins/media/audio/voice_packet.h"
#include "plugins/media/audio/wave_player.h"
#include "plugins/media/audio/wave_recorder.h"

namespace audio {

CodecState::CodecState(const AudioVariant& variant, std::mutex& sendingLock)
    : variant_(variant), sendingLock_(sendingLock) {}

// Takes no lock, so no Send or Receive may still be running when the object goes.
CodecState::~CodecState() { TearDownLocked(); }

void CodecState::SetAudioUnavailableHandler(std::function<void()> handler) {
    onUnavailable_ = std::move(handler);
}

std::uint16_t CodecState::SendTag() const {
    return encoder_ && sendCodec_ ? sendCodec_->WantedFormat().formatTag : 0;
}

std::uint16_t CodecState::ReceiveTag() const {
    if (!decoder_) return 0;
    const CAcmCodec* codec = receiveCodec_ ? receiveCodec_.get() : sendCodec_.get();
    return codec ? codec->WantedFormat().formatTag : 0;
}

bool CodecState::SetUpAtStart(std::uint32_t initFlags) {
    const bool msAdpcm = (initFlags & variant_.msAdpcmInitMask) != 0;
    const CodecRow* row = variant_.RowForTag(msAdpcm ? kTagMsAdpcm : kTagTrueSpeech);
    return row && SetUp(*row);
}

bool CodecState::SetUp(const CodecRow& row) {
    std::lock_guard lock(sendingLock_);
    return SetUpLocked(row);
}

void CodecState::TearDown() {
    std::lock_guard lock(sendingLock_);
    TearDownLocked();
}

void CodecState::TearDownLocked() {
    // Each stream is closed by the wrapper that opened it, so both closes come before the wrappers
    // are released.
    if (sendCodec_) sendCodec_->CloseStream(encoder_);
    CAcmCodec* receiving = receiveCodec_ ? receiveCodec_.get() : sendCodec_.get();
    if (receiving) receiving->CloseStream(decoder_);
    encoder_.reset();
    decoder_.reset();
    receiveCodec_.reset();
    sendCodec_.reset();
    sendPcm_ = sendCoded_ = receivePcm_ = receiveCoded_ = 0;
}

bool CodecState::SetUpLocked(const CodecRow& row) {
    TearDownLocked();
    const WaveFormat pcm = PcmFormat();
    // TrueSpeech has no encoder: send with the MS ADPCM row.
    const bool split = row.format.formatTag == kTagTrueSpeech;
    const CodecRow& sendRow = split ? variant_.MsAdpcmRow() : row;

    sendCodec_ = std::make_unique<CAcmCodec>(sendRow.format);
    if (split) receiveCodec_ = std::make_unique<CAcmCodec>(row.format);
    CAcmCodec& receiving = split ? *receiveCodec_ : *sendCodec_;

    bool ok = sendCodec_->HasDriver() && receiving.HasDriver();
    if (ok) encoder_ = sendCodec_->OpenStream(pcm, sendCodec_->WantedFormat(), sendRow.pcmBytes);
    ok = ok && encoder_;
    if (ok) {
        // The encoder's output size cannot serve a split row, because the encoder then makes MS
        // ADPCM. Voicechat on TrueSpeech asks for an encoder of 6000 PCM bytes but a decoder of
        // 256 coded bytes.
        const std::size_t decoderSource =
            split ? row.codedBytes : encoder_->Header().destination.size();
        decoder_ = receiving.OpenStream(receiving.WantedFormat(), pcm, decoderSource);
        ok = decoder_ != nullptr;
    }
    if (!ok) {
        TearDownLocked();
        // Set after the tear-down so that Receive drops further packets of this size. There is one
        // slot: a failure of another row replaces it and a success clears it, after which this row
        // may be tried again.
        failedCoded_ = row.codedBytes;
        platform::DebugLine(std::string("voice: no codec for the ") + variant_.name + " row of " +
                            std::to_string(row.codedBytes) + " coded bytes");
        return false;
    }
    failedCoded_ = 0;
    // The sizes come from the buffers of the opened streams, not from the row, so Receive compares
    // against what the decoder takes.
    sendPcm_ = static_cast<std::uint32_t>(encoder_->Header().source.size());
    sendCoded_ = static_cast<std::uint32_t>(encoder_->Header().destination.size());
    receiveCoded_ = static_cast<std::uint32_t>(decoder_->Header().source.size());
    receivePcm_ = static_cast<std::uint32_t>(decoder_->Header().destination.size());
    return true;
}

std::optional<std::vector<std::uint8_t>> CodecState::Send(std::uint8_t type,
                                                          std::span<const std::uint8_t> pcm) {
    std::lock_guard lock(sendingLock_);
    if (!encoder_ || !sendCodec_) return std::nullopt;
    AcmStreamHeader& h = encoder_->Header();
    // Never more than the source buffer holds; the rest is silence, not the last packet.
    const std::size_t n = std::min(pcm.size(), h.source.size());
    if (n) std::memcpy(h.source.data(), pcm.data(), n);
    std::fill(h.source.begin() + static_cast<std::ptrdiff_t>(n), h.source.end(), 0);
    if (!sendCodec_->Convert(*encoder_)) return std::nullopt;
    return WriteVoicePacket(type, std::span(h.destination.data(), h.destinationUsed));
}

void CodecState::ReportUnavailable() {
    if (onUnavailable_) onUnavailable_();
}

bool CodecState::Switch(const CodecRow& row, VoiceDevices devices) {
    // The recorder's state before the switch, brought back afterwards.
    enum class Was { Closed, Stopped, Capturing } was = Was::Closed;
    // IsStopped is read before Stop, after which a capturing recorder could not be told from a
    // stopped one.
    if (devices.recorder && devices.recorder->IsOpen()) {
        was = devices.recorder->IsStopped() ? Was::Stopped : Was::Capturing;
        devices.recorder->Stop();
        devices.recorder->Close();  // joins the capture thread
    }
    if (devices.player) {
        devices.player->Close();
        if (variant_.dropsEmptyPacket) devices.player->FlushBufferQueue();
    }
    if (!SetUp(row)) {
        ReportUnavailable();
        return false;
    }
    if (devices.recorder && was != Was::Closed) {
        // A recorder that was stopped before the switch is stopped again; one that was capturing
        // stays as Open leaves it.
        if (devices.recorder->Open() && was == Was::Stopped) devices.recorder->Stop();
    }
    if (devices.player) {
        // receivePcm_ is already that of the new decoder, and the player gets it before it opens.
        devices.player->SetPcmBytesPerPacket(receivePcm_);
        if (!devices.player->Open()) ReportUnavailable();
    }
    return true;
}

std::optional<DecodedPacket> CodecState::Receive(std::span<const std::uint8_t> message,
                                                 std::string_view sender, VoiceDevices devices) {
    // A speech message without one coded byte is dropped before any length arithmetic.
    if (message.size() <= kVoicePacketHeaderSize) return std::nullopt;
    const auto coded = static_cast<std::uint32_t>(message.size() - kVoicePacketHeaderSize);
    // On voicechat with MS ADPCM, a message with 160 coded bytes finds the mu-law row and
    // switches, while one with 200 matches no row and is dropped with the streams untouched.
    if (coded != receiveCoded_ || !decoder_) {
        const CodecRow* row = variant_.RowForCoded(coded);
        if (!row) return std::nullopt;
        if (coded == failedCoded_) return std::nullopt;  // its set-up failed already
        if (!Switch(*row, devices)) return std::nullopt;
    }
    const CAcmCodec* receiving = receiveCodec_ ? receiveCodec_.get() : sendCodec_.get();
    if (!decoder_ || !receiving) return std::nullopt;
    AcmStreamHeader& h = decoder_->Header();
    std::memcpy(h.source.data(), message.data() + kVoicePacketHeaderSize,
                std::min<std::size_t>(coded, h.source.size()));
    if (!const_cast<CAcmCodec*>(receiving)->Convert(*decoder_)) return std::nullopt;
    DecodedPacket packet;
    // Only the bytes that the conversion produced are copied, since the destination buffer is used
    // again for the next packet.
    packet.pcm.assign(h.destination.begin(),
                      h.destination.begin() + static_cast<std::ptrdiff_t>(h.destinationUsed));
    packet.sender = std::string(sender);
    return packet;
}

}  // namespace audio
