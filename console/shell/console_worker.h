// The console's one worker thread for netsession calls that can wait (Send on the HTTP kinds,
// StartDll, the settings file download, downloads, GetDllData, the recorder calls, the join).
// Work runs in the order it was handed in; results go back to the GUI thread as posted
// messages. The GUI thread never waits for it, except when the frame goes at the very end.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace console {

class ConsoleWorker {
  public:
    ConsoleWorker();
    // Runs what is queued, then ends the thread.
    ~ConsoleWorker();
    ConsoleWorker(const ConsoleWorker&) = delete;
    ConsoleWorker& operator=(const ConsoleWorker&) = delete;

    // Queues work; false once the worker is ending.
    bool Run(std::function<void()> work);

  private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace console
