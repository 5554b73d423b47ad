// The engines' two block checksums, and the rolling form of the CRC that the smart
// transfer's scan slides over an old copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ftx {

// CRC-32 (reflected 0xEDB88320) with initial value 0xFFFFFFFF and no final inversion; 0 for
// no bytes. "abc" gives 0xCADBBE3D.
std::uint32_t Crc32Update(std::span<const std::uint8_t> data);
// The sum of the bytes modulo 2^32.
std::uint32_t ByteSum(std::span<const std::uint8_t> data);

// Crc32Update over a fixed-width window, moved one byte at a time in O(1).
class RollingCrc32 {
  public:
    explicit RollingCrc32(std::size_t window);
    // The raw register over data[0, window).
    void Start(const std::uint8_t* data);
    // Drops `out` (the window's first byte) and appends `in`.
    void Roll(std::uint8_t out, std::uint8_t in);
    // Crc32Update of the current window.
    std::uint32_t Value() const { return state_; }

  private:
    std::size_t window_;
    std::uint32_t state_ = 0;
    std::uint32_t startFix_ = 0;
    std::uint32_t outTable_[256];
};

}  // namespace ftx
