// A raw frame stream as the direct transport reads it: headers, bodies, every coding, batches.
#include <cstdint>
#include <memory>
#include <string>

#include "memory_stream.h"
#include "reading_context.h"
#include "session/link/inbound.h"
#include "session/link/link_receive.h"
#include "session/wire/link_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::ReadingContext context;
    context.SetKind(netsession::TransportKind::kTcp);
    // Exactly 16 characters, matching the length passed below; a shorter literal would have the
    // cipher given a length beyond its text.
    static const std::string key = "fuzzing-key-0123";
    context.SetCipher(std::make_shared<netsession::CCast128>(key.data(), 16));
    context.SetCipherOn(true);
    context.SetStream(netsession::StreamSlot::kMain,
                      std::make_shared<fuzzing::MemoryStream>(std::span(data, size)));
    // The cap bounds the work for one input, and dropped messages count towards it too.
    for (int messages = 0; messages < 64; ++messages) {
        // A new, empty pointer on each pass; after a successful receive its ownership moves on to
        // the dispatch.
        netsession::ClinkPtr message;
        const int result = netsession::ReceiveLinkMessage(context, netsession::StreamSlot::kMain,
                                                          message, {}, false, 0);
        if (result == 13) continue;  // dropped; the stream is still in step
        if (result != 0) break;
        netsession::DispatchInbound(context, std::move(message));
    }
    return 0;
}
