// The HTTP side of talking to a proxy during authentication: connecting a socket to it, and
// reading its replies with a bound on every wait (a deadline for the whole reply, and the
// connection's stop event).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"
#include "session/wire/link_stream.h"

namespace netsession {

// How long a proxy may take to accept a connection or to answer one request.
inline constexpr std::uint32_t kProxyConnectTimeoutMs = 30000;
inline constexpr std::uint32_t kProxyReplyTimeoutMs = 30000;
// A reply head with more lines than this is refused.
inline constexpr int kMaxProxyHeadLines = 100;
// A challenge body longer than this is not read (the connection is not reused then).
inline constexpr std::uint64_t kMaxProxyBody = 16 * 1024 * 1024;

// The end of a bounded wait, and the event that ends it early.
class ProxyDeadline {
  public:
    ProxyDeadline(std::uint32_t timeoutMs, const platform::Event* stop);

    // 0 when the stream has data (or has closed); kWaitTimeout (258) when the deadline
    // passed; kErrorOperationAborted (995) when the stop event was set; or the stream's error.
    int WaitReadable(LinkStream& stream) const;
    bool Stopped() const { return stop_ != nullptr && stop_->IsSet(); }

  private:
    std::chrono::steady_clock::time_point end_;
    const platform::Event* stop_;
};

// Connects a TCP socket to the proxy (a dotted address or a host name, and a decimal port)
// within timeoutMs. 0 and the stream; 87 for a port that is not a number from 1 to 65535;
// kWsaHostNotFound when the name has no IPv4 address; 258 on time-out; 995 when stop was
// set; or the socket error.
int ConnectProxySocket(std::string_view host, std::string_view port, std::uint32_t timeoutMs,
                       const platform::Event* stop, std::shared_ptr<LinkStream>& out);

// One line ending in "\r\n", returned without it; bytes read past it are handed back to the
// stream. 13 when no line end comes within 2048 bytes; 1226 when the stream ended before the
// first byte, 24 part-way; or the deadline's error.
int ReadProxyLine(LinkStream& stream, const ProxyDeadline& deadline, std::string& line);

// The status of an "HTTP/1.1 " or "HTTP/1.0 " status line: 0 and the three-digit status,
// else 13.
int ParseProxyStatusLine(std::string_view line, int& status);

// What the header lines of a reply say.
struct ProxyReplyHead {
    std::vector<std::string> authenticate;  // the values of the "Proxy-Authenticate:" lines
    bool hasLength = false;
    std::uint64_t contentLength = 0;
    bool chunked = false;
};

// Reads the header lines up to the empty line (the status line is already read). 0, 13 for a
// malformed head (too many lines, a bad Content-Length), or a read error.
int ReadProxyHeaderLines(LinkStream& stream, const ProxyDeadline& deadline, ProxyReplyHead& head);

// Reads and drops the body that the head announces (Content-Length bytes, or chunks). 0, 13
// for a malformed or oversized body, or a read error.
int DiscardProxyBody(LinkStream& stream, const ProxyDeadline& deadline, const ProxyReplyHead& head);

}  // namespace netsession
