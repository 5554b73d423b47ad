// Building and checking engine frames and begin blocks. A frame travels as the payload of one
// module message, so every builder leaves the module header's room in front of it; every
// checker compares each length from the wire with the message that carries it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plugins/filexfer/engine/records.h"

namespace ftx {

// A whole module message: the module header's room (zero), the frame header and the payload.
std::vector<std::uint8_t> BuildRfoFrame(std::span<const std::uint8_t> payload,
                                        std::uint8_t sequence);

struct SftPacketFields {
    std::int32_t wordA = 0;
    std::int32_t wordB = 0;
    std::uint32_t type = 0;
    std::uint8_t flag = 0;
};
std::vector<std::uint8_t> BuildSftPacket(const SftPacketFields& fields,
                                         std::span<const std::uint8_t> payload,
                                         std::uint8_t sequence);

// Limits that the receiving side's begin block set.
struct FrameLimits {
    std::uint32_t headerRoom = kHeaderRoom;
    std::uint32_t maxFrame = 16368;
    std::uint32_t tailRoom = 0;
};

// A remote-file-operations frame: 0 with the payload's place, or 13.
int CheckRfoFrame(std::span<const std::uint8_t> message, const FrameLimits& limits,
                  std::span<const std::uint8_t>& payload);

// A smart-transfer packet's header fields and payload, after the length and CRC checks.
struct SftPacketView {
    SftPacketFields fields;
    std::uint8_t sequence = 0;
    std::span<const std::uint8_t> payload;
};
// 0, 24 (a length that does not fit the limits or the message) or 25 (a CRC that differs, on
// every type but 0).
int CheckSftPacket(std::span<const std::uint8_t> message, const FrameLimits& limits,
                   SftPacketView& view);

// The receiver's sequence rule: every packet accepted sets the expected number to its own
// number + 1; types 5, 6 and 7 must carry the expected number, except the first such packet
// after a file starts.
class SftSequence {
  public:
    // 0, or 23 for a packet out of order.
    int Accept(std::uint32_t type, std::uint8_t sequence);
    void FileStarted() { waitingFirst_ = true; }

  private:
    std::uint8_t expected_ = 0;
    bool waitingFirst_ = true;
};

// Begin blocks (whole module messages, with their module header written).
std::vector<std::uint8_t> FormatRfoBegin(const EngineLinkValues& values, std::uint32_t sessionId);
std::vector<std::uint8_t> FormatSftBegin(const EngineLinkValues& values, std::uint32_t sessionId);

// The receiving side's checks. On success `values` holds what the block gives (an RFO block of
// another version leaves them as they were). RFO: 12 sequence, 13 length or values, 14 CRC.
// SFT: 23 sequence, 24 length or values, 25 CRC.
int CheckRfoBegin(std::span<const std::uint8_t> message, EngineLinkValues& values);
int CheckSftBegin(std::span<const std::uint8_t> message, EngineLinkValues& values);

// Whether the compression values are within the ranges the begin blocks allow.
bool CompressionValid(std::uint32_t mode, const std::uint8_t (&params)[4], bool smartTransfer);

}  // namespace ftx
