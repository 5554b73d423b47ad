// remoteagent: the unattended remote agent. The command line names one form; anything else
// ends the program at once with nothing done.
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launch/remoteagent/agent_command_line.h"
#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/agent_setup.h"
#include "launch/remoteagent/reboot_store_server.h"
#include "launch/remoteagent/service_core.h"
#include "launch/remoteagent/session_part.h"
#include "launch/remoteagent/tray_icon.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/session_finder.h"
#include "platform/session_starter.h"
#include "platform/test_variables.h"

extern char** environ;

namespace {

using namespace remoteagent;

// Test-only stand-ins for systemctl and the unit folder.
constexpr const char* kSystemctlVariable = "TANDELO_SYSTEMCTL";
constexpr const char* kUnitFolderVariable = "TANDELO_UNIT_FOLDER";

// The descriptor that SIGTERM makes readable.
int gStopFd = -1;

void OnTerminate(int) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(gStopFd, &one, sizeof one);
}

void JournalLine(std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

platform::SystemdServiceManager SystemServices() {
    const char* systemctl = platform::TestVariable(kSystemctlVariable);
    const char* folder = platform::TestVariable(kUnitFolderVariable);
    return platform::SystemdServiceManager(systemctl ? systemctl : platform::kSystemctlPath,
                                           folder ? folder : platform::kSystemUnitFolder);
}

std::string OwnPath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// While tests run, the session part gets their variables too.
std::vector<std::string> TestEnvironment() {
    std::vector<std::string> variables;
    if (platform::TestVariable(platform::kTestVariable) == nullptr) return variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "TANDELO_", 8) == 0) variables.emplace_back(*entry);
    }
    return variables;
}

int RunSetup(const AgentCommand& command) {
    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    platform::SystemdServiceManager services = SystemServices();
    SetupEnvironment environment{machine, services, OwnPath(), ::geteuid() == 0,
                                 [](const char* text) {
                                     std::fprintf(stderr, "%s: %s\n", text::kCaption, text);
                                 }};
    switch (command.form) {
        case AgentForm::Install:
            return InstallAgent(environment, command.install);
        case AgentForm::Remove:
            return RemoveAgent(environment);
        default:
            return StartAgentService(environment);
    }
}

int RunService() {
    gStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (gStopFd < 0) {
        JournalLine("remoteagent: StartServiceCtrlDispatcher failed.");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    platform::SystemdServiceManager services = SystemServices();
    platform::LogindSessionFinder sessions;
    ServiceCoreEnvironment environment{machine, services, sessions, gStopFd, OwnPath(),
                                       TestEnvironment(), JournalLine};
    const int result = RunServiceCore(environment);
    // A unit that ends non-zero would be marked failed at every boot without reboot values.
    return result == 0 || result == kNoRebootPending ? 0 : 1;
}

int RunStore() {
    ::signal(SIGPIPE, SIG_IGN);
    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    platform::SystemdServiceManager services = SystemServices();
    StoreEnvironment environment{machine, services, JournalLine};
    ServeRebootStoreRequest(STDIN_FILENO, environment);
    return 0;
}

// The session part runs only with the socket pair that the service hands it.
bool HasSessionPair() {
    int type = 0;
    socklen_t size = sizeof type;
    return ::getsockopt(platform::kSessionPairFd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
           type == SOCK_SEQPACKET;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<AgentCommand> command =
        ParseAgentCommand(std::vector<std::string>(argv, argv + argc));
    if (!command) return 1;
    switch (command->form) {
        case AgentForm::Install:
        case AgentForm::Remove:
        case AgentForm::StartService:
            return RunSetup(*command);
        case AgentForm::Service:
            return RunService();
        case AgentForm::Store:
            return RunStore();
        case AgentForm::Session:
            if (!HasSessionPair()) return 1;
            return RunSessionPart(argc, argv, MakeTrayFactory());
    }
    return 1;
}
