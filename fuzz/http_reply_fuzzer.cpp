// HTTP replies as the proxy transports read them: status line, header lines, the link header
// behind them and the message.
#include <cstdint>
#include <memory>

#include "memory_stream.h"
#include "reading_context.h"
#include "session/link/inbound.h"
#include "session/link/link_receive.h"
#include "session/wire/link_context.h"
#include "session/wire/link_http_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::ReadingContext context;
    context.SetKind(netsession::TransportKind::kProxy);
    context.SetStream(netsession::StreamSlot::kMain,
                      std::make_shared<fuzzing::MemoryStream>(std::span(data, size)));
    for (int replies = 0; replies < 32; ++replies) {
        netsession::ClinkPtr message;
        const int result = netsession::ReceiveLinkMessage(context, netsession::StreamSlot::kMain,
                                                          message, {}, false, 0);
        if (result == 1226 || result == 1244) break;  // the input is used up, or credentials
        if (result == 0) netsession::DispatchInbound(context, std::move(message));
    }
    return 0;
}
