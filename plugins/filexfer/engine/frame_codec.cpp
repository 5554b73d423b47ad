#include "plugins/filexfer/engine/frame_codec.h"

#include "plugins/filexfer/engine/checksum.h"
#include "plugins/filexfer/engine/record_bytes.h"

namespace ftx {
namespace {

void WriteFrameHeader(std::span<std::uint8_t> message, std::span<const std::uint8_t> payload,
                      std::uint8_t sequence) {
    auto header = message.subspan(kModuleHeaderSize);
    PutU32(header, kFrameLengthOffset, static_cast<std::uint32_t>(payload.size()));
    PutU32(header, kFrameCrcOffset, Crc32Update(payload));
    header[kFrameSequenceOffset] = sequence;
    PutU32(header, kFrameVersionOffset, kFrameVersion);
}

bool LinkValuesValid(const EngineLinkValues& v, std::uint32_t minFrame) {
    return v.headerRoom == kHeaderRoom && v.tailRoom == 0 && v.maxFrame >= minFrame &&
           v.maxFrame <= kMaxFrame && v.window >= 1 && v.window <= kMaxWindow;
}

void WriteLinkValues(std::span<std::uint8_t> m, std::size_t at, const EngineLinkValues& v) {
    PutU32(m, at, v.headerRoom);
    PutU32(m, at + 4, v.maxFrame);
    PutU32(m, at + 8, v.tailRoom);
    PutU32(m, at + 12, v.window);
    PutU32(m, at + 16, v.compressionMode);
    for (int i = 0; i < 4; ++i) m[at + 20 + i] = v.compression[i];
}

EngineLinkValues ReadLinkValues(std::span<const std::uint8_t> m, std::size_t at,
                                const EngineLinkValues& base) {
    EngineLinkValues v = base;
    v.headerRoom = GetU32(m, at);
    v.maxFrame = GetU32(m, at + 4);
    v.tailRoom = GetU32(m, at + 8);
    v.window = GetU32(m, at + 12);
    v.compressionMode = GetU32(m, at + 16);
    for (int i = 0; i < 4; ++i) v.compression[i] = m[at + 20 + i];
    return v;
}

}  // namespace

std::vector<std::uint8_t> BuildRfoFrame(std::span<const std::uint8_t> payload,
                                        std::uint8_t sequence) {
    std::vector<std::uint8_t> message(kRfoPayloadOffset + payload.size(), 0);
    std::copy(payload.begin(), payload.end(), message.begin() + kRfoPayloadOffset);
    WriteFrameHeader(message, payload, sequence);
    return message;
}

std::vector<std::uint8_t> BuildSftPacket(const SftPacketFields& fields,
                                         std::span<const std::uint8_t> payload,
                                         std::uint8_t sequence) {
    std::vector<std::uint8_t> message(kSftPayloadOffset + payload.size(), 0);
    std::copy(payload.begin(), payload.end(), message.begin() + kSftPayloadOffset);
    WriteFrameHeader(message, payload, sequence);
    auto header = std::span<std::uint8_t>(message).subspan(kModuleHeaderSize);
    PutU32(header, kSftWordAOffset, static_cast<std::uint32_t>(fields.wordA));
    PutU32(header, kSftWordBOffset, static_cast<std::uint32_t>(fields.wordB));
    PutU32(header, kSftTypeOffset, fields.type);
    header[kSftFlagOffset] = fields.flag;
    return message;
}

int CheckRfoFrame(std::span<const std::uint8_t> message, const FrameLimits& limits,
                  std::span<const std::uint8_t>& payload) {
    if (message.size() < kRfoPayloadOffset) return kRfoBadLength;
    const std::uint64_t length = GetU32(message, kModuleHeaderSize + kFrameLengthOffset);
    const std::uint64_t limit =
        std::uint64_t(limits.maxFrame) + limits.headerRoom + limits.tailRoom;
    if (length == 0 || length > limit) return kRfoBadLength;
    if (kRfoPayloadOffset + length > message.size()) return kRfoBadLength;
    payload = message.subspan(kRfoPayloadOffset, length);
    return kEngineOk;
}

int CheckSftPacket(std::span<const std::uint8_t> message, const FrameLimits& limits,
                   SftPacketView& view) {
    if (message.size() < kSftPayloadOffset) return kSftBadLength;
    auto header = message.subspan(kModuleHeaderSize);
    const std::uint64_t length = GetU32(header, kFrameLengthOffset);
    const std::uint64_t limit =
        std::uint64_t(limits.maxFrame) + limits.headerRoom + limits.tailRoom;
    if (length > limit || kSftPayloadOffset + length > message.size()) return kSftBadLength;
    view.payload = message.subspan(kSftPayloadOffset, length);
    view.sequence = header[kFrameSequenceOffset];
    view.fields.wordA = static_cast<std::int32_t>(GetU32(header, kSftWordAOffset));
    view.fields.wordB = static_cast<std::int32_t>(GetU32(header, kSftWordBOffset));
    view.fields.type = GetU32(header, kSftTypeOffset);
    view.fields.flag = header[kSftFlagOffset];
    // ftxhost and ftxuser write into file-information packets after the CRC is made.
    if (view.fields.type != kSftFileInfo &&
        Crc32Update(view.payload) != GetU32(header, kFrameCrcOffset))
        return kSftBadCrc;
    return kEngineOk;
}

int SftSequence::Accept(std::uint32_t type, std::uint8_t sequence) {
    const bool checked = type == kSftSignatures || type == kSftBitmap || type == kSftData;
    if (checked) {
        if (waitingFirst_)
            waitingFirst_ = false;
        else if (sequence != expected_)
            return kSftBadSequence;
    }
    expected_ = static_cast<std::uint8_t>(sequence + 1);
    return kEngineOk;
}

std::vector<std::uint8_t> FormatRfoBegin(const EngineLinkValues& values, std::uint32_t sessionId) {
    std::vector<std::uint8_t> m(kRfoBeginSize, 0);
    PutU32(m, kModuleCodeOffset, 0);
    PutU32(m, kModuleKindOffset, RFO_BEGIN);
    PutU32(m, kModuleSessionOffset, sessionId);
    WriteLinkValues(m, kRfoPayloadOffset, values);
    WriteFrameHeader(m, std::span<const std::uint8_t>(m).subspan(kRfoPayloadOffset, 24), 0);
    return m;
}

std::vector<std::uint8_t> FormatSftBegin(const EngineLinkValues& values, std::uint32_t sessionId) {
    std::vector<std::uint8_t> m(kSftBeginSize, 0);
    PutU32(m, kModuleCodeOffset, 4);
    PutU32(m, kModuleKindOffset, SFT_BEGIN);
    PutU32(m, kModuleSessionOffset, sessionId);
    WriteLinkValues(m, 40, values);
    PutU32(m, 64, values.peerSends);
    PutU32(m, kModuleHeaderSize + kFrameLengthOffset, kSftBeginPayload);
    PutU32(m, kModuleHeaderSize + kFrameCrcOffset,
           Crc32Update(std::span<const std::uint8_t>(m).subspan(kSftPayloadOffset, 30)));
    return m;
}

int CheckRfoBegin(std::span<const std::uint8_t> m, EngineLinkValues& values) {
    if (m.size() < kRfoBeginSize) return kRfoBadLength;
    if (m[kModuleHeaderSize + kFrameSequenceOffset] != 0) return kRfoBadSequence;
    if (GetU32(m, kModuleHeaderSize + kFrameLengthOffset) != kRfoBeginPayload) return kRfoBadLength;
    if (GetU32(m, kModuleHeaderSize + kFrameVersionOffset) != kFrameVersion) return kEngineOk;
    if (Crc32Update(m.subspan(kRfoPayloadOffset, kRfoBeginPayload)) !=
        GetU32(m, kModuleHeaderSize + kFrameCrcOffset))
        return kRfoBadCrc;
    EngineLinkValues v = ReadLinkValues(m, kRfoPayloadOffset, values);
    if (!LinkValuesValid(v, kRfoMinFrame)) return kRfoBadLength;
    values = v;
    return kEngineOk;
}

int CheckSftBegin(std::span<const std::uint8_t> m, EngineLinkValues& values) {
    if (m.size() < kSftBeginSize) return kSftBadLength;
    if (m[kModuleHeaderSize + kFrameSequenceOffset] != 0) return kSftBadSequence;
    if (GetU32(m, kModuleHeaderSize + kFrameLengthOffset) != kSftBeginPayload) return kSftBadLength;
    if (Crc32Update(m.subspan(kSftPayloadOffset, kSftBeginPayload)) !=
        GetU32(m, kModuleHeaderSize + kFrameCrcOffset))
        return kSftBadCrc;
    EngineLinkValues v = ReadLinkValues(m, 40, values);
    v.peerSends = GetU32(m, 64);
    if (!LinkValuesValid(v, kSftMinFrame)) return kSftBadLength;
    values = v;
    return kEngineOk;
}

bool CompressionValid(std::uint32_t mode, const std::uint8_t (&p)[4], bool smartTransfer) {
    if (mode != 1 && mode != 2) return false;
    if (p[0] >= 5 || p[1] >= 10 || p[2] < 8 || p[2] > 15 || p[3] < 1 || p[3] > 9) return false;
    if (smartTransfer && p[1] < 1) return false;
    return true;
}

}  // namespace ftx
