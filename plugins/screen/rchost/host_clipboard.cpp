#include "plugins/screen/rchost/host_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include "platform/codepage.h"
#include "platform/debug.h"
#include "platform/qt/gui_executor.h"

namespace rchost {
namespace {

// The bound of every wait for the GUI thread.
constexpr unsigned kGuiWaitMs = 4000;

}  // namespace

// Lives on the GUI thread between Start and Stop; only the GUI thread touches `connection`.
struct HostClipboard::Watcher {
    Copied copied;
    QMetaObject::Connection connection;
};

HostClipboard::HostClipboard() = default;

HostClipboard::~HostClipboard() {
    Stop();
}

bool HostClipboard::Start(Copied copied) {
    if (watcher_) return true;
    if (QGuiApplication::instance() == nullptr || !platform::qt::GuiExecutor()) {
        platform::DebugLine("rchost: no GUI application; the clipboard is not shared");
        return false;
    }
    auto watcher = std::make_shared<Watcher>();
    watcher->copied = std::move(copied);
    const auto status = platform::qt::RunOnGuiThread(
        [watcher] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            watcher->connection = QObject::connect(
                clipboard, &QClipboard::dataChanged, [watcher, clipboard] {
                    // Our own text is not echoed back.
                    if (clipboard->ownsClipboard()) return;
                    const QString text = clipboard->text(QClipboard::Clipboard);
                    if (text.isEmpty()) return;
                    auto bytes = platform::Utf8ToCp1252(text.toStdString());
                    if (!bytes) {
                        platform::DebugLine(
                            "rchost: clipboard text outside Windows-1252 is not sent");
                        return;
                    }
                    watcher->copied(std::move(*bytes));
                });
        },
        kGuiWaitMs);
    if (status != platform::qt::GuiCallStatus::Done) {
        platform::DebugLine("rchost: the GUI thread did not answer; the clipboard is not shared");
        return false;
    }
    watcher_ = std::move(watcher);
    return true;
}

void HostClipboard::Stop() {
    if (!watcher_) return;
    auto watcher = std::move(watcher_);
    // Disconnecting is thread-safe, so no further change reaches us even while the GUI thread
    // is busy; the empty call then waits (bounded) for a change being handled right now.
    QObject::disconnect(watcher->connection);
    platform::qt::RunOnGuiThread([watcher] {}, kGuiWaitMs);
}

void HostClipboard::Put(std::string text) {
    if (!watcher_) return;
    const std::string utf8 = platform::Cp1252ToUtf8(text);
    platform::qt::RunOnGuiThread(
        [utf8] {
            QGuiApplication::clipboard()->setText(QString::fromStdString(utf8),
                                                  QClipboard::Clipboard);
        },
        kGuiWaitMs);
}

}  // namespace rchost
