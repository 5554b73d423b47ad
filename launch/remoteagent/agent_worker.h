// One thread that runs work in the order it was handed in: the session part's calls into
// netsession that can wait, so that neither the GUI thread nor netsession's dispatch thread
// waits for them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace remoteagent {

class AgentWorker {
  public:
    AgentWorker();
    // Runs what is queued, then ends the thread.
    ~AgentWorker();
    AgentWorker(const AgentWorker&) = delete;
    AgentWorker& operator=(const AgentWorker&) = delete;

    // Queues work; false once the worker is ending.
    bool Run(std::function<void()> work);
    // True on the worker's own thread.
    bool OnWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace remoteagent
