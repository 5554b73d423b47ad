// CWebshareCtrl: webshare's control object on the common frame. It keeps the role and its own
// copy of the base address, makes the co-browse session on the GUI thread with a bounded call
// when the plug-in starts, hands received messages to it in order, and carries the session's
// outgoing messages to the mailbox on a thread of its own, so that the GUI thread never waits
// for netsession. Without a QApplication there is no browser: what arrives is dropped.
//
// The session's widgets are destroyed on the GUI thread before Start returns; the console
// hears WM_USER + 0x143 once, when the object goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugins/common/control_object.h"
#include "plugins/webshare/browse_msg.h"

namespace webshare {

// The console's notice that co-browsing has stopped.
inline constexpr std::uint32_t UM_COBROWSING_STOPPED = platform::WM_USER + 0x143;
// A received message for the session's window (lParam: a heap copy it frees).
inline constexpr std::uint32_t UM_WS_PEER_MESSAGE = platform::WM_APP + 1001;
// How long Startup waits for the GUI thread to make the session, and Shutdown to end it.
inline constexpr unsigned kGuiWaitMs = 20000;
// How long a stop that follows a last message waits for the mailbox to hand it over.
inline constexpr std::uint32_t kLastMessageWaitMs = 3000;

// The outgoing messages between the GUI thread and the sender thread. Shared, so that a
// session that outlives a bounded call still has somewhere safe to put its messages.
class Outgoing {
  public:
    // A message, or (empty) the request to stop once everything before it has gone.
    void Push(Bytes message);
    void PushStop();
    // Waits for the next entry; false when closed.
    bool Pop(Bytes& message, bool& stop);
    void Close();

  private:
    static constexpr std::size_t kMaxQueued = 4096;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<Bytes, bool>> queue_;
    bool closed_ = false;
};

class BrowseSession;  // the GUI-thread side

class CWebshareCtrl : public plugin::ControlObject {
  public:
    // withBrowser: make the co-browse window (needs a QApplication). stopPlugin: the
    // plug-in's own Stop.
    CWebshareCtrl(bool host, std::string baseAddress, bool withBrowser,
                  std::function<void()> stopPlugin);
    ~CWebshareCtrl() override;

    void Startup() override;
    void Shutdown() override;
    void OnPeerMessage(std::string sender, std::vector<std::uint8_t> data) override;
    void OnStopRequested() override;

    bool HasBrowser() const { return static_cast<bool>(session_); }

  private:
    void SendLoop();
    void NoticeStopped();

    const bool host_;
    const std::string baseAddress_;
    const bool withBrowser_;
    std::function<void()> stopPlugin_;
    std::shared_ptr<Outgoing> outgoing_ = std::make_shared<Outgoing>();
    std::shared_ptr<BrowseSession> session_;
    platform::WindowHandle window_{};
    std::thread sender_;
    std::atomic<bool> noticeSent_{false};
};

}  // namespace webshare
