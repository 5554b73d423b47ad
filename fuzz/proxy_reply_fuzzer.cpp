// A proxy's reply as the authentication rounds read it: status line, header lines, body.
#include <cstdint>
#include <memory>
#include <string>

#include "memory_stream.h"
#include "session/proxy/proxy_http.h"
#include "session/wire/link_http_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::MemoryStream stream(std::span(data, size));
    // Built once before the loop, so all the replies share one deadline.
    const netsession::ProxyDeadline deadline(1000, nullptr);
    for (int replies = 0; replies < 8; ++replies) {
        std::string line;
        if (netsession::ReadHttpLine(stream, line) != 0) break;
        int status = 0;
        if (netsession::ParseProxyStatusLine(line, status) != 0) break;
        netsession::ProxyReplyHead head;
        if (netsession::ReadProxyHeaderLines(stream, deadline, head) != 0) break;
        // Goes by the head just read. All the steps draw on one stream, so without this one the
        // next pass would take body bytes for a status line.
        if (netsession::DiscardProxyBody(stream, deadline, head) != 0) break;
    }
    return 0;
}
