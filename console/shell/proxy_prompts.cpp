#include "console/shell/proxy_prompts.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstring>
#include <string>

#include "console/shell/connection_dialogs.h"
#include "console/shell/message_boxes.h"
#include "console/shell/proxy_values.h"
#include "console/shell/qt_text.h"
#include "session/netsession.h"

namespace console {

struct ProxyPrompts::Question {
    bool credentials = true;  // else the proxy server
    bool answered = false;
    bool ok = false;
    ProxyValues values;  // the credentials dialog's answer
    std::string server;
    std::string port;
};

namespace {

// Copies an answer into one of netsession's fields, cut to the field's room.
void CopyField(char* field, const std::string& text) {
    const std::size_t length = std::min(text.size(), netsession::kPromptFieldSize - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

}  // namespace

ProxyPrompts::ProxyPrompts(std::function<bool(std::function<void()>)> post, QWidget* owner,
                           std::function<void()> onCancel)
    : post_(std::move(post)), owner_(owner), onCancel_(std::move(onCancel)) {}

ProxyPrompts::~ProxyPrompts() {
    if (installed_) ::SetUserPrompts(nullptr);
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        answered_.notify_all();
    }
    delete dialog_.data();  // its answer would come to this object
}

void ProxyPrompts::Install() {
    NETSESSION_PROMPTS prompts{};
    prompts.askProxyCredentials = &ProxyPrompts::AskCredentials;
    prompts.askProxyServer = &ProxyPrompts::AskServer;
    prompts.showNotice = &ProxyPrompts::ShowNotice;
    prompts.context = this;
    ::SetUserPrompts(&prompts);
    installed_ = true;
}

void ProxyPrompts::CancelQuestions() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        answered_.notify_all();
    }
    if (dialog_) dialog_->reject();
}

bool ProxyPrompts::Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

int ProxyPrompts::AskCredentials(void* context, char* user, char* password, char* domain) {
    auto* self = static_cast<ProxyPrompts*>(context);
    auto question = std::make_shared<Question>();
    question->credentials = true;
    if (!self->Ask(question)) return 0;
    CopyField(user, question->values.user.value_or(""));
    CopyField(password, question->values.password.value_or(""));
    CopyField(domain, question->values.domain.value_or(""));
    return 1;
}

int ProxyPrompts::AskServer(void* context, char* server, char* port) {
    auto* self = static_cast<ProxyPrompts*>(context);
    auto question = std::make_shared<Question>();
    question->credentials = false;
    if (!self->Ask(question)) return 0;
    CopyField(server, question->server);
    CopyField(port, question->port);
    return 1;
}

void ProxyPrompts::ShowNotice(void* context, const char* text, const char* title) {
    auto* self = static_cast<ProxyPrompts*>(context);
    // The texts are the caller's: copied now; the box opens on the GUI thread.
    QString body = FromCp1252(text ? text : "");
    QString caption = FromCp1252(title ? title : "");
    QWidget* owner = self->owner_;
    self->post_([owner, body, caption] { ShowMessageBox(owner, caption, body, 0); });
}

bool ProxyPrompts::Ask(const std::shared_ptr<Question>& question) {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return false;
    }
    if (!post_([this, question] { Show(question); })) return false;
    std::unique_lock lock(mutex_);
    // A person answers: no bound but the cancel, which the frame gives on every way out.
    answered_.wait(lock, [&] { return question->answered || cancelled_; });
    return question->answered && question->ok;
}

void ProxyPrompts::Show(const std::shared_ptr<Question>& question) {
    if (Cancelled()) return;
    QDialog* dialog = nullptr;
    if (question->credentials) {
        dialog = new CProxyAuthDlg(question->values, owner_);
    } else {
        auto* server = new CProxyServerDlg(owner_);
        QObject::connect(server, &QDialog::accepted, server, [server, question] {
            question->server = server->Server();
            question->port = server->Port();
        });
        dialog = server;
    }
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [this, question](int result) {
        Answer(question, result == QDialog::Accepted);
    });
    dialog_ = dialog;
    // The frame is still hidden while it connects: the question stands in the middle of the
    // screen, clear of "Connecting...".
    dialog->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void ProxyPrompts::Answer(const std::shared_ptr<Question>& question, bool ok) {
    bool userCancelled = false;
    {
        std::lock_guard lock(mutex_);
        if (question->answered) return;
        userCancelled = !ok && !cancelled_;
        if (!userCancelled) {
            question->answered = true;
            question->ok = ok && !cancelled_;
            answered_.notify_all();
            return;
        }
    }
    // Cancel ends the start, and the start learns that before the asking thread wakes: the
    // connect attempt that the refused question fails is then taken as the cancel it is, not
    // as a failed connect with its error page.
    if (onCancel_) onCancel_();
    std::lock_guard lock(mutex_);
    cancelled_ = true;  // nothing is asked again
    question->answered = true;
    question->ok = false;
    answered_.notify_all();
}

}  // namespace console
