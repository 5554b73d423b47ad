#include "plugins/recovery/store/store_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/tests/temp_dir.h"

namespace recovery {
namespace {

using platform::testing::ScopedEnv;

TEST(StorePaths, RecoveryFolderFollowsTheAccountsDataFolder) {
    const struct {
        const char* name;
        std::optional<std::string> xdgDataHome;
        std::string expectedForUser;
    } cases[] = {
        {"absolute XDG_DATA_HOME", "/tmp/data", "/tmp/data/tandelo/RECOVERY"},
        {"relative XDG_DATA_HOME is ignored", "rel/data",
         "/home/someone/.local/share/tandelo/RECOVERY"},
        {"no XDG_DATA_HOME", std::nullopt, "/home/someone/.local/share/tandelo/RECOVERY"},
    };
    ScopedEnv home("HOME", "/home/someone");
    for (const bool test : {false, true}) {
        ScopedEnv testVariable("TANDELO_TEST", test ? std::optional<std::string>("1") : std::nullopt);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (test ? ", under TANDELO_TEST" : ""));
            ScopedEnv data("XDG_DATA_HOME", c.xdgDataHome);
            // Root's store is the machine's; tests, which may run as root, keep theirs apart.
            const bool rootsOwn = ::geteuid() == 0 && !(test && c.xdgDataHome && (*c.xdgDataHome)[0] == '/');
            const std::filesystem::path expected =
                rootsOwn ? "/var/lib/tandelo/RECOVERY" : c.expectedForUser;
            EXPECT_EQ(DefaultRecoveryFolder(), expected);
        }
    }
    EXPECT_EQ(SettingsPath("/x/RECOVERY"), std::filesystem::path("/x/RECOVERY/duvidu.ini"));
}

}  // namespace
}  // namespace recovery
