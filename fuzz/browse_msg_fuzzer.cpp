// The co-browse message reader: any bytes either refuse or give strings that lie inside the
// message; a message that reads is rebuilt by its type's builder and read back the same.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "plugins/webshare/browse_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = webshare::ReadBrowseMsg(std::span<const std::uint8_t>(data, size));
    if (!message) return 0;
    if (message->stringA.size() >= size || message->value.size() >= size) std::abort();
    if (message->docIndex < 0 || message->docCount < 0 || message->element < 0) std::abort();
    if (message->type == webshare::BM_FAVORITE) {
        const auto again = webshare::ReadBrowseMsg(webshare::BuildFavoriteMsg(
            message->folder, message->title, message->address));
        if (!again || again->folder != message->folder || again->address != message->address)
            std::abort();
    }
    if (message->type == webshare::BM_TEXT || message->type == webshare::BM_TEXTAREA) {
        const webshare::DocumentRef doc{message->stringA, message->stringB.value_or(""),
                                        message->docIndex, message->docCount};
        const auto again = webshare::ReadBrowseMsg(
            webshare::BuildTextMsg(message->type, message->value, doc, message->element));
        if (!again || again->value != message->value || again->stringA != message->stringA)
            std::abort();
    }
    return 0;
}
