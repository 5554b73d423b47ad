/*
 * Reads an HTTP reply line by line from a link stream, up to and including the link header that
 * opens its body. ReadHttpLine may receive more than one line and puts the surplus back, so the
 * next line or body read starts at the right byte. ReadHttpReplyHead follows the main path and
 * involves the connection when the status is not 200, while DiscardHttpReply drains a reply nobody
 * needs. Both take the body size from ParseContentLength.
 */
#include "session/wire/link_http_reply.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/errors.h"
#include "platform/nocase.h"
#include "session/wire/wire_header.h"

namespace netsession {
namespace {

// Both prefixes must have the same length, since ParseStatusLine starts reading digits at one
// offset for either.
constexpr std::string_view kStatusPrefix = "HTTP/1.1 ";
// A proxy that speaks HTTP/1.0 answers with this status line; its replies read the same.
constexpr std::string_view kStatusPrefix10 = "HTTP/1.0 ";
constexpr std::uint64_t kMaxContentLength = 0x7FFFFFFF;

// The status number of a status line: 0 and status; kErrorInvalidData when the line is not
// an HTTP/1.1 (or HTTP/1.0) status line.
int ParseStatusLine(const std::string& line, int& status) {
    if (line.compare(0, kStatusPrefix.size(), kStatusPrefix) != 0 &&
        line.compare(0, kStatusPrefix10.size(), kStatusPrefix10) != 0) {
        return platform::kErrorInvalidData;
    }
    std::size_t at = kStatusPrefix.size();
    int value = 0;
    int digits = 0;
    // Five digits always fit an int. A sixth stops the loop on a digit, which then fails the test
    // for a space or the line's end. "HTTP/1.1 200 OK" gives 200, and "HTTP/1.1 200x" is refused.
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 5) {
        value = value * 10 + (line[at] - '0');
        ++at;
        ++digits;
    }
    const bool ended = at == line.size() || line[at] == ' ';
    // Zero must not get through: ReadHttpReplyHead can return the status as its result, where 0
    // means success.
    if (digits == 0 || value == 0 || !ended) return platform::kErrorInvalidData;
    status = value;
    return platform::kErrorSuccess;
}

}  // namespace

int ReadHttpLine(LinkStream& stream, std::string& line) {
    std::array<std::uint8_t, kHttpLineLookAhead> buffer;
    std::size_t have = 0;
    for (;;) {
        // The free part of the buffer is never empty here, because a full buffer ends the loop
        // below. A count of 0 therefore means that the stream has ended.
        const IoResult got = stream.Receive(std::span(buffer).subspan(have));
        if (got.error != 0) {
            // What has arrived of the line goes back, so a later call can start it again from its
            // first byte.
            stream.Unread(std::span(buffer.data(), have));
            return got.error;
        }
        if (got.bytes == 0) {
            return have == 0 ? platform::kErrorConnectionClosed : platform::kErrorBadLength;
        }
        // If "HTTP\r" arrives first and "\n" next, the search resumes at index 4 and finds the
        // pair across the two parts.
        const std::size_t searchFrom = have == 0 ? 0 : have - 1;  // a CR may end the last part
        have += got.bytes;
        for (std::size_t i = searchFrom; i + 1 < have; ++i) {
            if (buffer[i] == '\r' && buffer[i + 1] == '\n') {
                line.assign(reinterpret_cast<const char*>(buffer.data()), i);
                // With 20 bytes held and the CR at index 10, the 8 bytes from index 12 on go back
                // to the stream.
                stream.Unread(std::span(buffer.data() + i + 2, have - i - 2));
                return platform::kErrorSuccess;
            }
        }
        // The line end has to fit in the buffer too, so the longest line accepted has 2046
        // characters.
        if (have == buffer.size()) return platform::kErrorInvalidData;
    }
}

// value is written only when the result is 1.
int ParseContentLength(const std::string& line, std::uint64_t& value) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return 0;
    if (!platform::EqualNoCase(std::string_view(line).substr(0, colon), "Content-Length")) return 0;
    std::size_t at = colon + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = line.size();
    while (end > at && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    // A header with nothing but blanks behind the colon is malformed; it does not count as 0.
    if (at == end) return -1;
    std::uint64_t n = 0;
    for (; at < end; ++at) {
        if (line[at] < '0' || line[at] > '9') return -1;
        n = n * 10 + static_cast<std::uint64_t>(line[at] - '0');
        // Testing after each digit keeps n small enough that the next multiplication cannot
        // overflow, however many digits follow.
        if (n > kMaxContentLength) return -1;
    }
    value = n;
    return 1;
}

int DiscardHttpReply(LinkStream& stream) {
    std::uint64_t length = 0;
    std::string line;
    for (int lines = 0;; ++lines) {
        // The count starts at 0, so up to 101 lines are read: 100 header lines and the empty one.
        if (lines > kMaxHttpHeadLines) return platform::kErrorInvalidData;
        const int read = ReadHttpLine(stream, line);
        if (read != 0) return read;
        if (line.empty()) break;
        std::uint64_t value = 0;
        if (ParseContentLength(line, value) == 1) length = value;
    }
    std::array<std::uint8_t, kHttpLineLookAhead> sink;
    while (length > 0) {
        // A body of 5000 bytes is dropped in parts of 2048, 2048 and 904.
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, sink.size()));
        const int read = ReadExact(stream, std::span(sink.data(), part));
        if (read != 0) return read;
        length -= part;
    }
    return platform::kErrorSuccess;
}

// header must have room for 16 bytes. Since a status number can be returned as the error, a
// nonzero result is not necessarily a platform code.
int ReadHttpReplyHead(LinkContext& connection, StreamSlot slot,
                      std::span<const std::uint8_t> request, std::uint8_t* header) {
    std::shared_ptr<LinkStream> stream = connection.Stream(slot);
    if (!stream) return platform::kWsaNotSocket;

    // The status line; a status other than 200 gets one answer from the proxy step, which
    // may repeat the request and leave the new reply (its status line read or not) behind.
    std::string line;
    bool proxyAsked = false;
    bool statusRead = false;
    // The loop runs at most twice. After a successful proxy step it either reads the new status
    // line or, when statusRead came back true, goes straight on to the header lines.
    while (!statusRead) {
        const int read = ReadHttpLine(*stream, line);
        if (read != 0) return read;
        int status = 0;
        if (ParseStatusLine(line, status) != 0) return platform::kErrorInvalidData;
        if (status == 200) break;
        // The proxy step has had its one turn, so a second status other than 200 goes to the
        // caller.
        if (proxyAsked) return status;
        proxyAsked = true;
        const int answered = connection.HandleProxyStatus(slot, status, request, statusRead);
        if (answered != 0) return answered;
        // The proxy step may have put another stream in the slot, so the pointer held so far must
        // not be used for the new reply.
        stream = connection.Stream(slot);
        if (!stream) return platform::kWsaNotSocket;
    }

    std::uint64_t contentLength = 0;
    for (int lines = 0;; ++lines) {
        if (lines > kMaxHttpHeadLines) return platform::kErrorInvalidData;
        const int read = ReadHttpLine(*stream, line);
        if (read != 0) return read;
        if (line.empty()) break;
        std::uint64_t value = 0;
        const int parsed = ParseContentLength(line, value);
        if (parsed < 0) return platform::kErrorInvalidData;
        if (parsed > 0) contentLength = value;
    }

    if (contentLength == 0) {
        // Nothing more is read from the stream; the caller gets a locally made header in the same
        // wire form as a received one.
        LINK_HEADER empty;
        empty.channel = kServerChannel;
        empty.messageId = kEmptyReplyMessageId;
        WriteLinkHeader(empty, header);
        return platform::kErrorSuccess;
    }
    // A reply that carries a message holds at least its header.
    if (contentLength < kLinkHeaderSize) return platform::kErrorInvalidData;
    // Only the link header is taken. With a Content-Length of 50, the other 34 bytes stay on the
    // stream for the caller.
    return ReadExact(*stream, std::span(header, kLinkHeaderSize));
}

}  // namespace netsession
