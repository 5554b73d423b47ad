// The recovery agent's request handler from outside: the input is a run of slot-9 messages
// (each a 16-bit little-endian length and its bytes), dispatched in order to one handler over
// a fresh store in a temporary folder, with C:\ and the registry store inside that folder.
// A backup, a restore or a deletion the requests ask for happens there and nowhere else.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/recovery/agent/local_host.h"
#include "plugins/recovery/store/registry_access.h"
#include "plugins/recovery/store/store_files.h"

namespace {

// The input's messages: a length of two bytes, then that many bytes (cut at the input's end).
std::vector<recovery::protocol::Bytes> Messages(const std::uint8_t* data, std::size_t size) {
    std::vector<recovery::protocol::Bytes> out;
    std::size_t at = 0;
    while (at + 2 <= size && out.size() < 16) {
        const std::size_t length = data[at] | std::size_t{data[at + 1]} << 8;
        at += 2;
        const std::size_t take = std::min(length, size - at);
        out.emplace_back(data + at, data + at + take);
        at += take;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path top = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "recovery-dispatch-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        ::setenv("TANDELO_TEST", "1", 1);
        ::setenv("TANDELO_FILEXFER_ROOT", pattern.c_str(), 1);
        ::setenv("TANDELO_REGISTRY_ROOT", (std::filesystem::path(pattern) / "reg").c_str(), 1);
        ::setenv("TANDELO_RECOVERY_ACCOUNT", "fuzz", 1);
        return std::filesystem::path(pattern);
    }();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(top, ec))
        std::filesystem::remove_all(entry.path(), ec);
    std::filesystem::create_directories(top / "files", ec);

    recovery::StoreFiles files;
    recovery::LocalRegistryAccess registry;
    std::int64_t now = 1797508800;
    recovery::LocalHostSetup setup;
    setup.context.recoveryFolder = top / "RECOVERY";
    setup.context.files = &files;
    setup.context.registry = &registry;
    setup.context.now = [&now] { return now++; };
    std::size_t answered = 0;
    setup.post = [&answered](recovery::protocol::Bytes answer) {
        if (answer.size() < 4) std::abort();  // every answer has its header
        ++answered;
    };
    setup.armTimer = [](std::uint32_t seconds) {
        if (seconds > 600) std::abort();
    };
    recovery::CLocalHost host(std::move(setup));
    for (const auto& message : Messages(data, size)) host.ReceiveMsg(message);
    host.Schedule(false);
    return 0;
}
