// The texts of the wait of a remote file operation: the group box's caption by response
// message, the description of a request or failed reply by its type, and the launch
// failures' texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/filexfer/engine/rfo_record.h"

namespace ftx {

// The caption for a response message, empty for others.
std::string WaitCaption(std::uint32_t message);
// The reply type a response message waits for; nullopt for other messages.
std::optional<std::uint32_t> ReplyTypeOf(std::uint32_t message);
// The description of a record of this type with its first and second path filled in.
std::string WaitDescription(std::uint32_t type, const std::string& first, const std::string& second);
// The text of a failed launch's code.
std::string LaunchErrorText(std::uint32_t code);

// What the wait makes of one reply.
struct ReplyVerdict {
    bool final = false;
    bool error = false;
};
ReplyVerdict JudgeReply(const RfoRecord& reply);

// The three lines a failed reply shows: description, status text and detail.
struct FailureTexts {
    std::string description, status, detail;
};
FailureTexts FailureTextsOf(const RfoRecord& reply);

}  // namespace ftx
