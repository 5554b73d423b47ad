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

// A stand-in for systemctl that logs its arguments and answers from files in its folder.
class FakeSystemctl : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = (dir_ / "systemctl").string();
        std::ofstream script(program_);
        script << "#!/bin/sh\n"
               << "d='" << dir_.Path().string() << "'\n"
               << "printf '%s ' \"$@\" >> \"$d/calls\"; echo >> \"$d/calls\"\n"
               << "if [ \"$1\" = is-enabled ]; then\n"
               << "  [ -f \"$d/state\" ] || exit 1\n"
               << "  cat \"$d/state\"; exit 0\n"
               << "fi\n"
               << "exit $(cat \"$d/exit\" 2>/dev/null || echo 0)\n";
        script.close();
        ::chmod(program_.c_str(), 0755);
    }
    void Put(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name) << text;
    }
    std::vector<std::string> Calls() {
        std::ifstream in(dir_ / "calls");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    testing::TempDir dir_;
    std::string program_;
};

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
