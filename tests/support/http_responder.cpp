#include "tests/support/http_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {
namespace {

constexpr int kSliceMs = 100;
constexpr int kIdleLimitMs = 15000;
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;

const char* ReasonFor(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 407:
            return "Proxy Authentication Required";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

bool SendAll(int fd, const std::string& data) {
    std::size_t at = 0;
    while (at < data.size()) {
        const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Build(const HttpResponse& response) {
    if (response.raw) return *response.raw;
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       (response.reason.empty() ? ReasonFor(response.status) : response.reason) +
                       "\r\n";
    for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
    if (response.contentLength) {
        text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    if (response.close) text += "Connection: close\r\n";
    text += "\r\n";
    text += response.body;
    return text;
}

bool ParseHead(const std::string& head, HttpRequest& request) {
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const std::size_t s1 = first.find(' ');
    const std::size_t s2 = first.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) return false;
    request.method = first.substr(0, s1);
    request.target = first.substr(s1 + 1, s2 - s1 - 1);
    request.version = first.substr(s2 + 1);
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        lineEnd = head.find("\r\n", at);
        if (lineEnd == std::string::npos) lineEnd = head.size();
        const std::string line = head.substr(at, lineEnd - at);
        at = lineEnd + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    return true;
}

}  // namespace

std::optional<std::string> HttpRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
}

HttpResponse HttpResponse::Text(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.reason = ReasonFor(status);
    response.body = std::move(body);
    return response;
}

HttpResponder::HttpResponder(Handler handler) : handler_(std::move(handler)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpResponder::~HttpResponder() {
    stopping_.store(true);
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
    ::close(listenFd_);
}

std::string HttpResponder::Url(const std::string& path) const {
    return "http://127.0.0.1:" + PortText() + path;
}

std::vector<HttpRequest> HttpResponder::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpResponder::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int connection = connectionCount_.fetch_add(1);
        std::lock_guard lock(mutex_);
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

void HttpResponder::Serve(int fd, int connection) {
    std::string pending;
    char buffer[16384];
    // Reads until `want` bytes are pending or the head is complete; false on close or time-out.
    auto fill = [&](auto done) {
        int idleMs = 0;
        while (!done()) {
            if (stopping_.load() || idleMs >= kIdleLimitMs) return false;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, kSliceMs);
            if (ready == 0) {
                idleMs += kSliceMs;
                continue;
            }
            if (ready < 0 && errno == EINTR) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            pending.append(buffer, static_cast<std::size_t>(n));
            idleMs = 0;
        }
        return true;
    };

    for (;;) {
        std::size_t headEnd = std::string::npos;
        const bool gotHead = fill([&] {
            headEnd = pending.find("\r\n\r\n");
            return headEnd != std::string::npos || pending.size() > kMaxHead;
        });
        if (!gotHead || headEnd == std::string::npos) break;
        HttpRequest request;
        request.connection = connection;
        if (!ParseHead(pending.substr(0, headEnd), request)) break;
        std::size_t bodyLength = 0;
        if (const auto length = request.Header("Content-Length")) {
            bodyLength =
                std::min<std::size_t>(std::strtoul(length->c_str(), nullptr, 10), kMaxBody);
        }
        const std::size_t total = headEnd + 4 + bodyLength;
        if (!fill([&] { return pending.size() >= total; })) break;
        request.body = pending.substr(headEnd + 4, bodyLength);
        request.raw = pending.substr(0, total);
        pending.erase(0, total);

        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        requestCount_.fetch_add(1);
        const HttpResponse response = handler_(request);
        if (!SendAll(fd, Build(response))) break;
        const auto connectionHeader = request.Header("Connection");
        if (response.close ||
            (connectionHeader && ::strcasecmp(connectionHeader->c_str(), "close") == 0)) {
            break;
        }
    }
    std::lock_guard lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace testsupport
