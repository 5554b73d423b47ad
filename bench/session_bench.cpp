// Two participants joined to one session through the loopback server on this machine,
// against raw TCP through a trivial byte relay measured in the same run: the round trip of a
// 100-byte slot message and the throughput of 64 KB slot messages. The client's own share of
// the round trip: the same frames exchanged by two raw-socket clients joined through the same
// server. Like the raw clients, which read their sockets on the thread that measures, the
// client's round trip is measured as a chain: each echo that reaches the host's callback sends
// the next message from there, so the figure holds no wake-up of a waiting benchmark thread
// (the round trip that includes that wake-up is printed too). Also the resident memory of one
// joined, idle connection. After Google Benchmark's own report, the BENCH lines give the ratios.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_runs.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/netsession.h"
#include "testserver/server.h"
#include "testserver/tests/hand_client.h"

namespace {

constexpr std::size_t kSmall = 100;
constexpr std::size_t k64k = 64 * 1024;
constexpr int kSlot = 5;  // a plain data slot with callback hooks on both sides
constexpr int kThroughputBurst = 64;
constexpr int kChain = 100;  // round trips in one chain

std::map<std::string, double>& Measured() {
    static std::map<std::string, double> figures;
    return figures;
}

class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!bench::CountsForFigure(run)) continue;
            const std::string& name = run.run_name.function_name;
            if (auto b = run.counters.find("bytes_per_second"); b != run.counters.end()) {
                Measured()[name] = b->second.value;
            } else {
                Measured()[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Counts bytes and messages that reach a slot hook; with echo, sends each message back; while
// a chain runs, sends each arriving message out again until the chain's last one.
struct SlotSink {
    void* handle = nullptr;
    bool echo = false;
    std::atomic<int> chainLeft{0};
    std::mutex mutex;
    std::condition_variable arrived;
    std::uint64_t messages = 0;
    std::uint64_t bytes = 0;
    std::uint64_t awaited = 0;  // the count a waiting thread waits for; 0 while none waits

    static void Callback(void* message, std::intptr_t parameter) {
        auto* sink = reinterpret_cast<SlotSink*>(parameter);
        auto* link = static_cast<_CLINK*>(message);
        if (sink->echo && link->messageId == 0) {
            ::Send(sink->handle, kSlot, netsession::kSendData, link->body, link->length);
        }
        if (link->messageId == 0 && sink->chainLeft.load() > 0 && sink->chainLeft.fetch_sub(1) > 1) {
            ::Send(sink->handle, kSlot, netsession::kSendData, link->body, link->length);
        }
        bool reached = false;
        {
            std::lock_guard lock(sink->mutex);
            ++sink->messages;
            sink->bytes += static_cast<std::uint64_t>(link->length);
            reached = sink->messages >= sink->awaited;
        }
        // The waiting thread is woken once, when the count it waits for is reached.
        if (reached) sink->arrived.notify_all();
        xFree(link);
    }
    void WaitForMessages(std::uint64_t count) {
        std::unique_lock lock(mutex);
        awaited = count;
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return messages >= count; });
        awaited = 0;
    }
    std::uint64_t Messages() {
        std::lock_guard lock(mutex);
        return messages;
    }
};

struct Participant {
    SlotSink sink;
    std::array<_MESSAGE_HOOK, 17> hooks{};
    std::array<std::string, 12> texts;
    std::array<const char*, 12> parameters{};
    void* handle = nullptr;

    int Join(std::uint16_t port, const char* user, int type) {
        hooks[kSlot].kind = netsession::kHookCallback;
        hooks[kSlot].target = reinterpret_cast<void*>(&SlotSink::Callback);
        hooks[kSlot].parameter = reinterpret_cast<std::intptr_t>(&sink);
        texts = {"127.0.0.1", std::to_string(port), "9100", user};
        texts[10] = "Disable";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            parameters[i] = texts[i].empty() ? nullptr : texts[i].c_str();
        }
        handle = ::Connect(parameters.data(), hooks.data(), type);
        sink.handle = handle;
        return handle != nullptr ? ::xGetLastError(handle) : 8;
    }
    ~Participant() {
        if (handle != nullptr) ::Disconnect(handle, 1);
    }
};

// The loopback server and two joined participants, made once.
struct Session {
    testserver::Server server;
    Participant host;
    Participant user;
    bool ok = false;

    Session() {
        if (server.Start() != 0) return;
        const int hostJoined = host.Join(server.Port(), "host", SESSION_CONFERENCE_HOST);
        const int userJoined = user.Join(server.Port(), "user", SESSION_CONFERENCE_ATTENDEE);
        ok = hostJoined == 0 && userJoined == 0;
        if (!ok) std::fprintf(stderr, "bench: join %d / %d\n", hostJoined, userJoined);
    }
};

Session& TheSession() {
    static Session session;
    return session;
}

// ---- The reference: raw TCP through a relay that copies bytes both ways ----

int Listen(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 2);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int Dial(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReadAll(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, data, size, 0);
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

struct RawRelay {
    int a = -1;
    int b = -1;
    int relayA = -1;
    int relayB = -1;
    std::thread thread;

    RawRelay() {
        std::uint16_t port = 0;
        const int listener = Listen(port);
        a = Dial(port);
        relayA = ::accept(listener, nullptr, nullptr);
        b = Dial(port);
        relayB = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        const int one = 1;
        ::setsockopt(relayA, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(relayB, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        thread = std::thread([this] { Run(); });
    }
    ~RawRelay() {
        ::shutdown(a, SHUT_RDWR);
        ::shutdown(b, SHUT_RDWR);
        thread.join();
        for (int fd : {a, b, relayA, relayB}) ::close(fd);
    }
    void Run() {
        std::vector<std::uint8_t> buffer(256 * 1024);
        pollfd fds[2] = {{relayA, POLLIN, 0}, {relayB, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) <= 0) return;  // ends when the clients shut down
            for (int i = 0; i < 2; ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) return;
                if (!WriteAll(fds[1 - i].fd, buffer.data(), static_cast<std::size_t>(got))) return;
            }
        }
    }
};

RawRelay& TheRelay() {
    static RawRelay relay;
    return relay;
}

// ---- The client's reference: two raw-socket clients joined through the loopback server ----

// A participant that joined by hand and then reads and writes frames straight on its socket.
class RawParticipant : public testserver::test::RawClient {
  public:
    using RawClient::RawClient;

    // The data frame netsession sends for the slot: channel, message id 0, no coding.
    testserver::test::Bytes DataFrame(std::span<const std::uint8_t> payload) const {
        return testserver::test::Frame(kSlot, 0, {payload.begin(), payload.end()}, Id());
    }

    // Reads frames until one for the slot arrives; its payload is left in `payload`.
    bool ReadSlotFrame(std::vector<std::uint8_t>& payload) {
        for (;;) {
            if (!Fill(16)) return false;
            const std::size_t length = std::size_t{pending_[2]} | std::size_t{pending_[3]} << 8 |
                                       std::size_t{pending_[4]} << 16;
            if (length < 11) return false;
            const std::size_t frame = 16 + length - 11;
            if (!Fill(frame)) return false;
            const int channel = pending_[5] | pending_[6] << 8;
            if (channel == kSlot) payload.assign(pending_.begin() + 16, pending_.begin() + frame);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frame));
            if (channel == kSlot) return true;
        }
    }

    // Wakes a reader blocked on the socket.
    void Shut() {
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }

  private:
    // Blocking reads until at least n bytes are pending.
    bool Fill(std::size_t n) {
        std::uint8_t buffer[65536];
        while (pending_.size() < n) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) return false;
            pending_.insert(pending_.end(), buffer, buffer + got);
        }
        return true;
    }
};

// Two raw clients in a session of their own; the second echoes every slot frame it receives.
struct RawSession {
    RawParticipant first;
    RawParticipant second;
    std::thread echo;
    bool ok = false;

    explicit RawSession(std::uint16_t port) : first(port), second(port) {
        ok = first.Hello() && first.Join("9200", "raw-host", "Host") && second.Hello() &&
             second.Join("9200", "raw-user", "User");
        if (!ok) {
            std::fprintf(stderr, "bench: the raw clients could not join\n");
            return;
        }
        echo = std::thread([this] {
            std::vector<std::uint8_t> payload;
            while (second.ReadSlotFrame(payload)) {
                if (!second.Send(second.DataFrame(payload))) return;
            }
        });
    }
    ~RawSession() {
        second.Shut();
        first.Shut();
        if (echo.joinable()) echo.join();
    }
};

RawSession& TheRawSession() {
    static RawSession raw(TheSession().server.Port());
    return raw;
}

// ---- Benchmarks ----

void BM_SlotRoundTrip100(benchmark::State& state) {
    Session& session = TheSession();
    if (!session.ok) return state.SkipWithError("the session could not be set up");
    session.user.sink.echo = true;
    std::vector<std::uint8_t> payload(kSmall, 0x5A);
    for (auto _ : state) {
        const std::uint64_t before = session.host.sink.Messages();
        ::Send(session.host.handle, kSlot, netsession::kSendData, payload.data(),
               static_cast<int>(payload.size()));
        session.host.sink.WaitForMessages(before + 1);
    }
    session.user.sink.echo = false;
}
BENCHMARK(BM_SlotRoundTrip100)->UseRealTime();

// kChain round trips per iteration, each started from the host's callback by the echo before.
void BM_SlotChainRoundTrip100(benchmark::State& state) {
    Session& session = TheSession();
    if (!session.ok) return state.SkipWithError("the session could not be set up");
    session.user.sink.echo = true;
    std::vector<std::uint8_t> payload(kSmall, 0x5A);
    for (auto _ : state) {
        const std::uint64_t before = session.host.sink.Messages();
        session.host.sink.chainLeft = kChain;
        ::Send(session.host.handle, kSlot, netsession::kSendData, payload.data(),
               static_cast<int>(payload.size()));
        session.host.sink.WaitForMessages(before + kChain);
        if (session.host.sink.Messages() < before + kChain) {
            return state.SkipWithError("the chain stopped");
        }
    }
    session.user.sink.echo = false;
}
BENCHMARK(BM_SlotChainRoundTrip100)->UseRealTime();

void BM_RawRoundTrip100(benchmark::State& state) {
    RawRelay& relay = TheRelay();
    std::vector<std::uint8_t> out(kSmall, 0x5A), in(kSmall);
    for (auto _ : state) {
        WriteAll(relay.a, out.data(), out.size());
        ReadAll(relay.b, in.data(), in.size());
        WriteAll(relay.b, in.data(), in.size());
        ReadAll(relay.a, out.data(), out.size());
    }
}
BENCHMARK(BM_RawRoundTrip100)->UseRealTime();

void BM_RawClientRoundTrip100(benchmark::State& state) {
    if (!TheSession().ok) return state.SkipWithError("the server could not be set up");
    RawSession& raw = TheRawSession();
    if (!raw.ok) return state.SkipWithError("the raw clients could not join");
    const std::vector<std::uint8_t> payload(kSmall, 0x5A);
    const testserver::test::Bytes frame = raw.first.DataFrame(payload);
    std::vector<std::uint8_t> echoed;
    for (auto _ : state) {
        if (!raw.first.Send(frame) || !raw.first.ReadSlotFrame(echoed)) {
            return state.SkipWithError("the raw echo stopped");
        }
    }
}
BENCHMARK(BM_RawClientRoundTrip100)->UseRealTime();

void BM_SlotThroughput64k(benchmark::State& state) {
    Session& session = TheSession();
    if (!session.ok) return state.SkipWithError("the session could not be set up");
    std::vector<std::uint8_t> payload(k64k);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    for (auto _ : state) {
        const std::uint64_t before = session.user.sink.Messages();
        for (int i = 0; i < kThroughputBurst; ++i) {
            ::Send(session.host.handle, kSlot, netsession::kSendData, payload.data(),
                   static_cast<int>(payload.size()));
        }
        session.user.sink.WaitForMessages(before + kThroughputBurst);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kThroughputBurst *
                            static_cast<std::int64_t>(k64k));
}
BENCHMARK(BM_SlotThroughput64k)->UseRealTime();

void BM_RawThroughput64k(benchmark::State& state) {
    RawRelay& relay = TheRelay();
    std::vector<std::uint8_t> payload(k64k, 0x33), in(k64k);
    for (auto _ : state) {
        std::thread reader([&] {
            for (int i = 0; i < kThroughputBurst; ++i) ReadAll(relay.b, in.data(), in.size());
        });
        for (int i = 0; i < kThroughputBurst; ++i)
            WriteAll(relay.a, payload.data(), payload.size());
        reader.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kThroughputBurst *
                            static_cast<std::int64_t>(k64k));
}
BENCHMARK(BM_RawThroughput64k)->UseRealTime();

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The growth of the resident set when one more participant joins and idles for a moment.
long IdleConnectionKb() {
    Session& session = TheSession();
    if (!session.ok) return -1;
    const long before = ResidentKb();
    long grown = 0;
    {
        Participant idle;
        if (idle.Join(session.server.Port(), "idle", SESSION_CONFERENCE_ATTENDEE) != 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        grown = ResidentKb() - before;
    }
    return grown;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = bench::WithDefaultRuns(argc, argv);
    argc = static_cast<int>(args.size());
    argv = args.data();
    const std::filesystem::path registry =
        std::filesystem::temp_directory_path() / ("tandelo-bench-" + std::to_string(::getpid()));
    ::setenv("TANDELO_REGISTRY_ROOT", registry.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& m = Measured();
    const auto figure = [&](const char* name) {
        const auto it = m.find(name);
        return it == m.end() ? 0.0 : it->second;
    };
    const double rtt = figure("BM_RawRoundTrip100") > 0
                           ? figure("BM_SlotRoundTrip100") / figure("BM_RawRoundTrip100")
                           : 0;
    const double throughput = figure("BM_RawThroughput64k") > 0
                                  ? figure("BM_SlotThroughput64k") / figure("BM_RawThroughput64k")
                                  : 0;
    const double rawClient = figure("BM_RawClientRoundTrip100");
    const double clientRtt =
        rawClient > 0 ? figure("BM_SlotChainRoundTrip100") / kChain / rawClient : 0;
    const double clientRttWaited = rawClient > 0 ? figure("BM_SlotRoundTrip100") / rawClient : 0;
    std::printf("BENCH slot_rtt_100b ratio=%.2f goal=<=2.0\n", rtt);
    std::printf("BENCH client_rtt_100b ratio=%.2f goal=<=1.5\n", clientRtt);
    std::printf("BENCH client_rtt_100b_with_waiting_thread ratio=%.2f\n", clientRttWaited);
    std::printf("BENCH slot_throughput_64k ratio=%.2f goal=>=0.5\n", throughput);
    std::printf("BENCH idle_connection_rss_kb value=%ld\n", IdleConnectionKb());
    std::error_code ignored;
    std::filesystem::remove_all(registry, ignored);
    return 0;
}
