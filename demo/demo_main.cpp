// tandelo-demo: starts the loopback collaboration server in this process, joins a host and a
// user to one session through netsession, lets them exchange chat lines in public (slot 1)
// and privately (relayed through the server), prints what each received and stops.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "demo/demo_participant.h"
#include "testserver/server.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;
constexpr const char* kSession = "7001";

int Fail(const char* what) {
    std::fprintf(stderr, "demo: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    // Connection settings saved by the speed test go to a private folder of this run.
    const std::filesystem::path registry =
        std::filesystem::temp_directory_path() / ("tandelo-demo-" + std::to_string(::getpid()));
    if (::getenv("TANDELO_REGISTRY_ROOT") == nullptr) {
        ::setenv("TANDELO_REGISTRY_ROOT", registry.c_str(), 1);
    }

    testserver::Server server;
    if (server.Start() != 0) return Fail("the loopback server did not start");
    std::printf("loopback collaboration server on 127.0.0.1:%u\n", server.Port());

    int status = 0;
    {
        demo::Participant host("host");
        demo::Participant user("user");
        if (const int error = host.Join(server.Port(), kSession, SESSION_CONFERENCE_HOST)) {
            std::fprintf(stderr, "demo: the host could not join (%d)\n", error);
            return 1;
        }
        if (const int error = user.Join(server.Port(), kSession, SESSION_CONFERENCE_ATTENDEE)) {
            std::fprintf(stderr, "demo: the user could not join (%d)\n", error);
            return 1;
        }
        const std::string hostId = host.UserId();
        const std::string userId = user.UserId();
        std::printf("host is %s, user is %s\n", hostId.c_str(), userId.c_str());
        if (!host.WaitForAttendee(userId, kWait) || !user.WaitForAttendee(hostId, kWait)) {
            return Fail("the participants did not see each other");
        }

        const std::string lines[][2] = {
            {"host", "Welcome to the session, everyone."},
            {"user", "Thanks, glad to be here."},
            {"host-private", "A word in private: can you see my slides?"},
            {"user-private", "Yes, all clear on my side."},
        };
        host.SayToEveryone(lines[0][1]);
        user.SayToEveryone(lines[1][1]);
        host.SayPrivately(userId, lines[2][1]);
        user.SayPrivately(hostId, lines[3][1]);
        const bool allArrived =
            user.WaitForLine(lines[0][1], kWait) && host.WaitForLine(lines[1][1], kWait) &&
            user.WaitForLine(lines[2][1], kWait) && host.WaitForLine(lines[3][1], kWait);

        host.Leave();
        user.Leave();
        for (const auto* who : {&host, &user}) {
            std::printf("\n%s received:\n", who == &host ? "the host" : "the user");
            for (const std::string& line : who->Received()) std::printf("  %s\n", line.c_str());
        }
        status = allArrived ? 0 : Fail("not every chat line arrived");
    }
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(registry, ignored);
    std::printf("\ndemo %s\n", status == 0 ? "finished" : "failed");
    return status;
}
