// The control pipe of a connection: its commands reach the connection's hooks, and DisableIpc
// makes the server give up its socket.
#include <gtest/gtest.h>

#include <string>

#include "platform/tests/temp_dir.h"
#include "session/control_pipe/control_pipe.h"
#include "session/control_pipe/pipe_actions.h"
#include "session/recording/tests/recorder_test_support.h"
#include "session/tests/connection_test_support.h"

namespace {

class ConnectionPipeTest : public conntest::ConnectedFixture {
  protected:
    void SetUp() override {
        ConnectedFixture::SetUp();
        collector.Install(hookTable, {0, 13, 16});
        ::SetHooks(handle, hookTable, /*noThreads=*/1);
        SetSession({{netsession::kInfoSessionKind, "CONFERENCE"}});
        path = dir / "applaunchIpc";
        ASSERT_EQ(netsession::StartControlPipe(*connection, path), 0);
        connection->SessionReady().Set();
    }

    void Write(const std::string& command) {
        const std::vector<std::uint8_t> bytes(command.begin(), command.end());
        // The server creates its socket once the session is ready.
        for (int tries = 0; tries < 100; ++tries) {
            if (netsession::WriteControlPipeMessage(path, bytes) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "the control pipe did not take " << command;
    }

    platform::testing::TempDir dir;
    std::filesystem::path path;
    rectest::Collector collector;
    _MESSAGE_HOOK hookTable[17] = {};
};

TEST_F(ConnectionPipeTest, CommandsReachTheirHooks) {
    Write("PLAY:TITLE:Quarterly:PATH:/srv/rec/q3.qrec");
    ASSERT_TRUE(collector.WaitFor(17, 1106));
    const auto play = collector.Of(17, 1106).at(0);
    ASSERT_EQ(play.strings.size(), 2u);
    EXPECT_EQ(play.strings[0], "/srv/rec/q3.qrec");
    EXPECT_EQ(play.strings[1], "Quarterly");

    Write("DOCS");
    ASSERT_TRUE(collector.WaitFor(16, 2001));

    // EXIT outside a utility session changes nothing; STOP asks the console to close.
    Write("EXIT");
    Write("STOP");
    ASSERT_TRUE(collector.WaitFor(0, 1007));
    const auto close = collector.Of(0, 1007);
    ASSERT_EQ(close.size(), 1u);
    EXPECT_EQ(close[0].body, std::vector<std::uint8_t>(16, 0));

    SetSession({{netsession::kInfoSessionKind, "UTILITY"}});
    Write("EXIT");
    ASSERT_TRUE(collector.WaitFor(0, 1007, 2));
}

TEST_F(ConnectionPipeTest, DisableIpcEndsTheServer) {
    Write("PING");
    netsession::ControlPipeServer& server = connection->Pipe()->Server();
    ::DisableIpc(handle);
    ASSERT_TRUE(server.Finished().Wait(5000));
    EXPECT_EQ(server.PipeMode(), netsession::kPipeModeNone);
    // Nothing serves the pipe any more: a second attempt finds none.
    EXPECT_EQ(netsession::DisableControlPipe(*connection), 2);
    EXPECT_TRUE(collector.All().empty());
}

TEST(ConnectionPipeWithoutStart, DisableIpcFails) {
    auto connection = netsession::FindConnection(::Connect(nullptr, nullptr, 0));
    ASSERT_TRUE(connection);
    EXPECT_EQ(netsession::DisableControlPipe(*connection), 2);
    ::Disconnect(netsession::HandleOf(*connection), 1);
}

}  // namespace
