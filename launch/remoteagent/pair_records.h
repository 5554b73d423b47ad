// The records between the service and the session part, over the socket pair that the session
// part inherits. Packed little-endian, one record per packet, a kind byte first:
//   1 reboot values (service to session): SERVER, PORT, SESSIONID, LID and PCNAME, each a u16
//     length and its bytes (at most 31, no NUL); an empty text was not passed on, and the
//     session part keeps its Parameters value for it;
//   2 quit (service to session): nothing more;
//   3 option write (session to service): AUTOWAIT, DISABLEKBDMOUSE, DISABLESCRNSAVER and
//     BLANKMONITOR as u32;
//   4 option answer (service to session): the u32 result of writing them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace remoteagent {

enum class PairKind : std::uint8_t {
    RebootValues = 1,
    Quit = 2,
    OptionWrite = 3,
    OptionAnswer = 4,
};

inline constexpr int kRebootValueCount = 5;
inline constexpr std::size_t kPairTextMax = 31;
inline constexpr std::size_t kPairRecordMax = 1 + kRebootValueCount * (2 + kPairTextMax);

struct AgentOptions {
    std::uint32_t autoWait = 1;
    std::uint32_t disableInput = 0;
    std::uint32_t disableSaver = 0;
    std::uint32_t blankMonitor = 0;
};

struct PairRecord {
    PairKind kind = PairKind::Quit;
    std::array<std::string, kRebootValueCount> values;  // RebootValues
    AgentOptions options;                               // OptionWrite
    std::uint32_t result = 0;                           // OptionAnswer
};

// The record's bytes; empty when a value is too long or holds a NUL.
std::vector<std::uint8_t> EncodePairRecord(const PairRecord& record);

// 0, or kErrorInvalidData (13) for an unknown kind, a short or long record, or a text that is
// too long or holds a NUL.
int DecodePairRecord(std::span<const std::uint8_t> bytes, PairRecord& record);

}  // namespace remoteagent
