#include "session/lifecycle/join.h"

#include "platform/errors.h"
#include "platform/service_manager.h"
#include "session/delivery/outgoing.h"
#include "session/reboot/reboot_support.h"
#include "session/util/screen_size.h"
#include "session/util/system_names.h"
#include "session/util/time_text.h"
#include "session/wire/message_ids.h"

namespace netsession {
namespace {

constexpr int kParamSessionId = 2;
constexpr int kParamUserId = 3;
constexpr int kParamLeadId = 8;
constexpr int kParamService = 10;
constexpr int kParamIconText = 11;

constexpr std::size_t kCapabilityScreenShare = 6;
constexpr std::size_t kCapabilityHostRole = 8;
constexpr std::size_t kCapabilityAudio = 11;
constexpr std::size_t kCapabilityRecorder = 13;

std::string Parameter(const ConnectionParameters& parameters, int index) {
    const auto& value = parameters[static_cast<std::size_t>(index)];
    return value ? *value : std::string();
}

bool Given(const ConnectionParameters& parameters, int index) {
    const auto& value = parameters[static_cast<std::size_t>(index)];
    return value.has_value() && !value->empty();
}

const char* ApplicationName(int sessionType, bool leadId) {
    if (leadId) return "Sightwell";
    if (sessionType == kSessionConferenceAttendee || sessionType == kSessionConferenceHost) {
        return "Vistaro";
    }
    if (sessionType == kSessionSupportUserThird) return "Tessivo";
    return "Sightwell";
}

bool HostType(int sessionType) {
    return sessionType == kSessionConferenceHost || sessionType == kSessionSupportHost;
}

}  // namespace

JoinEnvironment CurrentJoinEnvironment(bool askAgent) {
    JoinEnvironment environment;
    environment.timeText = TimeText();
    const ScreenSize screen = QueryScreenSize();
    environment.screenWidth = screen.width;
    environment.screenHeight = screen.height;
    environment.osName = OperatingSystemName();
    environment.processor = ProcessorName();
    if (askAgent) {
        platform::SystemdServiceManager services;
        environment.agentInstalled = AgentInstalled(services);
    }
    return environment;
}

std::string CapabilityString(const std::array<std::int32_t, kCallerHookCount>& hookKinds,
                             int sessionType) {
    std::string capabilities = kCapabilityBase;
    for (std::size_t slot = 0; slot < hookKinds.size(); ++slot) {
        if (slot == kCapabilityScreenShare || slot == kCapabilityHostRole ||
            slot == kCapabilityRecorder) {
            continue;
        }
        if (hookKinds[slot] != kHookNone) capabilities[slot] = '1';
    }
    if (hookKinds[kSlotScreenHost] != kHookNone) capabilities[kCapabilityScreenShare] = '1';
    if (sessionType != kSessionSupportUser) capabilities[kCapabilityHostRole] = '1';
    if (hookKinds[kSlotVideo] != kHookNone) capabilities[kCapabilityAudio] = '1';
    capabilities[kCapabilityRecorder] = '1';
    return capabilities;
}

std::string CapabilityString(Connection& connection, int sessionType) {
    std::array<std::int32_t, kCallerHookCount> kinds{};
    for (int slot = 0; slot < kCallerHookCount; ++slot) {
        kinds[static_cast<std::size_t>(slot)] = connection.Slots().Hook(slot).kind;
    }
    return CapabilityString(kinds, sessionType);
}

std::vector<std::string> BuildJoinStrings(const ConnectionParameters& parameters,
                                          const char* sessionId, int sessionType,
                                          const std::string& capabilities,
                                          const JoinEnvironment& environment) {
    const bool leadId = Given(parameters, kParamLeadId);
    std::string service = Parameter(parameters, kParamService);
    if (!parameters[kParamService]) service = environment.agentInstalled ? "Enable" : "Disable";
    return {
        sessionId != nullptr ? std::string(sessionId) : Parameter(parameters, kParamSessionId),
        ApplicationName(sessionType, leadId),
        Parameter(parameters, kParamUserId),
        HostType(sessionType) ? "Host" : "User",
        "color",
        Parameter(parameters, kParamIconText),
        "Disable",
        environment.timeText,
        service,
        Parameter(parameters, kParamLeadId),
        std::to_string(environment.screenWidth),
        std::to_string(environment.screenHeight),
        "Win32",
        "1.0",
        "Application",
        environment.osName,
        "",
        environment.processor,
        "Enable",
        capabilities,
    };
}

int JoinSession(Connection& connection, const char* sessionId, int sessionType, bool wait) {
    if (connection.Offline()) return platform::kErrorInvalidHandle;
    connection.SetSessionType(sessionType);
    connection.SetRoleFromSessionType(sessionType);
    connection.Attendees().Clear();
    connection.HandedOverHosts().Clear();
    connection.SessionReady().Reset();

    const ConnectionParameters parameters = connection.Parameters();
    const bool askAgent = !parameters[kParamService].has_value();
    const std::vector<std::string> strings = BuildJoinStrings(
        parameters, sessionId, sessionType, CapabilityString(connection, sessionType),
        CurrentJoinEnvironment(askAgent));
    const int sent = SendStrings(connection, kServerChannel, kMsgJoin, strings, kScrambleBoth);
    if (sent != 0 || !wait) return sent;
    if (!connection.SessionReady().Wait(kJoinWaitMs)) return platform::kWaitTimeout;
    return connection.LastError();
}

}  // namespace netsession
