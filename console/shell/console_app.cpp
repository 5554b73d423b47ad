#include "console/shell/console_app.h"

#include <QApplication>

#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/message_boxes.h"
#include "platform/debug.h"

namespace console {

CConsoleApp::CConsoleApp(std::vector<std::string> arguments, PaneFactories panes)
    : arguments_(std::move(arguments)), panes_(std::move(panes)) {}

CConsoleApp::~CConsoleApp() = default;

bool CConsoleApp::InitInstance() {
    auto line = ParseQuotedArgs(arguments_);
    if (!line) {
        RunMessageBox(nullptr, "Error", "Invalid Parameters", 0);
        return false;
    }
    // The console ends when its frame has closed (or its one page), never because its last
    // window went out of sight.
    QApplication::setQuitOnLastWindowClosed(false);
    frame_ = std::make_unique<CMainFrame>(std::move(*line));
    frame_->SetPaneFactories(std::move(panes_));
    if (frame_->StartMode() == kModeBad) {
        // A mode word that names no mode: the local error page and no connection; closing
        // that page ends the program.
        platform::DebugLine("bad session mode: not connecting");
        frame_->hide();
        frame_->OpenBadModePage();
        return true;
    }
    frame_->hide();
    platform::PostMessage(frame_->Window(), UM_START_CONNECT, 0, 0);
    return true;
}

}  // namespace console
