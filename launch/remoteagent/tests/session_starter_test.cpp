// Starting a program as another user: as root, the probe runs as nobody for good, with only
// the environment and descriptors it is given; as anyone else, only as that same user.
#include "platform/session_starter.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "launch/remoteagent/pair_records.h"
#include "launch/remoteagent/tests/probe_report.h"
#include "platform/errors.h"
#include "platform/local_socket.h"
#include "platform/registry.h"
#include "platform/tests/temp_dir.h"
#include "platform/unique_fd.h"

namespace remoteagent {
namespace {

using platform::testing::TempDir;
using testing::LinesAfter;
using testing::WaitForLine;

platform::GraphicalSession Nobody() {
    const passwd* entry = ::getpwnam("nobody");
    platform::GraphicalSession session;
    if (entry == nullptr) return session;
    session.uid = entry->pw_uid;
    session.gid = entry->pw_gid;
    session.userName = entry->pw_name;
    session.home = entry->pw_dir;
    session.display = ":9";
    session.xauthority = "/tmp/xauth-nobody";
    session.runtimeDir = "/run/user/" + std::to_string(entry->pw_uid);
    session.busAddress = "unix:path=/run/user/" + std::to_string(entry->pw_uid) + "/bus";
    return session;
}

TEST(SessionStarter, AsRootTheProgramRunsAsTheUserForGood) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    const platform::GraphicalSession nobody = Nobody();
    ASSERT_FALSE(nobody.userName.empty());

    // Everything the probe touches lies where nobody can reach it.
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::filesystem::path probe = dir / "probe";
    std::filesystem::copy_file(SESSION_PROBE_PATH, probe);
    ::chmod(probe.c_str(), 0755);
    std::filesystem::create_directory(dir / "out");
    ::chmod((dir / "out").c_str(), 0777);
    const std::filesystem::path report = dir / "out" / "report";
    std::filesystem::create_directory(dir / "registry");
    ::chmod((dir / "registry").c_str(), 0755);
    platform::RegistryStore machine(dir / "registry" / "machine", /*shared=*/true);
    ASSERT_EQ(machine.SetNumber("SYSTEM\\Probe", "x", 1), 0);

    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    platform::UniqueFd mine(ends[0]);
    platform::UniqueFd theirs(ends[1]);
    // A descriptor without close-on-exec must not reach the program either.
    platform::UniqueFd stray(::dup(mine.Get()));

    const std::vector<std::string> extra = {"TANDELO_PROBE_REPORT=" + report.string(),
                                            "TANDELO_PROBE_NO_VALUES=1",
                                            "TANDELO_REGISTRY_ROOT=" + (dir / "registry").string()};
    pid_t pid = -1;
    ASSERT_EQ(platform::StartInSession(nobody, {probe.string()}, extra, theirs.Get(), pid), 0);
    theirs.Reset();
    ASSERT_TRUE(WaitForLine(report, "ready")) << ::testing::PrintToString(testing::ReportLines(report));

    const std::string uid = std::to_string(nobody.uid);
    const std::string gid = std::to_string(nobody.gid);
    EXPECT_EQ(LinesAfter(report, "uid "), std::vector<std::string>{uid + " " + uid + " " + uid});
    EXPECT_EQ(LinesAfter(report, "gid "), std::vector<std::string>{gid + " " + gid + " " + gid});
    EXPECT_EQ(LinesAfter(report, "groups "), std::vector<std::string>{gid});
    EXPECT_EQ(LinesAfter(report, "setuid0 "), std::vector<std::string>{"refused"});
    EXPECT_EQ(LinesAfter(report, "fds "), std::vector<std::string>{"0 1 2 3"});
    EXPECT_EQ(LinesAfter(report, "machine-read "), std::vector<std::string>{"ok"});
    EXPECT_EQ(LinesAfter(report, "machine-write "), std::vector<std::string>{"refused"});
    std::vector<std::string> expected = platform::SessionEnvironment(nobody, extra);
    std::vector<std::string> environment = LinesAfter(report, "env ");
    std::sort(expected.begin(), expected.end());
    std::sort(environment.begin(), environment.end());
    EXPECT_EQ(environment, expected);

    PairRecord quit;
    quit.kind = PairKind::Quit;
    ASSERT_EQ(platform::SendRecord(mine.Get(), EncodePairRecord(quit), 5000), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(WaitForLine(report, "quit", std::chrono::milliseconds(0)));
}

// Run as an ordinary user (a child that became nobody, when the tests run as root).
TEST(SessionStarter, AnOrdinaryUserMayStartProgramsOnlyAsItself) {
    const platform::GraphicalSession nobody = Nobody();
    ASSERT_FALSE(nobody.userName.empty());
    platform::GraphicalSession root = nobody;
    root.uid = 0;
    root.gid = 0;
    root.userName = "root";
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    platform::UniqueFd a(pair[0]);
    platform::UniqueFd b(pair[1]);

    if (::geteuid() != 0) {
        pid_t pid = -1;
        EXPECT_EQ(platform::StartInSession(root, {"/bin/true"}, {}, b.Get(), pid),
                  platform::kErrorAccessDenied);
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody.gid, nobody.gid, nobody.gid) != 0 ||
            ::setresuid(nobody.uid, nobody.uid, nobody.uid) != 0) {
            ::_exit(2);
        }
        // Now an ordinary user: root's programs are refused.
        pid_t pid = -1;
        ::_exit(platform::StartInSession(root, {"/bin/true"}, {}, b.Get(), pid) ==
                        platform::kErrorAccessDenied
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SessionStarter, RefusesWhatItCannotRun) {
    pid_t pid = -1;
    platform::GraphicalSession self;
    self.uid = ::getuid();
    self.gid = ::getgid();
    const passwd* entry = ::getpwuid(self.uid);
    self.userName = entry != nullptr ? entry->pw_name : "";
    EXPECT_EQ(platform::StartInSession(self, {}, {}, 0, pid), platform::kErrorInvalidParameter);
    EXPECT_EQ(platform::StartInSession(self, {"true"}, {}, 0, pid),
              platform::kErrorInvalidParameter);
    EXPECT_EQ(platform::StartInSession(self, {"/nonexistent/program"}, {}, 0, pid),
              platform::kErrorFileNotFound);
}

}  // namespace
}  // namespace remoteagent
