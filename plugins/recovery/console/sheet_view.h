// What the recovery sheet's logic and its window say to each other. The logic (CPropSheet and
// its pages) keeps each page's state; the view shows it, reports the user's input, and shows
// message boxes and the rename dialog. Neither side waits for the other: a message box's answer
// comes back through its callback.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugins/recovery/protocol/recovery_messages.h"

namespace recovery::console {

// The sheet, its pages and the rename dialog: the owners of message boxes.
enum class SheetPart { Sheet, Config98, ConfigNt, Restore, Manage, RenameDialog };

// Message-box icons, by their message-box style bits.
enum class Icon : std::uint32_t { Error = 0x10, Question = 0x20, Warning = 0x30, Information = 0x40 };

struct ListLine {
    std::string text;
    std::int64_t data = -1;  // a configuration ID or a custom file's index; -1 for fillers
    bool operator==(const ListLine&) const = default;
};

// A page as the user sees it, by control id.
struct PageState {
    std::vector<ListLine> lines;
    int selected = -1;
    std::map<int, bool> disabled;  // controls not listed are enabled
    std::map<int, bool> checked;
    std::map<int, std::string> texts;  // edits and the undo line
    int comboIndex = -1;               // the manage page's drop-down list

    bool Enabled(int id) const {
        const auto found = disabled.find(id);
        return found == disabled.end() || !found->second;
    }
    bool Checked(int id) const {
        const auto found = checked.find(id);
        return found != checked.end() && found->second;
    }
    std::string Text(int id) const {
        const auto found = texts.find(id);
        return found == texts.end() ? std::string() : found->second;
    }
};

class SheetView {
  public:
    virtual ~SheetView() = default;
    // Adds the backup page of that kind, the restore and the manage page, and shows the sheet
    // with the backup page active (which then reports its activation).
    virtual void ShowPages(SheetPart backupPage) = 0;
    // The page's state changed.
    virtual void PageChanged(SheetPart page) = 0;
    // While busy the pages show the wait cursor and take no input but Exit and the close box.
    virtual void BusyChanged(bool busy) = 0;
    // A message box captioned "Salvanto", owned by `owner`. A question has OK and Cancel;
    // `done` gets whether OK closed the box.
    virtual void ShowMessage(SheetPart owner, const std::string& text, Icon icon, bool question,
                             std::function<void(bool ok)> done) = 0;
    // The rename dialog, modal to the manage page, with the description all selected.
    virtual void OpenRenameDialog(const std::string& description) = 0;
    virtual void CloseRenameDialog() = 0;
    // The sheet's window goes away.
    virtual void CloseSheet() = 0;
};

class SheetOwner {
  public:
    virtual ~SheetOwner() = default;
    // Queues a request for the user's PC, in order; never waits.
    virtual void SendRequest(protocol::Bytes request) = 0;
    // The hello poll's 200 ms ticks (OnPollTick) start and stop.
    virtual void StartPollTimer() = 0;
    virtual void StopPollTimer() = 0;
    // A message box shown by the console (its text is copied there).
    virtual void NoticeConsole(const std::string& text, std::uint32_t style) = 0;
    // The sheet closed: the plug-in ends.
    virtual void SheetClosed() = 0;
};

// What the pages need of their sheet.
class PageHost {
  public:
    virtual ~PageHost() = default;
    virtual void Send(protocol::Bytes request) = 0;
    // A request on the user's command is outstanding until the next reply.
    virtual void SetBusy() = 0;
    virtual void Message(SheetPart owner, const std::string& text, Icon icon,
                         std::function<void(bool ok)> done = {}, bool question = false) = 0;
    virtual void Changed(SheetPart page) = 0;
    virtual SheetView& View() = 0;
    // The user's PC runs Windows 95, 98 or Me (by the hello reply).
    virtual bool Windows9x() const = 0;
    // Exit: the sheet closes as by its close box.
    virtual void Exit() = 0;
    // The current time for requests, seconds since 1970.
    virtual std::uint32_t Now() const = 0;
};

}  // namespace recovery::console
