#include "testserver/http_request.h"

#include <algorithm>
#include <cstring>

#include "platform/nocase.h"

namespace testserver {
namespace {

std::string_view AsText(std::span<const std::uint8_t> data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool ParseDecimal(std::string_view text, std::size_t limit, std::size_t& out) {
    if (text.empty()) return false;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
        if (value > limit) return false;
    }
    out = value;
    return true;
}

HttpParseResult Refuse(int status) {
    return {HttpParse::kRefused, 0, status};
}

// Reduces an absolute target ("http://host:port/path") to its path.
bool OriginForm(std::string_view target, std::string_view& out) {
    if (!target.empty() && target.front() == '/') {
        out = target;
        return true;
    }
    constexpr std::string_view kScheme = "http://";
    if (target.size() < kScheme.size() ||
        !platform::EqualNoCase(target.substr(0, kScheme.size()), kScheme))
        return false;
    std::string_view rest = target.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    out = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    return true;
}

}  // namespace

const std::string* HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (platform::EqualNoCase(key, name)) return &value;
    return nullptr;
}

bool HasWholeHttpHead(std::span<const std::uint8_t> data) {
    const std::string_view text = AsText(data.first(std::min(data.size(), kMaxHttpHead)));
    return text.find("\r\n\r\n") != std::string_view::npos;
}

HttpParseResult ParseHttpRequest(std::span<const std::uint8_t> data, std::size_t maxBody,
                                 HttpRequest& out) {
    const std::string_view text = AsText(data);
    const std::size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        if (text.size() > kMaxHttpHead) return Refuse(431);
        return {};
    }
    if (headEnd + 4 > kMaxHttpHead) return Refuse(431);

    HttpRequest request;
    std::string_view head = text.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);

    // Request line: method, one blank, target, one blank, version.
    const std::size_t firstBlank = requestLine.find(' ');
    const std::size_t lastBlank = requestLine.rfind(' ');
    if (firstBlank == std::string_view::npos || lastBlank == firstBlank) return Refuse(400);
    request.method = std::string(requestLine.substr(0, firstBlank));
    const std::string_view target = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    const std::string_view version = requestLine.substr(lastBlank + 1);
    if (version == "HTTP/1.0")
        request.http10 = true;
    else if (version != "HTTP/1.1")
        return Refuse(505);
    if (request.method != "GET" && request.method != "POST") return Refuse(405);
    if (target.empty() || target.find(' ') != std::string_view::npos) return Refuse(400);
    for (char c : target)
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) return Refuse(400);
    std::string_view origin;
    if (!OriginForm(target, origin)) return Refuse(400);
    const std::size_t question = origin.find('?');
    request.path = std::string(origin.substr(0, question));
    if (question != std::string_view::npos)
        request.query = std::string(origin.substr(question + 1));

    while (!head.empty()) {
        lineEnd = head.find("\r\n");
        const std::string_view line = head.substr(0, lineEnd);
        head = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return Refuse(400);
        const std::string_view name = line.substr(0, colon);
        if (name.find_first_of(" \t") != std::string_view::npos) return Refuse(400);
        request.headers.emplace_back(std::string(name), std::string(Trim(line.substr(colon + 1))));
    }

    if (request.Header("Transfer-Encoding") != nullptr) return Refuse(501);
    std::size_t length = 0;
    bool haveLength = false;
    for (const auto& [key, value] : request.headers) {
        if (!platform::EqualNoCase(key, "Content-Length")) continue;
        std::size_t parsed = 0;
        if (!ParseDecimal(value, SIZE_MAX / 2, parsed)) return Refuse(400);
        if (haveLength && parsed != length) return Refuse(400);
        length = parsed;
        haveLength = true;
    }
    if (request.method == "POST" && !haveLength) return Refuse(411);
    if (length > maxBody) return Refuse(413);

    const std::size_t bodyStart = headEnd + 4;
    if (data.size() - bodyStart < length) return {};
    request.body.assign(data.begin() + static_cast<std::ptrdiff_t>(bodyStart),
                        data.begin() + static_cast<std::ptrdiff_t>(bodyStart + length));
    out = std::move(request);
    return {HttpParse::kComplete, bodyStart + length, 0};
}

bool PercentDecode(std::string_view in, std::string& out, bool plusIsSpace) {
    out.clear();
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '%') {
            if (i + 2 >= in.size()) return false;
            const int high = hex(in[i + 1]);
            const int low = hex(in[i + 2]);
            if (high < 0 || low < 0) return false;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> SplitQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        std::string name;
        std::string value;
        if (!PercentDecode(item.substr(0, eq), name, true)) continue;
        if (eq != std::string_view::npos && !PercentDecode(item.substr(eq + 1), value, true))
            continue;
        pairs.emplace_back(std::move(name), std::move(value));
    }
    return pairs;
}

const char* HttpReason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

}  // namespace testserver
