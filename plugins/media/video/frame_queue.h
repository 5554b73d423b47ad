// One participant's queue of received frames, oldest first, with the rules that keep a slow
// receiver from falling behind: above five queued frames the sender is asked for a key frame
// and the queue is trimmed to its newest key frame; a paused still replaces whatever waits.
// The queue has its own lock: the dispatch thread appends, the participant's read thread takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace video {

struct FrameRecord {
    std::vector<std::uint8_t> coded;
    std::int32_t mode = 0;
    bool key = false;
    bool droppable = false;
};

// Frames above which the sender is asked for a key frame.
inline constexpr std::size_t kQueueTrimAbove = 5;

enum class QueueAnswer {
    kQueued,
    kQueuedAskKey,   // queued after a trim: send a key-frame request
    kDroppedAskKey,  // a droppable delta after a trim: send a key-frame request
    kDropped,        // larger than any picture of its mode
};

class FrameQueue {
  public:
    // Appends a frame (type 1 or 6 with its flag and mode); the coded bytes are copied only
    // when the frame is kept.
    QueueAnswer Push(std::uint8_t type, std::uint8_t flag, std::int32_t mode,
                     std::span<const std::uint8_t> coded);
    std::optional<FrameRecord> TakeOldest();
    void Clear();
    std::size_t Size() const;

  private:
    mutable std::mutex lock_;
    std::deque<FrameRecord> records_;
};

}  // namespace video
