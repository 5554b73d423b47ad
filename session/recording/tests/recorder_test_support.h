// Helpers for the recorder tests: a hook callback that keeps what each slot receives, and a
// request record filled the way the recorder bar fills it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "session/delivery/hook_table.h"
#include "session/recording/recorder_request.h"
#include "session/wire/link_message.h"

namespace rectest {

// One delivered message as the hook saw it.
struct Seen {
    int slot = 0;
    std::uint32_t id = 0;
    std::uint32_t channel = 0;
    std::int64_t time = 0;
    std::uint32_t flags = 0;
    std::uint32_t status = 0;
    std::vector<std::uint8_t> body;
    std::vector<std::string> strings;
    std::vector<std::int64_t> values;  // kind 3
    std::string sender;
};

class Collector {
  public:
    // Called on the delivering thread, with the message as the hook received it; may answer.
    std::function<void(const Seen&)> onMessage;

    // Hook entries (callbacks, bare messages) for the slots; entry 13 is the recorder bar.
    void Install(_MESSAGE_HOOK* hooks, std::initializer_list<int> entries) {
        for (int entry : entries) {
            hooks[entry].kind = netsession::kHookCallback;
            hooks[entry].target = reinterpret_cast<void*>(&Collector::Callback);
            hooks[entry].parameter = reinterpret_cast<std::intptr_t>(&parameters_[entry]);
            parameters_[entry] = {this, entry == 13 ? 17 : entry};
        }
    }

    std::vector<Seen> Of(int slot, std::uint32_t id) const {
        std::lock_guard lock(mutex_);
        std::vector<Seen> out;
        for (const Seen& seen : seen_) {
            if (seen.slot == slot && seen.id == id) out.push_back(seen);
        }
        return out;
    }
    std::vector<Seen> All() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Waits (in real time) until the slot has had count messages of the id.
    bool WaitFor(int slot, std::uint32_t id, std::size_t count = 1, int waitMs = 5000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
            std::size_t n = 0;
            for (const Seen& seen : seen_) n += seen.slot == slot && seen.id == id ? 1 : 0;
            return n >= count;
        });
    }

  private:
    struct Parameter {
        Collector* self = nullptr;
        int slot = 0;
    };

    static void Callback(void* message, std::intptr_t parameter) {
        const auto* p = reinterpret_cast<const Parameter*>(parameter);
        netsession::ClinkPtr link(static_cast<_CLINK*>(message));
        Seen seen;
        seen.slot = p->slot;
        seen.id = link->messageId;
        seen.channel = link->channel;
        seen.time = link->time;
        seen.flags = link->flags;
        seen.status = link->status;
        if (link->length > 0) seen.body.assign(link->body, link->body + link->length);
        if (link->sender != nullptr) seen.sender = link->sender;
        if (link->kind == netsession::kClinkStringList) {
            for (std::uint32_t i = 0; i < link->count; ++i) {
                const char* s = GetString(link.get(), static_cast<int>(i));
                seen.strings.emplace_back(s != nullptr ? s : "");
            }
        }
        if (link->kind == netsession::kClinkInt64Array) {
            for (std::uint32_t i = 0; i < link->count; ++i) {
                seen.values.push_back(GetInt64(link.get(), static_cast<int>(i), 0));
            }
        }
        link.reset();
        if (p->self->onMessage) p->self->onMessage(seen);
        {
            std::lock_guard lock(p->self->mutex_);
            p->self->seen_.push_back(std::move(seen));
        }
        p->self->changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    Parameter parameters_[17];
};

// A request for the slots, every other field zero.
inline _RECORD_PLAYBACK Request(std::initializer_list<int> slots, const char* path,
                                bool localFile = true) {
    _RECORD_PLAYBACK request;
    request.localFile = localFile ? 1 : 0;
    for (int slot : slots) request.selected[slot] = 1;
    request.path = path;
    return request;
}

}  // namespace rectest
