// The reboot step of a connection: accepting the host's reboot request (Send code 7 on slot
// 69) stops the plug-ins and the recorder, sends the goodbye, stores where the agent
// reconnects and restarts the machine through the Reboot interface.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/reboot.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "session/delivery/feature_hooks.h"
#include "session/reboot/reboot_support.h"

namespace netsession {

class Connection;

// The machine's services that the reboot step uses.
struct RebootServices {
    std::shared_ptr<platform::RegistryStore> machine;
    std::shared_ptr<platform::ServiceManager> services;
    std::shared_ptr<platform::Reboot> reboot;
    std::filesystem::path autostartFolder;  // empty: AutostartFolder()
    // Shows the manual-reboot notice (text, title); the system's asks the program's prompts
    // (SetUserPrompts), else writes it to stderr.
    std::function<void(const char* text, const char* title)> notice;

    // The HKEY_LOCAL_MACHINE store, the systemd service manager and the machine's restart
    // (logind, or its stand-in in a test run).
    static RebootServices System();
};

class ConnectionRebootHooks final : public RebootHooks, private RebootSession {
  public:
    ConnectionRebootHooks(Connection& connection, RebootServices services);

    int Accept(_CLINK* request) override;

  private:
    // RebootSession
    void StopPluginsAndRecorder() override;
    void SetClosing() override;
    void SendGoodbye() override;
    RebootTarget Target() override;
    std::string WebServer() override;
    void ShowManualRebootNotice(const char* text, const char* title) override;

    Connection& connection_;
    RebootServices services_;
};

// GetRebootSupport on the machine's own services.
int GetRebootSupport(char* buffer, std::size_t size, char** texts);

}  // namespace netsession
