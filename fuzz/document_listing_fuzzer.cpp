// A "List" reply from the server as the document step shapes it, and every entry GetChild
// cuts out of it.
#include <algorithm>
#include <cstdint>

#include "memory_stream.h"
#include "session/documents/document_store_body.h"
#include "session/wire/link_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    netsession::LinkContext context;
    netsession::ClinkPtr listing(
        netsession::NewClink(&context, size, 16, 4022, 0, nullptr, /*zeroBody=*/false));
    if (!listing) return 0;
    std::copy(data, data + size, listing->body);
    if (netsession::ShapeListing(listing.get()) != 0) return 0;
    fuzzing::ReadEverything(listing.get());
    for (int n = 0;; ++n) {
        netsession::ClinkPtr entry(netsession::MakeListingEntry(listing.get(), n));
        if (!entry) break;
        fuzzing::ReadEverything(entry.get());
        volatile std::int64_t value = GetInt64(entry.get(), 0, 8);
        (void)value;
    }
    return 0;
}
