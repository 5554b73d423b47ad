// CPropSheet without its widgets: the sheet's start-up (the hello and its wait), the routing
// of the collector's replies to the pages, each page's request and rows, the commands and the
// close path. It lives on the sheet's thread (the GUI thread under Qt) and reaches its window
// through SheetView, and the plug-in through SheetOwner; neither call waits.
//
// Replies are taken only from the sender whose SI_HELLO_REPLY arrived first, and only at their
// exact length.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "plugins/sysinfo/common/sysinfo_messages.h"
#include "plugins/sysinfo/host/sysinfo_list.h"

namespace sysinfo {

enum class PageId { Overview = 0, Processes = 1, Applications = 2 };
inline constexpr std::array<PageId, 3> kPages = {PageId::Overview, PageId::Processes,
                                                 PageId::Applications};

// Command ids of each page's buttons.
inline constexpr int IDC_COPY_ALL = 1;  // IDOK, the default button
inline constexpr int IDC_REFRESH = 1002;
inline constexpr int IDC_CLOSE = 1003;

// What a page is: its dialog, title, list id, tag, request and the tooltip of its list.
struct PageInfo {
    int dialogId;
    const char* title;
    int listId;
    std::uint8_t tag;
    std::uint8_t request;
    int listTipId;
};
const PageInfo& InfoOf(PageId page);
int IndexOf(PageId page);

class SheetView {
  public:
    virtual ~SheetView() = default;
    // Adds the three pages, in order, and shows the sheet with Overview active (which then
    // reports its activation).
    virtual void ShowPages() = 0;
    // The page's columns or rows changed.
    virtual void ListChanged(PageId page) = 0;
    // A message box with the error icon; `dismissed` runs when the user has closed it.
    virtual void ShowMessage(int textId, int captionId, std::function<void()> dismissed) = 0;
    // Windows-1252 text for the clipboard.
    virtual void PutOnClipboard(const std::string& text) = 0;
    // The sheet's window goes away.
    virtual void CloseSheet() = 0;
};

class SheetOwner {
  public:
    virtual ~SheetOwner() = default;
    // Queues a request for the user's PC; never waits.
    virtual void SendRequest(Bytes request) = 0;
    // Starts the hello's wait; OnHelloTimeout comes when it passes.
    virtual void StartHelloWait() = 0;
    // The sheet closed: the console hears of it and the plug-in ends.
    virtual void SheetClosed() = 0;
};

class CPropSheet {
  public:
    CPropSheet(SheetView& view, SheetOwner& owner);

    // Sheet start-up: SI_HELLO twice with tag 5, and the wait for its answer.
    void Start();
    void OnHelloTimeout();
    // A reply from the user's PC, with the text of its sender.
    void RouteReply(const std::string& sender, ByteSpan message);

    void OnPageActivated(PageId page);
    void OnCommand(PageId page, int command);
    void OnHeaderClicked(PageId page, int column);
    // The close box (WM_CLOSE).
    void OnCloseRequested();

    const CSysInfoListCtrl& List(PageId page) const { return lists_[IndexOf(page)]; }
    bool PagesShown() const { return pagesShown_; }
    bool Closed() const { return closed_; }

  private:
    void ShowOverview(const SSysOverview& overview);
    void ListReply(PageId page, const SMsgHeader& header, ByteSpan message);
    void Close();

    SheetView& view_;
    SheetOwner& owner_;
    std::array<CSysInfoListCtrl, 3> lists_;
    std::optional<std::string> sender_;  // whose hello reply came first
    bool helloAnswered_ = false;
    bool timedOut_ = false;
    bool pagesShown_ = false;
    bool closed_ = false;
};

}  // namespace sysinfo
