// Widgets as window-message targets, the bounded GUI-thread call, native window ids and the
// Windows-1252 input check, on this program's own Xvfb.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/cp1252_input.h"
#include "platform/qt/gui_executor.h"
#include "platform/qt/widget_window.h"
#include "session/wire/link_message.h"

// Unloading a library on the way makes the GL driver's strdup'ed start-up strings end, with
// the fast unwinder, in a module LSan cannot name, so that the suppression file cannot match
// them. Full stacks let it (for this whole program).
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WindowHandle;
using platform::WPARAM;
using namespace std::chrono_literals;

constexpr std::uint32_t kPing = platform::WM_USER + 1;

// Handles GUI events until `done` holds; false when 10 s passed first.
template <typename Done>
bool PumpUntil(Done done) {
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A worker thread that the GUI thread keeps serving while it waits for it.
void RunWorkerServingGui(std::function<void()> work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool finished = PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_TRUE(finished);
}

TEST(GuiWindow, PostsFromWorkersRunInOrderOnTheGuiThread) {
    QWidget widget;
    std::vector<WPARAM> seen;
    bool offThread = false;
    const WindowHandle window =
        platform::qt::BindWidget(&widget, [&](WindowHandle, std::uint32_t msg, WPARAM w, LPARAM) {
            if (msg == kPing) {
                seen.push_back(w);
                offThread |= QThread::currentThread() != qApp->thread();
            }
            return LRESULT{0};
        });
    ASSERT_NE(window, WindowHandle{});
    EXPECT_EQ(platform::qt::WidgetFromHandle(window), &widget);

    std::thread worker([window] {
        for (WPARAM i = 0; i < 500; ++i) platform::PostMessage(window, kPing, i, 0);
    });
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 500; }));
    for (WPARAM i = 0; i < 500; ++i) ASSERT_EQ(seen[i], i);
    EXPECT_FALSE(offThread);
    // Off the GUI thread a handle never resolves to its widget.
    QWidget* fromWorker = &widget;
    std::thread([&] { fromWorker = platform::qt::WidgetFromHandle(window); }).join();
    EXPECT_EQ(fromWorker, nullptr);
}

TEST(GuiWindow, SendAnswersFromWorkersAndIsADirectCallOnTheGuiThread) {
    QWidget widget;
    const WindowHandle window =
        platform::qt::BindWidget(&widget, [](WindowHandle, std::uint32_t msg, WPARAM w, LPARAM l) {
            return msg == kPing ? static_cast<LRESULT>(w) * 10 + l : LRESULT{0};
        });
    // On the GUI thread: answered before any event is handled.
    EXPECT_EQ(platform::SendMessage(window, kPing, 4, 2), 42);

    LRESULT fromWorker = 0;
    platform::SendOutcome outcome;
    RunWorkerServingGui([&] {
        outcome = platform::SendMessageEx(window, kPing, 7, 3, platform::SendOptions{});
        fromWorker = outcome.result;
    });
    EXPECT_EQ(outcome.status, platform::SendStatus::Handled);
    EXPECT_EQ(fromWorker, 73);
}

TEST(GuiWindow, SentWorkIsHandledWhileAModalDialogRuns) {
    QWidget widget;
    QDialog dialog;
    dialog.setWindowTitle("Modal");
    std::vector<std::string> order;
    const WindowHandle window =
        platform::qt::BindWidget(&widget, [&](WindowHandle, std::uint32_t msg, WPARAM w, LPARAM) {
            if (msg != kPing) return LRESULT{0};
            order.push_back(w == 1 ? "posted" : "sent");
            if (w == 2) dialog.done(QDialog::Accepted);
            return LRESULT{99};
        });
    std::atomic<LRESULT> answer{0};
    std::thread worker;
    // Once the dialog's own loop runs, a worker posts and then sends to the window.
    QTimer::singleShot(0, &dialog, [&] {
        worker = std::thread([&] {
            platform::PostMessage(window, kPing, 1, 0);
            answer = platform::SendMessage(window, kPing, 2, 0);
        });
    });
    QTimer::singleShot(10000, &dialog, [&] { dialog.done(QDialog::Rejected); });  // bound
    const int result = dialog.exec();
    worker.join();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(answer.load(), 99);
    // The sent message ended the dialog, so it was handled inside the dialog's loop.
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(std::count(order.begin(), order.end(), "sent"), 1);
}

TEST(GuiWindow, DestroyedWidgetLeavesAStaleHandleAndDropsQueuedPosts) {
    auto widget = std::make_unique<QWidget>();
    int handled = 0;
    const WindowHandle window = platform::qt::BindWidget(
        widget.get(), [&](WindowHandle, std::uint32_t msg, WPARAM, LPARAM) {
            if (msg == kPing) ++handled;
            return LRESULT{1};
        });
    // Three queued posts each carry a message; their drop actions release it.
    int dropped = 0;
    for (int i = 0; i < 3; ++i) {
        auto* carried = new CMessage(netsession::NewClink(nullptr, 16, 0, 3000, 0, nullptr));
        ASSERT_TRUE(platform::PostMessage(window, kPing, 0, reinterpret_cast<LPARAM>(carried),
                                          [carried, &dropped] {
                                              delete carried;
                                              ++dropped;
                                          }));
    }
    widget.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(dropped, 3);

    EXPECT_FALSE(platform::IsWindow(window));
    EXPECT_EQ(platform::qt::WidgetFromHandle(window), nullptr);
    EXPECT_FALSE(platform::PostMessage(window, kPing, 0, 0));
    EXPECT_EQ(platform::SendMessageEx(window, kPing, 0, 0, platform::SendOptions{}).status,
              platform::SendStatus::NoWindow);
    EXPECT_EQ(platform::qt::NativeWindowId(window), 0u);
    std::thread([&] {
        EXPECT_EQ(platform::SendMessageEx(window, kPing, 0, 0, platform::SendOptions{}).status,
                  platform::SendStatus::NoWindow);
    }).join();
}

TEST(GuiWindow, ABoundedSendThatGivesUpFreesNothingTheHandlerReads) {
    QWidget widget;
    std::atomic<bool> senderGaveUp{false};
    std::string readByHandler;
    const WindowHandle window =
        platform::qt::BindWidget(&widget, [&](WindowHandle, std::uint32_t msg, WPARAM, LPARAM l) {
            if (msg != kPing) return LRESULT{0};
            // Still working when the sender's bound passes.
            QDeadlineTimer bound(10000);
            while (!senderGaveUp && !bound.hasExpired()) QThread::msleep(5);
            readByHandler = *reinterpret_cast<const std::string*>(l);  // ASan: no use after free
            return LRESULT{5};
        });
    platform::SendStatus status{};
    std::atomic<LRESULT> late{0};
    RunWorkerServingGui([&] {
        // The payload belongs to the call: released by the sender once answered, else by the
        // late-result action after the handler returned.
        auto payload = std::make_shared<std::string>("kept while handled");
        platform::SendOptions options;
        options.timeoutMs = 200;
        options.onLateResult = [payload, &late](LRESULT r) { late = r; };
        status = platform::SendMessageEx(window, kPing, 0, reinterpret_cast<LPARAM>(payload.get()),
                                         options)
                     .status;
        senderGaveUp = true;
    });
    EXPECT_EQ(status, platform::SendStatus::TimedOutInHandler);
    EXPECT_EQ(readByHandler, "kept while handled");
    EXPECT_EQ(late.load(), 5);
}

TEST(GuiThreadCall, RunsOnTheGuiThreadAndGivesUpWithinItsBound) {
    bool onGui = false;
    auto ran = std::make_shared<std::atomic<int>>(0);
    platform::qt::GuiCallStatus status{};
    RunWorkerServingGui([&] {
        EXPECT_FALSE(platform::qt::OnGuiThread());
        status = platform::qt::RunOnGuiThread(
            [&onGui, ran] {
                onGui = platform::qt::OnGuiThread();
                ++*ran;
            },
            10000);
    });
    EXPECT_EQ(status, platform::qt::GuiCallStatus::Done);
    EXPECT_TRUE(onGui);

    // The GUI thread is busy: the call gives up, and the withdrawn work never runs.
    std::thread worker([&] {
        status = platform::qt::RunOnGuiThread([ran] { ++*ran; }, 100);
    });
    worker.join();
    EXPECT_EQ(status, platform::qt::GuiCallStatus::TimedOut);
    QCoreApplication::processEvents();
    EXPECT_EQ(ran->load(), 1);
}

// A library whose call onto the GUI thread ran out of time stays loaded: work or widgets it
// left behind may still run its code. One whose calls all finished is unloaded as usual.
TEST(GuiThreadCall, ALibraryWhoseCallTimedOutStaysLoaded) {
    using Call = int (*)(unsigned);
    const auto loaded = [] {
        void* again = ::dlopen(TANDELO_GUI_CALL_MODULE, RTLD_NOW | RTLD_NOLOAD);
        if (again != nullptr) ::dlclose(again);
        return again != nullptr;
    };

    void* module = ::dlopen(TANDELO_GUI_CALL_MODULE, RTLD_NOW);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto call = reinterpret_cast<Call>(::dlsym(module, "CallOnGui"));
    ASSERT_NE(call, nullptr);
    int status = -1;
    RunWorkerServingGui([&] { status = call(10000); });
    EXPECT_EQ(status, static_cast<int>(platform::qt::GuiCallStatus::Done));
    ::dlclose(module);
    ASSERT_FALSE(loaded()) << "the module cannot be unloaded at all: the case proves nothing";

    module = ::dlopen(TANDELO_GUI_CALL_MODULE, RTLD_NOW);
    ASSERT_NE(module, nullptr) << ::dlerror();
    call = reinterpret_cast<Call>(::dlsym(module, "CallOnGui"));
    std::thread worker([&] { status = call(100); });  // the GUI thread is busy here
    worker.join();
    EXPECT_EQ(status, static_cast<int>(platform::qt::GuiCallStatus::TimedOut));
    ::dlclose(module);
    EXPECT_TRUE(loaded());
    QCoreApplication::processEvents();
}

// The top-level window of the display's root whose WM_NAME is `title`; 0 when none.
std::uint32_t TopLevelWindowNamed(const std::string& title) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return 0;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::uint32_t found = 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* name = xcb_get_property_reply(
                c,
                xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY,
                                 0, 256),
                nullptr);
            if (name) {
                const std::string value(static_cast<const char*>(xcb_get_property_value(name)),
                                        xcb_get_property_value_length(name));
                if (value == title) found = children[i];
                free(name);
            }
        }
        free(tree);
    }
    xcb_disconnect(c);
    return found;
}

TEST(GuiWindow, NativeIdIsTheXWindowOfTheTopLevel) {
    QWidget widget;
    widget.setWindowTitle("native-id-probe");
    widget.resize(120, 80);
    widget.show();
    const WindowHandle window = platform::qt::BindWidget(
        &widget, [](WindowHandle, std::uint32_t, WPARAM, LPARAM) { return LRESULT{0}; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget, 10000));
    QCoreApplication::processEvents();

    const std::uint32_t expected = TopLevelWindowNamed("native-id-probe");
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(platform::qt::NativeWindowId(window), expected);
    std::uint32_t fromWorker = 0;
    RunWorkerServingGui([&] { fromWorker = platform::qt::NativeWindowId(window); });
    EXPECT_EQ(fromWorker, expected);
}

// Types each character as a key press carrying its text (as an input method delivers it).
void TypeText(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

TEST(Cp1252Input, RefusesTypedAndPastedCharactersOutsideTheCodePage) {
    QLineEdit edit;
    platform::qt::InstallCp1252Check(&edit);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit, 10000));
    edit.setFocus();

    TypeText(&edit, QString::fromUtf8("caf\u00e9 \u20ac5"));  // é and € are in the page
    EXPECT_EQ(edit.text(), QString::fromUtf8("caf\u00e9 \u20ac5"));
    TypeText(&edit, QString::fromUtf8("\u03a9"));  // Omega is not
    EXPECT_EQ(edit.text(), QString::fromUtf8("caf\u00e9 \u20ac5"));

    const struct {
        const char* clip;
        const char* after;
    } pastes[] = {
        {"x\u4e2dy", "caf\u00e9 \u20ac5"},      // one CJK character refuses the whole paste
        {"\xF0\x9F\x98\x80", "caf\u00e9 \u20ac5"},  // outside the BMP
        {" ok\u2122", "caf\u00e9 \u20ac5 ok\u2122"},
    };
    for (const auto& p : pastes) {
        SCOPED_TRACE(p.clip);
        QApplication::clipboard()->setText(QString::fromUtf8(p.clip));
        edit.end(false);
        edit.paste();
        EXPECT_EQ(edit.text(), QString::fromUtf8(p.after));
    }
    EXPECT_TRUE(platform::qt::FitsCp1252(edit.text()));
    EXPECT_FALSE(platform::qt::FitsCp1252(QString::fromUtf8("\u0100")));
}

}  // namespace
