#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Errors, ErrnoMapsOntoWin32Codes) {
    const struct {
        int err;
        int code;
    } cases[] = {
        {0, platform::kErrorSuccess},           {ENOENT, platform::kErrorFileNotFound},
        {EACCES, platform::kErrorAccessDenied}, {ENOMEM, platform::kErrorNotEnoughMemory},
        {ETIMEDOUT, platform::kWaitTimeout},    {EINVAL, platform::kErrorInvalidParameter},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::FromErrno(c.err), c.code) << c.err;
}

TEST(Errors, SocketErrnoKeepsWinsockNumbers) {
    EXPECT_EQ(platform::SocketErrorFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(platform::SocketErrorFromErrno(ECONNRESET), 10054);
    EXPECT_EQ(platform::SocketErrorFromErrno(EPIPE), 10054);
    EXPECT_EQ(platform::SocketErrorFromErrno(ETIMEDOUT), 10060);
}

}  // namespace
