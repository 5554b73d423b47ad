// tandelo-demo: starts the loopback collaboration server in this process and two confconsole
// programs, a host and a user, joined to one session, each with a home of its own.
//
// Without a display it runs a scripted session on a private Xvfb: it waits until the server
// lists both, saves a screenshot of the display, prints what the server saw (attendees, roles,
// capability strings), puts the two frames side by side and, with clicks and keys through XTest
// as a user gives them, has the host ask a Yes/No question that the user answers (a screenshot
// of the results), opens the document manager on both consoles through their control pipes and
// saves another screenshot; the host then copies a file of its home folder to the session's
// store with the pane's ">>" button, the demo checks that the server stored it, the user opens
// its session folder, which lists the file, and a screenshot shows both; it stops both consoles
// through their control pipes and reports how they ended. A support session follows: a
// representative and a support user join, the representative presses File Transfer on its
// support bar, the user accepts the request, and a screenshot shows the representative's file
// manager with both computers and their drives; both consoles are stopped as before. With a
// display it shows the conference's two consoles until the user closes them.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/shell/tests/x_display.h"
#include "session/wire/message_ids.h"
#include "tests/support/console_process.h"
#include "tests/support/virtual_display.h"
#include "testserver/server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSession = "7001";
constexpr auto kJoinBound = 120s;
constexpr auto kExitBound = 60s;
// String 19 of a join: the capability string made from the console's hook table.
constexpr int kCapabilityString = 19;

int Fail(const char* what) {
    std::fprintf(stderr, "demo: %s\n", what);
    return 1;
}

// The demo runs the sanitizer build: third-party leaks are not the consoles' to report. A
// library that is unloaded before the exit (the GL driver, in the support session) leaves
// allocations whose fast-unwound stacks end in its unknown frames; the full unwind lets the
// suppressions name it.
std::map<std::string, std::string> ConsoleEnvironment(bool fullUnwind = false) {
    if (const char* set = ::getenv("LSAN_OPTIONS"); set != nullptr && set[0] != '\0') return {};
    std::string options = "suppressions=" TANDELO_LSAN_SUPPRESSIONS ":print_suppressions=0";
    if (fullUnwind) options += ":fast_unwind_on_malloc=0";
    return {{"LSAN_OPTIONS", options}};
}

std::vector<std::string> Arguments(const testserver::Server& server, const std::string& user,
                                   const std::string& mode, const char* session = kSession) {
    const std::string port = std::to_string(server.Port());
    return {"127.0.0.1:" + port, "127.0.0.1", port, session, user, mode, "en"};
}

void PrintWhatTheServerSaw(const testserver::Server& server) {
    std::printf("\nthe server lists session %s:\n", kSession);
    for (const testserver::AttendeeInfo& a : server.Attendees(kSession)) {
        std::printf("  connection %u: user id %s, role %s\n", a.connection, a.userId.c_str(),
                    a.role.c_str());
    }
    std::printf("joins it received:\n");
    for (const testserver::ReceivedMessage& join :
         server.Messages(testserver::MessageFilter().Id(netsession::kMsgJoin))) {
        std::printf("  user %s as %s, application %s, %s, capabilities \"%s\"\n",
                    join.String(2).c_str(), join.String(3).c_str(), join.String(1).c_str(),
                    join.String(5).c_str(), join.String(kCapabilityString).c_str());
    }
}


// Where the scripted session puts the two frames (no window manager runs): side by side.
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 800;
constexpr int kUserFrameX = 640;

// Points inside a frame at that size, as a user clicks them: the host's polling button, the
// editor's question type list, question box, Preview and Send; the answer window's "Yes" and
// Submit on the user's frame.
struct Point {
    int x, y;
};
constexpr Point kPollingButton{146, 80};
constexpr Point kQuestionType{366, 144};
constexpr Point kQuestionBox{319, 205};
constexpr Point kPreview{319, 248};
constexpr Point kSend{369, 255};
constexpr Point kAnswerYes{16, 137};
constexpr Point kSubmit{319, 202};
constexpr xcb_keysym_t kUp = 0xff52;
constexpr xcb_keysym_t kDown = 0xff54;

// Puts the host's frame on the left and the user's on the right.
bool PlaceFrames(consoletest::Display& x, const testsupport::ConsoleProcess& host,
                 const testsupport::ConsoleProcess& user) {
    int placed = 0;
    for (const consoletest::TopLevel& w : x.Windows()) {
        if (!w.mapped || w.title.rfind("Meeting:", 0) != 0) continue;
        const std::uint32_t pid = x.Pid(w.id);
        if (pid == static_cast<std::uint32_t>(host.Pid())) {
            x.Place(w.id, 0, 0, kFrameWidth, kFrameHeight);
            ++placed;
        } else if (pid == static_cast<std::uint32_t>(user.Pid())) {
            x.Place(w.id, kUserFrameX, 0, kFrameWidth, kFrameHeight);
            ++placed;
        }
    }
    std::this_thread::sleep_for(1s);
    std::printf("\nframes placed side by side: %d of 2\n", placed);
    return placed == 2;
}

// The connection that joined as the user id.
std::optional<std::uint16_t> ConnectionOf(const testserver::Server& server, const std::string& user) {
    const auto joins = server.Messages(testserver::MessageFilter().Id(netsession::kMsgJoin).WithString(2, user));
    if (joins.empty()) return std::nullopt;
    return joins.back().connection;
}

// The host asks a Yes/No question through its polling pane; the user answers "Yes".
bool RunPoll(consoletest::Display& x, testserver::Server& server) {
    const auto hostConnection = ConnectionOf(server, "hal");
    const auto userConnection = ConnectionOf(server, "uma");
    if (!hostConnection || !userConnection) return false;
    const auto onPollSlot = [&](std::uint16_t connection) {
        return server.Messages(testserver::MessageFilter().From(connection).OnChannel(14)).size();
    };
    const std::size_t asked = onPollSlot(*hostConnection);
    const std::size_t answered = onPollSlot(*userConnection);
    const auto click = [&](Point at, int frameX = 0) {
        x.Click(frameX + at.x, at.y);
        std::this_thread::sleep_for(700ms);
    };
    std::printf("the host opens polling, asks \"Is the demo clear?\" (Yes/No) and sends it\n");
    click(kPollingButton);
    std::this_thread::sleep_for(2s);
    click(kQuestionType);
    x.Key(kUp);
    x.Key(consoletest::Display::kReturn);
    std::this_thread::sleep_for(500ms);
    click(kQuestionBox);
    x.Type("Is the demo clear?");
    click(kPreview);
    click(kSend);
    const bool sent = server.WaitUntil([&] { return onPollSlot(*hostConnection) > asked; }, 30s);
    std::printf("the question reached the server: %s\n", sent ? "yes" : "no");
    std::this_thread::sleep_for(2s);
    std::printf("the user answers \"Yes\" and submits\n");
    click(kAnswerYes, kUserFrameX);
    click(kSubmit, kUserFrameX);
    const bool answer = server.WaitUntil([&] { return onPollSlot(*userConnection) > answered; }, 30s);
    std::printf("the user's answer reached the server: %s\n", answer ? "yes" : "no");
    std::this_thread::sleep_for(1500ms);
    const fs::path shot = fs::path(TANDELO_DEMO_SCREENSHOT).replace_filename("tandelo-demo-poll.png");
    if (x.Screenshot(shot)) std::printf("screenshot of the poll: %s\n", shot.c_str());
    return sent && answer;
}

// The file the host uploads, put in the host's home folder before its console starts.
constexpr const char* kUploadName = "agenda.txt";
constexpr const char* kUploadText = "Agenda: the demo, questions, next steps.\n";
constexpr xcb_keysym_t kHome = 0xff50;
constexpr xcb_keysym_t kRight = 0xff53;
constexpr xcb_keysym_t kTab = 0xff09;
constexpr xcb_keysym_t kBackTab = 0xfe20;
constexpr xcb_keysym_t kSpace = 0x20;

// A point inside the document manager's local tree (left) or store tree (right): the pane is
// docked along the bottom of the frame, the two trees share its width.
Point InTree(bool store, int frameX) {
    return {frameX + (store ? kFrameWidth * 4 / 5 : kFrameWidth / 5), kFrameHeight - 110};
}

// The host picks the file in its home folder, where the local tree opens, and copies it to the
// session folder with the ">>" button (the next in the focus order once the copy is
// possible); the user opens its session folder, which
// the server's notice of the change has filled.
bool RunUpload(consoletest::Display& x, testserver::Server& server, const fs::path& root) {
    const auto pause = [](auto d) { std::this_thread::sleep_for(d); };
    std::printf("the host selects %s in its home folder and copies it to the store\n", kUploadName);
    // A console busy laying out its frame after the move takes a while to take clicks.
    pause(5s);
    // The local tree keeps its caret at the home folder while the keys reach it from the store
    // tree: a click below the store's few rows, the session folder picked by typing, then
    // back across the two copy buttons (skipped while disabled) to the local tree.
    const Point store = InTree(true, 0);
    x.Click(store.x, store.y);
    pause(1s);
    x.Key(kHome);
    pause(500ms);
    x.Type("Session");
    pause(1s);
    x.Key(kBackTab);
    pause(500ms);
    // The home folder opened, its first entry made the caret, and its file picked by typing.
    x.Key(kRight);
    pause(3s);
    x.Key(kDown);
    pause(1s);
    x.Type(kUploadName);
    pause(1s);
    x.Key(kTab);
    pause(300ms);
    x.Key(kSpace);
    const fs::path stored = server.StoreFolder(kSession) / kUploadName;
    const auto arrived = [&] {
        std::error_code ignored;
        if (fs::file_size(stored, ignored) != std::string_view(kUploadText).size()) return false;
        return true;
    };
    const bool uploaded = server.WaitUntil(arrived, 30s);
    std::printf("the file reached the session's store on the server: %s\n", uploaded ? "yes" : "no");
    pause(2s);
    std::printf("the user opens the session folder of its store tree\n");
    const Point userStore = InTree(true, kUserFrameX);
    x.Click(userStore.x, userStore.y);
    pause(500ms);
    x.Key(kHome);
    pause(500ms);
    x.Type("Session");
    pause(1s);
    x.Key(kRight);
    pause(800ms);
    x.Type(kUploadName);
    pause(1500ms);
    const fs::path shot = fs::path(TANDELO_DEMO_SCREENSHOT).replace_filename("tandelo-demo-upload.png");
    if (x.Screenshot(shot)) std::printf("screenshot of the upload: %s\n", shot.c_str());
    return uploaded;
}

// The support session: a representative and a support user, each in a home of its own.
constexpr const char* kSupportSession = "7002";
constexpr const char* kSupportFrame = "Halvern Remote Support";
constexpr const char* kTransferFrame = "File Transfer";
constexpr const char* kTransferPrompt = "File Transfer Request";
// The support bar's File Transfer button, from the representative's frame's top-left corner.
constexpr Point kFileTransferButton{168, 79};

// The mapped top-level window with the title that the console's process shows.
std::optional<consoletest::TopLevel> WindowOf(consoletest::Display& x, const std::string& title,
                                              const testsupport::ConsoleProcess& console,
                                              std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    do {
        for (const consoletest::TopLevel& w : x.Mapped(title)) {
            if (x.Pid(w.id) == static_cast<std::uint32_t>(console.Pid())) return w;
        }
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

// Asks both consoles to close, then waits for each and reports how it ended; false unless
// both ended with status 0.
bool StopBoth(testsupport::ConsoleProcess& first, const char* firstName,
              testsupport::ConsoleProcess& second, const char* secondName) {
    const std::pair<testsupport::ConsoleProcess*, const char*> consoles[] = {
        {&first, firstName}, {&second, secondName}};
    for (const auto& [console, who] : consoles) {
        const int sent = console->SendCommand("STOP");
        std::printf("\"STOP\" to the %s's control pipe: %s\n", who,
                    sent == 0 ? "written" : ("error " + std::to_string(sent)).c_str());
    }
    bool clean = true;
    for (const auto& [console, who] : consoles) {
        const std::optional<int> exit = console->WaitExit(kExitBound);
        if (exit) {
            std::printf("the %s's console ended with status %d\n", who, *exit);
            if (*exit != 0) clean = false;
        } else {
            std::printf("the %s's console did not end within %lld s\n", who,
                        static_cast<long long>(kExitBound.count()));
            clean = false;
        }
    }
    return clean;
}

// The representative presses File Transfer on the support bar, the user accepts the request,
// and the representative's file manager opens with both computers and their drives.
bool RunSupport(consoletest::Display& x, testserver::Server& server, const fs::path& root,
                const std::string& display) {
    std::printf("\na support session: the representative rita and the user ulla\n");
    // Both consoles load the file-transfer plug-ins from the build's plug-in folder.
    auto environment = ConsoleEnvironment(true);
    environment.emplace("TANDELO_PLUGIN_DIR", TANDELO_DEMO_PLUGIN_DIR);
    testsupport::ConsoleProcess rep(TANDELO_CONFCONSOLE, root / "rep", display,
                                    Arguments(server, "rita", "yqHost:q1", kSupportSession), environment);
    testsupport::ConsoleProcess user(TANDELO_CONFCONSOLE, root / "supported", display,
                                     Arguments(server, "ulla", "yqUser", kSupportSession), environment);
    if (!rep.Started() || !user.Started()) {
        std::printf("confconsole did not start\n");
        return false;
    }
    bool ok = server.WaitUntil([&] { return server.Attendees(kSupportSession).size() == 2; },
                               kJoinBound);
    std::printf("both joined the support session: %s\n", ok ? "yes" : "no");
    const auto frame = ok ? WindowOf(x, kSupportFrame, rep, 60s) : std::nullopt;
    if (frame) {
        // The bar's user buttons wait for the pane to tick the one user.
        std::this_thread::sleep_for(3s);
        const fs::path bar = fs::path(TANDELO_DEMO_SCREENSHOT).replace_filename("tandelo-demo-support.png");
        if (x.Screenshot(bar)) std::printf("screenshot of the support session: %s\n", bar.c_str());
        std::printf("the representative presses File Transfer\n");
        x.Click(frame->x + kFileTransferButton.x, frame->y + kFileTransferButton.y);
        if (const auto prompt = WindowOf(x, kTransferPrompt, user, 30s)) {
            std::this_thread::sleep_for(500ms);
            std::printf("the user is asked \"%s\" and accepts\n", kTransferPrompt);
            x.Focus(*prompt);
            std::this_thread::sleep_for(200ms);
            x.Key(consoletest::Display::kReturn);
        }
        const auto manager = WindowOf(x, kTransferFrame, rep, 60s);
        std::printf("the representative's file manager (\"%s\") mapped: %s\n", kTransferFrame,
                    manager ? "yes" : "no");
        if (manager) {
            // The drive lists of both computers arrive after the window maps.
            std::this_thread::sleep_for(4s);
            const fs::path shot = fs::path(TANDELO_DEMO_SCREENSHOT).replace_filename(
                "tandelo-demo-file-manager.png");
            if (x.Screenshot(shot)) std::printf("screenshot of the file manager: %s\n", shot.c_str());
        }
        ok = manager.has_value();
    } else {
        ok = false;
    }
    const bool ended = StopBoth(rep, "representative", user, "supported user");
    return ok && ended;
}
}  // namespace

int main() {
    // The consoles' homes sit beside the screenshots, in a folder quieter than the temporary
    // one: the host's document manager opens its local tree there.
    const fs::path root = fs::path(TANDELO_DEMO_SCREENSHOT).parent_path() /
                          ("tandelo-demo-" + std::to_string(::getpid()));
    const char* existing = ::getenv("DISPLAY");
    const bool scripted = existing == nullptr || existing[0] == '\0';

    std::unique_ptr<testsupport::VirtualDisplay> xvfb;
    std::string display = scripted ? "" : existing;
    if (scripted) {
        xvfb = std::make_unique<testsupport::VirtualDisplay>("1280x1024x24");
        display = xvfb->Name();
        if (display.empty()) return Fail("no display, and Xvfb did not start");
        std::printf("no display: a scripted session on Xvfb %s\n", display.c_str());
    }

    testserver::Server server;
    if (server.Start() != 0) return Fail("the loopback server did not start");
    std::printf("loopback collaboration server on 127.0.0.1:%u\n", server.Port());

    int status = 0;
    {
        // The host's home folder holds the file it will upload.
        {
            std::error_code ignored;
            fs::create_directories(root / "host", ignored);
            std::FILE* file = std::fopen((root / "host" / kUploadName).c_str(), "w");
            if (file) {
                std::fputs(kUploadText, file);
                std::fclose(file);
            }
        }
        testsupport::ConsoleProcess host(TANDELO_CONFCONSOLE, root / "host", display,
                                         Arguments(server, "hal", "Host"), ConsoleEnvironment());
        testsupport::ConsoleProcess user(TANDELO_CONFCONSOLE, root / "user", display,
                                         Arguments(server, "uma", "User"), ConsoleEnvironment());
        if (!host.Started() || !user.Started()) return Fail("confconsole did not start");
        std::printf("started confconsole for the host (pid %d) and the user (pid %d)\n", host.Pid(),
                    user.Pid());

        if (!server.WaitUntil([&] { return server.Attendees(kSession).size() == 2; }, kJoinBound)) {
            status = Fail("the two consoles did not both join");
        } else {
            PrintWhatTheServerSaw(server);
        }

        if (!scripted) {
            std::printf("\nclose both consoles to end the demo\n");
            while (host.Running() || user.Running()) std::this_thread::sleep_for(200ms);
        } else {
            // The frames map once the consoles have built their windows.
            std::this_thread::sleep_for(2s);
            const fs::path shot = TANDELO_DEMO_SCREENSHOT;
            if (testsupport::SaveScreenshot(display, shot)) {
                std::printf("\nscreenshot of the display: %s\n", shot.c_str());
            }
            consoletest::Display x(display);
            const bool placed = PlaceFrames(x, host, user);
            if (!placed || !RunPoll(x, server)) status = 1;
            // The document manager: "DOCS" on each console's control pipe opens its pane,
            // which lists the session's store on the server.
            // The connections that asked the server for a listing of the store.
            const auto listed = [&] {
                std::set<std::uint16_t> connections;
                for (const auto& m : server.Messages(testserver::MessageFilter().Id(4022).Where(
                         [](const testserver::ReceivedMessage& m) {
                             return m.body.size() >= 2 && m.body[0] == 6 && m.body[1] == 0;
                         }))) {
                    connections.insert(m.connection);
                }
                return connections.size();
            };
            // The host's start is announced to the user, whose pane opens too; "DOCS" to the
            // user as well, for a console that did not follow.
            for (auto* console : {&host, &user}) {
                const int sent = console->SendCommand("DOCS");
                std::printf("\"DOCS\" to the %s's control pipe: %s\n",
                            console == &host ? "host" : "user",
                            sent == 0 ? "written" : ("error " + std::to_string(sent)).c_str());
                server.WaitUntil([&] { return listed() >= (console == &host ? 1u : 2u); }, 30s);
            }
            const std::size_t panes = listed();
            std::printf("document managers listing the store: %zu of 2\n", panes);
            if (panes != 2) status = 1;
            std::this_thread::sleep_for(2s);
            const fs::path documents = fs::path(TANDELO_DEMO_SCREENSHOT).replace_filename(
                "tandelo-demo-documents.png");
            if (testsupport::SaveScreenshot(display, documents)) {
                std::printf("screenshot of the document managers: %s\n", documents.c_str());
            }
            // Opening the panes widened the frames: side by side again for the upload.
            if (!PlaceFrames(x, host, user) || !RunUpload(x, server, root)) status = 1;
            if (!StopBoth(host, "host", user, "user")) status = 1;
            const auto goodbyes =
                server.Messages(testserver::MessageFilter().Id(netsession::kMsgGoodbye));
            std::printf("goodbyes the server received: %zu\n", goodbyes.size());
            if (!RunSupport(x, server, root, display)) status = 1;
        }
    }
    server.Stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    std::printf("\ndemo %s\n", status == 0 ? "finished" : "failed");
    return status;
}
