// RFC 2144, Appendix B.2, kept in a program of its own: a million key schedules take
// tens of seconds in a sanitizer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "session/wire/cast128.h"

namespace netsession {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kStart = {0x01, 0x23, 0x45, 0x67, 0x12, 0x34, 0x56, 0x78,
                      0x23, 0x45, 0x67, 0x89, 0x34, 0x56, 0x78, 0x9A};

// Full maintenance test: one million iterations of each half enciphered under the other.
TEST(Cast128Maintenance, MillionIterations) {
    Bytes a = kStart;
    Bytes b = kStart;
    CCast128 cipher(nullptr, 0);
    for (int i = 0; i < 1000000; ++i) {
        cipher.SetKey(b.data(), 16);
        cipher.EncryptBlock(&a[0], &a[0]);
        cipher.EncryptBlock(&a[8], &a[8]);
        cipher.SetKey(a.data(), 16);
        cipher.EncryptBlock(&b[0], &b[0]);
        cipher.EncryptBlock(&b[8], &b[8]);
    }
    const Bytes wantA = {0xEE, 0xA9, 0xD0, 0xA2, 0x49, 0xFD, 0x3B, 0xA6,
                         0xB3, 0x43, 0x6F, 0xB8, 0x9D, 0x6D, 0xCA, 0x92};
    const Bytes wantB = {0xB2, 0xC9, 0x5E, 0xB0, 0x0C, 0x31, 0xAD, 0x71,
                         0x80, 0xAC, 0x05, 0xB8, 0xE8, 0x3D, 0x69, 0x6E};
    EXPECT_EQ(a, wantA);
    EXPECT_EQ(b, wantB);
}

}  // namespace
}  // namespace netsession
