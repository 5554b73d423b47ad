// The module-wide state of one loaded plug-in library and the behaviour of its exports:
// Init, Start (the start thread's message loop), Stop, ReceiveMsg, SendMsg, DispatchMsg and
// GetData. A plug-in library holds one Frame (see plugin_exports.h); every export may be
// called in any order and from any thread.
//
// The ready state lives as long as the Frame. Exports that need the control object wait for
// it with a bound (PluginDefinition::ReadyWaitMs); Stop releases every such wait at once.
// Start keeps the control object alive until the calls inside it have left.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/common/control_object.h"

namespace plugin {

class Frame {
  public:
    explicit Frame(PluginDefinition& definition);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Arms the frame for one run: not ready, stopped, no stop request; then hands the values
    // to the definition. Ignored while a Start runs.
    void Init(const InitValues& values) noexcept;
    // Creates and starts the control object, reports ready and runs the calling thread's
    // message loop until Stop; then shuts the object down and deletes it. Returns at once
    // when no Init preceded it, when Stop came first, or when a Start already runs.
    void Start() noexcept;
    // Sets the stopped state, stops the control object's waits, releases every wait for the
    // ready state and ends Start's loop. Never blocks; later calls do nothing until Init.
    // A running control object that closes itself (ControlObject::ClosesItselfOnStop) is only
    // asked to close: it ends Start's loop itself, and the other calls go on meanwhile.
    void Stop() noexcept;
    // Copies sender (empty when null) and data and hands them to the control object. A
    // negative length, or data null with a length, drops the call.
    void ReceiveMsg(const char* sender, const void* data, std::int32_t length) noexcept;
    std::int32_t SendMsg(char* buffer, std::int32_t capacity, std::int32_t* flag) noexcept;
    // Called on Init's thread before Start has begun (the loader's start-time block, which
    // Start follows on that same thread), the call is kept and handed over right after the
    // control object's Startup; elsewhere it waits for the ready state like the others.
    void DispatchMsg(std::int32_t kind, const void* data, std::int32_t length) noexcept;
    // Stores the window as the target of notices and answers the plug-in's main window.
    platform::WindowHandle GetData(platform::WindowHandle window) noexcept;

    // Runs work on the control object on the caller's thread, under the same guard as the
    // other calls (it waits for the ready state like them; Start does not shut the object down
    // while the work runs). False, without running it, when there is no running object.
    bool WithControl(const std::function<void(ControlObject&)>& work) noexcept;

    bool IsStopped() const;

  private:
    class CallGuard;
    struct PendingDispatch {
        std::int32_t kind;
        std::vector<std::uint8_t> data;
    };

    // Waits for the ready state (bounded, or until Stop); while the plug-in runs, the call
    // holds the control object until it ends, else it holds nothing.
    CallGuard Acquire();
    void Release();
    void FinishStart(std::shared_ptr<ControlObject> control, bool runLoop);

    PluginDefinition& definition_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // ready, stop, or a call left
    bool armed_ = false;               // Init done, Start not yet ended
    bool ready_ = false;               // Start has made the control object
    bool stopped_ = true;
    bool stopRequested_ = false;
    bool startRunning_ = false;
    bool quitPosted_ = false;
    std::optional<platform::MessageQueueId> startQueue_;
    std::thread::id initThread_;
    std::shared_ptr<ControlObject> control_;
    int callsInFlight_ = 0;
    std::vector<PendingDispatch> pending_;
};

}  // namespace plugin
