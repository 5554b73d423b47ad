/*
 * Reads a link message's strings, its body and a number from it, adding each to a volatile sink so
 * the optimiser can't drop the reads.
 */
#include <cstring>

#include "memory_stream.h"
#include "session/wire/link_message.h"

namespace fuzzing {

void ReadEverything(const _CLINK* message) {
    volatile std::size_t sink = 0;
    for (std::uint32_t i = 0; message->kind == netsession::kClinkStringList && i < message->count;
         ++i) {
        if (const char* s = GetString(message, static_cast<int>(i))) sink = sink + std::strlen(s);
    }
    if (const char* text = GetString(message)) sink = sink + std::strlen(text);
    if (message->sender != nullptr) sink = sink + std::strlen(message->sender);
    // The signed index makes a zero or negative length read nothing.
    for (std::int32_t i = 0; i < message->length; ++i) sink = sink + message->body[i];
    sink = sink + static_cast<std::size_t>(GetInt64(message, 0, 8));
}

}  // namespace fuzzing
