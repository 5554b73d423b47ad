#include "console/shell/consent_requests.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>

#include "console/shell/control_callback.h"
#include "console/shell/request_prompt.h"

namespace console {
namespace {

constexpr int kPromptSeconds = 30;
constexpr int kPromptStep = 1;

// The row of one request: its switch, grant flag, title and text (string ids 61245 to 61252
// and the system-information row).
struct Row {
    std::uint32_t what;
    bool RequestPrompts::*prompt;  // null: asked unless granted
    std::atomic<bool> ControlState::*grant;  // null: asked every time
    const char* title;
    const char* text;
};

constexpr Row kRows[] = {
    {4, &RequestPrompts::remoteControl, &ControlState::grantScreen, "View Desktop Request",
     "The representative would like to view your Desktop.\n\nGranting access will also allow "
     "the representative to enable Remote Control. You can disable Remote Control at any time "
     "by pressing Ctrl+Alt+R.\n\nDo you accept?"},
    {7, &RequestPrompts::fileTransfer, &ControlState::grantFiles, "File Transfer Request",
     "\nThe representative would like to initiate File Transfer operations.\n\nDo you accept?"},
    {9, &RequestPrompts::systemRecovery, &ControlState::grantRecovery, "System Recovery Request",
     "\nThe representative would like to initiate System Recovery.\n\nDo you accept?"},
    {12, nullptr, &ControlState::grantSysInfo, "System Information Request",
     "\nThe representative would like to view your system information.\n\nDo you accept?"},
    {3015, &RequestPrompts::reboot, nullptr, "System Reboot Request",
     "\nThe representative would like to reboot your system.\n\nDo you accept?"},
};

const Row* RowOf(std::uint32_t what) {
    for (const Row& row : kRows) {
        if (row.what == what) return &row;
    }
    return nullptr;
}

}  // namespace

ConsentRequests::ConsentRequests(ControlState& state, int startMode, QWidget* owner,
                                 Actions actions)
    : state_(state), startMode_(startMode), owner_(owner), actions_(std::move(actions)) {}

ConsentRequests::~ConsentRequests() {
    waiting_.clear();
    if (prompt_) {
        prompt_->disconnect();
        delete prompt_.data();
    }
    state_.promptOpen = false;
}

void ConsentRequests::Ask(std::uint32_t what, std::shared_ptr<CMessage> request) {
    if (!request || !request->link || !RowOf(what)) return;  // no such request: released
    waiting_.push_back({what, std::move(request)});
    Next();
}

void ConsentRequests::CloseOpen() {
    if (prompt_) prompt_->reject();
}

void ConsentRequests::Next() {
    // One at a time: a request asked while another is open or being answered waits.
    while (!prompt_ && !answering_ && !waiting_.empty()) {
        Request request = std::move(waiting_.front());
        waiting_.pop_front();
        const Row& row = *RowOf(request.what);
        const RequestPrompts switches = actions_.switches ? actions_.switches() : RequestPrompts{};
        const bool granted = row.grant && (state_.*row.grant).load();
        const bool asks = row.prompt ? switches.*row.prompt : true;
        if (granted || !asks) {
            Finish(request, true);
            continue;
        }
        auto* prompt = new CRequestPromptDlg(row.text, row.title, kPromptSeconds, kPromptStep,
                                             startMode_, owner_);
        prompt->setAttribute(Qt::WA_DeleteOnClose);
        prompt->setWindowModality(Qt::ApplicationModal);
        prompt_ = prompt;
        state_.promptOpen = true;
        QObject::connect(prompt, &QDialog::finished, prompt, [this, request](int result) {
            prompt_ = nullptr;
            state_.promptOpen = false;
            Finish(request, result == QDialog::Accepted);
            Next();
        });
        prompt->adjustSize();
        // The frame may still be hidden (a waiting support user): the prompt stands in the
        // middle of the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            prompt->move(screen->availableGeometry().center() - prompt->rect().center());
        }
        prompt->show();
        prompt->raise();
        prompt->activateWindow();
    }
}

void ConsentRequests::Finish(const Request& request, bool accept) {
    answering_ = true;
    const Row& row = *RowOf(request.what);
    const int slot = static_cast<int>(request.message->link->channel);
    if (actions_.answer) actions_.answer(request.message, slot, accept);
    if (row.grant) (state_.*row.grant) = accept;
    answering_ = false;
}

}  // namespace console
