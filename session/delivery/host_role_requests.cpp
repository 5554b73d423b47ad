#include "session/delivery/host_role_requests.h"

#include <vector>

#include "platform/errors.h"
#include "session/delivery/connection.h"
#include "session/delivery/outgoing.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr int kCapabilityTakeHostRole = 8;

// Stops every local plug-in and the recorder, and waits for them.
void StopEverythingAndWait(Connection& connection) {
    connection.Recorder().Stop(/*quiet=*/true);
    connection.Plugins().StopAll(/*wait=*/true);
}

// Keeps the characters that stand for themselves in a query value.
std::string QueryValue(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                           c == ':';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

int HandOverHost(Connection& connection, const void* userId) {
    const std::string target = DataText(userId);
    if (target.empty()) return platform::kErrorInvalidParameter;
    if (!connection.Attendees().CapabilityAllows(target, kCapabilityTakeHostRole)) {
        return platform::kErrorAccessDenied;
    }
    PluginHostHooks& plugins = connection.Plugins();
    const bool sharing = plugins.Running(kSlotScreenHost);
    const bool video = plugins.Running(kSlotVideo);
    const bool voice = plugins.Running(kSlotVoice);
    StopEverythingAndWait(connection);

    const std::string control[] = {"TransferControl", "User", target};
    const int told =
        SendStrings(connection, kServerChannel, kMsgSessionControl, control, kScrambleBoth);
    connection.SetHost(false);

    std::vector<std::string> handOver = {"Host", "TransferControl", target,
                                         connection.Locked() ? "Lock" : "UnLock"};
    if (sharing) handOver.emplace_back("ViewportApplet");
    if (video) {
        handOver.emplace_back("VideoApplet");
    } else if (voice) {
        handOver.emplace_back("VoiceApplet");
    }
    const std::string to[] = {target};
    const int relayed =
        RelayStrings(connection, to, kServerControlChannel, kMsgRoleOrPage, handOver);
    return told != 0 ? told : relayed;
}

int TakeBackHost(Connection& connection) {
    const std::string host = connection.Attendees().HostUserId();
    if (host.empty()) return platform::kErrorHostUnreachable;
    if (connection.SessionText(2) != connection.SessionText(4)) {
        return platform::kErrorAccessDenied;
    }
    StopEverythingAndWait(connection);
    const std::string to[] = {host};
    const std::string giveBack[] = {"User", "TransferControl", host};
    const int relayed =
        RelayStrings(connection, to, kServerControlChannel, kMsgRoleOrPage, giveBack);
    connection.SetHost(true);
    const std::string control[] = {"TransferControl", "Host", host};
    const int told =
        SendStrings(connection, kServerChannel, kMsgSessionControl, control, kScrambleBoth);
    return relayed != 0 ? relayed : told;
}

std::string RebootHelpAddress(bool https, const std::string& webServer,
                              const std::string& sessionId, const std::string& leadId,
                              const std::string& uid, const std::string& mailDomain) {
    return std::string(https ? "https" : "http") + "://" + webServer +
           "/dovx$/brightdesk/gethelp.asp?SID=" + QueryValue(sessionId) +
           "&LID=" + QueryValue(leadId) + "&UID=" + QueryValue(uid) + "@" + mailDomain;
}

int RequestReboot(Connection& connection, const void* data) {
    if (data == nullptr) return platform::kErrorInvalidParameter;
    const auto* parts = static_cast<const void* const*>(data);
    const auto* target = static_cast<const _CLINK*>(parts[0]);
    if (!IsClink(target)) return platform::kErrorInvalidParameter;
    const char* targetId = GetString(target, kInfoUserId);
    if (targetId == nullptr) return platform::kErrorInvalidParameter;
    const std::string webServer = Text(static_cast<const char*>(parts[2]));

    std::string address = Text(static_cast<const char*>(parts[1]));
    if (address.empty()) {
        const std::string webBase = connection.SessionText(kInfoWebBase);
        const bool http = webBase.size() > 4 && webBase[4] == ':';
        std::string sessionId = connection.RebootSessionId();
        if (sessionId.empty()) sessionId = Text(GetString(target, kInfoSessionId));
        address =
            RebootHelpAddress(!http, webServer, sessionId, Text(GetString(target, kInfoLeadId)),
                              Text(GetString(target, kInfoHelpUid)), connection.RebootMailDomain());
    }
    const std::string to[] = {targetId};
    const std::string request[] = {address, webServer};
    return RelayStrings(connection, to, kServerControlChannel, kMsgRebootRequest, request);
}

}  // namespace netsession
