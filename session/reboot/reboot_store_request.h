// The reboot store's request: one record from any local process, asking root to store where
// the agent reconnects after a restart. Packed little-endian: a kind byte (1), then the server,
// the port, the PC name and the help-page address, each as a u16 length and its bytes without
// a NUL. The answer is a u32 result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace netsession {

inline constexpr std::uint8_t kRebootStoreRequestKind = 1;
// Longest texts, in bytes: each reboot value is read back into 32 bytes with its NUL.
inline constexpr std::size_t kRebootValueMax = 31;
inline constexpr std::size_t kRebootHelpAddressMax = 1023;
// A request of the longest texts.
inline constexpr std::size_t kRebootStoreRequestMax =
    1 + 4 * 2 + 3 * kRebootValueMax + kRebootHelpAddressMax;
inline constexpr std::size_t kRebootStoreAnswerSize = 4;

struct RebootStoreRequest {
    std::string server;
    std::string port;
    std::string pcName;
    std::string helpAddress;  // empty when the request had none
};

// The record; empty when a text is too long or holds a NUL (nothing is cut).
std::vector<std::uint8_t> EncodeRebootStoreRequest(const RebootStoreRequest& request);

// 0, or kErrorInvalidParameter (87) for a record of another kind, a length past the end, a
// text that is too long or holds a NUL, or bytes left after the last text.
int DecodeRebootStoreRequest(std::span<const std::uint8_t> record, RebootStoreRequest& request);

std::vector<std::uint8_t> EncodeRebootStoreAnswer(std::uint32_t result);
// False unless the record is exactly one u32.
bool DecodeRebootStoreAnswer(std::span<const std::uint8_t> record, std::uint32_t& result);

}  // namespace netsession
