// A view that records what the sheet asks of it: the headless sheet of a process without a
// QApplication, and the unit tests' view. Message boxes stay open until answered.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugins/recovery/console/sheet_view.h"

namespace recovery::console {

class RecordingView final : public SheetView {
  public:
    struct Box {
        SheetPart owner;
        std::string text;
        Icon icon;
        bool question;
        std::function<void(bool ok)> done;
    };

    void ShowPages(SheetPart backupPage) override {
        ++pagesShown;
        shownBackupPage = backupPage;
    }
    void PageChanged(SheetPart page) override { changed.push_back(page); }
    void BusyChanged(bool busy) override { busyChanges.push_back(busy); }
    void ShowMessage(SheetPart owner, const std::string& text, Icon icon, bool question,
                     std::function<void(bool ok)> done) override {
        boxes.push_back({owner, text, icon, question, std::move(done)});
    }
    void OpenRenameDialog(const std::string& description) override {
        renameOpen = true;
        renameText = description;
    }
    void CloseRenameDialog() override { renameOpen = false; }
    void CloseSheet() override { ++closed; }

    // Answers the oldest open box.
    void Answer(bool ok) {
        if (answered >= boxes.size()) return;
        auto done = boxes[answered++].done;
        if (done) done(ok);
    }

    int pagesShown = 0;
    SheetPart shownBackupPage = SheetPart::ConfigNt;
    std::vector<SheetPart> changed;
    std::vector<bool> busyChanges;
    std::vector<Box> boxes;
    std::size_t answered = 0;
    bool renameOpen = false;
    std::string renameText;
    int closed = 0;
};

}  // namespace recovery::console
