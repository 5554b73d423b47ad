#include "platform/service_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/reboot.h"
#include "platform/run_program.h"
#include "platform/tests/fake_systemctl.h"
#include "platform/tests/temp_dir.h"

namespace platform {
namespace {

TEST(RunProgram, ArgumentsReachTheProgramAsTheyAre) {
    ProgramResult result;
    // Nothing here is read by a shell: quotes, semicolons and dollars stay as they are.
    ASSERT_EQ(RunProgram({"/usr/bin/printf", "%s|", "a b", "; touch /tmp/x", "$HOME", "`id`"}, 5000,
                         result),
              0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "a b|; touch /tmp/x|$HOME|`id`|");

    ASSERT_EQ(RunProgram({"/bin/sh", "-c", "exit 3"}, 5000, result), 0);
    EXPECT_EQ(result.exitCode, 3);
}

TEST(RunProgram, RefusesWhatItCannotRun) {
    ProgramResult result;
    EXPECT_EQ(RunProgram({}, 1000, result), kErrorInvalidParameter);
    EXPECT_EQ(RunProgram({"printf", "x"}, 1000, result), kErrorInvalidParameter);
    EXPECT_EQ(RunProgram({"/nonexistent/program"}, 1000, result), kErrorFileNotFound);
}

TEST(RunProgram, WaitIsBoundedAndOutputLimited) {
    ProgramResult result;
    const std::uint64_t start = SteadyMs();
    EXPECT_EQ(RunProgram({"/bin/sleep", "10"}, 200, result), kWaitTimeout);
    EXPECT_LT(SteadyMs() - start, 3000u);

    ASSERT_EQ(RunProgram({"/usr/bin/head", "-c", "200000", "/dev/zero"}, 5000, result), 0);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.size(), kProgramOutputLimit);
}

class FakeSystemctl : public ::testing::Test {
  protected:
    void Put(const std::string& name, const std::string& text) { script_.Put(name, text); }
    std::vector<std::string> Calls() { return script_.Calls(); }

    testing::TempDir dir_;
    testing::FakeSystemctlScript script_{dir_.Path()};
    std::string program_ = script_.Program();
};

TEST_F(FakeSystemctl, ManagerAnswersWhenItRuns) {
    SystemdServiceManager manager(program_);
    EXPECT_NE(manager.Contact(), 0);  // "offline": no manager runs
    for (const char* state : {"running\n", "degraded\n", "starting\n"}) {
        Put("running", state);
        EXPECT_EQ(manager.Contact(), 0) << state;
    }
    SystemdServiceManager missing((dir_ / "none").string());
    EXPECT_NE(missing.Contact(), 0);
}

TEST_F(FakeSystemctl, StartTypeFollowsTheUnitFileState) {
    SystemdServiceManager manager(program_);
    const std::vector<std::pair<std::string, std::uint32_t>> states = {
        {"enabled\n", kServiceAutoStart},
        {"disabled\n", kServiceDemandStart},
        {"static\n", kServiceDemandStart},
        {"masked\n", kServiceDisabled}};
    for (const auto& [state, expected] : states) {
        Put("state", state);
        std::uint32_t type = 99;
        ASSERT_EQ(manager.QueryStartType("remoteagent", type), 0) << state;
        EXPECT_EQ(type, expected) << state;
    }
    std::filesystem::remove(dir_ / "state");
    std::uint32_t type = 99;
    EXPECT_EQ(manager.QueryStartType("remoteagent", type), kErrorFileNotFound);
    EXPECT_EQ(Calls().front(), "is-enabled -- remoteagent.service ");
}

TEST_F(FakeSystemctl, SettingTheStartTypeEnablesOrDisablesTheUnit) {
    SystemdServiceManager manager(program_);
    Put("state", "disabled\n");
    ASSERT_EQ(manager.SetStartType("remoteagent", kServiceAutoStart), 0);
    ASSERT_EQ(manager.SetStartType("remoteagent", kServiceDemandStart), 0);
    EXPECT_EQ(manager.SetStartType("remoteagent", 7), kErrorInvalidParameter);
    const std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], "--no-ask-password enable -- remoteagent.service ");
    EXPECT_EQ(calls[3], "--no-ask-password disable -- remoteagent.service ");

    Put("exit", "1");
    EXPECT_EQ(manager.SetStartType("remoteagent", kServiceAutoStart), kErrorAccessDenied);
    std::filesystem::remove(dir_ / "state");
    EXPECT_EQ(manager.SetStartType("remoteagent", kServiceAutoStart), kErrorFileNotFound);
}

TEST_F(FakeSystemctl, NamesThatCouldBeReadAsOptionsAreRefused) {
    SystemdServiceManager manager(program_);
    std::uint32_t type = 0;
    for (const char* name : {"", "--now", "-f", "a b", "a;b", "../x", "a/b"}) {
        EXPECT_EQ(manager.QueryStartType(name, type), kErrorInvalidParameter) << name;
        EXPECT_EQ(manager.SetStartType(name, kServiceAutoStart), kErrorInvalidParameter) << name;
    }
    EXPECT_TRUE(Calls().empty());
}

TEST_F(FakeSystemctl, InstallWritesTheUnitFilesAndReloads) {
    testing::TempDir units;
    SystemdServiceManager manager(program_, units.Path());
    const std::vector<UnitFile> files = {{"agent.service", "[Service]\nExecStart=/bin/true\n"},
                                         {"agent-store.socket", "[Socket]\n"}};
    ASSERT_EQ(manager.InstallService("agent", files), 0);
    for (const UnitFile& file : files) {
        std::ifstream in(units / file.name);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text, file.text);
        struct stat info {};
        ASSERT_EQ(::stat((units / file.name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
    }
    EXPECT_EQ(Calls(), std::vector<std::string>{"--no-ask-password daemon-reload "});

    // A unit name that is a path, an option or a kind the agent never installs writes nothing.
    for (const char* name : {"../agent.service", ".service", "-x.service", "agent.conf", "a b.socket"}) {
        const std::vector<UnitFile> bad = {{"agent.service", "x"}, {name, "x"}};
        EXPECT_EQ(manager.InstallService("agent", bad), kErrorInvalidParameter) << name;
    }
    EXPECT_EQ(Calls().size(), 1u);

    Put("exit", "1");
    EXPECT_EQ(manager.InstallService("agent", files), kErrorAccessDenied);
    SystemdServiceManager unwritable(program_, units / "missing");
    EXPECT_NE(unwritable.InstallService("agent", files), 0);
}

TEST_F(FakeSystemctl, ServiceControlRunsTheseArgumentVectors) {
    testing::TempDir units;
    SystemdServiceManager manager(program_, units.Path());
    Put("state", "enabled\n");
    std::ofstream(units / "agent.service") << "x";
    std::ofstream(units / "agent-store.socket") << "x";
    const std::vector<std::string> names = {"agent.service", "agent-store.socket",
                                            "agent-store@.service"};

    ASSERT_EQ(manager.EnableUnit("agent-store.socket"), 0);
    ASSERT_EQ(manager.StartService("agent"), 0);
    ASSERT_EQ(manager.StopService("agent"), 0);
    ASSERT_EQ(manager.RemoveService("agent", names), 0);
    EXPECT_FALSE(std::filesystem::exists(units / "agent.service"));
    EXPECT_FALSE(std::filesystem::exists(units / "agent-store.socket"));
    const std::vector<std::string> expected = {
        "--no-ask-password enable -- agent-store.socket ",
        "is-enabled -- agent.service ",
        "--no-ask-password start -- agent.service ",
        "is-enabled -- agent.service ",
        "--no-ask-password --no-block stop -- agent.service ",
        "is-enabled -- agent.service ",
        // only the files that exist are stopped (sockets) and disabled
        "--no-ask-password --no-block stop -- agent-store.socket ",
        "--no-ask-password disable -- agent.service agent-store.socket ",
        "--no-ask-password daemon-reload ",
    };
    EXPECT_EQ(Calls(), expected);
}

TEST_F(FakeSystemctl, StateFollowsIsActive) {
    SystemdServiceManager manager(program_);
    Put("state", "disabled\n");
    const std::vector<std::pair<std::string, ServiceState>> states = {
        {"active\n", ServiceState::Running},         {"activating\n", ServiceState::StartPending},
        {"deactivating\n", ServiceState::StopPending}, {"inactive\n", ServiceState::Stopped},
        {"failed\n", ServiceState::Stopped}};
    for (const auto& [word, expected] : states) {
        Put("active", word);
        ServiceState state = ServiceState::Running;
        ASSERT_EQ(manager.QueryState("agent", state), 0) << word;
        EXPECT_EQ(state, expected) << word;
    }
    Put("active", "gibberish\n");
    ServiceState state{};
    EXPECT_NE(manager.QueryState("agent", state), 0);
}

TEST_F(FakeSystemctl, AServiceThatIsNotInstalledIsNeitherStartedNorStopped) {
    SystemdServiceManager manager(program_, dir_.Path());
    ServiceState state{};
    EXPECT_EQ(manager.StartService("agent"), kErrorFileNotFound);
    EXPECT_EQ(manager.StopService("agent"), kErrorFileNotFound);
    EXPECT_EQ(manager.QueryState("agent", state), kErrorFileNotFound);
    const std::vector<std::string> names = {"agent.service"};
    EXPECT_EQ(manager.RemoveService("agent", names), kErrorFileNotFound);
    for (const std::string& call : Calls()) EXPECT_EQ(call, "is-enabled -- agent.service ");
}

TEST(ServiceStopWait, IsBoundedForAServiceThatNeverStops) {
    FakeServiceManager manager;
    const std::vector<UnitFile> files = {{"agent.service", "x"}};
    ASSERT_EQ(manager.InstallService("agent", files), 0);
    ASSERT_EQ(manager.StartService("agent"), 0);
    manager.stopHangs = true;
    ASSERT_EQ(manager.StopService("agent"), 0);
    ServiceState state{};
    const std::uint64_t start = SteadyMs();
    ASSERT_EQ(WaitForServiceStop(manager, "agent", 300, state, 20), 0);
    EXPECT_EQ(state, ServiceState::StopPending);
    EXPECT_GE(SteadyMs() - start, 300u);
    EXPECT_LT(SteadyMs() - start, 10000u);

    manager.states["agent"] = ServiceState::Stopped;
    ASSERT_EQ(WaitForServiceStop(manager, "agent", 300, state, 20), 0);
    EXPECT_EQ(state, ServiceState::Stopped);
    const std::vector<std::string> names = {"agent.service"};
    ASSERT_EQ(manager.RemoveService("agent", names), 0);
    EXPECT_EQ(WaitForServiceStop(manager, "agent", 300, state, 20), kErrorFileNotFound);
}

TEST_F(FakeSystemctl, RebootAsksWithoutAPasswordPrompt) {
    SystemdReboot reboot(program_);
    EXPECT_EQ(reboot.RestartNow(), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"--no-ask-password reboot "});
    Put("exit", "1");
    EXPECT_EQ(reboot.RestartNow(), kErrorAccessDenied);
    SystemdReboot missing((dir_ / "none").string());
    EXPECT_EQ(missing.RestartNow(), kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
