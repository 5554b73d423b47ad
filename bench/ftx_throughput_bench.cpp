// File transfer between two processes on one machine: one 256 MiB file from the host's PC to
// the user's, without delta, through the scripted file manager (ftxhost's control object and
// engines) and ftxuser, each in a tandelo_ftx_peer process of its own, through the loopback
// server, written to disk. The references, measured in the same run: the same bytes as
// 16,380-byte slot-7 messages between two such processes through the same server, written to
// a file by the receiver; and raw TCP through a trivial byte relay. Also the user process's
// peak resident size during the transfer (no end-to-end flow control exists: a slower
// receiver queues). Prints BENCH lines. TANDELO_BENCH_FTX_MB sets another size.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "session/lifecycle/connection_search_settings.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "testserver/server.h"
#include "tests/support/peer_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::PeerProcess;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::vector<std::string> Lines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The peak resident size of a running process, in MiB (VmHWM).
double PeakResidentMb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

bool SameFiles(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    for (;;) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount()) return false;
        if (x.gcount() == 0) return true;
        if (!std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
}

class Bench {
  public:
    Bench() {
        dir_ = fs::temp_directory_path() / ("tandelo-ftx-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        ::setenv("TANDELO_REGISTRY_ROOT", dir_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        server_.Start();
        netsession::SavedConnectionSettings direct;
        direct.port = std::to_string(server_.Port());
        netsession::SaveConnectionSettings("127.0.0.1", direct);
    }
    ~Bench() {
        server_.Stop();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path Dir() const { return dir_; }

    std::map<std::string, std::string> Env(const fs::path& root) const {
        return {{"TANDELO_TEST", "1"},
                {"TANDELO_FILEXFER_ROOT", root.string()},
                {"XDG_DATA_HOME", (root / ".data").string()},
                {"TANDELO_FTXHOSTDRIVER_SCRIPT", (dir_ / "script.txt").string()},
                {"TANDELO_FTXHOSTDRIVER_LOG", (dir_ / "driver.log").string()},
                {"TANDELO_FTXHOSTDRIVER_MODE", "2"},
                {netsession::kPluginFolderVariable, TANDELO_FTX_PLUGIN_DIR}};
    }
    std::vector<std::string> Args(const std::string& role, const std::string& session,
                                  const std::string& name, int type) const {
        return {role, std::to_string(server_.Port()), session, name, std::to_string(type)};
    }

    // Seconds for the file through both plug-ins, or a negative value on failure; the user
    // process's peak resident size.
    double FileTransfer(const fs::path& source, int round, double& peakMb) {
        const fs::path hostRoot = dir_ / "host-pc", userRoot = dir_ / ("user-pc" + std::to_string(round));
        fs::create_directories(hostRoot);
        fs::create_directories(userRoot / "in");
        fs::remove(hostRoot / "big.bin");
        fs::create_hard_link(source, hostRoot / "big.bin");
        std::ofstream(dir_ / "script.txt") << "send C:\\big.bin C:\\in\\big.bin\n";
        fs::remove(dir_ / "driver.log");
        const std::string session = "B-" + std::to_string(round);
        PeerProcess host(TANDELO_FTX_PEER, Args("host", session, "hal", SESSION_SUPPORT_HOST), Env(hostRoot));
        if (host.WaitLine("joined ", 60s).empty()) return -1;
        PeerProcess user(TANDELO_FTX_PEER, Args("user", session, "uma", SESSION_SUPPORT_USER), Env(userRoot));
        if (user.WaitLine("joined ", 60s).empty()) return -1;
        const auto start = Clock::now();
        host.Command("start");
        const auto until = Clock::now() + 600s;
        std::string result;
        while (result.empty() && Clock::now() < until) {
            for (const auto& line : Lines(dir_ / "driver.log"))
                if (line.rfind("send ", 0) == 0) result = line;
            if (result.empty()) std::this_thread::sleep_for(5ms);
        }
        const double seconds = Seconds(start);
        peakMb = PeakResidentMb(user.Pid());
        const bool ok = result.find("transferred=1") != std::string::npos &&
                        SameFiles(source, userRoot / "in" / "big.bin");
        if (!ok) std::fprintf(stderr, "file transfer failed: %s\n", result.c_str());
        fs::remove_all(userRoot);
        return ok ? seconds : -1;
    }

    // Seconds for the same bytes as plain slot-7 messages between two processes.
    double SlotCopy(const fs::path& source, int round) {
        const std::uint64_t size = fs::file_size(source);
        const fs::path received = dir_ / "sunk.bin";
        const std::string session = "C-" + std::to_string(round);
        PeerProcess sender(TANDELO_FTX_PEER, Args("source", session, "hal", SESSION_SUPPORT_HOST), Env(dir_));
        if (sender.WaitLine("joined ", 60s).empty()) return -1;
        auto args = Args("sink", session, "uma", SESSION_SUPPORT_USER);
        args.insert(args.end(), {"--sink", received.string(), std::to_string(size)});
        PeerProcess sink(TANDELO_FTX_PEER, args, Env(dir_));
        if (sink.WaitLine("joined ", 60s).empty()) return -1;
        const auto start = Clock::now();
        sender.Command("copy " + source.string());
        const bool ok = !sink.WaitLine("sunk ", 600s).empty();
        const double seconds = Seconds(start);
        sink.CloseInput();
        sink.WaitExit(30s);
        const bool same = ok && SameFiles(source, received);
        if (!same) std::fprintf(stderr, "slot copy failed\n");
        fs::remove(received);
        return same ? seconds : -1;
    }

  private:
    fs::path dir_;
    testserver::Server server_;
};

// ---- raw TCP through a relay that copies bytes on ----

int Listener(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    return fd;
}

int ConnectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

// Seconds for the file read, sent through the relay and written to a file.
double RawTcp(const fs::path& source, const fs::path& target) {
    std::uint16_t port = 0;
    const int listener = Listener(port);
    const int in = ConnectTo(port);
    const int relayIn = ::accept(listener, nullptr, nullptr);
    const int relayOut = ConnectTo(port);
    const int out = ::accept(listener, nullptr, nullptr);
    const auto start = Clock::now();
    std::thread relay([&] {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t n = ::read(relayIn, buffer.data(), buffer.size());
            if (n <= 0) break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(relayOut, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w <= 0) return;
                done += w;
            }
        }
        ::shutdown(relayOut, SHUT_WR);
    });
    std::thread receiver([&] {
        std::ofstream file(target, std::ios::binary);
        std::vector<char> buffer(1 << 16);
        for (ssize_t n; (n = ::read(out, buffer.data(), buffer.size())) > 0;) file.write(buffer.data(), n);
    });
    {
        std::ifstream file(source, std::ios::binary);
        std::vector<char> buffer(16380);
        while (file) {
            file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            for (std::streamsize done = 0; done < file.gcount();) {
                const ssize_t w = ::write(in, buffer.data() + done, static_cast<std::size_t>(file.gcount() - done));
                if (w <= 0) break;
                done += w;
            }
        }
        ::shutdown(in, SHUT_WR);
    }
    relay.join();
    receiver.join();
    const double seconds = Seconds(start);
    for (int fd : {listener, in, relayIn, relayOut, out}) ::close(fd);
    return SameFiles(source, target) ? seconds : -1;
}

double Best(const std::vector<double>& runs) {
    double best = -1;
    for (double r : runs)
        if (r > 0 && (best < 0 || r < best)) best = r;
    return best;
}

}  // namespace

int main() {
    std::uint64_t mb = 256;
    if (const char* v = std::getenv("TANDELO_BENCH_FTX_MB")) mb = std::strtoull(v, nullptr, 10);
    Bench bench;
    const fs::path source = bench.Dir() / "source.bin";
    {
        std::ofstream file(source, std::ios::binary);
        std::mt19937_64 gen(42);
        std::vector<std::uint64_t> block(1 << 17);
        for (std::uint64_t i = 0; i < mb; ++i) {
            for (auto& w : block) w = gen();
            file.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
        }
    }
    const double bytes = double(mb) * (1 << 20);
    // Interleaved, best of two each, so that each figure and its references see the same
    // moments of a busy machine.
    std::vector<double> ours, copy, raw;
    double peakMb = 0;
    for (int round = 0; round < 2; ++round) {
        double peak = 0;
        ours.push_back(bench.FileTransfer(source, round, peak));
        peakMb = std::max(peakMb, peak);
        copy.push_back(bench.SlotCopy(source, round));
        raw.push_back(RawTcp(source, bench.Dir() / "raw.bin"));
        fs::remove(bench.Dir() / "raw.bin");
    }
    const double o = Best(ours), c = Best(copy), r = Best(raw);
    if (o <= 0 || c <= 0 || r <= 0) {
        std::fprintf(stderr, "a run failed: ours %.2f s, slot copy %.2f s, raw %.2f s\n", o, c, r);
        return 1;
    }
    std::printf("# %llu MiB: file transfer %.2f s, slot-7 copy %.2f s, raw TCP %.2f s\n",
                static_cast<unsigned long long>(mb), o, c, r);
    std::printf("BENCH ftx_file_throughput_vs_slot_copy ratio=%.3f goal=>=0.5\n", c / o);
    std::printf("BENCH ftx_file_throughput_vs_raw_tcp value=%.3f\n", r / o);
    std::printf("BENCH ftx_file_throughput_mb_s value=%.1f\n", bytes / o / 1e6);
    std::printf("BENCH ftx_user_peak_rss_mb value=%.1f\n", peakMb);
    return 0;
}
