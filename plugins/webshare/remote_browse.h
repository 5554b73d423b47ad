// CRemoteBrowseDlg: the co-browse controller of both roles. It owns no window of its own; it
// drives a BrowserView and hears from it what the user and the page do.
//
// In the host role it turns navigation, size, scroll positions, clicks, typed text and list
// selections into browse messages and answers the attendees' frame and resync requests. In
// the attendee role it replays the host's messages in its own browser, accepts nothing but
// the ready message before the host is ready, and loads the host's frames one at a time when
// the two pages differ in shape. Everything runs on one thread (the GUI thread in the
// product); outgoing messages leave through the send callback, which never blocks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugins/webshare/browse_msg.h"
#include "plugins/webshare/browser_view.h"

namespace webshare {

// The start pages below the base address.
inline constexpr const char* kHostStartPage = "WebshareHost.asp";
inline constexpr const char* kClientStartPage = "WebshareClient.asp";
inline constexpr const char* kDefaultFavoriteFolder = "Mervik Support";
// The host's poll of size and scroll, and the least time between two sends of each.
inline constexpr int kPollMs = 500;
inline constexpr std::uint64_t kSendGapMs = 1000;
// How far the window may exceed the screen's available area.
inline constexpr int kScreenSlack = 16;
// The most frame entries kept from one frames list.
inline constexpr std::size_t kMaxFrameQueue = 1024;

// True for http and https addresses, the only ones navigated, opened or written.
bool IsWebAddress(std::string_view address);

class CRemoteBrowseDlg {
  public:
    struct Hooks {
        std::function<void(Bytes)> send;               // hands one message to the plug-in
        std::function<void()> stop;                    // the plug-in's own Stop
        std::function<void(const FavoriteFields&)> writeFavorite;
        std::function<std::uint64_t()> now;            // steady milliseconds
    };

    CRemoteBrowseDlg(bool host, std::string baseAddress, Hooks hooks);
    ~CRemoteBrowseDlg();
    CRemoteBrowseDlg(const CRemoteBrowseDlg&) = delete;
    CRemoteBrowseDlg& operator=(const CRemoteBrowseDlg&) = delete;

    // Gives the controller its browser (null: none; received messages are then dropped) and
    // loads the start page in it.
    void LaunchBrowser(BrowserView* view);
    // The browser is going: nothing more is asked of it.
    void DetachBrowser();
    const std::string& StartPage() const { return startPage_; }
    bool IsHost() const { return host_; }

    // --- what the browser reports ---
    // A navigation of the whole page began.
    void OnLoadStarted();
    // The page's top document finished loading at this address.
    void OnDocumentComplete(const std::string& address);
    // The page's documents are (again) known: the hookup. frames: the frame tree for a
    // frames request; title: the top document's title.
    void OnHookup(std::vector<PageDocument> documents, std::vector<FrameDocument> frames,
                  std::string title);
    void OnScrolled(int document, int top, int left);
    void OnResized();
    void OnClick(int document, int element);
    // tag in any case; password fields are never reported by the browser.
    void OnKeyUp(int document, int element, const std::string& tag, const std::string& value);
    void OnSelectChange(int document, int element, bool singleSelection,
                        const std::vector<int>& selected);
    // The user closed the browser window.
    void OnBrowserClosed();
    // "Push New Favorite".
    void OnPushFavorite();
    // The host's 500 ms poll.
    void OnTimer();

    // A peer's message (a copy the controller owns).
    void OnPeerMessage(std::span<const std::uint8_t> data);

    // The plug-in is stopping: the browser closing is not a user's request to stop.
    void SetLeaving() { leaving_ = true; }
    // On the attendee: the host asked to keep the window; its address goes to the desktop.
    void OnPluginStopping();

    // For tests and the window.
    bool Ready() const { return ready_; }
    bool Busy() const { return busy_; }
    bool Collecting() const { return collecting_; }
    bool Synced() const { return synced_; }
    std::size_t FrameQueueSize() const { return frameQueue_.size(); }
    const std::vector<PageDocument>& Documents() const { return documents_; }
    const std::string& CurrentAddress() const { return currentAddress_; }
    const std::string& LastReceivedAddress() const { return lastReceived_; }
    const std::string& Title() const { return title_; }
    bool KeepWindow() const { return keepWindow_; }

  private:
    struct LastScroll {
        int top = -1;
        int left = -1;
    };

    void Send(Bytes message);
    void SendBareMsg(std::int32_t type) { Send(BuildBareMsg(type)); }
    void SendUrl();
    void SendSize(bool forced);
    bool SendScroll(bool forced);
    void SendFrames();
    DocumentRef Reference(int document) const;
    void Navigate(const std::string& address, const std::string& frameName);

    void AnswerFramesRequest();
    void AnswerResync();
    bool MatchElement(const SBrowseMsg& message) const;
    bool DocumentInRange(const SBrowseMsg& message) const;
    void RequestFrames();
    void ApplySize(const SBrowseMsg& message);
    void ApplyScroll(const SBrowseMsg& message);
    void ApplySelect(const SBrowseMsg& message);
    void TakeFrameEntry(const SBrowseMsg& message);
    void ProcessFrameQueue();
    void ClearFrameQueue();
    void WriteFavorite(const SBrowseMsg& message);

    const bool host_;
    const std::string baseAddress_;
    Hooks hooks_;
    BrowserView* view_ = nullptr;

    // The four Send boxes belong to the host, the four Accept boxes to the attendee.
    const bool sendClick_, sendScroll_, sendResize_;
    const bool acceptClick_, acceptScroll_, acceptResize_;

    std::string startPage_;
    std::string currentAddress_;
    std::string lastReceived_;
    std::string title_;
    bool busy_ = false;
    bool ready_ = false;
    bool leaving_ = false;
    bool browserClosed_ = false;
    bool keepWindow_ = false;
    bool suppressNextClick_ = false;
    bool framesRequestPending_ = false;
    PixelSize lastSize_;
    std::uint64_t lastSizeSend_ = 0;
    std::uint64_t lastScrollSend_ = 0;

    std::vector<PageDocument> documents_;
    std::vector<LastScroll> lastScroll_;
    std::vector<FrameDocument> frames_;

    // The attendee's frame synchronisation.
    std::deque<FrameDocument> frameQueue_;
    std::size_t replayCursor_ = 0;
    bool collecting_ = false;
    bool synced_ = false;
    bool queueFull_ = false;
};

}  // namespace webshare
