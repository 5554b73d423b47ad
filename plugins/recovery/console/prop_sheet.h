// CPropSheet without its widgets: the hello poll and the user PC's platform flags, the routing
// of checked replies to the pages, the busy state, and the pages themselves. It lives on the
// sheet's thread (the GUI thread under Qt) and reaches its window through SheetView and the
// plug-in through SheetOwner; no call waits.
//
// The poll runs on 200 ms ticks: hellos go out at 200, 600, 1,400 and 3,000 ms, the flags are
// looked at on every tick after the first, and the poll gives up after 5,200 ms. The pages are
// shown once it ends.
#pragma once

#include <cstdint>
#include <functional>

#include "plugins/recovery/console/page_config.h"
#include "plugins/recovery/console/page_delete.h"
#include "plugins/recovery/console/page_restore.h"
#include "plugins/recovery/console/reply_check.h"
#include "plugins/recovery/console/sheet_view.h"

namespace recovery::console {

inline constexpr unsigned kPollTickMs = 200;
inline constexpr unsigned kPollGiveUpMs = 5000;  // given up on the first tick past it
// The console's message-box style for the unanswered hello: the exclamation icon.
inline constexpr std::uint32_t kNoAnswerStyle = 48;

class CPropSheet final : private PageHost {
  public:
    CPropSheet(SheetView& view, SheetOwner& owner, std::function<std::uint32_t()> clock = {});

    void StartPoll();
    void OnPollTick();
    void RouteReply(const Reply& reply);

    void OnPageActivated(SheetPart page);
    void OnCommand(SheetPart page, int id);
    void OnCheckClicked(SheetPart page, int id, bool checked);
    void OnSelectLine(SheetPart page, int row);
    void OnComboSelect(int index);
    void OnEditChanged(SheetPart page, int id, std::string text);
    void OnRenameOk(const std::string& text);
    void OnRenameCancel();
    // The close box (WM_CLOSE); Exit on a page comes here too.
    void OnCloseRequested();

    const PageState& State(SheetPart page) const;
    SheetPart BackupPart() const;
    bool Busy() const { return busy_; }
    bool PagesShown() const { return pagesShown_; }
    bool Closed() const { return closed_; }
    bool Windows9x() const override { return flags_[2] != 0; }
    const CPageConfig& BackupPage() const;

  private:
    // PageHost
    void Send(protocol::Bytes request) override;
    void SetBusy() override;
    void Message(SheetPart owner, const std::string& text, Icon icon,
                 std::function<void(bool ok)> done, bool question) override;
    void Changed(SheetPart page) override;
    SheetView& View() override { return view_; }
    void Exit() override { OnCloseRequested(); }
    std::uint32_t Now() const override;

    void EndPoll();
    void ClearBusy();
    bool AnyFlag() const { return flags_[0] || flags_[1] || flags_[2]; }
    // Input from the view counts only while the pages are shown and, for a page, not busy.
    bool TakesInput(SheetPart page) const;

    SheetView& view_;
    SheetOwner& owner_;
    std::function<std::uint32_t()> clock_;
    CPageConfig config98_;
    CPageConfig configNt_;
    CPageRestore restore_;
    CPageDelete manage_;
    std::uint8_t flags_[3] = {0, 0, 0};  // Windows 2000 or later, NT 4 or later, 95/98/Me
    unsigned ticks_ = 0;
    unsigned sinceSendMs_ = 0;
    unsigned intervalMs_ = kPollTickMs;
    bool polling_ = false;
    bool pagesShown_ = false;
    bool busy_ = false;
    bool closed_ = false;
};

}  // namespace recovery::console
