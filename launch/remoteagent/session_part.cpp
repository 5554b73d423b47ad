#include "launch/remoteagent/session_part.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launch/remoteagent/agent_control.h"
#include "launch/remoteagent/agent_hook_table.h"
#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/pair_records.h"
#include "launch/remoteagent/service_core.h"
#include "launch/remoteagent/tray_return.h"
#include "platform/registry.h"
#include "platform/session_starter.h"
#include "platform/test_variables.h"

namespace remoteagent {
namespace {

void JournalLine(std::string_view line) {
    std::fprintf(stderr, "remoteagent: %.*s\n", static_cast<int>(line.size()), line.data());
}

// The next record on the pair; false when none came within the time or the pair closed.
bool ReceiveRecord(PairRecord& record, int timeoutMs, bool& closed) {
    closed = false;
    pollfd polled{platform::kSessionPairFd, POLLIN, 0};
    if (::poll(&polled, 1, timeoutMs) <= 0) return false;
    std::uint8_t buffer[kPairRecordMax + 1];
    const ssize_t got = ::recv(platform::kSessionPairFd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        closed = true;
        return false;
    }
    if (got < 0) return false;
    return DecodePairRecord({buffer, static_cast<std::size_t>(got)}, record) == 0;
}

void SendRecord(const PairRecord& record) {
    const std::vector<std::uint8_t> bytes = EncodePairRecord(record);
    [[maybe_unused]] const ssize_t put =
        ::send(platform::kSessionPairFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

class QtDialogs final : public AgentDialogs {
  public:
    void Show(BoxIcon icon, std::string caption, std::string text,
              std::function<void()> closed) override {
        const QMessageBox::Icon shown = icon == BoxIcon::Warning ? QMessageBox::Warning
                                        : icon == BoxIcon::Error ? QMessageBox::Critical
                                                                 : QMessageBox::Information;
        auto* box = new QMessageBox(shown, QString::fromStdString(caption),
                                    QString::fromStdString(text), QMessageBox::Ok);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (closed) QObject::connect(box, &QMessageBox::finished, box, [closed] { closed(); });
        box->show();
    }
};

// The running session part, for the one exit that does not come back through main: Qt's own
// exit when the display connection breaks (the user logged out).
AgentControl* gRunning = nullptr;

// Registered after the QApplication, so that it runs before any static destructor: the
// connection ends (the server gets its goodbye) and the process ends without destroying
// anything a live thread may use.
void EndOnDisplayLoss() {
    if (gRunning == nullptr) return;
    JournalLine("the display is gone");
    gRunning->WaitForEnd(kSessionQuitWaitMs);
    std::fflush(stderr);
    ::_exit(0);
}

std::uint32_t RetryStepMs() {
    const char* text = platform::TestVariable(kRetryStepVariable);
    if (text == nullptr) return kRetryStepMs;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 && value <= 60000 ? static_cast<std::uint32_t>(value) : kRetryStepMs;
}

}  // namespace

int RunSessionPart(int argc, char** argv, TrayFactory makeTray) {
    ::signal(SIGPIPE, SIG_IGN);
    AgentEnvironment environment;
    // The service sends the reboot values first.
    PairRecord first;
    bool closed = false;
    const bool received = ReceiveRecord(first, kFirstRecordWaitMs, closed);
    if (closed || (received && first.kind == PairKind::Quit)) return 0;
    if (received && first.kind == PairKind::RebootValues) environment.rebootValues = first.values;

    // Only the program's name: Qt would take "-session" for its own switch.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::RegistryStore machine(platform::RootKey::LocalMachine);
    QtDialogs dialogs;
    QObject anchor;

    environment.machine = &machine;
    environment.makeTray = std::move(makeTray);
    environment.postToGui = [&anchor](std::function<void()> work) {
        QMetaObject::invokeMethod(&anchor, std::move(work), Qt::QueuedConnection);
    };
    environment.dialogs = &dialogs;
    environment.endLoop = [] { QCoreApplication::exit(0); };
    environment.journal = JournalLine;
    environment.writeOptions = [](const AgentOptions& options) {
        PairRecord write;
        write.kind = PairKind::OptionWrite;
        write.options = options;
        SendRecord(write);
    };
    environment.installFolder = AgentInstallFolder();
    environment.retryStepMs = RetryStepMs();
    environment.retryMaxMs = environment.retryStepMs * (kRetryMaxMs / kRetryStepMs);

    auto* control = new AgentControl(std::move(environment));
    gRunning = control;
    std::atexit(EndOnDisplayLoss);
    QSocketNotifier pair(platform::kSessionPairFd, QSocketNotifier::Read);
    QObject::connect(&pair, &QSocketNotifier::activated, &anchor, [control, &pair] {
        PairRecord record;
        bool gone = false;
        if (!ReceiveRecord(record, 0, gone)) {
            if (!gone) return;
            // The service is gone: nobody can stop this part any more.
            pair.setEnabled(false);
            control->Quit();
            return;
        }
        if (record.kind == PairKind::Quit) control->Quit();
        if (record.kind == PairKind::OptionAnswer) control->OptionsAnswer(record.result);
    });
    QTimer::singleShot(0, &anchor, [control, &anchor] {
        control->Start();
        // The panel's watcher coming (back) stands for "TaskbarCreated".
        WatchForTrayReturn(&anchor, [control] { control->TaskbarCreated(); });
    });
    QApplication::exec();
    gRunning = nullptr;

    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); };
    if (!control->WaitForEnd(kSessionQuitWaitMs, pump)) {
        // The connection thread is still inside netsession: nothing it uses may be freed.
        JournalLine("the connection did not end in time");
        std::fflush(stderr);
        ::_exit(0);
    }
    delete control;
    return 0;
}

}  // namespace remoteagent
