// The codec state of a voice plug-in: the codec wrapper with its encoder and decoder, the PCM
// and coded bytes per packet of each direction, the choice of codec at start, the switch to
// the codec of what arrives, and the two conversions of sending and receiving.
//
// Both directions normally use one codec. TrueSpeech can only be decoded: a plug-in put on it
// receives TrueSpeech and sends MS ADPCM with its own MS ADPCM row, so every packet it sends is
// a valid packet of the table, and peers that hear it move to MS ADPCM.
//
// The owner serialises the calls: Send under its sending lock, which SetUp also takes, and
// Receive (with the switch) under its receiving lock. The switch closes the recorder before
// it takes the sending lock, so a capture thread blocked in Send never holds it up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "plugins/media/audio/acm_codec.h"
#include "plugins/media/audio/audio_variant.h"
#include "plugins/media/audio/decoded_packet.h"

namespace audio {

class CWaveRecorder;
class CWavePlayer;

// The plug-in's one recorder and one player, either absent.
struct VoiceDevices {
    CWaveRecorder* recorder = nullptr;
    CWavePlayer* player = nullptr;
};

class CodecState {
  public:
    // sendingLock: the owner's lock around sending; SetUp and Send take it.
    CodecState(const AudioVariant& variant, std::mutex& sendingLock);
    ~CodecState();
    CodecState(const CodecState&) = delete;
    CodecState& operator=(const CodecState&) = delete;

    // Called (on the receiving thread) whenever a set-up fails or a player cannot be reopened
    // after a switch: the plug-in reports that its audio is unavailable.
    void SetAudioUnavailableHandler(std::function<void()> handler);

    // The codec at start: MS ADPCM when the variant's Init bit is set, else TrueSpeech.
    bool SetUpAtStart(std::uint32_t initFlags);
    // Sets up the codec of this row for both directions (TrueSpeech: receiving only, sending
    // with the MS ADPCM row). False when no usable streams resulted; then nothing is sent and
    // speech received is dropped until a later set-up works.
    bool SetUp(const CodecRow& row);
    void TearDown();

    // Encodes one recorder buffer into a voice packet of this type; nothing when there are no
    // streams or the conversion produced nothing. A short buffer is padded with zeros, a long
    // one cut to the packet size.
    std::optional<std::vector<std::uint8_t>> Send(std::uint8_t type,
                                                  std::span<const std::uint8_t> pcm);

    // One received speech packet (the whole message). Switches codec when its coded length
    // names another row, bringing the recorder and player back to their state, then decodes
    // it. Nothing when it is dropped.
    std::optional<DecodedPacket> Receive(std::span<const std::uint8_t> message,
                                         std::string_view sender, VoiceDevices devices);

    std::uint32_t SendPcmBytes() const { return sendPcm_; }
    std::uint32_t SendCodedBytes() const { return sendCoded_; }
    std::uint32_t ReceivePcmBytes() const { return receivePcm_; }
    std::uint32_t ReceiveCodedBytes() const { return receiveCoded_; }
    // The format tag of each direction (0 without streams).
    std::uint16_t SendTag() const;
    std::uint16_t ReceiveTag() const;
    bool HasStreams() const { return encoder_ && decoder_; }
    // The sending wrapper, whose wanted format holds the codec's extra bytes.
    const CAcmCodec* SendCodec() const { return sendCodec_.get(); }

  private:
    bool SetUpLocked(const CodecRow& row);
    void TearDownLocked();
    void ReportUnavailable();
    bool Switch(const CodecRow& row, VoiceDevices devices);

    const AudioVariant& variant_;
    std::mutex& sendingLock_;
    std::function<void()> onUnavailable_;

    std::unique_ptr<CAcmCodec> sendCodec_;
    std::unique_ptr<CAcmCodec> receiveCodec_;  // only when it differs from the sending one
    AcmStreamHandle encoder_;
    AcmStreamHandle decoder_;
    std::uint32_t sendPcm_ = 0, sendCoded_ = 0, receivePcm_ = 0, receiveCoded_ = 0;
    // The coded size of a row whose set-up failed: its packets are dropped without another try.
    std::uint32_t failedCoded_ = 0;
};

}  // namespace audio
