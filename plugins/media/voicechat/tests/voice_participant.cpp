// tandelo_voice_participant: one voicechat participant in a process of its own (a plug-in per
// process), for the tests that need a second voice chat beside the one they run. It joins the
// loopback server through netsession's exports with hook 2 naming "voicechat.dll" and the
// Init block {flags, 0, 0, 0}, without a window of its own: the plug-in runs headless. It
// captures and plays through the ALSA configuration of its environment (ALSA_CONFIG_PATH),
// finds the plug-in in the folder of TANDELO_PLUGIN_DIR, is steered by lines on its standard
// input and reports on its standard output, a line per event.
//
//   tandelo_voice_participant <port> <session> <name> <host|attendee> <flags>
//   commands:
//     start        StartDll on slot 2, then waits for the plug-in to be loaded; "started"
//     talk <kind>  DispatchMsg(kind): 1 talk, 0 stop talking; "talk <kind>"
//     stop         StartDll(2, 0); "stopped"
//   also: "joined <user id>" once in the session, "left" at the end. End of standard input:
//   the participant stops voice, leaves and the process ends.
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "plugins/common/plugin_blocks.h"
#include "session/netsession.h"
#include "session/plugin_host/plugin_loader.h"

namespace {

using namespace std::chrono_literals;
constexpr int kSlot = 2;

void DropMessage(void* message, std::intptr_t) { xFree(static_cast<_CLINK*>(message)); }

struct VoiceParticipant {
    plugin::InitBlock init;
    std::array<_MESSAGE_HOOK, 17> hooks{};
    std::array<std::string, 12> texts;
    std::array<const char*, 12> parameters{};
    void* handle = nullptr;
    void* library = nullptr;

    int Join(const std::string& port, const std::string& session, const std::string& name,
             bool host, std::uint32_t flags) {
        for (auto& h : hooks) {
            h.kind = netsession::kHookCallback;
            h.target = reinterpret_cast<void*>(&DropMessage);
        }
        for (int slot : {8, 13, 15}) hooks[slot].kind = netsession::kHookNone;
        init.values[0] = static_cast<std::intptr_t>(flags);
        hooks[kSlot] = {};
        hooks[kSlot].kind = netsession::kHookPlugin;
        hooks[kSlot].noticeBits = netsession::kHookNoticeStartStop;
        hooks[kSlot].target = const_cast<char*>("voicechat.dll");
        hooks[kSlot].initBlock = &init;
        texts = {"127.0.0.1", port, session, name};
        texts[10] = "Disable";
        for (std::size_t i = 0; i < texts.size(); ++i)
            parameters[i] = i < 4 || i == 10 ? texts[i].c_str() : nullptr;
        handle = ::Connect(parameters.data(), hooks.data(), SESSION_CREATE_ONLY);
        if (handle == nullptr) return -1;
        if (int rc = ::Connect(handle, nullptr)) return rc;
        return ::JoinSession(handle, nullptr, host ? SESSION_CONFERENCE_HOST : SESSION_CONFERENCE_ATTENDEE, 1);
    }

    // The library the connection loaded, once it has.
    bool Start() {
        if (::StartDll(handle, kSlot, 1) != 0) return false;
        const char* folder = std::getenv(netsession::kPluginFolderVariable);
        const std::string path = std::string(folder ? folder : ".") + "/libvoicechat.so";
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!library && std::chrono::steady_clock::now() < until) {
            library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (!library) std::this_thread::sleep_for(10ms);
        }
        return library != nullptr;
    }

    void Talk(int kind) {
        using Dispatch = void (*)(std::int32_t, const void*, std::int32_t);
        auto dispatch = library ? reinterpret_cast<Dispatch>(dlsym(library, "DispatchMsg")) : nullptr;
        if (dispatch) dispatch(kind, nullptr, 0);
        std::cout << "talk " << kind << (dispatch ? "" : " failed") << std::endl;
    }

    void Leave() {
        if (handle != nullptr) {
            ::StartDll(handle, kSlot, 0);
            ::Disconnect(handle, 1);
        }
        handle = nullptr;
        if (library) dlclose(library);
        library = nullptr;
        std::cout << "left" << std::endl;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::cerr << "usage: tandelo_voice_participant <port> <session> <name> <host|attendee> <flags>\n";
        return 2;
    }
    VoiceParticipant participant;
    const bool host = std::string(argv[4]) == "host";
    const auto flags = static_cast<std::uint32_t>(std::stoul(argv[5], nullptr, 0));
    if (int rc = participant.Join(argv[1], argv[2], argv[3], host, flags)) {
        std::cout << "join failed " << rc << std::endl;
        return 1;
    }
    const char* id = ::GetProperty(participant.handle, 0);
    std::cout << "joined " << (id ? id : "") << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string verb;
        int argument = 0;
        words >> verb >> argument;
        if (verb == "start") {
            std::cout << (participant.Start() ? "started" : "start failed") << std::endl;
        } else if (verb == "talk") {
            participant.Talk(argument);
        } else if (verb == "stop") {
            ::StartDll(participant.handle, kSlot, 0);
            std::cout << "stopped" << std::endl;
        }
    }
    participant.Leave();
    return 0;
}
