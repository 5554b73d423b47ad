// tandelo_screen_peer: the shared PC of a support session in a process of its own, for the
// viewer's end-to-end test between two processes. It joins the loopback server as the support
// user, with slot 4 running rchost.dll (from the plug-in folder of the environment) on
// $DISPLAY and the whiteboard slot forwarding to it, as the console's hook table has them.
// Like the console, it runs a QApplication on that display, so the PC's clipboard is shared.
// It is steered by lines on its standard input:
//   share   starts the sharing (slot 4)
//   stop    stops it
// and reports a line per event on its standard output: "joined <connection id>",
// "sharing", "stopped", "left". The end of its standard input makes it leave and end.
//
//   tandelo_screen_peer <port> <session> <name>
#include <QApplication>
#include <QMetaObject>

#include <array>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "plugins/common/plugin_blocks.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_table.h"
#include "session/lifecycle/connection_registry.h"
#include "session/netsession.h"

namespace {

constexpr int kShare = netsession::kSlotScreenHost;

std::mutex outMutex;
void Say(const std::string& line) {
    std::lock_guard lock(outMutex);
    std::cout << line << std::endl;
}

void Ignore(void* message, std::intptr_t) { xFree(static_cast<_CLINK*>(message)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: tandelo_screen_peer <port> <session> <name>\n";
        return 2;
    }
    QApplication app(argc, argv);
    // The host's settings: a scan every 100 ms at 24 bits, no cursor in the picture.
    plugin::HostSettings settings;
    settings.scanPeriod = 100;
    settings.bitsPerPixel = 24;
    settings.cursorMode = 2;
    auto settingsBytes = settings.Encode();
    plugin::DispatchBlock dispatch{plugin::kHostSettingsKind, settingsBytes.data(),
                                   static_cast<std::intptr_t>(settingsBytes.size())};
    plugin::HostStartParams start;
    start.hidePicker = 1;
    auto params = start.Encode();
    plugin::InitBlock init;
    init.values[3] = reinterpret_cast<std::intptr_t>(params.data());

    std::array<_MESSAGE_HOOK, 17> hooks{};
    for (auto& h : hooks) {
        h.kind = netsession::kHookCallback;
        h.target = reinterpret_cast<void*>(&Ignore);
    }
    for (int slot : {8, 13}) hooks[slot].kind = netsession::kHookNone;
    hooks[15] = {};
    hooks[15].kind = netsession::kHookCallback;  // the whiteboard forwarder
    hooks[kShare] = {};
    hooks[kShare].kind = netsession::kHookPlugin;
    hooks[kShare].target = const_cast<char*>("rchost.dll");
    hooks[kShare].initBlock = &init;
    hooks[kShare].dispatchBlock = &dispatch;

    std::array<std::string, 12> texts = {"127.0.0.1", argv[1], argv[2], argv[3]};
    texts[10] = "Disable";
    std::array<const char*, 12> parameters{};
    for (std::size_t i = 0; i < texts.size(); ++i)
        parameters[i] = i < 4 || i == 10 ? texts[i].c_str() : nullptr;
    void* handle = ::Connect(parameters.data(), hooks.data(), SESSION_CREATE_ONLY);
    if (handle == nullptr) return 1;
    if (::Connect(handle, nullptr) != 0 || ::JoinSession(handle, nullptr, SESSION_SUPPORT_USER, 1) != 0) {
        Say("join failed");
        ::Disconnect(handle, 1);
        return 1;
    }
    auto connection = netsession::FindConnection(handle);
    Say("joined " + std::to_string(connection ? connection->ConnectionId() : 0));
    connection.reset();

    // The commands are read on a thread of their own: the GUI thread runs the event loop, as
    // the console's does, and never waits for the session.
    std::thread commands([handle, &app] {
        for (std::string line; std::getline(std::cin, line);) {
            if (line == "share")
                Say(::StartDll(handle, kShare, 1) == 0 ? "sharing" : "share failed");
            else if (line == "stop")
                Say(::StartDll(handle, kShare, 0) == 0 ? "stopped" : "stop failed");
        }
        ::Disconnect(handle, 1);
        Say("left");
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    commands.join();
    return 0;
}
