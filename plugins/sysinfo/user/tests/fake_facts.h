// Facts set by a test, and a sink that records what the collector posts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugins/sysinfo/user/sysinfo_collector.h"
#include "plugins/sysinfo/user/system_facts.h"

namespace sysinfo::testing {

class FakeFacts final : public SystemFacts {
  public:
    OverviewFacts overview;
    std::optional<std::vector<ProcessFact>> processes = std::vector<ProcessFact>{};
    std::vector<std::string> titles;

    OverviewFacts Overview() override { return overview; }
    std::optional<std::vector<ProcessFact>> Processes() override { return processes; }
    std::vector<std::string> WindowTitles() override { return titles; }
};

class RecordingSink final : public ReplySink {
  public:
    std::vector<Bytes> posted;
    // Post answers false from this many posts on (the plug-in stops).
    std::size_t stopAfter = static_cast<std::size_t>(-1);

    bool Post(Bytes reply) override {
        if (posted.size() >= stopAfter) return false;
        posted.push_back(std::move(reply));
        return true;
    }
};

}  // namespace sysinfo::testing
