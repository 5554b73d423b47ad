// The agent's command line and the forms that set it up, against the fake service manager and
// a test registry root; its units, written by the systemd back end, checked by systemd itself.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launch/remoteagent/agent_command_line.h"
#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/agent_setup.h"
#include "launch/remoteagent/agent_units.h"
#include "platform/errors.h"
#include "platform/run_program.h"
#include "platform/tests/fake_systemctl.h"
#include "platform/tests/temp_dir.h"

namespace remoteagent {
namespace {

using platform::RegValue;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(AgentCommandLine, NamesAFormOnlyWhenItMatchesExactly) {
    struct Case {
        std::vector<std::string> argv;
        std::optional<AgentForm> form;
    };
    const std::vector<Case> cases = {
        {{"ra", "-install", "u", "p", "1", "s", "80", "PC", "4.0", "L1"}, AgentForm::Install},
        {{"ra", "-install", "u", "p", "1", "s", "80", "PC", "4.0"}, std::nullopt},
        {{"ra", "-install", "u", "p", "1", "s", "80", "PC", "4.0", "L1", "x"}, std::nullopt},
        {{"ra", "-remove"}, AgentForm::Remove},
        {{"ra", "-startsvc"}, AgentForm::StartService},
        {{"ra", "-service"}, AgentForm::Service},
        {{"ra", "-store"}, AgentForm::Store},
        {{"ra", "-session"}, AgentForm::Session},
        {{"ra", "-Service"}, std::nullopt},
        {{"ra", "-service", "x"}, std::nullopt},
        {{"ra", "service"}, std::nullopt},
        {{"ra", "-remove "}, std::nullopt},
        {{"ra"}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<AgentCommand> command = ParseAgentCommand(c.argv);
        ASSERT_EQ(command.has_value(), c.form.has_value()) << c.argv.size() << " " << c.argv[1 % c.argv.size()];
        if (command) EXPECT_EQ(command->form, *c.form);
    }
    const std::optional<AgentCommand> spaced = ParseAgentCommand(
        {"ra", "-install", "u", "p", "1", "s", "80", "My PC", "4.0", "L1"});
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->install.pcName, "My PC");
    EXPECT_EQ(spaced->install.password, "p");
}

class AgentSetup : public ::testing::Test {
  protected:
    SetupEnvironment Environment(bool root = true) {
        return SetupEnvironment{machine_, services_, "/opt/tandelo/bin/remoteagent", root,
                                [this](const char* text) { output_.push_back(text); }};
    }
    std::string Text(const char* name) {
        RegValue value;
        if (machine_.GetValue(kParametersKey, name, value) != 0) return "(missing)";
        return std::string(value.data.begin(), value.data.end());
    }
    std::optional<std::uint32_t> Number(const char* name) {
        RegValue value;
        if (machine_.GetValue(kParametersKey, name, value) != 0) return std::nullopt;
        return value.Number();
    }
    int Install(const std::vector<std::string>& arguments, bool root = true) {
        std::vector<std::string> argv = {"remoteagent"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const std::optional<AgentCommand> command = ParseAgentCommand(argv);
        if (!command) return -1;
        SetupEnvironment environment = Environment(root);
        return InstallAgent(environment, command->install);
    }

    platform::testing::TempRegistry registry_;
    platform::RegistryStore machine_{platform::RootKey::LocalMachine};
    platform::FakeServiceManager services_;
    std::vector<std::string> output_;
};

TEST_F(AgentSetup, InstallWritesUnitsAndParametersAndStartsOnce) {
    ASSERT_EQ(Install({"-install", "u", "secret", "123", "server", "80", "My PC", "4.0", "L1"}), 0);
    EXPECT_TRUE(output_.empty());
    for (const std::string& unit : AgentUnitNames()) EXPECT_EQ(services_.units.count(unit), 1u) << unit;
    EXPECT_EQ(services_.startTypes.at(kServiceName), platform::kServiceAutoStart);
    EXPECT_EQ(services_.enabledUnits.count(kStoreSocketUnit), 1u);
    EXPECT_EQ(services_.starts, 1);

    // Each string with its terminating NUL.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {kUserValue, "u"},   {kSessionValue, "123"}, {kServerValue, "server"}, {kPortValue, "80"},
        {kPcNameValue, "My PC"}, {kVersionValue, "4.0"}, {kLeadValue, "L1"}};
    for (const auto& [name, text] : texts) {
        EXPECT_EQ(Text(name), text + std::string(1, '\0')) << name;
    }
    const std::vector<std::pair<const char*, std::uint32_t>> numbers = {
        {kAutoWaitValue, 1}, {kDisableInputValue, 0}, {kDisableSaverValue, 1},
        {kBlankMonitorValue, 0}};
    for (const auto& [name, number] : numbers) EXPECT_EQ(Number(name), number) << name;

    // The password is nowhere: not in the store's files, the units or the output.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(registry_.Root())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(ReadAll(entry.path()).find("secret"), std::string::npos) << entry.path();
        }
    }
    for (const auto& [name, text] : services_.units) {
        EXPECT_EQ(text.find("secret"), std::string::npos) << name;
        if (name.ends_with(".service")) {
            EXPECT_NE(text.find("ExecStart=\"/opt/tandelo/bin/remoteagent\" -s"), std::string::npos)
                << name;
        }
    }
    std::vector<std::string> keys;
    ASSERT_EQ(machine_.ListValues(kParametersKey, keys), 0);
    EXPECT_EQ(keys.size(), 11u);
}

TEST_F(AgentSetup, WhatDoesNotInstallChangesNothing) {
    EXPECT_EQ(Install({"-install", "u", "secret", "123", "server", "80", "PC", "4.0"}), -1);
    EXPECT_EQ(Install({"-Service"}), -1);

    // As an ordinary user the manager cannot be reached for changes.
    EXPECT_EQ(Install({"-install", "u", "secret", "123", "server", "80", "PC", "4.0", "L1"},
                      /*root=*/false),
              1);
    EXPECT_EQ(output_, std::vector<std::string>{text::kNoManagerInstall});
    output_.clear();
    services_.contactError = platform::kErrorServiceNotActive;
    EXPECT_EQ(Install({"-install", "u", "secret", "123", "server", "80", "PC", "4.0", "L1"}), 1);
    EXPECT_EQ(output_, std::vector<std::string>{text::kNoManagerInstall});
    EXPECT_TRUE(services_.units.empty());
    EXPECT_EQ(services_.starts, 0);
    EXPECT_FALSE(std::filesystem::exists(machine_.DataFile()));
}

TEST_F(AgentSetup, InstallReportsWhatFails) {
    services_.installError = platform::kErrorAccessDenied;
    EXPECT_EQ(Install({"-install", "u", "p", "1", "s", "80", "PC", "4.0", "L1"}), 1);
    EXPECT_EQ(output_, std::vector<std::string>{text::kNotCreated});
    EXPECT_EQ(machine_.KeyExists(kParametersKey), platform::kErrorFileNotFound);

    // An installed service is not created twice.
    services_.installError = 0;
    output_.clear();
    ASSERT_EQ(Install({"-install", "u", "p", "1", "s", "80", "PC", "4.0", "L1"}), 0);
    EXPECT_EQ(Install({"-install", "u", "p", "1", "s", "80", "PC", "4.0", "L1"}), 1);
    EXPECT_EQ(output_, std::vector<std::string>{text::kNotCreated});

    // A service command that would not fit is reported, not passed over.
    SetupEnvironment environment = Environment();
    environment.agentPath = "/" + std::string(kServiceCommandMax, 'a');
    output_.clear();
    EXPECT_EQ(InstallAgent(environment, {}), 1);
    EXPECT_EQ(output_, std::vector<std::string>{text::kCannotInstall});
}

TEST_F(AgentSetup, RemoveStopsWaitsAndRemoves) {
    ASSERT_EQ(Install({"-install", "u", "p", "1", "s", "80", "PC", "4.0", "L1"}), 0);
    SetupEnvironment environment = Environment();
    EXPECT_EQ(RemoveAgent(environment), 0);
    EXPECT_TRUE(output_.empty());
    EXPECT_EQ(services_.stops, 1);
    EXPECT_TRUE(services_.units.empty());
    EXPECT_EQ(services_.startTypes.count(kServiceName), 0u);
    EXPECT_EQ(machine_.KeyExists(kServiceKey), platform::kErrorFileNotFound);

    EXPECT_EQ(RemoveAgent(environment), 1);
    EXPECT_EQ(output_, std::vector<std::string>{text::kNotFound});
    EXPECT_EQ(StartAgentService(environment), 1);

    SetupEnvironment user = Environment(/*root=*/false);
    output_.clear();
    EXPECT_EQ(RemoveAgent(user), 1);
    EXPECT_EQ(StartAgentService(user), 1);
    EXPECT_EQ(output_, (std::vector<std::string>{text::kNoManagerRemove, text::kNoManagerStart}));
}

TEST_F(AgentSetup, AServiceThatNeverStopsIsStillRemovedAfterTheBound) {
    EXPECT_EQ(SetupEnvironment(Environment()).stopWaitMs, 30000u);
    ASSERT_EQ(Install({"-install", "u", "p", "1", "s", "80", "PC", "4.0", "L1"}), 0);
    services_.stopHangs = true;
    SetupEnvironment environment = Environment();
    environment.stopWaitMs = 300;
    environment.stopPollMs = 50;
    EXPECT_EQ(RemoveAgent(environment), 0);
    EXPECT_EQ(output_, std::vector<std::string>{text::kNotStopped});
    EXPECT_TRUE(services_.units.empty());
}

TEST_F(AgentSetup, StartSvcStartsTheInstalledService) {
    ASSERT_EQ(Install({"-install", "u", "p", "1", "s", "80", "PC", "4.0", "L1"}), 0);
    SetupEnvironment environment = Environment();
    EXPECT_EQ(StartAgentService(environment), 0);
    EXPECT_EQ(services_.starts, 2);
}

// The program itself, run by an ordinary user: it says the manager cannot be reached for
// changes, ends with status 1, and writes nothing.
TEST(AgentProgram, InstallAsAnOrdinaryUserChangesNothing) {
    platform::testing::TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    for (const char* folder : {"bin", "units", "registry", "out"}) {
        std::filesystem::create_directory(dir / folder);
        ::chmod((dir / folder).c_str(), std::string(folder) == "bin" ? 0755 : 0777);
    }
    platform::testing::FakeSystemctlScript systemctl(dir / "bin");
    systemctl.Put("running", "running\n");
    const std::string errors = (dir / "out" / "stderr").string();
    const std::vector<std::string> environment = {
        "TANDELO_TEST=1", "TANDELO_SYSTEMCTL=" + systemctl.Program(),
        "TANDELO_UNIT_FOLDER=" + (dir / "units").string(),
        "TANDELO_REGISTRY_ROOT=" + (dir / "registry").string()};
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = ::geteuid() == 0 ? nobody->pw_uid : ::geteuid();
    const gid_t gid = ::geteuid() == 0 ? nobody->pw_gid : ::getegid();

    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const char* argv[] = {REMOTEAGENT_PATH, "-install", "u",   "secret", "123",
                          "server",         "80",       "PC",  "4.0",    "L1", nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int out = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || ::dup2(out, 2) < 0) ::_exit(3);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                                 ::setresuid(uid, uid, uid) != 0)) {
            ::_exit(4);
        }
        ::execve(REMOTEAGENT_PATH, const_cast<char* const*>(argv), envp.data());
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = ReadAll(errors);
    EXPECT_NE(said.find(text::kNoManagerInstall), std::string::npos) << said;
    EXPECT_EQ(said.find("secret"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "units"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "registry"));
}

// The program as root against a systemctl stand-in whose answers follow the unit files: the
// argument vectors of an install and a removal, and nothing left behind.
TEST(AgentProgram, InstallAndRemoveRunTheseSystemctlCalls) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    platform::testing::TempDir dir;
    std::filesystem::create_directory(dir / "units");
    const std::filesystem::path calls = dir / "calls";
    const std::string systemctl = (dir / "systemctl").string();
    {
        std::ofstream script(systemctl);
        script << "#!/bin/sh\n"
               << "printf '%s ' \"$@\" >> '" << calls.string() << "'; echo >> '" << calls.string()
               << "'\n"
               << "case \"$1\" in\n"
               << "  is-system-running) echo running ;;\n"
               << "  is-active) echo inactive ;;\n"
               << "  is-enabled) [ -f '" << (dir / "units").string()
               << "'/\"$3\" ] || exit 1; echo disabled ;;\n"
               << "esac\n"
               << "exit 0\n";
    }
    ::chmod(systemctl.c_str(), 0755);
    platform::testing::TempRegistry registry;
    const std::vector<std::string> environment = {
        "TANDELO_TEST=1", "TANDELO_SYSTEMCTL=" + systemctl,
        "TANDELO_UNIT_FOLDER=" + (dir / "units").string(),
        "TANDELO_REGISTRY_ROOT=" + registry.Root().string()};
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), REMOTEAGENT_PATH);
        std::vector<std::string> argv = {"/usr/bin/env", "-i"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::ProgramResult result;
        EXPECT_EQ(platform::RunProgram(argv, 60000, result), 0);
        return result.exitCode;
    };
    const auto takeCalls = [&] {
        std::vector<std::string> lines;
        std::ifstream in(calls);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::filesystem::remove(calls);
        return lines;
    };

    ASSERT_EQ(run({"-install", "u", "secret", "123", "server", "80", "My PC", "4.0", "L1"}), 0);
    const std::vector<std::string> installed = {
        "is-system-running ",
        "is-enabled -- remoteagent.service ",
        "--no-ask-password daemon-reload ",
        "--no-ask-password enable -- remoteagent-store.socket ",
        "is-enabled -- remoteagent.service ",
        "--no-ask-password enable -- remoteagent.service ",
        "is-enabled -- remoteagent.service ",
        "--no-ask-password start -- remoteagent.service ",
    };
    EXPECT_EQ(takeCalls(), installed);
    for (const std::string& unit : AgentUnitNames()) {
        const std::string text = ReadAll(dir / "units" / unit);
        EXPECT_FALSE(text.empty()) << unit;
        if (unit.ends_with(".service")) {
            EXPECT_NE(text.find(std::string("ExecStart=\"") + REMOTEAGENT_PATH + "\" -s"),
                      std::string::npos)
                << unit;
        }
    }
    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    platform::RegValue value;
    ASSERT_EQ(machine.GetValue(kParametersKey, kPcNameValue, value), 0);
    EXPECT_EQ(value.Text(), "My PC");

    ASSERT_EQ(run({"-remove"}), 0);
    const std::vector<std::string> removed = {
        "is-system-running ",
        "is-enabled -- remoteagent.service ",
        "is-enabled -- remoteagent.service ",
        "--no-ask-password --no-block stop -- remoteagent.service ",
        "is-enabled -- remoteagent.service ",
        "is-active -- remoteagent.service ",
        "is-enabled -- remoteagent.service ",
        "--no-ask-password --no-block stop -- remoteagent-store.socket ",
        "--no-ask-password disable -- remoteagent.service remoteagent-store.socket "
        "remoteagent-store@.service ",
        "--no-ask-password daemon-reload ",
    };
    EXPECT_EQ(takeCalls(), removed);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "units"));
    EXPECT_EQ(machine.KeyExists(kServiceKey), platform::kErrorFileNotFound);
}

TEST(AgentUnits, ExecStartQuotesThePathAndRefusesWhatItCannotCarry) {
    EXPECT_EQ(ServiceCommand("/opt/a b/remoteagent", "-service"), "\"/opt/a b/remoteagent\" -service");
    EXPECT_EQ(ServiceCommand("/opt/50%/$x", "-store"), "\"/opt/50%%/$$x\" -store");
    for (const char* bad : {"", "relative/remoteagent", "/a\"b", "/a\\b", "/a\nb"}) {
        EXPECT_FALSE(ServiceCommand(bad, "-service")) << bad;
    }
}

// The three files as the systemd back end writes them pass systemd's own check.
TEST(AgentUnits, WrittenUnitsPassSystemdVerify) {
    platform::testing::TempDir dir;
    std::filesystem::create_directory(dir / "units");
    std::filesystem::create_directory(dir / "bin");
    platform::testing::FakeSystemctlScript systemctl(dir / "bin");
    platform::SystemdServiceManager manager(systemctl.Program(), dir / "units");
    const std::optional<std::vector<platform::UnitFile>> units = AgentUnits(REMOTEAGENT_PATH);
    ASSERT_TRUE(units);
    ASSERT_EQ(manager.InstallService(kServiceName, *units), 0);

    std::vector<std::string> argv = {"/usr/bin/systemd-analyze", "verify"};
    for (const std::string& name : AgentUnitNames()) argv.push_back((dir / "units" / name).string());
    // Its findings go to stderr: a shell joins them to stdout, the arguments passed to it as
    // they are.
    platform::ProgramResult result;
    std::vector<std::string> withOutput = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
    withOutput.insert(withOutput.end(), argv.begin(), argv.end());
    ASSERT_EQ(platform::RunProgram(withOutput, 60000, result), 0);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");

    // The check itself catches a unit that is wrong.
    std::ofstream(dir / "units" / kServiceUnit, std::ios::app) << "[Service]\nType=notifyx\n";
    ASSERT_EQ(platform::RunProgram(withOutput, 60000, result), 0);
    EXPECT_NE(result.output, "");
}

}  // namespace
}  // namespace remoteagent
