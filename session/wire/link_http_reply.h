// Reading the head of an HTTP reply on the proxy transports (kinds 2 and 3): the status line,
// the header lines, and behind the empty line the 16-byte link header of the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "session/wire/link_context.h"
#include "session/wire/link_stream.h"

namespace netsession {

// A line is looked for within this many bytes.
inline constexpr std::size_t kHttpLineLookAhead = 2048;
// A head with more lines than this is refused.
inline constexpr int kMaxHttpHeadLines = 100;
// The local message that stands for a reply without a message.
inline constexpr std::uint16_t kEmptyReplyMessageId = 2003;
inline constexpr std::uint16_t kServerChannel = 8;

// Reads one line that ends in "\r\n" and returns it without them. 0; kErrorInvalidData (13)
// when no line end comes within 2048 bytes; kErrorConnectionClosed when the stream ended
// before the first byte, kErrorBadLength part-way; or the stream's error.
int ReadHttpLine(LinkStream& stream, std::string& line);

// The value of a "Content-Length:" header line (name without regard to case): 1 and the
// value; 0 when the line is another header; -1 when the value is not a number.
int ParseContentLength(const std::string& line, std::uint64_t& value);

// Reads and drops the rest of a reply: its header lines up to the empty one, then the
// Content-Length bytes of body in parts of up to 2048. 0 or an error.
int DiscardHttpReply(LinkStream& stream);

// Reads the reply head on the stream in slot and fills the 16 header bytes: with a positive
// Content-Length they are read from the stream; without one, or with 0, they are the header
// of message 2003 on channel 8 with an empty body. A status other than 200 is handed once to
// the connection's HandleProxyStatus with request; when that repeats the request with
// success, the new reply is read instead. Returns 0; kErrorInvalidData when the status line
// is not "HTTP/1.1 <status>" (or "HTTP/1.0 <status>") or the head is malformed; the status number; or a stream error.
int ReadHttpReplyHead(LinkContext& connection, StreamSlot slot,
                      std::span<const std::uint8_t> request, std::uint8_t* header);

}  // namespace netsession
