#include "plugins/media/video/frame_queue.h"

#include "plugins/media/video/video_messages.h"

namespace video {

QueueAnswer FrameQueue::Push(std::uint8_t type, std::uint8_t flag, std::int32_t mode,
                             std::span<const std::uint8_t> coded) {
    const bool key = type == VIDEO_KEY_FRAME;
    const bool droppable = flag == kFrameDroppable;
    // No picture of any mode codes to more bytes than the raw picture of the larger mode;
    // a frame claiming more is refused before it is copied.
    const std::size_t limit = IsKnownMode(mode) ? RawPictureBytes(mode) : RawPictureBytes(kModeCif);
    if (coded.size() > limit) return QueueAnswer::kDropped;

    std::lock_guard guard(lock_);
    bool askKey = false;
    if (records_.size() > kQueueTrimAbove) {
        askKey = true;
        // Keep only the newest key frame that may not be dropped: a queue of key frames
        // alone would otherwise grow without bound.
        std::optional<FrameRecord> newestKey;
        for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
            if (it->key && !it->droppable) {
                newestKey = std::move(*it);
                break;
            }
        }
        records_.clear();
        if (newestKey) records_.push_back(std::move(*newestKey));
        if (droppable && !key) return QueueAnswer::kDroppedAskKey;
    }
    if (key && flag == kFramePausedStill) records_.clear();
    records_.push_back(FrameRecord{std::vector<std::uint8_t>(coded.begin(), coded.end()), mode,
                                   key, droppable});
    return askKey ? QueueAnswer::kQueuedAskKey : QueueAnswer::kQueued;
}

std::optional<FrameRecord> FrameQueue::TakeOldest() {
    std::lock_guard guard(lock_);
    if (records_.empty()) return std::nullopt;
    FrameRecord record = std::move(records_.front());
    records_.pop_front();
    return record;
}

void FrameQueue::Clear() {
    std::lock_guard guard(lock_);
    records_.clear();
}

std::size_t FrameQueue::Size() const {
    std::lock_guard guard(lock_);
    return records_.size();
}

}  // namespace video
