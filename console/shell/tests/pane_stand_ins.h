// Stand-ins for the pane dialogs of console/panes: plain widgets with a label, bound to a
// window handle, that record what the frame calls and which messages they receive. Each
// counts its living instances, so a test sees which dialogs exist.
#pragma once

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console/shell/console_messages.h"
#include "console/shell/pane_interfaces.h"
#include "platform/qt/widget_window.h"

namespace consoletest {

// What the stand-ins of one test recorded.
struct PaneLog {
    std::vector<std::string> calls;             // "FillTransferCombo", "RemoveAllUsers", ...
    std::vector<std::uint32_t> messages;        // window messages, in order
    std::vector<platform::WPARAM> commandIds;   // WM_COMMAND ids
    // Raised in the StandIn constructor and lowered in its destructor, so a value of 2 means that
    // two dialogs of the kind exist at once. The size has to match the number of PaneKind values.
    int living[6] = {};                         // by PaneKind
    // Compares whole entries. A call recorded with arguments is found only with them:
    // "ShowControlButtons" does not match "ShowControlButtons 1".
    bool Called(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    bool Received(std::uint32_t message) const {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
};

// The values index PaneLog::living, so they must stay gapless from 0, and a new kind needs a
// larger array there.
enum PaneKind { kAttendeeKind, kChatKind, kQueuesKind, kPollingKind, kDocsKind, kPrivateKind };

// The widget every stand-in shows: a label on the frame's background colour.
template <typename Interface>
class StandIn : public Interface {
  public:
    StandIn(PaneLog& log, PaneKind kind, const QString& text) : log_(log), kind_(kind) {
        widget_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(widget_.get());
        auto* label = new QLabel(text, widget_.get());
        label->setWordWrap(true);
        layout->addWidget(label);
        layout->addStretch();
        window_ = platform::qt::BindWidget(
            widget_.get(), [this](platform::WindowHandle, std::uint32_t message,
                                  platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
                log_.messages.push_back(message);
                // The whole parameter is kept, not just its low word, so a test has to compare
                // with the full value that was sent.
                if (message == 0x0111) log_.commandIds.push_back(w);
                // A hook window's slot message belongs to the receiver.
                if (message == console::UM_CHANNEL_MESSAGE) delete reinterpret_cast<CMessage*>(w);
                return 0;
            });
        ++log_.living[kind_];
    }
    ~StandIn() override { --log_.living[kind_]; }

    QWidget* Widget() override { return widget_.get(); }
    platform::WindowHandle Window() const override { return window_; }
    std::vector<QWidget*> WindowsToHide() const override { return {widget_.get()}; }

  protected:
    PaneLog& log_;
    PaneKind kind_;
    std::unique_ptr<QWidget> widget_;
    platform::WindowHandle window_{};
};

// Keeps no users and no flags. Calls that a test may look for go to the log, others do nothing,
// and queries give a fixed neutral answer, so the frame sees an empty attendee list whatever it
// has added.
class AttendeeStandIn final : public StandIn<console::AttendeeListPane> {
  public:
    explicit AttendeeStandIn(PaneLog& log)
        : StandIn(log, kAttendeeKind, "Attendees: ann (Host), bob") {}
    void UserJoined(std::shared_ptr<CMessage>) override { log_.calls.push_back("UserJoined"); }
    void UserUpdated(std::shared_ptr<CMessage>) override { log_.calls.push_back("UserUpdated"); }
    void FlushedNotice(std::shared_ptr<CMessage>) override {}
    void UserRemoved(const std::string&) override { log_.calls.push_back("UserRemoved"); }
    // No user is ever found, not even one just reported through UserJoined.
    int FindUser(const std::string&) const override { return -1; }
    void SetUserImage(const std::string& user, int column, int image) override {
        log_.calls.push_back("SetUserImage " + user + " " + std::to_string(column) + " " +
                             std::to_string(image));
    }
    void SetChatIcon(const std::string&, bool) override {}
    void OnUserAnswer(const CMessage&) override {}
    bool GetUserFlag(int, const std::string&) const override { return false; }
    // The bool is written as 1 or 0, so setting flag 3 for bob gives "SetUserFlag 3 bob 1".
    // Nothing is stored: GetUserFlag still answers false afterwards.
    void SetUserFlag(int flag, const std::string& user, bool value) override {
        log_.calls.push_back("SetUserFlag " + std::to_string(flag) + " " + user + " " +
                             std::to_string(value));
    }
    // Returns false however often it is called, so code that acts on the new state sees the flag
    // as off each time.
    bool ToggleUserFlag(int flag, const std::string& user, bool exclusive) override {
        log_.calls.push_back("ToggleUserFlag " + std::to_string(flag) + " " + user + " " +
                             std::to_string(exclusive));
        return false;
    }
    std::vector<std::string> GetCheckedUsers(int, bool) const override { return {}; }
    void SetModuleAudience(int, const std::string&, bool) override {}
    void RevokeRemoteControl() override { log_.calls.push_back("RevokeRemoteControl"); }
    void FillTransferCombo() override { log_.calls.push_back("FillTransferCombo"); }
    void RemoveAllUsers() override { log_.calls.push_back("RemoveAllUsers"); }
    void UpdateButtons() override { log_.calls.push_back("UpdateButtons"); }
    void ApplyRoleLayout() override { log_.calls.push_back("ApplyRoleLayout"); }
    void ShowControlButtons(bool on) override {
        log_.calls.push_back(std::string("ShowControlButtons ") + (on ? "1" : "0"));
    }
    void UpdateEncryptButton() override {}
    bool HasGivenHostRoleAway() const override { return false; }
    void ClearHostControl() override { log_.calls.push_back("ClearHostControl"); }
    std::string AttendeeRecordString(const std::string&) const override { return {}; }
    void HideBalloonTips() override { log_.calls.push_back("HideBalloonTips"); }
};

// Plays two roles, decided by the participants: with an empty list it is the main chat, otherwise
// a private one, counted separately in the log.
class ChatStandIn final : public StandIn<console::ChatPane> {
  public:
    // The list is moved only in the last initialiser. The base class is built first and still
    // needs to see whether it is empty.
    ChatStandIn(PaneLog& log, std::vector<std::string> participants)
        : StandIn(log, participants.empty() ? kChatKind : kPrivateKind,
                  participants.empty() ? "<ann> hello everyone" : "private chat"),
          participants_(std::move(participants)) {}
    void ClearText() override { log_.calls.push_back("ClearText"); }
    bool AppendMessage(const std::string& label, const std::string& text, bool,
                       const std::string& sender) override {
        // The result tells the caller whether this pane took the line. The main chat takes none,
        // and a private chat only those whose sender is one of its participants. With bob as the
        // participant, label "<bob> " and text "hi" are recorded as "line bob <bob> hi".
        if (participants_.empty()) return false;
        if (std::find(participants_.begin(), participants_.end(), sender) == participants_.end())
            return false;
        log_.calls.push_back("line " + participants_.front() + " " + label + text);
        return true;
    }
    std::vector<std::string> Participants() const override { return participants_; }

  private:
    std::vector<std::string> participants_;
};

class QueuesStandIn final : public StandIn<console::QueuesPane> {
  public:
    explicit QueuesStandIn(PaneLog& log) : StandIn(log, kQueuesKind, "Queues: q1 (2 waiting)") {}
    void QueueList(const CMessage&) override {}
    void QueueEntries(const CMessage&) override {}
    void RemoveAllQueues() override { log_.calls.push_back("RemoveAllQueues"); }
    std::vector<std::pair<std::string, std::string>> Queues() const override {
        return {};
    }
    void ClearDoubleClick() override { log_.calls.push_back("ClearDoubleClick"); }
    // Recorded under a name different from the method's, so that it cannot be confused with the
    // attendee list's "HideBalloonTips".
    void HideBalloonTip() override { log_.calls.push_back("HideQueuesBalloonTip"); }
};

// Overrides nothing beyond the base, so a test sees it only through its living count and the
// messages it receives. The same holds for DocsStandIn.
class PollingStandIn final : public StandIn<console::PollingPane> {
  public:
    explicit PollingStandIn(PaneLog& log) : StandIn(log, kPollingKind, "Poll: Lunch at 12?") {}
};

class DocsStandIn final : public StandIn<console::DocManagerPane> {
  public:
    explicit DocsStandIn(PaneLog& log) : StandIn(log, kDocsKind, "Documents: agenda.txt") {}
};

// Factories that make the stand-ins.
inline console::PaneFactories StandInFactories(PaneLog& log) {
    console::PaneFactories f;
    // Each factory captures the log by reference and ignores the host it is given. The log must
    // therefore outlive the returned factories as well as the panes they make.
    f.attendeeList = [&log](console::PaneHost&) { return std::make_unique<AttendeeStandIn>(log); };
    // The first list becomes the participants, so an empty one makes the main chat; the second
    // list is not used.
    f.chat = [&log](console::PaneHost&, const std::vector<std::string>& ids,
                    const std::vector<std::string>&) -> std::unique_ptr<console::ChatPane> {
        return std::make_unique<ChatStandIn>(log, ids);
    };
    f.queues = [&log](console::PaneHost&) { return std::make_unique<QueuesStandIn>(log); };
    f.polling = [&log](console::PaneHost&) { return std::make_unique<PollingStandIn>(log); };
    f.docManager = [&log](console::PaneHost&) { return std::make_unique<DocsStandIn>(log); };
    return f;
}

}  // namespace consoletest
