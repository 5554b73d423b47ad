#include "session/reboot/reboot_hooks.h"

#include "session/delivery/connection.h"
#include "session/delivery/outgoing.h"
#include "session/delivery/session_info.h"
#include "session/util/user_prompts.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

// The connection parameter that holds the user id.
constexpr int kUserIdParameter = 3;
constexpr int kWebServerParameter = 0;

// The first entry of a server or port list.
std::string FirstOfList(const std::string& list) {
    const std::size_t end = list.find_first_of(",; ");
    return list.substr(0, end);
}

}  // namespace

RebootServices RebootServices::System() {
    RebootServices services;
    services.machine = std::make_shared<platform::RegistryStore>(platform::RootKey::LocalMachine);
    services.services = std::make_shared<platform::SystemdServiceManager>();
    services.reboot = platform::MachineReboot();
    services.notice = ShowUserNotice;
    return services;
}

ConnectionRebootHooks::ConnectionRebootHooks(Connection& connection, RebootServices services)
    : connection_(connection), services_(std::move(services)) {}

int ConnectionRebootHooks::Accept(_CLINK* request) {
    if (!services_.machine || !services_.services || !services_.reboot) {
        return platform::kErrorInvalidParameter;
    }
    const RebootEnvironment environment{*services_.machine, *services_.services, *services_.reboot,
                                        services_.autostartFolder};
    return AcceptRebootRequest(*this, environment, request);
}

void ConnectionRebootHooks::StopPluginsAndRecorder() {
    connection_.Recorder().Stop(/*quiet=*/true);
    connection_.Plugins().StopAll(/*wait=*/true);
}

void ConnectionRebootHooks::SetClosing() {
    connection_.SetClosing(true);
}

void ConnectionRebootHooks::SendGoodbye() {
    SendOne(connection_, kServerChannel, kMsgGoodbye, {}, nullptr, kScrambleHeader);
}

RebootTarget ConnectionRebootHooks::Target() {
    RebootTarget target;
    target.server = connection_.Transport().Server();
    target.port = connection_.Transport().Port();
    if (target.server.empty()) target.server = FirstOfList(connection_.ServerList());
    if (target.port.empty()) target.port = FirstOfList(connection_.PortList());
    const auto& parameters = connection_.Parameters();
    if (parameters[kUserIdParameter]) target.pcName = *parameters[kUserIdParameter];
    return target;
}

std::string ConnectionRebootHooks::WebServer() {
    std::string web = connection_.SessionText(kInfoWebBase);
    if (web.empty()) {
        const auto& parameters = connection_.Parameters();
        if (parameters[kWebServerParameter]) web = *parameters[kWebServerParameter];
    }
    return web;
}

void ConnectionRebootHooks::ShowManualRebootNotice(const char* text, const char* title) {
    if (services_.notice) services_.notice(text, title);
}

int GetRebootSupport(char* buffer, std::size_t size, char** texts) {
    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    platform::SystemdServiceManager services;
    return GetRebootSupport(machine, services, buffer, size, texts);
}

}  // namespace netsession
