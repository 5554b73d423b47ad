// The recovery agent's one clock: the wall time that dates backups and the log, and the waits of
// its schedule timer. Normally the system's time. While TANDELO_TEST is set,
// TANDELO_RECOVERY_CLOCK_FILE may name a file that holds the current time as Unix seconds: the
// test moves the time by rewriting the file, and the timer's waits follow it, so that no test
// waits for a schedule in real time.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/wait_clock.h"

namespace recovery {

inline constexpr const char* kClockFileVariable = "TANDELO_RECOVERY_CLOCK_FILE";

class AgentClock final : public platform::WaitClock {
  public:
    // The system's time; a file clock when the file is given.
    explicit AgentClock(std::optional<std::filesystem::path> file = std::nullopt);
    // The clock the environment asks for (see above).
    static std::shared_ptr<AgentClock> FromEnvironment();

    // Unix milliseconds. A file clock whose file cannot be read keeps its last time.
    std::uint64_t NowMs() override;
    // The current time in Unix seconds.
    std::int64_t NowSeconds() { return static_cast<std::int64_t>(NowMs() / 1000); }
    // A file clock looks at its file every few milliseconds while it waits.
    int WaitForAny(std::span<platform::Event* const> events, std::uint32_t timeoutMs) override;

  private:
    const std::optional<std::filesystem::path> file_;
    std::atomic<std::uint64_t> lastFileMs_{0};
};

}  // namespace recovery
