#include "session/wire/cast128.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "session/wire/cast128_sboxes.h"

namespace netsession {

namespace {

constexpr std::size_t kBlockSize = 8;
constexpr std::size_t kKeySize = 16;
constexpr int kShortKeyLimit = 10;  // bytes; up to 80-bit keys run 12 rounds

inline std::uint32_t LoadBig(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

inline void StoreBig(std::uint8_t* p, std::uint32_t w) {
    p[0] = static_cast<std::uint8_t>(w >> 24);
    p[1] = static_cast<std::uint8_t>(w >> 16);
    p[2] = static_cast<std::uint8_t>(w >> 8);
    p[3] = static_cast<std::uint8_t>(w);
}

inline std::uint32_t S(int box, std::uint32_t index) {
    return kCast128SBoxes[box][index & 0xff];
}

// The three round functions of RFC 2144, section 2.2.
inline std::uint32_t F1(std::uint32_t d, std::uint32_t km, std::uint8_t kr) {
    const std::uint32_t i = std::rotl(km + d, kr);
    return ((S(0, i >> 24) ^ S(1, i >> 16)) - S(2, i >> 8)) + S(3, i);
}

inline std::uint32_t F2(std::uint32_t d, std::uint32_t km, std::uint8_t kr) {
    const std::uint32_t i = std::rotl(km ^ d, kr);
    return ((S(0, i >> 24) - S(1, i >> 16)) + S(2, i >> 8)) ^ S(3, i);
}

inline std::uint32_t F3(std::uint32_t d, std::uint32_t km, std::uint8_t kr) {
    const std::uint32_t i = std::rotl(km - d, kr);
    return ((S(0, i >> 24) + S(1, i >> 16)) ^ S(2, i >> 8)) - S(3, i);
}

using KeyBytes = std::array<std::uint8_t, kKeySize>;

// z0..zF from x0..xF (RFC 2144, section 2.4).
void ZFromX(const KeyBytes& x, KeyBytes& z) {
    StoreBig(&z[0], LoadBig(&x[0]) ^ S(4, x[0xD]) ^ S(5, x[0xF]) ^ S(6, x[0xC]) ^ S(7, x[0xE]) ^
                        S(6, x[0x8]));
    StoreBig(&z[4], LoadBig(&x[8]) ^ S(4, z[0x0]) ^ S(5, z[0x2]) ^ S(6, z[0x1]) ^ S(7, z[0x3]) ^
                        S(7, x[0xA]));
    StoreBig(&z[8], LoadBig(&x[12]) ^ S(4, z[0x7]) ^ S(5, z[0x6]) ^ S(6, z[0x5]) ^ S(7, z[0x4]) ^
                        S(4, x[0x9]));
    StoreBig(&z[12], LoadBig(&x[4]) ^ S(4, z[0xA]) ^ S(5, z[0x9]) ^ S(6, z[0xB]) ^ S(7, z[0x8]) ^
                         S(5, x[0xB]));
}

// x0..xF from z0..zF (RFC 2144, section 2.4).
void XFromZ(const KeyBytes& z, KeyBytes& x) {
    StoreBig(&x[0], LoadBig(&z[8]) ^ S(4, z[0x5]) ^ S(5, z[0x7]) ^ S(6, z[0x4]) ^ S(7, z[0x6]) ^
                        S(6, z[0x0]));
    StoreBig(&x[4], LoadBig(&z[0]) ^ S(4, x[0x0]) ^ S(5, x[0x2]) ^ S(6, x[0x1]) ^ S(7, x[0x3]) ^
                        S(7, z[0x2]));
    StoreBig(&x[8], LoadBig(&z[4]) ^ S(4, x[0x7]) ^ S(5, x[0x6]) ^ S(6, x[0x5]) ^ S(7, x[0x4]) ^
                        S(4, z[0x1]));
    StoreBig(&x[12], LoadBig(&z[12]) ^ S(4, x[0xA]) ^ S(5, x[0x9]) ^ S(6, x[0xB]) ^ S(7, x[0x8]) ^
                         S(5, z[0x3]));
}

// Sixteen subkeys; x carries over from one call to the next.
void SixteenSubkeys(KeyBytes& x, std::uint32_t* k) {
    KeyBytes z{};
    ZFromX(x, z);
    k[0] = S(4, z[0x8]) ^ S(5, z[0x9]) ^ S(6, z[0x7]) ^ S(7, z[0x6]) ^ S(4, z[0x2]);
    k[1] = S(4, z[0xA]) ^ S(5, z[0xB]) ^ S(6, z[0x5]) ^ S(7, z[0x4]) ^ S(5, z[0x6]);
    k[2] = S(4, z[0xC]) ^ S(5, z[0xD]) ^ S(6, z[0x3]) ^ S(7, z[0x2]) ^ S(6, z[0x9]);
    k[3] = S(4, z[0xE]) ^ S(5, z[0xF]) ^ S(6, z[0x1]) ^ S(7, z[0x0]) ^ S(7, z[0xC]);
    XFromZ(z, x);
    k[4] = S(4, x[0x3]) ^ S(5, x[0x2]) ^ S(6, x[0xC]) ^ S(7, x[0xD]) ^ S(4, x[0x8]);
    k[5] = S(4, x[0x1]) ^ S(5, x[0x0]) ^ S(6, x[0xE]) ^ S(7, x[0xF]) ^ S(5, x[0xD]);
    k[6] = S(4, x[0x7]) ^ S(5, x[0x6]) ^ S(6, x[0x8]) ^ S(7, x[0x9]) ^ S(6, x[0x3]);
    k[7] = S(4, x[0x5]) ^ S(5, x[0x4]) ^ S(6, x[0xA]) ^ S(7, x[0xB]) ^ S(7, x[0x7]);
    ZFromX(x, z);
    k[8] = S(4, z[0x3]) ^ S(5, z[0x2]) ^ S(6, z[0xC]) ^ S(7, z[0xD]) ^ S(4, z[0x9]);
    k[9] = S(4, z[0x1]) ^ S(5, z[0x0]) ^ S(6, z[0xE]) ^ S(7, z[0xF]) ^ S(5, z[0xC]);
    k[10] = S(4, z[0x7]) ^ S(5, z[0x6]) ^ S(6, z[0x8]) ^ S(7, z[0x9]) ^ S(6, z[0x2]);
    k[11] = S(4, z[0x5]) ^ S(5, z[0x4]) ^ S(6, z[0xA]) ^ S(7, z[0xB]) ^ S(7, z[0x6]);
    XFromZ(z, x);
    k[12] = S(4, x[0x8]) ^ S(5, x[0x9]) ^ S(6, x[0x7]) ^ S(7, x[0x6]) ^ S(4, x[0x3]);
    k[13] = S(4, x[0xA]) ^ S(5, x[0xB]) ^ S(6, x[0x5]) ^ S(7, x[0x4]) ^ S(5, x[0x7]);
    k[14] = S(4, x[0xC]) ^ S(5, x[0xD]) ^ S(6, x[0x3]) ^ S(7, x[0x2]) ^ S(6, x[0x8]);
    k[15] = S(4, x[0xE]) ^ S(5, x[0xF]) ^ S(6, x[0x1]) ^ S(7, x[0x0]) ^ S(7, x[0xD]);
}

}  // namespace

CCast128::CCast128(const void* key, int length) {
    SetKey(key, length);
}

// An empty key (length 0 or less, or no key bytes at all) runs no key schedule and
// leaves the object without a key: HasKey() is false, the buffer calls refuse to work
// (EncryptBuffer gives an empty result, DecryptBuffer -1) and the block calls write
// zeros. A session that switches the cipher on without a key text must therefore
// refuse rather than send clear text or text enciphered under an all-zero schedule.
void CCast128::SetKey(const void* key, int length) {
    key_.fill(0);
    masking_.fill(0);
    rotation_.fill(0);
    shortKey_ = false;
    keyed_ = false;
    if (key == nullptr || length <= 0) return;

    const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(length), kKeySize);
    std::memcpy(key_.data(), key, used);
    shortKey_ = length <= kShortKeyLimit;

    KeyBytes x = key_;
    std::array<std::uint32_t, 32> k{};
    SixteenSubkeys(x, &k[0]);
    SixteenSubkeys(x, &k[16]);
    for (std::size_t i = 0; i < 16; ++i) {
        masking_[i] = k[i];
        rotation_[i] = static_cast<std::uint8_t>(k[16 + i] & 0x1f);
    }
    x.fill(0);
    k.fill(0);
    keyed_ = true;
}

void CCast128::EncryptBlock(std::uint8_t* destination, const std::uint8_t* source) const {
    if (!keyed_) {
        std::memset(destination, 0, kBlockSize);
        return;
    }
    const std::uint32_t* km = masking_.data();
    const std::uint8_t* kr = rotation_.data();
    std::uint32_t l = LoadBig(source);
    std::uint32_t r = LoadBig(source + 4);
    l ^= F1(r, km[0], kr[0]);
    r ^= F2(l, km[1], kr[1]);
    l ^= F3(r, km[2], kr[2]);
    r ^= F1(l, km[3], kr[3]);
    l ^= F2(r, km[4], kr[4]);
    r ^= F3(l, km[5], kr[5]);
    l ^= F1(r, km[6], kr[6]);
    r ^= F2(l, km[7], kr[7]);
    l ^= F3(r, km[8], kr[8]);
    r ^= F1(l, km[9], kr[9]);
    l ^= F2(r, km[10], kr[10]);
    r ^= F3(l, km[11], kr[11]);
    if (!shortKey_) {
        l ^= F1(r, km[12], kr[12]);
        r ^= F2(l, km[13], kr[13]);
        l ^= F3(r, km[14], kr[14]);
        r ^= F1(l, km[15], kr[15]);
    }
    StoreBig(destination, r);
    StoreBig(destination + 4, l);
}

void CCast128::DecryptBlock(std::uint8_t* destination, const std::uint8_t* source) const {
    if (!keyed_) {
        std::memset(destination, 0, kBlockSize);
        return;
    }
    const std::uint32_t* km = masking_.data();
    const std::uint8_t* kr = rotation_.data();
    std::uint32_t l = LoadBig(source);
    std::uint32_t r = LoadBig(source + 4);
    if (!shortKey_) {
        l ^= F1(r, km[15], kr[15]);
        r ^= F3(l, km[14], kr[14]);
        l ^= F2(r, km[13], kr[13]);
        r ^= F1(l, km[12], kr[12]);
    }
    l ^= F3(r, km[11], kr[11]);
    r ^= F2(l, km[10], kr[10]);
    l ^= F1(r, km[9], kr[9]);
    r ^= F3(l, km[8], kr[8]);
    l ^= F2(r, km[7], kr[7]);
    r ^= F1(l, km[6], kr[6]);
    l ^= F3(r, km[5], kr[5]);
    r ^= F2(l, km[4], kr[4]);
    l ^= F1(r, km[3], kr[3]);
    r ^= F3(l, km[2], kr[2]);
    l ^= F2(r, km[1], kr[1]);
    r ^= F1(l, km[0], kr[0]);
    StoreBig(destination, r);
    StoreBig(destination + 4, l);
}

std::vector<std::uint8_t> CCast128::EncryptBuffer(std::span<const std::uint8_t> message,
                                                  std::size_t headerSize, bool* padded) const {
    if (padded != nullptr) *padded = false;
    if (!keyed_ || headerSize > message.size()) return {};

    const std::span<const std::uint8_t> payload = message.subspan(headerSize);
    const std::size_t full = payload.size() / kBlockSize * kBlockSize;
    const std::size_t rest = payload.size() - full;
    const std::size_t grown = rest == 0 ? 0 : kBlockSize + 1 - rest;

    if (message.empty()) return {};
    std::vector<std::uint8_t> out(message.size() + grown);
    std::copy_n(message.data(), headerSize, out.data());
    std::uint8_t* dst = out.data() + headerSize;
    for (std::size_t at = 0; at < full; at += kBlockSize) {
        EncryptBlock(dst + at, payload.data() + at);
    }
    if (rest != 0) {
        std::uint8_t last[kBlockSize] = {};
        std::memcpy(last, payload.data() + full, rest);
        EncryptBlock(dst + full, last);
        dst[full + kBlockSize] = static_cast<std::uint8_t>(kBlockSize + 1 - rest);
        if (padded != nullptr) *padded = true;
    }
    return out;
}

// With padFlag the payload must be whole blocks followed by the pad-count byte t, and t
// must lie in 2..8 (a padded last block held 1 to 7 payload bytes); anything else is
// refused before a byte is touched. Without padFlag the payload must be whole blocks.
int CCast128::DecryptBuffer(std::uint8_t* payload, int length, bool padFlag) const {
    if (!keyed_ || length < 0 || (payload == nullptr && length > 0)) return -1;
    const std::size_t total = static_cast<std::size_t>(length);
    if (!padFlag) {
        if (total % kBlockSize != 0) return -1;
        for (std::size_t at = 0; at < total; at += kBlockSize) {
            DecryptBlock(payload + at, payload + at);
        }
        return length;
    }

    if (total < kBlockSize + 1 || (total - 1) % kBlockSize != 0) return -1;
    const std::uint8_t t = payload[total - 1];
    if (t < 2 || t > kBlockSize) return -1;
    const std::size_t blocks = total - 1;
    for (std::size_t at = 0; at < blocks; at += kBlockSize) {
        DecryptBlock(payload + at, payload + at);
    }
    return length - t;
}

}  // namespace netsession
