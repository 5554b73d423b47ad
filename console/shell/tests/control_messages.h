// Control messages as netsession hands them to the console's control callback: a string list,
// a text, or a raw body; each owned by a CMessage, as the callback receives it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "console/shell/control_callback.h"
#include "session/wire/string_list.h"

namespace consoletest {

inline std::unique_ptr<CMessage> Strings(std::uint32_t id, std::uint32_t channel,
                                         std::vector<const char*> strings,
                                         std::uint32_t sender = 0) {
    auto body = netsession::PackStringList(strings, 0, 0, false).value();
    _CLINK* link = netsession::NewClink(nullptr, body.size(), channel, id, 0, nullptr);
    std::memcpy(link->body, body.data(), body.size());
    netsession::StringArray array;
    std::uint32_t count = 0;
    EXPECT_EQ(netsession::UnpackStringList(link->body, body.size(), 0, true, array, count), 0);
    link->kind = netsession::kClinkStringList;
    link->count = count;
    link->strings.list = array.release();
    link->flags |= netsession::kClinkOwnsStrings;
    link->senderConnection = sender;
    return std::make_unique<CMessage>(link);
}

inline std::unique_ptr<CMessage> Text(std::uint32_t id, const char* text) {
    const std::size_t length = std::strlen(text);
    _CLINK* link = netsession::NewClink(nullptr, length, 0, id, 0, nullptr);
    std::memcpy(link->body, text, length);
    link->kind = netsession::kClinkText;
    link->strings.text = reinterpret_cast<char*>(link->body);
    return std::make_unique<CMessage>(link);
}

inline std::unique_ptr<CMessage> Raw(std::uint32_t id, std::uint32_t channel,
                                     std::vector<std::uint8_t> body, std::uint32_t sender = 0) {
    _CLINK* link = netsession::NewClink(nullptr, body.size(), channel, id, 0, nullptr);
    if (!body.empty()) std::memcpy(link->body, body.data(), body.size());
    link->senderConnection = sender;
    return std::make_unique<CMessage>(link);
}

// A recorder status message: four 64-bit values (kind 3) and the status field.
inline std::unique_ptr<CMessage> Values(std::uint32_t id, std::uint64_t v0, std::uint64_t v1,
                                        std::uint64_t v2, std::uint64_t v3,
                                        std::uint32_t status = 0) {
    _CLINK* link = netsession::NewClink(nullptr, 32, 13, id, 0, nullptr);
    const std::uint64_t values[] = {v0, v1, v2, v3};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 8; ++b)
            link->body[i * 8 + b] = static_cast<std::uint8_t>(values[i] >> (8 * b));
    link->kind = netsession::kClinkInt64Array;
    link->count = 4;
    link->status = status;
    return std::make_unique<CMessage>(link);
}

}  // namespace consoletest
