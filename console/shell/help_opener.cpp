/*
 * Hands web addresses and local paths to the desktop's opener program. Both public functions end
 * in RunOpener, which works on a detached thread, so true means that the request was handed over,
 * not that anything opened.
 */
#include "console/shell/help_opener.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/debug.h"
#include "platform/run_program.h"

namespace console {

bool IsWebAddress(const std::string& address) {
    std::string lower = address.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.rfind("http://", 0) == 0) return address.size() > 7;
    if (lower.rfind("https://", 0) == 0) return address.size() > 8;
    return false;
}

namespace {

void RunOpener(const std::string& argument) {
    std::string opener = "/usr/bin/xdg-open";
    if (std::getenv("TANDELO_TEST")) {
        if (const char* stub = std::getenv("TANDELO_HELP_OPENER")) opener = stub;
    }
    // The thread owns its copy of the arguments, since the caller's string may be gone before it
    // runs.
    std::thread([argv = std::vector<std::string>{opener, argument}] {
        platform::ProgramResult result;
        platform::RunProgram(argv, 60000, result);
    }).detach();
}

}  // namespace

bool OpenWebAddress(const std::string& address) {
    if (!IsWebAddress(address)) {
        platform::DebugLine("not a web address; not opened");
        return false;
    }
    RunOpener(address);
    return true;
}

bool OpenLocalFile(const std::string& path) {
    if (path.empty()) return false;
    RunOpener(path);
    return true;
}

}  // namespace console
