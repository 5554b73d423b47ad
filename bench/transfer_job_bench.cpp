// A transfer job of the file manager that copies 500 files of 4 KiB from this PC to the other
// PC in single-user mode: the job (with its dialog, on the offscreen platform) runs in this
// process as the session's host, ftxuser in a tandelo_ftx_peer process of its own, through the
// loopback server. The reference, measured in the same run: a plain loop over the same
// netsession link and server that sends one 4 KiB slot-7 message per file and waits for a
// 1-byte answer (an echoing tandelo_ftx_peer), the one round trip per file that the job's
// pacing needs by design. Prints one BENCH line.
#include <QApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "session/lifecycle/connection_search_settings.h"
#include "session/plugin_host/plugin_loader.h"
#include "testserver/server.h"
#include "tests/support/ctrl_host_link.h"
#include "tests/support/peer_process.h"

#include "platform/window_messages.h"
#include "plugins/filexfer/manager/child_win.h"
#include "plugins/filexfer/manager/conf_job.h"
#include "plugins/filexfer/manager/file_drop_target.h"
#include "plugins/filexfer/manager/manager_front_end.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kFiles = 500;
constexpr std::size_t kFileBytes = 4096;
constexpr int kSlot = netsession::kSlotFileTransfer;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Runs the GUI thread's events until done() holds. The thread sleeps between events, as an
// application's event loop does, so that it takes no core from the job's own threads; a timer
// wakes it now and then to look at the bound.
bool Spin(const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto end = Clock::now() + bound;
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

std::map<std::string, std::string> PeerEnv(const fs::path& root) {
    return {{"TANDELO_TEST", "1"},
            {"TANDELO_FILEXFER_ROOT", root.string()},
            {netsession::kPluginFolderVariable, TANDELO_FTX_PLUGIN_DIR}};
}

std::vector<std::string> PeerArgs(const std::string& role, std::uint16_t port, const std::string& session, int type) {
    return {role, std::to_string(port), session, role == "user" || role == "echo" ? "uma" : "hal", std::to_string(type)};
}

// Files per second of the job; negative on failure.
double JobRate(std::uint16_t port, const fs::path& dir) {
    const fs::path hostRoot = dir / "host-pc", userRoot = dir / "user-pc";
    for (int i = 0; i < kFiles; ++i) {
        fs::create_directories(hostRoot / "many");
        std::ofstream(hostRoot / "many" / ("f" + std::to_string(i) + ".bin"), std::ios::binary)
            << std::string(kFileBytes, char('a' + i % 26));
    }
    fs::create_directories(userRoot);
    ::setenv("TANDELO_TEST", "1", 1);
    ::setenv("TANDELO_FILEXFER_ROOT", hostRoot.c_str(), 1);
    auto locale = std::make_shared<ftx::CLocaleFormat>();
    auto front = std::make_shared<ftx::ManagerFrontEnd>(locale);
    front->SetSessionUsersMode(false);
    auto ctrl = std::make_shared<ftx::CFTClientCtrl>(2, front);
    ctrl->Settings().switches[2] = 0;  // the job starts as soon as its list is complete
    platform::Event started(platform::ResetMode::Manual, false);
    platform::MessageQueueId queue{};
    std::thread starter([&] {
        queue = platform::CurrentThreadQueueId();
        ctrl->Startup();
        started.Set();
        platform::RunMessageLoop();
        ctrl->Shutdown();
    });
    started.Wait(30000);
    double rate = -1;
    {
        testsupport::HostLink host(ctrl);
        testsupport::PeerProcess user(TANDELO_FTX_PEER, PeerArgs("user", port, "J-1", SESSION_SUPPORT_USER),
                                      PeerEnv(userRoot));
        if (host.Join(port, "J-1") && !user.WaitLine("joined ", 60s).empty() && host.StartUsersSide() &&
            !user.WaitLine("started", 60s).empty() && Spin([&] { return ctrl->PeerHello() != 0; }, 60s)) {
            ctrl->GetSystemInfo(0);
            Spin([&] { return !ctrl->Computer(0).name.empty() && !ctrl->Computer(1).name.empty(); }, 60s);
            ftx::ManagerSettings settings;
            ftx::Beeper beeper;
            ftx::SDriveInfo drive;
            drive.number = 3;
            drive.fsFlags = ftx::kFsCaseSensitiveSearch;
            ftx::CPmxDoc here(locale), there(locale);
            here.Init(drive, true);
            there.Init(drive, false);
            ftx::CChildWin local(ctrl, settings, beeper), other(ctrl, settings, beeper);
            local.AttachDocument(&here);
            other.AttachDocument(&there);
            Spin([&] { return here.Root()->listingComplete && there.Root()->listingComplete && !local.Busy() && !other.Busy(); },
                 60s);
            // The user drags between windows on the screen: they are shown and painted before
            // the drop, so the job's time holds none of the process's first painting.
            local.show();
            other.show();
            const auto painted = Clock::now() + 300ms;
            Spin([&] { return Clock::now() > painted; }, 10s);
            ftx::CFileDropTarget target(ctrl, settings);
            std::unique_ptr<QMimeData> data(ftx::MakeFileListData({local.ComputerName(), local.Id(), "C:\\many", 0, {}}));
            const auto start = Clock::now();
            if (target.CanAccept(data.get()) && target.SetDestination(other.ComputerName(), "C:\\") &&
                target.OnDrop(data.get(), other.Id()) &&
                Spin([&] {
                    return !front->Jobs().empty() && front->Jobs().back()->Dialog() &&
                           front->Jobs().back()->Dialog()->Finished();
                }, 600s)) {
                const double seconds = Seconds(start);
                std::size_t arrived = 0;
                for (const auto& e : fs::directory_iterator(userRoot / "many"))
                    arrived += fs::file_size(e.path()) == kFileBytes;
                if (arrived == kFiles) rate = kFiles / seconds;
                else std::fprintf(stderr, "only %zu files arrived\n", arrived);
                front->Jobs().back()->End();
            } else {
                std::fprintf(stderr, "the job did not finish\n");
            }
        } else {
            std::fprintf(stderr, "the session did not start\n");
        }
        user.CloseInput();
        user.WaitExit(30s);
    }
    platform::PostQuitMessage(queue, 0);
    starter.join();
    return rate;
}

// This process as a plain host: slot-7 answers wake the loop.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    static void OnData(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<Answers*>(parameter);
        auto* m = static_cast<_CLINK*>(message);
        if (m->messageId == netsession::kMsgSlotData) {
            std::lock_guard lock(self->mutex);
            ++self->count;
            self->changed.notify_all();
        }
        xFree(m);
    }
};

// Files per second of the round-trip loop; negative on failure.
double ReferenceRate(std::uint16_t port, const fs::path& dir) {
    testsupport::PeerProcess echo(TANDELO_FTX_PEER, PeerArgs("echo", port, "J-2", SESSION_SUPPORT_USER), PeerEnv(dir));
    Answers answers;
    std::array<_MESSAGE_HOOK, 17> hooks{};
    for (auto& h : hooks) {
        h.kind = netsession::kHookCallback;
        h.target = reinterpret_cast<void*>(&testsupport::Ignore);
    }
    for (int slot : {8, 13, 15}) hooks[slot].kind = netsession::kHookNone;
    hooks[kSlot].target = reinterpret_cast<void*>(&Answers::OnData);
    hooks[kSlot].parameter = reinterpret_cast<std::intptr_t>(&answers);
    std::array<std::string, 12> texts{"127.0.0.1", std::to_string(port), "J-2", "hal"};
    texts[10] = "Disable";
    std::array<const char*, 12> parameters{};
    for (std::size_t i = 0; i < texts.size(); ++i) parameters[i] = i < 4 || i == 10 ? texts[i].c_str() : nullptr;
    void* handle = ::Connect(parameters.data(), hooks.data(), SESSION_CREATE_ONLY);
    double rate = -1;
    if (handle && ::Connect(handle, nullptr) == 0 && ::JoinSession(handle, nullptr, SESSION_SUPPORT_HOST, 1) == 0 &&
        !echo.WaitLine("joined ", 60s).empty()) {
        std::vector<char> file(kFileBytes, 'r');
        const auto start = Clock::now();
        int i = 0;
        for (; i < kFiles; ++i) {
            if (::Send(handle, kSlot, netsession::kSendData, file.data(), int(file.size())) != 0) break;
            std::unique_lock lock(answers.mutex);
            if (!answers.changed.wait_for(lock, 30s, [&] { return answers.count > i; })) break;
        }
        if (i == kFiles) rate = kFiles / Seconds(start);
    }
    if (handle) ::Disconnect(handle, 1);
    echo.CloseInput();
    echo.WaitExit(30s);
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("tandelo-job-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    ::setenv("TANDELO_REGISTRY_ROOT", dir.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    testserver::Server server;
    server.Start();
    netsession::SavedConnectionSettings direct;
    direct.port = std::to_string(server.Port());
    netsession::SaveConnectionSettings("127.0.0.1", direct);
    const double reference = ReferenceRate(server.Port(), dir);
    const double job = JobRate(server.Port(), dir);
    server.Stop();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    if (job <= 0 || reference <= 0) {
        std::printf("BENCH transfer_job_small_files failed job=%.1f reference=%.1f\n", job, reference);
        return 1;
    }
    std::printf("BENCH transfer_job_small_files ratio=%.3f goal=>=0.5 job_files_per_s=%.1f reference_files_per_s=%.1f\n",
                job / reference, job, reference);
    return 0;
}
