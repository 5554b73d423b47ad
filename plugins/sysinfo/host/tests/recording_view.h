// A view and an owner that record what the sheet asks of them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugins/sysinfo/host/prop_sheet.h"

namespace sysinfo::testing {

struct Message {
    int textId;
    int captionId;
};

class RecordingView final : public SheetView {
  public:
    int pagesShown = 0;
    std::vector<PageId> changed;
    std::vector<Message> messages;
    std::vector<std::function<void()>> pendingDismiss;
    std::vector<std::string> clipboard;
    int closed = 0;

    void ShowPages() override { ++pagesShown; }
    void ListChanged(PageId page) override { changed.push_back(page); }
    void ShowMessage(int textId, int captionId, std::function<void()> dismissed) override {
        messages.push_back({textId, captionId});
        pendingDismiss.push_back(std::move(dismissed));
    }
    void PutOnClipboard(const std::string& text) override { clipboard.push_back(text); }
    void CloseSheet() override { ++closed; }
};

class RecordingOwner final : public SheetOwner {
  public:
    std::vector<Bytes> requests;
    int helloWaits = 0;
    int closedNotices = 0;

    void SendRequest(Bytes request) override { requests.push_back(std::move(request)); }
    void StartHelloWait() override { ++helloWaits; }
    void SheetClosed() override { ++closedNotices; }
};

}  // namespace sysinfo::testing
