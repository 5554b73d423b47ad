#include "testserver/tests/hand_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "session/wire/wire_constants.h"

namespace testserver::test {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

void Put(Bytes& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t Get(const Bytes& in, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(in[at + i]) << (8 * i);
    return value;
}

}  // namespace

Bytes Frame(std::uint16_t channel, std::uint16_t id, const Bytes& payload, std::uint16_t connection,
            std::uint32_t aux, std::uint16_t flags) {
    Bytes out = {0x10, 0x04};
    Put(out, static_cast<std::uint32_t>(payload.size() + 11), 3);
    Put(out, channel, 2);
    Put(out, flags, 2);
    Put(out, connection, 2);
    Put(out, id, 2);
    Put(out, aux, 3);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes ScrambledFrame(std::uint16_t channel, std::uint16_t id, const Bytes& payload,
                     std::uint16_t connection) {
    Bytes frame = Frame(channel, id, payload, connection, 0, kHeaderScrambled | kBodyScrambled);
    ScrambleHeaderInPlace(frame);
    ScramblePayloadInPlace(std::span(frame).subspan(16));
    return frame;
}

Bytes Strings(const std::vector<std::string>& strings, const Bytes& prefix) {
    Bytes out = prefix;
    Put(out, static_cast<std::uint32_t>(strings.size()), 2);
    for (const std::string& s : strings) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    return out;
}

Bytes U16s(std::initializer_list<std::uint16_t> values) {
    Bytes out;
    for (std::uint16_t v : values) Put(out, v, 2);
    return out;
}

void ScrambleHeaderInPlace(Bytes& frame) {
    for (int i = 0; i < 5; ++i) frame[11 + i] ^= netsession::kScrambleTable[i];
}

void ScramblePayloadInPlace(std::span<std::uint8_t> payload) {
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= netsession::kScrambleTable[(i + 5) % netsession::kScrambleTableSize];
}

Bytes Greeting(std::uint32_t session, bool scrambleHello) {
    Bytes hello = Frame(6, 0xFFFE, {}, 0, session, scrambleHello ? kHeaderScrambled : 0);
    if (scrambleHello) ScrambleHeaderInPlace(hello);
    Bytes greeting(netsession::kGreeting.begin(), netsession::kGreeting.end());
    std::copy(hello.begin(), hello.end(), greeting.begin() + netsession::kGreetingHelloOffset);
    return greeting;
}

std::vector<std::string> JoinStrings(const std::string& session, const std::string& user,
                                     const std::string& role) {
    return {session,   "Vistaro", user,          role,
            "color",   "",        "Disable",     "Mon Jan  1 00:00:00 2024\n",
            "Disable", "",        "1024",        "768",
            "Win32",   "1.0",     "Application", "Windows Win32",
            "",        "x86",     "Enable",      "11110000000001000"};
}

std::vector<std::string> HandFrame::StringList(std::size_t offset) const {
    std::vector<std::string> out;
    if (payload.size() < offset + 2) return out;
    const std::size_t count = Get(payload, offset, 2);
    std::size_t pos = offset + 2;
    for (std::size_t i = 0; i < count; ++i) {
        const auto nul =
            std::find(payload.begin() + static_cast<std::ptrdiff_t>(pos), payload.end(), 0);
        if (nul == payload.end()) break;
        out.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(pos), nul);
        pos = static_cast<std::size_t>(nul - payload.begin()) + 1;
    }
    return out;
}

std::vector<HandFrame> SplitFrames(Bytes& bytes) {
    std::vector<HandFrame> frames;
    std::size_t at = 0;
    while (bytes.size() - at >= 16) {
        const std::uint32_t length = Get(bytes, at + 2, 3);
        if (length < 11 || bytes.size() - at < 16 + length - 11) break;
        HandFrame frame;
        frame.raw.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 16 + length - 11));
        Bytes header(frame.raw.begin(), frame.raw.begin() + 16);
        frame.channel = static_cast<std::uint16_t>(Get(header, 5, 2));
        frame.flags = static_cast<std::uint16_t>(Get(header, 7, 2));
        if (frame.flags & kHeaderScrambled) ScrambleHeaderInPlace(header);
        frame.connection = static_cast<std::uint16_t>(Get(header, 9, 2));
        frame.id = static_cast<std::uint16_t>(Get(header, 11, 2));
        frame.aux = Get(header, 13, 3);
        frame.payload.assign(frame.raw.begin() + 16, frame.raw.end());
        if (frame.flags & kBodyScrambled) ScramblePayloadInPlace(frame.payload);
        frames.push_back(std::move(frame));
        at += 16 + length - 11;
    }
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return frames;
}

// ---------------------------------------------------------------------------------------------

SocketClient::SocketClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    const int one = 1;
    if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

SocketClient::~SocketClient() {
    Close();
}

void SocketClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool SocketClient::Send(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

bool SocketClient::Send(const std::string& text) {
    return Send(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()));
}

std::optional<Bytes> SocketClient::ReadExact(std::size_t n, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pending_.size() < n && fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, MsLeft(deadline)) <= 0) return std::nullopt;
        std::uint8_t buffer[65536];
        const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        pending_.insert(pending_.end(), buffer, buffer + got);
    }
    if (pending_.size() < n) return std::nullopt;
    Bytes out(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

Bytes SocketClient::ReadUntilClosed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Bytes out = std::move(pending_);
    pending_.clear();
    while (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, MsLeft(deadline)) <= 0) break;
        std::uint8_t buffer[65536];
        const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

bool SocketClient::WaitClosed(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    pending_.clear();
    while (fd_ >= 0) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
        std::uint8_t buffer[65536];
        const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

bool RawClient::Hello(std::uint32_t session) {
    if (!Send(Greeting(session))) return false;
    const auto answer = ReadExact(netsession::kGreetingAnswerSize, 5s);
    if (!answer || !std::equal(answer->begin(), answer->end(), netsession::kGreetingAnswer.begin()))
        return false;
    const auto hello = ReadFrame();
    if (!hello || hello->id != 0xFFFE) return false;
    id_ = hello->connection;
    return id_ != 0;
}

std::optional<HandFrame> RawClient::ReadFrame(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const auto header = ReadExact(16, std::chrono::milliseconds(MsLeft(deadline)));
    if (!header) return std::nullopt;
    const std::uint32_t length = Get(*header, 2, 3);
    if (length < 11) return std::nullopt;
    const auto payload = ReadExact(length - 11, std::chrono::milliseconds(MsLeft(deadline)));
    if (!payload) return std::nullopt;
    Bytes bytes = *header;
    bytes.insert(bytes.end(), payload->begin(), payload->end());
    auto frames = SplitFrames(bytes);
    if (frames.size() != 1) return std::nullopt;
    return std::move(frames[0]);
}

std::optional<HandFrame> RawClient::ReadUntil(std::uint16_t channel, std::uint16_t id,
                                              std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        auto frame = ReadFrame(std::chrono::milliseconds(MsLeft(deadline)));
        if (!frame) return std::nullopt;
        if (frame->channel == channel && frame->id == id) return frame;
    }
}

std::optional<std::string> RawClient::Join(const std::string& session, const std::string& user,
                                           const std::string& role) {
    if (!Send(Frame(6, 4004, Strings(JoinStrings(session, user, role)), id_))) return std::nullopt;
    const auto answer = ReadUntil(0, 4004);
    if (!answer) return std::nullopt;
    const auto strings = answer->StringList();
    if (strings.size() != 50) return std::nullopt;
    return strings[0];
}

// ---------------------------------------------------------------------------------------------

std::optional<HttpReply> ReadHttpReply(SocketClient& client, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string head;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        const auto byte = client.ReadExact(1, std::chrono::milliseconds(MsLeft(deadline)));
        if (!byte || head.size() > 8192) return std::nullopt;
        head.push_back(static_cast<char>((*byte)[0]));
    }
    HttpReply reply;
    reply.head = head;
    if (head.compare(0, 9, "HTTP/1.1 ") != 0) return std::nullopt;
    reply.status = std::stoi(head.substr(9, 3));
    std::size_t length = 0;
    const std::size_t at = head.find("Content-Length: ");
    if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
    const auto body = client.ReadExact(length, std::chrono::milliseconds(MsLeft(deadline)));
    if (!body) return std::nullopt;
    reply.body = *body;
    return reply;
}

std::string PostHead(std::uint16_t port, const std::string& path, std::size_t length) {
    const std::string server = "127.0.0.1:" + std::to_string(port);
    return "POST http://" + server + path + " HTTP/1.1\r\nHost: " + server +
           "\r\nContent-Type: application/octet-stream\r\nProxy-Connection: Keep-Alive"
           "\r\nProxy-Authorization: \r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
}

}  // namespace testserver::test
