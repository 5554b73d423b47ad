// Helpers for the transport tests: a registry in a temporary folder, a connection record made
// from connection parameters, a receive loop that stands in for the receive thread and the
// control router (it counts speed-test answers and keeps everything else), and a TCP relay
// that counts the connections made through it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/lifecycle/connection_search.h"
#include "session/link/inbound.h"
#include "session/link/link_receive.h"
#include "session/link/transport.h"
#include "session/wire/link_message.h"

namespace transporttest {

// TANDELO_REGISTRY_ROOT in a fresh temporary folder, and no proxy in the environment, for
// the life of the object.
class IsolatedRegistry {
  public:
    IsolatedRegistry() {
        char pattern[] = "/tmp/tandelo-transport-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        folder_ = made != nullptr ? made : "";
        ::setenv("TANDELO_REGISTRY_ROOT", folder_.c_str(), 1);
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
        ::setenv("no_proxy", "", 1);
    }
    ~IsolatedRegistry() {
        ::unsetenv("TANDELO_REGISTRY_ROOT");
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& Folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

struct Parameters {
    std::string servers = "127.0.0.1";
    std::string ports;
    std::optional<std::string> sessionId = "12345";
    std::string userId = "tester";
    std::optional<std::string> proxyHost;
    std::optional<std::string> proxyPort;
    std::optional<std::string> proxyUser;
    std::optional<std::string> proxyPassword;
    std::optional<std::string> proxyDomain;
};

inline std::shared_ptr<netsession::Connection> MakeConnection(const Parameters& p,
                                                              int sessionType = 0) {
    auto connection = std::make_shared<netsession::Connection>(sessionType);
    netsession::ConnectionParameters copy;
    copy[0] = p.servers;
    copy[1] = p.ports;
    copy[2] = p.sessionId;
    copy[3] = p.userId;
    copy[4] = p.proxyHost;
    copy[5] = p.proxyPort;
    copy[6] = p.proxyUser;
    copy[7] = p.proxyPassword;
    copy[9] = p.proxyDomain;
    connection->SetParameters(std::move(copy));
    connection->SetServerAndPortLists(p.servers, p.ports);
    return connection;
}

struct Received {
    std::uint32_t channel = 0;
    std::uint32_t messageId = 0;
    std::vector<std::string> strings;
};

// Reads what the server sends while the transport is up, on the stream the receive thread
// would use; speed-test answers are counted as the control router counts them, and batches
// go to the connection's own routing.
class ReceiveLoop {
  public:
    explicit ReceiveLoop(std::shared_ptr<netsession::Connection> connection)
        : connection_(std::move(connection)), thread_([this] { Run(); }) {}
    ~ReceiveLoop() { Stop(); }

    // Stops the connection (closing its streams ends a blocked read) and the loop.
    void Stop() {
        if (!thread_.joinable()) return;
        stop_.store(true);
        connection_->RequestStop();
        netsession::CloseTransport(*connection_);
        thread_.join();
    }

    // The first message received on the channel with the id, waiting up to the time-out.
    // With text, only a message whose first string is the text.
    std::optional<Received> WaitFor(std::uint32_t channel, std::uint32_t messageId,
                                    std::chrono::milliseconds timeout,
                                    std::optional<std::string> text = std::nullopt) {
        std::unique_lock lock(mutex_);
        std::optional<Received> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const Received& r : received_) {
                if (r.channel == channel && r.messageId == messageId &&
                    (!text || (!r.strings.empty() && r.strings[0] == *text))) {
                    found = r;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

  private:
    void Run() {
        while (!stop_.load()) {
            if (!connection_->TransportUp().Wait(50)) continue;
            while (!stop_.load()) {
                const netsession::TransportKind kind = connection_->Kind();
                netsession::ClinkPtr message;
                const int result =
                    netsession::ReceiveLinkMessage(*connection_, netsession::ReceiveSlot(kind),
                                                   message, {}, connection_->IsHttp(), 0);
                if (result == platform::kErrorInvalidData) continue;
                if (result != 0) break;
                if (message->channel == netsession::kLinkBatchChannel) {
                    // The connection's own routing splits a batch; its control router counts
                    // the speed-test answers in it.
                    netsession::DispatchInbound(*connection_, std::move(message));
                    continue;
                }
                if (netsession::CountSpeedTestAnswer(*connection_, message.get())) continue;
                Received r;
                r.channel = message->channel;
                r.messageId = message->messageId;
                for (int i = 0; i < 8; ++i) {
                    const char* text = GetString(message.get(), i);
                    if (text == nullptr && i >= static_cast<int>(message->count)) break;
                    r.strings.emplace_back(text != nullptr ? text : "");
                }
                std::lock_guard lock(mutex_);
                received_.push_back(std::move(r));
                changed_.notify_all();
            }
        }
    }

    std::shared_ptr<netsession::Connection> connection_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    std::thread thread_;
};

// A TCP relay on a free loopback port to an upstream port; counts the connections accepted.
class CountingRelay {
  public:
    explicit CountingRelay(std::uint16_t upstream) : upstream_(upstream) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 64);
        socklen_t length = sizeof address;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~CountingRelay() {
        stop_.store(true);
        acceptor_.join();
        for (std::thread& pipe : pipes_) pipe.join();
        ::close(listen_);
    }
    std::string PortText() const { return std::to_string(port_); }
    int Connections() const { return connections_.load(); }

  private:
    void Accept() {
        while (!stop_.load()) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(upstream_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            connections_.fetch_add(1);
            pipes_.emplace_back([this, client, server] { Pipe(client, server); });
        }
    }
    void Pipe(int a, int b) {
        char buffer[16384];
        bool open = true;
        while (open && !stop_.load()) {
            pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(p, 2, 50) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 ||
                    ::send(p[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
                    open = false;
                }
            }
        }
        ::close(a);
        ::close(b);
    }

    std::uint16_t upstream_;
    int listen_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    std::vector<std::thread> pipes_;
};

}  // namespace transporttest
