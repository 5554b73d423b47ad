// Reading the session probe's report: its lines, and a bounded wait for one of them.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace remoteagent::testing {

inline std::vector<std::string> ReportLines(const std::filesystem::path& report) {
    std::ifstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// True once the report holds the line, within the bound.
inline bool WaitForLine(const std::filesystem::path& report, const std::string& line,
                        std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        for (const std::string& seen : ReportLines(report)) {
            if (seen == line) return true;
        }
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The lines that start with the prefix, without it.
inline std::vector<std::string> LinesAfter(const std::filesystem::path& report,
                                           const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : ReportLines(report)) {
        if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
    }
    return found;
}

}  // namespace remoteagent::testing
