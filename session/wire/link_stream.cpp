#include "session/wire/link_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/errors.h"
#include "platform/waitable.h"

namespace netsession {

IoResult LinkStream::TakePending(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min(buffer.size(), pendingEnd_ - pendingAt_);
    std::memcpy(buffer.data(), pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    if (pendingAt_ == pendingEnd_) pendingAt_ = pendingEnd_ = 0;
    return {n, 0};
}

IoResult LinkStream::Receive(std::span<std::uint8_t> buffer) {
    if (pendingAt_ < pendingEnd_) return TakePending(buffer);
    if (buffer.size() >= kReadAhead) return ReceiveSome(buffer);
    if (pending_.size() < kReadAhead) pending_.resize(kReadAhead);
    const IoResult got = ReceiveSome(std::span(pending_.data(), kReadAhead));
    if (got.error != 0 || got.bytes == 0) return got;
    pendingAt_ = 0;
    pendingEnd_ = got.bytes;
    return TakePending(buffer);
}

int LinkStream::WaitReadable(std::uint32_t timeoutMs) {
    if (pendingAt_ < pendingEnd_) return platform::kErrorSuccess;
    return WaitReadableSome(timeoutMs);
}

void LinkStream::Unread(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::vector<std::uint8_t> joined(bytes.begin(), bytes.end());
    joined.insert(joined.end(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingAt_),
                  pending_.begin() + static_cast<std::ptrdiff_t>(pendingEnd_));
    pending_ = std::move(joined);
    pendingAt_ = 0;
    pendingEnd_ = pending_.size();
}

int SendAll(LinkStream& stream, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const IoResult sent = stream.Send(data);
        if (sent.error != 0) return sent.error;
        if (sent.bytes == 0) return platform::kErrorConnectionClosed;
        data = data.subspan(std::min(sent.bytes, data.size()));
    }
    return platform::kErrorSuccess;
}

int ReadExact(LinkStream& stream, std::span<std::uint8_t> buffer) {
    std::size_t have = 0;
    while (have < buffer.size()) {
        const IoResult got = stream.Receive(buffer.subspan(have));
        if (got.error != 0) return got.error;
        if (got.bytes == 0) {
            return have == 0 ? platform::kErrorConnectionClosed : platform::kErrorBadLength;
        }
        have += got.bytes;
    }
    return platform::kErrorSuccess;
}

namespace {

bool IsBlocking(int fd) {
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

}  // namespace

SocketLinkStream::SocketLinkStream(int fd) : fd_(fd), blocking_(IsBlocking(fd)) {}

bool SocketLinkStream::MakeBlocking() {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    blocking_ = true;
    drained_ = false;
    return true;
}

SocketLinkStream::~SocketLinkStream() {
    if (fd_ >= 0) ::close(fd_);
}

IoResult SocketLinkStream::Send(std::span<const std::uint8_t> data) {
    for (;;) {
        if (shutdown_.load()) return {0, platform::kWsaShutdown};
        const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (n >= 0) return {static_cast<std::size_t>(n), 0};
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            const int wait = WaitFor(POLLOUT, platform::kInfinite);
            if (wait != 0) return {0, wait};
            continue;
        }
        return {0, platform::SocketErrorFromErrno(err)};
    }
}

IoResult SocketLinkStream::ReceiveSome(std::span<std::uint8_t> buffer) {
    if (shutdown_.load()) return {0, 0};
    if (drained_ && !blocking_) {
        drained_ = false;
        const int wait = WaitFor(POLLIN, platform::kInfinite);
        if (wait != 0) return {0, wait};
    }
    for (;;) {
        if (shutdown_.load()) return {0, 0};
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n >= 0) {
            drained_ = !blocking_ && static_cast<std::size_t>(n) < buffer.size();
            return {static_cast<std::size_t>(n), 0};
        }
        const int err = errno;
        if (err == EINTR) continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            const int wait = WaitFor(POLLIN, platform::kInfinite);
            if (wait != 0) return {0, wait};
            continue;
        }
        return {0, platform::SocketErrorFromErrno(err)};
    }
}

int SocketLinkStream::WaitReadableSome(std::uint32_t timeoutMs) {
    const int wait = WaitFor(POLLIN, timeoutMs);
    if (wait == platform::kErrorSuccess) drained_ = false;
    return wait;
}

int SocketLinkStream::WaitFor(short events, std::uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    constexpr int kSliceMs = 200;
    const bool forever = timeoutMs == platform::kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    for (;;) {
        if (shutdown_.load()) return platform::kWsaShutdown;
        int slice = kSliceMs;
        if (!forever) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0) return platform::kWaitTimeout;
            slice = static_cast<int>(std::min<long long>(left, kSliceMs));
        }
        pollfd p{fd_, events, 0};
        const int ready = ::poll(&p, 1, slice);
        if (ready > 0) return platform::kErrorSuccess;  // readable, writable, closed or failed
        if (ready < 0 && errno != EINTR) return platform::SocketErrorFromErrno(errno);
    }
}

void SocketLinkStream::Shutdown() {
    shutdown_.store(true);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace netsession
