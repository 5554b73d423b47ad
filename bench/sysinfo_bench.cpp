// The process list of system information through two netsession participants and the
// loopback server, with 300 extra sleeping processes on the PC: the time from SI_PROCS sent by
// the host to SI_LIST_END received by it, against a probe plug-in on a second user that sends
// the same number of 272-byte messages through its mailbox over the same path. Five
// interleaved runs each; the medians count. Prints a BENCH line.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/delivery/hook_table.h"
#include "session/delivery/connection.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/connection_registry.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"
#include "session/wire/message_ids.h"
#include "testserver/server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kSlot = netsession::kSlotSysInfo;
constexpr int kRuns = 5;

// The host's slot-12 hook: counts records and notes the end markers.
struct Receiver {
    std::mutex mutex;
    std::condition_variable arrived;
    int records = 0;
    int listEnds = 0;
    int probeEnds = 0;

    static void Callback(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<Receiver*>(parameter);
        auto* link = static_cast<_CLINK*>(message);
        if (link->messageId == netsession::kMsgSlotData && link->length > 0) {
            std::lock_guard lock(self->mutex);
            const std::uint8_t type = link->body[0];
            if (type == 0xA1 && link->length == 272) ++self->records;
            if (type == 0xA3) ++self->listEnds;
            if (type == 0xEF) ++self->probeEnds;
            self->arrived.notify_all();
        }
        xFree(link);
    }
    template <typename Predicate>
    bool Wait(Predicate done) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return done(*this); });
    }
};

struct Participant {
    Receiver receiver;
    std::array<_MESSAGE_HOOK, 17> hooks{};
    std::array<std::string, 12> texts;
    std::array<const char*, 12> parameters{};
    void* handle = nullptr;

    int Join(std::uint16_t port, const char* user, int type, const char* plugin) {
        if (plugin != nullptr) {
            hooks[kSlot].kind = netsession::kHookPlugin;
            hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
            hooks[kSlot].target = const_cast<char*>(plugin);
        } else {
            hooks[kSlot].kind = netsession::kHookCallback;
            hooks[kSlot].target = reinterpret_cast<void*>(&Receiver::Callback);
            hooks[kSlot].parameter = reinterpret_cast<std::intptr_t>(&receiver);
        }
        texts = {"127.0.0.1", std::to_string(port), "9112", user};
        texts[10] = "Disable";
        for (std::size_t i = 0; i < texts.size(); ++i)
            parameters[i] = texts[i].empty() ? nullptr : texts[i].c_str();
        handle = ::Connect(parameters.data(), hooks.data(), type);
        return handle != nullptr ? ::xGetLastError(handle) : 8;
    }
    ~Participant() {
        if (handle != nullptr) ::Disconnect(handle, 1);
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    ::setenv("TANDELO_TEST", "1", 1);
    const fs::path folder = fs::temp_directory_path() / ("sysinfo-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::create_symlink(TANDELO_SYSINFOUSER_LIBRARY, folder / "libsysinfouser.so");
    fs::create_symlink(TANDELO_SYSINFO_PROBE_LIBRARY, folder / "libsysinfoprobe.so");
    ::setenv(netsession::kPluginFolderVariable, folder.c_str(), 1);

    std::vector<pid_t> children;
    for (int i = 0; i < 300; ++i) {
        std::string program = "/bin/sleep", seconds = "600";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0)
            children.push_back(pid);
    }

    int status = 1;
    {
        testserver::Server server;
        Participant host, collector, probe;
        if (server.Start() != 0 ||
            host.Join(server.Port(), "host", SESSION_CONFERENCE_HOST, nullptr) != 0 ||
            collector.Join(server.Port(), "user", SESSION_CONFERENCE_ATTENDEE, "Sysinfouser.dll") != 0 ||
            probe.Join(server.Port(), "probe", SESSION_CONFERENCE_ATTENDEE, "SysinfoProbe.dll") != 0) {
            std::fprintf(stderr, "bench: the session did not start\n");
        } else {
            // The host's start, as the server relays it, starts both users' plug-ins.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const auto hostConnection = netsession::FindConnection(host.handle);
            const std::uint16_t hostId = hostConnection ? hostConnection->ConnectionId() : 0;
            for (const auto& a : server.Attendees("9112")) {
                if (a.connection == hostId) continue;
                testserver::OutgoingMessage start;
                start.channel = 0;
                start.messageId = netsession::kMsgStartSlot;
                start.connectionId = hostId;
                start.body = {kSlot, 0, 1, 0};
                server.SendMessage(a.connection, start);
            }
            const auto until = Clock::now() + std::chrono::seconds(30);
            while ((::DllActive(collector.handle, kSlot) == 0 || ::DllActive(probe.handle, kSlot) == 0) &&
                   Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The plug-ins are ready once the collector answers a hello.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));

            std::uint8_t procs[] = {0xA0, 1, 5, 0};
            // A first list tells how many records one list has.
            ::Send(host.handle, kSlot, netsession::kSendData, procs, 4);
            host.receiver.Wait([](const Receiver& r) { return r.listEnds >= 1; });
            const int records = host.receiver.records;
            std::uint8_t trigger[] = {0xEE, static_cast<std::uint8_t>(records),
                                      static_cast<std::uint8_t>(records >> 8)};

            std::vector<double> ours, reference;
            bool ok = records > 300;
            for (int run = 0; ok && run < kRuns; ++run) {
                for (int which = 0; which < 2; ++which) {
                    const bool list = (run + which) % 2 == 0;
                    const int before = list ? host.receiver.listEnds : host.receiver.probeEnds;
                    const auto start = Clock::now();
                    if (list) ::Send(host.handle, kSlot, netsession::kSendData, procs, 4);
                    else ::Send(host.handle, kSlot, netsession::kSendData, trigger, 3);
                    ok = host.receiver.Wait([&](const Receiver& r) {
                        return (list ? r.listEnds : r.probeEnds) > before;
                    });
                    const double ms =
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    (list ? ours : reference).push_back(ms);
                }
            }
            if (ok) {
                const double measured = Median(ours), base = Median(reference);
                std::printf("sysinfo_proc_list: %d records, %.1f ms; reference %.1f ms\n", records,
                            measured, base);
                std::printf("BENCH sysinfo_proc_list ratio=%.3f goal=<=1.5\n", measured / base);
                status = 0;
            } else {
                std::fprintf(stderr, "bench: a list did not arrive (%d records)\n", records);
            }
        }
    }
    for (const pid_t pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
