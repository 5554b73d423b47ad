// Window messages to widgets, on the offscreen platform: the round trip of a send from a
// worker thread to a widget-bound window against a blocking queued call to a QObject on the
// GUI thread, and 100,000 posted messages handled against 100,000 plain posted events. Each
// figure is a ratio of times measured in this run (lower is better).
#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/qt/widget_window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSends = 20000;
constexpr int kPosts = 100000;
constexpr std::uint32_t kPing = platform::WM_USER + 1;
const QEvent::Type kPlainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class Counter final : public QObject {
  public:
    int events = 0;
    int calls = 0;
    bool event(QEvent* e) override {
        if (e->type() != kPlainEvent) return QObject::event(e);
        ++events;
        return true;
    }
};

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QWidget widget;
    int handled = 0;
    const platform::WindowHandle window = platform::qt::BindWidget(
        &widget, [&handled](platform::WindowHandle, std::uint32_t, platform::WPARAM w,
                            platform::LPARAM) {
            ++handled;
            return static_cast<platform::LRESULT>(w);
        });
    Counter counter;

    // Posts, measured on the GUI thread: queue them all, then handle them all.
    auto start = Clock::now();
    for (int i = 0; i < kPosts; ++i) platform::PostMessage(window, kPing, i, 0);
    while (handled < kPosts) QCoreApplication::processEvents();
    const double ours = Seconds(start);
    start = Clock::now();
    for (int i = 0; i < kPosts; ++i) QCoreApplication::postEvent(&counter, new QEvent(kPlainEvent));
    while (counter.events < kPosts) QCoreApplication::processEvents();
    const double plain = Seconds(start);

    // Sends from a worker while the GUI thread runs its loop.
    double sendOurs = 0;
    double sendQt = 0;
    std::thread worker([&] {
        auto t = Clock::now();
        for (int i = 0; i < kSends; ++i) platform::SendMessage(window, kPing, i, 0);
        sendOurs = Seconds(t);
        t = Clock::now();
        for (int i = 0; i < kSends; ++i) {
            QMetaObject::invokeMethod(&counter, [&counter] { ++counter.calls; },
                                      Qt::BlockingQueuedConnection);
        }
        sendQt = Seconds(t);
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();

    std::printf("BENCH qt_window_send ratio=%.2f goal=<=2.0\n", sendOurs / sendQt);
    std::printf("BENCH qt_window_post ratio=%.2f goal=<=2.0\n", ours / plain);
    return 0;
}
