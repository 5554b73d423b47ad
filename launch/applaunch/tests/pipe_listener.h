// A listener of the test where a running client would serve the control pipe: a
// SOCK_SEQPACKET socket that takes one message per connection.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/unique_fd.h"

namespace applaunch::testing {

class PipeListener {
  public:
    explicit PipeListener(const std::filesystem::path& path) : path_(path) {
        fd_.Reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        ok_ = bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(fd_.Get(), 4) == 0;
    }
    ~PipeListener() { unlink(path_.c_str()); }
    bool Ok() const { return ok_; }

    // The next message, read with a bound.
    std::optional<std::string> Receive() {
        timeval bound{10, 0};
        setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        platform::UniqueFd client(accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) return std::nullopt;
        setsockopt(client.Get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        char buffer[8192];
        const ssize_t got = recv(client.Get(), buffer, sizeof buffer, 0);
        if (got < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(got));
    }

  private:
    std::filesystem::path path_;
    platform::UniqueFd fd_;
    bool ok_ = false;
};

}  // namespace applaunch::testing
