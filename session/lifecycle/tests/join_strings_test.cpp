// The join request's 20 strings and the capability string.
#include <gtest/gtest.h>

#include "session/lifecycle/join.h"

namespace netsession {
namespace {

std::array<std::int32_t, kCallerHookCount> Kinds(std::initializer_list<int> served) {
    std::array<std::int32_t, kCallerHookCount> kinds{};
    for (int slot : served) kinds[static_cast<std::size_t>(slot)] = kHookCallback;
    return kinds;
}

TEST(CapabilityStringTest, FollowsTheHooksAndTheFixedPositions) {
    struct Case {
        const char* what;
        std::initializer_list<int> served;
        int type;
        const char* expected;
    };
    const Case cases[] = {
        {"attendee without hooks", {}, kSessionConferenceAttendee, "00000000100001000"},
        {"support user without hooks", {}, kSessionSupportUser, "00000000000001000"},
        {"slot 4 also sets position 6", {4}, kSessionSupportHost, "00001010100001000"},
        {"slot 6 alone leaves position 6", {6}, kSessionConferenceHost, "00000000100001000"},
        {"slot 10 also sets position 11", {10}, kSessionConferenceAttendee, "00000000101101000"},
        {"slot 11 alone", {11}, kSessionConferenceAttendee, "00000000100101000"},
        {"slot 8 and 13 hooks change nothing", {8, 13}, kSessionSupportUser, "00000000000001000"},
        {"console hooks", {0, 1, 2, 3, 7, 14, 16}, kSessionSupportUser, "11110001000001101"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CapabilityString(Kinds(c.served), c.type), c.expected) << c.what;
    }
}

TEST(JoinStringsTest, TwentyStringsInTheirOrder) {
    ConnectionParameters parameters;
    parameters[0] = "server";
    parameters[1] = "443";
    parameters[2] = "S-77";
    parameters[3] = "alice";
    parameters[11] = "icon";
    JoinEnvironment environment;
    environment.timeText = "Thu Dec 17 02:00:00 2026\n";
    environment.screenWidth = 1280;
    environment.screenHeight = 800;
    environment.osName = "Windows Win32";
    environment.processor = "x86";
    environment.agentInstalled = true;

    const auto strings =
        BuildJoinStrings(parameters, nullptr, kSessionSupportHost, "caps", environment);
    const std::vector<std::string> expected = {
        "S-77",   "Sightwell", "alice",       "Host",
        "color",  "icon",      "Disable",     "Thu Dec 17 02:00:00 2026\n",
        "Enable", "",          "1280",        "800",
        "Win32",  "1.0",       "Application", "Windows Win32",
        "",       "x86",       "Enable",      "caps"};
    EXPECT_EQ(strings, expected);
}

TEST(JoinStringsTest, ApplicationRoleServiceAndSessionIdByCase) {
    struct Case {
        const char* what;
        int type;
        const char* sessionArgument;
        std::optional<std::string> leadId;
        std::optional<std::string> service;
        bool agent;
        const char* session;
        const char* application;
        const char* role;
        const char* serviceText;
    };
    const Case cases[] = {
        {"attendee",
         kSessionConferenceAttendee,
         nullptr,
         {},
         {},
         false,
         "P2",
         "Vistaro",
         "User",
         "Disable"},
        {"conference host",
         kSessionConferenceHost,
         "ARG",
         {},
         {},
         false,
         "ARG",
         "Vistaro",
         "Host",
         "Disable"},
        {"third application",
         kSessionSupportUserThird,
         nullptr,
         {},
         {},
         true,
         "P2",
         "Tessivo",
         "User",
         "Enable"},
        {"support user",
         kSessionSupportUser,
         nullptr,
         {},
         {"Svc"},
         false,
         "P2",
         "Sightwell",
         "User",
         "Svc"},
        {"lead id wins",
         kSessionConferenceHost,
         nullptr,
         {"L1"},
         {},
         false,
         "P2",
         "Sightwell",
         "Host",
         "Disable"},
        {"hidden recorder",
         kSessionHiddenRecorder,
         nullptr,
         {},
         {},
         false,
         "P2",
         "Sightwell",
         "User",
         "Disable"},
    };
    for (const Case& c : cases) {
        ConnectionParameters parameters;
        parameters[2] = "P2";
        parameters[8] = c.leadId;
        parameters[10] = c.service;
        JoinEnvironment environment;
        environment.agentInstalled = c.agent;
        const auto strings =
            BuildJoinStrings(parameters, c.sessionArgument, c.type, "", environment);
        ASSERT_EQ(strings.size(), 20u) << c.what;
        EXPECT_EQ(strings[0], c.session) << c.what;
        EXPECT_EQ(strings[1], c.application) << c.what;
        EXPECT_EQ(strings[3], c.role) << c.what;
        EXPECT_EQ(strings[8], c.serviceText) << c.what;
        EXPECT_EQ(strings[9], c.leadId.value_or("")) << c.what;
    }
}

TEST(JoinEnvironmentTest, TimeTextIsAscTimeWithLineFeed) {
    const JoinEnvironment environment = CurrentJoinEnvironment(false);
    ASSERT_EQ(environment.timeText.size(), 25u);
    EXPECT_EQ(environment.timeText.back(), '\n');
    EXPECT_TRUE(environment.processor == "x86" || environment.processor == "IA64");
}

}  // namespace
}  // namespace netsession
