/*
 * Pulls whole messages out of a plug-in into one reused buffer and hands each to a callback,
 * growing the buffer when the plug-in answers with a larger size and ending quietly when memory
 * runs out.
 */
#include "session/plugin_host/plugin_send_loop.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/debug.h"

namespace netsession {

void PullPluginMessages(plugin::SendMsgFn sendMsg,
                        const std::function<bool(std::span<const std::uint8_t>)>& deliver) {
    if (sendMsg == nullptr) return;
    std::vector<char> buffer;
    try {
        buffer.resize(kSendBufferSize);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (;;) {
        const auto capacity = static_cast<std::int32_t>(buffer.size());
        std::int32_t flag = 0;  // whole messages only: never ask for part of one
        const std::int32_t count = sendMsg(buffer.data(), capacity, &flag);
        if (count <= 0) return;
        // Nothing is delivered for such an answer: 10000 against a capacity of 4096 grows the
        // buffer to 10000 and repeats the call.
        if (count > capacity) {
            if (capacity >= plugin::kMaxMessageSize) {
                platform::DebugLine("plug-in asks for " + std::to_string(count) +
                                    " bytes, more than the largest message");
                return;
            }
            try {
                std::vector<char>().swap(buffer);  // the old buffer goes first
                buffer.resize(static_cast<std::size_t>(std::min(count, plugin::kMaxMessageSize)));
            } catch (const std::bad_alloc&) {
                return;
            }
            continue;
        }
        // The span points into the reused buffer, so deliver must copy whatever it needs after it
        // returns.
        const std::span<const std::uint8_t> message(
            reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(count));
        if (!deliver(message)) return;
    }
}

}  // namespace netsession
