// A support representative's console in the test process: the real main frame with the real
// attendee list, joined to a loopback server as the support host. The end-to-end tests of the
// features that the support bar starts on a user's PC press its buttons as a click does and
// read the buttons' states; the user's side is another process or a netsession participant.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <cstdint>
#include <memory>
#include <string>

#include "console/panes/attendee_list_dlg.h"
#include "console/shell/command_line.h"
#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/rs_buttons_bar.h"
#include "console/shell/tests/screenshot.h"
#include "console/panes/tests/started_frame.h"
#include "platform/window_messages.h"

namespace consoletest {

class SupportHostFrame {
  public:
    ~SupportHostFrame() { Leave(); }

    // Joins the session as `name` through the web server `webServer` and the server at
    // 127.0.0.1:`port`. False when the frame had no connection and support bar within 30 s.
    bool Join(const std::string& webServer, std::uint16_t port, const std::string& session,
              const std::string& name) {
        frame_ = StartFrame(webServer, port, session, name, "yqHost", AttendeeListOnly());
        const bool joined = QTest::qWaitFor(
            [&] { return frame_->ConnectionHandle() != nullptr && frame_->RSButtons() != nullptr; },
            30000);
        Settle();
        return joined;
    }
    // Closes the frame as its close box does: the connection goes on the frame's disconnect
    // thread while this thread's events run (the plug-ins take their windows down on it), and
    // the frame goes once the connection has.
    void Leave() {
        if (!frame_) return;
        frame_->close();
        (void)QTest::qWaitFor([&] { return frame_->ConnectionHandle() == nullptr; }, 60000);
        Settle();
        frame_.reset();
    }

    console::CMainFrame& Frame() const { return *frame_; }
    console::CRSButtonsBar& Bar() const { return *frame_->RSButtons(); }
    int State(int command) const { return frame_->RSButtons()->State(command); }

    // Waits until the button shows `state` (1 available: exactly one user ticked; 2 running).
    bool WaitState(int command, int state, int ms = 30000) const {
        return QTest::qWaitFor([&] { return State(command) == state; }, ms);
    }
    // Presses the bar's button as a click does.
    void Click(int command) const {
        QToolButton* button = Bar().Button(command);
        if (button) button->click();
        Settle();
    }

  private:
    std::unique_ptr<console::CMainFrame> frame_;
};

// The visible message box of the application that shows `text`, once it shows (null after
// `ms`).
inline QMessageBox* OpenMessageBox(const QString& text, int ms = 30000) {
    QMessageBox* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible() && box->text() == text) found = box;
            }
            return found != nullptr;
        },
        ms);
    return found;
}

}  // namespace consoletest
