/*
 * Takes the time from the system or from a file, and measures finite waits by the same source.
 * With a file, a wait is a series of short real polls that ends on an event or once the file's
 * time has moved far enough.
 */
#include "plugins/recovery/agent/agent_clock.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/errors.h"
#include "platform/test_variables.h"

namespace recovery {
namespace {

// How often a file clock looks at its file while it waits.
constexpr std::uint32_t kFilePollMs = 20;

}  // namespace

AgentClock::AgentClock(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

std::shared_ptr<AgentClock> AgentClock::FromEnvironment() {
    const char* file = platform::TestVariable(kClockFileVariable);
    if (file == nullptr) return std::make_shared<AgentClock>();
    return std::make_shared<AgentClock>(std::filesystem::path(file));
}

std::uint64_t AgentClock::NowMs() {
    if (!file_) {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
    std::ifstream in(*file_);
    std::string text;
    if (in >> text) {
        char* end = nullptr;
        const unsigned long long seconds = std::strtoull(text.c_str(), &end, 10);
        // Only a wholly numeric word counts: "1700" stores 1700000, while "17x" keeps the previous
        // time.
        if (end != text.c_str() && *end == '\0') lastFileMs_.store(seconds * 1000);
    }
    return lastFileMs_.load();
}

int AgentClock::WaitForAny(std::span<platform::Event* const> events, std::uint32_t timeoutMs) {
    // An infinite wait has no deadline to measure, so it needs no polling.
    if (!file_ || timeoutMs == platform::kInfinite) return platform::WaitForAny(events, timeoutMs);
    const std::uint64_t start = NowMs();
    for (;;) {
        const int rc = platform::WaitForAny(events, kFilePollMs);
        if (rc != static_cast<int>(platform::kWaitTimeout)) return rc;
        const std::uint64_t now = NowMs();
        // The first test guards the unsigned subtraction: a file set back from 100 s to 90 s would
        // wrap to a huge difference and end the wait at once.
        if (now >= start && now - start >= timeoutMs) return rc;
    }
}

}  // namespace recovery
