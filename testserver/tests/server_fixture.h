// A started server and helpers that bring hand-written clients into a session.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testserver/server.h"
#include "testserver/tests/hand_client.h"

namespace testserver::test {

class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<Server>(Options());
        ASSERT_EQ(server->Start(), 0);
        port = server->Port();
    }
    void TearDown() override { server->Stop(); }
    virtual ServerOptions Options() { return {}; }

    // A raw client that has said hello.
    std::unique_ptr<RawClient> Connect() {
        auto client = std::make_unique<RawClient>(port);
        EXPECT_TRUE(client->Connected());
        EXPECT_TRUE(client->Hello());
        return client;
    }
    // A raw client joined to the session; userId receives its user id (string 0).
    std::unique_ptr<RawClient> Joined(const std::string& session, const std::string& user,
                                      const std::string& role, std::string* userId = nullptr) {
        auto client = Connect();
        const auto id = client->Join(session, user, role);
        EXPECT_TRUE(id.has_value());
        if (userId && id) *userId = *id;
        return client;
    }

    std::unique_ptr<Server> server;
    std::uint16_t port = 0;
};

}  // namespace testserver::test
