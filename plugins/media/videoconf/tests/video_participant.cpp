// tandelo_video_participant: one videoconf participant in a process of its own, for the tests
// and the benchmark that need two plug-ins (one per process). It joins the loopback server
// through netsession's exports with hook 10 naming "videoconf.dll", is steered by lines on
// its standard input and reports on its standard output, a line per event. The plug-in folder,
// the test camera and the time divisor come from the environment the caller sets.
//
//   tandelo_video_participant <broadcaster|attendee> <port> <session> <name> <flags> [--display]
//     broadcaster: joins as a conference host and starts with the host record {1}
//     attendee:    joins as a conference attendee, without the record
//     --display:   a QApplication on $DISPLAY, as the console has: the dialog gets its window
//   commands:
//     start               StartDll, then the dialog's handle through GetDllData; "dialog"
//     stop                StartDll(10, 0); "stopped"
//     status              "status <text>"
//     panel <i>           "panel <i> user=<id> local=<0|1> off=<0|1> size=<w>x<h> drawn=<n>
//                         number=<n|-> psnr=<dB>" (the picture against the test camera's
//                         picture of that number), or "panel <i> none"
//     watch <i>           from now on "shown <number> <monotonic ns>" whenever panel i's
//                         picture first shows a new frame number
//     command <id>        a WM_COMMAND to the dialog
//     switch <0|1>        video off or on (UM_VIDEO_SWITCH, without broadcasting)
//     shot <file>         the screen as a PNG (with --display); "shot <file>"
//   also: "joined <user id>", "notice <message> <sender|-> <state>" as the notice window gets
//   them, "left". End of standard input: the participant leaves and the process ends.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <time.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugins/common/plugin_blocks.h"
#include "plugins/media/video/test_picture.h"
#include "plugins/media/videoconf/tests/video_peer.h"
#include "plugins/media/videoconf/video_messages_ui.h"
#include "session/delivery/connection.h"
#include "session/lifecycle/connection_registry.h"
#include "session/netsession.h"

namespace {

using namespace std::chrono_literals;
constexpr int kSlot = 10;
constexpr std::size_t kLargestPicture = 352 * 288 * 3;

std::mutex outMutex;
void Say(const std::string& line) {
    std::lock_guard lock(outMutex);
    std::cout << line << std::endl;
}

std::int64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void DropMessage(void* message, std::intptr_t) { xFree(static_cast<_CLINK*>(message)); }

struct VideoParticipant {
    bool broadcaster = false;
    plugin::VideoStartRecord record;
    plugin::InitBlock init;
    std::array<_MESSAGE_HOOK, 17> hooks{};
    std::array<std::string, 12> texts;
    std::array<const char*, 12> parameters{};
    void* handle = nullptr;
    videotest::NoticeWindow notices;
    platform::WindowHandle dialog{};
    std::atomic<bool> ending{false};
    std::atomic<int> watched{-1};
    std::thread noticeThread;
    std::thread watchThread;

    int Join(const std::string& port, const std::string& session, const std::string& name,
             std::uint32_t flags) {
        for (auto& h : hooks) {
            h.kind = netsession::kHookCallback;
            h.target = reinterpret_cast<void*>(&DropMessage);
        }
        for (int slot : {8, 13, 15}) hooks[slot].kind = netsession::kHookNone;
        init.values[0] = static_cast<std::intptr_t>(flags);
        init.values[3] = broadcaster ? reinterpret_cast<std::intptr_t>(&record) : 0;
        hooks[kSlot] = {};
        hooks[kSlot].kind = netsession::kHookPlugin;
        hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        hooks[kSlot].target = const_cast<char*>("videoconf.dll");
        hooks[kSlot].initBlock = &init;
        texts = {"127.0.0.1", port, session, name};
        texts[10] = "Disable";
        for (std::size_t i = 0; i < texts.size(); ++i)
            parameters[i] = i < 4 || i == 10 ? texts[i].c_str() : nullptr;
        handle = ::Connect(parameters.data(), hooks.data(), SESSION_CREATE_ONLY);
        if (handle == nullptr) return -1;
        if (int rc = ::Connect(handle, nullptr)) return rc;
        const int type = broadcaster ? SESSION_CONFERENCE_HOST : SESSION_CONFERENCE_ATTENDEE;
        if (int rc = ::JoinSession(handle, nullptr, type, 1)) return rc;
        auto connection = netsession::FindConnection(handle);
        Say("joined " + (connection ? connection->SessionText(0) : std::string()));
        noticeThread = std::thread([this] { ReportNotices(); });
        return 0;
    }

    // The dialog's handle; GetData without a window first shows the dialog on its own (the
    // window, when this process runs a QApplication), then the notices go to our window.
    void Start() {
        if (::StartDll(handle, kSlot, 1) != 0) {
            Say("start failed");
            return;
        }
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (dialog == platform::WindowHandle{} && std::chrono::steady_clock::now() < until) {
            dialog = platform::WindowHandleFromPointer(::GetDllData(handle, kSlot, nullptr));
            if (dialog == platform::WindowHandle{}) std::this_thread::sleep_for(20ms);
        }
        ::GetDllData(handle, kSlot, platform::WindowHandleToPointer(notices.Handle()));
        Say(dialog == platform::WindowHandle{} ? "start failed" : "dialog");
    }

    std::string Status() {
        char text[256] = {};
        platform::LRESULT n = 0;
        platform::SendMessageTimeout(dialog, videoconf::WM_GETTEXT, sizeof text,
                                     reinterpret_cast<platform::LPARAM>(text), 0, 5000, &n);
        return std::string(text).substr(text[0] == ' ' ? 1 : 0);
    }

    bool Panel(std::size_t index, videoconf::PanelView& view, std::vector<std::uint8_t>* picture) {
        if (picture) {
            picture->assign(kLargestPicture, 0);
            view.picture = picture->data();
            view.pictureCapacity = picture->size();
        }
        platform::LRESULT found = 0;
        platform::SendMessageTimeout(dialog, videoconf::UM_GET_PANEL_VIEW, index,
                                     reinterpret_cast<platform::LPARAM>(&view), 0, 5000, &found);
        return found != 0;
    }

    void ReportPanel(std::size_t index) {
        videoconf::PanelView view;
        std::vector<std::uint8_t> picture;
        if (!Panel(index, view, &picture)) {
            Say("panel " + std::to_string(index) + " none");
            return;
        }
        std::ostringstream line;
        line << "panel " << index << " user=" << (view.userId[0] ? view.userId : "-")
             << " local=" << view.local << " off=" << view.pictureOff << " size=" << view.width
             << "x" << view.height << " drawn=" << view.framesDrawn;
        picture.resize(static_cast<std::size_t>(view.width) * view.height * 3);
        const auto number = view.width >= 128 && view.height >= 32
                                ? video::ReadTestPictureNumber(picture, view.width, view.height)
                                : std::nullopt;
        if (number) {
            std::vector<std::uint8_t> expected(picture.size());
            video::DrawTestPicture(expected, view.width, view.height, *number);
            char psnr[32];
            std::snprintf(psnr, sizeof psnr, "%.1f", video::PicturePsnrDb(picture, expected));
            line << " number=" << *number << " psnr=" << psnr;
        } else {
            line << " number=- psnr=0";
        }
        Say(line.str());
    }

    // Polls the watched panel: a new frame count, then the picture's number.
    void Watch() {
        std::uint64_t lastDrawn = 0;
        int lastNumber = -1;
        std::vector<std::uint8_t> picture;
        while (!ending) {
            const int index = watched;
            videoconf::PanelView counts;
            if (index < 0 || !Panel(static_cast<std::size_t>(index), counts, nullptr) ||
                counts.framesDrawn == lastDrawn) {
                std::this_thread::sleep_for(50us);
                continue;
            }
            videoconf::PanelView view;
            if (!Panel(static_cast<std::size_t>(index), view, &picture)) continue;
            const std::int64_t at = MonotonicNs();
            lastDrawn = view.framesDrawn;
            picture.resize(static_cast<std::size_t>(view.width) * view.height * 3);
            const auto number = video::ReadTestPictureNumber(picture, view.width, view.height);
            if (number && *number != lastNumber) {
                lastNumber = *number;
                Say("shown " + std::to_string(*number) + " " + std::to_string(at));
            }
        }
    }

    void ReportNotices() {
        std::size_t reported = 0;
        while (!ending) {
            const auto all = notices.All();
            for (; reported < all.size(); ++reported) {
                const auto& n = all[reported];
                Say("notice " + std::to_string(n.message) + " " + (n.sender.empty() ? "-" : n.sender) +
                    " " + std::to_string(n.state));
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    void ReadCommands(QApplication* app) {
        for (std::string line; std::getline(std::cin, line);) {
            std::istringstream words(line);
            std::string verb, argument;
            words >> verb >> argument;
            if (verb == "start") {
                Start();
            } else if (verb == "stop") {
                ::StartDll(handle, kSlot, 0);
                Say("stopped");
            } else if (verb == "status") {
                Say("status " + Status());
            } else if (verb == "panel") {
                ReportPanel(std::stoul(argument));
            } else if (verb == "watch") {
                watched = std::stoi(argument);
                if (!watchThread.joinable()) watchThread = std::thread([this] { Watch(); });
            } else if (verb == "command") {
                platform::PostMessage(dialog, videoconf::WM_COMMAND, std::stoi(argument), 0);
            } else if (verb == "switch") {
                platform::PostMessage(dialog, videoconf::UM_VIDEO_SWITCH, std::stoi(argument), 0);
            } else if (verb == "shot" && app) {
                const QString file = QString::fromStdString(argument);
                QMetaObject::invokeMethod(
                    app,
                    [file] {
                        QGuiApplication::primaryScreen()->grabWindow(0).save(file);
                        Say("shot " + file.toStdString());
                    },
                    Qt::QueuedConnection);
            }
        }
    }

    void Leave() {
        if (handle != nullptr) ::StartDll(handle, kSlot, 0);
        ending = true;
        if (watchThread.joinable()) watchThread.join();
        if (noticeThread.joinable()) noticeThread.join();
        if (handle != nullptr) ::Disconnect(handle, 1);
        handle = nullptr;
        Say("left");
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: tandelo_video_participant <broadcaster|attendee> <port> <session> "
                     "<name> <flags> [--display]\n";
        return 2;
    }
    VideoParticipant participant;
    participant.broadcaster = std::string(argv[1]) == "broadcaster";
    const auto flags = static_cast<std::uint32_t>(std::stoul(argv[5], nullptr, 0));
    const bool display = argc > 6 && std::string(argv[6]) == "--display";

    auto run = [&](QApplication* app) {
        if (int rc = participant.Join(argv[2], argv[3], argv[4], flags)) {
            Say("join failed " + std::to_string(rc));
            return;
        }
        participant.ReadCommands(app);
        participant.Leave();
    };
    if (!display) {
        run(nullptr);
        return 0;
    }
    // As in the console: the GUI thread runs Qt, netsession's calls a thread of their own.
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    std::thread session([&] {
        run(&app);
        QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    const int rc = app.exec();
    session.join();
    return rc;
}
