// Window messages without a window system: opaque window handles, per-thread message
// queues and loops, posted and sent messages.
//
// A window here is a message target: a window procedure bound to the thread (or other
// executor) that created it. Its handle is a checked id: once the window is destroyed, or
// its thread has ended, every call that takes the handle fails; nothing is ever reached
// through a stale handle.
//
// Posted messages are queued and handled in order on the window's thread. Sent messages
// are a direct call on the window's own thread; from any other thread they are queued
// ahead of posted messages and the sender waits, with a bound, for the handler's result.
// While it waits, a sender with a queue of its own keeps handling the messages sent to
// its own windows (unless asked to block), so two threads sending to each other do not
// deadlock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Opaque window handle; WindowHandle{} is no window. Pointer-sized, so that it fits the
// pointer fields that carry a window (hook targets).
enum class WindowHandle : std::uintptr_t {};

inline void* WindowHandleToPointer(WindowHandle h) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(h));
}
inline WindowHandle WindowHandleFromPointer(const void* p) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(p));
}

// Opaque id of a thread's message queue; MessageQueueId{} is none.
enum class MessageQueueId : std::uint64_t {};

inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_APP = 0x8000;

// SendMessageTimeout flags. SMTO_BLOCK: the sender handles nothing while it waits.
inline constexpr unsigned SMTO_NORMAL = 0x0000;
inline constexpr unsigned SMTO_BLOCK = 0x0001;
inline constexpr unsigned SMTO_ABORTIFHUNG = 0x0002;  // accepted; the bound covers it

// Bound of SendMessage when the window lives on another thread.
inline constexpr unsigned kSendMessageDefaultTimeoutMs = 30000;

using WindowProc =
    std::function<LRESULT(WindowHandle window, std::uint32_t message, WPARAM, LPARAM)>;

// One unit of work for an executor: `run` on the owner thread, or `drop` (on whatever
// thread discards it) when the executor ends before running it. Exactly one is called.
struct ExecutorTask {
    std::function<void()> run;
    std::function<void()> drop;
};

// Where a window's messages are handled. The thread queues below are one kind; a GUI
// toolkit can provide another so that a widget is the target.
class WindowExecutor {
  public:
    virtual ~WindowExecutor() = default;
    virtual bool RunsOnCurrentThread() const = 0;
    // Queue a posted message's work; false (task untouched) when the executor has ended.
    virtual bool PostTask(ExecutorTask task) = 0;
    // Queue a sent message's work, handled before posted work; false when ended.
    virtual bool PostSentTask(ExecutorTask task) = 0;
    // Asks the executor's loop to end with the given code, in order with posted work.
    virtual bool PostQuit(int exitCode) = 0;
};

// Creates a window handled on the calling thread, whose queue is created when needed.
WindowHandle CreateMessageWindow(WindowProc proc);

// Creates a window handled by the given executor.
WindowHandle CreateMessageWindow(WindowProc proc, std::shared_ptr<WindowExecutor> executor);

// Destroys a window: only on its own thread (false otherwise, or for a stale handle).
// The procedure gets WM_DESTROY first. Posted messages still queued for it are dropped
// (their drop actions run); senders waiting on it get "no window".
bool DestroyWindow(WindowHandle window);

// True while the handle names a live window.
bool IsWindow(WindowHandle window);

// Queues a message. False when the window is gone or its thread no longer runs a queue;
// the message is then not queued and `onDropped` is not called. When the message was
// queued but the window goes before handling it, `onDropped` runs instead of the
// procedure (so the poster can release what the message carries).
bool PostMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                 std::function<void()> onDropped = {});

enum class SendStatus {
    Handled,            // the procedure returned; `result` is its answer
    NoWindow,           // stale handle, or the window went before it handled the message
    TimedOut,           // the bound passed before the procedure was called; it never will be
    TimedOutInHandler,  // the bound passed while the procedure ran; it has the message
};

struct SendOutcome {
    SendStatus status = SendStatus::NoWindow;
    LRESULT result = 0;
};

struct SendOptions {
    unsigned timeoutMs = kSendMessageDefaultTimeoutMs;
    unsigned flags = SMTO_NORMAL;
    // Called on the window's thread with the procedure's answer when the sender stopped
    // waiting while the procedure ran (status TimedOutInHandler).
    std::function<void(LRESULT)> onLateResult;
};

SendOutcome SendMessageEx(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                          const SendOptions& options);

// The procedure's answer, or 0 when the window is gone or the default bound passed.
LRESULT SendMessage(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Non-zero when the procedure handled the message within timeoutMs; its answer goes to
// *result when given.
bool SendMessageTimeout(WindowHandle window, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                        unsigned flags, unsigned timeoutMs, LRESULT* result);

// The calling thread's queue (created when needed).
MessageQueueId CurrentThreadQueueId();

// Ends the message loop of the calling thread, after the messages already queued.
void PostQuitMessage(int exitCode);

// Ends the message loop of the given thread; false when that queue has ended.
bool PostQuitMessage(MessageQueueId queue, int exitCode);

// Runs the calling thread's message loop until WM_QUIT; returns the quit code.
int RunMessageLoop();

enum class PumpResult { Idle, Quit };

// Handles the calling thread's messages, waiting up to timeoutMs for work, until the
// queue is empty after the first wait or WM_QUIT arrives (then *exitCode gets its code).
PumpResult PumpMessages(unsigned timeoutMs, int* exitCode = nullptr);

}  // namespace platform
