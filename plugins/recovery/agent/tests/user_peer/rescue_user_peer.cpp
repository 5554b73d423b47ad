// tandelo_rescue_user: a support user in a process of its own whose slot 9 is the recovery
// agent (Rescueagent.dll), for the agent's tests between two processes. It joins the
// loopback server through netsession's exports, accepts each start request of slot 9 as the
// user's consent would, and leaves at the end of its standard input. The plug-in folder, the
// data folder, the registry root and the agent's clock come from the environment the test
// sets.
//
//   tandelo_rescue_user <port> <session> <name> <install folder, or - for none>
//   standard output: "joined <connection id>", "started", "start failed <rc>", "left"
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/common/plugin_blocks.h"
#include "session/delivery/connection.h"
#include "session/delivery/hook_table.h"
#include "session/delivery/send_request.h"
#include "session/lifecycle/connection_registry.h"
#include "session/netsession.h"
#include "session/wire/message_ids.h"

namespace {

constexpr int kSlot = netsession::kSlotRecovery;

std::mutex outMutex;
void Say(const std::string& line) {
    std::lock_guard lock(outMutex);
    std::cout << line << std::endl;
}

// Start requests of slot 9, kept until the accepting thread answers them.
struct Requests {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<_CLINK*> kept;

    static void OnControl(void* message, std::intptr_t parameter) {
        auto* self = reinterpret_cast<Requests*>(parameter);
        auto* m = static_cast<_CLINK*>(message);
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

void Ignore(void* message, std::intptr_t) { xFree(static_cast<_CLINK*>(message)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: tandelo_rescue_user <port> <session> <name> <install folder|->\n";
        return 2;
    }
    const std::string installFolder = argv[4];
    plugin::InitBlock block{};
    if (installFolder != "-") block.values[3] = reinterpret_cast<std::intptr_t>(installFolder.c_str());

    Requests requests;
    std::array<_MESSAGE_HOOK, 17> hooks{};
    for (auto& h : hooks) {
        h.kind = netsession::kHookCallback;
        h.target = reinterpret_cast<void*>(&Ignore);
    }
    for (int slot : {8, 13, 15}) hooks[slot].kind = netsession::kHookNone;
    hooks[0].target = reinterpret_cast<void*>(&Requests::OnControl);
    hooks[0].parameter = reinterpret_cast<std::intptr_t>(&requests);
    hooks[kSlot] = {};
    hooks[kSlot].kind = netsession::kHookPlugin;
    hooks[kSlot].noticeBits = 0;  // asks the user first
    hooks[kSlot].target = const_cast<char*>("Rescueagent.dll");
    hooks[kSlot].initBlock = &block;

    std::array<std::string, 12> texts = {"127.0.0.1", argv[1], argv[2], argv[3]};
    texts[10] = "Disable";
    std::array<const char*, 12> parameters{};
    for (std::size_t i = 0; i < texts.size(); ++i)
        parameters[i] = i < 4 || i == 10 ? texts[i].c_str() : nullptr;
    void* handle = ::Connect(parameters.data(), hooks.data(), SESSION_CREATE_ONLY);
    int rc = handle == nullptr ? -1 : ::Connect(handle, nullptr);
    if (rc == 0) rc = ::JoinSession(handle, nullptr, SESSION_SUPPORT_USER, 1);
    if (rc != 0) {
        Say("join failed " + std::to_string(rc));
        return 1;
    }
    auto connection = netsession::FindConnection(handle);
    Say("joined " + std::to_string(connection ? connection->ConnectionId() : 0));
    connection.reset();

    std::atomic<bool> ending{false};
    std::thread accepting([&] {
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
            const int accepted = ::Send(handle, kSlot, netsession::kSendAccept, request, 0);
            xFree(request);
            Say(accepted == 0 ? "started" : "start failed " + std::to_string(accepted));
        }
    });
    for (std::string line; std::getline(std::cin, line);) {
    }
    ending = true;
    accepting.join();
    ::Disconnect(handle, 1);
    {
        std::lock_guard lock(requests.mutex);
        for (_CLINK* kept : requests.kept) xFree(kept);
    }
    Say("left");
    return 0;
}
