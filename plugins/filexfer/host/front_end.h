// Everything of ftxhost that is a window stands behind this interface: the file manager's
// main thread and frame, the wait and confirmation dialogs, the status bar, the attendee
// rows and the view resources. The file manager implements it; until it is there, ftxhost
// runs headless with HeadlessFrontEnd, and tests use a recording fake.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/event.h"
#include "platform/window_messages.h"

namespace ftx {

class CFTClientCtrl;
struct SRfo;

struct ComputerTexts {
    std::string name, user, version, system, processor;
};

struct Attendee {
    std::string userId;
    std::string displayName;
    bool host = false;
    bool selected = true;
    bool gone = false;
};

// A transfer job as the file manager builds it from a drop; the front end that built it
// runs it (its dialog and transactions).
struct ConfJob {
    virtual ~ConfJob() = default;
};

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // Starts the file manager's main thread (CMain); it sets mainReady once its frame is
    // shown, and `done` when it ends. False when it cannot start.
    virtual bool StartMain(platform::Event& mainReady, std::shared_ptr<platform::Event> done) = 0;
    // The status bar in its single-text form.
    virtual void ShowStatusText(const std::string& text) = 0;
    // Before StartMain: the control object and its window (the target of the frame's stop
    // request and of command 32839). A front end keeps the object weakly.
    virtual void Attach(const std::shared_ptr<CFTClientCtrl>& ctrl, platform::WindowHandle controlWindow) {}
    // The frame's window (what GetData answers), none while there is no frame.
    virtual platform::WindowHandle FrameWindow() const { return {}; }
    // The control object has its settings: the frame applies them.
    virtual void SettingsReady() {}
    // The control object ends: the frame goes, and StartMain's `done` is set once it has.
    virtual void StopMain() {}
    // A computer's information is known (index 1 this PC, 0 the other PC).
    virtual void ComputerReady(int index, const ComputerTexts& texts) = 0;
    // "Session Users Mode" (true) or "Single User Mode".
    virtual bool SessionUsersMode() const = 0;
    virtual void AttendeesChanged() {}
    // An attendee left (after AttendeesChanged): the running job marks it.
    virtual void UserGone(const std::string& userId) {}
    // Starts the wait of one remote file operation of `session`: its replies go to `caller`
    // as `message` (the file manager's wait dialog). False when none could start.
    virtual bool StartWaitDlg(const std::shared_ptr<CFTClientCtrl>& ctrl,
                              const std::shared_ptr<SRfo>& session, int isLocal,
                              platform::WindowHandle caller, std::uint32_t message, bool quick) {
        return false;
    }
    // Starts a transfer job; false (the job given up) when none could start.
    virtual bool StartConfDlg(const std::shared_ptr<CFTClientCtrl>& ctrl, std::unique_ptr<ConfJob> job) {
        return false;
    }
};

// No windows: the main thread is "ready" at once and ends at once.
class HeadlessFrontEnd : public FrontEnd {
  public:
    bool StartMain(platform::Event& mainReady, std::shared_ptr<platform::Event> done) override {
        mainReady.Set();
        done->Set();
        return true;
    }
    void ShowStatusText(const std::string&) override {}
    void ComputerReady(int, const ComputerTexts&) override {}
    bool SessionUsersMode() const override { return true; }
};

}  // namespace ftx
