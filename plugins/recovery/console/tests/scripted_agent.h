// The user's PC as a test scripts it: a netsession participant of the support session whose
// slot-9 callback takes every request of the console's sheet, with the time it arrived here,
// and answers with what the script gives for it. The answers leave in order from a thread of
// the agent's own, never from netsession's dispatch thread; the test can also send a reply of
// its own at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/recovery/protocol/recovery_messages.h"
#include "session/delivery/hook_table.h"
#include "session/lifecycle/tests/join_test_support.h"
#include "session/netsession.h"
#include "session/wire/message_ids.h"

namespace recoverytest {

using recovery::protocol::Bytes;

struct AgentRequest {
    Bytes body;
    std::chrono::steady_clock::time_point arrived;
};

class ScriptedAgent {
  public:
    // The answers to a request: the request and how many of its type came before it.
    using Script = std::function<std::vector<Bytes>(const Bytes& request, int earlier)>;

    ScriptedAgent() {
        auto& hook = participant.hooks[netsession::kSlotRecovery];
        hook = {};
        hook.kind = netsession::kHookCallback;
        hook.target = reinterpret_cast<void*>(&ScriptedAgent::Callback);
        hook.parameter = reinterpret_cast<std::intptr_t>(this);
        participant.slots[0].Keep(netsession::kMsgStartSlot);
        sender_ = std::thread([this] { SendLoop(); });
    }
    ~ScriptedAgent() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        sender_.join();
        participant.Leave();
    }
    ScriptedAgent(const ScriptedAgent&) = delete;
    ScriptedAgent& operator=(const ScriptedAgent&) = delete;

    int Join(std::uint16_t port, const std::string& session, const std::string& name) {
        return participant.Join(port, session, name, SESSION_SUPPORT_USER);
    }
    void SetScript(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }
    // Sends a reply now (after the answers already waiting).
    void Push(Bytes reply) {
        {
            std::lock_guard lock(mutex_);
            outgoing_.push_back(std::move(reply));
        }
        changed_.notify_all();
    }
    // Accepts the representative's request to start the slot's feature here, once it came.
    bool AcceptStart(int slot, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        _CLINK* request = participant.slots[0].WaitForKept(netsession::kMsgStartSlot, slot, bound);
        return request && ::Send(participant.handle, slot, 7, request, 0) == 0;
    }

    std::vector<AgentRequest> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<AgentRequest> RequestsOf(std::uint8_t type) {
        std::vector<AgentRequest> found;
        for (AgentRequest& r : Requests())
            if (!r.body.empty() && r.body[0] == type) found.push_back(std::move(r));
        return found;
    }
    // Waits without running an event loop: for tests whose GUI runs elsewhere.
    bool WaitRequests(std::uint8_t type, std::size_t count, std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return CountLocked(type) >= count; });
    }

    jointest::Participant participant;

  private:
    static void Callback(void* message, std::intptr_t parameter) {
        auto* link = static_cast<_CLINK*>(message);
        auto* self = reinterpret_cast<ScriptedAgent*>(parameter);
        if (link->messageId == netsession::kMsgSlotData && link->length > 0 && link->body)
            self->Take(Bytes(link->body, link->body + link->length));
        xFree(link);
    }
    void Take(Bytes body) {
        {
            std::lock_guard lock(mutex_);
            const int earlier = static_cast<int>(CountLocked(body[0]));
            requests_.push_back({body, std::chrono::steady_clock::now()});
            if (script_)
                for (Bytes& answer : script_(body, earlier)) outgoing_.push_back(std::move(answer));
        }
        changed_.notify_all();
    }
    std::size_t CountLocked(std::uint8_t type) const {
        std::size_t n = 0;
        for (const AgentRequest& r : requests_) n += !r.body.empty() && r.body[0] == type ? 1 : 0;
        return n;
    }
    void SendLoop() {
        for (;;) {
            Bytes next;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || !outgoing_.empty(); });
                if (stopping_) return;
                next = std::move(outgoing_.front());
                outgoing_.pop_front();
            }
            ::Send(participant.handle, netsession::kSlotRecovery, 0, next.data(),
                   static_cast<int>(next.size()));
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Script script_;
    std::vector<AgentRequest> requests_;
    std::deque<Bytes> outgoing_;
    bool stopping_ = false;
    std::thread sender_;
};

// The hello's answer: the Windows flags and a recovery folder, to the request's sender.
inline Bytes HelloAnswer(const Bytes& hello, bool windows9x) {
    recovery::protocol::SHelloReply reply;
    reply.header = {recovery::protocol::RC_HELLO_REPLY, hello.size() > 2 ? hello[2] : std::uint8_t{0},
                    recovery::protocol::kAgentTag, 0};
    reply.nt5OrLater = windows9x ? 0 : 1;
    reply.nt4OrLater = windows9x ? 0 : 1;
    reply.windows9x = windows9x ? 1 : 0;
    reply.recoveryFolder = "C:\\opt\\tandelo\\recovery";
    return recovery::protocol::WriteHelloReply(reply);
}

}  // namespace recoverytest
