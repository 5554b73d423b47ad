// The loopback server's reader of document-store requests (operation, status, strings), and
// that what it reads builds again into a body that reads the same.
#include <cstdint>
#include <span>

#include "testserver/document_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = testserver::ParseDocumentMessage(std::span(data, size));
    if (!message) return 0;
    const auto body = testserver::BuildDocumentMessage(*message);
    const auto again = testserver::ParseDocumentMessage(body);
    if (!again || again->op != message->op || again->status != message->status ||
        again->strings != message->strings)
        __builtin_trap();
    return 0;
}
