// The reboot store as the socket unit runs it, in process: a listening SOCK_SEQPACKET socket
// at a test path, each connection served by ServeRebootStoreRequest on a thread of its own.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "launch/remoteagent/reboot_store_server.h"
#include "platform/unique_fd.h"

namespace remoteagent::testing {

class StoreListener {
  public:
    StoreListener(std::filesystem::path path, StoreEnvironment environment)
        : path_(std::move(path)), environment_(std::move(environment)) {
        listener_.Reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.Get(), 8) != 0) {
            listener_.Reset();
            return;
        }
        thread_ = std::thread([this] { Run(); });
    }
    ~StoreListener() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = ::write(stop_.Get(), &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        std::filesystem::remove(path_);
    }
    bool Listening() const { return static_cast<bool>(listener_); }
    std::vector<int> Answers() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answers_;
    }

  private:
    void Run() {
        for (;;) {
            pollfd polled[2] = {{stop_.Get(), POLLIN, 0}, {listener_.Get(), POLLIN, 0}};
            if (::poll(polled, 2, -1) < 0) continue;
            if (polled[0].revents != 0) return;
            platform::UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) continue;
            const int answer = ServeRebootStoreRequest(client.Get(), environment_);
            std::lock_guard<std::mutex> lock(mutex_);
            answers_.push_back(answer);
        }
    }

    std::filesystem::path path_;
    StoreEnvironment environment_;
    platform::UniqueFd listener_;
    platform::UniqueFd stop_{::eventfd(0, EFD_CLOEXEC)};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> answers_;
};

}  // namespace remoteagent::testing
