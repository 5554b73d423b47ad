// The viewer's ordered send path for the GUI thread, which never waits on the outgoing slot:
// window handlers put their messages here and return; one thread of the viewer hands them to
// the outgoing slot in order, waiting there for the slot to come free. Stop drops what is
// still queued and ends the thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rcviewer {

class SendFifo {
  public:
    // `queue` hands one message to the outgoing slot, waiting for it; false while stopping.
    explicit SendFifo(std::function<bool(std::vector<std::uint8_t>)> queue);
    ~SendFifo();
    SendFifo(const SendFifo&) = delete;
    SendFifo& operator=(const SendFifo&) = delete;

    // Never waits. False once stopped (the message is dropped).
    bool Post(std::vector<std::uint8_t> message);
    // Ends the thread; messages not yet handed over are dropped. The owner stops the outgoing
    // slot first, so that a hand-over in progress ends.
    void Stop();

  private:
    void Run();

    std::function<bool(std::vector<std::uint8_t>)> queue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace rcviewer
