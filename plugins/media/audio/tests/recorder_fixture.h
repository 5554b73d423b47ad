// A packer and a meter that record what a recorder hands them, with bounded waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "plugins/media/audio/mixer_controls.h"
#include "plugins/media/audio/wave_recorder.h"

namespace audio::test {

// One recorded PackVoice call. The samples are an owned copy, because the span passed in only
// refers to memory of the caller.
struct Packed {
    std::uint8_t type;
    std::vector<std::uint8_t> pcm;
};

class TestPacker : public RecorderOwner {
  public:
    explicit TestPacker(std::uint32_t pcmBytes) : pcmBytes_(pcmBytes) {}
    std::uint32_t PcmBytesPerPacket() override { return pcmBytes_; }
    void SetPcmBytes(std::uint32_t bytes) { pcmBytes_ = bytes; }
    void PackVoice(std::uint8_t type, std::span<const std::uint8_t> pcm, std::stop_token) override {
        std::lock_guard lock(mutex_);
        packets_.push_back({type, {pcm.begin(), pcm.end()}});
    }
    std::vector<Packed> Packets() {
        std::lock_guard lock(mutex_);
        return packets_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        packets_.clear();
    }

  private:
    // Atomic because PcmBytesPerPacket and SetPcmBytes use it without taking mutex_, so a test may
    // change the size while a recorder on another thread asks for it.
    std::atomic<std::uint32_t> pcmBytes_;
    std::mutex mutex_;
    std::vector<Packed> packets_;
};

// Every position is kept in order, repeats included, so WaitFor counts calls and not distinct
// values. The range keeps just its latest setting.
class TestMeter : public LevelMeter {
  public:
    void SetMeterRange(int minimum, int maximum) override {
        std::lock_guard lock(mutex_);
        min_ = minimum;
        max_ = maximum;
    }
    void SetMeterPos(int position) override {
        std::lock_guard lock(mutex_);
        positions_.push_back(position);
        changed_.notify_all();
    }
    // Waits (at most 30 s) until at least n positions were set.
    bool WaitFor(std::size_t n) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before the first sleep, so positions set before this call count
        // too. On a timeout the result is false when fewer than n have arrived.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return positions_.size() >= n; });
    }
    std::vector<int> Positions() {
        std::lock_guard lock(mutex_);
        return positions_;
    }
    int Max() {
        std::lock_guard lock(mutex_);
        return max_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> positions_;
    int min_ = 0, max_ = 0;
};

}  // namespace audio::test
