#include "session/proxy/proxy_http.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/errors.h"
#include "platform/nocase.h"

namespace netsession {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kSliceMs = 200;
constexpr std::size_t kLineLimit = 2048;

std::uint32_t MsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<std::uint32_t>(left.count());
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Splits "Name: value" into the name and the trimmed value; false without a colon.
bool SplitHeader(std::string_view line, std::string_view& name, std::string_view& value) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    name = Trim(line.substr(0, colon));
    value = Trim(line.substr(colon + 1));
    return true;
}

int ParseDecimal(std::string_view text, std::uint64_t limit, std::uint64_t& value) {
    if (text.empty()) return platform::kErrorInvalidData;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n > limit) {
        return platform::kErrorInvalidData;
    }
    value = n;
    return platform::kErrorSuccess;
}

// Reads and drops count bytes.
int Skip(LinkStream& stream, const ProxyDeadline& deadline, std::uint64_t count) {
    std::array<std::uint8_t, kLineLimit> sink;
    while (count > 0) {
        const int wait = deadline.WaitReadable(stream);
        if (wait != 0) return wait;
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, sink.size()));
        const IoResult got = stream.Receive(std::span(sink.data(), part));
        if (got.error != 0) return got.error;
        if (got.bytes == 0) return platform::kErrorBadLength;
        count -= got.bytes;
    }
    return platform::kErrorSuccess;
}

int DiscardChunks(LinkStream& stream, const ProxyDeadline& deadline) {
    std::uint64_t total = 0;
    std::string line;
    for (;;) {
        int read = ReadProxyLine(stream, deadline, line);
        if (read != 0) return read;
        std::string_view size = Trim(std::string_view(line).substr(0, line.find(';')));
        std::uint64_t n = 0;
        const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), n, 16);
        if (size.empty() || ec != std::errc() || end != size.data() + size.size()) {
            return platform::kErrorInvalidData;
        }
        if (n > kMaxProxyBody - total) return platform::kErrorInvalidData;
        total += n;
        if (n == 0) break;
        read = Skip(stream, deadline, n);
        if (read != 0) return read;
        read = ReadProxyLine(stream, deadline, line);  // the chunk's own line end
        if (read != 0) return read;
        if (!line.empty()) return platform::kErrorInvalidData;
    }
    // Trailer lines up to the empty one.
    for (int lines = 0;; ++lines) {
        if (lines > kMaxProxyHeadLines) return platform::kErrorInvalidData;
        const int read = ReadProxyLine(stream, deadline, line);
        if (read != 0) return read;
        if (line.empty()) return platform::kErrorSuccess;
    }
}

}  // namespace

ProxyDeadline::ProxyDeadline(std::uint32_t timeoutMs, const platform::Event* stop)
    : end_(Clock::now() + std::chrono::milliseconds(timeoutMs)), stop_(stop) {}

int ProxyDeadline::WaitReadable(LinkStream& stream) const {
    for (;;) {
        if (Stopped()) return platform::kErrorOperationAborted;
        const std::uint32_t left = MsLeft(end_);
        if (left == 0) return platform::kWaitTimeout;
        const int wait = stream.WaitReadable(std::min(left, kSliceMs));
        if (wait != platform::kWaitTimeout) return wait;
    }
}

int ConnectProxySocket(std::string_view host, std::string_view port, std::uint32_t timeoutMs,
                       const platform::Event* stop, std::shared_ptr<LinkStream>& out) {
    std::uint64_t portNumber = 0;
    if (ParseDecimal(port, 65535, portNumber) != 0 || portNumber == 0) {
        return platform::kErrorInvalidParameter;
    }
    if (host.empty()) return platform::kErrorInvalidParameter;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string hostText(host);
    const std::string portText = std::to_string(portNumber);
    if (::getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &found) != 0 || !found) {
        return platform::kWsaHostNotFound;
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, std::min<std::size_t>(sizeof address, found->ai_addrlen));
    ::freeaddrinfo(found);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return platform::SocketErrorFromErrno(errno);
    auto stream = std::make_shared<SocketLinkStream>(fd);  // owns fd from here

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return platform::SocketErrorFromErrno(errno);
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (stop != nullptr && stop->IsSet()) return platform::kErrorOperationAborted;
            const std::uint32_t left = MsLeft(end);
            if (left == 0) return platform::kWaitTimeout;
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kSliceMs)));
            if (ready < 0 && errno != EINTR) return platform::SocketErrorFromErrno(errno);
            if (ready > 0) break;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) return platform::SocketErrorFromErrno(error);
    }
    // Requests go out whole; waiting for more to send would only delay each exchange.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Connected: from here a read waits in its own receive call, without a readiness wait
    // before each message. A stream left non-blocking still works, at one more call a read.
    stream->MakeBlocking();
    out = std::move(stream);
    return platform::kErrorSuccess;
}

int ReadProxyLine(LinkStream& stream, const ProxyDeadline& deadline, std::string& line) {
    std::array<std::uint8_t, kLineLimit> buffer;
    std::size_t have = 0;
    for (;;) {
        const int wait = deadline.WaitReadable(stream);
        if (wait != 0) {
            stream.Unread(std::span(buffer.data(), have));
            return wait;
        }
        const IoResult got = stream.Receive(std::span(buffer).subspan(have));
        if (got.error != 0) {
            stream.Unread(std::span(buffer.data(), have));
            return got.error;
        }
        if (got.bytes == 0) {
            return have == 0 ? platform::kErrorConnectionClosed : platform::kErrorBadLength;
        }
        const std::size_t searchFrom = have == 0 ? 0 : have - 1;
        have += got.bytes;
        for (std::size_t i = searchFrom; i + 1 < have; ++i) {
            if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
                line.assign(reinterpret_cast<const char*>(buffer.data()), i);
                stream.Unread(std::span(buffer.data() + i + 2, have - i - 2));
                return platform::kErrorSuccess;
            }
        }
        if (have == buffer.size()) return platform::kErrorInvalidData;
    }
}

int ParseProxyStatusLine(std::string_view line, int& status) {
    if (!line.starts_with("HTTP/1.1 ") && !line.starts_with("HTTP/1.0 ")) {
        return platform::kErrorInvalidData;
    }
    const std::string_view code = line.substr(9, 3);
    if (code.size() != 3 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return platform::kErrorInvalidData;
    }
    if (line.size() > 12 && line[12] != ' ') return platform::kErrorInvalidData;
    status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    return platform::kErrorSuccess;
}

int ReadProxyHeaderLines(LinkStream& stream, const ProxyDeadline& deadline, ProxyReplyHead& head) {
    head = ProxyReplyHead{};
    std::string line;
    for (int lines = 0;; ++lines) {
        if (lines > kMaxProxyHeadLines) return platform::kErrorInvalidData;
        const int read = ReadProxyLine(stream, deadline, line);
        if (read != 0) return read;
        if (line.empty()) return platform::kErrorSuccess;
        std::string_view name;
        std::string_view value;
        if (!SplitHeader(line, name, value)) continue;
        if (platform::EqualNoCase(name, "Proxy-Authenticate")) {
            head.authenticate.emplace_back(value);
        } else if (platform::EqualNoCase(name, "Content-Length")) {
            std::uint64_t length = 0;
            if (ParseDecimal(value, kMaxProxyBody, length) != 0) return platform::kErrorInvalidData;
            if (head.hasLength && length != head.contentLength) return platform::kErrorInvalidData;
            head.hasLength = true;
            head.contentLength = length;
        } else if (platform::EqualNoCase(name, "Transfer-Encoding")) {
            head.chunked = platform::FoldCase(value).find("chunked") != std::string::npos;
        }
    }
}

int DiscardProxyBody(LinkStream& stream, const ProxyDeadline& deadline,
                     const ProxyReplyHead& head) {
    if (head.chunked) return DiscardChunks(stream, deadline);
    if (head.hasLength) return Skip(stream, deadline, head.contentLength);
    return platform::kErrorSuccess;
}

}  // namespace netsession
