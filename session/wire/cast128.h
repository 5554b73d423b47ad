// CAST-128 (RFC 2144) in electronic-codebook mode over 8-byte blocks, with the link's
// padding rule: a short last block is zero-filled, enciphered, and followed by one
// clear byte holding 9 - r (r = the number of payload bytes in that block).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace netsession {

class CCast128 {
public:
    // With a key of positive length: keeps its first 16 bytes (zero-padded), selects
    // 12 rounds for keys of at most 10 bytes, and runs the key schedule.
    CCast128(const void* key, int length);

    void SetKey(const void* key, int length);

    // One block; halves are big-endian 32-bit words (bytes 0-3 the left half).
    void EncryptBlock(std::uint8_t* destination, const std::uint8_t* source) const;
    void DecryptBlock(std::uint8_t* destination, const std::uint8_t* source) const;

    // The first headerSize bytes unchanged, then the enciphered rest of message.
    // *padded tells whether a pad-count byte was appended.
    std::vector<std::uint8_t> EncryptBuffer(std::span<const std::uint8_t> message,
                                            std::size_t headerSize, bool* padded) const;

    // Deciphers payload[0, length) in place. With padFlag the last byte is the pad count.
    // Returns the plain length, or -1 when the length or the pad byte is out of range.
    int DecryptBuffer(std::uint8_t* payload, int length, bool padFlag) const;

    bool HasKey() const { return keyed_; }
    int Rounds() const { return shortKey_ ? 12 : 16; }

private:
    std::array<std::uint8_t, 16> key_{};
    bool shortKey_ = false;
    bool keyed_ = false;
    std::array<std::uint32_t, 16> masking_{};
    std::array<std::uint8_t, 16> rotation_{};
};

}  // namespace netsession
