// A stand-in for systemctl in tests: a shell script that logs its arguments, one call per
// line, and answers from files in its folder ("state" for is-enabled, "active" for is-active,
// "running" for is-system-running, "exit" for the status of everything else).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform::testing {

class FakeSystemctlScript {
  public:
    explicit FakeSystemctlScript(std::filesystem::path dir) : dir_(std::move(dir)) {
        program_ = (dir_ / "systemctl").string();
        std::ofstream script(program_);
        script << "#!/bin/sh\n"
               << "d='" << dir_.string() << "'\n"
               << "printf '%s ' \"$@\" >> \"$d/calls\"; echo >> \"$d/calls\"\n"
               << "if [ \"$1\" = is-system-running ]; then\n"
               << "  cat \"$d/running\" 2>/dev/null || echo offline; exit 0\n"
               << "fi\n"
               << "if [ \"$1\" = is-active ]; then\n"
               << "  cat \"$d/active\" 2>/dev/null || echo inactive; exit 0\n"
               << "fi\n"
               << "if [ \"$1\" = is-enabled ]; then\n"
               << "  [ -f \"$d/state\" ] || exit 1\n"
               << "  cat \"$d/state\"; exit 0\n"
               << "fi\n"
               << "exit $(cat \"$d/exit\" 2>/dev/null || echo 0)\n";
        script.close();
        ::chmod(program_.c_str(), 0755);
    }
    const std::string& Program() const { return program_; }
    void Put(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name) << text;
    }
    void Remove(const std::string& name) const { std::filesystem::remove(dir_ / name); }
    std::vector<std::string> Calls() const {
        std::ifstream in(dir_ / "calls");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    std::filesystem::path dir_;
    std::string program_;
};

}  // namespace platform::testing
