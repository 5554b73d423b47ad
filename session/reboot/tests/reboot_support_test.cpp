#include "session/reboot/reboot_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/tests/temp_dir.h"
#include "session/wire/link_decode.h"
#include "session/wire/tests/link_test_support.h"

namespace netsession {
namespace {

using platform::RootKey;

constexpr const char* kAddress =
    "https://web.example/dovx$/brightdesk/gethelp.asp?SID=7731&LID=42&UID=u9@mail.example";

// Logs what the connection is asked to do; each step checks that the restart has not come
// before it.
class FakeSession : public RebootSession {
  public:
    explicit FakeSession(platform::FakeReboot& reboot) : reboot_(reboot) {}
    void StopPluginsAndRecorder() override { Log("stop"); }
    void SetClosing() override { Log("closing"); }
    void SendGoodbye() override { Log("goodbye"); }
    RebootTarget Target() override { return {"srv.example", "443", "PC-7"}; }
    std::string WebServer() override { return webServer; }
    void ShowManualRebootNotice(const char* text, const char* title) override {
        notices.push_back(std::string(title) + ": " + text);
    }

    std::vector<std::string> steps;
    std::vector<std::string> notices;
    std::string webServer = "https://web.example/";

  private:
    void Log(const char* step) {
        steps.push_back(reboot_.calls == 0 ? step : std::string(step) + " after the restart");
    }
    platform::FakeReboot& reboot_;
};

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RebootSupport : public ::testing::Test {
  protected:
    void InstallAgent(std::uint32_t start = platform::kServiceDemandStart) {
        services_.startTypes[kAgentServiceName] = start;
    }
    std::uint32_t AgentStart() const { return services_.startTypes.at(kAgentServiceName); }
    std::filesystem::path Entry() const { return autostart_ / "Sightwell.desktop"; }

    // A reboot request as it arrives: message 3015 with the address and the web server.
    ClinkPtr Request(const std::string& address) {
        const linktest::Bytes body = linktest::List({address, "web.example"});
        const linktest::Bytes frame = linktest::Frame(8, 3015, body);
        ClinkPtr message(NewClink(&context_, body.size(), 8, 3015, 0, frame.data()));
        std::copy(body.begin(), body.end(), message->body);
        int error = 0;
        return DecodeLinkMessage(context_, std::move(message), error);
    }

    platform::testing::TempRegistry registry_;
    platform::RegistryStore machine_{RootKey::LocalMachine};
    platform::FakeServiceManager services_;
    platform::FakeReboot reboot_;
    platform::testing::TempDir home_;
    std::filesystem::path autostart_ = home_ / "autostart";
    RebootEnvironment environment_{machine_, services_, reboot_, autostart_};
    FakeSession session_{reboot_};
    linktest::RecordingContext context_;
};

TEST_F(RebootSupport, ValuesComeBackOnceAndTheStartTypeIsRestored) {
    InstallAgent(platform::kServiceDemandStart);
    ASSERT_EQ(WriteRebootSupport(machine_, services_, session_.Target(), kAddress), 0);
    EXPECT_EQ(AgentStart(), platform::kServiceAutoStart);

    // As stored: strings with their NUL, and the old start type.
    platform::RegValue value;
    ASSERT_EQ(machine_.GetValue(kRebootSupportKey, "SESSIONID", value), 0);
    EXPECT_EQ(value, platform::RegValue::FromString("7731"));
    EXPECT_EQ(value.data.back(), 0);
    ASSERT_EQ(machine_.GetValue(kRebootSupportKey, "Start", value), 0);
    EXPECT_EQ(value, platform::RegValue::FromNumber(platform::kServiceDemandStart));

    // Only asking whether values are pending changes nothing.
    EXPECT_EQ(GetRebootSupport(machine_, services_, nullptr, 0, nullptr), 0);
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), 0);

    char buffer[256];
    char* texts[kRebootSupportTexts] = {};
    ASSERT_EQ(GetRebootSupport(machine_, services_, buffer, sizeof buffer, texts), 0);
    const std::vector<std::string> expected = {"srv.example", "443", "7731", "42", "PC-7"};
    for (int i = 0; i < kRebootSupportTexts; ++i) {
        ASSERT_NE(texts[i], nullptr) << i;
        EXPECT_EQ(texts[i], expected[i]);
        EXPECT_TRUE(texts[i] >= buffer && texts[i] < buffer + sizeof buffer);
    }
    EXPECT_EQ(texts[1], texts[0] + expected[0].size() + 1);  // one after another
    EXPECT_EQ(AgentStart(), platform::kServiceDemandStart);
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);

    EXPECT_EQ(GetRebootSupport(machine_, services_, buffer, sizeof buffer, texts),
              platform::kErrorFileNotFound);
}

TEST_F(RebootSupport, SessionAndLeadIdsAreTakenFromTheAddress) {
    InstallAgent();
    struct Case {
        const char* address;
        bool stored;
        const char* session;
        const char* lead;
    };
    const std::vector<Case> cases = {
        {"http://web.example/x?SID=1&UID=3&LID=77", true, "1", "77"},  // LID last: the rest
        {"http://web.example/x?LID=&SID=", true, "", ""},
        {"http://web.example/x?UID=3&LID=77", false, nullptr, nullptr},
        {"http://web.example/x?SID=1", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        machine_.DeleteKey(kRebootSupportKey);
        services_.sets.clear();
        ASSERT_EQ(WriteRebootSupport(machine_, services_, session_.Target(), c.address), 0)
            << c.address;
        EXPECT_EQ(machine_.KeyExists(kRebootSupportKey) == 0, c.stored) << c.address;
        EXPECT_EQ(services_.sets.size(), c.stored ? 1u : 0u) << c.address;
        if (!c.stored) continue;
        platform::RegValue value;
        ASSERT_EQ(machine_.GetValue(kRebootSupportKey, "SESSIONID", value), 0);
        EXPECT_EQ(value.Text(), c.session) << c.address;
        ASSERT_EQ(machine_.GetValue(kRebootSupportKey, "LID", value), 0);
        EXPECT_EQ(value.Text(), c.lead) << c.address;
    }
    EXPECT_EQ(WriteRebootSupport(machine_, services_, session_.Target(), nullptr), 0);
}

TEST_F(RebootSupport, TheRequestersUidBelongsOnlyToItsOwnValues) {
    InstallAgent();
    ASSERT_EQ(WriteRebootSupport(machine_, services_, session_.Target(), kAddress, 1000u), 0);
    platform::RegValue value;
    ASSERT_EQ(machine_.GetValue(kRebootSupportKey, kRebootUidValue, value), 0);
    EXPECT_EQ(value.Number(), 1000u);
    // Values stored again without a requester (by root itself) keep no uid of another's.
    ASSERT_EQ(WriteRebootSupport(machine_, services_, session_.Target(), kAddress), 0);
    EXPECT_EQ(machine_.GetValue(kRebootSupportKey, kRebootUidValue, value),
              platform::kErrorFileNotFound);
    // Taking the values takes the uid with them.
    ASSERT_EQ(WriteRebootSupport(machine_, services_, session_.Target(), kAddress, 1000u), 0);
    char buffer[256];
    char* texts[kRebootSupportTexts] = {};
    ASSERT_EQ(GetRebootSupport(machine_, services_, buffer, sizeof buffer, texts), 0);
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);
}

TEST_F(RebootSupport, AValueLongerThanItsReaderIsRefusedWhole) {
    InstallAgent(platform::kServiceDemandStart);
    const RebootTarget longServer{std::string(32, 's'), "443", "PC"};
    EXPECT_EQ(WriteRebootSupport(machine_, services_, longServer, kAddress),
              platform::kErrorInvalidParameter);
    const RebootTarget fits{std::string(31, 's'), "443", std::string(31, 'p')};
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);
    EXPECT_EQ(AgentStart(), platform::kServiceDemandStart);
    EXPECT_EQ(WriteRebootSupport(machine_, services_, fits, kAddress), 0);
}

TEST_F(RebootSupport, SmallBufferStopsAtTheFirstTextThatDoesNotFit) {
    InstallAgent(platform::kServiceDisabled);
    ASSERT_EQ(WriteRebootSupport(machine_, services_, session_.Target(), kAddress), 0);
    char buffer[17];  // "srv.example" and "443" fit, "7731" does not
    char* texts[kRebootSupportTexts] = {buffer, buffer, buffer, buffer, buffer};
    ASSERT_EQ(GetRebootSupport(machine_, services_, buffer, sizeof buffer, texts), 0);
    EXPECT_STREQ(texts[0], "srv.example");
    EXPECT_STREQ(texts[1], "443");
    for (int i = 2; i < kRebootSupportTexts; ++i) EXPECT_EQ(texts[i], nullptr) << i;
    // The values are gone all the same and the start type is back.
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);
    EXPECT_EQ(AgentStart(), platform::kServiceDisabled);
}

TEST_F(RebootSupport, AcceptedRequestStopsSaysGoodbyeThenRestarts) {
    InstallAgent();
    ClinkPtr request = Request(kAddress);
    ASSERT_TRUE(request);
    EXPECT_EQ(AcceptRebootRequest(session_, environment_, request.get()), 0);
    EXPECT_EQ(session_.steps, (std::vector<std::string>{"stop", "closing", "goodbye"}));
    EXPECT_EQ(reboot_.calls, 1);
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), 0);
    EXPECT_FALSE(std::filesystem::exists(Entry()));  // the agent reconnects instead
    EXPECT_TRUE(session_.notices.empty());
}

TEST_F(RebootSupport, WithoutTheAgentTheHelpPageOpensAtTheNextLogon) {
    const std::string address =
        "https://web.example/dovx$/brightdesk/gethelp.asp?SID=1&LID=2&UID=a%20b@mail.example";
    EXPECT_EQ(RebootMachine(session_, environment_, address.c_str()), 0);
    EXPECT_EQ(reboot_.calls, 1);  // the restart is still attempted
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), platform::kErrorFileNotFound);
    EXPECT_EQ(ReadText(Entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Sightwell\n"
              "Exec=xdg-open \"https://web.example/dovx\\\\$/brightdesk/gethelp.asp?SID=1&LID=2"
              "&UID=a%%20b@mail.example\"\n"
              "NoDisplay=true\n");
    EXPECT_EQ(std::filesystem::status(Entry()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RebootSupport, AddressesThatAreNotTheSessionsWebPagesAreRefused) {
    struct Case {
        const char* address;
        int expected;
    };
    const std::vector<Case> cases = {
        {"http://web.example/help", 0},
        {"HTTPS://WEB.EXAMPLE:443/help?SID=1", 0},
        {"https://web.example", 0},
        {"javascript:alert(1)", platform::kErrorInvalidParameter},
        {"file:///etc/passwd", platform::kErrorInvalidParameter},
        {"ftp://web.example/x", platform::kErrorInvalidParameter},
        {"calc.exe", platform::kErrorInvalidParameter},
        {"https://web.example/\"; rm -rf ~; \"", platform::kErrorInvalidParameter},
        {"https://web.example/a b", platform::kErrorInvalidParameter},
        {"https://web.example/x\n[Desktop Entry]", platform::kErrorInvalidParameter},
        {"https://web.example@evil.example/", platform::kErrorInvalidParameter},
        {"https://web.example:/x", platform::kErrorInvalidParameter},
        {"https://web.example:99999/x", platform::kErrorInvalidParameter},
        {"https://evil.example/?web.example", platform::kErrorAccessDenied},
        {"https://web.example.evil.example/", platform::kErrorAccessDenied},
        {"https://web.example:8443/", platform::kErrorAccessDenied},
        {"http://web.example:443/", platform::kErrorAccessDenied},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckHelpAddress(c.address, "web.example"), c.expected) << c.address;
    }
    // The web server as the session information gives it, with a port of its own.
    EXPECT_EQ(CheckHelpAddress("http://web.example:8080/x", "http://Web.Example:8080/dovx$/"), 0);
    EXPECT_EQ(CheckHelpAddress("http://web.example/x", "http://web.example:8080/"),
              platform::kErrorAccessDenied);
    EXPECT_EQ(CheckHelpAddress("http://web.example/x", ""), platform::kErrorAccessDenied);

    // A refused address is never written, and the restart goes ahead.
    EXPECT_EQ(RebootMachine(session_, environment_, "https://evil.example/x?SID=1&LID=2"), 0);
    EXPECT_EQ(reboot_.calls, 1);
    EXPECT_FALSE(std::filesystem::exists(Entry()));
}

TEST_F(RebootSupport, RefusedRestartIsShownToTheUser) {
    InstallAgent();
    reboot_.result = platform::kErrorAccessDenied;
    EXPECT_EQ(RebootMachine(session_, environment_, kAddress), platform::kErrorAccessDenied);
    ASSERT_EQ(session_.notices.size(), 1u);
    EXPECT_EQ(session_.notices[0],
              "Manual Reboot...: Unable to reboot your machine automatically.\nPlease reboot "
              "your machine using CTRL-ALT-DEL.");
    // The values stay for the agent, which rejoins after the user's own restart.
    EXPECT_EQ(machine_.KeyExists(kRebootSupportKey), 0);
}

TEST(DesktopExecArgument, QuotesAndEscapesForTheExecKey) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "\"plain\""},
        {"a b", "\"a b\""},
        {"say \"hi\"", "\"say \\\\\"hi\\\\\"\""},
        {"$HOME", "\"\\\\$HOME\""},
        {"`id`", "\"\\\\`id\\\\`\""},
        {"back\\slash", "\"back\\\\\\\\slash\""},
        {"100%", "\"100%%\""},
        {"line\nbreak", ""},
        {"tab\there", ""},
    };
    for (const auto& [argument, expected] : cases) {
        EXPECT_EQ(DesktopExecArgument(argument), expected) << argument;
    }
}

TEST(AutostartFolder, FollowsTheConfigurationFolder) {
    platform::testing::ScopedEnv config("XDG_CONFIG_HOME", "/home/ann/.cfg");
    EXPECT_EQ(AutostartFolder(), "/home/ann/.cfg/autostart");
    platform::testing::ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    platform::testing::ScopedEnv home("HOME", "/home/ann");
    EXPECT_EQ(AutostartFolder(), "/home/ann/.config/autostart");
}

}  // namespace
}  // namespace netsession
