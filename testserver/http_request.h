// Incremental reader of the HTTP requests that reach the server: the POST transports and the
// GET requests for the settings page and server files. It takes the bytes received so far and
// either asks for more, hands back one complete request, or refuses the request with the status
// to answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testserver {

struct HttpRequest {
    std::string method;  // "GET" or "POST"
    std::string path;    // origin path, e.g. "/Proxy"; an absolute target loses scheme and host
    std::string query;   // what followed '?', without it
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
    bool http10 = false;

    // The value of the first header of that name (compared without regard to case).
    const std::string* Header(std::string_view name) const;
};

enum class HttpParse { kNeedMore, kComplete, kRefused };

struct HttpParseResult {
    HttpParse state = HttpParse::kNeedMore;
    std::size_t consumed = 0;  // bytes of the buffer that the complete request took
    int status = 0;            // for kRefused: the HTTP status to answer before closing
};

inline constexpr std::size_t kMaxHttpHead = 8192;

// Reads one request from the start of `data`. A body longer than `maxBody` is refused (413).
HttpParseResult ParseHttpRequest(std::span<const std::uint8_t> data, std::size_t maxBody,
                                 HttpRequest& out);

// True when the bytes hold a request head up to its empty line (within kMaxHttpHead bytes).
bool HasWholeHttpHead(std::span<const std::uint8_t> data);

// Splits a query text "A=1&B=2" into its decoded name and value pairs.
std::vector<std::pair<std::string, std::string>> SplitQuery(std::string_view query);

// Undoes %XX escapes (and '+' as a blank when `plusIsSpace`); false on a broken escape.
bool PercentDecode(std::string_view in, std::string& out, bool plusIsSpace);

// The reason text for the statuses the server answers.
const char* HttpReason(int status);

}  // namespace testserver
