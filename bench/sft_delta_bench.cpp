// Smart transfer with delta against rsync, on real files in a temporary folder. Bytes: every
// module-message byte, both ways, of one session that sends the new file over the old copy
// across the in-memory link (the begin block and its answer, the engines' frames with
// progress, the end), against rsync's "Total bytes sent" plus "Total bytes received" on the
// same pair with delta forced (--no-whole-file -I), with 512-byte blocks and with its own
// block size. Time: one delta transfer of 64 MiB over an unrelated 64 MiB old copy, against
// rsync -B 512 on the same pair. The pairs come from a fixed seed. Prints BENCH lines.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/semaphore.h"
#include "plugins/filexfer/engine/frame_codec.h"
#include "plugins/filexfer/engine/sft_engine.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// SendOurs passes this to both engines as maxFrame.
constexpr std::uint32_t kMaxFrame = 16368;  // ftxhost's module message size less its header
// Added by hand in SendOurs, once beside the begin block and once for the end, because SftBegin
// and SftEnd are called directly on both slots and so pass no bytes through Pumps, which counts
// only the frames themselves.
constexpr std::size_t kModuleHeader = 12;

// Truncation matters because the same names are reused for each pair: without it a shorter file
// would keep the tail of a longer one.
void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each draw gives eight bytes, lowest first, taken by shifts so the result doesn't depend on the
// machine's byte order. A last partial word uses only what fits: n = 37 takes five draws, and the
// fifth fills three... no, five bytes.
Bytes Random(std::mt19937_64& rng, std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t v = rng();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    return b;
}

// Lines of words, like a text document.
std::vector<std::string> TextLines(std::mt19937_64& rng, std::size_t bytes) {
    static const char* words[] = {"file", "transfer", "block", "the", "a", "of", "session", "remote",
                                  "host", "copy", "delta", "signature", "bitmap", "and", "to", "in"};
    std::vector<std::string> lines;
    std::size_t total = 0;
    // Whole lines are added until the total reaches the goal, so the text may overshoot by part of
    // a line. With any goal above zero there is at least one line, which the [0] in Pairs relies
    // on.
    while (total < bytes) {
        std::string line;
        // Gives 4 to 15 words. The number that follows is joined to the last word without a space.
        const int n = 4 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) line += std::string(words[rng() % 16]) + (i + 1 < n ? " " : "");
        line += std::to_string(rng() % 100000) + "\n";
        total += line.size();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Each line already ends in its own newline, so plain concatenation gives the file.
Bytes Join(const std::vector<std::string>& lines) {
    Bytes b;
    for (const auto& l : lines) b.insert(b.end(), l.begin(), l.end());
    return b;
}

// oldCopy is what the receiving end holds before the transfer; newFile is what it must hold
// afterwards.
struct Pair {
    std::string name;
    Bytes oldCopy, newFile;
};

// Builds the pairs in a fixed order from one generator. Every draw moves that generator on, so
// adding, removing or reordering a pair or an edit changes the data of all pairs after it, and
// their figures can't be compared with earlier runs.
std::vector<Pair> Pairs() {
    std::mt19937_64 rng(20261217);
    std::vector<Pair> pairs;
    constexpr std::size_t MiB = 1024 * 1024;
    {
        Bytes old = Random(rng, 4 * MiB), now = old;
        for (int i = 0; i < 3; ++i) {
            // Leaving out the last 100 positions keeps the whole patch inside the file, so an
            // overwrite never changes the size.
            const std::size_t at = rng() % (now.size() - 100);
            const Bytes patch = Random(rng, 100);
            std::copy(patch.begin(), patch.end(), now.begin() + static_cast<long>(at));
        }
        pairs.push_back({"4MiB_three_overwrites", old, now});
        // Starts again from the old copy, not from the overwritten one. The result is 3 * 37 = 111
        // bytes longer, and all data behind an insertion is shifted by a distance that is no
        // multiple of 512.
        Bytes inserted = old;
        for (int i = 0; i < 3; ++i) {
            const std::size_t at = rng() % inserted.size();
            const Bytes patch = Random(rng, 37);
            inserted.insert(inserted.begin() + static_cast<long>(at), patch.begin(), patch.end());
        }
        pairs.push_back({"4MiB_three_insertions", old, inserted});
    }
    {
        auto lines = TextLines(rng, 2 * MiB);
        const Bytes old = Join(lines);
        for (int i = 0; i < 20; ++i) {
            const std::size_t at = rng() % lines.size();
            // Even steps insert and odd steps erase, ten of each, so the number of lines ends
            // where it began while the offsets between the edits move.
            if (i % 2 == 0)
                lines.insert(lines.begin() + static_cast<long>(at), TextLines(rng, 60)[0]);
            else
                lines.erase(lines.begin() + static_cast<long>(at));
        }
        pairs.push_back({"2MiB_text_line_edits", old, Join(lines)});
    }
    {
        const Bytes same = Random(rng, 8 * MiB);
        pairs.push_back({"8MiB_identical", same, same});
    }
    // The elements of a braced list are evaluated from left to right, so the old copy takes the
    // first draws and the new file the next ones.
    pairs.push_back({"4MiB_unrelated", Random(rng, 4 * MiB), Random(rng, 4 * MiB)});
    {
        const Bytes old = Random(rng, 4 * MiB);
        Bytes now = old;
        const Bytes tail = Random(rng, 256 * 1024);
        now.insert(now.end(), tail.begin(), tail.end());
        pairs.push_back({"4MiB_256KiB_appended", old, now});
    }
    {
        const Bytes old = Random(rng, 20 * 1024);
        Bytes now = old;
        const Bytes patch = Random(rng, 10);
        // Bytes 7000 to 7009 lie within one 512-byte block, number 13, which covers 6656 to 7167.
        std::copy(patch.begin(), patch.end(), now.begin() + 7000);
        pairs.push_back({"20KiB_one_overwrite", old, now});
    }
    {
        const Bytes old = Random(rng, 8 * MiB);
        // 8 MiB / 512 = 16384 blocks. Every one of them survives intact, but nearly all at another
        // offset.
        std::vector<std::size_t> order(old.size() / 512);
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // The generator's numbers are fixed by the standard, but the way shuffle uses them is not,
        // so the order may differ between standard libraries.
        std::shuffle(order.begin(), order.end(), rng);
        Bytes now;
        now.reserve(old.size());
        for (std::size_t b : order) now.insert(now.end(), old.begin() + static_cast<long>(b * 512),
                                               old.begin() + static_cast<long>(b * 512 + 512));
        pairs.push_back({"8MiB_blocks_reordered", old, now});
    }
    return pairs;
}

// The link between the two engines: one pump thread per direction, each woken by its side's
// data semaphore, moving whole module messages to the other side and counting their bytes.
class Pumps {
  public:
    using Take = std::function<void(int side, std::vector<Bytes>& out)>;
    using Put = std::function<void(int side, std::vector<Bytes> messages)>;
    Pumps(std::shared_ptr<platform::Semaphore> data0, std::shared_ptr<platform::Semaphore> data1,
          Take take, Put put)
        : take_(std::move(take)), put_(std::move(put)) {
        // The threads start in the constructor's body, when all members they use are already
        // initialised. Each holds its own reference to its semaphore.
        threads_[0] = std::thread([this, data0] { Run(0, *data0); });
        threads_[1] = std::thread([this, data1] { Run(1, *data1); });
    }
    ~Pumps() { Stop(); }
    // May be called twice, as happens when ~Session stops the link and ~Pumps follows: the
    // joinable test skips threads already joined.
    void Stop() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    std::uint64_t BytesBothWays() const { return bytes_; }

  private:
    void Run(int side, platform::Semaphore& data) {
        while (!stop_) {
            // The wait is bounded so that a pump with no traffic still sees stop_ and Stop can
            // join it.
            if (!data.Wait(20)) continue;
            std::vector<Bytes> frames;
            take_(side, frames);
            for (auto& f : frames) {
                // The size must be read before the move below, which leaves the frame's contents
                // unspecified.
                bytes_ += f.size();
                std::vector<Bytes> one;
                one.push_back(std::move(f));
                // Side 0 delivers to 1 and side 1 to 0. Frames are handed over singly, in the
                // order in which they were taken.
                put_(1 - side, std::move(one));
            }
        }
    }
    Take take_;
    Put put_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytes_{0};
    std::thread threads_[2];
};

// Two engines joined by the pumps: the host sends its file to the user's side.
struct Session {
    struct Side {
        ftx::SftSlot slot;
        // Shared by the engine, through SftParams, and the pump that waits on it.
        std::shared_ptr<platform::Semaphore> data = std::make_shared<platform::Semaphore>(0, INT_MAX);
        std::shared_ptr<platform::Semaphore> receive = std::make_shared<platform::Semaphore>(0, INT_MAX);
    };
    Side host, user;
    std::unique_ptr<Pumps> link;

    // Both slots must be begun before the pumps exist, since the pump threads call into them at
    // once. Side 0 is the host, the only initiator; side 1 is the user.
    explicit Session(const ftx::EngineLinkValues& values) {
        for (Side* s : {&host, &user}) {
            ftx::SftParams p;
            p.initiator = s == &host;
            p.link = values;
            p.dataAvailable = s->data;
            p.receive = s->receive;
            ftx::SftBegin(s->slot, p);
        }
        link = std::make_unique<Pumps>(
            host.data, user.data,
            [this](int side, std::vector<Bytes>& out) {
                ftx::SftGetDataList(side == 0 ? host.slot : user.slot, out, 64, nullptr);
            },
            [this](int side, std::vector<Bytes> m) {
                // The name passed is that of the sender: what the host receives comes from
                // USERNODE, and the reverse.
                ftx::SftPutDataList(side == 0 ? host.slot : user.slot, std::move(m),
                                    side == 0 ? "USERNODE" : "HOSTNODE");
            });
    }
    ~Session() {
        // The pumps are joined first, so that no thread is still moving data through a slot while
        // it is being ended.
        link->Stop();
        ftx::SftEnd(user.slot);
        ftx::SftEnd(host.slot);
    }

    // Sends the file with delta; the result's word A (1 when it arrived), or -1.
    int Send(const std::string& from, const std::string& to) {
        ftx::SftFileRequest rq;
        // main points TANDELO_FILEXFER_ROOT at the folder in which SendOurs writes both files and
        // later reads the result.
        rq.sourcePath = "C:\\" + from;
        rq.destPath = "C:\\" + to;
        rq.sourceHere = true;
        rq.destHere = false;
        rq.delta = true;
        rq.intervalMs = 1000;
        ftx::LocalFileInformation(*ftx::LocalFiles(), rq.sourcePath, rq.sourceInfo);
        // The destination counts as remote, yet its information is read here too, which works
        // because both ends share one folder.
        ftx::LocalFileInformation(*ftx::LocalFiles(), rq.destPath, rq.destInfo);
        if (ftx::SftSendFile(host.slot, rq) != 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Short waits let the loop check its deadline even if no message ever comes.
            if (!host.receive->Wait(50)) continue;
            std::unique_ptr<ftx::SftMessage> m;
            ftx::SftGetMsg(host.slot, m);
            // Messages of other types are dropped; only the result ends the wait.
            if (m && m->type == ftx::kSftResult) return m->wordA;
        }
        // A timeout gives the same -1 as a request that SftSendFile refused.
        return -1;
    }
};

struct Ours {
    std::uint64_t bytes = 0;
    double seconds = 0;
    bool arrived = false;
};

// The transfer overwrites old.bin, so both files are written afresh on each call, before the clock
// starts.
Ours SendOurs(const fs::path& dir, const Pair& pair) {
    WriteFile(dir / "new.bin", pair.newFile);
    WriteFile(dir / "old.bin", pair.oldCopy);
    ftx::EngineLinkValues values;
    values.maxFrame = kMaxFrame;
    values.window = 2;
    Ours ours;
    const auto start = std::chrono::steady_clock::now();
    {
        Session session(values);
        const int result = session.Send("new.bin", "old.bin");
        // SFT_BEGIN with its block, the user's {0, 64, 1}, the frames, SFT_END.
        ours.bytes = ftx::FormatSftBegin(values, 2).size() + kModuleHeader +
                     session.link->BytesBothWays() + kModuleHeader;
        ours.arrived = result == ftx::kSftFinished;
    }
    // Taken after the inner block, so the time includes setting up the session and tearing it
    // down, with the joining of the pump threads, but not the comparison below.
    ours.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream in(dir / "old.bin", std::ios::binary);
    const Bytes got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A finished result isn't enough: the file on disk must equal the new one byte for byte.
    ours.arrived = ours.arrived && got == pair.newFile;
    return ours;
}

struct Rsync {
    std::uint64_t bytes = 0;
    double seconds = 0;
};

// Gives nothing if the pipe can't be made, rsync doesn't exit with 0, or either total is absent
// from its output.
std::optional<Rsync> SendRsync(const fs::path& dir, const Pair& pair, bool block512) {
    WriteFile(dir / "rsync-src.bin", pair.newFile);
    fs::create_directories(dir / "rsync-dst");
    // The old copy carries the source's name inside the target folder, so rsync finds it as the
    // basis for its delta.
    WriteFile(dir / "rsync-dst" / "rsync-src.bin", pair.oldCopy);
    // Between local paths rsync copies whole files by default, and it skips a file whose size and
    // time match. The two options turn both off; otherwise no delta would be measured, and the
    // identical pair could be skipped.
    std::vector<std::string> args = {"rsync", "--no-whole-file", "-I", "--stats"};
    if (block512) args.insert(args.end(), {"-B", "512"});
    args.push_back((dir / "rsync-src.bin").string());
    args.push_back((dir / "rsync-dst").string() + "/");
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    // Started before the fork, so the time includes launching rsync.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("rsync", argv.data());
        // Reached only if exec fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, so pending output isn't printed twice; the 127 makes the parent return
        // nothing.
        _exit(127);
    }
    // While the parent holds a write end of its own, the read loop below would never see the end
    // of the output.
    close(out[1]);
    std::string text;
    char buffer[4096];
    // Drained before waitpid: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Rsync r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // Collects the digits from the label to the end of the line and skips the rest, so "1,234" is
    // read as 1234.
    auto number = [&](const std::string& label) -> std::optional<std::uint64_t> {
        const auto at = text.find(label);
        if (at == std::string::npos) return std::nullopt;
        std::string digits;
        for (std::size_t i = at + label.size(); i < text.size() && text[i] != '\n'; ++i)
            if (std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i];
        return digits.empty() ? std::nullopt : std::optional<std::uint64_t>(std::stoull(digits));
    };
    const auto sent = number("Total bytes sent:");
    const auto received = number("Total bytes received:");
    if (!sent || !received) return std::nullopt;
    r.bytes = *sent + *received;
    return r;
}

}  // namespace

// Returns 1 if any transfer on either side failed, even though the figures are still printed.
int main(int argc, char** argv) {
    // "scan": only the timed 64 MiB pair, once each (for profiling).
    const bool scanOnly = argc > 1 && std::string(argv[1]) == "scan";
    // The process id keeps runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("tandelo-sft-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("TANDELO_TEST", "1", 1);
    setenv("TANDELO_FILEXFER_ROOT", dir.c_str(), 1);
    int failures = 0;

    double logB512 = 0, logDefault = 0;
    int counted = 0;
    std::printf("%-24s %12s %12s %12s %8s %8s\n", "pair", "ours", "rsync-B512", "rsync", "vs512", "vsdef");
    for (const Pair& pair : scanOnly ? std::vector<Pair>{} : Pairs()) {
        const Ours ours = SendOurs(dir, pair);
        const auto b512 = SendRsync(dir, pair, true);
        const auto standard = SendRsync(dir, pair, false);
        if (!ours.arrived || !b512 || !standard) {
            std::printf("%-24s failed (ours arrived: %d, rsync ran: %d %d)\n", pair.name.c_str(),
                        ours.arrived, b512.has_value(), standard.has_value());
            // A failed pair is left out of the means but still decides the exit status.
            ++failures;
            continue;
        }
        const double r512 = double(ours.bytes) / double(b512->bytes);
        const double rDefault = double(ours.bytes) / double(standard->bytes);
        std::printf("%-24s %12llu %12llu %12llu %8.3f %8.3f\n", pair.name.c_str(),
                    static_cast<unsigned long long>(ours.bytes), static_cast<unsigned long long>(b512->bytes),
                    static_cast<unsigned long long>(standard->bytes), r512, rDefault);
        // Summing logarithms gives a geometric mean, in which opposite ratios cancel: 0.5 and 2.0
        // give exp(0) = 1, where a plain average would give 1.25.
        logB512 += std::log(r512);
        logDefault += std::log(rDefault);
        ++counted;
    }

    // Scan time: the best of two runs each, taken in turn.
    Pair big;
    {
        // A generator of its own makes this pair the same whether or not the smaller pairs were
        // built before it.
        std::mt19937_64 rng(64);
        big = {"64MiB_unrelated", Random(rng, 64 * 1024 * 1024), Random(rng, 64 * 1024 * 1024)};
    }
    double oursBest = 1e9, rsyncBest = 1e9;
    for (int run = 0; run < (scanOnly ? 1 : 2); ++run) {
        const Ours ours = SendOurs(dir, big);
        if (!ours.arrived) ++failures;
        oursBest = std::min(oursBest, ours.seconds);
        if (auto r = SendRsync(dir, big, true)) rsyncBest = std::min(rsyncBest, r->seconds);
        else ++failures;
    }
    std::printf("64MiB over unrelated 64MiB: ours %.2f s, rsync -B 512 %.2f s\n", oursBest, rsyncBest);

    // In scan mode, or if every pair failed, there is nothing to average and the division by zero
    // is avoided.
    if (counted > 0) {
        std::printf("BENCH sft_delta_bytes_vs_rsync_b512 ratio=%.3f goal=<=1.25\n", std::exp(logB512 / counted));
        std::printf("BENCH sft_delta_bytes_vs_rsync_default ratio=%.3f goal=<=2.5\n", std::exp(logDefault / counted));
    }
    std::printf("BENCH sft_delta_scan_time_vs_rsync_b512 ratio=%.3f goal=<=1.0\n", oursBest / rsyncBest);
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
