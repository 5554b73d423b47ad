// System recovery's backup and restore through the request handler, each against a plain loop
// in the same run that does the least the same job needs: 200 files of 64 MiB in all (text, a
// compressed archive's random bytes, zeros) on one disk. Each figure is the best of three
// interleaved runs. Prints BENCH lines.
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/recovery/agent/local_host.h"
#include "plugins/recovery/protocol/recovery_messages.h"
#include "plugins/recovery/store/stored_file.h"

namespace {

namespace fs = std::filesystem;
using namespace recovery::protocol;

// Integer division gives each file 67108864 / 200 = 335544 bytes, so the set is 64 bytes short of
// 64 MiB.
constexpr int kFiles = 200;
constexpr std::size_t kTotalBytes = 64u << 20;

// Reads the whole file into memory as it stands. An empty file, or one that can't be opened, gives
// an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the file's contents. The flush hands the bytes to the system but doesn't wait for the
// disk, so the reference times include no sync.
void WriteAll(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    out.flush();
}

double Seconds(const std::function<void()>& job) {
    const auto start = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One file's compression for the reference loops. A failure aborts the program, so a run that
// skipped work can't pass for a fast one.
std::string RawDeflate(const std::string& data) {
    std::string out;
    if (recovery::DeflateStoredFile(data, out) != 0) std::abort();
    return out;
}

}  // namespace

int main() {
    // mkdtemp writes the name it chose over the XXXXXX in this string, so the path is taken from
    // it only after the call.
    std::string pattern = (fs::temp_directory_path() / "recovery-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path top = pattern;
    ::setenv("TANDELO_TEST", "1", 1);
    ::setenv("TANDELO_FILEXFER_ROOT", top.c_str(), 1);
    ::setenv("TANDELO_REGISTRY_ROOT", (top / "reg").c_str(), 1);
    fs::create_directories(top / "files");
    fs::create_directories(top / "reference");

    // The fixed seed gives the same file contents each time the program runs.
    std::mt19937 random(11);
    std::vector<fs::path> files;
    SFileListMsg selection{{RC_SET_FILES, 1, 3, 0}, 0, {}};
    for (int i = 0; i < kFiles; ++i) {
        std::string data;
        const std::size_t size = kTotalBytes / kFiles;
        // The index picks the contents: file 0 is text, 1 random bytes, 2 zeros, 3 text again,
        // which makes 67, 67 and 66 files.
        if (i % 3 == 0) {
            while (data.size() < size) data += "key" + std::to_string(data.size() % 997) + "=value of a setting\r\n";
        } else if (i % 3 == 1) {
            data.resize(size);
            for (auto& c : data) c = static_cast<char>(random());
        } else {
            data.assign(size, '\0');
        }
        // Cuts the text, whose last line may run past the size; the other two kinds already have
        // it.
        data.resize(size);
        files.push_back(top / "files" / ("f" + std::to_string(i) + ".dat"));
        WriteAll(files.back(), data);
        selection.entries.push_back({static_cast<std::uint32_t>(i), 2, "C:\\files\\f" + std::to_string(i) + ".dat"});
    }

    // The setup holds pointers and references to these locals, so they are declared before the
    // host and outlive it.
    recovery::StoreFiles storeFiles;
    recovery::LocalRegistryAccess registry;
    std::int64_t now = 1765980000;
    recovery::LocalHostSetup setup;
    setup.context = {top / "opt", top / "data" / "RECOVERY", &storeFiles, &registry, [&] { return now; }};
    Bytes answer;
    // Keeps just the latest answer, which the checks below read as soon as ReceiveMsg returns.
    setup.post = [&](Bytes bytes) { answer = std::move(bytes); };
    setup.armTimer = [](std::uint32_t) {};
    recovery::CLocalHost host(std::move(setup));
    host.ReceiveMsg(WriteFileListMsg(selection));
    host.ReceiveMsg(WriteAutoSaveMsg({{RC_SET_AUTOSAVE, 1, 3, 0}, 4, 1, 1, 100}));

    // Larger than any real time, so the first run's figure replaces it.
    double backupOurs = 1e9, backupReference = 1e9, restoreOurs = 1e9, restoreReference = 1e9;
    std::uint32_t lastId = 0;
    for (int run = 0; run < 3; ++run) {
        // The host reads its time through the lambda above, so each backup and restore gets a
        // second of its own.
        ++now;
        backupOurs = std::min(backupOurs, Seconds([&] {
            host.ReceiveMsg(WriteRecordMessage({RC_BACKUP, 1, 3, 0}, {0, "bench", "", 0}));
        }));
        SMsgHeader header;
        SConfigRecord record;
        if (ReadRecordMessage(answer, header, record) != 0 || header.status != 0) return 2;
        // The restore below names the backup made in this same run.
        lastId = record.id;
        // Leaves compressed copies named 0 to 199, which the restore reference reads back, so it
        // has to run first.
        backupReference = std::min(backupReference, Seconds([&] {
            for (int i = 0; i < kFiles; ++i)
                WriteAll(top / "reference" / std::to_string(i), RawDeflate(ReadAll(files[i])));
        }));
        ++now;
        restoreOurs = std::min(restoreOurs, Seconds([&] {
            host.ReceiveMsg(WriteRecordMessage({RC_RESTORE, 1, 3, 0}, {lastId, "", "", 0}));
        }));
        if (answer.size() != kRecordMessageSize || answer[3] != 0) return 3;
        // First compresses the current files as an undo copy, then unpacks each backup copy beside
        // its target and renames it into place. The bytes written back equal those already there,
        // so the next run starts from the same contents.
        restoreReference = std::min(restoreReference, Seconds([&] {
            for (int i = 0; i < kFiles; ++i)
                WriteAll(top / "reference" / ("undo" + std::to_string(i)), RawDeflate(ReadAll(files[i])));
            for (int i = 0; i < kFiles; ++i) {
                std::string data;
                if (recovery::InflateStoredFile(ReadAll(top / "reference" / std::to_string(i)), 1u << 30, data) != 0)
                    std::abort();
                const fs::path temporary = files[i].string() + ".tmp";
                WriteAll(temporary, data);
                fs::rename(temporary, files[i]);
            }
        }));
    }
    std::printf("backup: ours %.3f s, reference %.3f s; restore: ours %.3f s, reference %.3f s\n",
                backupOurs, backupReference, restoreOurs, restoreReference);
    // A ratio below 1 means the handler beat the plain loop. The goal is only printed: the exit
    // code doesn't depend on it.
    std::printf("BENCH recovery_backup ratio=%.3f goal=<=1.25\n", backupOurs / backupReference);
    std::printf("BENCH recovery_restore ratio=%.3f goal=<=1.5\n", restoreOurs / restoreReference);
    fs::remove_all(top);
    return 0;
}
