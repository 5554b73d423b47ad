// What a raw participant sees of voice chat on the wire: its slot-2 callback keeps every body
// with its sender, and a waiting reader finds bodies by a test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/netsession.h"

namespace voicetest {

using Bytes = std::vector<std::uint8_t>;

struct VoiceBody {
    std::string sender;
    Bytes bytes;
};

// A speech packet: type 1 (speech) or 4 (the first of a spurt).
inline bool IsSpeech(const Bytes& b) { return !b.empty() && (b[0] == 1 || b[0] == 4); }

// Bodies are appended and never removed or reordered, so an index from WaitFor or a Count taken
// earlier stays good for a later `from`.
class VoiceBodies {
  public:
    explicit VoiceBodies(int slot = 2) : slot_(slot) {}

    // `parameter` carries the collector's address as an integer, so the object must outlive the
    // last callback.
    static void Callback(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<VoiceBodies*>(parameter);
        auto* link = static_cast<_CLINK*>(message);
        // A negative length would make an invalid range for the copy below; a length of 0 is kept
        // as an empty body.
        if (link->messageId == 0 && static_cast<int>(link->channel) == self->slot_ && link->length >= 0) {
            // Sender and bytes are copied here because the link is freed before returning.
            VoiceBody body{link->sender ? link->sender : "", Bytes(link->body, link->body + link->length)};
            std::lock_guard lock(self->mutex_);
            self->bodies_.push_back(std::move(body));
            self->changed_.notify_all();
        }
        // Messages that were filtered out are freed too.
        xFree(link);
    }
    // Returns an index, or nullopt once `bound` runs out. With three bodies held, `from` = 3 skips
    // them and can first match index 3. `test` runs under mutex_, so calling All or Count from it
    // would deadlock.
    std::optional<std::size_t> WaitFor(const std::function<bool(const Bytes&)>& test,
                                       std::size_t from = 0,
                                       std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> found;
        // The predicate runs before the first sleep, so a body already held is found at once.
        changed_.wait_for(lock, bound, [&] {
            for (std::size_t i = from; i < bodies_.size(); ++i)
                if (test(bodies_[i].bytes)) {
                    found = i;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::optional<std::size_t> WaitForBytes(const Bytes& wanted, std::size_t from = 0,
                                            std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return WaitFor([&](const Bytes& b) { return b == wanted; }, from, bound);
    }
    // Returns a copy, which callers can walk without the lock while more bodies arrive.
    std::vector<VoiceBody> All() {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return bodies_.size();
    }

  private:
    int slot_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<VoiceBody> bodies_;
};

}  // namespace voicetest
