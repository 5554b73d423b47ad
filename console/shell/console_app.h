// CConsoleApp: the console program's start. It splits the command line, refuses a wrong
// argument count with "Invalid Parameters", creates the main frame (hidden until its user
// interface is built) and posts it UM_START_CONNECT.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/shell/command_line.h"
#include "console/shell/pane_interfaces.h"

namespace console {

class CMainFrame;

class CConsoleApp {
  public:
    // The program's arguments without its name, and the makers of the frame's pane dialogs.
    explicit CConsoleApp(std::vector<std::string> arguments, PaneFactories panes = {});
    ~CConsoleApp();

    // Needs a QApplication. False (the program ends) when the command line is refused or
    // names no session mode.
    bool InitInstance();

    CMainFrame* Frame() const { return frame_.get(); }

  private:
    std::vector<std::string> arguments_;
    PaneFactories panes_;
    std::unique_ptr<CMainFrame> frame_;
};

}  // namespace console
