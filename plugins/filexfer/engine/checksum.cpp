#include "plugins/filexfer/engine/checksum.h"

#include <zlib.h>

#include <array>

namespace ftx {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

inline std::uint32_t Step(std::uint32_t crc, std::uint8_t b) {
    return kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

std::uint32_t Crc32Update(std::span<const std::uint8_t> data) {
    if (data.empty()) return 0;
    // zlib's CRC-32 is the same register with the final inversion; it runs several bytes a step.
    return ~static_cast<std::uint32_t>(::crc32_z(0, data.data(), data.size()));
}

std::uint32_t ByteSum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : data) sum += b;
    return sum;
}

// The register is linear over GF(2) in its start value and the bytes. Over a window of w
// bytes, a byte's share of the result depends only on how many steps follow it, and the
// all-ones start value adds a term that depends only on w. Moving the window one byte
// therefore means one ordinary step with the new byte, taking away the old first byte's share
// (which by then has w more steps behind it) and correcting the start term from w + 1 steps
// back to w.
RollingCrc32::RollingCrc32(std::size_t window) : window_(window) {
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = Step(0, static_cast<std::uint8_t>(b));
        for (std::size_t k = 0; k < window_; ++k) c = Step(c, 0);
        outTable_[b] = c;
    }
    std::uint32_t start = 0xFFFFFFFFu;
    for (std::size_t k = 0; k < window_; ++k) start = Step(start, 0);
    startFix_ = start ^ Step(start, 0);
}

void RollingCrc32::Start(const std::uint8_t* data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < window_; ++i) crc = Step(crc, data[i]);
    state_ = crc;
}

void RollingCrc32::Roll(std::uint8_t out, std::uint8_t in) {
    state_ = Step(state_, in) ^ outTable_[out] ^ startFix_;
}

}  // namespace ftx
