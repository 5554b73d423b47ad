// The loopback server's reader of HTTP requests: the head, the body behind it, and the query
// and escapes of the GET requests.
#include <cstdint>
#include <span>
#include <string>

#include "testserver/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> rest(data, size);
    // Requests back to back, as a keep-alive socket holds them.
    for (int requests = 0; requests < 16 && !rest.empty(); ++requests) {
        (void)testserver::HasWholeHttpHead(rest);
        testserver::HttpRequest request;
        const auto result = testserver::ParseHttpRequest(rest, 1u << 16, request);
        if (result.state != testserver::HttpParse::kComplete) break;
        if (result.consumed == 0 || result.consumed > rest.size()) __builtin_trap();
        for (const auto& [name, value] : testserver::SplitQuery(request.query))
            (void)(name.size() + value.size());
        std::string decoded;
        (void)testserver::PercentDecode(request.path, decoded, false);
        (void)request.Header("Connection");
        rest = rest.subspan(result.consumed);
    }
    return 0;
}
