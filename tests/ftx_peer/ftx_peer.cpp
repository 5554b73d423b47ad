// tandelo_ftx_peer: one attendee of a session in a process of its own, for the file-transfer
// tests and the benchmark that need two real processes. It joins the loopback server through
// netsession's exports and is steered by lines on its standard input; it reports on its
// standard output, a line per event. The plug-in folder, the served folder (the file-transfer
// root override) and the registry root come from the environment the test sets.
//
//   tandelo_ftx_peer <role> <port> <session> <name> <session type> [options]
//   roles:
//     host    slot 7 runs the scripted file manager (Ftxhostdriver.dll); "start" starts it
//     user    slot 7 runs Ftxuser.dll after consent: a start request is accepted
//     source  "copy <file>" sends the file as 16,380-byte slot-7 messages
//     sink    slot-7 data goes to the file of --sink <file> <bytes>; "sunk" once all came
//     echo    each slot-7 message is answered with one byte on slot 7
//   options (user role):
//     --accept-reboot   the host's reboot request is accepted as it comes, with
//         "rebooted <result>" on standard output
//   options (any role):
//     --server <name>   the server's name (127.0.0.1 when not given)
//     --answers <file> --shots <folder>   a QApplication on $DISPLAY, whose dialogs are
//         answered by the lines of the file ("<title><TAB><button>[<TAB><folder>]", "close"
//         for the close box; the dialog on top takes the first unused line of its title, none:
//         the close box, and takes its next line when it is still on top after an answer),
//         each saved as a PNG in the folder before its answer
//   standard output: "joined <connection id>", "started", "copied", "sunk <bytes>",
//     "dialog <title> <button>", "box <title> <text>" (a message box's text), "left"
//   end of standard input: the attendee leaves and the process ends.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session/delivery/connection.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/connection_registry.h"
#include "session/netsession.h"
#include "session/wire/message_ids.h"

namespace {

constexpr int kSlot = netsession::kSlotFileTransfer;
constexpr std::size_t kCopyPiece = 16380;

std::mutex outMutex;
void Say(const std::string& line) {
    std::lock_guard lock(outMutex);
    std::cout << line << std::endl;
}

// Start requests for slot 7, kept until the main thread accepts them.
struct Requests {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<_CLINK*> kept;
    bool acceptReboot = false;
    std::atomic<void*> handle{nullptr};

    static void OnControl(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<Requests*>(parameter);
        auto* m = static_cast<_CLINK*>(message);
        if (m->messageId == netsession::kMsgRebootRequest && self->acceptReboot) {
            // As the user's PC does when its user says yes: the values go to the reboot
            // store and the machine restarts.
            void* handle = self->handle.load();
            const int rc = handle ? ::Send(handle, netsession::kRebootSlot, netsession::kSendAccept, m, 0) : -1;
            xFree(m);
            Say("rebooted " + std::to_string(rc));
            return;
        }
        if ((m->messageId == netsession::kMsgStartSlot || m->messageId == netsession::kMsgStartByName) &&
            m->channel == kSlot) {
            std::lock_guard lock(self->mutex);
            self->kept.push_back(m);
            self->changed.notify_all();
            return;
        }
        xFree(m);
    }
};

// Slot-7 data written to a file.
struct Sink {
    std::ofstream out;
    std::uint64_t expected = 0;
    std::atomic<std::uint64_t> received{0};

    static void OnData(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<Sink*>(parameter);
        auto* m = static_cast<_CLINK*>(message);
        if (m->messageId == netsession::kMsgSlotData && m->length > 0) {
            self->out.write(reinterpret_cast<const char*>(m->body), m->length);
            const std::uint64_t total = self->received += static_cast<std::uint64_t>(m->length);
            if (total >= self->expected && total - m->length < self->expected) {
                self->out.flush();
                Say("sunk " + std::to_string(total));
            }
        }
        xFree(m);
    }
};

// Slot-7 messages answered with one byte each (a round trip per message).
struct Echo {
    std::atomic<void*> handle{nullptr};

    static void OnData(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<Echo*>(parameter);
        auto* m = static_cast<_CLINK*>(message);
        if (m->messageId == netsession::kMsgSlotData && m->length > 0)
            if (void* handle = self->handle.load()) {
                char answer = 1;
                ::Send(handle, kSlot, netsession::kSendData, &answer, 1);
            }
        xFree(m);
    }
};

void Ignore(void* message, std::intptr_t) { xFree(static_cast<_CLINK*>(message)); }

struct Peer {
    std::string role;
    std::string server = "127.0.0.1";
    std::array<_MESSAGE_HOOK, 17> hooks{};
    std::array<std::string, 12> texts;
    std::array<const char*, 12> parameters{};
    void* handle = nullptr;
    Requests requests;
    Sink sink;
    Echo echo;
    std::atomic<bool> ending{false};

    int Join(const std::string& port, const std::string& session, const std::string& name, int type) {
        for (auto& h : hooks) {
            h.kind = netsession::kHookCallback;
            h.target = reinterpret_cast<void*>(&Ignore);
        }
        for (int slot : {8, 13, 15}) hooks[slot].kind = netsession::kHookNone;
        hooks[0].target = reinterpret_cast<void*>(&Requests::OnControl);
        hooks[0].parameter = reinterpret_cast<std::intptr_t>(&requests);
        if (role == "host") {
            hooks[kSlot] = {};
            hooks[kSlot].kind = netsession::kHookPlugin;
            hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
            hooks[kSlot].target = const_cast<char*>("Ftxhostdriver.dll");
        } else if (role == "user") {
            hooks[kSlot] = {};
            hooks[kSlot].kind = netsession::kHookPlugin;
            hooks[kSlot].noticeBits = 0;  // asks the user first
            hooks[kSlot].target = const_cast<char*>("Ftxuser.dll");
        } else if (role == "sink") {
            hooks[kSlot].target = reinterpret_cast<void*>(&Sink::OnData);
            hooks[kSlot].parameter = reinterpret_cast<std::intptr_t>(&sink);
        } else if (role == "echo") {
            hooks[kSlot].target = reinterpret_cast<void*>(&Echo::OnData);
            hooks[kSlot].parameter = reinterpret_cast<std::intptr_t>(&echo);
        }
        texts = {server, port, session, name};
        texts[10] = "Disable";
        for (std::size_t i = 0; i < texts.size(); ++i)
            parameters[i] = i < 4 || i == 10 ? texts[i].c_str() : nullptr;
        handle = ::Connect(parameters.data(), hooks.data(), SESSION_CREATE_ONLY);
        if (handle == nullptr) return -1;
        if (int rc = ::Connect(handle, nullptr)) return rc;
        if (int rc = ::JoinSession(handle, nullptr, type, 1)) return rc;
        echo.handle = handle;
        requests.handle = handle;
        auto connection = netsession::FindConnection(handle);
        Say("joined " + std::to_string(connection ? connection->ConnectionId() : 0));
        return 0;
    }

    // The user's side: accepts each start request of slot 7 as it comes.
    void AcceptStarts() {
        while (!ending) {
            _CLINK* request = nullptr;
            {
                std::unique_lock lock(requests.mutex);
                requests.changed.wait_for(lock, std::chrono::milliseconds(100),
                                          [&] { return !requests.kept.empty(); });
                if (requests.kept.empty()) continue;
                request = requests.kept.front();
                requests.kept.erase(requests.kept.begin());
            }
            const int rc = ::Send(handle, kSlot, netsession::kSendAccept, request, 0);
            xFree(request);
            Say(rc == 0 ? "started" : "start failed " + std::to_string(rc));
        }
    }

    void Copy(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> piece(kCopyPiece);
        std::uint64_t sent = 0;
        while (in) {
            in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
            const auto n = in.gcount();
            if (n <= 0) break;
            if (int rc = ::Send(handle, kSlot, netsession::kSendData, piece.data(), static_cast<int>(n))) {
                Say("copy failed " + std::to_string(rc));
                return;
            }
            sent += static_cast<std::uint64_t>(n);
        }
        Say("copied " + std::to_string(sent));
    }

    // Standard input: commands until its end.
    void ReadCommands() {
        for (std::string line; std::getline(std::cin, line);) {
            std::istringstream words(line);
            std::string verb, argument;
            words >> verb >> argument;
            if (verb == "start") Say(::StartDll(handle, kSlot, 1) == 0 ? "starting" : "start failed");
            else if (verb == "copy") Copy(argument);
        }
    }

    void Leave() {
        ending = true;
        if (handle != nullptr) ::Disconnect(handle, 1);
        handle = nullptr;
        Say("left");
    }
};

// Answers the prompts of ftxuser: the dialog on top (the application-modal one) is saved as a
// picture, then answered by the first unused line meant for its title. A dialog that is still
// on top after its answer (a folder refused with a message box, which has been answered in
// turn) takes its next line.
class Answerer : public QObject {
  public:
    Answerer(const std::string& answers, std::string shots) : shots_(std::move(shots)) {
        std::ifstream in(answers);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines_.push_back(line);
        used_.assign(lines_.size(), false);
        connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
        timer_.start(100);
    }

  private:
    void Look() {
        if (busy_) return;  // the waits below run the event loop, and this timer with it
        busy_ = true;
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            QTest::qWait(200);  // laid out and painted
            if (dialog && dialog->isVisible() && QApplication::activeModalWidget() == dialog) Answer(dialog);
        }
        busy_ = false;
    }

    void Answer(QDialog* dialog) {
        const std::string title = dialog->windowTitle().toStdString();
        dialog->grab().save(QString::fromStdString(shots_ + "/" + std::to_string(++count_) + ".png"));
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            std::string text = box->text().toStdString();
            std::replace(text.begin(), text.end(), '\n', ' ');
            Say("box " + title + "\t" + text);
        }
        // The first answer not yet used that is meant for a dialog of this title.
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < lines_.size() && fields.empty(); ++i) {
            if (used_[i] || lines_[i].rfind(title + "\t", 0) != 0) continue;
            used_[i] = true;
            std::istringstream parts(lines_[i]);
            for (std::string part; std::getline(parts, part, '\t');) fields.push_back(part);
        }
        const std::string button = fields.size() > 1 ? fields[1] : "close";
        if (fields.size() > 2) {
            if (auto* edit = dialog->findChild<QLineEdit*>()) {
                edit->clear();
                QTest::keyClicks(edit, QString::fromStdString(fields[2]));
            }
        }
        Say("dialog " + title + "\t" + button);
        if (button == "close") {
            dialog->close();  // as the close box does
            return;
        }
        for (auto* b : dialog->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->text().remove('&').toStdString() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        Say("no button " + button);
        dialog->close();
    }

    std::string shots_;
    std::vector<std::string> lines_;
    std::vector<bool> used_;
    int count_ = 0;
    bool busy_ = false;
    QTimer timer_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: tandelo_ftx_peer <role> <port> <session> <name> <type> [options]\n";
        return 2;
    }
    Peer peer;
    peer.role = argv[1];
    std::string answers, shots;
    for (int i = 6; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--answers" && i + 1 < argc) answers = argv[++i];
        else if (option == "--shots" && i + 1 < argc) shots = argv[++i];
        else if (option == "--accept-reboot") peer.requests.acceptReboot = true;
        else if (option == "--server" && i + 1 < argc) peer.server = argv[++i];
        else if (option == "--sink" && i + 2 < argc) {
            peer.sink.out.open(argv[++i], std::ios::binary);
            peer.sink.expected = std::stoull(argv[++i]);
        }
    }
    const int type = std::atoi(argv[5]);

    if (answers.empty()) {
        if (int rc = peer.Join(argv[2], argv[3], argv[4], type)) {
            Say("join failed " + std::to_string(rc));
            return 1;
        }
        std::thread accepting;
        if (peer.role == "user") accepting = std::thread([&] { peer.AcceptStarts(); });
        peer.ReadCommands();
        peer.Leave();
        if (accepting.joinable()) accepting.join();
        return 0;
    }

    // With prompts on a display: the GUI thread runs the answerer; netsession's calls run on a
    // thread of their own, so the GUI thread never waits for them.
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // the prompts come and go
    Answerer answerer(answers, shots);
    std::thread session([&] {
        if (int rc = peer.Join(argv[2], argv[3], argv[4], type)) {
            Say("join failed " + std::to_string(rc));
        } else {
            std::thread accepting([&] { peer.AcceptStarts(); });
            peer.ReadCommands();
            peer.Leave();
            accepting.join();
        }
        QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    const int rc = app.exec();
    session.join();
    return rc;
}
