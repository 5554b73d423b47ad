#include "plugins/filexfer/user/status_texts.h"

#include <array>
#include <vector>

#include "plugins/filexfer/engine/texts.h"

namespace ftxuser {
namespace {

constexpr std::string_view kUnknownError = "Unknown error.";

// Codes 0 to 14 of the remote file operations; 15 to 35 are the engine's reply status texts.
constexpr std::array<std::string_view, 15> kRfoResults = {
    "Success",
    "Finished.",
    "Changes not allowed.",
    "Bad parameter.",
    "Bad pointer.",
    "Null pointer.",
    "Pointer should be null.",
    "Parameter out of range.",
    "Memory allocation failure.",
    "Decompression failed.",
    "Unknown value.",
    "Wait failed.",
    "Bad sequence number.",
    "Bad length.",
    "Bad crc.",
};

// Status lines by record type; which paths the inserts take.
enum class Inserts { kNone, kP, kQ, kPQ };
struct StatusLine {
    std::string_view text;
    Inserts inserts;
};
constexpr std::array<StatusLine, 26> kRfoStatusLines = {{
    {"Retrieving System Information.", Inserts::kNone},
    {"Unable to get system information.", Inserts::kNone},
    {"Retrieving Drives.", Inserts::kNone},
    {"Unable to find drives.", Inserts::kNone},
    {"Retrieving Files from %1!s!.", Inserts::kP},
    {"Unable to find files.", Inserts::kNone},
    {"Setting Volume Label of %1!s! to %2!s!.", Inserts::kPQ},
    {"Unable to set the volume label of %1!s! to %2!s!.", Inserts::kPQ},
    {"Setting Current Directory to %1!s!.", Inserts::kP},
    {"Unable to set the current directory to %1!s!.", Inserts::kP},
    {"Creating Directory %1!s!.", Inserts::kP},
    {"Unable to create folder %1!s!.", Inserts::kP},
    {"Removing Directory %1!s!.", Inserts::kP},
    {"Unable to remove folder %1!s!.", Inserts::kP},
    {"Searching Path for %1!s!.", Inserts::kQ},
    {"Unable to search the path for %1!s!.", Inserts::kQ},
    {"Copying File %1!s! to %2!s!..", Inserts::kPQ},
    {"Unable to copy %1!s! to %2!s!.", Inserts::kPQ},
    {"Moving File %1!s! to %2!s!.", Inserts::kPQ},
    {"Unable to move%1!s! to %2!s!.", Inserts::kPQ},
    {"Deleting %1!s!.", Inserts::kP},
    {"Unable to delete %1!s!.", Inserts::kP},
    {"Setting File Properties for %1!s!.", Inserts::kP},
    {"Unable to set the file properties for %1!s!.", Inserts::kP},
    {"Launching File %1!s!.", Inserts::kP},
    {"Unable to launch %1!s!.", Inserts::kP},
}};

}  // namespace

std::string_view RfoResultText(std::uint32_t code) {
    if (code < kRfoResults.size()) return kRfoResults[code];
    const std::string_view engine = ftx::RfoStatusText(code);
    return engine.empty() ? kUnknownError : engine;
}

std::string_view SftResultText(std::uint32_t code) {
    // The engine's table, except that this side names code 20 by what failed.
    if (code == 20) return "Can't delete destination file.";
    return ftx::SftResultText(code);
}

std::string FormatInserts(std::string_view pattern, std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> values(args);
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size();) {
        // "%n!s!" with a single digit n from 1.
        if (pattern[i] == '%' && i + 4 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9' && pattern.substr(i + 2, 3) == "!s!") {
            const std::size_t index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < values.size()) out += values[index];
            i += 5;
            continue;
        }
        out += pattern[i++];
    }
    return out;
}

std::string RfoStatusText(std::uint32_t type, std::string_view p, std::string_view q) {
    if (type >= kRfoStatusLines.size()) return {};
    const StatusLine& line = kRfoStatusLines[type];
    switch (line.inserts) {
        case Inserts::kNone:
            return std::string(line.text);
        case Inserts::kP:
            return FormatInserts(line.text, {p});
        case Inserts::kQ:
            return FormatInserts(line.text, {q});
        case Inserts::kPQ:
            break;
    }
    return FormatInserts(line.text, {p, q});
}

std::string SftStatusText(const SftStatusEvent& event) {
    switch (event.kind) {
        case SftStatusEvent::kFileStarts:
            if (!event.sending) return FormatInserts("Receiving %1!s!.", {event.destination});
            if (event.copy) {
                return FormatInserts("Copying %1!s! to %2!s!.", {event.source, event.destination});
            }
            return FormatInserts("Sending %1!s!.", {event.source});
        case SftStatusEvent::kResult:
            return std::string(SftResultText(event.result));
        case SftStatusEvent::kCancelled:
            return "Transfer cancelled.";
        case SftStatusEvent::kAborted:
            return "Transfer aborted.";
        default:
            return {};
    }
}

std::string RfoStartFailedText(std::uint32_t code) {
    return FormatInserts("Unable to start Remote File Operations:  %1!s!", {RfoResultText(code)});
}

std::string SftStartFailedText(std::uint32_t code) {
    return FormatInserts("Unable to start Smart File Transfer:  %1!s!", {SftResultText(code)});
}

}  // namespace ftxuser
