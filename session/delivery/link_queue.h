// CLINK_QUEUE: a queue of link messages under its own mutex, used for each slot's waiting
// messages and for the attendee list. The queue holds one reference of every message in it.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "session/wire/link_message.h"

namespace netsession {

class CLINK_QUEUE {
  public:
    using Test = std::function<bool(const _CLINK*)>;

    CLINK_QUEUE() = default;
    ~CLINK_QUEUE() { Clear(false); }
    CLINK_QUEUE(const CLINK_QUEUE&) = delete;
    CLINK_QUEUE& operator=(const CLINK_QUEUE&) = delete;

    // Takes over the caller's reference. False (the caller keeps its reference) once the
    // queue has been closed or for a null message.
    bool AddTail(_CLINK* message);
    bool AddHead(_CLINK* message);

    // The message after `after` (the first when after is null, or when after is no longer
    // queued); with pop it is unlinked and its reference goes to the caller, else the caller
    // gets a reference of its own. Null when there is none.
    ClinkPtr Next(const _CLINK* after, bool pop);

    // The first message for which test answers true, with a reference of the caller's own.
    ClinkPtr Find(const Test& test);

    // Unlinks the first message for which test answers true; its reference goes to the caller.
    ClinkPtr Remove(const Test& test);

    // Every queued message in order, each with a reference of the caller's own.
    std::vector<ClinkPtr> Snapshot();

    // Unlinks every message and returns them (each with its reference), in order.
    std::vector<ClinkPtr> TakeAll();

    // Releases every message; with close the queue takes nothing any more.
    // Returns the number released.
    std::size_t Clear(bool close);

    std::size_t Count() const;
    bool Closed() const;

  private:
    bool Add(_CLINK* message, bool atHead);

    mutable std::mutex mutex_;
    std::list<_CLINK*> messages_;
    bool closed_ = false;
};

}  // namespace netsession
