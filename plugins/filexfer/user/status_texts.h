// The English texts of ftxuser's status log: the result texts of the two engines, the status
// line of a remote-file-operation record and of a smart-transfer event, and the texts of a
// failed session start.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ftxuser {

// The text of a remote-file-operation result code; "Unknown error." outside the table.
std::string_view RfoResultText(std::uint32_t code);
// The text of a smart-transfer result code; "Unknown error." outside the table.
std::string_view SftResultText(std::uint32_t code);

// Replaces the inserts %1!s!, %2!s! ... of a message text by the arguments in order. An
// insert without an argument becomes empty; every other character stays.
std::string FormatInserts(std::string_view pattern, std::initializer_list<std::string_view> args);

// The status line of a remote-file-operation record of the type, with its first path p and
// its second path q; empty for a type outside the table.
std::string RfoStatusText(std::uint32_t type, std::string_view p, std::string_view q);

// One event of the smart-transfer engine as the log reads it.
struct SftStatusEvent {
    enum Kind : std::uint32_t { kFileStarts = 0, kResult = 1, kCancelled = 2, kAborted = 3 };
    std::uint32_t kind = kFileStarts;
    bool sending = false;  // this side is the source
    bool copy = false;     // source and destination are both named
    std::string source;
    std::string destination;
    std::uint32_t result = 0;
};
// The status line of the event; empty for a kind outside the four.
std::string SftStatusText(const SftStatusEvent& event);

// "Unable to start Remote File Operations:  <result text>" and the smart transfer's twin.
std::string RfoStartFailedText(std::uint32_t code);
std::string SftStartFailedText(std::uint32_t code);
inline constexpr std::string_view kCommunicationsStarted = "Communications Started.";

}  // namespace ftxuser
