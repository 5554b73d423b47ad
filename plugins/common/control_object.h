// What a plug-in supplies to the frame: its control object, which Start creates and runs on
// the start thread, and the definition that reads Init's values and makes the control object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/window_messages.h"
#include "plugins/common/mailbox.h"

namespace plugin {

// How long an export waits for Start to make the plug-in ready before it gives up and does
// nothing (SendMsg then answers 0). Stop ends the wait at once.
inline constexpr std::uint32_t kReadyWaitMs = 30000;

// How long Start, after its loop, waits for calls still inside the control object before it
// shuts the object down.
inline constexpr std::uint32_t kCallDrainWaitMs = 30000;

// What PostOutbound answers outside the started state; the message stays with the caller.
inline constexpr int kErrorNotStarted = 6038;

// The control object's states: made, started (between Startup and the end of Start's loop),
// cleaned up (from then on). Only a started object's mailbox takes messages.
enum class ControlState : int { kCreated = 1, kStarted = 2, kCleanedUp = 3 };

struct InitValues {
    std::intptr_t a = 0;
    std::intptr_t b = 0;
    std::intptr_t c = 0;
    std::intptr_t d = 0;
};

// The plug-in's one control object. The frame calls it only between Startup and Shutdown,
// and never after Shutdown has begun.
class ControlObject {
  public:
    ControlObject() = default;
    virtual ~ControlObject() = default;
    ControlObject(const ControlObject&) = delete;
    ControlObject& operator=(const ControlObject&) = delete;

    // On the start thread, before the plug-in is reported ready; windows created here belong
    // to the start thread, whose message loop runs until Stop.
    virtual void Startup() {}
    // On the start thread, right after the plug-in has been reported ready and before its
    // message loop runs: what must follow the ready state (a greeting to the peers that the
    // others may answer at once). Not called when Stop came during the start-up.
    virtual void OnReady() {}
    // On the start thread, after its message loop has ended and the other calls have left.
    virtual void Shutdown() {}
    // ReceiveMsg on the caller's thread, with copies that the object now owns.
    virtual void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) {}
    // DispatchMsg on the caller's thread; the data is valid during the call only.
    virtual void OnDispatch(std::int32_t kind, std::span<const std::uint8_t> data) {}
    // The plug-in's main window that GetData answers; none by default.
    virtual platform::WindowHandle MainWindow() { return {}; }
    // GetData on the caller's thread: by default keeps the window as the target of notices
    // and answers MainWindow.
    virtual platform::WindowHandle GetData(platform::WindowHandle window) {
        SetNoticeWindow(window);
        return MainWindow();
    }
    // Stop, on any thread, after the mailbox has stopped: sets the object's own stop events.
    // Must not block and must not call back into the frame.
    virtual void OnStopRequested() {}
    // False by default: Stop stops the mailbox and ends Start's loop at once. A plug-in that
    // must say goodbye to its peers first answers true: Stop then only calls OnStopRequested,
    // the mailbox keeps running, and the object stops the mailbox and ends Start's loop
    // itself (PostQuitMessage on the start thread) once its last message has gone.
    virtual bool ClosesItselfOnStop() const { return false; }
    // SendMsg's pull; by default the mailbox's Take.
    virtual std::int32_t Pull(char* buffer, std::int32_t capacity, std::int32_t* flag) {
        return outbox_.Take(buffer, capacity, flag);
    }

    Mailbox& Outbox() { return outbox_; }

    // The producers' way into the mailbox, from any thread. Outside the started state it
    // answers kErrorNotStarted and leaves the message as it was. Otherwise the mailbox takes
    // the message (waiting for the free slot) and the answer is 0, also when the mailbox
    // stops and drops it; an empty or oversized message is dropped with 87.
    int PostOutbound(std::vector<std::uint8_t>& message, std::int32_t mark = 0) {
        if (state_.load() != ControlState::kStarted) return kErrorNotStarted;
        return outbox_.Put(std::move(message), mark) == PutResult::BadSize ? kErrorBadMessage : 0;
    }
    // The same, waiting for the free slot at most timeoutMs: a message that cannot go out in
    // that time is dropped (answer 0, as for a stopped mailbox).
    int PostOutboundWithin(std::vector<std::uint8_t>& message, std::uint32_t timeoutMs,
                           std::int32_t mark = 0) {
        if (state_.load() != ControlState::kStarted) return kErrorNotStarted;
        return outbox_.PutWithin(std::move(message), timeoutMs, mark) == PutResult::BadSize
                   ? kErrorBadMessage
                   : 0;
    }
    ControlState State() const { return state_.load(); }

    // The window that GetData received: the target of the plug-in's notices.
    platform::WindowHandle NoticeWindow() const { return noticeWindow_.load(); }
    void SetNoticeWindow(platform::WindowHandle window) { noticeWindow_.store(window); }

    // Stops the mailbox, then the object's own waits.
    void RequestStop() {
        outbox_.Stop();
        OnStopRequested();
    }

  private:
    friend class Frame;  // moves the object through its states
    static constexpr int kErrorBadMessage = 87;

    Mailbox outbox_;
    std::atomic<ControlState> state_{ControlState::kCreated};
    std::atomic<platform::WindowHandle> noticeWindow_{platform::WindowHandle{}};
};

// One per plug-in library: reads Init's values and makes the control object for Start.
class PluginDefinition {
  public:
    virtual ~PluginDefinition() = default;
    // Init's values, before Start; on the caller's thread.
    virtual void OnInit(const InitValues& values) {}
    // On the start thread; null when the object cannot be made (Start then returns).
    virtual std::unique_ptr<ControlObject> CreateControl() = 0;
    virtual std::uint32_t ReadyWaitMs() const { return kReadyWaitMs; }
};

}  // namespace plugin
