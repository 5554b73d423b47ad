// The Linux facts: each file's reader against fixture texts where values must be exact, the
// process table against a fixture /proc tree, and the overview against this machine.
#include "plugins/sysinfo/user/linux_facts.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/tests/temp_dir.h"
#include "plugins/sysinfo/user/collector_text.h"

namespace sysinfo {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(LinuxFacts, KernelReleaseNumbers) {
    const struct {
        const char* release;
        KernelNumbers numbers;
    } cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0}},
        {"5.15.133.1-microsoft-standard-WSL2", {5, 15, 133}},
        {"6.8", {6, 8, 0}},
        {"4.19.0+", {4, 19, 0}},
        {"", {0, 0, 0}},
        {"x.1", {0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseKernelRelease(c.release), c.numbers) << c.release;
}

TEST(LinuxFacts, PrettyNameAndServicePackText) {
    EXPECT_EQ(ParsePrettyName("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(ParsePrettyName("PRETTY_NAME='Arch Linux'\n"), "Arch Linux");
    EXPECT_EQ(ParsePrettyName("PRETTY_NAME=Plain\n"), "Plain");
    EXPECT_EQ(ParsePrettyName("PRETTY_NAME=\"Say \\\"hi\\\"\"\n"), "Say \"hi\"");
    EXPECT_EQ(ParsePrettyName("NAME=x\n"), "");
    EXPECT_EQ(ServicePackText("6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)"),
              "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))");
    EXPECT_EQ(ServicePackText("6.1.0", ""), "Linux 6.1.0");
}

TEST(LinuxFacts, MeminfoInBytesWithSwapAsThePageFile) {
    const auto m = ParseMeminfo(
        "MemTotal:        8000000 kB\nMemFree:          100000 kB\n"
        "MemAvailable:    2000000 kB\nSwapTotal:       1000000 kB\nSwapFree:         250000 kB\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->totalPhys, 8000000ull * 1024);
    EXPECT_EQ(m->availPhys, 2000000ull * 1024);
    EXPECT_EQ(m->totalPageFile, 9000000ull * 1024);
    EXPECT_EQ(m->availPageFile, 2250000ull * 1024);
    EXPECT_EQ(m->memoryLoad, 75u);
    EXPECT_FALSE(ParseMeminfo("MemFree: 1 kB\n"));
    const auto noSwap = ParseMeminfo("MemTotal: 1000 kB\nMemAvailable: 1000 kB\n");
    ASSERT_TRUE(noSwap);
    EXPECT_EQ(noSwap->totalPageFile, 1000ull * 1024);
    EXPECT_EQ(noSwap->memoryLoad, 0u);
}

TEST(LinuxFacts, CpuinfoOfTheFirstProcessorAndTheArchitecture) {
    const auto cpu = ParseCpuinfo(
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
        "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\n\n"
        "processor\t: 1\ncpu family\t: 15\nmodel\t\t: 1\nmodel name\t: other\nstepping\t: 1\n");
    EXPECT_EQ(cpu.level, 6);
    EXPECT_EQ(cpu.revision, 158 << 8 | 10);
    EXPECT_EQ(cpu.modelName, "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    // An ARM kernel's cpuinfo has none of these.
    const auto arm = ParseCpuinfo("processor\t: 0\nBogoMIPS\t: 48.00\nCPU part\t: 0xd08\n");
    EXPECT_EQ(arm, ProcessorFacts{});

    for (const auto& [machine, code] :
         {std::pair<const char*, int>{"x86_64", 9}, {"aarch64", 12}, {"i686", 0}, {"i386", 0},
          {"riscv64", 0xFFFF}, {"armv7l", 0xFFFF}})
        EXPECT_EQ(ArchitectureOf(machine), code) << machine;
}

TEST(LinuxFacts, TheProcessTableFromAFixtureTree) {
    platform::testing::TempDir dir;
    const fs::path proc = dir / "proc";
    // 1: named by its executable; 10: a kernel thread without one, named by stat, whose name
    // holds a ')'; 9: ended (no stat); "self" and "net" are no processes.
    Write(proc / "1" / "stat", "1 (systemd) S 0 1 1\n");
    fs::create_symlink("/usr/lib/systemd/systemd", proc / "1" / "exe");
    Write(proc / "10" / "stat", "10 (kworker/0:1-ev)nt) I 2 0 0\n");
    fs::create_directories(proc / "9");
    Write(proc / "2" / "stat", "2 (kthreadd) S 0 0 0\n");
    fs::create_directories(proc / "self");
    fs::create_directories(proc / "net");
    Write(proc / "123abc" / "stat", "x");

    LinuxFacts facts(proc, {});
    const auto list = facts.Processes();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].processId, 1u);
    EXPECT_EQ((*list)[0].name, "systemd");
    EXPECT_EQ((*list)[1].processId, 2u);
    EXPECT_EQ((*list)[1].name, "kthreadd");
    EXPECT_EQ((*list)[2].processId, 10u);
    EXPECT_EQ((*list)[2].name, "kworker/0:1-ev)nt");

    LinuxFacts missing(dir / "no-proc", {});
    EXPECT_FALSE(missing.Processes());
}

TEST(LinuxFacts, TheOverviewOfThisMachine) {
    platform::testing::TempDir dir;
    Write(dir / "os-release", "PRETTY_NAME=\"Test OS 1\"\n");
    LinuxFacts facts("/proc", {dir / "missing", dir / "os-release"});
    const OverviewFacts o = facts.Overview();

    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    const KernelNumbers numbers = ParseKernelRelease(names.release);
    EXPECT_EQ(o.platformId, 2u);
    EXPECT_EQ(o.majorVersion, numbers.major);
    EXPECT_EQ(o.minorVersion, numbers.minor);
    EXPECT_EQ(o.buildNumber, numbers.build);
    EXPECT_EQ(o.servicePack, std::string("Linux ") + names.release + " (Test OS 1)");
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(o.computerName, host);
    EXPECT_EQ(o.userName, ::getpwuid(::geteuid())->pw_name);
    EXPECT_EQ(o.windowsFolder, "C:\\usr");
    EXPECT_EQ(o.systemFolder, "C:\\usr\\lib");

    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    meminfo >> key >> kb;
    ASSERT_EQ(key, "MemTotal:");
    EXPECT_EQ(o.totalPhys, kb * 1024);
    EXPECT_GT(o.availPhys, 0u);
    EXPECT_LE(o.availPhys, o.totalPhys);
    EXPECT_LE(o.memoryLoad, 100u);
    EXPECT_FALSE(o.processorText.empty());
#if defined(__x86_64__)
    EXPECT_EQ(o.processorArchitecture, 9);
#endif
}

TEST(CollectorText, Windows1252WithQuestionMarksAndCut) {
    const struct {
        const char* utf8;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"Visible One", 63, "Visible One"},
        {"Gr\xC3\xBC\xC3\x9F" "e", 63, "Gr\xFC\xDF" "e"},
        {"\xE6\x97\xA5\xE6\x9C\xAC x", 63, "?? x"},
        {"\xE2\x82\xAC 5", 63, "\x80 5"},         // the euro sign has a byte
        {"a\xFF" "b", 63, "a?b"},                   // a byte that is no UTF-8
        {"a\xE6\x97" "b", 63, "a??b"},              // a broken sequence costs its bytes
        {"\xF0\x9F\x98\x80!", 63, "?!"},            // outside the BMP
        {"abcdef", 3, "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownText(c.utf8, c.max), c.expected) << c.utf8;
}

}  // namespace
}  // namespace sysinfo
