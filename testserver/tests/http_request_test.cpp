#include "testserver/http_request.h"

#include <gtest/gtest.h>

#include <string>

namespace testserver {
namespace {

std::span<const std::uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(HttpRequest, CompleteRequestsGiveTheirPathQueryAndBody) {
    HttpRequest request;
    const std::string get = "GET /dovx$/netsession.asp?SID=1&UID=2 HTTP/1.1\r\nHost: x\r\n\r\n";
    auto result = ParseHttpRequest(AsBytes(get), 100, request);
    ASSERT_EQ(result.state, HttpParse::kComplete);
    EXPECT_EQ(result.consumed, get.size());
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/dovx$/netsession.asp");
    EXPECT_EQ(request.query, "SID=1&UID=2");
    ASSERT_NE(request.Header("host"), nullptr);
    EXPECT_EQ(*request.Header("HOST"), "x");

    // The absolute target a proxy transport sends; what follows the body is the next request.
    const std::string post =
        "POST http://127.0.0.1:80/Proxy HTTP/1.1\r\ncontent-length:  3 \r\n\r\nabcPOST ";
    result = ParseHttpRequest(AsBytes(post), 100, request);
    ASSERT_EQ(result.state, HttpParse::kComplete);
    EXPECT_EQ(result.consumed, post.size() - 5);
    EXPECT_EQ(request.path, "/Proxy");
    EXPECT_EQ(std::string(request.body.begin(), request.body.end()), "abc");

    result = ParseHttpRequest(AsBytes("POST http://host HTTP/1.0\r\nContent-Length: 0\r\n\r\n"),
                              100, request);
    ASSERT_EQ(result.state, HttpParse::kComplete);
    EXPECT_EQ(request.path, "/");
    EXPECT_TRUE(request.http10);
}

TEST(HttpRequest, PartsOfARequestAskForMore) {
    HttpRequest request;
    for (const std::string text :
         {"", "GET / HTTP/1.1\r\nHost:", "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc"})
        EXPECT_EQ(ParseHttpRequest(AsBytes(text), 100, request).state, HttpParse::kNeedMore)
            << text;
}

TEST(HttpRequest, BrokenRequestsAreRefusedWithTheirStatus) {
    const std::pair<std::string, int> cases[] = {
        {"POST / HTTP/1.1\r\n\r\n", 411},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 3a\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"PUT / HTTP/1.1\r\n\r\n", 405},
        {"GET / HTTP/3\r\n\r\n", 505},
        {"GET /\r\n\r\n", 400},
        {"GET ftp://x/ HTTP/1.1\r\n\r\n", 400},
        {"GET /a b HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: " + std::string(9000, 'y'), 431},
    };
    for (const auto& [text, status] : cases) {
        HttpRequest request;
        const auto result = ParseHttpRequest(AsBytes(text), 100, request);
        EXPECT_EQ(result.state, HttpParse::kRefused) << text.substr(0, 60);
        EXPECT_EQ(result.status, status) << text.substr(0, 60);
    }
}

TEST(HttpRequest, QueriesAreSplitAndDecoded) {
    const auto pairs = SplitQuery("SID=a%20b+c&UID=&MID=1&&bad=%zz&flag");
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"SID", "a b c"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"UID", ""}));
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"MID", "1"}));
    EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"flag", ""}));
    std::string out;
    EXPECT_FALSE(PercentDecode("%4", out, false));
    EXPECT_FALSE(PercentDecode("abc%", out, false));
    EXPECT_TRUE(PercentDecode("%2e%2E+", out, false));
    EXPECT_EQ(out, "..+");
}

}  // namespace
}  // namespace testserver
