// The reboot step of a connection: the host's reboot request, accepted with Send code 7 on
// slot 69, says goodbye on the wire and stores where this connection reconnects.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/registry.h"
#include "platform/tests/temp_dir.h"
#include "session/reboot/reboot_hooks.h"
#include "session/tests/connection_test_support.h"

namespace {

using netsession::kRebootSupportKey;

class ConnectionRebootTest : public conntest::ConnectedFixture {
  protected:
    void SetUp() override {
        ConnectedFixture::SetUp();
        netsession::ConnectionParameters parameters;
        parameters[0] = "web.example";
        parameters[1] = "4400";
        parameters[3] = "pc-77";
        connection->SetParameters(parameters);
        connection->Transport().SetEndpoint("collab.example", "4455");
        netsession::RebootServices services{machine, manager, reboot, dir / "autostart",
                                            [this](const char* text, const char* title) {
                                                notices.push_back(std::string(title) + ": " + text);
                                            }};
        connection->SetReboot(
            std::make_unique<netsession::ConnectionRebootHooks>(*connection, services));
    }

    int Accept(const std::string& address) {
        auto request = conntest::StringMessage(connection.get(), 0, 3015, {address});
        return ::Send(handle, 69, 7, request.get(), 0);
    }

    std::string Text(const char* name) {
        platform::RegValue value;
        if (machine->GetValue(kRebootSupportKey, name, value) != 0) return "(missing)";
        return value.Text();
    }

    bool GoodbyeSent() {
        for (const conntest::Bytes& frame : peer.AllFrames()) {
            if (conntest::Le16(frame, 5) == 6 && conntest::Le16(frame, 11) == 0xFFFD) return true;
        }
        return false;
    }

    platform::testing::TempDir dir;
    std::shared_ptr<platform::RegistryStore> machine =
        std::make_shared<platform::RegistryStore>(dir.Path() / "machine");
    std::shared_ptr<platform::FakeServiceManager> manager =
        std::make_shared<platform::FakeServiceManager>();
    std::shared_ptr<platform::FakeReboot> reboot = std::make_shared<platform::FakeReboot>();
    std::vector<std::string> notices;
};

TEST_F(ConnectionRebootTest, AcceptedRequestStoresThisConnectionAndRestarts) {
    manager->startTypes["remoteagent"] = 3;
    EXPECT_EQ(Accept("http://web.example/help.asp?SID=s123&LID=lead9"), 0);
    EXPECT_TRUE(GoodbyeSent());
    EXPECT_TRUE(connection->Closing());
    EXPECT_EQ(Text("SERVER"), "collab.example");
    EXPECT_EQ(Text("PORT"), "4455");
    EXPECT_EQ(Text("SESSIONID"), "s123");
    EXPECT_EQ(Text("LID"), "lead9");
    EXPECT_EQ(Text("PCNAME"), "pc-77");
    ASSERT_FALSE(manager->sets.empty());
    EXPECT_EQ(manager->sets.back(), (std::pair<std::string, std::uint32_t>{"remoteagent", 2}));
    EXPECT_EQ(reboot->calls, 1);
    EXPECT_TRUE(notices.empty());
}

TEST_F(ConnectionRebootTest, WithoutAgentOnlyTheSessionsOwnHelpPageIsRegistered) {
    const auto entry = dir / "autostart" / "Sightwell.desktop";
    reboot->result = 1115;  // the restart is refused: the user is told
    EXPECT_EQ(Accept("http://elsewhere.example/x?SID=1&LID=2"), 1115);
    EXPECT_FALSE(std::filesystem::exists(entry)) << "an address of another server is refused";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("Manual Reboot...: Unable to reboot", 0), 0u);

    EXPECT_EQ(Accept("http://web.example/help.asp?SID=1&LID=2"), 1115);
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Exec=xdg-open \"http://web.example/help.asp?SID=1&LID=2\""),
              std::string::npos);
    EXPECT_EQ(machine->KeyExists(kRebootSupportKey), 2);
}

TEST(RebootSupportExport, NothingPendingAnswersFileNotFound) {
    platform::testing::TempRegistry registry;
    char buffer[256];
    char* texts[5] = {};
    EXPECT_EQ(::GetRebootSupport(buffer, sizeof buffer, texts), 2);
    EXPECT_EQ(::GetRebootSupport(nullptr, 0, nullptr), 2);
    EXPECT_EQ(texts[0], nullptr);
}

}  // namespace
