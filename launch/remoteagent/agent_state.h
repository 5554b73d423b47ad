// What the session part's three threads share: the GUI thread (the control object and the
// tray), the connection thread and netsession's dispatch thread (the session callback). The
// flags are atomics; the events are the only waits; the current connection is handed out
// under a lock, so that a worker call never uses a connection the connection thread has
// already let go.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/event.h"

namespace remoteagent {

class CurrentConnection {
  public:
    // Runs `use` with the current connection's handle under the lock; false (and nothing run)
    // between connections.
    bool With(const std::function<void(void* handle)>& use) {
        std::lock_guard lock(mutex_);
        if (handle_ == nullptr) return false;
        use(handle_);
        return true;
    }
    bool Exists() {
        std::lock_guard lock(mutex_);
        return handle_ != nullptr;
    }
    // Set by the connection thread; cleared before it destroys the connection, which waits
    // for a worker call that is using it.
    void Set(void* handle) {
        std::lock_guard lock(mutex_);
        handle_ = handle;
    }

  private:
    std::mutex mutex_;
    void* handle_ = nullptr;
};

struct AgentState {
    std::atomic<bool> quit{false};
    platform::Event quitEvent{platform::ResetMode::Manual, false};
    platform::Event waitEvent{platform::ResetMode::Manual, true};
    platform::Event disconnectEvent{platform::ResetMode::Auto, false};
    std::atomic<bool> connected{false};
    // AUTOWAIT, from the tray's options or, without a tray, the Parameters key.
    std::atomic<bool> autoWait{true};
    // "Stop Waiting for Connection" holds until "Wait for Connection", whatever AUTOWAIT says.
    std::atomic<bool> userStopped{false};
    // DISABLEKBDMOUSE for the screen-sharing host's block.
    std::atomic<std::uint32_t> disableInput{0};
    CurrentConnection connection;

    // The kept VERSION, set once by the connection thread before its first connection.
    void KeepVersion(std::string version) {
        std::lock_guard lock(versionMutex_);
        version_ = std::move(version);
    }
    std::string KeptVersion() {
        std::lock_guard lock(versionMutex_);
        return version_;
    }

    // Ends the session part's waits: the connection thread ends its connection and returns.
    void RequestQuit() {
        quit = true;
        quitEvent.Set();
    }

  private:
    std::mutex versionMutex_;
    std::string version_;
};

}  // namespace remoteagent
