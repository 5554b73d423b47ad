// The plain exports of libapplaunch.so, called in this process: a registry root of its own
// per test, a stub console that reports how it was started, real control sockets and the
// installed JDK.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launch/applaunch/applaunch.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "platform/tests/temp_dir.h"
#include "launch/applaunch/tests/pipe_listener.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::RegistryStore;
using platform::RootKey;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using platform::testing::TempRegistry;

// Calls the exports directly and checks their return codes and what they leave behind. The
// registry tests write values under the two vendor paths and read them back through Version and
// InstallCheck. The launch tests start a stub that writes a report file, found through an
// inherited variable; NextReport waits for it, since the stub runs detached and cannot be waited
// for as a child. The control tests put a listener on the socket and read the message back.
constexpr const char* kHalvern = "Software\\Halvern\\Tandelo32";
constexpr const char* kQuorvix = "Software\\Quorvix\\Tandelo";

// Two digits make one byte, so "532031" becomes "S 1". A single digit left over at the end is
// dropped, and a pair that does not start with a hex digit makes stoi throw.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

// What the stub console wrote about its start.
struct StubReport {
    // Starts with the program's own path, so the seven texts of a launch are entries 1 to 7.
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::string> env;
    // The descriptors that were open in the stub.
    std::vector<int> fds;
    pid_t pid = 0;
    // Equal to pid when the process leads a session of its own.
    pid_t sid = 0;
};

// Each line is a key, a blank and a value. Arguments, folder and environment are in hex, so blanks
// and line breaks inside them cannot break the format: "arg 532031" is the argument "S 1".
// Repeated keys are collected in file order. A file that cannot be opened gives no report.
std::optional<StubReport> ReadReport(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    StubReport report;
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        if (key == "arg") report.argv.push_back(FromHex(value));
        if (key == "cwd") report.cwd = FromHex(value);
        if (key == "env") report.env.push_back(FromHex(value));
        if (key == "fd") report.fds.push_back(std::stoi(value));
        if (key == "pid") report.pid = std::stoi(value);
        if (key == "sid") report.sid = std::stoi(value);
    }
    return report;
}

// A file that cannot be opened gives an empty list.
std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The characters only, without a NUL: "x" becomes one byte.
std::vector<std::uint8_t> RegBytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The client key's values for one test: a registry root of its own.
class ApplaunchTest : public ::testing::Test {
  protected:
    // Declared before the two stores, so the test's registry root exists when they are made and is
    // still there when they are destroyed.
    TempRegistry registry_;
    RegistryStore user_{RootKey::CurrentUser};
    RegistryStore machine_{RootKey::LocalMachine};

    // The text keeps its stored NUL, which is why the expected strings are written with a length,
    // such as std::string("7.0", 4). An error becomes a text of its own, so one comparison covers
    // both outcomes. The buffer of 64 bytes holds the longest Version that counts.
    std::string VersionText() {
        unsigned char buffer[64] = {};
        std::uint32_t size = sizeof buffer;
        const int rc = Version(buffer, &size);
        if (rc != 0) return "error " + std::to_string(rc);
        return std::string(reinterpret_cast<char*>(buffer), size);
    }
};

// Every case marks each key it makes as Installed: InstallCheck consumes the mark of the
// client key only.
TEST_F(ApplaunchTest, TheClientKeyIsTheFirstThatHoldsAVersionThatFits) {
    const std::string fits(63, 'v');  // 64 bytes with its NUL
    const std::string tooLong(64, 'w');
    enum Key { kNone, kUserHalvern, kMachineHalvern, kMachineQuorvix };
    struct Case {
        const char* name;
        // No Version here means a key that exists only through its Installed mark.
        std::vector<std::pair<Key, std::optional<std::string>>> keys;  // and their Version
        Key expected;
        std::string version;  // as read, with its NUL
    };
    // The user key comes before the machine keys, and a key without a fitting Version does not end
    // the search. The limit is tested from both sides: 64 letters and the NUL make 65 bytes and
    // are passed over, 63 and the NUL make 64 and are taken.
    const std::vector<Case> cases = {
        {"user key with Version",
         {{kUserHalvern, "1.user"}, {kMachineHalvern, "2.machine"}},
         kUserHalvern,
         std::string("1.user", 7)},
        {"user key without Version is passed over",
         {{kUserHalvern, std::nullopt}, {kMachineHalvern, "2.machine"}},
         kMachineHalvern,
         std::string("2.machine", 10)},
        {"only the second vendor's machine key", {{kMachineQuorvix, "3.other"}}, kMachineQuorvix,
         std::string("3.other", 8)},
        {"a Version of 65 bytes is passed over",
         {{kUserHalvern, tooLong}, {kMachineQuorvix, fits}},
         kMachineQuorvix,
         fits + '\0'},
        {"no key at all", {}, kNone, ""},
        {"keys without Version only",
         {{kUserHalvern, std::nullopt}, {kMachineHalvern, std::nullopt},
          {kMachineQuorvix, std::nullopt}},
         kNone,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so keys of an earlier case cannot be found.
        TempRegistry registry;
        auto store = [](Key key) {
            return RegistryStore(key == kUserHalvern ? RootKey::CurrentUser : RootKey::LocalMachine);
        };
        // Key splits into two choices: store picks the root, this picks the vendor's path.
        auto path = [](Key key) { return key == kMachineQuorvix ? kQuorvix : kHalvern; };
        for (const auto& [key, version] : c.keys) {
            RegistryStore s = store(key);
            s.SetNumber(path(key), "Installed", 1);
            if (version) s.SetString(path(key), "Version", *version);
        }
        if (c.expected == kNone) {
            EXPECT_EQ(VersionText(), "error 2");
            EXPECT_EQ(InstallCheck(), 2);
        } else {
            EXPECT_EQ(VersionText(), c.version);
            EXPECT_EQ(InstallCheck(), 0);
        }
        // InstallCheck must have deleted the mark of the expected key, so reading it gives 2, and
        // left all the others, which give 0. With kNone no key matches and every mark must still
        // be there.
        for (const auto& [key, version] : c.keys) {
            platform::RegValue installed;
            EXPECT_EQ(store(key).GetValue(path(key), "Installed", installed),
                      key == c.expected ? 2 : 0)
                << "key " << key;
        }
    }
}

// Here the client key is the second vendor's machine key, while a user key that has the mark but
// no Version stands in front of it. Both exports must skip that one in the same way.
TEST_F(ApplaunchTest, EveryRegistryExportUsesTheOnlyKeyThereIs) {
    machine_.SetString(kQuorvix, "Version", "7.0");
    machine_.SetNumber(kQuorvix, "Installed", 1);
    user_.SetNumber(kHalvern, "Installed", 1);  // a key without Version: not the client key
    EXPECT_EQ(VersionText(), std::string("7.0", 4));
    EXPECT_EQ(InstallCheck(), 0);
    platform::RegValue left;
    EXPECT_EQ(machine_.GetValue(kQuorvix, "Installed", left), 2) << "consumed";
    EXPECT_EQ(user_.GetValue(kHalvern, "Installed", left), 0) << "not the client key's";
    // The mark on the user key is still set, but it does not count.
    EXPECT_EQ(InstallCheck(), 2);
}

// Deleting the value is the check itself, so each mark answers 0 just once.
TEST_F(ApplaunchTest, InstallCheckGivesZeroOnceAfterInstalledWasSet) {
    user_.SetString(kHalvern, "Version", "5.1");
    EXPECT_EQ(InstallCheck(), 2);
    // One byte of binary data serves as well as a number: the value is deleted without its type or
    // content being read.
    user_.SetBinary(kHalvern, "Installed", RegBytes("x"));
    EXPECT_EQ(InstallCheck(), 0);
    EXPECT_EQ(InstallCheck(), 2);
}

// Takes one stored value of 6 bytes through a buffer too small by one, an exact fit, a null buffer
// and a null size.
TEST_F(ApplaunchTest, VersionFollowsTheRegistryQuery) {
    user_.SetString(kHalvern, "Version", "5.1.2");  // 6 bytes with its NUL
    unsigned char buffer[8];
    // The fill pattern shows afterwards which bytes were written.
    std::memset(buffer, 0xAA, sizeof buffer);
    // One byte short: the call fails, yet size changes from 5 to 6, so the caller learns how much
    // room is needed.
    std::uint32_t size = 5;
    EXPECT_EQ(Version(buffer, &size), platform::kErrorMoreData);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(buffer[0], 0xAA) << "nothing copied";

    size = 6;
    EXPECT_EQ(Version(buffer, &size), 0);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), std::string("5.1.2", 6));
    EXPECT_EQ(buffer[6], 0xAA) << "nothing beyond the value";

    // With a null buffer the capacity is not compared, so 0 is no error.
    size = 0;
    EXPECT_EQ(Version(nullptr, &size), 0);
    EXPECT_EQ(size, 6u) << "a size query";
    EXPECT_EQ(Version(buffer, nullptr), platform::kErrorInvalidParameter);
}

// Jvms in a child process, whose result is its exit code: loading the JDK's libjvm.so runs its
// start-up code, whose allocations outlive the library and are no leaks of ours.
int JvmsInChild() {
    // The child leaves through _exit, which skips exit handlers and with them the test framework's
    // and the leak checker's work at exit.
    const pid_t child = fork();
    if (child == 0) _exit(Jvms());
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (waitpid(child, &status, WNOHANG) != child) {
        // A child that hangs is killed and collected. The -1 cannot be confused with a result,
        // since exit codes run from 0 to 255.
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    // A child ended by a signal, such as a crash while the library loads, also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The two ways to a VM are tried one at a time: each case that should find one leaves the other
// way closed, and two cases leave nothing to find.
TEST(Jvms, FindsTheJavaVmByJavaHomeOrTheJavaOnPath) {
    TempDir dir;
    const fs::path noJava = dir / "empty";
    const fs::path withJava = dir / "bin";
    fs::create_directories(noJava);
    fs::create_directories(withJava);
    // A link, as /usr/bin/java is on Debian: its Java home is found through it.
    fs::create_symlink(TANDELO_JAVA_HOME "/bin/java", withJava / "java");
    struct Case {
        const char* name;
        std::optional<std::string> javaHome;
        std::string path;
        int expected;
    };
    const std::vector<Case> cases = {
        {"neither", std::nullopt, noJava.string(), 0},
        {"JAVA_HOME", TANDELO_JAVA_HOME, noJava.string(), 2},
        // A relative entry is passed over.
        {"java on PATH through a link", std::nullopt, "bin:" + withJava.string(), 2},
        {"JAVA_HOME without a VM", dir.Path().string(), noJava.string(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv home("JAVA_HOME", c.javaHome);
        ScopedEnv path("PATH", c.path);
        // A child for each case also keeps a VM library loaded in one case from being found
        // already loaded in the next.
        const int found = JvmsInChild();
        EXPECT_EQ(found, c.expected);
        // Bit 0 stands for the Microsoft VM. The failure value -1 has it set as well, so it fails
        // this check too.
        EXPECT_EQ(found & 1, 0) << "the Microsoft VM is never here";
    }
}

// Launch with a stub console in an image folder of the test.
class LaunchTest : public ApplaunchTest {
  protected:
    // Version is needed for the key to count as the client key at all. Both executables are set
    // up, so a test chooses between them through Administrator, the UAC word or by removing
    // Executable2.
    void SetUp() override {
        ApplaunchTest::SetUp();
        image_ = dir_ / "image";
        fs::create_directories(image_);
        InstallStub("console1");
        InstallStub("console2");
        user_.SetString(kHalvern, "Version", "5.1");
        user_.SetString(kHalvern, "Image", image_.string() + "/");
        user_.SetString(kHalvern, "Executable", "console1");
        user_.SetString(kHalvern, "Executable2", "console2");
    }

    // copy_file throws when the target exists, so a stub must be removed before it is installed
    // again under the same name. The mode is then set to 0700.
    void InstallStub(const std::string& name) {
        fs::copy_file(TANDELO_LAUNCH_STUB, image_ / name);
        fs::permissions(image_ / name, fs::perms::owner_all);
    }

    // The report of the next start, waited for with a bound.
    std::optional<StubReport> NextReport() {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            // The report is removed once read, so the next call waits for a new start instead of
            // returning the old one. Tests that launch repeatedly must therefore take each report
            // before the next launch.
            if (fs::exists(report_)) {
                auto report = ReadReport(report_);
                fs::remove(report_);
                return report;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // This list is not removed between launches: it gains a line for each start, with the first
    // text in hex. It can show that a failed launch ran nothing.
    std::vector<std::string> Starts() { return Lines(fs::path(report_.string() + ".starts")); }

    // The five texts in the middle are fixed; the length calculation in
    // FailuresStartNothingAndSayWhy counts on these very texts.
    int LaunchWith(const std::string& a7, const std::string& a1 = "web.example") {
        return Launch(a1.c_str(), "srv1;srv2", "443", "S1", "ann", "Host", a7.c_str());
    }

    TempDir dir_;
    fs::path image_;
    // Must follow dir_ and come before reportVariable_: members are initialised in the order
    // declared, and each of these is built from the one before.
    fs::path report_ = dir_ / "report";
    ScopedEnv reportVariable_{"APPLAUNCH_STUB_REPORT", report_.string()};
};

// UAC=1 in the last text selects console2, although Administrator is not set.
TEST_F(LaunchTest, TheConsoleGetsTheSevenTextsAsSevenArgumentsDetached) {
    const int rc = Launch("web.example", "srv1;srv2", "443", "S1", "ann", "Host",
                          "en OEM=4 SSL=TRUE UAC=1");
    ASSERT_EQ(rc, 0);
    // Launch did not leave a child in this process, not even while the console runs.
    errno = 0;
    // With -1 and ECHILD the process has no child at all, running or ended; a result of 0 would
    // mean one is still running.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    const auto report = NextReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->argv, (std::vector<std::string>{(image_ / "console2").string(),
                                                      "web.example", "srv1;srv2", "443", "S1",
                                                      "ann", "Host", "en OEM=4 SSL=TRUE UAC=1"}));
    // Only the three standard streams are open, so no other descriptor of the caller reached the
    // console.
    EXPECT_EQ(report->fds, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(report->sid, report->pid) << "a session of its own";
    EXPECT_NE(report->sid, getsid(0));
    EXPECT_EQ(fs::path(report->cwd), fs::current_path());
    EXPECT_NE(std::find(report->env.begin(), report->env.end(),
                        "APPLAUNCH_STUB_REPORT=" + report_.string()),
              report->env.end())
        << "the caller's environment";
}

// Quotes, a dollar sign, backquotes and a semicolon would all change if a shell or a re-split
// command line stood in between. The empty third text must stay an argument of its own, or those
// after it would move up one place.
TEST_F(LaunchTest, TextsArriveUnchangedAndInUtf8) {
    const std::string tricky = "a b \"quoted\" $HOME; rm -rf / `id` 'x'";
    ASSERT_EQ(Launch(tricky.c_str(), "\"", "", "S 1", "caf\xE9", "Host", "fr \" UAC=0 -x"), 0);
    const auto report = NextReport();
    ASSERT_TRUE(report);
    // The program's path and seven texts.
    ASSERT_EQ(report->argv.size(), 8u);
    EXPECT_EQ(report->argv[1], tricky);
    EXPECT_EQ(report->argv[2], "\"");
    EXPECT_EQ(report->argv[3], "");
    EXPECT_EQ(report->argv[4], "S 1");
    // One byte outside ASCII goes in and is read as Latin-1, so E9 becomes the two bytes C3 A9.
    EXPECT_EQ(report->argv[5], "caf\xC3\xA9") << "0xE9 is é";
    EXPECT_EQ(report->argv[7], "fr \" UAC=0 -x");
}

// Each case sets or deletes both registry values, because the store keeps what the case before it
// left.
TEST_F(LaunchTest, TheExecutableFollowsAdministratorAndTheUacWords) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> administrator;
        bool secondExists;
        std::string a7;
        std::string started;
    };
    // The UAC word wins over Administrator in both directions: UAC=0 with 1 gives console1, UAC=1
    // with 0 gives console2. Without the word, Administrator decides, and when that is missing too
    // the first executable runs. A missing Executable2 also leads to the first one, even with
    // UAC=1.
    const std::vector<Case> cases = {
        {"Administrator 1, UAC=0", 1, true, "en UAC=0", "console1"},
        {"Administrator 1", 1, true, "en", "console2"},
        {"Administrator 0, UAC=1", 0, true, "en UAC=1", "console2"},
        {"no Administrator", std::nullopt, true, "en OEM=4", "console1"},
        {"Executable2 missing", 1, false, "en UAC=1", "console1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.administrator) {
            user_.SetNumber(kHalvern, "Administrator", *c.administrator);
        } else {
            user_.DeleteValue(kHalvern, "Administrator");
        }
        if (c.secondExists) {
            user_.SetString(kHalvern, "Executable2", "console2");
        } else {
            user_.DeleteValue(kHalvern, "Executable2");
        }
        ASSERT_EQ(LaunchWith(c.a7), 0);
        const auto report = NextReport();
        ASSERT_TRUE(report);
        ASSERT_FALSE(report->argv.empty());
        EXPECT_EQ(report->argv[0], (image_ / c.started).string());
    }
}

// All three spellings must give the same path in argv[0], with a single slash before the name.
TEST_F(LaunchTest, ImageIsJoinedAsAFolderWithOrWithoutItsSlash) {
    for (const std::string& image :
         {image_.string(), image_.string() + "/", image_.string() + "//"}) {
        SCOPED_TRACE(image);
        user_.SetString(kHalvern, "Image", image);
        ASSERT_EQ(LaunchWith("en"), 0);
        const auto report = NextReport();
        ASSERT_TRUE(report);
        EXPECT_EQ(report->argv.at(0), (image_ / "console1").string());
    }
}

// Things are broken one after another and each launch must give the matching error. The order
// matters, since a later step starts from what the earlier ones left.
TEST_F(LaunchTest, FailuresStartNothingAndSayWhy) {
    // 1,024 bytes: the file, its NUL, six quoted texts with a blank each, a7 and its NUL.
    const std::string file = (image_ / "console1").string();
    // The six texts take 14 + 12 + 6 + 5 + 6 + 7 = 50 bytes, the two NULs 2 more, so the last text
    // may have 972 bytes less the length of the file's path. That path must be shorter than this,
    // or the subtraction below would wrap around.
    const std::size_t fixed = file.size() + 1 + (11 + 3) + (9 + 3) + (3 + 3) + (2 + 3) +
                              (3 + 3) + (4 + 3) + 1;
    const std::string exact(1024 - fixed, 'o');
    ASSERT_EQ(LaunchWith(exact), 0) << "exactly 1,024 bytes fit";
    ASSERT_TRUE(NextReport());
    // One byte more makes 1,025, which is refused.
    EXPECT_EQ(LaunchWith(exact + "o"), platform::kErrorInvalidParameter);
    EXPECT_EQ(LaunchWith("en", std::string(2000, 'w')), platform::kErrorInvalidParameter);

    // The file is still there but has mode 0600, which tells a forbidden start from a missing
    // file, tested next.
    fs::permissions(image_ / "console1", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(LaunchWith("en"), platform::kErrorAccessDenied) << "not executable";
    fs::remove(image_ / "console1");
    EXPECT_EQ(LaunchWith("en"), platform::kErrorFileNotFound) << "missing file";
    // The executable is already gone, so this error shows that a relative Image is refused before
    // the file is looked for.
    user_.SetString(kHalvern, "Image", "relative/folder");
    EXPECT_EQ(LaunchWith("en"), platform::kErrorInvalidParameter);
    user_.DeleteValue(kHalvern, "Image");
    EXPECT_EQ(LaunchWith("en"), platform::kErrorFileNotFound) << "missing Image";
    // Image is put back, so that the missing Executable is the only registry value at fault in the
    // next launch.
    user_.SetString(kHalvern, "Image", image_.string());
    user_.DeleteValue(kHalvern, "Executable");
    EXPECT_EQ(LaunchWith("en"), platform::kErrorFileNotFound) << "missing Executable";
    EXPECT_EQ(Launch("a", "b", "c", "d", "e", "f", nullptr), platform::kErrorInvalidParameter);

    // Only the first launch ever ran the stub; every failed exec left no child behind.
    InstallStub("console1");
    user_.SetString(kHalvern, "Executable", "console1");
    ASSERT_EQ(LaunchWith("en", "last"), 0);
    // Waiting for the report makes sure the stub has run before its list of starts is read.
    ASSERT_TRUE(NextReport());
    const auto starts = Starts();
    // The launch of exactly 1,024 bytes and this last one; the refused ones added no line.
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(FromHex(starts[1]), "last");
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// The first call runs before a listener exists, so the same text first gives file-not-found and
// then arrives.
TEST(Control, WritesTheTextAsOneMessageToTheControlSocket) {
    TempDir runtime;
    ScopedEnv variable("XDG_RUNTIME_DIR", runtime.Path().string());
    EXPECT_EQ(Control(0, "PING"), platform::kErrorFileNotFound) << "no listener";
    applaunch::testing::PipeListener listener(runtime / "applaunchIpc");
    ASSERT_TRUE(listener.Ok());
    ASSERT_EQ(Control(0, "PING"), 0);
    EXPECT_EQ(listener.Receive(), "PING") << "four bytes, no NUL";
    // The number has no effect: 17 sends just as 0 does. Blanks and colons in the text stay as
    // they are.
    ASSERT_EQ(Control(17, "PLAY:PATH:/tmp/a b.rec:TITLE:x"), 0);
    EXPECT_EQ(listener.Receive(), "PLAY:PATH:/tmp/a b.rec:TITLE:x");
    // 5,000 bytes are over the limit of 4,096, and the call is refused although a listener is
    // there.
    EXPECT_EQ(Control(0, std::string(5000, 'x').c_str()), platform::kErrorInvalidParameter);
    EXPECT_EQ(Control(0, nullptr), platform::kErrorInvalidParameter);
}

// With the variable unset, client and library must both arrive at the folder named after the
// effective user id. It lies outside the test's temporary folders and may already exist, which
// create_directories accepts.
TEST(Control, WithoutARuntimeFolderUsesTheClientsPrivateFolder) {
    ScopedEnv variable("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path folder = "/tmp/tandelo-" + std::to_string(geteuid());
    fs::create_directories(folder);
    // Sets mode 0700, for a folder that was already there as well.
    fs::permissions(folder, fs::perms::owner_all);
    applaunch::testing::PipeListener listener(folder / "applaunchIpc");
    ASSERT_TRUE(listener.Ok());
    ASSERT_EQ(Control(0, "DOCS"), 0);
    EXPECT_EQ(listener.Receive(), "DOCS");
}

}  // namespace
