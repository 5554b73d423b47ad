// tandelo-testserver: the loopback collaboration server as a program. It prints the port it
// listens on and runs until SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "testserver/server.h"

namespace {

// Reads happen on end 0 and writes on end 1. The pair is global because a signal handler gets no
// context pointer through which to reach it.
int gSignalPipe[2] = {-1, -1};

// Does nothing but write(), which is async-signal-safe; taking the server's lock or printing here
// could deadlock or corrupt state.
extern "C" void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

void Usage() {
    std::fprintf(stderr,
                 "usage: tandelo-testserver [--port N] [--root DIR] [--data DIR]\n"
                 "                          [--redirect HOST:PORT] [--queue] [--cipher]\n"
                 "                          [--timeout SECONDS] [--settings FILE]\n"
                 "  --port N       listen on 127.0.0.1:N (default: a free port)\n"
                 "  --root DIR     serve the files below DIR to HTTP GET\n"
                 "  --data DIR     keep document stores and recordings in DIR\n"
                 "                 (default: a temporary folder removed at exit)\n"
                 "  --redirect H:P answer every hello with a redirect to H:P\n"
                 "  --queue        joiners wait in the support queue\n"
                 "  --cipher       sessions start enciphered\n"
                 "  --timeout S    remove an attendee silent for S seconds (default 100)\n"
                 "  --settings F   the settings page served to every session\n");
}

// Accepts text only if the whole of it is a decimal number up to `max`. "80x" stops at the 'x' and
// fails, as does empty text; "70000" against 65535 is read but refused. `out` may already be
// changed when the answer is false, so use it only on true.
bool ParseNumber(std::string_view text, unsigned long max, unsigned long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out <= max;
}

}  // namespace

// Exits with 2 for a bad command line, 1 when something cannot be opened or started, and 0 after a
// signal.
int main(int argc, char** argv) {
    testserver::ServerOptions options;
    std::optional<testserver::Redirect> redirect;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that needs a value but stands last matches no branch and ends in the usage
        // text.
        const bool hasValue = i + 1 < argc;
        unsigned long number = 0;
        if (arg == "--port" && hasValue && ParseNumber(argv[i + 1], 65535, number)) {
            options.port = static_cast<std::uint16_t>(number);
            ++i;
        } else if (arg == "--root" && hasValue) {
            options.staticRoot = argv[++i];
        } else if (arg == "--data" && hasValue) {
            options.dataFolder = argv[++i];
        } else if (arg == "--redirect" && hasValue) {
            const std::string_view target = argv[++i];
            // The last colon splits the target: "localhost:8080" has it at index 9, giving host
            // "localhost" and port "8080". An empty host is refused.
            const std::size_t colon = target.rfind(':');
            if (colon == std::string_view::npos || colon == 0 ||
                !ParseNumber(target.substr(colon + 1), 65535, number)) {
                Usage();
                return 2;
            }
            redirect = testserver::Redirect{std::string(target.substr(0, colon)),
                                            std::string(target.substr(colon + 1))};
        } else if (arg == "--queue") {
            options.queueMode = true;
        } else if (arg == "--cipher") {
            options.cipherAtJoin = true;
        } else if (arg == "--timeout" && hasValue && ParseNumber(argv[i + 1], 86400, number) &&
                   number > 0) {
            options.attendeeTimeout = std::chrono::seconds(number);
            ++i;
        } else if (arg == "--settings" && hasValue) {
            // The file is read once, here; later edits to it are not picked up.
            std::FILE* file = std::fopen(argv[++i], "rb");
            if (file == nullptr) {
                std::fprintf(stderr, "tandelo-testserver: cannot read %s\n", argv[i]);
                return 1;
            }
            std::string text;
            char buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
            std::fclose(file);
            options.settingsText = std::move(text);
        } else {
            Usage();
            return 2;
        }
    }

    // A signal only writes a byte to a pipe; the main thread waits on the pipe.
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) {
        std::perror("tandelo-testserver: pipe");
        return 1;
    }
    // The handlers go in only after the pipe exists, since OnSignal writes to it. The zeroed flags
    // leave out SA_RESTART.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A write to a peer that has gone then fails with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);

    testserver::Server server(options);
    // Set before Start, so that even the first client meets the redirect.
    server.SetRedirect(redirect);
    if (const int rc = server.Start(); rc != 0) {
        std::fprintf(stderr, "tandelo-testserver: cannot listen (error %d)\n", rc);
        return 1;
    }
    // Printed only once the server listens, so a parent process may connect as soon as it has read
    // the line. The flush matters when stdout is a pipe, which is fully buffered.
    std::printf("%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    char byte = 0;
    // The signal itself may interrupt this read; its byte is in the pipe by then, and the next
    // read gets it.
    while (::read(gSignalPipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    server.Stop();
    return 0;
}
