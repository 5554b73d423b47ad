/*
 * Answers both questions inside the asking call and on the caller's thread, so a caller must be
 * ready for its callback to run before AskDestination or AskReplace returns.
 */
#include "plugins/filexfer/user/prompts.h"

#include "plugins/common/debug_trace.h"

namespace ftxuser {

void HeadlessPrompts::AskDestination(std::string proposal,
                                     std::function<void(DestinationAnswer)> answer) {
    plugin::DebugLog(plugin::kTraceImportant,
                     "Confirm Incoming File Transfer: no display, answered Cancel\n");
    answer(DestinationAnswer{});
}

void HeadlessPrompts::AskReplace(std::string text, std::function<void(ReplaceAnswer)> answer) {
    plugin::DebugLog(plugin::kTraceImportant, "Confirm Replace: no display, answered Cancel\n");
    answer(ReplaceAnswer::kCancel);
}

}  // namespace ftxuser
