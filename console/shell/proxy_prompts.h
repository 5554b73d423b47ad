// The console as netsession's prompt provider: the proxy credentials ("Proxy Authentication")
// and the proxy server ("Proxy Server") questions that netsession asks while it connects, and
// netsession's notices (the manual-reboot box), shown on the GUI thread after the call returns.
//
// netsession asks on the connect thread. The question is posted to the GUI thread, where the
// console's own dialog answers it, and the asking thread waits for that answer. The wait also
// ends when the start is cancelled or the console closes: the question is then answered as a
// cancelled dialog, and so is every later one. The frame owns the object; it cancels the
// questions before it lets the connect thread end, and the object outlives that thread.
#pragma once

#include <QPointer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QDialog;
class QWidget;

namespace console {

class ProxyPrompts {
  public:
    // `post` runs work on the GUI thread, in order (false when it cannot); `owner` owns the
    // dialogs; `onCancel` runs on the GUI thread when the user cancels either dialog.
    ProxyPrompts(std::function<bool(std::function<void()>)> post, QWidget* owner,
                 std::function<void()> onCancel);
    // Removes the prompts from netsession when they are this object's, and answers any
    // open question as cancelled.
    ~ProxyPrompts();
    ProxyPrompts(const ProxyPrompts&) = delete;
    ProxyPrompts& operator=(const ProxyPrompts&) = delete;

    // Installs the prompts for the process (SetUserPrompts), before Connect.
    void Install();
    // Answers the open question and every later one as cancelled, and closes an open dialog.
    // GUI thread.
    void CancelQuestions();
    // True once the questions were cancelled (by the user or by CancelQuestions).
    bool Cancelled() const;

  private:
    struct Question;

    static int AskCredentials(void* context, char* user, char* password, char* domain);
    static int AskServer(void* context, char* server, char* port);
    static void ShowNotice(void* context, const char* text, const char* title);
    // Asking thread: posts the question and waits for its answer. True for "OK".
    bool Ask(const std::shared_ptr<Question>& question);
    // GUI thread: opens the question's dialog.
    void Show(const std::shared_ptr<Question>& question);
    void Answer(const std::shared_ptr<Question>& question, bool ok);

    std::function<bool(std::function<void()>)> post_;
    QWidget* owner_;
    std::function<void()> onCancel_;
    bool installed_ = false;

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    bool cancelled_ = false;
    QPointer<QDialog> dialog_;  // GUI thread only
};

}  // namespace console
