// Reboot and reconnect: when the user's side accepts the host's reboot request, netsession
// stores where to reconnect below the remote agent's service key (HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Services\remoteagent\Support": SERVER, PORT, SESSIONID, LID,
// PCNAME and Start, the service's start type until then), makes the agent's service start
// automatically and restarts the machine. After the restart the agent reads the values back
// with GetRebootSupport, which deletes them and restores the start type.
//
// Without an agent, the help page of the request is opened at the user's next logon instead:
// a per-user autostart entry runs xdg-open with the address, which must be an http or https
// address on the session's own web server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/reboot.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "session/wire/link_message.h"

namespace netsession {

inline constexpr const char* kAgentServiceName = "remoteagent";
inline constexpr const char* kRebootSupportKey =
    "SYSTEM\\CurrentControlSet\\Services\\remoteagent\\Support";
inline constexpr const char* kRebootServerValue = "SERVER";
inline constexpr const char* kRebootPortValue = "PORT";
inline constexpr const char* kRebootSessionValue = "SESSIONID";
inline constexpr const char* kRebootLeadValue = "LID";
inline constexpr const char* kRebootPcNameValue = "PCNAME";
inline constexpr const char* kRebootStartValue = "Start";
// The uid of the user whose request stored the values (written by the reboot store only).
inline constexpr const char* kRebootUidValue = "UID";
inline constexpr int kRebootSupportTexts = 5;

// The name of the run-once entry: <autostart folder>/Sightwell.desktop.
inline constexpr const char* kRunOnceName = "Sightwell";

inline constexpr const char* kManualRebootText =
    "Unable to reboot your machine automatically.\nPlease reboot your machine using "
    "CTRL-ALT-DEL.";
inline constexpr const char* kManualRebootTitle = "Manual Reboot...";

// Where the restarted agent reconnects.
struct RebootTarget {
    std::string server;  // the server the connection uses
    std::string port;    // its port
    std::string pcName;  // the connection's user id (connection parameter 3)
};

// What reboot support works with; the connection passes the real ones, tests fakes.
struct RebootEnvironment {
    platform::RegistryStore& machine;  // the HKEY_LOCAL_MACHINE store
    platform::ServiceManager& services;
    platform::Reboot& reboot;
    std::filesystem::path autostartFolder;  // empty: AutostartFolder()
    std::filesystem::path storeSocket;      // empty: RebootStoreSocketPath()
};

// What the connection does around a restart. Called on the thread that accepts the request.
class RebootSession {
  public:
    virtual ~RebootSession() = default;
    // Stops every plug-in and the recorder, and waits for them.
    virtual void StopPluginsAndRecorder() = 0;
    // Sets the connection's closing flag.
    virtual void SetClosing() = 0;
    // Sends the goodbye (0xFFFD on channel 6).
    virtual void SendGoodbye() = 0;
    virtual RebootTarget Target() = 0;
    // The session's web server: its web base address, or the web server's host name.
    virtual std::string WebServer() = 0;
    // Tells the user that the restart failed (a message box with an OK button).
    virtual void ShowManualRebootNotice(const char* text, const char* title) = 0;
};

// Accepting a reboot request (Send code 7 on slot 69): stops the plug-ins and the recorder,
// sets the closing flag, sends the goodbye, then RebootMachine with the request's string 0.
int AcceptRebootRequest(RebootSession& session, const RebootEnvironment& environment,
                        const _CLINK* request);

// Stores the reboot values; when that fails and an address is given, writes the run-once
// entry instead (an address that fails CheckHelpAddress is not written). Then restarts; a
// refused restart is shown to the user and its error returned. 0 when the restart was taken.
int RebootMachine(RebootSession& session, const RebootEnvironment& environment,
                  const char* helpAddress);

// Stores the Support values (with the requesting user's uid when one is given) in one change
// and sets the agent's start type to automatic. Returns the error of reading the agent's start
// type (2: not installed), 0 without storing anything when the address lacks "SID=" or "LID=",
// kErrorInvalidParameter (87) without storing anything when a value is longer than the 31
// characters it is read back into, or the first registry or service error.
int WriteRebootSupport(platform::RegistryStore& machine, platform::ServiceManager& services,
                       const RebootTarget& target, const char* helpAddress,
                       std::optional<std::uint32_t> requesterUid = std::nullopt);

// Reads SERVER, PORT, SESSIONID, LID and PCNAME one after another into the buffer, each
// NUL-terminated, with texts[0..4] pointing at them (null for those not read: reading stops
// at the first missing value or the first that does not fit), then deletes the Support key
// and restores the agent's start type. Returns the error of opening the key (2 when no
// reboot is pending), 0 with a null texts array (only a test whether values are pending,
// nothing is changed), or the result of reading and restoring the start type.
int GetRebootSupport(platform::RegistryStore& machine, platform::ServiceManager& services,
                     char* buffer, std::size_t size, char** texts);

// Whether the agent is installed: its start type can be read.
bool AgentInstalled(platform::ServiceManager& services);

// 0 when address is an http or https address on the web server (its host, without regard to
// case, and its port: the one the web server names, else the scheme's own), made of printable
// ASCII without user information. kErrorInvalidParameter (87) for a malformed address,
// kErrorAccessDenied (5) for one elsewhere or when the web server is unknown.
int CheckHelpAddress(std::string_view address, std::string_view webServer);

// One argument of a desktop entry's Exec key: quoted, with '"', '`', '$' and '\' escaped for
// the quoting, '\' doubled again for the string, and '%' doubled. Empty for text holding a
// control character, which an Exec line cannot carry.
std::string DesktopExecArgument(std::string_view argument);

// $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart; empty when neither is set.
std::filesystem::path AutostartFolder();

// Writes <folder>/Sightwell.desktop, which opens the address with xdg-open at the next logon.
// Returns 0, CheckHelpAddress's error, or the error of writing the file.
int WriteRunOnceEntry(const std::filesystem::path& folder, std::string_view address,
                      std::string_view webServer);

}  // namespace netsession
