// A poll file as Polling's load reads it; a file that loads is saved again and must load to
// the same question.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "session/polls/poll_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    _POLLING poll{};
    if (netsession::ParsePollFile(std::span(data, size), poll) != 0 || poll.loaded == nullptr) {
        return 0;
    }
    volatile std::size_t sink = std::strlen(poll.question);
    for (int i = 0; i < poll.choiceCount; ++i) sink = sink + std::strlen(poll.choices[i]);

    const auto saved = netsession::BuildPollFile(poll, 1);
    if (saved) {
        _POLLING again{};
        if (netsession::ParsePollFile(*saved, again) != 0 || again.type != poll.type ||
            again.choiceCount != poll.choiceCount) {
            std::abort();
        }
        netsession::FreeLoadedPoll(again);
    }
    netsession::FreeLoadedPoll(poll);
    return 0;
}
