// The real main frame of a test, started as the console program starts it: the command line
// of the web server, the loopback server at 127.0.0.1:`port`, the session, the user and the
// mode word, the pane factories set, and the connect posted. The caller waits for what its
// test needs (the join, the bars, the frame on screen).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "console/panes/attendee_list_dlg.h"
#include "console/panes/pane_factories.h"
#include "console/shell/command_line.h"
#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "platform/window_messages.h"

namespace consoletest {

inline std::unique_ptr<console::CMainFrame> StartFrame(const std::string& webServer, std::uint16_t port,
                                                       const std::string& session, const std::string& user,
                                                       const std::string& modeWord,
                                                       console::PaneFactories factories) {
    console::CommandLine line;
    const std::string args[] = {webServer, "127.0.0.1", std::to_string(port), session, user, modeWord, "en"};
    for (int i = 0; i < 7; ++i) line.arguments[i] = args[i];
    auto frame = std::make_unique<console::CMainFrame>(line);
    frame->SetPaneFactories(std::move(factories));
    platform::PostMessage(frame->Window(), console::UM_START_CONNECT, 0, 0);
    return frame;
}

// Factories with the real attendee list alone.
inline console::PaneFactories AttendeeListOnly() {
    console::PaneFactories factories;
    factories.attendeeList = [](console::PaneHost& host) -> std::unique_ptr<console::AttendeeListPane> {
        return std::make_unique<console::CAttendeeListDlg>(host);
    };
    return factories;
}

}  // namespace consoletest
