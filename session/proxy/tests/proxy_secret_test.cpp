// The saved proxy credentials in the desktop's secret store: a real secret service
// (gnome-keyring on a private session bus), and no store at all.
#include "session/proxy/proxy_secret.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/tests/temp_dir.h"
#include "tests/support/secret_service_fixture.h"

namespace {

using platform::testing::ScopedEnv;

TEST(ProxySecret, WithoutASecretServiceNothingIsSaved) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EXPECT_FALSE(netsession::ProxySecretStoreAvailable());
    EXPECT_EQ(netsession::SaveProxyBase("srv", "alice", "pw"), netsession::kErrorNoSecretStore);
    std::string user;
    std::string password;
    EXPECT_EQ(netsession::LoadProxyBase("srv", user, password), netsession::kErrorNoSecretStore);
    EXPECT_TRUE(user.empty());
    EXPECT_TRUE(password.empty());
}

TEST(ProxySecret, TheSecretServiceKeepsTheCredentialsPerServer) {
    testsupport::SecretServiceFixture service;
    ASSERT_TRUE(service.Start()) << service.Error();
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", service.BusAddress());
    ASSERT_TRUE(netsession::ProxySecretStoreAvailable());

    ASSERT_EQ(netsession::SaveProxyBase("10.0.0.1", "alice", "pa:ss word"), 0);
    ASSERT_EQ(netsession::SaveProxyBase("10.0.0.2", "bob", "other"), 0);
    std::string user;
    std::string password;
    ASSERT_EQ(netsession::LoadProxyBase("10.0.0.1", user, password), 0);
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(password, "pa:ss word");

    // A new save replaces the old one; a deletion forgets it.
    ASSERT_EQ(netsession::SaveProxyBase("10.0.0.1", "carol", "new"), 0);
    ASSERT_EQ(netsession::LoadProxyBase("10.0.0.1", user, password), 0);
    EXPECT_EQ(user, "carol");
    EXPECT_EQ(password, "new");
    ASSERT_EQ(netsession::DeleteProxyBase("10.0.0.1"), 0);
    EXPECT_EQ(netsession::LoadProxyBase("10.0.0.1", user, password), platform::kErrorFileNotFound);
    ASSERT_EQ(netsession::LoadProxyBase("10.0.0.2", user, password), 0);
    EXPECT_EQ(user, "bob");

    // A user name with a colon could not be told from the password.
    EXPECT_EQ(netsession::SaveProxyBase("10.0.0.3", "a:b", "pw"), platform::kErrorInvalidParameter);
    EXPECT_EQ(netsession::SaveProxyBase("10.0.0.3", "a", ""), platform::kErrorInvalidParameter);
}

}  // namespace
