#include "console/shell/console_app.h"

#include "console/shell/console_messages.h"
#include "console/shell/main_frame.h"
#include "console/shell/message_boxes.h"
#include "platform/debug.h"

namespace console {

CConsoleApp::CConsoleApp(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)) {}

CConsoleApp::~CConsoleApp() = default;

bool CConsoleApp::InitInstance() {
    auto line = ParseQuotedArgs(arguments_);
    if (!line) {
        RunMessageBox(nullptr, "Error", "Invalid Parameters", 0);
        return false;
    }
    frame_ = std::make_unique<CMainFrame>(std::move(*line));
    if (frame_->StartMode() == kModeBad) {
        // A mode word that names no mode: the local error page (it comes with the web page
        // dialog) and no connection; closing that page ends the program.
        platform::DebugLine("bad session mode: not connecting");
        frame_.reset();
        return false;
    }
    frame_->hide();
    platform::PostMessage(frame_->Window(), UM_START_CONNECT, 0, 0);
    return true;
}

}  // namespace console
