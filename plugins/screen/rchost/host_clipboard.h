// The shared PC's clipboard for the sharing host: text copied on this PC is handed to the
// host (which sends it to a viewer holding control), and text from that viewer is put on the
// CLIPBOARD selection. QClipboard does the work on the GUI thread; text travels as
// Windows-1252, and text it cannot represent is not sent (never changed silently).
//
// The host owns the object. Without a QGuiApplication there is no clipboard sync: Start
// says so in one debug line and the object does nothing. The watcher lives on the GUI thread;
// Stop removes it there (bounded) before the plug-in's library may go.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace rchost {

class HostClipboard {
  public:
    // Called on the GUI thread with the Windows-1252 text of every change that did not come
    // from this object itself.
    using Copied = std::function<void(std::string text)>;

    HostClipboard();
    ~HostClipboard();
    HostClipboard(const HostClipboard&) = delete;
    HostClipboard& operator=(const HostClipboard&) = delete;

    // Starts watching; false (one debug line) without a GUI application.
    bool Start(Copied copied);
    // Stops watching; waits for the GUI thread within a bound. Idempotent.
    void Stop();
    // Puts Windows-1252 text on the clipboard (from any thread; the GUI thread does it).
    void Put(std::string text);

  private:
    struct Watcher;
    std::shared_ptr<Watcher> watcher_;
};

}  // namespace rchost
