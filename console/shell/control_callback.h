// The console's control callback (hook entries 0 and 8): netsession hands it every session
// event on its slot-0 dispatch thread. It only decides what to hand on, to whom, and whether
// the message is kept: every read or write of frame or pane state happens on the GUI thread.
//
// Every hand-over goes through one ordered channel (posted to the frame's window), so a reset
// is never overtaken by a later join. A "sent" hand-over is queued behind the earlier ones
// and the callback waits for it with a bound. The message travels inside the hand-over and
// stays alive until the receiver has finished with it, even when the callback stopped
// waiting. The flags the callback reads or writes are atomics; texts travel in the hand-over.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/window_messages.h"
#include "session/wire/link_message.h"

namespace console {

// Frame state that the dispatch thread reads or writes.
struct ControlState {
    std::atomic<bool> connected{false};  // a connection object exists
    std::atomic<int> startMode{0};
    std::atomic<int> role{0};
    std::atomic<bool> grantScreen{false};    // slot 4
    std::atomic<bool> grantFiles{false};     // slot 7
    std::atomic<bool> grantRecovery{false};  // slot 9
    std::atomic<bool> grantSysInfo{false};   // slot 12 (system information on this PC)
    std::atomic<bool> requestPending{false};
    std::atomic<bool> customerPresent{false};
    std::atomic<bool> firstWait{true};
    std::atomic<bool> leaving{false};
    std::atomic<bool> videoPlayer{false};
    std::atomic<bool> promptOpen{false};
    std::atomic<bool> locatingPane{false};
    std::atomic<bool> attendeePane{false};
    std::atomic<bool> queuesPane{false};
    std::atomic<bool> recorderControl{false};

    // The start request this console last sent per slot (4, 7, 9, 12) and to whom: the
    // number inside that user's id, or -1 when none is outstanding.
    void RememberRequest(int slot, std::int64_t connectionNumber);
    // True (and forgotten) when an accept for the slot from that sender answers it.
    bool TakeRequest(int slot, std::uint32_t senderConnection);

  private:
    std::mutex requestsMutex_;
    std::int64_t requests_[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                  -1, -1, -1, -1, -1, -1, -1, -1};
};

// Pane work that the Part's callback did on the dispatch thread; here it is handed to the GUI
// thread like every other hand-over.
inline constexpr std::uint32_t kHandResetPanes = platform::WM_APP + 10;    // 1003
inline constexpr std::uint32_t kHandChatActivity = platform::WM_APP + 11;  // 1008; text: sender
inline constexpr std::uint32_t kHandUserAnswer = platform::WM_APP + 12;    // 3007; kept
inline constexpr std::uint32_t kHandClosePrompt = platform::WM_APP + 13;   // refuses an open prompt

// One piece of work for the GUI thread.
struct HandOver {
    std::uint32_t message = 0;  // a UM_ number, WM_CLOSE or WM_COMMAND
    platform::WPARAM wParam = 0;
    platform::LPARAM lParam = 0;
    std::string text;                  // the alert text, redirect address, viewer starter...
    std::string caption;               // UM_ALERT's caption
    std::shared_ptr<CMessage> kept;    // a kept message, released when the handler is done
    bool sent = false;                 // the callback waits for the handler (bounded)
};

// What the callback needs of the frame and of netsession; the frame implements it.
class ControlSink {
  public:
    virtual ~ControlSink() = default;
    virtual ControlState& State() = 0;
    // Queues the hand-over in order; for a sent one waits up to the bound. False when the
    // frame is gone (the hand-over is then released).
    virtual bool Hand(HandOver item) = 0;
    // netsession calls on the current connection.
    virtual int SendRequest(int slot, int code, void* data, int count) = 0;
    virtual int StartPlugin(int slot) = 0;
    virtual bool RecordingActive() = 0;
    virtual std::string WebServer() const = 0;
    virtual std::string Scheme() const = 0;
};

// Decides and hands on one message; takes ownership of `message`.
void DispatchControlMessage(ControlSink& sink, std::unique_ptr<CMessage> message);

// The hook callback of entries 0 and 8 (wrapped messages): the frame's sink, or release.
void ControlChannelCallback(void* message, std::intptr_t parameter);

// The sink the hook callback uses (the frame sets it while it lives). Returns once no
// dispatch to the sink it replaces is under way, so a sink that removes itself can then go.
void SetControlSink(ControlSink* sink);

// The number inside a user id of the form "text:number:text"; -1 for other forms.
std::int64_t ConnectionNumberOfUserId(const std::string& userId);

}  // namespace console
