#include "launch/remoteagent/service_core.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "launch/remoteagent/agent_names.h"
#include "launch/remoteagent/pair_records.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/local_socket.h"
#include "platform/session_starter.h"
#include "platform/unique_fd.h"
#include "session/reboot/reboot_support.h"

namespace remoteagent {
namespace {

constexpr std::uint32_t kRecordWaitMs = 5000;
// In the order GetRebootSupport hands them back.
constexpr const char* kValueNames[kRebootValueCount] = {kServerValue, kPortValue, kSessionValue,
                                                        kLeadValue, kPcNameValue};

void Log(ServiceCoreEnvironment& environment, const std::string& line) {
    if (environment.journal) environment.journal(line);
}

// A status report to the service manager; a failed one is logged as the event log had it.
void Notify(ServiceCoreEnvironment& environment, const std::string& state) {
    const int sent = sd_notify(0, state.c_str());
    if (sent < 0) {
        Log(environment, "remoteagent error: " + std::to_string(-sent) + ": SetServiceStatus failed");
    }
}

// Takes the reboot values: the user who stored them, and the five texts that fit.
PairRecord TakeRebootValues(ServiceCoreEnvironment& environment, std::optional<uid_t>& uid) {
    platform::RegValue stored;
    if (environment.machine.GetValue(netsession::kRebootSupportKey, netsession::kRebootUidValue,
                                     stored) == 0) {
        if (const std::optional<std::uint32_t> number = stored.Number()) uid = *number;
    }
    char buffer[kRebootBufferSize];
    char* texts[kRebootValueCount] = {};
    const int taken = netsession::GetRebootSupport(environment.machine, environment.services,
                                                   buffer, sizeof buffer, texts);
    if (taken != 0) {
        Log(environment,
            "remoteagent: the reboot values could not be taken (" + std::to_string(taken) + ")");
    }
    PairRecord record;
    record.kind = PairKind::RebootValues;
    for (int i = 0; i < kRebootValueCount; ++i) {
        if (texts[i] == nullptr) continue;
        // A value cut to fit would name another server or session: it is not passed on.
        if (std::strlen(texts[i]) > kPairTextMax) {
            Log(environment, std::string("remoteagent: the stored ") + kValueNames[i] +
                                 " is longer than 31 characters and is not used");
            continue;
        }
        record.values[i] = texts[i];
    }
    return record;
}

int WriteOptions(ServiceCoreEnvironment& environment, const AgentOptions& options) {
    const std::pair<std::string, platform::RegValue> values[] = {
        {kAutoWaitValue, platform::RegValue::FromNumber(options.autoWait)},
        {kDisableInputValue, platform::RegValue::FromNumber(options.disableInput)},
        {kDisableSaverValue, platform::RegValue::FromNumber(options.disableSaver)},
        {kBlankMonitorValue, platform::RegValue::FromNumber(options.blankMonitor)}};
    return environment.machine.SetValues(kParametersKey, values);
}

// Serves the session part's records until it closes its end. False when the stop came first.
bool ServePair(ServiceCoreEnvironment& environment, int pair) {
    for (;;) {
        pollfd polled[2] = {{environment.stopFd, POLLIN, 0}, {pair, POLLIN, 0}};
        if (::poll(polled, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if ((polled[0].revents & (POLLIN | POLLHUP)) != 0) return false;
        if (polled[1].revents == 0) continue;
        std::vector<std::uint8_t> bytes;
        const int received = platform::ReceiveRecord(pair, bytes, kPairRecordMax, kRecordWaitMs);
        if (received == platform::kErrorInvalidParameter) {
            Log(environment, "remoteagent: an over-long record from the session part was dropped");
            continue;
        }
        if (received != 0) return true;  // the session part closed its end
        PairRecord record;
        if (DecodePairRecord(bytes, record) != 0 || record.kind != PairKind::OptionWrite) {
            Log(environment, "remoteagent: an unexpected record from the session part was dropped");
            continue;
        }
        PairRecord answer;
        answer.kind = PairKind::OptionAnswer;
        answer.result = static_cast<std::uint32_t>(WriteOptions(environment, record.options));
        platform::SendRecord(pair, EncodePairRecord(answer), kRecordWaitMs);
    }
}

// Waits until the child has ended, at most timeoutMs; then kills it. Always reaps it.
void EndChild(pid_t child, std::uint32_t timeoutMs) {
    const std::uint64_t deadline = platform::SteadyMs() + timeoutMs;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return;
        if (platform::SteadyMs() >= deadline) break;
        ::poll(nullptr, 0, 20);
    }
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// After the quit record: waits within the bound for the session part to close its end.
void WaitForPairClose(int pair, std::uint32_t timeoutMs) {
    const std::uint64_t deadline = platform::SteadyMs() + timeoutMs;
    for (;;) {
        const std::uint64_t now = platform::SteadyMs();
        if (now >= deadline) return;
        std::vector<std::uint8_t> ignored;
        const int received = platform::ReceiveRecord(pair, ignored, kPairRecordMax,
                                                     static_cast<std::uint32_t>(deadline - now));
        if (received != 0 && received != platform::kErrorInvalidParameter) return;
    }
}

}  // namespace

int RunServiceCore(ServiceCoreEnvironment& environment) {
    const int pending = netsession::GetRebootSupport(environment.machine, environment.services,
                                                     nullptr, 0, nullptr);
    // Reported in either case, so that the start never ends before the notice.
    Notify(environment, "READY=1");
    if (pending != 0) {
        Log(environment, "remoteagent: no reboot pending (1062)");
        return kNoRebootPending;
    }
    std::optional<uid_t> uid;
    const PairRecord values = TakeRebootValues(environment, uid);

    const std::string waiting = uid ? "the session of uid " + std::to_string(*uid)
                                    : std::string("the active session on seat0");
    Notify(environment, "STATUS=Waiting for " + waiting);
    Log(environment, "remoteagent: waiting for " + waiting);
    platform::GraphicalSession session;
    const int found = environment.sessions.WaitForSession(uid, environment.stopFd, session);
    if (found != 0) {
        Notify(environment, "STOPPING=1");
        Log(environment, "remoteagent: stopped while waiting for " + waiting);
        return found == platform::kErrorOperationAborted ? 0 : found;
    }

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        const int error = platform::FromErrno(errno);
        Log(environment, "remoteagent: no socket pair (" + std::to_string(error) + ")");
        return error;
    }
    platform::UniqueFd pair(ends[0]);
    platform::UniqueFd childEnd(ends[1]);
    pid_t child = -1;
    const int started = platform::StartInSession(session, {environment.agentPath, "-session"},
                                                 environment.sessionEnvironment, childEnd.Get(),
                                                 child);
    childEnd.Reset();
    if (started != 0) {
        Log(environment, "remoteagent: the session part could not be started for uid " +
                             std::to_string(session.uid) + " (" + std::to_string(started) + ")");
        return started;
    }
    Notify(environment, "STATUS=Session part running");
    Log(environment, "remoteagent: session part started for uid " + std::to_string(session.uid));
    platform::SendRecord(pair.Get(), EncodePairRecord(values), kRecordWaitMs);

    if (ServePair(environment, pair.Get())) {
        EndChild(child, environment.quitWaitMs);
        Log(environment, "remoteagent: the session part ended");
        return 0;
    }
    Notify(environment, "STOPPING=1");
    const std::uint64_t deadline = platform::SteadyMs() + environment.quitWaitMs;
    PairRecord quit;
    quit.kind = PairKind::Quit;
    platform::SendRecord(pair.Get(), EncodePairRecord(quit), kRecordWaitMs);
    WaitForPairClose(pair.Get(), environment.quitWaitMs);
    const std::uint64_t now = platform::SteadyMs();
    EndChild(child, now >= deadline ? 0 : static_cast<std::uint32_t>(deadline - now));
    Log(environment, "remoteagent: stopped");
    return 0;
}

}  // namespace remoteagent
