// A request handler over the engine's test store, with its answers collected and its timer
// recorded.
#pragma once

#include <memory>
#include <vector>

#include "plugins/recovery/agent/local_host.h"
#include "plugins/recovery/protocol/recovery_messages.h"
#include "plugins/recovery/store/tests/store_fixture.h"

namespace recovery::testing {

// Tests set the flags to play the outside program: the auto mutex is taken only when it exists and
// nobody else holds it.
class FakeMutexes : public ExternalMutexes {
  public:
    bool TakeAutoMutex(std::uint32_t) override { return autoExists && !autoHeldByOther; }
    void ReleaseAutoMutex() override { ++released; }
    bool BootMutexExists() override { return bootExists; }
    bool autoExists = false, autoHeldByOther = false, bootExists = false;
    int released = 0;
};

class AgentFixture : public StoreFixture {
  public:
    // The callbacks and the mutex pointer refer to this fixture, so it must outlive the host. Set
    // the mutex flags first: the constructor already tries to take the auto mutex.
    std::unique_ptr<CLocalHost> MakeHost() {
        LocalHostSetup setup;
        setup.context = context;
        setup.post = [this](protocol::Bytes bytes) { answers.push_back(std::move(bytes)); };
        setup.armTimer = [this](std::uint32_t seconds) { timers.push_back(seconds); };
        setup.mutexes = &mutexes;
        return std::make_unique<CLocalHost>(std::move(setup));
    }
    // Sends one request and returns the one answer (empty when none came).
    protocol::Bytes Ask(CLocalHost& host, const protocol::Bytes& request) {
        answers.clear();
        host.ReceiveMsg(request);
        // More than one answer yields the single byte 0xEE, so a comparison with the expected
        // reply fails instead of passing on the first answer.
        if (answers.size() > 1) return {0xEE};
        return answers.empty() ? protocol::Bytes{} : answers.front();
    }
    static protocol::Bytes Request(std::uint8_t type) { return {type, 1, 3, 0}; }
    static protocol::Bytes RecordRequest(std::uint8_t type, std::uint32_t id,
                                         const std::string& description = "") {
        return protocol::WriteRecordMessage({type, 1, 3, 0}, {id, description, "", 0});
    }

    std::vector<protocol::Bytes> answers;
    // Gets one entry for each arming, in seconds; it stays empty when Schedule ends by releasing
    // the auto mutex.
    std::vector<std::uint32_t> timers;
    FakeMutexes mutexes;
};

}  // namespace recovery::testing
