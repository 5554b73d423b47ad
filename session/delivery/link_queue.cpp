#include "session/delivery/link_queue.h"

#include <algorithm>

namespace netsession {

bool CLINK_QUEUE::Add(_CLINK* message, bool atHead) {
    if (!message) return false;
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (atHead) {
        messages_.push_front(message);
    } else {
        messages_.push_back(message);
    }
    return true;
}

bool CLINK_QUEUE::AddTail(_CLINK* message) {
    return Add(message, false);
}

bool CLINK_QUEUE::AddHead(_CLINK* message) {
    return Add(message, true);
}

ClinkPtr CLINK_QUEUE::Next(const _CLINK* after, bool pop) {
    std::lock_guard lock(mutex_);
    if (closed_ || messages_.empty()) return nullptr;
    auto it = messages_.begin();
    if (after) {
        auto found = std::find(messages_.begin(), messages_.end(), after);
        if (found != messages_.end()) it = std::next(found);
    }
    if (it == messages_.end()) return nullptr;
    _CLINK* message = *it;
    if (pop) {
        messages_.erase(it);
    } else {
        AddLinkReference(message);
    }
    return ClinkPtr(message);
}

ClinkPtr CLINK_QUEUE::Find(const Test& test) {
    std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
    for (_CLINK* message : messages_) {
        if (test(message)) {
            AddLinkReference(message);
            return ClinkPtr(message);
        }
    }
    return nullptr;
}

ClinkPtr CLINK_QUEUE::Remove(const Test& test) {
    std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
        if (test(*it)) {
            _CLINK* message = *it;
            messages_.erase(it);
            return ClinkPtr(message);
        }
    }
    return nullptr;
}

std::vector<ClinkPtr> CLINK_QUEUE::Snapshot() {
    std::lock_guard lock(mutex_);
    std::vector<ClinkPtr> copy;
    copy.reserve(messages_.size());
    for (_CLINK* message : messages_) {
        AddLinkReference(message);
        copy.emplace_back(message);
    }
    return copy;
}

std::vector<ClinkPtr> CLINK_QUEUE::TakeAll() {
    std::list<_CLINK*> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(messages_);
    }
    std::vector<ClinkPtr> out;
    out.reserve(taken.size());
    for (_CLINK* message : taken) out.emplace_back(message);
    return out;
}

std::size_t CLINK_QUEUE::Clear(bool close) {
    std::list<_CLINK*> released;
    {
        std::lock_guard lock(mutex_);
        released.swap(messages_);
        if (close) closed_ = true;
    }
    for (_CLINK* message : released) xFree(message);  // outside the lock
    return released.size();
}

std::size_t CLINK_QUEUE::Count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

bool CLINK_QUEUE::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace netsession
