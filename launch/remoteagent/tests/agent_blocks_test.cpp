// The session part's fixed tables: the hook table and its blocks, the connection strings, the
// Parameters key as read, and the version check.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launch/remoteagent/agent_hook_table.h"
#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/agent_parameters.h"
#include "launch/remoteagent/session_callback.h"
#include "launch/remoteagent/tests/installed_parameters.h"
#include "platform/registry.h"

namespace remoteagent {
namespace {

void NoCallback(void*, std::intptr_t) {}

std::vector<std::uint8_t> Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return {p, p + size};
}

AgentParameters SampleParameters() {
    AgentParameters parameters;
    parameters.server = "srv.example";
    parameters.port = "80";
    parameters.session = "123";
    parameters.pcName = "PC";
    parameters.lead = "L1";
    parameters.user = "u";
    return parameters;
}

TEST(AgentHookTableTest, EverySlotAndBlockIsTheAgentsOwn) {
    AgentHookTable table(&NoCallback, 77, 1, "/opt/agent/", SampleParameters());
    const _MESSAGE_HOOK* hooks = table.Hooks();
    struct Expected {
        int kind;
        const char* plugin;
        std::uint32_t queue;
        std::uint32_t notice;
    };
    const Expected none{netsession::kHookNone, nullptr, 0, 1};
    const Expected expected[17] = {
        {netsession::kHookCallback, nullptr, 0, 1},
        none,
        none,
        {netsession::kHookPlugin, "rcviewer.dll", 100, 1},
        {netsession::kHookPlugin, "rchost.dll", 0, 1},
        none,
        none,
        {netsession::kHookPlugin, "ftxuser.dll", 0, 0},
        none,
        {netsession::kHookPlugin, "rescueagent.dll", 0, 0},
        {netsession::kHookPlugin, "videoconf.dll", 200, 1},
        none,
        {netsession::kHookPlugin, "sysinfouser", 0, 1},
        none,
        none,
        {netsession::kHookCallback, nullptr, 0, 1},
        none,
    };
    for (int slot = 0; slot < 17; ++slot) {
        const _MESSAGE_HOOK& hook = hooks[slot];
        const Expected& want = expected[slot];
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(hook.wrap, 1);
        EXPECT_EQ(hook.kind, want.kind);
        EXPECT_EQ(hook.queueLimit, want.queue);
        EXPECT_EQ(hook.noticeBits, want.notice);
        if (want.plugin != nullptr) {
            EXPECT_STREQ(static_cast<const char*>(hook.target), want.plugin);
        } else if (slot != 0) {
            EXPECT_EQ(hook.target, nullptr);
        }
        const bool blocks = slot == 4 || slot == 9 || slot == 10;
        EXPECT_EQ(hook.initBlock != nullptr, blocks);
        EXPECT_EQ(hook.dispatchBlock != nullptr, slot == 4);
    }
    EXPECT_EQ(hooks[0].target, reinterpret_cast<void*>(&NoCallback));
    EXPECT_EQ(hooks[0].parameter, 77);

    // The screen-sharing host: the whole screen, 400 x 400, its start record and scan block.
    const auto* host = static_cast<const plugin::InitBlock*>(hooks[4].initBlock);
    EXPECT_EQ(host->values[0], 0);
    EXPECT_EQ(host->values[1], 400);
    EXPECT_EQ(host->values[2], 400);
    const std::vector<std::uint8_t> params = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                              0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Bytes(reinterpret_cast<const void*>(host->values[3]), 28), params);
    const auto* dispatch = static_cast<const plugin::DispatchBlock*>(hooks[4].dispatchBlock);
    EXPECT_EQ(dispatch->kind, 0);
    EXPECT_EQ(dispatch->length, 32);
    // 400, 600, 400, 200, 8, DISABLEKBDMOUSE (1 here), 3, 0.
    const std::vector<std::uint8_t> scan = {0x90, 1, 0, 0, 0x58, 2, 0, 0, 0x90, 1, 0, 0,
                                            200,  0, 0, 0, 8,    0, 0, 0, 1,    0, 0, 0,
                                            3,    0, 0, 0, 0,    0, 0, 0};
    EXPECT_EQ(Bytes(dispatch->data, 32), scan);

    const auto* recovery = static_cast<const plugin::InitBlock*>(hooks[9].initBlock);
    EXPECT_EQ(recovery->values[0], 0);
    EXPECT_EQ(recovery->values[1], 0);
    EXPECT_EQ(recovery->values[2], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(recovery->values[3]), "/opt/agent/");

    // Video: no broadcast bit, so the camera of a PC nobody sits at does not send by itself.
    const auto* video = static_cast<const plugin::InitBlock*>(hooks[10].initBlock);
    EXPECT_EQ(video->values[0], 0x36);
    EXPECT_EQ(video->values[1], 100);
    EXPECT_EQ(video->values[2], 100);
    EXPECT_EQ(video->values[3], 0);

    const char* const* strings = table.ConnectionStrings();
    const char* want[12] = {"srv.example", "80", "123", "PC", nullptr, nullptr,
                            nullptr,       nullptr, "L1", nullptr, "Enable!", nullptr};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("string " + std::to_string(i));
        if (want[i] == nullptr) {
            EXPECT_EQ(strings[i], nullptr);
        } else {
            EXPECT_STREQ(strings[i], want[i]);
        }
    }
}

TEST(AgentHookTableTest, InstallFolderIsTheProgramsFolderWithASlash) {
    const std::string folder = AgentInstallFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

class AgentParametersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tandelo-agent-params-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void WriteAll(platform::RegistryStore& store) {
        testing::InstalledValues values;
        values.autoWait = 0;
        values.disableInput = 1;
        testing::WriteInstalledParameters(store, values);
    }

    std::filesystem::path folder_;
};

TEST_F(AgentParametersTest, ReadsEveryValueAndWarnsForEachOneMissingInOrder) {
    platform::RegistryStore store(folder_);
    std::vector<std::string> warnings;
    const auto warn = [&](std::string_view text) { warnings.emplace_back(text); };

    EXPECT_FALSE(ReadAgentParameters(store, warn));
    EXPECT_EQ(warnings, std::vector<std::string>{text::kCannotReadParameters});

    warnings.clear();
    WriteAll(store);
    const auto all = ReadAgentParameters(store, warn);
    ASSERT_TRUE(all);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(all->session, "123");
    EXPECT_EQ(all->lead, "L1");
    EXPECT_EQ(all->server, "server");
    EXPECT_EQ(all->port, "80");
    EXPECT_EQ(all->pcName, "PC");
    EXPECT_EQ(all->version, "4.0");
    EXPECT_EQ(all->disableInput, 1u);
    EXPECT_EQ(all->disableSaver, 1u);
    EXPECT_EQ(all->autoWait, 0u);

    // A version that cannot be read is tolerated: it is only left empty.
    store.DeleteValue(kParametersKey, kVersionValue);
    const auto noVersion = ReadAgentParameters(store, warn);
    ASSERT_TRUE(noVersion);
    EXPECT_EQ(noVersion->version, "");
    EXPECT_EQ(warnings, std::vector<std::string>{"WARNING:Unable to read version."});

    // Any other value ends the reading, after every warning: a text too long for its 32
    // bytes, a missing one and a number stored as text.
    warnings.clear();
    store.SetString(kParametersKey, kSessionValue, std::string(32, 'x'));
    store.DeleteValue(kParametersKey, kPortValue);
    store.SetString(kParametersKey, kBlankMonitorValue, "0");
    EXPECT_FALSE(ReadAgentParameters(store, warn));
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "WARNING:Unable to read session parameter.",
                            "WARNING:Unable to read port parameter.",
                            "WARNING:Unable to read version.",
                            "WARNING:Unable to read mask desktop parameter.",
                        }));
}

TEST_F(AgentParametersTest, RebootValuesReplaceTheStoredOnesButNotWithEmptyText) {
    AgentParameters parameters = SampleParameters();
    ApplyRebootValues(parameters, {"other.example", "443", "", "L9", std::string(40, 'p')});
    EXPECT_EQ(parameters.server, "other.example");
    EXPECT_EQ(parameters.port, "443");
    EXPECT_EQ(parameters.session, "123");
    EXPECT_EQ(parameters.lead, "L9");
    EXPECT_EQ(parameters.pcName, std::string(31, 'p'));
}

TEST(AgentVersionTest, TheKeptVersionAgainstTheServers) {
    const struct {
        const char* kept;
        const char* server;
        VersionVerdict verdict;
    } cases[] = {
        {"4.0", "4.0", VersionVerdict::Same},
        {"4.0", "5.0", VersionVerdict::Upgrade},
        {"4.0", "3.9", VersionVerdict::Incompatible},
        {"4.0", "4.1", VersionVerdict::Recommended},
        {"4.1", "4.0", VersionVerdict::Same},
        {"", "5.0", VersionVerdict::Same},   // no kept version: no check
        {"4.0", "", VersionVerdict::Incompatible},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersions(c.kept, c.server), c.verdict) << c.kept << " / " << c.server;
    }
}

}  // namespace
}  // namespace remoteagent
