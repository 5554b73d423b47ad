// What the connection record keeps for its own threads: the clock of the heartbeat and the
// idle check, the time of the last received message, the receive and heartbeat threads, the
// transport connector, and whether the goodbye went out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/event.h"
#include "platform/wait_clock.h"

namespace netsession {

class Connection;

// A thread of the connection that keeps the record alive while it runs (it holds a
// shared_ptr). Waiting for it is bounded; one that does not end in time is left to finish on
// its own.
class OwnedThread {
  public:
    OwnedThread() = default;
    ~OwnedThread();
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    // Starts body on a new thread unless one was started; 0 or a Win32 error.
    int Start(std::function<void()> body);
    bool Started() const;
    // Waits up to waitMs for the thread to end; true when it has ended (or never ran).
    bool Wait(std::uint32_t waitMs);

  private:
    mutable std::mutex mutex_;
    std::thread thread_;
    std::shared_ptr<platform::Event> ended_;
};

// Connects the transport for StartConnection: kind >= 0 tries that kind first, -1 searches;
// with prompts the user may be asked for proxy credentials or a proxy. 0 or an error. Unset:
// the connection search (connection_search.h).
using TransportConnector = std::function<int(Connection& connection, int kind, bool prompts)>;

class LifecycleState {
  public:
    LifecycleState();

    std::shared_ptr<platform::WaitClock> Clock() const;
    void SetClock(std::shared_ptr<platform::WaitClock> clock);

    std::uint64_t LastReceivedMs() const { return lastReceivedMs_.load(); }
    void NoteReceived(std::uint64_t ms) { lastReceivedMs_.store(ms); }

    TransportConnector Connector() const;
    void SetConnector(TransportConnector connector);

    // True the first time only.
    bool TakeGoodbyeTurn() { return !goodbyeSent_.exchange(true); }

    OwnedThread& ReceiveThread() { return receive_; }
    OwnedThread& HeartbeatThread() { return heartbeat_; }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<platform::WaitClock> clock_;
    TransportConnector connector_;
    std::atomic<std::uint64_t> lastReceivedMs_{0};
    std::atomic<bool> goodbyeSent_{false};
    OwnedThread receive_;
    OwnedThread heartbeat_;
};

}  // namespace netsession
