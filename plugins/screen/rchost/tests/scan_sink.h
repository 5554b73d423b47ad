// A ScanSink for tests: every message goes into a picture model and a log, and the test waits
// (bounded) for what it expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "plugins/screen/common/picture_model.h"
#include "plugins/screen/rchost/screen_scanner.h"

namespace rchosttest {

struct SentMessage {
    std::vector<std::uint8_t> bytes;
    std::int32_t mark = 0;
    std::vector<rc::RectHeader> rects;  // for RC_RECTS, as the model painted them
};

class CollectingSink : public rchost::ScanSink {
  public:
    bool Send(std::vector<std::uint8_t> message, std::int32_t mark) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SentMessage sent{message, mark, {}};
        if (model_.Apply(message) && !message.empty() && message[0] == rc::RC_RECTS)
            sent.rects = model_.LastRects();
        messages_.push_back(std::move(sent));
        changed_.notify_all();
        return true;
    }
    rc::HostInitData InitData() override { return rc::HostInitData{200, 0, 0, 1, 0}; }
    void DisplayLost() override {
        std::lock_guard<std::mutex> lock(mutex_);
        lost_ = true;
        changed_.notify_all();
    }

    // Waits until pred(messages) holds; false after the bound.
    template <typename Pred>
    bool WaitFor(Pred pred, int ms = 15000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return pred(messages_); });
    }
    // Waits for the end of a scan (a rectangle marked last) after message `from`; answers the
    // index after it, or 0 after the bound.
    std::size_t WaitForScanEnd(std::size_t from, int ms = 15000) {
        std::size_t end = 0;
        WaitFor(
            [&](const std::vector<SentMessage>& m) {
                for (std::size_t i = from; i < m.size(); ++i)
                    if (m[i].mark == rchost::kMarkLastRect) {
                        end = i + 1;
                        return true;
                    }
                return false;
            },
            ms);
        return end;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }
    std::vector<SentMessage> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // A copy of the model, taken under the lock.
    rc::PictureModel Model() {
        std::lock_guard<std::mutex> lock(mutex_);
        return model_;
    }
    bool WaitLost(int ms = 15000) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return lost_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    rc::PictureModel model_;
    std::vector<SentMessage> messages_;
    bool lost_ = false;
};

// The rectangles of messages [from, to).
inline std::vector<rc::RectHeader> RectsOf(const std::vector<SentMessage>& m, std::size_t from,
                                           std::size_t to) {
    std::vector<rc::RectHeader> out;
    for (std::size_t i = from; i < to && i < m.size(); ++i)
        out.insert(out.end(), m[i].rects.begin(), m[i].rects.end());
    return out;
}

}  // namespace rchosttest
