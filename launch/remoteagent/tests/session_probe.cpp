// A stand-in for the session part: it reports how it was started (ids, groups, environment,
// descriptors, what it may do with the machine store) and what arrives on its socket pair, one
// line at a time, into the file that TANDELO_PROBE_REPORT names. It links nothing of ours but
// the pair's records, so that any user can run it.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launch/remoteagent/pair_records.h"

extern char** environ;

namespace {

constexpr int kPair = 3;
int gReport = -1;

void Line(const std::string& text) {
    const std::string line = text + "\n";
    [[maybe_unused]] const ssize_t put = ::write(gReport, line.data(), line.size());
}

std::string Join(const std::vector<long>& values) {
    std::string text;
    for (const long v : values) text += " " + std::to_string(v);
    return text;
}

// The next record on the pair within timeoutMs; false when none came or the pair closed.
bool Receive(remoteagent::PairRecord& record, int timeoutMs) {
    pollfd polled{kPair, POLLIN, 0};
    if (::poll(&polled, 1, timeoutMs) <= 0) return false;
    std::uint8_t buffer[remoteagent::kPairRecordMax + 1];
    const ssize_t got = ::recv(kPair, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    return remoteagent::DecodePairRecord({buffer, static_cast<std::size_t>(got)}, record) == 0;
}

void Send(const remoteagent::PairRecord& record) {
    const std::vector<std::uint8_t> bytes = remoteagent::EncodePairRecord(record);
    [[maybe_unused]] const ssize_t put = ::send(kPair, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void ReportIdentity() {
    uid_t ru, eu, su;
    gid_t rg, eg, sg;
    ::getresuid(&ru, &eu, &su);
    ::getresgid(&rg, &eg, &sg);
    Line("uid" + Join({long(ru), long(eu), long(su)}));
    Line("gid" + Join({long(rg), long(eg), long(sg)}));
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    std::vector<long> sorted;
    for (int i = 0; i < count; ++i) sorted.push_back(groups[i]);
    std::sort(sorted.begin(), sorted.end());
    Line("groups" + Join(sorted));
    Line(std::string("setuid0 ") + (::getuid() != 0 && ::setuid(0) == 0 ? "ok" : "refused"));
    for (char** entry = environ; *entry != nullptr; ++entry) Line(std::string("env ") + *entry);
    std::vector<long> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (dirent* e = ::readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            const long fd = std::strtol(e->d_name, nullptr, 10);
            if (fd != own && fd != gReport) fds.push_back(fd);
        }
        ::closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    Line("fds" + Join(fds));
    if (const char* root = std::getenv("TANDELO_REGISTRY_ROOT")) {
        const std::string folder = std::string(root) + "/machine";
        const int reader = ::open((folder + "/registry.dat").c_str(), O_RDONLY | O_CLOEXEC);
        Line(std::string("machine-read ") + (reader >= 0 ? "ok" : std::strerror(errno)));
        if (reader >= 0) ::close(reader);
        const int writer = ::open((folder + "/registry.dat").c_str(), O_WRONLY | O_CLOEXEC);
        const int creator =
            ::open((folder + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        Line(std::string("machine-write ") + (writer >= 0 || creator >= 0 ? "ok" : "refused"));
    }
}

}  // namespace

int main() {
    const char* report = std::getenv("TANDELO_PROBE_REPORT");
    if (report == nullptr) return 2;
    gReport = ::open(report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (gReport < 0) return 2;
    ReportIdentity();

    remoteagent::PairRecord record;
    if (std::getenv("TANDELO_PROBE_NO_VALUES") == nullptr) {
        if (!Receive(record, 20000) || record.kind != remoteagent::PairKind::RebootValues) {
            Line("no values");
            return 1;
        }
        std::string values;
        for (const std::string& v : record.values) values += (values.empty() ? "" : "|") + v;
        Line("values " + values);
    }
    if (std::getenv("TANDELO_PROBE_OPTIONS") != nullptr) {
        remoteagent::PairRecord write;
        write.kind = remoteagent::PairKind::OptionWrite;
        write.options = {0, 1, 1, 1};
        Send(write);
        remoteagent::PairRecord answer;
        if (Receive(answer, 20000) && answer.kind == remoteagent::PairKind::OptionAnswer) {
            Line("options " + std::to_string(answer.result));
        }
    }
    Line("ready");
    if (std::getenv("TANDELO_PROBE_EXIT") != nullptr) return 0;
    for (;;) {
        if (!Receive(record, 60000)) {
            Line("closed");
            return 0;
        }
        if (record.kind == remoteagent::PairKind::Quit) {
            if (std::getenv("TANDELO_PROBE_IGNORE_QUIT") != nullptr) {
                // A session part that hangs: it keeps its end open and never ends by itself.
                Line("quit ignored");
                for (;;) ::pause();
            }
            Line("quit");
            return 0;
        }
    }
}
