// The consent queue: the frame's answer to UM_CONFIRM_REQUEST. A representative's request to
// view the desktop (4), transfer files (7), run recovery (9), read the system information
// (12) or reboot (3015) is accepted at once when its prompt switch is off or its feature was
// granted in this session; otherwise the user is asked with CRequestPromptDlg. The answer goes
// to the peer through netsession (code 7 accepts, 8 refuses) and sets or clears the grant.
//
// One prompt is open at a time. Requests that arrive meanwhile wait in arrival order and are
// answered one by one once the open prompt has its answer; a waiting request whose feature
// was granted meanwhile is accepted without a prompt. Everything runs on the GUI thread; the
// prompt is opened without a nested modal loop.
#pragma once

#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "console/shell/request_prompt.h"
#include "console/shell/session_values.h"
#include "session/wire/link_message.h"

class QWidget;

namespace console {

struct ControlState;

class ConsentRequests {
  public:
    struct Actions {
        // The current prompt switches (the session settings').
        std::function<RequestPrompts()> switches;
        // Answers the request to its sender: accept with the request, or refuse. The
        // message stays alive as long as the call holds it.
        std::function<void(std::shared_ptr<CMessage> request, int slot, bool accept)> answer;
    };

    ConsentRequests(ControlState& state, int startMode, QWidget* owner, Actions actions);
    // An open prompt closes without an answer; waiting requests are released unanswered
    // (the connection goes with the frame).
    ~ConsentRequests();
    ConsentRequests(const ConsentRequests&) = delete;
    ConsentRequests& operator=(const ConsentRequests&) = delete;

    // UM_CONFIRM_REQUEST(what, request).
    void Ask(std::uint32_t what, std::shared_ptr<CMessage> request);
    // The control callback's close on a session change: the open prompt refuses.
    void CloseOpen();

    CRequestPromptDlg* OpenPrompt() const { return prompt_.data(); }
    std::size_t Waiting() const { return waiting_.size(); }

  private:
    struct Request {
        std::uint32_t what = 0;
        std::shared_ptr<CMessage> message;
    };
    void Next();
    void Finish(const Request& request, bool accept);

    ControlState& state_;
    int startMode_;
    QWidget* owner_;
    Actions actions_;
    std::deque<Request> waiting_;
    QPointer<CRequestPromptDlg> prompt_;
    bool answering_ = false;
};

}  // namespace console
